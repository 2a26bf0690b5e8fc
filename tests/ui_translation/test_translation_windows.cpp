// The translation windows as a user meets them, against a real HTTP server on 127.0.0.1 that
// plays the three services: where they open, one translation per result, cancelling from the
// progress window, and the reason a failure gives.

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

// Checks what surrounds a translation on the screen: window geometry, which buttons are enabled,
// and the wording of the boxes. The tests steer the services by replacing the server's handler
// with one that holds requests, never answers or fails, and some rows point the translator at a
// port where nothing listens. All tests share one server; init() restores its handler and request
// list but not the translator's base addresses, so the test that changes those has to put them
// back itself.
Q_DECLARE_METATYPE(Segments)
Q_DECLARE_METATYPE(std::string)

class TranslationWindowsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ScriptedServices> _services;

  TestHttpServer& server() { return _services->server(); }

 private slots:
  void initTestCase() {
    i18n.set_language("en");
    _services = std::make_unique<ScriptedServices>();
  }
  // Destroys the services through the smart pointer; the arrow in init() calls their own reset()
  // instead, which keeps the server running.
  void cleanupTestCase() { _services.reset(); }
  void init() { _services->reset(); }

  // ---- the windows' place, one translation per result, cancel, why it failed --------

  // The consent and progress windows (and the other secondary windows) open centred on the main
  // window, inside the screen, as dialogs of it (a window manager keeps a dialog above its owner).
  void secondary_windows_open_centred_on_the_main_window_and_stay_above_it_data() {
    QTest::addColumn<bool>("near_the_corner");
    QTest::newRow("main window inside the screen") << false;
    QTest::newRow("main window at the screen's corner") << true;
  }
  void secondary_windows_open_centred_on_the_main_window_and_stay_above_it() {
    QFETCH(bool, near_the_corner);
    WindowUnderTest w;
    store(*w.window, make_result("a", {{0, 1, " um"}}));
    w->select_result("a");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // At least 560 by 420 in each direction, but never larger than the screen. A minimum of
    // 500x450 becomes 560x450, and on a screen of 800x400 it is cut to 560x400.
    const QSize size = w->minimumSize().expandedTo(QSize(560, 420)).boundedTo(screen.size());
    w->resize(size);
    // At the corner only half the width and a third of the height stay on the screen. The main
    // window's centre then lies below the bottom edge, so a dialog merely centred on it would
    // leave the screen.
    w->move(near_the_corner ? screen.bottomRight() - QPoint(size.width() / 2, size.height() / 3)
                            : screen.center() - QPoint(size.width() / 2, size.height() / 2));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window));

    std::vector<QWidget*> windows{ui::_open_translation_dialog(*w.window),
                                  new ui::TranslationProgressWindow(w->secondary_window_owner()),
                                  new ui::FindReplaceDialog(w.window, w->tab_editor_view->txt_editor),
                                  new ui::HelpDialog(w.window),
                                  new ui::CreditsDialog(w.window),
                                  new ui::AboutDialog(w.window)};
    for (QWidget* window : windows) {
      QVERIFY(window);
      window->show();
      QVERIFY(QTest::qWaitForWindowExposed(window));
      const std::string name = window->metaObject()->className();
      QVERIFY2(window->windowType() == Qt::Dialog, name.c_str());
      // windowHandle() is null until the native window exists, so this comparison has to come
      // after show().
      QVERIFY2(window->windowHandle()->transientParent() == w.window->windowHandle(), name.c_str());
      QVERIFY2(screen.contains(window->frameGeometry()), name.c_str());
      // At the corner a dialog has to be moved off the centre to fit the screen, so centring is
      // only required when there is room. Two pixels of tolerance absorb the rounding of odd
      // sizes.
      if (!near_the_corner) {
        const QPoint offset = window->frameGeometry().center() - w.window->frameGeometry().center();
        QVERIFY2(std::abs(offset.x()) <= 2 && std::abs(offset.y()) <= 2, name.c_str());
      }
      window->close();
    }
  }

  void translate_waits_while_that_results_translation_runs() {
    // The services hold every request until the test lets them go.
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    bool released = false;
    // Runs twice in a passing test, by hand and from `on_exit`. The flag stops the second
    // set_value(), which would throw.
    const auto release = [&] {
      if (!released) open.set_value();
      released = true;
    };
    // Lets the held requests go when a failing check returns early, so that no server thread is
    // left waiting on the future.
    struct Release {
      std::function<void()> run;
      ~Release() { run(); }
    } on_exit{release};
    std::atomic<int> asked{0};
    server().set_handler([&asked, opened, answer = services(Services::translate)](const TestHttpServer::Request& r) {
      ++asked;
      opened.wait();
      return answer(r);
    });
    WindowUnderTest w;
    store(*w.window, make_result("a", {{0, 1, " um"}}));
    store(*w.window, make_result("b", {{0, 1, " dois"}}));
    w->select_result("a");
    QPushButton* translate = w->tab_editor_view->btn_translate;
    QVERIFY(translate->isEnabled());
    // Both windows belong to "a" and are opened before anything runs. Only `started` is used,
    // which shows that a running translation also locks a window that is already open.
    ui::TranslationWindow* earlier = ui::_open_translation_dialog(*w.window);
    ui::TranslationWindow* started = ui::_open_translation_dialog(*w.window);
    press_start(started, "English");
    QVERIFY(QTest::qWaitFor([&] { return asked.load() > 0; }, kWaitMs));

    QVERIFY(!translate->isEnabled());
    QVERIFY(!earlier->btn_start_translation->isEnabled());
    press_start(earlier, "Deutsch");  // nothing starts from a window opened before
    QCOMPARE(open_progress_windows().size(), std::size_t(1));
    // The editor's button follows the selected result: "b" has no translation running and can be
    // translated, while "a" stays locked until its own run is over.
    w->select_result("b");
    QVERIFY(translate->isEnabled());
    w->select_result("a");
    QVERIFY(!translate->isEnabled());

    release();
    QVERIFY(QTest::qWaitFor([&] { return w.dialogs->of_kind("info").size() == 1; }, kWaitMs));
    QCOMPARE(w->state().results().size(), std::size_t(3));
    // A finished translation becomes the selected result, so "a" is selected again before its
    // button is checked.
    w->select_result("a");
    QVERIFY(translate->isEnabled());
    QVERIFY(earlier->btn_start_translation->isEnabled());
    earlier->close();
  }

  // Cancel in the progress window ends the wait for a service that never answers: the window
  // closes, nothing is stored and no box is shown; Lingva is never asked.
  void cancel_in_the_progress_window_drops_the_translation() {
    server().set_handler([](const TestHttpServer::Request&) {
      TestHttpServer::Reply reply;
      reply.mode = TestHttpServer::Reply::Mode::stall;
      return reply;
    });
    WindowUnderTest w;
    store(*w.window, make_result("a", {{0, 1, " um"}, {1, 2, " dois"}}));
    w->select_result("a");
    QPointer<ui::TranslationProgressWindow> progress = ui::_start_translation_worker(*w.window, "a", "en", "English");
    // Waits until the request has reached the server, so that the cancel interrupts a wait in
    // progress and not a worker that has yet to send anything.
    QVERIFY(QTest::qWaitFor([&] { return !server().requests().empty(); }, kWaitMs));
    QVERIFY(!w->tab_editor_view->btn_translate->isEnabled());

    QTest::mouseClick(progress->btn_cancel, Qt::LeftButton);
    // Cancelling takes two steps: the button changes at once and cannot be pressed again, and the
    // window closes later, when the worker has given up its request.
    QCOMPARE(progress->btn_cancel->text().toStdString(), text_of("cancelling"));
    QVERIFY(!progress->btn_cancel->isEnabled());
    QVERIFY(QTest::qWaitFor([&] { return !progress || !progress->isVisible(); }, kWaitMs));
    QCOMPARE(w->state().results().size(), std::size_t(1));
    QVERIFY(w.dialogs->calls.empty());
    QVERIFY(w->tab_editor_view->btn_translate->isEnabled());
    // A single request means that neither the second segment nor another service was tried after
    // the cancel.
    QCOMPARE(server().requests().size(), std::size_t(1));
    QCOMPARE(mymemory_text(server().requests()[0].target), std::optional<std::string>("um"));
  }

  // The failure box says why no service answered, and counts one segment in the singular.
  void a_failed_translation_says_why_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("network");
    QTest::addColumn<std::string>("expected");
    const std::string one = text_of("translation_failed_one");
    const auto all = [](int n) {
      return fill_placeholders(text_of("translation_failed"), {{"count", std::to_string(n)}});
    };
    QTest::newRow("one segment, refused") << 1 << "refused" << one + "\n" + text_of("translation_refused");
    QTest::newRow("three segments, refused") << 3 << "refused" << all(3) + "\n" + text_of("translation_refused");
    QTest::newRow("one segment, no answer") << 1 << "silent" << one + "\n" + text_of("translation_timeout");
    // An error status is still an answer, so no reason line follows the count; only a refused
    // connection and a timeout add one.
    QTest::newRow("two segments, error statuses") << 2 << "errors" << all(2);
  }
  void a_failed_translation_says_why() {
    QFETCH(int, count);
    QFETCH(QString, network);
    QFETCH(std::string, expected);
    // Puts the base addresses back on every way out of the test, early returns included; otherwise
    // later translations would go to the dead port.
    struct Restore {
      TestHttpServer& server;
      ~Restore() {
        core::SubtitleTranslator::set_service_base_urls(
            {server.base_url("/mm"), server.base_url("/lingva"), server.base_url("/gtx")});
      }
    } restore{server()};
    if (network == "refused") {
      // Nothing listens on this port, so connections are refused at once, unlike the stalled
      // server below, which accepts the request and stays silent.
      const std::string dead = "http://127.0.0.1:" + std::to_string(TestHttpServer::unused_port());
      core::SubtitleTranslator::set_service_base_urls({dead + "/mm", dead + "/lingva", dead + "/gtx"});
    } else if (network == "silent") {
      server().set_handler([](const TestHttpServer::Request&) {
        TestHttpServer::Reply reply;
        reply.mode = TestHttpServer::Reply::Mode::stall;
        return reply;
      });
    } else {
      server().set_handler(services(Services::fail_all));
    }
    WindowUnderTest w;
    Segments segments;
    // A count of 2 gives " texto 0" from 0 to 1 and " texto 1" from 1 to 2. None is blank, so each
    // one counts as a failure.
    for (int i = 0; i < count; ++i) segments.push_back({double(i), double(i + 1), " texto " + std::to_string(i)});
    store(*w.window, make_result("a", segments));
    w->select_result("a");
    // True here only says that the run came to its end; the error box and the unchanged number of
    // results show that it failed.
    QVERIFY(translate_selected(w, "English"));
    const auto errors = w.dialogs->of_kind("error");
    QCOMPARE(errors.size(), std::size_t(1));
    QCOMPARE(errors[0].message, expected);
    QCOMPARE(w->state().results().size(), std::size_t(1));
  }
};

QTEST_MAIN(TranslationWindowsTest)
#include "test_translation_windows.moc"
