/*
 * Checks the interface texts of six languages and the object that serves them. The first tests
 * read the table from TRANSLATIONS() directly and compare its keys, placeholders, icons and
 * wording with the lists kept here. The later ones drive I18nManager: how it looks up a key, which
 * language codes it accepts, and how it tells its listeners about a change. Each of these builds
 * its own managers, so a language or listener set in one test does not reach another; only the
 * last test touches the shared cfg::i18n. Filling in placeholders is checked both on fixed strings
 * and on the real texts.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/config/settings.h"
#include "temp_home.h"

namespace cfg = kelvaro_pro::config;

namespace {

// One half of the expected key set. The order is free, since the keys go into a std::set before
// they are compared, but the length is pinned at 91 by the first test, so adding a key to the
// table means adding it to one of the two lists and raising the counts there.
const std::vector<std::string> kBaseKeys = {"app_title",
                                            "app_subtitle",
                                            "developed_by",
                                            "ready",
                                            "tab_queue",
                                            "tab_editor",
                                            "tab_config",
                                            "theme_title",
                                            "theme_label",
                                            "ui_language_title",
                                            "engine_label",
                                            "faster_whisper_desc",
                                            "openai_whisper_desc",
                                            "model_hardware_label",
                                            "model_size",
                                            "device",
                                            "precision",
                                            "audio_language",
                                            "ui_language",
                                            "export_options_label",
                                            "include_timestamps",
                                            "fmt_txt",
                                            "fmt_docx",
                                            "fmt_pdf",
                                            "fmt_srt",
                                            "fmt_vtt",
                                            "fmt_json",
                                            "add_files",
                                            "add_folder",
                                            "clear_queue",
                                            "start_transcription",
                                            "open_output_folder",
                                            "queue_title",
                                            "global_progress",
                                            "tt_add_files",
                                            "tt_add_folder",
                                            "tt_clear_queue",
                                            "tt_start_batch",
                                            "tt_open_folder",
                                            "pending",
                                            "transcribing",
                                            "completed",
                                            "error",
                                            "select_file",
                                            "copy_text",
                                            "save_edition",
                                            "export_as",
                                            "translate_btn",
                                            "toggle_timestamps_on",
                                            "toggle_timestamps_off",
                                            "tt_toggle_timestamps",
                                            "words",
                                            "characters",
                                            "lines",
                                            "copied_success",
                                            "saved_success",
                                            "translate_title",
                                            "translate_target",
                                            "no_pending_files",
                                            "help",
                                            "credits",
                                            "about",
                                            "close",
                                            "about_body",
                                            "credits_body",
                                            "help_body",
                                            "menu_file",
                                            "menu_new_proj",
                                            "menu_open_proj",
                                            "menu_save_proj",
                                            "menu_save_proj_as",
                                            "menu_export_transcription",
                                            "menu_close_proj",
                                            "menu_exit",
                                            "menu_edit",
                                            "menu_undo",
                                            "menu_redo",
                                            "menu_cut",
                                            "menu_copy",
                                            "menu_paste",
                                            "menu_select_all",
                                            "menu_find_replace",
                                            "menu_view",
                                            "menu_toggle_theme",
                                            "menu_tools",
                                            "menu_batch_process",
                                            "menu_clear_queue",
                                            "menu_help",
                                            "menu_user_guide",
                                            "menu_credits",
                                            "menu_about"};

// The other half of the expected key set, 76 keys. None may also stand in kBaseKeys: the union is
// required to have 167 entries, and a shared key would make it smaller.
const std::vector<std::string> kExtraKeys = {"unsaved_title",
                                             "unsaved_confirm",
                                             "confirm_title",
                                             "exit_processing_confirm",
                                             "compute_runs_as_cpu",
                                             "compute_runs_as_openai",
                                             "device_auto_cpu",
                                             "cuda_none",
                                             "cuda_fails",
                                             "view_license",
                                             "license_title",
                                             "credits_and_licenses",
                                             "no_file",
                                             "new_project",
                                             "open_project_title",
                                             "save_project_title",
                                             "project_file",
                                             "all_files",
                                             "success",
                                             "notice",
                                             "project_loaded",
                                             "project_saved",
                                             "project_open_error",
                                             "project_save_error",
                                             "select_media",
                                             "select_media_folder",
                                             "media_files",
                                             "scanning_folder",
                                             "files_added",
                                             "cancel_transcription",
                                             "cancelling",
                                             "cancelled",
                                             "model_downloading",
                                             "model_downloading_no_eta",
                                             "model_downloading_unknown_size",
                                             "model_download_waiting",
                                             "model_on_disk",
                                             "model_not_on_disk",
                                             "model_not_on_disk_unknown_size",
                                             "model_download_button",
                                             "model_download_cancel",
                                             "model_downloaded",
                                             "model_download_failed",
                                             "batch_finished_with_errors",
                                             "batch_summary",
                                             "timestamps_discard_edit",
                                             "text_file",
                                             "word_file",
                                             "pdf_file",
                                             "find_replace_title",
                                             "find_label",
                                             "replace_label",
                                             "find_next",
                                             "replace",
                                             "replace_all",
                                             "not_found",
                                             "replaced_all",
                                             "media_player",
                                             "play",
                                             "pause",
                                             "stop",
                                             "loading_media",
                                             "media_ready",
                                             "media_failed",
                                             "privacy_notice",
                                             "privacy_consent",
                                             "start_translation",
                                             "translation_failed",
                                             "translation_partial",
                                             "translation_done",
                                             "select_transcription_first",
                                             "cancel_translation",
                                             "translation_failed_one",
                                             "translation_no_connection",
                                             "translation_timeout",
                                             "translation_refused"};

// The codes every per-language loop walks through. "en" has to be among the languages in the table
// too, because it is the reference the others are compared with.
const std::vector<std::string> kLangs = {"pt", "en", "es", "fr", "de", "it"};

// Collects the names between braces as a set, so a translation may put them in another order or
// repeat one: "{count}/{count}" gives just "count".
std::set<std::string> placeholders(const std::string& text) {
  std::set<std::string> out;
  // Static, so the pattern is compiled once although the function runs for every text of every
  // language. Only letters and underscores count as a name; something like "{0}" is not seen as a
  // placeholder.
  static const std::regex re(R"(\{([A-Za-z_]+)\})");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    // Group 1 is the name without its braces.
    out.insert((*it)[1].str());
  }
  return out;
}

// The text up to the first blank when the text starts with a symbol or emoji
// (a code point from U+2000 on; accented letters are not icons).
std::string leading_icon(const std::string& text) {
  // In UTF-8 a code point from U+2000 on takes at least three bytes, so a shorter text cannot
  // start with an icon. The check also keeps the reads of the second and third byte inside the
  // text.
  if (text.size() < 3) return {};
  // The bytes are read as unsigned because plain char may be signed, and the masks and shifts
  // below are meant for values from 0 to 255.
  const auto b0 = static_cast<unsigned char>(text[0]);
  const auto b1 = static_cast<unsigned char>(text[1]);
  const auto b2 = static_cast<unsigned char>(text[2]);
  unsigned cp = 0;
  // A first byte of the form 1110xxxx opens a three-byte sequence, which carries 4 + 6 + 6 bits.
  // For the gear sign, bytes E2 9A 99, that is 0x2000 | 0x680 | 0x19 = 0x2699, which is above the
  // limit and so an icon.
  if ((b0 & 0xF0) == 0xE0)
    cp = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
  else if ((b0 & 0xF8) == 0xF0)
    cp = 0x10000;  // four-byte sequences: emoji planes
  // For ASCII and two-byte characters cp is still 0, so "Ready." and a text starting with "É" both
  // end here with no icon.
  if (cp < 0x2000) return {};
  // Everything before the blank is kept, including an invisible variation selector after the
  // symbol, so two icons that look alike but differ in that selector do not compare equal. With no
  // blank, find gives npos and the whole text is returned.
  return text.substr(0, text.find(' '));
}

}  // namespace

// Compares whole sets of keys, so it catches a key missing from one language as well as one that
// exists in the table but in neither list.
TEST(Translations, EveryLanguageHasExactlyTheListedKeys) {
  ASSERT_EQ(kBaseKeys.size(), 91u);
  ASSERT_EQ(kExtraKeys.size(), 76u);
  std::set<std::string> expected(kBaseKeys.begin(), kBaseKeys.end());
  expected.insert(kExtraKeys.begin(), kExtraKeys.end());
  // 91 + 76 = 167 holds only if no key is written twice, within a list or across the two. A
  // repeated key would otherwise vanish silently in the set.
  ASSERT_EQ(expected.size(), 167u);

  const auto& table = cfg::TRANSLATIONS();
  // Together with the lookup of each code below, this rules out a seventh language: six entries,
  // and all six codes found.
  ASSERT_EQ(table.size(), 6u);
  for (const auto& lang : kLangs) {
    // Fatal on purpose, because table.at(lang) further down would throw for a language that is not
    // there.
    ASSERT_TRUE(table.count(lang)) << lang;
    std::set<std::string> keys;
    for (const auto& [key, text] : table.at(lang)) {
      keys.insert(key);
      EXPECT_FALSE(text.empty()) << lang << " " << key;
    }
    EXPECT_EQ(keys, expected) << lang;
  }
}

// Guards against a language block that was pasted from English and never translated. Of the 167
// texts of a language, at most 12 may be identical to the English ones.
TEST(Translations, OtherLanguagesAreTranslatedNotCopied) {
  const auto& table = cfg::TRANSLATIONS();
  for (const auto& lang : kLangs) {
    if (lang == "en") continue;
    int same = 0;
    // The comparison is evaluated before +=, so each identical pair adds 1 and each different pair
    // 0. A key that a language lacks makes at() throw, which fails the test instead of being
    // counted as different.
    for (const auto& [key, text] : table.at("en")) same += table.at(lang).at(key) == text;
    // Format labels and a few words ("Editor", "Pause") may legitimately match.
    EXPECT_LE(same, 12) << lang;
  }
}

// Holds every language to the same placeholders and the same leading icon as English. A
// placeholder misspelt in one translation would never be filled in, and the user would see the
// braces.
TEST(Translations, PlaceholdersAndIconsMatchEnglishInEveryLanguage) {
  const auto& table = cfg::TRANSLATIONS();
  // Names that each text must contain, no more and no fewer. Keys that are not listed here are
  // expected to have none.
  const std::map<std::string, std::set<std::string>> expected_placeholders = {
      {"files_added", {"count"}},
      {"batch_summary", {"completed", "failed", "cancelled"}},
      {"model_downloading", {"model", "percent", "done", "total", "remaining"}},
      {"model_downloading_no_eta", {"model", "percent", "done", "total"}},
      {"model_downloading_unknown_size", {"model", "done"}},
      {"model_download_waiting", {"model"}},
      {"model_downloaded", {"model"}},
      {"model_on_disk", {"size"}},
      {"model_not_on_disk", {"size"}},
      {"not_found", {"term"}},
      {"replaced_all", {"term"}},
      {"loading_media", {"name"}},
      {"media_ready", {"name"}},
      {"media_failed", {"name"}},
      {"translation_failed", {"count"}},
      {"translation_partial", {"translated", "failed"}},
      {"translation_done", {"language"}},
      {"compute_runs_as_cpu", {"chosen", "resolved"}},
      {"compute_runs_as_openai", {"chosen", "resolved"}},
      {"license_title", {"name"}},
  };
  for (const auto& [key, english] : table.at("en")) {
    const auto it = expected_placeholders.find(key);
    // The default is an empty set, not a skipped check: a text that gains a "{name}" fails until
    // its key is added to the map above.
    const std::set<std::string> want = it == expected_placeholders.end() ? std::set<std::string>{} : it->second;
    EXPECT_EQ(placeholders(english), want) << key;
    for (const auto& lang : kLangs) {
      const std::string& text = table.at(lang).at(key);
      EXPECT_EQ(placeholders(text), want) << lang << " " << key;
      // Icons are compared byte for byte. Where English has none, both sides must be empty, so a
      // translation may not add an icon of its own either.
      EXPECT_EQ(leading_icon(text), leading_icon(english)) << lang << " " << key;
    }
  }
  for (const auto& lang : kLangs) {
    // The title carries its own padding: exactly one blank in front and at least one at the end.
    // The size is tested first, so front(), back() and q[1] are never read on a text too short for
    // them.
    const std::string& q = table.at(lang).at("queue_title");
    EXPECT_TRUE(q.size() > 2 && q.front() == ' ' && q.back() == ' ' && q[1] != ' ') << lang;
  }
}

// Pins the exact wording of chosen keys in two languages, so changing one of these texts in the
// table means changing its row here as well.
TEST(Translations, EnglishAndPortugueseTextsOtherViewsRelyOn) {
  struct Row {
    const char* key;
    const char* en;
    const char* pt;
  };
  const Row rows[] = {
      {"tab_queue", "📂 Queue & Transcription", "📂 Fila & Transcrição"},
      {"tab_editor", "📝 Editor & Preview", "📝 Editor & Pré-visualização"},
      {"tab_config", "⚙️ Settings & Engines", "⚙️ Configurações & Motores"},
      {"app_title", "Vocalune Pro - Audio & Video AI", "Vocalune Pro - IA de Áudio & Vídeo"},
      {"app_subtitle", "Automatic Transcription and Subtitling with Whisper AI",
       "Transcrição Automática e Legenderia com Whisper IA"},
      {"developed_by", "Developed by:", "Desenvolvido por:"},
      {"ready", "Ready.", "Pronto."},
      {"pending", "Pending", "Pendente"},
      {"transcribing", "Transcribing...", "Transcrevendo..."},
      {"completed", "Completed", "Concluído"},
      {"error", "Error", "Erro"},
      {"cancelled", "Cancelled", "Cancelado"},
      {"cancelling", "Cancelling...", "Cancelando..."},
      {"no_file", "(No file)", "(Nenhum arquivo)"},
      {"success", "Success", "Sucesso"},
      {"notice", "Notice", "Aviso"},
      {"confirm_title", "Confirm", "Confirmar"},
      {"unsaved_title", "Unsaved changes", "Alterações não salvas"},
      {"unsaved_confirm", "There are unsaved changes. Discard them?", "Há alterações não salvas. Deseja descartá-las?"},
      {"exit_processing_confirm", "Processing is in progress. Cancel it and exit?",
       "Há um processamento em andamento. Deseja cancelá-lo e sair?"},
      {"project_loaded", "Project loaded successfully:", "Projeto carregado com sucesso:"},
      {"project_saved", "Project saved successfully to:", "Projeto salvo com sucesso em:"},
      {"project_open_error", "Error opening project:", "Erro ao abrir projeto:"},
      {"project_save_error", "Error saving project:", "Erro ao salvar projeto:"},
      {"files_added", "{count} files added to the queue.", "{count} arquivos adicionados à fila."},
      {"no_pending_files", "No pending files in the queue to process.",
       "Nenhum arquivo pendente na fila para processar."},
      {"batch_finished_with_errors", "Batch completed with errors", "Lote concluído com erros"},
      {"timestamps_discard_edit", "Changing the display rebuilds the text and discards the current edit. Continue?",
       "Alterar a exibição reconstruirá o texto a partir da transcrição e descartará a edição atual. Continuar?"},
      {"copied_success", "Text successfully copied to clipboard!",
       "Texto copiado para a área de transferência com sucesso!"},
      {"saved_success", "Edited text saved successfully to:", "Texto editado salvo com sucesso em:"},
      {"select_transcription_first", "Select a transcription before translating.",
       "Selecione uma transcrição antes de traduzir."},
      {"privacy_consent", "I understand and authorize online translation", "Entendo e autorizo a tradução online"},
      {"translation_failed", "Translation failed for all {count} segments.",
       "A tradução falhou em todos os {count} segmentos."},
      {"translation_partial", "Partial translation: {translated} completed and {failed} untranslated segments.",
       "Tradução parcial: {translated} concluídos e {failed} segmentos sem tradução."},
      {"translation_done", "Translation to {language} completed.", "Tradução concluída para {language}."},
      {"find_replace_title", "Find and Replace", "Localizar e Substituir"},
      {"not_found", "The term '{term}' was not found.", "O termo '{term}' não foi encontrado."},
      {"replaced_all", "All occurrences of '{term}' were replaced.",
       "Todas as ocorrências de '{term}' foram substituídas."},
      {"media_player", "Synchronized Media Player", "Player de Mídia Sincronizado"},
      {"loading_media", "Loading media: {name}...", "Carregando mídia: {name}..."},
      {"media_ready", "Media ready: {name}", "Mídia pronta: {name}"},
      {"media_failed", "Could not play: {name}", "Não foi possível tocar: {name}"},
      {"batch_summary", "Completed: {completed} | Errors: {failed} | Cancelled: {cancelled}",
       "Concluídos: {completed} | Erros: {failed} | Cancelados: {cancelled}"},
  };
  // The texts are read through get() and not from the table, one manager per language. As get()
  // returns the key itself when it finds nothing, a missing text shows up as a mismatch that names
  // the key.
  cfg::I18nManager en("en"), pt("pt");
  for (const auto& row : rows) {
    EXPECT_EQ(en.get(row.key), row.en) << row.key;
    EXPECT_EQ(pt.get(row.key), row.pt) << row.key;
  }
}

// The help and credits texts repeat button labels word for word. Renaming a button in one language
// without updating these long texts would send the user looking for a label that no longer exists,
// and this test fails first.
TEST(Translations, WindowBodiesQuoteTheLabelsOfTheirLanguage) {
  const auto& table = cfg::TRANSLATIONS();
  for (const auto& lang : kLangs) {
    const auto& t = table.at(lang);
    const std::string& help = t.at("help_body");
    // The full label is searched for, icon included, in the help text of the same language.
    for (const char* label : {"add_files", "add_folder", "start_transcription", "open_output_folder",
                              "toggle_timestamps_on", "toggle_timestamps_off", "translate_btn", "export_as"}) {
      EXPECT_NE(help.find(t.at(label)), std::string::npos) << lang << " help_body lacks " << label;
    }
    EXPECT_NE(help.find("(.srt, .vtt, .pdf, .docx, .json)"), std::string::npos) << lang;
    EXPECT_NE(help.find("1. "), std::string::npos) << lang;
    // The third step must follow an empty line, which also keeps the text divided into paragraphs
    // and not run together.
    EXPECT_NE(help.find("\n\n3. "), std::string::npos) << lang;
    EXPECT_NE(t.at("about_body").find(std::string(cfg::APP_AUTHOR)), std::string::npos) << lang;
    const std::string& credits = t.at("credits_body");
    // Each numbered entry has to begin on a new line. The first must also be followed by a line
    // indented by three blanks.
    for (const char* entry : {"\n1. OpenAI Whisper\n   ", "\n2. ", "\n3. ", "\n4. "}) {
      EXPECT_NE(credits.find(entry), std::string::npos) << lang << " " << entry;
    }
    // The runtime entry names the program's own runtime and what it runs on, and the last line
    // names the button under the text (without its icon).
    const auto runtime_at = credits.find("\n2. ");
    // Cuts out entry 2, from its number up to the start of entry 3, so that a library named in
    // another entry does not count. When entry 2 is not there the result is empty and the searches
    // below fail, where substr with npos would throw. When entry 3 is not there the huge length
    // simply takes the rest of the text.
    const std::string runtime = runtime_at == std::string::npos
                                    ? std::string()
                                    : credits.substr(runtime_at, credits.find("\n3. ") - runtime_at);
    for (const char* library : {"FFmpeg", "FFTW", "oneDNN"})
      EXPECT_NE(runtime.find(library), std::string::npos) << lang << " " << library;
    const std::string& button = t.at("view_license");
    // Drops the icon by starting after the first blank. A label without any blank is used whole,
    // because npos + 1 wraps round to 0.
    EXPECT_NE(credits.find(button.substr(button.find(' ') + 1)), std::string::npos) << lang << " view_license";
  }
}

// Walks through the steps of a lookup: the current language, then Portuguese, then the default
// given by the caller, then the key itself.
TEST(I18nManager, LookupFallsBackToPortugueseThenDefaultThenKey) {
  cfg::I18nManager m("en");
  EXPECT_EQ(m.get("ready"), "Ready.");
  EXPECT_EQ(m.get("no_such_key"), "no_such_key");
  EXPECT_EQ(m.get("no_such_key", "Fallback"), "Fallback");
  EXPECT_EQ(m.get("no_such_key", ""), "no_such_key");
  // A default is only a last resort and does not replace a text that exists.
  EXPECT_EQ(m.get("ready", "Fallback"), "Ready.");
  // A language without a table reads the Portuguese one.
  m.current_lang = "xx";
  // The member is assigned directly because neither the constructor nor set_language accepts "xx";
  // this is how the test reaches a language that has no table.
  EXPECT_EQ(m.get("ready"), "Pronto.");
  EXPECT_EQ(m.get("no_such_key"), "no_such_key");
}

// Any code without a table becomes "pt". The match is case-sensitive, so "EN" is as unknown as
// "xx", and "auto" gets no special treatment.
TEST(I18nManager, ConstructorAcceptsOnlyKnownCodes) {
  const std::pair<const char*, const char*> cases[] = {{"de", "de"}, {"it", "it"}, {"pt", "pt"},  {"xx", "pt"},
                                                       {"", "pt"},   {"EN", "pt"}, {"auto", "pt"}};
  for (const auto& [given, expected] : cases) {
    EXPECT_EQ(cfg::I18nManager(given).current_lang, expected) << given;
  }
  EXPECT_EQ(cfg::I18nManager().current_lang, "pt");
  // Shows that the accepted code also decides which texts are read, not just what current_lang
  // says.
  EXPECT_EQ(cfg::I18nManager("fr").get("tab_queue"), "📂 File d'attente & Transcription");
}

// A code that is unknown, or is already the current one, must neither call the listeners nor alter
// the language.
TEST(I18nManager, SetLanguageNotifiesOnlyOnARealChange) {
  struct Case {
    const char* code;
    bool changes;
  };
  const Case cases[] = {{"pt", false}, {"xx", false}, {"", false}, {"EN", false}, {"en", true}, {"it", true}};
  for (const auto& c : cases) {
    // A new manager for each case, so every one starts from "pt" and the result does not depend on
    // the cases before it.
    cfg::I18nManager m("pt");
    int calls = 0;
    // The first argument identifies the owner of the listener. The address of the counter serves
    // for that here, as nothing else is registered.
    m.add_listener(&calls, [&calls] { ++calls; });
    m.set_language(c.code);
    EXPECT_EQ(calls, c.changes ? 1 : 0) << c.code;
    EXPECT_EQ(m.current_lang, c.changes ? c.code : "pt") << c.code;
  }
}

TEST(I18nManager, ListenersRunInOrderOncePerChangeAndCanBeRemoved) {
  cfg::I18nManager m("pt");
  std::vector<std::string> calls;
  // Only the addresses of these variables matter: they are four different owners, and their values
  // are not read.
  int a = 0, b = 0, c = 0, stranger = 0;
  // The listener records current_lang at the time of the call, so the expected "a:en" also proves
  // that the language is already switched when listeners run.
  m.add_listener(&a, [&] { calls.push_back("a:" + m.current_lang); });
  m.add_listener(&b, [&] { calls.push_back("b:" + m.current_lang); });
  m.add_listener(&a, [&] { calls.push_back("a-again"); });  // same owner: ignored
  m.add_listener(&c, [&] { calls.push_back("c:" + m.current_lang); });
  // Four calls to add_listener but three owners. Had the second one for a replaced the first, the
  // count would be the same, but "a-again" would turn up in the next comparison.
  EXPECT_EQ(m.listener_count(), 3u);

  m.set_language("en");
  // Comparing the whole vector checks the order of registration and that each listener ran once,
  // in a single step.
  EXPECT_EQ(calls, (std::vector<std::string>{"a:en", "b:en", "c:en"}));

  calls.clear();
  m.remove_listener(&stranger);  // not registered: nothing happens
  m.remove_listener(&b);
  m.set_language("de");
  EXPECT_EQ(calls, (std::vector<std::string>{"a:de", "c:de"}));
  EXPECT_FALSE(m.has_listener(&b));

  // A listener may remove itself while being notified.
  calls.clear();
  // Having been removed above, b can register again and now goes last, after c. Its callback takes
  // it off the list while set_language is still going through the listeners, which must neither
  // skip nor repeat anyone.
  m.add_listener(&b, [&] {
    calls.push_back("b-once");
    m.remove_listener(&b);
  });
  m.set_language("fr");
  m.set_language("es");
  // "fr" reaches a, c and then b, which removes itself; "es" therefore reaches only a and c.
  EXPECT_EQ(calls, (std::vector<std::string>{"a:fr", "c:fr", "b-once", "a:es", "c:es"}));
}

// One broken listener must not keep the others from following the language change, nor let its
// exception escape to the caller of set_language.
TEST(I18nManager, AFailingListenerIsLoggedAndTheNextOneStillRuns) {
  TempHome home;
  // Logging is set up once the temporary home exists, and before any listener can fail, since the
  // returned folder is where the log is read from below.
  const auto dir = cfg::configure_logging();
  cfg::I18nManager m("pt");
  int first = 0, second = 0, third = 0, calls = 0;
  m.add_listener(&first, [] { throw std::runtime_error("widget destruído"); });
  // Throws something not derived from std::exception, so catching only that type would not be
  // enough.
  m.add_listener(&second, [] { throw 7; });
  m.add_listener(&third, [&calls] { ++calls; });
  EXPECT_NO_THROW(m.set_language("en"));
  // The third listener was registered after both failing ones, so this single call proves that the
  // loop went on twice.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(m.current_lang, "en");

  // The log is read right after the change, with logging still active, so the entries must already
  // have been written to the file by then.
  const std::string log = read_file(dir / "vocalune.log");
  // The time differs on each run, so only its shape is checked, down to the comma before the
  // milliseconds. The line break at the end means the heading has nothing after the message.
  const std::regex head(
      R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} ERROR kelvaro_pro\.config\.i18n: Falha ao notificar listener de idioma\n)");
  // Counts the matches: two headings, one for each listener that threw, and none for the third.
  EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), head), std::sregex_iterator()), 2) << log;
  // The line under the heading gives the type of the exception and its text. For the thrown 7,
  // which has no text, the next check expects the type alone.
  EXPECT_NE(log.find("Falha ao notificar listener de idioma\nstd::runtime_error: widget destruído\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Falha ao notificar listener de idioma\nint\n"), std::string::npos) << log;
}

TEST(I18nManager, PlaceholderTextsFillInEveryLanguage) {
  // Has a value for every placeholder used by the keys in the loop below. Adding a key there that
  // needs another name means adding its value here, or a brace is left over. Names that a text
  // does not use do no harm.
  const std::vector<std::pair<std::string, std::string>> values = {
      {"count", "3"},  {"completed", "1"}, {"failed", "2"},     {"cancelled", "0"},
      {"term", "olá"}, {"name", "a.mp3"},  {"translated", "4"}, {"language", "English"}};
  for (const auto& lang : kLangs) {
    cfg::I18nManager m(lang);
    for (const char* key : {"files_added", "batch_summary", "not_found", "replaced_all", "loading_media", "media_ready",
                            "media_failed", "translation_failed", "translation_partial", "translation_done"}) {
      const std::string filled = cfg::fill_placeholders(m.get(key), values);
      // An opening brace left in the result means a placeholder got no value. This works because
      // none of the values contains a brace.
      EXPECT_EQ(filled.find('{'), std::string::npos) << lang << " " << key << ": " << filled;
    }
  }
  cfg::I18nManager en("en");
  // The loop only shows that nothing was left unfilled; this shows that each value landed in its
  // own place.
  EXPECT_EQ(cfg::fill_placeholders(en.get("batch_summary"), values), "Completed: 1 | Errors: 2 | Cancelled: 0");
}

TEST(I18nManager, FillPlaceholdersReplacesKnownNamesOnly) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The value of "term" looks like a placeholder itself. Text is filled in a single pass, so it
  // stays "{count}"; going over the result again would give "find '5'".
  const std::vector<std::pair<std::string, std::string>> values = {{"count", "5"}, {"term", "{count}"}};
  // Whatever is not a known name in a closed pair of braces passes through unchanged. In
  // "{{count}}" the inner pair is replaced and the outer one is plain text, which leaves "{5}".
  const Case cases[] = {
      {"{count} files", "5 files"},
      {"{count}/{count}", "5/5"},
      {"find '{term}'", "find '{count}'"},  // values are not filled again
      {"{other} stays", "{other} stays"},
      {"open {count", "open {count"},
      {"{{count}}", "{5}"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cfg::fill_placeholders(c.text, values), c.expected) << c.text;
}

// Only reads the shared instance, and asks that its language has a table without assuming which
// one it is, so it holds whatever language is current.
TEST(I18nManager, TheSharedInstanceUsesTheTable) {
  EXPECT_TRUE(cfg::TRANSLATIONS().count(cfg::i18n.current_lang));
  EXPECT_FALSE(cfg::i18n.get("tab_queue").empty());
}
