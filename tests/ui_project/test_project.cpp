// Project commands through a real window and real project files: New, Close,
// Open (how a loaded project replaces the running state), Save and Save As.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>
#include <spdlog/sinks/ostream_sink.h>

#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/core/exporters.h"
#include "kelvaro_pro/ui/components/menu_bar.h"
#include "kelvaro_pro/ui/components/queue_widget.h"
#include "kelvaro_pro/ui/tabs/tab_config.h"
#include "kelvaro_pro/ui/tabs/tab_editor.h"
#include "kelvaro_pro/ui/theme/appearance.h"
#include "kelvaro_pro/ui/components/media_player.h"
#include "window_fixture.h"

using namespace kelvaro_pro;
using kelvaro_pro::config::i18n;
using json = nlohmann::ordered_json;
using kp_test::qs;
using kp_test::WindowUnderTest;
using ui::KelvaroProApp;
namespace fs = std::filesystem;

namespace {

// Builds project files and window states by hand, runs the window's project commands on them and
// checks everything a command may touch: queue, results, editor, settings, title, dirty flags and
// dialogs. Dialog answers are queued before a command runs, and the fixture records each dialog,
// so a test can also prove that nothing was asked. Interface language, appearance and export
// availability are global, so init and cleanup both reset them. Most tests hold several blocks,
// each with its own window, that share one temporary folder. The central rule is that a project is
// applied completely or leaves the window as it was.
core::TranscriptionResult make_result(const std::string& id, const std::string& display_name, const std::string& text,
                                      std::optional<std::string> original_path = std::nullopt) {
  core::TranscriptionResult result;
  result.id = id;
  result.display_name = display_name;
  // The editor shows this segment as "[00:00 - 00:01] hello": the end at 1.5 s is cut to whole
  // seconds, and the leading space does not add a second one.
  result.segments = {{0.0, 1.5, " " + text}};
  result.language = "en";
  // Selecting a result that has this path loads the file into the player. Tests that leave it out
  // work without media.
  result.original_path = std::move(original_path);
  return result;
}

// Types through the editor widget and not through the state, so the window notices the change as
// it would a user's. The text goes to the end, after whatever the selected result shows, so a
// result has to be selected first if the edit is to belong to it.
void type_text(KelvaroProApp& app, const QString& text) {
  QPlainTextEdit* box = app.tab_editor_view->txt_editor;
  box->moveCursor(QTextCursor::End);
  box->insertPlainText(text);
}

// The stream closes on return, so the file is complete before a window opens it.
void write_json(const fs::path& path, const json& data) {
  std::ofstream out(path, std::ios::binary);
  out << data.dump(2);
}

// Has neither "id" nor "display_name", so a test can add just the member it is about. The end at
// 2.0 s shows as "[00:02]" style time, unlike the 1.5 s of make_result.
json stored_result(const std::string& text) {
  return json{{"segments", json::array({json{{"start", 0.0}, {"end", 2.0}, {"text", " " + text}}})},
              {"language", "en"}};
}

// A minimal current-schema project.
json project_with(json config, json results = json::object(), json queue = json::array()) {
  // An empty config is valid and leaves the window's settings as they are, so callers name only
  // the keys they test.
  return json{{"schema_version", 2},
              {"config", std::move(config)},
              {"queue", std::move(queue)},
              {"results", std::move(results)}};
}

std::string title_of(const KelvaroProApp& app) { return qs(app.windowTitle()); }

}  // namespace

// Qt Test runs init before and cleanup after each test slot. A failing QCOMPARE returns from the
// slot at once, so resets at the end of a block may be skipped, and cleanup has to repeat them for
// the next test.
class ProjectTest : public QObject {
  Q_OBJECT

  std::ostringstream _log;
  // Replaced in init, which deletes the previous test's folder with its files. Blocks within one
  // slot share the folder and so use different project names.
  std::unique_ptr<QTemporaryDir> _dir;

  fs::path dir() const { return fs::path(_dir->path().toStdString()); }

 private slots:
  // Added once for the run. The sink writes into _log by reference, so init empties the stream
  // between tests and must not replace it.
  void initTestCase() { config::add_root_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(_log)); }
  void init() {
    i18n.set_language("en");
    ui::Appearance::set_appearance_mode("Light");
    // Without values the overrides are lifted, and the exporters report what is really available.
    core::override_export_availability(std::nullopt, std::nullopt);
    _dir = std::make_unique<QTemporaryDir>();
    _log.str("");
  }
  void cleanup() {
    i18n.set_language("en");
    ui::Appearance::set_appearance_mode("Light");
    core::override_export_availability(std::nullopt, std::nullopt);
  }

  // ---------------------------------------------------------------- round trip
  void round_trip_through_the_window() {
    const fs::path media_a = dir() / "a.wav";
    const fs::path media_b = dir() / "b.mp3";
    kp_test::write_file(media_a);
    kp_test::write_file(media_b);
    // Has no extension on purpose: the save has to add ".vpro", which gives work.vpro below.
    const fs::path project = dir() / "work";
    {
      // This window is gone before the second one is built, so what the second shows can come only
      // from the file or from the globals reset in between.
      WindowUnderTest w;
      w->add_file_to_queue(media_a.string());
      w->add_file_to_queue(media_b.string());
      w->state().store_result("r1", make_result("r1", "a.wav (dir)", "hello", media_a.string()), false);
      auto translation = make_result("r2", "a.wav [EN]", "hola");
      translation.variant = "translation";
      // Links the translation to its source by result id, so ids have to survive the round trip.
      translation.source_result_id = "r1";
      w->state().store_result("r2", translation, false);
      // Selected before typing, so that the edit belongs to r1 and not to the translation.
      w->select_result("r1");
      type_text(*w.window, "\nedited line");
      w->state().var_model.set("small");
      w->state().var_fmt_srt.set(true);
      w->state().var_timestamps.set(false);
      // init set Light, so one toggle gives Dark, the mode expected after loading.
      w->toggle_theme();
      i18n.set_language("de");
      // The edit is still only in the editor here. Saving has to move it into the result first, or
      // the file would miss the added line.
      QVERIFY(w->state().editor_is_dirty());

      w.dialogs->save_answers = {project.string()};
      w->save_project();  // no file yet: Save As
      const fs::path written = dir() / "work.vpro";
      QVERIFY(fs::exists(written));
      QCOMPARE(w->state().active_project_path().value_or(""), written.string());
      QVERIFY(!w->state().project_dirty());
      QVERIFY(!w->state().editor_is_dirty());
      // i18n.get is called after the switch to German, so the expected title and messages are
      // German too.
      QCOMPARE(title_of(*w.window), i18n.get("app_title") + " - work.vpro");
      const auto infos = w.dialogs->of_kind("info");
      QCOMPARE(infos.size(), std::size_t(1));
      QCOMPARE(infos[0].title, i18n.get("success"));
      QCOMPARE(infos[0].message, i18n.get("project_saved") + "\n" + written.string());
      QCOMPARE(w.dialogs->of_kind("save_file")[0].title, i18n.get("save_project_title"));
      QCOMPARE(w.dialogs->of_kind("save_file")[0].filters,
               (std::vector<ui::FileFilter>{{i18n.get("project_file"), "*.vpro"}}));

      // Save again: straight to the file, no chooser
      w->state().set_project_dirty(true);
      w->save_project();
      QCOMPARE(w.dialogs->of_kind("save_file").size(), std::size_t(1));
      QVERIFY(!w->state().project_dirty());
    }
    // Puts the globals back, so that German and Dark can return only through the project file.
    i18n.set_language("en");
    ui::Appearance::set_appearance_mode("Light");

    WindowUnderTest w;
    // The outer list holds one answer for each chooser call, the inner one the files picked in
    // that call.
    w.dialogs->file_answers = {{(dir() / "work.vpro").string()}};
    w->open_project_dialog();
    // Prints the captured log if the project was refused, as the error box alone would not show in
    // the test output.
    QVERIFY2(w.dialogs->of_kind("error").empty(), _log.str().c_str());
    // interface language and appearance of the project; the box speaks German
    QCOMPARE(i18n.current_lang, std::string("de"));
    QCOMPARE(qs(w->tab_config_view->cb_ui_lang->currentText()), std::string("Deutsch"));
    QCOMPARE(ui::Appearance::resolved_mode(), std::string("Dark"));
    QCOMPARE(qs(w->tab_config_view->cb_theme->currentText()), std::string("Dark"));
    const auto infos = w.dialogs->of_kind("info");
    QCOMPARE(infos.size(), std::size_t(1));
    QCOMPARE(infos[0].title, i18n.get("success"));
    QCOMPARE(infos[0].message, i18n.get("project_loaded") + "\n" + (dir() / "work.vpro").string());
    QCOMPARE(title_of(*w.window), i18n.get("app_title") + " - work.vpro");
    // settings
    QCOMPARE(w->state().var_model.get(), std::string("small"));
    QVERIFY(w->state().var_fmt_srt.get());
    QVERIFY(!w->state().var_timestamps.get());
    QCOMPARE(w.cache_clears, 1);  // another model size
    // queue, results, selection, edits
    QCOMPARE(w->state().queue_files().size(), std::size_t(2));
    QCOMPARE(w->state().queue_files()[0]->path, media_a.string());
    QCOMPARE(w->state().queue_files()[1]->path, media_b.string());
    QCOMPARE(w->state().results().size(), std::size_t(2));
    // Results keep their stored order, so r1 comes before its translation.
    QCOMPARE(w->state().results().begin()->first, std::string("r1"));
    QCOMPARE(w->state().find_result("r2")->variant, std::string("translation"));
    QCOMPARE(w->state().current_selected_key().value_or(""), std::string("r1"));
    // The loaded settings have timestamps off, yet the text still has them: an edited result is
    // shown as it was saved and not built again from its segments.
    QCOMPARE(w->tab_editor_view->editor_text(), std::string("[00:00 - 00:01] hello\nedited line"));
    QCOMPARE(qs(w->tab_editor_view->cb_editor_files->currentText()), std::string("a.wav (dir)"));
    // Selecting r1 also loaded the media named by its original_path.
    QCOMPARE(w->tab_editor_view->last_loaded_media(), media_a.string());
    QVERIFY(!w->state().project_dirty());
    QVERIFY(!w->state().editor_is_dirty());
    // Must be off again after loading. Applying the settings did not mark the project dirty
    // either.
    QVERIFY(!w->_initializing);
    QCOMPARE(w->state().active_project_path().value_or(""), (dir() / "work.vpro").string());
  }

  // ---------------------------------------------------------------- open
  void corrupt_file_leaves_the_state_alone() {
    const fs::path bad = dir() / "bad.vpro";
    {
      std::ofstream out(bad);
      out << "{ not json";
    }
    WindowUnderTest w;
    kp_test::write_file(dir() / "m.wav");
    w->add_file_to_queue((dir() / "m.wav").string());
    w->state().store_result("r1", make_result("r1", "one", "hello"), false);
    w->select_result("r1");
    // Only a name to compare with later; the file does not have to exist.
    w->state().set_active_project_path("/somewhere/old.vpro");
    // Differs from any title the window would build itself, so even a rebuilt title would be
    // noticed.
    w->setWindowTitle("kept title");
    // A dirty project would bring up the discard question before the chooser.
    w->state().set_project_dirty(false);
    w.dialogs->file_answers = {{bad.string()}};
    w->open_project_dialog();
    const auto errors = w.dialogs->of_kind("error");
    QCOMPARE(errors.size(), std::size_t(1));
    QCOMPARE(errors[0].title, i18n.get("error"));
    // rfind with position 0 looks only at the start, so this tests for a prefix. The next check
    // wants more than the prefix and its line break, which means a reason follows.
    QVERIFY(errors[0].message.rfind(i18n.get("project_open_error") + "\n", 0) == 0);
    QVERIFY(errors[0].message.size() > i18n.get("project_open_error").size() + 1);
    // The log text is Portuguese whatever the interface language is; here that is English.
    QVERIFY(_log.str().find("Erro ao abrir projeto") != std::string::npos);
    QVERIFY(w.dialogs->of_kind("info").empty());
    QCOMPARE(w->state().queue_files().size(), std::size_t(1));
    QCOMPARE(w->state().results().size(), std::size_t(1));
    QCOMPARE(w->state().current_selected_key().value_or(""), std::string("r1"));
    QCOMPARE(w->state().active_project_path().value_or(""), std::string("/somewhere/old.vpro"));
    QCOMPARE(title_of(*w.window), std::string("kept title"));
    QVERIFY(!w->state().project_dirty());
  }

  void open_is_refused_or_stopped() {
    const fs::path good = dir() / "good.vpro";
    write_json(good, project_with(json::object()));
    // during a batch: no question, no chooser
    {
      WindowUnderTest w;
      w->state().set_processing(true);
      // With both flags set, an empty call list shows that the batch check comes before the
      // discard question.
      w->state().set_project_dirty(true);
      w.dialogs->file_answers = {{good.string()}};
      w->open_project_dialog();
      QVERIFY(w.dialogs->calls.empty());
      QVERIFY(!w->state().active_project_path());
      w->state().set_processing(false);
    }
    // "no" to discarding: no chooser
    {
      WindowUnderTest w;
      w->state().set_project_dirty(true);
      w.dialogs->yes_no_answers = {false};
      w->open_project_dialog();
      // One call in total: the question was asked and the chooser did not follow.
      QCOMPARE(w.dialogs->calls.size(), std::size_t(1));
      QCOMPARE(w.dialogs->calls[0].message, i18n.get("unsaved_confirm"));
    }
    // chooser cancelled: nothing
    {
      WindowUnderTest w;
      // No answer is queued, which stands for a cancelled chooser. The project is clean, so the
      // chooser is the first dialog.
      w->open_project_dialog();
      QCOMPARE(w.dialogs->calls.size(), std::size_t(1));
      QCOMPARE(w.dialogs->calls[0].kind, std::string("open_file"));
      QCOMPARE(w.dialogs->calls[0].title, i18n.get("open_project_title"));
      QCOMPARE(w.dialogs->calls[0].filters,
               (std::vector<ui::FileFilter>{{i18n.get("project_file"), "*.vpro"}, {i18n.get("all_files"), "*.*"}}));
      QVERIFY(!w->state().active_project_path());
    }
  }

  void applying_a_project_cases() {
    // formats: absent keeps the ticks; docx without a writer stays unticked
    {
      const fs::path file = dir() / "noformats.vpro";
      write_json(file, project_with(json{{"model", "base"}}));
      WindowUnderTest w;
      w->state().var_fmt_json.set(true);
      // One format ticked and one not, so a loader that sets or clears all of them would be caught
      // either way.
      w->state().var_fmt_txt.set(false);
      w.dialogs->file_answers = {{file.string()}};
      w->state().set_project_dirty(false);
      w->open_project_dialog();
      QVERIFY(w->state().var_fmt_json.get());
      QVERIFY(!w->state().var_fmt_txt.get());
      // The window starts with "base", so the file changes nothing that would make a loaded model
      // useless.
      QCOMPARE(w.cache_clears, 0);  // same engine, size, device and precision
      QVERIFY(!w->state().project_dirty());
    }
    {
      // The first value is for docx and the second for pdf: docx counts as unavailable, pdf as
      // available.
      core::override_export_availability(false, true);
      const fs::path file = dir() / "formats.vpro";
      write_json(file, project_with(json{{"formats", json::array({"docx", "pdf", "vtt"})}, {"device", "cpu"}}));
      WindowUnderTest w;
      w.dialogs->file_answers = {{file.string()}};
      w->open_project_dialog();
      // The file asks for docx, pdf and vtt. docx drops out for lack of a writer, and the formats
      // not listed are unticked, so pdf and vtt remain.
      const std::vector<std::pair<std::string, bool>> expected{{"txt", false}, {"docx", false}, {"pdf", true},
                                                               {"srt", false}, {"vtt", true},   {"json", false}};
      for (const auto& [name, ticked] : expected) {
        // Without this flag a format missing from the window's list would pass unchecked, since
        // the inner loop would simply match nothing.
        bool found = false;
        for (const auto& [format, var] : w->_format_variables())
          if (format == name) {
            found = true;
            QVERIFY2(var->get() == ticked, name.c_str());
          }
        QVERIFY(found);
      }
      QVERIFY(w->tab_config_view->chk_pdf->isChecked());
      // Naming "cpu" as the device is enough for one clearing, although engine and model stay the
      // same.
      QCOMPARE(w.cache_clears, 1);
      core::override_export_availability(std::nullopt, std::nullopt);
    }
    // results without ids: the keys stand in; no results: empty editor and "no file"
    {
      const fs::path file = dir() / "keys.vpro";
      json named = stored_result("named");
      named["display_name"] = "Named one";
      json with_id = stored_result("with id");
      with_id["id"] = "realid";
      // k1 has neither id nor name, k2 only a name, k3 only an id. That gives the ids k1, k2 and
      // realid, and k1 also serves as its own display name.
      write_json(file,
                 project_with(json::object(), json{{"k1", stored_result("first")}, {"k2", named}, {"k3", with_id}}));
      WindowUnderTest w;
      w.dialogs->file_answers = {{file.string()}};
      w->open_project_dialog();
      std::vector<std::string> ids;
      for (const auto& [id, result] : w->state().results()) ids.push_back(id);
      QCOMPARE(ids, (std::vector<std::string>{"k1", "k2", "realid"}));
      QCOMPARE(w->state().find_result("k1")->display_name, std::string("k1"));
      QCOMPARE(w->state().find_result("k2")->display_name, std::string("Named one"));
      // The project names no selection, so the first result is selected.
      QCOMPARE(w->state().current_selected_key().value_or(""), std::string("k1"));
      QCOMPARE(w->tab_editor_view->editor_text(), std::string("[00:00 - 00:02] first"));

      const fs::path empty = dir() / "empty.vpro";
      write_json(empty, project_with(json::object()));
      const fs::path playing = dir() / "playing.wav";
      kp_test::write_file(playing);
      // None of these results names media, so the player is loaded by hand. The check that follows
      // makes sure there is something to remove.
      w->tab_editor_view->load_media(playing.string());
      QVERIFY(w->tab_editor_view->media_player->current_filepath());
      w.dialogs->file_answers = {{empty.string()}};
      w->open_project_dialog();
      // the previous project's media is gone from the player
      QCOMPARE(w->tab_editor_view->last_loaded_media(), std::string());
      QVERIFY(!w->tab_editor_view->media_player->current_filepath());
      QVERIFY(w->state().results().empty());
      QVERIFY(!w->state().current_selected_key());
      QCOMPARE(w->tab_editor_view->editor_text(), std::string());
      // The one entry is the "no file" placeholder, not a leftover result.
      QCOMPARE(w->tab_editor_view->cb_editor_files->count(), 1);
      QCOMPARE(qs(w->tab_editor_view->cb_editor_files->currentText()), i18n.get("no_file"));
      QCOMPARE(title_of(*w.window), i18n.get("app_title") + " - empty.vpro");
    }
    // interface language: "de" switches without marking; an unknown code keeps it
    {
      const fs::path german = dir() / "de.vpro";
      write_json(german, project_with(json{{"ui_language", "de"}, {"theme", "Dark"}}));
      const fs::path unknown = dir() / "xx.vpro";
      write_json(unknown, project_with(json{{"ui_language", "xx"}}));
      WindowUnderTest w;
      // Two answers, taken in order by the two open commands below.
      w.dialogs->file_answers = {{german.string()}, {unknown.string()}};
      w->open_project_dialog();
      QCOMPARE(i18n.current_lang, std::string("de"));
      // Loading has to translate the widgets that already exist, not just change the language
      // code.
      QCOMPARE(qs(w->app_menu_bar->menu_file->title()), i18n.get("menu_file"));
      QCOMPARE(qs(w->tab_editor_view->btn_copy->text()), i18n.get("copy_text"));
      QVERIFY(!w->state().project_dirty());
      QCOMPARE(ui::Appearance::resolved_mode(), std::string("Dark"));
      w->open_project_dialog();
      QCOMPARE(i18n.current_lang, std::string("de"));
      // The box shows the project's unknown code, while the interface stays in German from the
      // project opened before.
      QCOMPARE(qs(w->tab_config_view->cb_ui_lang->currentText()), ui::TabConfig::language_name("xx"));
      QVERIFY(!w->state().project_dirty());
    }
  }

  void a_project_the_window_cannot_take_changes_nothing() {
    // a setting of the wrong kind, a result member of the wrong kind, each after
    // values the window could have taken
    json bad_result = stored_result("x");
    // A number where a string belongs. The segments are fine, so the fault lies in one member of
    // an otherwise usable result.
    bad_result["display_name"] = 7;
    // Each project pairs acceptable settings with one bad value: a number as model, the bad
    // result, and a string where formats needs an array. A loader that applies values while
    // reading would leave the first ones behind.
    const std::vector<json> projects{
        project_with(json{{"engine", "openai-whisper"}, {"model", 5}}, json{{"k1", stored_result("a")}}),
        project_with(json{{"model", "tiny"}, {"ui_language", "de"}}, json{{"k1", bad_result}}),
        project_with(json{{"model", "tiny"}, {"formats", "txt"}}),
    };
    for (std::size_t i = 0; i < projects.size(); ++i) {
      const fs::path file = dir() / ("refused" + std::to_string(i) + ".vpro");
      write_json(file, projects[i]);
      const fs::path media = dir() / "m.wav";
      kp_test::write_file(media);
      WindowUnderTest w;
      w->add_file_to_queue(media.string());
      w->state().store_result("r1", make_result("r1", "one", "hello"), false);
      w->select_result("r1");
      w->state().set_active_project_path((dir() / "previous.vpro").string());
      w->state().set_project_dirty(false);
      // Read from the window and not assumed, because the first project names another engine
      // before its bad model.
      const std::string engine = w->state().var_engine.get();
      w.dialogs->file_answers = {{file.string()}};
      w->open_project_dialog();
      const auto errors = w.dialogs->of_kind("error");
      QCOMPARE(errors.size(), std::size_t(1));
      QVERIFY(errors[0].message.rfind(i18n.get("project_open_error") + "\n", 0) == 0);
      QVERIFY(errors[0].message.size() > i18n.get("project_open_error").size() + 1);
      QCOMPARE(w->state().queue_files().size(), std::size_t(1));
      QCOMPARE(w->state().results().size(), std::size_t(1));
      QCOMPARE(w->state().current_selected_key().value_or(""), std::string("r1"));
      QCOMPARE(w->tab_editor_view->editor_text(), std::string("[00:00 - 00:01] hello"));
      QCOMPARE(w->state().var_engine.get(), engine);
      QCOMPARE(w->state().var_model.get(), std::string("base"));
      QCOMPARE(i18n.current_lang, std::string("en"));
      QCOMPARE(w->state().active_project_path().value_or(""), (dir() / "previous.vpro").string());
      QVERIFY(!w->state().project_dirty());
      QVERIFY(!w->_initializing);
      // Even a change that was taken back could show up here as a cleared cache.
      QCOMPARE(w.cache_clears, 0);
    }
  }

  void a_project_is_taken_whole_or_not_at_all() {
    // A result whose times are too large to format, behind settings, a language and a
    // queue the window could all take: either the whole project is applied (every
    // finite time can be shown) or none of it.
    const bool formatted = [] {
      // Asks the formatter itself whether it can show 1e19 seconds, which is beyond the largest
      // signed 64-bit integer, about 9.22e18. The answer picks the branch below, so the test holds
      // for either behaviour.
      try {
        core::format_timestamp(1e19);
        return true;
      } catch (...) {
        return false;
      }
    }();
    const fs::path new_media = dir() / "new.wav";
    kp_test::write_file(new_media);
    json far = stored_result("far away");
    // Only the times are extreme. The JSON is valid and the values are finite numbers, so trouble
    // can come as late as when the editor text is built.
    far["segments"][0]["start"] = 1e19;
    far["segments"][0]["end"] = 1e19;
    const fs::path file = dir() / "far.vpro";
    write_json(file, project_with(json{{"model", "tiny"}, {"timestamps", true}, {"ui_language", "de"}},
                                  json{{"k1", far}}, json::array({json{{"path", new_media.string()}}})));

    const fs::path media = dir() / "m.wav";
    kp_test::write_file(media);
    WindowUnderTest w;
    w->add_file_to_queue(media.string());
    w->state().store_result("r1", make_result("r1", "one", "hello"), false);
    w->select_result("r1");
    w->_set_project_title("previous.vpro");
    w->state().set_active_project_path((dir() / "previous.vpro").string());
    w->state().set_project_dirty(false);
    // Compared in the refusal branch, where the title must be exactly the one from before.
    const std::string title = title_of(*w.window);
    w.dialogs->file_answers = {{file.string()}};
    w->open_project_dialog();

    if (formatted) {
      QVERIFY(w.dialogs->of_kind("error").empty());
      QCOMPARE(w->state().queue_files().size(), std::size_t(1));
      QCOMPARE(w->state().queue_files()[0]->path, new_media.string());
      QCOMPARE(w->state().current_selected_key().value_or(""), std::string("k1"));
      // Checks the shape of the line and leaves open how so large a time is written.
      QVERIFY(w->tab_editor_view->editor_text().rfind("[", 0) == 0);
      QVERIFY(w->tab_editor_view->editor_text().find("] far away") != std::string::npos);
      QCOMPARE(w->state().var_model.get(), std::string("tiny"));
      QCOMPARE(i18n.current_lang, std::string("de"));
      QCOMPARE(w->state().active_project_path().value_or(""), file.string());
      QCOMPARE(title_of(*w.window), i18n.get("app_title") + " - far.vpro");
    } else {
      const auto errors = w.dialogs->of_kind("error");
      QCOMPARE(errors.size(), std::size_t(1));
      QVERIFY(errors[0].message.rfind(i18n.get("project_open_error") + "\n", 0) == 0);
      QCOMPARE(w->state().queue_files().size(), std::size_t(1));
      QCOMPARE(w->state().queue_files()[0]->path, media.string());
      QCOMPARE(w->state().results().size(), std::size_t(1));
      QCOMPARE(w->state().current_selected_key().value_or(""), std::string("r1"));
      QCOMPARE(w->tab_editor_view->editor_text(), std::string("[00:00 - 00:01] hello"));
      QCOMPARE(w->state().var_model.get(), std::string("base"));
      QCOMPARE(i18n.current_lang, std::string("en"));
      QCOMPARE(w->state().active_project_path().value_or(""), (dir() / "previous.vpro").string());
      QCOMPARE(title_of(*w.window), title);
      QVERIFY(!w->state().project_dirty());
      QVERIFY(!w->_initializing);
      QCOMPARE(w.cache_clears, 0);
    }
    // Holds in both outcomes: neither a loaded project nor a refused one leaves the window dirty.
    QVERIFY(!w->state().project_dirty());
  }

  // ---------------------------------------------------------------- new, close
  void new_and_close_cases() {
    // resets the editor, chooser, title and player, keeps settings and language
    for (const bool close : {false, true}) {
      const fs::path media = dir() / "m.wav";
      kp_test::write_file(media);
      WindowUnderTest w;
      w->add_file_to_queue(media.string());
      // The path makes the selection load media, so the player has something to lose when the
      // project goes.
      w->state().store_result("r1", make_result("r1", "one", "hello", media.string()), false);
      w->select_result("r1");
      w->state().var_model.set("tiny");
      i18n.set_language("fr");
      w->state().set_active_project_path("/x/p.vpro");
      w.dialogs->yes_no_answers = {true};
      // Both commands have to pass the same checks; only the call differs between the two rounds.
      close ? w->close_project() : w->new_project();
      // The single call is the question about unsaved changes, answered with yes above.
      QCOMPARE(w.dialogs->calls.size(), std::size_t(1));
      QVERIFY(w->state().queue_files().empty());
      QVERIFY(w->state().results().empty());
      QVERIFY(!w->state().current_selected_key());
      QVERIFY(!w->state().active_project_path());
      QVERIFY(w->state().result_display_map().empty());
      QVERIFY(!w->state().project_dirty());
      QVERIFY(!w->state().editor_is_dirty());
      QCOMPARE(w->tab_editor_view->editor_text(), std::string());
      QCOMPARE(w->tab_editor_view->cb_editor_files->count(), 1);
      QCOMPARE(qs(w->tab_editor_view->cb_editor_files->currentText()), i18n.get("no_file"));
      QCOMPARE(title_of(*w.window), i18n.get("app_title") + " - " + i18n.get("new_project"));
      QCOMPARE(w->state().var_model.get(), std::string("tiny"));
      QCOMPARE(i18n.current_lang, std::string("fr"));
      // the closed project's media neither stays in the player nor plays on
      QCOMPARE(w->tab_editor_view->last_loaded_media(), std::string());
      QVERIFY(!w->tab_editor_view->media_player->current_filepath());
      // A load that is still under way counts too: it must not finish later and bring back the old
      // media.
      QVERIFY(!w->tab_editor_view->media_player->is_loading());
      i18n.set_language("en");
    }
    // "no": everything stays, the pending edit is in its result
    {
      WindowUnderTest w;
      w->state().store_result("r1", make_result("r1", "one", "hello"), false);
      w->select_result("r1");
      type_text(*w.window, " typed");
      w.dialogs->yes_no_answers = {false};
      w->new_project();
      QCOMPARE(w->state().results().size(), std::size_t(1));
      // The editor's text moves into the result before the question is asked. Answering no
      // therefore keeps the edit, and the dirty mark passes from the editor to the project.
      QCOMPARE(w->state().find_result("r1")->edited_text.value_or(""), std::string("[00:00 - 00:01] hello typed"));
      QVERIFY(!w->state().editor_is_dirty());
      QVERIFY(w->state().project_dirty());
    }
    // typing with nothing selected: New asks nothing
    {
      WindowUnderTest w;
      // No result is selected, so the text belongs to nothing that could be saved. New discards it
      // without a question.
      type_text(*w.window, "scratch");
      w->new_project();
      QVERIFY(w.dialogs->calls.empty());
      QCOMPARE(w->tab_editor_view->editor_text(), std::string());
    }
    // refused during a batch
    {
      WindowUnderTest w;
      w->state().store_result("r1", make_result("r1", "one", "hello"), false);
      w->state().set_processing(true);
      // The project is dirty, so a question would appear if either command got past the batch
      // check.
      w->state().set_project_dirty(true);
      w->new_project();
      w->close_project();
      QVERIFY(w.dialogs->calls.empty());
      QCOMPARE(w->state().results().size(), std::size_t(1));
      w->state().set_processing(false);
    }
  }

  // ---------------------------------------------------------------- save
  void save_cases() {
    // a file opened without the extension is saved beside it with ".vpro"
    {
      const fs::path bare = dir() / "plain";
      write_json(bare, project_with(json::object()));
      WindowUnderTest w;
      w.dialogs->file_answers = {{bare.string()}};
      w->open_project_dialog();
      // Opening keeps the path as chosen. The extension is added only on saving, when the active
      // path and the title move to plain.vpro.
      QCOMPARE(w->state().active_project_path().value_or(""), bare.string());
      w->save_project();
      QVERIFY(fs::exists(dir() / "plain.vpro"));
      QCOMPARE(w->state().active_project_path().value_or(""), (dir() / "plain.vpro").string());
      QCOMPARE(title_of(*w.window), i18n.get("app_title") + " - plain.vpro");
    }
    // Save As while a project is named still asks
    {
      WindowUnderTest w;
      // The path is set without a file behind it. If Save As wrote to the active project,
      // named.vpro would appear, and the check below rules that out.
      w->state().set_active_project_path((dir() / "named.vpro").string());
      w.dialogs->save_answers = {(dir() / "other.vpro").string()};
      w->save_project_as_dialog();
      QVERIFY(fs::exists(dir() / "other.vpro"));
      QVERIFY(!fs::exists(dir() / "named.vpro"));
    }
    // a failed write: message under the lead-in, project still dirty and named as before
    {
      // An ordinary file takes the place of a folder, so writing blocker/p.vpro fails whatever
      // rights the user running the tests has.
      const fs::path blocker = dir() / "blocker";
      kp_test::write_file(blocker);
      WindowUnderTest w;
      w->state().store_result("r1", make_result("r1", "one", "hello"), false);
      w->select_result("r1");
      type_text(*w.window, " edit");
      w->state().set_active_project_path((blocker / "p.vpro").string());
      w->setWindowTitle("before");
      w->save_project();
      const auto errors = w.dialogs->of_kind("error");
      QCOMPARE(errors.size(), std::size_t(1));
      QCOMPARE(errors[0].title, i18n.get("error"));
      QVERIFY(errors[0].message.rfind(i18n.get("project_save_error") + "\n", 0) == 0);
      QVERIFY(_log.str().find("Erro ao salvar projeto") != std::string::npos);
      // The project must stay dirty after a failed write, or the window could be closed later
      // without a warning about the unsaved edit.
      QVERIFY(w->state().project_dirty());
      QCOMPARE(w->state().active_project_path().value_or(""), (blocker / "p.vpro").string());
      QCOMPARE(title_of(*w.window), std::string("before"));
      // the edit reached the result all the same
      QVERIFY(w->state().find_result("r1")->edited_text.has_value());
      QVERIFY(!w->state().editor_is_dirty());
    }
    // saving is allowed during a batch
    {
      WindowUnderTest w;
      w->state().set_processing(true);
      // No project path is set yet, so save_project goes through the chooser even while the batch
      // flag is on.
      w.dialogs->save_answers = {(dir() / "busy.vpro").string()};
      w->save_project();
      QVERIFY(fs::exists(dir() / "busy.vpro"));
      w->state().set_processing(false);
    }
  }
};

QTEST_MAIN(ProjectTest)
#include "test_project.moc"
