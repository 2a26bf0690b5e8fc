// Model downloads in the window: the texts of a download under way in the six languages, a
// batch whose model is missing (its row shows the download, then the transcription), and the
// settings tab's panel that tells whether the chosen size is on disk and downloads it without a
// batch.

#include <filesystem>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "asr/store/model_store.h"
#include "kelvaro_pro/ui/components/model_download_panel.h"
#include "kelvaro_pro/ui/components/queue_widget.h"
#include "kelvaro_pro/ui/model_download_text.h"
#include "kelvaro_pro/ui/tabs/tab_config.h"
#include "scoped_env.h"
#include "test_hub.h"
#include "window_fixture.h"

using namespace kelvaro_pro;
using kelvaro_pro::config::i18n;
using kp_test::qs;
using kp_test::WindowUnderTest;
namespace fs = std::filesystem;

// Drives a real window against a test hub that serves model files, and compares the texts on
// labels and buttons with exact strings. init gives each test a fresh folder and environment,
// use_hub adds the hub and points HF_ENDPOINT at it, and the window is built after that. Tests
// that need no transfer fill a DownloadProgress by hand and pass it straight to the formatter or
// the window. cleanup drops the hub, then the environment, then the folder. Waits use the QTRY
// macros, which keep the event loop running while a download or a batch goes on.
class ModelDownloadTest : public QObject {
  Q_OBJECT

  fs::path _dir;
  // Null until use_hub creates it. Tests change its gating and pacing through this pointer, even
  // between two downloads in one window.
  std::unique_ptr<vp_test::TestHub> _hub;
  std::unique_ptr<vp_test::ScopedEnv> _env;
  // Filled once for the whole run, so each test's new hub is built from the same shared contents.
  // An empty map means the model is not installed.
  std::map<std::string, std::shared_ptr<const std::string>> _files;

  // Needs init to have run, because it writes to _env. Each caller runs it before building its
  // window, so the endpoint is in place before the window can ask about a model.
  void use_hub() {
    if (_files.empty()) QSKIP("tiny.en is not installed (scripts/fetch-models.sh --test)");
    _hub = std::make_unique<vp_test::TestHub>("Systran/faster-whisper-tiny.en", _files);
    _env->set("HF_ENDPOINT", _hub->endpoint());
  }

 private slots:
  void initTestCase() { _files = vp_test::installed_tiny_en(); }

  void init() {
    i18n.set_language("en");
    // The process id keeps two runs at the same moment out of each other's folders. Leftovers of
    // an earlier process with the same id are removed next.
    _dir = fs::temp_directory_path() / ("vp_ui_download_" + std::to_string(::getpid()));
    fs::remove_all(_dir);
    fs::create_directories(_dir);
    _env = std::make_unique<vp_test::ScopedEnv>();
    _env->set("HF_HUB_CACHE", (_dir / "hub").string());
    _env->set("VP_MODELS_DIR", (_dir / "own").string());
    _env->set("XDG_CACHE_HOME", (_dir / "xdg").string());
    _env->set("HF_TOKEN_PATH", (_dir / "no-token").string());
    // Values from the developer's own shell could otherwise bring in a real token, another cache
    // or offline mode and change the outcome.
    for (const char* v : {"HF_HOME", "HF_TOKEN", "HUGGING_FACE_HUB_TOKEN", "HF_HUB_OFFLINE"})
      _env->set(v, std::nullopt);
  }

  void cleanup() {
    _hub.reset();
    _env.reset();
    i18n.set_language("pt");
    fs::remove_all(_dir);
  }

  void texts_of_a_download_in_the_interface_language() {
    asr::DownloadProgress p;
    p.model = "small";
    // Megabytes are decimal: 203,300,000 bytes show as 203, and 203.3 / 484 is 0.42004, shown as
    // 42 %.
    p.done_bytes = 203'300'000;
    p.total_bytes = 484'000'000;
    p.seconds_left = 60;
    i18n.set_language("pt");
    QCOMPARE(QString::fromStdString(ui::model_download_text(p)),
             QString("Baixando modelo small… 42 % (203 de 484 MB, 1 min restante)"));
    i18n.set_language("en");
    QCOMPARE(ui::model_download_text(p), std::string("Downloading model small… 42 % (203 of 484 MB, 1 min left)"));
    // 150 s is 2.5 minutes and shows as 3, while the 60 s used above show as 1.
    p.seconds_left = 150;
    i18n.set_language("de");
    QCOMPARE(ui::model_download_text(p), std::string("Lade Modell small herunter… 42 % (203 von 484 MB, noch 3 min)"));
    // Seconds round up as well: 12.2 shows as 13, where rounding to the nearest would give 12.
    p.seconds_left = 12.2;
    i18n.set_language("fr");
    QCOMPARE(ui::model_download_text(p),
             std::string("Téléchargement du modèle small… 42 % (203 sur 484 Mo, 13 s restant)"));
    // Without an estimate the time part goes, together with the comma before it.
    p.seconds_left.reset();
    i18n.set_language("es");
    QCOMPARE(ui::model_download_text(p), std::string("Descargando modelo small… 42 % (203 de 484 MB)"));
    // Waiting wins over the byte counts, which are still set in p but do not appear.
    p.waiting = true;
    i18n.set_language("it");
    QCOMPARE(ui::model_download_text(p), std::string("In attesa di un altro download del modello small…"));

    // While the total is not known (or is less than what came), the bytes without a percentage.
    p.waiting = false;
    p.total_bytes = 0;
    p.done_bytes = 42'400'000;
    i18n.set_language("pt");
    QCOMPARE(ui::model_download_text(p), std::string("Baixando modelo small… 42 MB"));
    QCOMPARE(ui::model_download_percent(p), 0);
    // 424,000 is less than the 42,400,000 bytes already received. Dividing would give 10,000 %, so
    // the percentage is 0 and the text leaves it out.
    p.total_bytes = 424'000;
    i18n.set_language("en");
    QCOMPARE(ui::model_download_text(p), std::string("Downloading model small… 42 MB"));
    QCOMPARE(ui::model_download_percent(p), 0);
    // A size taken from its second repository names it.
    p.total_bytes = 84'800'000;
    p.source = "openai/whisper-small";
    // 42.4 of 84.8 MB is 50 %. The amounts round to the nearest megabyte, one down to 42 and the
    // other up to 85.
    QCOMPARE(ui::model_download_text(p),
             std::string("Downloading model small (openai/whisper-small)… 50 % (42 of 85 MB)"));

    // A default state is not installed and knows no size, which gives the "unknown" text.
    core::ModelDiskState s;
    i18n.set_language("fr");
    QCOMPARE(ui::model_disk_text(s), std::string("Non téléchargé (taille du téléchargement inconnue)"));
    s.download_bytes = 486'000'000;
    i18n.set_language("pt");
    QCOMPARE(ui::model_disk_text(s), std::string("Não baixado (download de ≈ 486 MB)"));
    // Being installed decides the text: download_bytes still holds 486,000,000, but the 78,090,594
    // bytes on disk are shown.
    s.installed = true;
    s.bytes_on_disk = 78'090'594;
    QCOMPARE(ui::model_disk_text(s), std::string("No disco (78 MB)"));
  }

  void the_row_and_status_line_show_a_download_of_the_batch() {
    WindowUnderTest w;
    const fs::path media = _dir / "a.wav";
    kp_test::write_file(media);
    auto entry = w->add_file_to_queue(media.string());
    asr::DownloadProgress p;
    p.model = "small";
    p.done_bytes = 242'000'000;
    p.total_bytes = 484'000'000;
    // The window's handler is called directly with made-up numbers, so no hub is needed and the
    // labels can be compared at once.
    w->_show_model_download(*entry->id, p);
    const std::string expected = "Downloading model small… 50 % (242 of 484 MB)";
    QCOMPARE(qs(entry->widget->lbl_status->text()), expected);
    QCOMPARE(qs(w->lbl_global_status->text()), expected);
  }

  void the_status_line_leaves_a_download_when_its_file_ends() {
    WindowUnderTest w;
    const fs::path media = _dir / "a.wav";
    kp_test::write_file(media);
    auto entry = w->add_file_to_queue(media.string());
    asr::DownloadProgress p;
    // Only the model is set. The default byte counts lead to "0 MB" without a percentage.
    p.model = "small";
    w->_set_item_running(*entry->id, 1, 1);
    // Taken before the download text replaces it, so the test can expect the same words back
    // without spelling them out.
    const std::string running = qs(w->lbl_global_status->text());
    w->_show_model_download(*entry->id, p);
    QCOMPARE(qs(w->lbl_global_status->text()), std::string("Downloading model small… 0 MB"));
    // The model came: the file's transcription is shown again.
    w->_set_item_progress(*entry->id, 10);
    QCOMPARE(qs(w->lbl_global_status->text()), running);
    // The download failed: nothing is left saying it runs.
    w->_show_model_download(*entry->id, p);
    w->_set_item_state(*entry->id, "ERROR", std::string("refused"), std::string("transcription"));
    QCOMPARE(qs(w->lbl_global_status->text()), std::string());
  }

  void the_settings_offer_large_v3_turbo_and_take_a_repository_id() {
    use_hub();
    WindowUnderTest w;
    QComboBox* combo = nullptr;  // the model box: the one that offers "base"
    QStringList sizes;
    for (QComboBox* c : w->tab_config_view->findChildren<QComboBox*>())
      if (c->findText("base") >= 0) {
        combo = c;
        for (int i = 0; i < c->count(); ++i) sizes << c->itemText(i);
      }
    // If no box offers "base", the list stays empty and this comparison fails before combo is
    // used.
    QCOMPARE(sizes, QStringList({"tiny", "base", "small", "medium", "large-v3", "large-v3-turbo"}));
    QVERIFY(combo);
    QVERIFY(combo->isEditable());
    // A repository id typed into the box is a model the panel can download.
    combo->setCurrentText("org/fine-tune");
    QCOMPARE(w->state().var_model.get(), std::string("org/fine-tune"));
    auto* panel = w->tab_config_view->model_download_panel;
    QCOMPARE(qs(panel->lbl_model_disk->text()), std::string("Not downloaded (download size unknown)"));
    QVERIFY(!panel->btn_model_download->isHidden());
    // The repository appears on the hub after the panel has said "size unknown", so the click has
    // to ask the hub again.
    _hub->add_repository("org/fine-tune", vp_test::transformers_files(1 << 20, false),
                         "abababababababababababababababababababab");
    panel->btn_model_download->click();
    QTRY_COMPARE_WITH_TIMEOUT(qs(panel->lbl_model_disk->text()), std::string("On disk (1 MB)"), 30000);
    // Compared without a wait: the status line must be set by the time the panel's label says "On
    // disk".
    QCOMPARE(qs(w->lbl_global_status->text()), std::string("Model org/fine-tune downloaded."));
  }

  void a_batch_downloads_its_missing_model_then_transcribes() {
    use_hub();
    // Slows the transfer down so that the polling below can catch the download text before the
    // file is complete.
    _hub->model_piece_gap = std::chrono::milliseconds(15);
    const fs::path media = _dir / "speech.flac";
    fs::copy_file(fs::path(VP_SOURCE_DIR) / "tests/asr_golden/data/speech_en.flac", media);
    WindowUnderTest w(ui::BatchBackend{});
    w->state().var_model.set("tiny.en");
    w->state().var_device.set("cpu");
    w->state().var_language.set("en");
    auto entry = w->add_file_to_queue(media.string());
    w->start_batch_transcription();
    QTRY_VERIFY_WITH_TIMEOUT(qs(entry->widget->lbl_status->text()).starts_with("Downloading model tiny.en…"), 20000);
    QVERIFY(qs(w->lbl_global_status->text()).starts_with("Downloading model tiny.en…"));
    // Starts after the download text was seen, so a false is_processing means the batch has ended
    // and not that it has yet to start. The limit covers the rest of the download and the
    // transcription.
    QTRY_VERIFY_WITH_TIMEOUT(!w->state().is_processing(), 300000);
    QCOMPARE(entry->status, std::string("COMPLETED"));
    QVERIFY(asr::ModelStore::find(asr::ModelEngine::kFasterWhisper, "tiny.en"));
    // One fetch serves the whole batch.
    QCOMPARE(_hub->model_gets(), 1);
  }

  void the_settings_panel_tells_the_disk_state_and_downloads_without_a_batch() {
    use_hub();
    WindowUnderTest w;
    w->state().var_engine.set("faster-whisper");
    w->state().var_model.set("tiny.en");
    auto* panel = w->tab_config_view->model_download_panel;
    QVERIFY(panel);
    QCOMPARE(qs(panel->lbl_model_disk->text()), std::string("Not downloaded (≈ 78 MB download)"));
    QVERIFY(!panel->btn_model_download->isHidden());
    QCOMPARE(qs(panel->btn_model_download->text()), std::string("⬇️ Download"));

    // A batch cancelled earlier leaves the window's cancel event set: it is not this download's.
    w->_worker_context().cancel->set();
    panel->btn_model_download->click();
    QTRY_COMPARE_WITH_TIMEOUT(qs(panel->lbl_model_disk->text()), std::string("On disk (78 MB)"), 60000);
    QVERIFY(panel->btn_model_download->isHidden());
    QCOMPARE(qs(w->lbl_global_status->text()), std::string("Model tiny.en downloaded."));
    // A download from the panel does not count as a batch, so the window is not left in its
    // processing state.
    QVERIFY(!w->state().is_processing());

    // Another size, or a name that is no size, changes what the panel says.
    w->state().var_model.set("small");
    QCOMPARE(qs(panel->lbl_model_disk->text()), std::string("Not downloaded (≈ 486 MB download)"));
    w->state().var_model.set("/some/folder");
    QCOMPARE(qs(panel->lbl_model_disk->text()), std::string());
    QVERIFY(panel->btn_model_download->isHidden());
    i18n.set_language("pt");
    // Setting the model after the language makes the panel write its text again, now in
    // Portuguese, for the model downloaded above.
    w->state().var_model.set("tiny.en");
    QCOMPARE(qs(panel->lbl_model_disk->text()), std::string("No disco (78 MB)"));
  }

  void a_failed_download_is_shown_in_a_message_box_and_can_be_cancelled() {
    use_hub();
    // The hub refuses the download, and the message has to mention HF_TOKEN as the user's way
    // forward.
    _hub->gated = true;
    WindowUnderTest w;
    w->state().var_model.set("tiny.en");
    auto* panel = w->tab_config_view->model_download_panel;
    panel->btn_model_download->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.dialogs->calls.empty(), 30000);
    QCOMPARE(w.dialogs->calls.back().title, i18n.get("model_download_failed"));
    QVERIFY(w.dialogs->calls.back().message.find("HF_TOKEN") != std::string::npos);
    QCOMPARE(qs(panel->btn_model_download->text()), std::string("⬇️ Download"));

    // Cancel: the button turns into a cancel button while the download runs.
    _hub->gated = false;
    // Leaves enough time to see the running download and press cancel before it completes.
    _hub->model_piece_gap = std::chrono::milliseconds(30);
    panel->btn_model_download->click();
    QTRY_COMPARE(qs(panel->btn_model_download->text()), std::string("⏹️ Cancel download"));
    // The space after the ellipsis means amounts follow, so the second click comes while the
    // transfer is being reported.
    QTRY_VERIFY_WITH_TIMEOUT(qs(panel->lbl_model_disk->text()).starts_with("Downloading model tiny.en… "), 20000);
    panel->btn_model_download->click();
    QTRY_COMPARE_WITH_TIMEOUT(qs(w->lbl_global_status->text()), i18n.get("cancelled"), 20000);
    QCOMPARE(qs(panel->lbl_model_disk->text()), std::string("Not downloaded (≈ 78 MB download)"));
    // A cancelled download must not leave behind a model that the store would accept as installed.
    QVERIFY(!asr::ModelStore::find(asr::ModelEngine::kFasterWhisper, "tiny.en"));
  }
};

QTEST_MAIN(ModelDownloadTest)
#include "test_model_download.moc"
