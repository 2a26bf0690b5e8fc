// The editor's translation workflow against a real HTTP server on 127.0.0.1
// that plays the three translation services: opening the consent window,
// consent, the background translation and its three outcomes. How the
// segments to translate are chosen is in test_translation_segments.cpp.

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QLayout>
#include <QtTest>

#include <nlohmann/json.hpp>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/core/translator.h"
#include "kelvaro_pro/ui/components/about_dialog.h"
#include "kelvaro_pro/ui/components/credits_dialog.h"
#include "kelvaro_pro/ui/components/find_dialog.h"
#include "kelvaro_pro/ui/components/help_dialog.h"
#include "kelvaro_pro/ui/tabs/tab_editor.h"
#include "kelvaro_pro/ui/tabs/translation_progress_window.h"
#include "kelvaro_pro/ui/tabs/translation_window.h"
#include "kelvaro_pro/ui/tabs/translation_workflow.h"
#include "scripted_services.h"
#include "translation_fixture.h"
#include "window_fixture.h"

using namespace kelvaro_pro;
using namespace translation_test;
using config::fill_placeholders;
using config::i18n;
using core::Segment;
using kp_test::WindowUnderTest;
using Json = nlohmann::ordered_json;
using Segments = std::vector<Segment>;

// Drives a translation from the consent window to the stored result and then looks at three
// places: the results in the window's state, the message boxes recorded in `dialogs`, and the
// requests the server received. A test builds its own WindowUnderTest, stores and selects a
// result, then goes through the consent window or starts the worker directly. The server and the
// interface language are shared by the whole run, so init() resets the server and a test that
// changes the language sets English again. Outcomes come from a background thread through the
// window's event queue, which is why tests wait for conditions.
Q_DECLARE_METATYPE(Segments)
Q_DECLARE_METATYPE(std::string)

class TranslationWorkflowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ScriptedServices> _services;

  // Dereferences the shared services, so it may be called only between initTestCase() and
  // cleanupTestCase(); outside that span the pointer is null.
  TestHttpServer& server() { return _services->server(); }

 private slots:
  // Qt Test calls this once, before the first test. Constructing ScriptedServices points the
  // translator at the local server through a static setter, so it has to exist before a
  // translation starts.
  void initTestCase() {
    i18n.set_language("en");
    _services = std::make_unique<ScriptedServices>();
  }
  // This is the smart pointer's own reset(): it destroys the services, and their destructor resets
  // the translator's base addresses.
  void cleanupTestCase() { _services.reset(); }
  // With the arrow this calls ScriptedServices::reset(), which puts the translating handler back
  // and empties the request list but keeps the server. Qt Test runs it before each test function
  // and again before each data row, so requests can be counted from zero.
  void init() { _services->reset(); }

  // ---- opening and consent ------------------------------------------------

  void without_a_stored_selection_only_a_notice_is_shown_data() {
    QTest::addColumn<bool>("select_removed_result");
    QTest::newRow("nothing selected") << false;
    // The key has the form of a real id (32 hexadecimal digits) but no result is stored under it,
    // so a selection alone must not be enough to open the window.
    QTest::newRow("selection names no stored result") << true;
  }
  void without_a_stored_selection_only_a_notice_is_shown() {
    QFETCH(bool, select_removed_result);
    WindowUnderTest w;
    if (select_removed_result) w->state().set_current_selected_key("0123456789abcdef0123456789abcdef");

    // A null return is the sign that no consent window was made; the one info box checked below is
    // then the whole effect of the press.
    QCOMPARE(ui::_open_translation_dialog(*w.window), nullptr);
    QCOMPARE(w.dialogs->calls.size(), std::size_t(1));
    QCOMPARE(w.dialogs->calls[0].kind, std::string("info"));
    QCOMPARE(w.dialogs->calls[0].title, text_of("notice"));
    QCOMPARE(w.dialogs->calls[0].message, text_of("select_transcription_first"));
    QVERIFY(open_consent_windows().empty());
  }

  void consent_window_offers_the_six_languages_and_starts_unticked() {
    WindowUnderTest w;
    store(*w.window, make_result("a", {{0, 1, " Olá"}}));
    w->select_result("a");

    // QPointer turns null by itself if the window is deleted, so later checks cannot touch a dead
    // object.
    QPointer<ui::TranslationWindow> window = ui::_open_translation_dialog(*w.window);
    QVERIFY(window);
    QVERIFY(window->isWindow());
    QVERIFY(!window->isModal());
    QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(window->size(), QSize(480, 320));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QCOMPARE(window->windowTitle().toStdString(), text_of("translate_title"));
    QStringList names;
    for (int i = 0; i < window->cb_target_language->count(); ++i) names << window->cb_target_language->itemText(i);
    // The lists are compared in order, so a reordered combo box fails just as a missing language
    // does.
    QCOMPARE(names, (QStringList{"Português", "English", "Español", "Français", "Deutsch", "Italiano"}));
    QCOMPARE(window->cb_target_language->currentText(), QString("English"));
    QVERIFY(!window->chk_privacy_consent->isChecked());
    QCOMPARE(window->chk_privacy_consent->text().toStdString(), text_of("privacy_consent"));
    QVERIFY(window->lbl_privacy_notice->text().contains("MyMemory"));

    // Each press of the translate button opens another window.
    QPointer<ui::TranslationWindow> second = ui::_open_translation_dialog(*w.window);
    QVERIFY(second && second != window);
    QCOMPARE(open_consent_windows().size(), std::size_t(2));
    window->close();
    second->close();
  }

  // The content fills the window down to the start button, in every language:
  // no empty band under the button, nothing cut or overlapping.
  void consent_window_content_reaches_its_foot_data() {
    QTest::addColumn<QString>("language");
    for (const char* language : {"pt", "en", "es", "fr", "de", "it"})
      QTest::newRow(language) << QString::fromLatin1(language);
  }
  void consent_window_content_reaches_its_foot() {
    QFETCH(QString, language);
    // Set before any window is built, so that the windows are created in the tested language.
    // English is put back at the end for the tests that follow.
    i18n.set_language(language.toStdString());
    WindowUnderTest w;
    store(*w.window, make_result("a", {{0, 1, " Olá"}}));
    w->select_result("a");
    QPointer<ui::TranslationWindow> window = ui::_open_translation_dialog(*w.window);
    QVERIFY(window);
    window->show();
    // Makes the layout place its widgets now; otherwise geometry() could still give positions from
    // before the layout ran.
    window->layout()->activate();
    QCOMPARE(window->width(), ui::TranslationWindow::WIDTH);
    // The width is exact but HEIGHT is only a lower limit: the texts differ in length between
    // languages, and longer ones may make the window taller.
    QVERIFY(window->height() >= ui::TranslationWindow::HEIGHT);
    const QList<QWidget*> column{window->lbl_title,           window->lbl_privacy_notice,
                                 window->lbl_target,          window->cb_target_language,
                                 window->chk_privacy_consent, window->btn_start_translation};
    // Each control is compared with the one listed before it, so `column` must name them from top
    // to bottom.
    for (qsizetype i = 0; i < column.size(); ++i) {
      const QRect at = column[i]->geometry();
      QVERIFY(window->rect().contains(at));
      QVERIFY(at.height() >= column[i]->minimumSizeHint().height());
      if (i > 0) QVERIFY(at.top() >= column[i - 1]->geometry().bottom());
    }
    // Counts the free pixel rows under the button. QRect::bottom() is the last row inside the
    // rectangle, and the window's last row is height - 1: with a height of 320 and a button ending
    // at row 303, the band is 320 - 1 - 303 = 16.
    const int band = window->height() - 1 - window->btn_start_translation->geometry().bottom();
    QVERIFY2(band <= ui::TranslationWindow::BOTTOM_MARGIN, qPrintable(QString::number(band)));
    window->close();
    i18n.set_language("en");
  }

  // Four results with different texts go through four endings of the consent window. The request
  // list is not cleared in between, so the checks at the end cover all four: a text sent by one of
  // the first three would still be in it.
  void nothing_is_sent_before_consent_and_start() {
    WindowUnderTest w;
    store(*w.window, make_result("refused", {{0, 1, " recusado"}}));
    store(*w.window, make_result("closed", {{0, 1, " fechado"}}));
    store(*w.window, make_result("gone", {{0, 1, " apagado"}}));
    store(*w.window, make_result("sent", {{0, 1, " enviado"}}));

    // Start with the box unticked: a warning, the window stays open.
    w->select_result("refused");
    QPointer<ui::TranslationWindow> refused = ui::_open_translation_dialog(*w.window);
    press_start(refused, "Deutsch", false);
    QVERIFY(refused && refused->isVisible());
    QCOMPARE(w.dialogs->calls.size(), std::size_t(1));
    QCOMPARE(w.dialogs->calls[0].kind, std::string("warning"));
    QCOMPARE(w.dialogs->calls[0].title, text_of("notice"));
    QCOMPARE(w.dialogs->calls[0].message, text_of("privacy_consent"));
    refused->close();

    // Ticked, but the window is closed instead of started.
    w->select_result("closed");
    QPointer<ui::TranslationWindow> closed = ui::_open_translation_dialog(*w.window);
    closed->chk_privacy_consent->setChecked(true);
    closed->close();

    // Consent and start after the result was removed: the window closes, nothing starts.
    w->select_result("gone");
    QPointer<ui::TranslationWindow> gone = ui::_open_translation_dialog(*w.window);
    // The result disappears while its window is open, so finding it when the window opened is not
    // enough; it has to be looked up again when start is pressed.
    w->state().erase_result("gone");
    press_start(gone, "Deutsch");
    // The closed window may be deleted already or only hidden; either one counts as closed.
    QVERIFY(!gone || !gone->isVisible());
    QVERIFY(open_progress_windows().empty());

    // One consented translation; once it is over, the server has seen only its text.
    w->select_result("sent");
    QVERIFY(translate_selected(w, "Deutsch"));
    // The segment is stored as " enviado" with a leading space, and the service is sent the text
    // without it.
    QCOMPARE(texts_sent(server()), std::vector<std::string>{"enviado"});
    // texts_sent() only picks out requests to MyMemory, so the total is checked too; it would
    // reveal a request to one of the other two services.
    QCOMPARE(server().requests().size(), std::size_t(1));
    QCOMPARE(w->state().results().size(), std::size_t(4));  // refused, closed, sent and the translation
  }

  // ---- the whole road ------------------------------------------------------

  void translation_is_stored_beside_its_source_and_selected() {
    WindowUnderTest w;
    // A second result that is not selected shows that the selected one is translated and that the
    // translation is added behind both, which gives the three results checked below.
    store(*w.window, make_result("other", {{0, 1, " outro"}}));
    store(*w.window, make_result("source", {{0.5, 1.25, " Bom dia"}, {1.25, 3.75, " Boa noite"}}));
    w->select_result("source");
    // Starts from an unmodified project, so that the dirty flag seen afterwards can only come from
    // the translation.
    w->state().set_project_dirty(false);
    // Remembers how many boxes were recorded so far, so that only those added by the translation
    // are examined.
    const std::size_t boxes = w.dialogs->calls.size();

    QVERIFY(translate_selected(w, "Deutsch"));

    // Sent with its exact times, from its language to the chosen one.
    QCOMPARE(texts_sent(server()), (std::vector<std::string>{"Bom dia", "Boa noite"}));
    for (const auto& request : server().requests()) QCOMPARE(langpair(request.target), std::string("pt|de"));

    QCOMPARE(w->state().results().size(), std::size_t(3));
    // New results go to the end, so the last entry is the translation. The id is copied because it
    // is still needed after the second translation below has added another entry to the container.
    const std::string new_id = (w->state().results().end() - 1)->first;
    const core::TranscriptionResult stored = (w->state().results().end() - 1)->second;
    QCOMPARE(stored.id, new_id);
    QCOMPARE(new_id.size(), std::size_t(32));
    QVERIFY(std::all_of(new_id.begin(), new_id.end(),
                        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
    // The expected result is built in full and compared as JSON text, so one comparison covers
    // every serialised field, including those left at their defaults here.
    core::TranscriptionResult expected;
    expected.id = new_id;
    expected.display_name = "talk.mp3 (/media/talks) [Deutsch]";
    // The scripted service puts angle brackets around the text it receives, and the leading space
    // returns afterwards: " Bom dia" is sent as "Bom dia" and stored as " <Bom dia>". The times
    // stay those of the source.
    expected.segments = {{0.5, 1.25, " <Bom dia>"}, {1.25, 3.75, " <Boa noite>"}};
    expected.language = "de";
    expected.original_path = "/nonexistent/media/talks/talk.mp3";
    expected.variant = "translation";
    expected.source_result_id = "source";
    // The order of the keys matters: ordered_json keeps it, and the comparison below is between
    // dumped strings.
    expected.translation_report =
        Json::parse(R"({"total":2,"translated":2,"failed":0,"providers":{"MyMemory":2},"errors":[]})");
    QCOMPARE(Json(stored).dump(), Json(expected).dump());

    QCOMPARE(w->state().current_selected_key(), std::optional<std::string>(new_id));
    QVERIFY(w->state().project_dirty());
    QVERIFY(w->tab_editor_view->txt_editor->toPlainText().contains("<Boa noite>"));
    QCOMPARE(w->tab_editor_view->cb_editor_files->currentText().toStdString(), expected.display_name);
    QVERIFY(QTest::qWaitFor([] { return open_progress_windows().empty(); }, kWaitMs));

    const auto shown = boxes_after(w, boxes);
    QCOMPARE(shown.size(), std::size_t(1));
    QCOMPARE(shown[0].kind, std::string("info"));
    QCOMPARE(shown[0].title, text_of("success"));
    QCOMPARE(shown[0].message, fill_placeholders(text_of("translation_done"), {{"language", "Deutsch"}}));

    // A translation of the translation carries both names and starts from its language.
    server().clear_requests();
    // The first translation is now the selected result, so it is the source of this one. Had the
    // request list not been cleared, requests().at(0) below would still be the first run's
    // "pt|de".
    QVERIFY(translate_selected(w, "Italiano"));
    const std::string second_id = (w->state().results().end() - 1)->first;
    const core::TranscriptionResult second = (w->state().results().end() - 1)->second;
    QCOMPARE(second.display_name, std::string("talk.mp3 (/media/talks) [Deutsch] [Italiano]"));
    // The link goes to the direct source, which is the German translation and not the original
    // recording's result.
    QCOMPARE(second.source_result_id, std::optional<std::string>(new_id));
    QCOMPARE(langpair(server().requests().at(0).target), std::string("de|it"));
    QCOMPARE(w->state().current_selected_key(), std::optional<std::string>(second_id));
  }

  void outcome_follows_the_report_data() {
    QTest::addColumn<int>("mode");
    // QTest stores column values as QVariant, so Segments and std::string need the
    // Q_DECLARE_METATYPE lines at the top of the file.
    QTest::addColumn<Segments>("segments");
    QTest::addColumn<std::string>("target");
    QTest::addColumn<std::string>("language");  // of the source
    QTest::addColumn<bool>("stored");
    QTest::addColumn<std::string>("kind");
    QTest::addColumn<std::string>("title");
    QTest::addColumn<std::string>("message");
    QTest::addColumn<std::string>("new_language");
    // Counts the requests to all three services together, not the segments.
    QTest::addColumn<int>("requests");

    const Segments three{{0, 1, " um"}, {1, 2, " FAIL dois"}, {2, 3, " três"}};
    const auto done = [](const std::string& language) {
      return fill_placeholders(text_of("translation_done"), {{"language", language}});
    };
    // "um" and "três" are answered by MyMemory with one request each. "FAIL dois" is tried at all
    // three services, since in this mode a request without a MyMemory text fails as well. That
    // makes 2 + 3 = 5 requests, with two segments translated and one failed, and the partial
    // translation is still stored.
    QTest::newRow("some segments fail") << int(Services::fail_marked_texts) << three << std::string("English")
                                        << std::string("pt") << true << std::string("warning") << text_of("notice")
                                        << fill_placeholders(text_of("translation_partial"),
                                                             {{"translated", "2"}, {"failed", "1"}})
                                        << std::string("en") << 2 + 3;
    // The blank segment is neither sent nor counted as failed: two texts at three services each
    // make 6 requests and a failure count of 2. The new language is left empty because the test
    // returns before reading it when nothing is stored.
    QTest::newRow("every segment fails") << int(Services::fail_all)
                                         << Segments{{0, 1, " um"}, {1, 2, "   "}, {2, 3, " dois"}}
                                         << std::string("English") << std::string("pt") << false << std::string("error")
                                         << text_of("error")
                                         << fill_placeholders(text_of("translation_failed"), {{"count", "2"}})
                                         << std::string() << 6;
    // Only the language code falls back to "en"; the success message and the display name keep the
    // word that was typed.
    QTest::newRow("a typed name that is no language goes to English")
        << int(Services::translate) << Segments{{0, 1, " um"}} << std::string("Klingon") << std::string("pt") << true
        << std::string("info") << text_of("success") << done("Klingon") << std::string("en") << 1;
    QTest::newRow("source without a language is Portuguese")
        << int(Services::translate) << Segments{{0, 1, " um"}} << std::string("Español") << std::string() << true
        << std::string("info") << text_of("success") << done("Español") << std::string("es") << 1;
    // This row and the two after it run against services that answer 500 to everything, so they
    // can only succeed if no request is needed at all.
    QTest::newRow("target equal to the source is copied without a request")
        << int(Services::fail_all) << Segments{{0, 1, " um"}} << std::string("Português") << std::string("pt") << true
        << std::string("info") << text_of("success") << done("Português") << std::string("pt") << 0;
    QTest::newRow("no segments: an empty translation")
        << int(Services::fail_all) << Segments{} << std::string("Français") << std::string("pt") << true
        << std::string("info") << text_of("success") << done("Français") << std::string("fr") << 0;
    // A blank segment is no failure, so a result made up only of blanks is stored like a success,
    // and the segment is kept: the test compares the number of segments with the source's.
    QTest::newRow("only blank segments: nothing translated, nothing failed")
        << int(Services::fail_all) << Segments{{0, 1, "  "}} << std::string("Français") << std::string("pt") << true
        << std::string("info") << text_of("success") << done("Français") << std::string("fr") << 0;
  }
  void outcome_follows_the_report() {
    QFETCH(int, mode);
    QFETCH(Segments, segments);
    QFETCH(std::string, target);
    QFETCH(std::string, language);
    QFETCH(bool, stored);
    QFETCH(std::string, kind);
    QFETCH(std::string, title);
    QFETCH(std::string, message);
    QFETCH(std::string, new_language);
    QFETCH(int, requests);
    // Replaces the translating handler that init() has just installed; this has to happen before
    // the translation starts.
    server().set_handler(services(static_cast<Services>(mode)));

    WindowUnderTest w;
    store(*w.window, make_result("source", segments, language));
    w->select_result("source");
    w->state().set_project_dirty(false);
    const std::size_t boxes = w.dialogs->calls.size();

    QVERIFY(translate_selected(w, target));
    const auto shown = boxes_after(w, boxes);
    QCOMPARE(shown.size(), std::size_t(1));
    QCOMPARE(shown[0].kind, kind);
    QCOMPARE(shown[0].title, title);
    QCOMPARE(shown[0].message, message);
    QCOMPARE(static_cast<int>(server().requests().size()), requests);
    QVERIFY(QTest::qWaitFor([] { return open_progress_windows().empty(); }, kWaitMs));

    QCOMPARE(w->state().results().size(), std::size_t(stored ? 2 : 1));
    // A failed translation must leave the project unmodified, so the dirty flag follows `stored`
    // exactly.
    QCOMPARE(w->state().project_dirty(), stored);
    // With nothing stored the source stays selected, and the last entry would be the source
    // itself, so the checks below do not apply.
    if (!stored) {
      QCOMPARE(w->state().current_selected_key(), std::optional<std::string>("source"));
      return;
    }
    const core::TranscriptionResult& translation = (w->state().results().end() - 1)->second;
    QCOMPARE(translation.language, new_language);
    QCOMPARE(translation.display_name, "talk.mp3 (/media/talks) [" + target + "]");
    QCOMPARE(translation.segments.size(), segments.size());
    QCOMPARE(w->state().current_selected_key(), std::optional<std::string>(translation.id));
  }

  // The worker is started directly, without the consent window. The outcome is handled on the
  // interface thread, which does not run its event loop between the start and the removal, so the
  // handler finds the source already gone.
  void a_translation_whose_source_is_gone_is_dropped_silently() {
    WindowUnderTest w;
    store(*w.window, make_result("source", {{0, 1, " um"}}));
    w->select_result("source");
    const std::size_t boxes = w.dialogs->calls.size();

    QPointer<ui::TranslationProgressWindow> progress =
        ui::_start_translation_worker(*w.window, "source", "en", "English");
    QVERIFY(progress && progress->isVisible());
    w->state().erase_result("source");  // before the outcome can come back

    QVERIFY(QTest::qWaitFor([&] { return !progress || !progress->isVisible(); }, kWaitMs));
    QVERIFY(w->state().results().empty());
    QVERIFY(boxes_after(w, boxes).empty());
  }

  void translations_run_side_by_side_and_survive_a_closed_progress_window() {
    WindowUnderTest w;
    store(*w.window, make_result("a", {{0, 1, " primeiro"}}));
    store(*w.window, make_result("b", {{0, 1, " segundo"}}));

    w->select_result("a");
    ui::TranslationWindow* for_a = ui::_open_translation_dialog(*w.window);
    // A window stays bound to the result selected when it opened.
    w->select_result("b");
    ui::TranslationWindow* for_b = ui::_open_translation_dialog(*w.window);
    press_start(for_a, "English");
    press_start(for_b, "Deutsch");
    const auto progress = open_progress_windows();
    QCOMPARE(progress.size(), std::size_t(2));
    // Closing the progress window is not cancelling: two info boxes and two new results are still
    // expected below.
    progress[0]->close();

    QVERIFY(QTest::qWaitFor([&] { return w.dialogs->of_kind("info").size() == 2; }, kWaitMs));
    QCOMPARE(w->state().results().size(), std::size_t(4));
    std::vector<std::string> names;
    // The first two entries are the sources "a" and "b", so the translations start at index 2.
    for (auto it = w->state().results().begin() + 2; it != w->state().results().end(); ++it)
      names.push_back(it->second.source_result_id.value_or("") + " " + it->second.segments.at(0).text);
    // The two workers may finish in either order, so the names are sorted before they are
    // compared. The double space in the expected strings is the separator followed by the
    // segment's own leading space.
    std::sort(names.begin(), names.end());
    QCOMPARE(names, (std::vector<std::string>{"a  <primeiro>", "b  <segundo>"}));
  }

  void a_running_translation_is_counted_as_background_work() {
    // The services hold the request until the test lets it go (always, also on failure).
    struct Gate {
      // A shared_future can be waited on by several handler threads at once, and the handler keeps
      // its own copy of it.
      std::promise<void> open;
      std::shared_future<void> opened = open.get_future().share();
      bool done = false;
      // In a passing run this is called twice, by the test and by the destructor. A second
      // set_value() would throw std::future_error, which `done` prevents.
      void release() {
        if (!done) open.set_value();
        done = true;
      }
      ~Gate() { release(); }
    } gate;
    // Atomic because the handler raises it on a server thread while the test reads it. It is
    // raised before the wait, so the test can see that a request has arrived while that request is
    // still held.
    std::atomic<int> asked{0};
    server().set_handler(
        [&asked, opened = gate.opened, answer = services(Services::translate)](const TestHttpServer::Request& request) {
          ++asked;
          opened.wait();
          return answer(request);
        });
    WindowUnderTest w;
    store(*w.window, make_result("a", {{0, 1, " um"}}));
    w->select_result("a");
    // The count covers the whole process, so it must be back at zero after the earlier tests for
    // the 1 below to mean this worker.
    QCOMPARE(ui::KelvaroProApp::running_background_threads(), 0);

    ui::_start_translation_worker(*w.window, "a", "en", "English");
    QVERIFY(QTest::qWaitFor([&] { return asked.load() > 0; }, kWaitMs));
    // the process's end now leaves at once instead of tearing down under the request
    QCOMPARE(ui::KelvaroProApp::running_background_threads(), 1);

    gate.release();
    QVERIFY(QTest::qWaitFor([&] { return w.dialogs->of_kind("info").size() == 1; }, kWaitMs));
    // Waited for separately, because the message box can appear before the worker thread has
    // ended.
    QVERIFY(QTest::qWaitFor([] { return ui::KelvaroProApp::running_background_threads() == 0; }, kWaitMs));
    QCOMPARE(w->state().results().size(), std::size_t(2));
  }

  void percentages_come_back_through_the_event_queue_in_order() {
    WindowUnderTest w;
    store(*w.window, make_result("source", {{0, 1, " um"}, {1, 2, "  "}, {2, 3, " três"}}));
    w->select_result("source");
    // Without a wake callback the posted functions stay in the queue. Four are expected: one
    // percentage for each of the three segments, and the outcome.
    w->_event_queue->set_wake({});  // this test drains the queue itself

    QPointer<ui::TranslationProgressWindow> progress =
        ui::_start_translation_worker(*w.window, "source", "en", "English");
    QCOMPARE(progress->lbl_percent->text(), QString("0%"));
    QCOMPARE(progress->pbar_progress->value(), 0);
    // Nothing reaches a widget until the interface thread runs what was posted.
    QVERIFY(QTest::qWaitFor([&] { return w->_event_queue->size() == 4; }, kWaitMs));
    QCOMPARE(progress->lbl_percent->text(), QString("0%"));

    // The percentage is rounded down: 1 of 3 gives 33 and 2 of 3 gives 66, not 67. The blank
    // segment counts as a step too, although it is not sent.
    for (const auto& [label, value] : std::vector<std::pair<QString, int>>{{"33%", 33}, {"66%", 66}, {"100%", 100}}) {
      (*w->_event_queue->try_take())();
      QCOMPARE(progress->lbl_percent->text(), label);
      QCOMPARE(progress->pbar_progress->value(), value);
    }
    // Reaching 100% stores nothing yet; the translation is added by the fourth entry, which also
    // closes the progress window.
    QCOMPARE(w->state().results().size(), std::size_t(1));
    (*w->_event_queue->try_take())();
    QVERIFY(!progress || !progress->isVisible());
    QCOMPARE(w->state().results().size(), std::size_t(2));
    QCOMPARE(w->_event_queue->size(), std::size_t(0));
  }

  void a_failing_translator_closes_the_progress_and_shows_its_message() {
    WindowUnderTest w;
    // No worker runs here: the window is made by hand and given to the error handler, so only that
    // handler's effect is tested.
    QPointer<ui::TranslationProgressWindow> progress = new ui::TranslationProgressWindow(w.window);
    progress->show();
    ui::_translation_error(*w.window, progress, "Segmento sem texto.");
    QVERIFY(!progress || !progress->isVisible());
    QCOMPARE(w.dialogs->calls.size(), std::size_t(1));
    QCOMPARE(w.dialogs->calls[0].kind, std::string("error"));
    QCOMPARE(w.dialogs->calls[0].title, text_of("error"));
    QCOMPARE(w.dialogs->calls[0].message, std::string("Segmento sem texto."));
    // A window the user already closed is simply gone.
    ui::_translation_error(*w.window, QPointer<ui::TranslationProgressWindow>(), "x");
    // A null pointer only means that there is no window to close; the message is still shown,
    // which makes two boxes.
    QCOMPARE(w.dialogs->calls.size(), std::size_t(2));
  }
};

// Provides main() with the Qt application the widgets need. The .moc file included after it holds
// the meta-object code of the Q_OBJECT class above, which is needed here because that class is
// defined in a .cpp file.
QTEST_MAIN(TranslationWorkflowTest)
#include "test_translation.moc"
