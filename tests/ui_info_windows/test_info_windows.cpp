// The Help, Credits and About windows, built offscreen.

#include <QComboBox>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/config/settings.h"
#include "kelvaro_pro/ui/components/about_dialog.h"
#include "kelvaro_pro/ui/components/credits_dialog.h"
#include "kelvaro_pro/ui/components/help_dialog.h"
#include "kelvaro_pro/ui/components/license_dialog.h"
#include "kelvaro_pro/ui/components/third_party_notices.h"

using kelvaro_pro::config::i18n;
using kelvaro_pro::ui::AboutDialog;
using kelvaro_pro::ui::AboutDialogOptions;
using kelvaro_pro::ui::CreditsDialog;
using kelvaro_pro::ui::HelpDialog;
using kelvaro_pro::ui::InfoWindow;

namespace {

// Opens the Help, Credits and About windows under a parent widget that stays hidden, and compares
// their texts, sizes and closing behaviour with the i18n catalogue. Slots ending in _data fill
// tables whose rows the slot of the same name reads back with QFETCH. The interface language is
// shared state, so a test sets it before it builds a window, and it is put back after each row.
// Log output is gathered in one stream that keeps growing, which is why the badge tests compare
// counts taken before and after.
QString tr_text(const char* key) { return QString::fromStdString(i18n.get(key)); }

enum class Kind { Help, Credits, About };

// Gives back a window that its parent owns. A caller that closes it should hold it in a QPointer,
// since closing is expected to destroy it.
InfoWindow* open_window(Kind kind, QWidget* parent) {
  switch (kind) {
    case Kind::Help: return new HelpDialog(parent);
    case Kind::Credits: return new CreditsDialog(parent);
    case Kind::About: return new AboutDialog(parent);
  }
  // Reached only with a value outside the enumerators. Without a default case the compiler can
  // warn when Kind gains one that has no window here.
  return nullptr;
}

// Each search resumes one character after the last match, so overlapping matches count too: "aa"
// occurs twice in "aaa".
int occurrences(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace

// Test data columns travel through Qt's meta-type system, so addColumn<Kind> and QFETCH need this.
// The macro specialises a Qt template and must therefore stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Kind)

class TestInfoWindows : public QObject {
  Q_OBJECT

  std::ostringstream _log;
  // The language in force before the first test; cleanup() returns to it.
  std::string _language;

 private slots:
  // Runs once, before the first test. The sink keeps a reference to _log rather than a copy, so
  // _log.str() shows each message logged since.
  void initTestCase() {
    _language = i18n.current_lang;
    kelvaro_pro::config::add_root_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(_log));
  }
  // Runs after each test and each data row, also when a check has failed and left the test early.
  void cleanup() { i18n.set_language(_language); }

  void window_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title_key");
    QTest::addColumn<QString>("heading");  // empty: from the title key
    QTest::addColumn<QString>("body_key");
    QTest::addColumn<QSize>("size");
    // Written out in full here, while about_heading_is_name_and_version builds the same text from
    // the constants. Changing APP_NAME or APP_VERSION therefore means changing this literal too.
    const QString about_heading = QStringLiteral("🎙️ Vocalune Pro v1.0.0");
    for (const char* lang : {"pt", "en", "de"}) {
      const QString l = QString::fromLatin1(lang);
      QTest::newRow(qPrintable("help " + l)) << Kind::Help << l << "help"
                                             << ""
                                             << "help_body" << QSize(520, 420);
      QTest::newRow(qPrintable("credits " + l)) << Kind::Credits << l << "credits"
                                                << ""
                                                << "credits_body" << QSize(480, 380);
      QTest::newRow(qPrintable("about " + l))
          << Kind::About << l << "about" << about_heading << "about_body" << QSize(520, 460);
    }
  }

  void window() {
    QFETCH(Kind, kind);
    QFETCH(QString, language);
    QFETCH(QString, title_key);
    QFETCH(QString, heading);
    QFETCH(QString, body_key);
    QFETCH(QSize, size);

    i18n.set_language(language.toStdString());
    // Destroyed on leaving the test, and with it the window, should a failed check return before
    // the window is closed.
    QWidget parent;
    QPointer<InfoWindow> w(open_window(kind, &parent));
    const QString title = tr_text(qPrintable(title_key));
    QCOMPARE(w->windowTitle(), title);
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(w->minimumSize(), size);
    QCOMPARE(w->maximumSize(), size);
    QVERIFY(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!w->isModal());
    // Help and Credits rows leave the heading empty, so it is put together from the emoji and the
    // translated title; the About rows bring their own.
    if (heading.isEmpty()) {
      heading = (kind == Kind::Help ? QStringLiteral("❓ ") : QStringLiteral("📜 ")) + title;
    }
    QCOMPARE(w->lbl_heading->text(), heading);
    QVERIFY(w->lbl_heading->font().bold());
    QCOMPARE(w->txt_body->toPlainText(), tr_text(qPrintable(body_key)));
    QVERIFY(w->txt_body->isReadOnly());
    QCOMPARE(w->btn_close->text(), tr_text("close"));

    // The body cannot be edited by typing.
    w->show();
    if (kind == Kind::Help) {
      // The guide is longer than its box: it scrolls.
      QTRY_VERIFY(w->txt_body->verticalScrollBar()->maximum() > 0);
    }
    QTest::keyClicks(w->txt_body, QStringLiteral("zzz"));
    QCOMPARE(w->txt_body->toPlainText(), tr_text(qPrintable(body_key)));

    // Close closes and frees the window.
    QTest::mouseClick(w->btn_close, Qt::LeftButton);
    // Destruction may wait for the event loop, so the check retries. A window that was merely
    // hidden would leave the pointer set and run into the timeout.
    QTRY_VERIFY(w.isNull());
  }

  void about_heading_is_name_and_version() {
    // fromUtf8 gets a bare pointer and reads up to the terminating null, so both constants must be
    // null-terminated.
    const QString expected = QStringLiteral("🎙️ ") + QString::fromUtf8(kelvaro_pro::config::APP_NAME.data()) +
                             QStringLiteral(" v") + QString::fromUtf8(kelvaro_pro::config::APP_VERSION.data());
    QCOMPARE(AboutDialog::heading_text(), expected);
    QWidget parent;
    // Declared after its parent so that it is destroyed first and leaves the parent's child list.
    // In the other order the parent would delete an object that lives on the stack.
    AboutDialog about(&parent);
    QCOMPARE(about.lbl_heading->text(), expected);
    // pixelSize() is -1 for a font sized in points, so this also checks that the size was given in
    // pixels.
    QCOMPARE(about.lbl_heading->font().pixelSize(), 20);
    QCOMPARE(about.lbl_subtitle->text(), tr_text("app_subtitle"));
  }

  void about_shows_the_badge() {
    // Loads the default picture without the dialog first, so that a missing resource is told apart
    // from a dialog that fails to show it.
    const QImage picture(AboutDialogOptions{}.badge_resource);
    QVERIFY(!picture.isNull());
    QWidget parent;
    const auto errors_before = occurrences(_log.str(), "Erro ao carregar imagem da licença");
    AboutDialog about(&parent);
    QVERIFY(about.lbl_badge != nullptr);
    QVERIFY(about.lbl_badge->text().isEmpty());
    QCOMPARE(about.lbl_badge->size(), AboutDialog::BADGE_SIZE);
    QVERIFY(!about.badge().isNull());
    // Compares in logical units: on a screen with ratio 2, a pixmap 200 pixels wide counts as 100.
    QCOMPARE(about.badge().deviceIndependentSize().toSize(), AboutDialog::BADGE_SIZE);
    QCOMPARE(occurrences(_log.str(), "Erro ao carregar imagem da licença"), errors_before);
    // The badge sits between the subtitle and the body.
    about.show();
    // bottom() is the last row inside a rectangle, so a strict "less than" means that the two
    // labels do not overlap.
    QVERIFY(about.lbl_subtitle->geometry().bottom() < about.lbl_badge->geometry().top());
    QVERIFY(about.lbl_badge->geometry().bottom() <
            about.txt_body->parentWidget()->mapFromGlobal(about.txt_body->mapToGlobal(QPoint(0, 0))).y());
  }

  void about_without_badge_still_opens() {
    const auto errors_before = occurrences(_log.str(), "Erro ao carregar imagem da licença");
    QWidget parent;
    // A resource path that does not exist: the dialog must leave the badge out, keep its other
    // parts and log the failure.
    AboutDialog about(&parent, AboutDialogOptions{QStringLiteral(":/kelvaro_pro/assets/missing.png")});
    QVERIFY(about.lbl_badge == nullptr);
    QVERIFY(about.badge().isNull());
    QVERIFY(about.lbl_subtitle != nullptr);
    QVERIFY(about.txt_body != nullptr);
    QVERIFY(about.btn_close != nullptr);
    // Exactly one more message: a silent failure and a message logged twice both fail here.
    QCOMPARE(occurrences(_log.str(), "Erro ao carregar imagem da licença"), errors_before + 1);
  }

  void each_command_opens_a_new_window() {
    QWidget parent;
    auto* first = new HelpDialog(&parent);
    auto* second = new HelpDialog(&parent);
    QVERIFY(first != second);
    // Both windows are alive under the same parent, so the second command did not reuse or replace
    // the first window.
    QCOMPARE(parent.findChildren<HelpDialog*>().size(), 2);
  }

  // ---------------------------------------------------------------- credits and licences
  // The texts name what runs: the program's own runtime on FFmpeg, FFTW and oneDNN, not an
  // inference library it does not contain.
  void texts_name_the_runtime_really_used_data() {
    // Six languages times two texts give twelve rows.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    for (const char* lang : {"pt", "en", "es", "fr", "de", "it"})
      for (const char* key : {"about_body", "credits_body"})
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(lang, key))) << QString::fromLatin1(lang) << key;
  }
  void texts_name_the_runtime_really_used() {
    QFETCH(QString, language);
    QFETCH(QString, key);
    i18n.set_language(language.toStdString());
    const QString body = tr_text(qPrintable(key));
    for (const char* absent : {"CTranslate2", "Faster-Whisper"})
      QVERIFY2(!body.contains(QLatin1String(absent)), absent);
    for (const char* named : {"FFmpeg", "FFTW", "oneDNN", "Qt 6", "SDL2_mixer", "libcurl", "libzip", "Pango/Cairo"})
      QVERIFY2(body.contains(QLatin1String(named)), named);
  }

  // Every component is listed with its licence, and its notice opens with the full licence
  // texts after it, read only.
  void credits_open_every_components_license() {
    i18n.set_language("pt");
    QWidget parent;
    CreditsDialog credits(&parent);
    const auto& notices = kelvaro_pro::ui::third_party_notices();
    // One entry per notice, in the same order: the loop below uses a single index for both lists.
    QCOMPARE(credits.cb_license->count(), static_cast<int>(notices.size()));
    QCOMPARE(credits.btn_license->text(), tr_text("view_license"));
    // What the body tells: the names of the full texts.
    const std::map<QString, QString> first_words{
        {"GPL-2.txt", "GNU GENERAL PUBLIC LICENSE\\s+Version 2, June 1991"},
        {"GPL-3.txt", "GNU GENERAL PUBLIC LICENSE\\s+Version 3, 29 June 2007"},
        {"LGPL-2.1.txt", "GNU LESSER GENERAL PUBLIC LICENSE\\s+Version 2.1, February 1999"},
        {"LGPL-3.txt", "GNU LESSER GENERAL PUBLIC LICENSE\\s+Version 3, 29 June 2007"},
        {"Apache-2.0.txt", "Apache License\\s+Version 2.0, January 2004"},
        {"GCC-exception-3.1.txt", "GCC RUNTIME LIBRARY EXCEPTION\\s+Version 3.1, 31 March 2009"},
    };
    for (int i = 0; i < credits.cb_license->count(); ++i) {
      const auto& notice = notices[static_cast<std::size_t>(i)];
      QCOMPARE(credits.cb_license->itemText(i), notice.name + QStringLiteral(" · ") + notice.licence);
      credits.cb_license->setCurrentIndex(i);
      QPointer<kelvaro_pro::ui::LicenseDialog> shown;
      // The first notice goes through a real click on the button, which returns nothing, so the
      // window is looked up among the parent's children. The others call open_license() directly
      // and get the window back.
      if (i == 0) {
        QTest::mouseClick(credits.btn_license, Qt::LeftButton);
        const auto open = parent.findChildren<kelvaro_pro::ui::LicenseDialog*>();
        QCOMPARE(open.size(), 1);
        shown = open.front();
      } else {
        shown = credits.open_license();
      }
      QVERIFY(shown);
      // The window belongs to the owner of the credits window, not to the credits window itself,
      // so destroying the credits does not take an open licence with it.
      QCOMPARE(shown->parentWidget(), &parent);
      QCOMPARE(shown->windowTitle(), QString::fromStdString(kelvaro_pro::config::fill_placeholders(
                                         i18n.get("license_title"), {{"name", notice.name.toStdString()}})));
      QVERIFY(shown->txt_body->isReadOnly());
      const QString body = shown->txt_body->toPlainText();
      QVERIFY2(body.contains(QLatin1String("Copyright")), qPrintable(notice.id));
      // a permissive licence is in the notice itself, a long one follows it in full
      if (notice.licence_texts.isEmpty())
        QVERIFY2(body.contains(QRegularExpression(QStringLiteral("Permission|Redistribution and use"))),
                 qPrintable(notice.id));
      for (const QString& file : notice.licence_texts) {
        // Checked before at(), which would throw for a file name that has no entry in the map.
        QVERIFY2(first_words.count(file) == 1, qPrintable(file));
        // The \s+ in the patterns spans the line break and indentation between a licence's title
        // and its version line.
        QVERIFY2(body.contains(QRegularExpression(first_words.at(file))), qPrintable(notice.id + " " + file));
        // The titles alone would satisfy the pattern; the length shows that a long text follows
        // them.
        QVERIFY2(body.length() > 7000, qPrintable(notice.id));
      }
      shown->close();
      QTRY_VERIFY(shown.isNull());
    }
  }

  // Every shared library the two programs are linked with is a component with a notice.
  void every_linked_library_has_a_notice_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("vocalune-pro") << QStringLiteral(VP_WINDOW_PROGRAM);
    QTest::newRow("vocalune") << QStringLiteral(VP_CLI_PROGRAM);
  }
  void every_linked_library_has_a_notice() {
    QFETCH(QString, program);
    QProcess readelf;
    // Needs readelf on the PATH. If it cannot start, or runs longer than 30 seconds,
    // waitForFinished returns false and the test fails.
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("--dynamic"), program});
    QVERIFY(readelf.waitForFinished(30000));
    QCOMPARE(readelf.exitCode(), 0);
    const QString dynamic = QString::fromUtf8(readelf.readAllStandardOutput());
    // Captures the name between the square brackets: "(NEEDED) Shared library: [libz.so.1]" gives
    // "libz.so.1".
    const QRegularExpression needed(QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]"));
    QStringList libraries, missing;
    for (auto it = needed.globalMatch(dynamic); it.hasNext();) {
      const QString library = it.next().captured(1);
      libraries << library;
      if (kelvaro_pro::ui::notice_for_library(library) == nullptr) missing << library;
    }
    // Without this, output that the pattern does not match would leave both lists empty and the
    // next check would pass on nothing.
    QVERIFY2(libraries.size() > 10, qPrintable(dynamic));
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("without a notice: ") + missing.join(QStringLiteral(", "))));
    // a look-alike is not taken for another component
    QVERIFY(kelvaro_pro::ui::notice_for_library(QStringLiteral("libcurl.so.4"))->id == QLatin1String("curl"));
    // "libc" also begins "libcurl", and "libz" begins "libzip", so matching on a bare prefix would
    // mix these components up.
    QVERIFY(kelvaro_pro::ui::notice_for_library(QStringLiteral("libc.so.6"))->id == QLatin1String("glibc"));
    QVERIFY(kelvaro_pro::ui::notice_for_library(QStringLiteral("libzip.so.4"))->id == QLatin1String("libzip"));
    QVERIFY(kelvaro_pro::ui::notice_for_library(QStringLiteral("libz.so.1"))->id == QLatin1String("zlib"));
    // Having no notice is accepted here, being given another component's is not. The null test
    // must come first, as it keeps the second half from dereferencing the pointer.
    QVERIFY(kelvaro_pro::ui::notice_for_library(QStringLiteral("libcairo-gobject.so.2")) == nullptr ||
            kelvaro_pro::ui::notice_for_library(QStringLiteral("libcairo-gobject.so.2"))->id ==
                QLatin1String("pango-cairo"));
  }

  // The About window leads to the credits and their licences.
  void about_opens_the_credits() {
    i18n.set_language("en");
    QWidget parent;
    AboutDialog about(&parent);
    QCOMPARE(about.btn_credits->text(), tr_text("credits_and_licenses"));
    QTest::mouseClick(about.btn_credits, Qt::LeftButton);
    // findChildren searches the whole tree, so the credits window is found whether it hangs on the
    // parent or on the About window.
    const auto open = parent.findChildren<CreditsDialog*>();
    QCOMPARE(open.size(), 1);
    QVERIFY(open.front()->isVisible());
    QCOMPARE(open.front()->windowTitle(), tr_text("credits"));
  }

  void open_window_keeps_its_language() {
    i18n.set_language("en");
    QWidget parent;
    HelpDialog before(&parent);
    // The texts are copied before the switch, so that the same window can be compared with its
    // earlier self.
    const QString heading = before.lbl_heading->text();
    const QString body = before.txt_body->toPlainText();
    i18n.set_language("it");
    QCOMPARE(before.lbl_heading->text(), heading);
    QCOMPARE(before.txt_body->toPlainText(), body);
    HelpDialog after(&parent);
    QCOMPARE(after.lbl_heading->text(), QStringLiteral("❓ ") + tr_text("help"));
    QCOMPARE(after.txt_body->toPlainText(), tr_text("help_body"));
    // Guards the checks above: if both languages had the same texts, an unchanged window would
    // prove nothing.
    QVERIFY(after.lbl_heading->text() != heading);
    QVERIFY(after.txt_body->toPlainText() != body);
  }
};

QTEST_MAIN(TestInfoWindows)
#include "test_info_windows.moc"
