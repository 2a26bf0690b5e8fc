// What the window looks like in every interface language and appearance:
// every button shows its whole caption, in the main window and in the
// secondary windows, also after a language switch.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QImage>
#include <QRadioButton>
#include <QLayout>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QtTest>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/ui/components/about_dialog.h"
#include "kelvaro_pro/ui/components/credits_dialog.h"
#include "kelvaro_pro/ui/components/find_dialog.h"
#include "kelvaro_pro/ui/components/help_dialog.h"
#include "kelvaro_pro/ui/components/license_dialog.h"
#include "kelvaro_pro/ui/components/third_party_notices.h"
#include "kelvaro_pro/ui/components/media_player.h"
#include "kelvaro_pro/ui/tabs/tab_config.h"
#include "kelvaro_pro/ui/tabs/tab_editor.h"
#include "kelvaro_pro/ui/tabs/tab_queue.h"
#include "kelvaro_pro/ui/tabs/translation_progress_window.h"
#include "kelvaro_pro/ui/tabs/translation_window.h"
#include "kelvaro_pro/ui/tabs/translation_workflow.h"
#include "kelvaro_pro/ui/qt_translations.h"
#include "kelvaro_pro/ui/theme/appearance.h"
#include "kelvaro_pro/ui/ui_text.h"
#include "window_fixture.h"

using namespace kelvaro_pro;
using kelvaro_pro::config::i18n;
using kp_test::qs;
using kp_test::WindowUnderTest;

namespace {

// Shows the main window and the secondary windows in six languages and two appearances and
// measures the result: caption widths against the room the style leaves, colours read from grabbed
// pixels, and contrast ratios. The helpers return a number, a colour or a failure text, and the
// tests over many controls gather those texts and assert once at the end, so that one run names
// every failure. Language and appearance are shared by the whole process: init() resets both
// before each row, and a test then sets its own. A window has to be shown and settled before it is
// measured.
const char* const kLanguages[] = {"pt", "en", "es", "fr", "de", "it"};

// Handling one layout request can post further ones, for instance from nested widgets, hence
// several rounds. The final activate() makes the window's own layout compute its geometry now
// instead of at a later event.
void settle(QWidget* window) {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
  }
  if (window->layout()) window->layout()->activate();
}

// Why a visible button does not show its whole caption, or "" when it does:
// the caption's width plus the style's padding must fit in the button, and
// the button must lie inside its window.
std::string clipped(QPushButton* button) {
  // The button's own initStyleOption() is protected, so the option is filled from its public
  // getters.
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  option.icon = button->icon();
  option.iconSize = button->iconSize();
  // The area left for the caption once the style has taken off borders and padding, those of the
  // style sheet included.
  const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
  // With TextShowMnemonic the "&" of a shortcut takes no width: "&Save" is measured as "Save".
  int needed = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width();
  // The icon and a gap of 4 px share the line with the text: a text of 80 px with an icon of 16 px
  // needs 100 px.
  if (!button->icon().isNull()) needed += button->iconSize().width() + 4;
  const QString shown = ui::shown_caption(button->text());
  if (needed > contents.width())
    return "\"" + qs(shown) + "\": caption " + std::to_string(needed) + " px in " + std::to_string(contents.width()) +
           " px of " + std::to_string(button->width()) + " px";
  QWidget* window = button->window();
  // The button's position is relative to its own parent, so it is mapped to the window before the
  // two rectangles are compared.
  const QRect in_window(button->mapTo(window, QPoint(0, 0)), button->size());
  // right() is the last column inside: a button at x 300 and 100 px wide ends at 399 and still
  // fits a window 400 px wide.
  if (!window->rect().contains(in_window))
    return "\"" + qs(shown) + "\": outside its window (" + std::to_string(in_window.right()) + " > " +
           std::to_string(window->width()) + ")";
  return {};
}

// Every visible button of a window, checked; the failures are collected.
void check_buttons(QWidget* window, const std::string& where, std::vector<std::string>& failures) {
  settle(window);
  for (QPushButton* button : window->findChildren<QPushButton*>()) {
    // Buttons on a tab that is not current are not visible, so a caller must bring up each tab in
    // turn. A button without text has no caption to cut off.
    if (!button->isVisible() || button->text().isEmpty()) continue;
    const std::string why = clipped(button);
    const std::string failure = i18n.current_lang + " " + where + ": " + why;
    // The same tab is measured in several states under the same name, so an identical failure is
    // kept once. The text has to be built before this search, as it is what gets compared.
    if (!why.empty() && std::find(failures.begin(), failures.end(), failure) == failures.end())
      failures.push_back(failure);
  }
}

// Each line starts with its own line break, so the list begins below the test's message; an empty
// list gives an empty text.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += "\n  " + line;
  return text;
}

// The colour of the text drawn in a check box or radio button: of the pixels
// in its text area, the one farthest in lightness from the background (the
// most frequent colour there).
QColor ink_of(QAbstractButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  const bool radio = qobject_cast<QRadioButton*>(button) != nullptr;
  // The contents rectangle leaves out the box or circle, whose colours would otherwise be counted
  // as text.
  const QRect area = button->style()->subElementRect(
      radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option, button);
  const QImage image = button->grab().toImage();
  // The grabbed image is in device pixels while the style's rectangle is in logical ones: at ratio
  // 2, logical row 5 is image row 10.
  const qreal ratio = image.devicePixelRatio();
  std::map<QRgb, int> counts;
  for (int y = int(area.top() * ratio); y < int(area.bottom() * ratio); ++y)
    for (int x = int(area.left() * ratio); x < int(area.right() * ratio); ++x) ++counts[image.pixel(x, y)];
  QRgb background = 0;
  int most = -1;
  // Letters cover less of the area than what lies behind them, so the most frequent colour is
  // taken as the background.
  for (const auto& [rgb, n] : counts)
    if (n > most) most = n, background = rgb;
  QRgb ink = background;
  // Smoothed edges of letters lie between ink and background, so the extreme is the full ink: on a
  // background of grey 240, pixels of 200 and 30 are 40 and 210 away, and 30 wins. With nothing
  // drawn, the ink stays equal to the background.
  for (const auto& [rgb, n] : counts)
    if (std::abs(qGray(rgb) - qGray(background)) > std::abs(qGray(ink) - qGray(background))) ink = rgb;
  return QColor(ink);
}

// How far the leading emoji of a button's caption stands from the button's
// fill: the distance in RGB between the fill and the emoji's average colour.
double leading_emoji_distance(QPushButton* button, const QString& emoji) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
  const int text_width = button->fontMetrics().horizontalAdvance(button->text());
  // Assumes a caption centred in the contents: with the centre at 99 and a text 120 px wide it
  // starts at 39, and an emoji 20 px wide ends at 59.
  const int left = contents.center().x() - text_width / 2;
  const int right = left + button->fontMetrics().horizontalAdvance(emoji);
  const QImage image = button->grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  std::map<QRgb, int> counts;
  for (int y = int(contents.top() * ratio); y < int(contents.bottom() * ratio); ++y)
    for (int x = int(contents.left() * ratio); x < int(contents.right() * ratio); ++x) ++counts[image.pixel(x, y)];
  // Counted over the whole contents and not just the emoji's strip, where the glyph could cover
  // more pixels than the fill.
  QRgb fill = 0;
  int most = -1;
  for (const auto& [rgb, n] : counts)
    if (n > most) most = n, fill = rgb;
  double r = 0, g = 0, b = 0;
  int glyph = 0;
  for (int y = int(contents.top() * ratio); y < int(contents.bottom() * ratio); ++y)
    for (int x = int(left * ratio); x < int(right * ratio); ++x) {
      const QRgb p = image.pixel(x, y);
      // Pixels close to the fill are left out so that they do not pull the average towards it. The
      // three channel differences are added up: 8 + 8 + 7 = 23 is skipped, 8 + 8 + 8 = 24 counts.
      if (std::abs(qRed(p) - qRed(fill)) + std::abs(qGreen(p) - qGreen(fill)) + std::abs(qBlue(p) - qBlue(fill)) < 24)
        continue;
      r += qRed(p), g += qGreen(p), b += qBlue(p), ++glyph;
    }
  // No pixel differs from the fill: this avoids dividing by zero, and a distance of 0 fails the
  // caller's threshold.
  if (glyph == 0) return 0.0;
  r /= glyph, g /= glyph, b /= glyph;
  // Straight-line distance in RGB, from 0 to about 442 between black and white.
  return std::sqrt((r - qRed(fill)) * (r - qRed(fill)) + (g - qGreen(fill)) * (g - qGreen(fill)) +
                   (b - qBlue(fill)) * (b - qBlue(fill)));
}

// The contrast ratio of two colours as WCAG 2 defines it, from 1 to 21.
double contrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    // Undoes the sRGB encoding, because luminance is a weighted sum of linear light. The channel
    // values run from 0 to 1, as redF() and its siblings give them.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  // The lighter colour is always on top, so the order of the arguments does not matter. White on
  // black gives 1.05 / 0.05 = 21, and two equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every colour given to "color:" in the style sheet outside the rules of disabled controls.
std::vector<std::string> text_colours_of(const std::string& sheet) {
  // Walks the sheet rule by rule and relies on plain, unnested rules in which every opening brace
  // has its closing one. Colours that occur more than once are listed more than once.
  std::vector<std::string> colours;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = sheet.find('{', at);
    if (open == std::string::npos) break;
    const std::size_t close = sheet.find('}', open);
    // Everything since the previous closing brace, so a selector list with several parts is taken
    // as a whole.
    const std::string selector = sheet.substr(at, open - at);
    const std::string body = sheet.substr(open + 1, close - open - 1);
    at = close + 1;
    // One ":disabled" anywhere in the selector list drops the whole rule, including what it sets
    // for other selectors in that list.
    if (selector.find(":disabled") != std::string::npos) continue;
    for (std::size_t c = body.find("color:"); c != std::string::npos; c = body.find("color:", c + 6)) {
      // Passes over properties that merely end in "color:", such as "background-color:", where the
      // character before is a hyphen.
      if (c > 0 && (std::isalnum(static_cast<unsigned char>(body[c - 1])) || body[c - 1] == '-')) continue;
      std::size_t begin = body.find_first_not_of(' ', c + 6);
      // The body no longer holds the closing brace, so a last declaration without a semicolon
      // finds no end and the value runs to the end of the body.
      const std::size_t end = body.find_first_of(";}", begin);
      std::string value = body.substr(begin, end - begin);
      while (!value.empty() && value.back() == ' ') value.pop_back();
      // "transparent" draws no visible text, so it has no contrast to check.
      if (value != "transparent") colours.push_back(value);
    }
  }
  return colours;
}

// A minimal finished transcription with one segment from 0.0 to 1.5 seconds. Each call builds an
// equal value, so the id used to select a result matches the one it was stored under.
core::TranscriptionResult sample_result() {
  core::TranscriptionResult result;
  result.id = "0123456789abcdef0123456789abcdef";
  result.display_name = "entrevista.wav (/tmp)";
  result.segments = {{0.0, 1.5, " Bom dia."}};
  result.language = "pt";
  return result;
}

}  // namespace

class LooksTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each data row, so a row starts in Portuguese and light even when the one before
  // failed halfway in the dark appearance.
  void init() {
    i18n.set_language("pt");
    ui::Appearance::set_appearance_mode("Light");
  }
  void cleanup() { i18n.set_language("en"); }

  // ---------------------------------------------------------------- captions
  void every_button_shows_its_whole_caption_data() {
    QTest::addColumn<QString>("language");
    for (const char* language : kLanguages) QTest::newRow(language) << QString::fromLatin1(language);
  }
  void every_button_shows_its_whole_caption() {
    QFETCH(QString, language);
    std::vector<std::string> failures;

    // Built in Portuguese, then switched: the texts set by update_i18n count.
    WindowUnderTest w;
    // The smallest size the window allows is the hardest case for its captions.
    w->resize(w->minimumSize());
    w->show();
    w->state().store_result(sample_result().id, sample_result(), false);
    w->select_result(sample_result().id);
    i18n.set_language(language.toStdString());

    // Four combinations of timestamps and processing, each over all tabs: with three tabs that
    // makes twelve checks.
    for (bool timestamps : {true, false}) {
      for (bool processing : {false, true}) {
        w->state().var_timestamps.set(timestamps);
        w->tab_editor_view->update_i18n();
        // The processing flag is set in the state and in the queue tab separately; both must agree
        // for the buttons to be in the state being measured.
        w->state().set_processing(processing);
        w->tab_queue_view->set_processing(processing);
        for (int tab = 0; tab < w->tabview->count(); ++tab) {
          w->tabview->setCurrentIndex(tab);
          check_buttons(w.window, "main window, tab " + std::to_string(tab), failures);
        }
      }
    }
    // The last round of the loops leaves processing switched on, so it is taken back before the
    // remaining windows are checked.
    w->state().set_processing(false);
    w->tab_queue_view->set_processing(false);

    // the player's button while playing
    w->tabview->setCurrentIndex(1);
    QPushButton* play = w->tab_editor_view->media_player->btn_play;
    // The caption is set by hand, so the pause text can be measured without playing any media.
    play->setText(QStringLiteral("⏸️ ") + ui::ui_text("pause"));
    check_buttons(w.window, "player", failures);

    // the secondary windows, opened in the new language
    std::vector<QWidget*> windows{new ui::HelpDialog(w.window), new ui::CreditsDialog(w.window),
                                  new ui::AboutDialog(w.window),
                                  new ui::LicenseDialog(w.window, ui::third_party_notices().front()),
                                  new ui::FindReplaceDialog(w.window, w->tab_editor_view->txt_editor)};
    // A dialog that does not open is noted like any other failure, so the other windows are still
    // checked.
    if (ui::TranslationWindow* translation = ui::_open_translation_dialog(*w.window))
      windows.push_back(translation);
    else
      failures.push_back("the translation window did not open");
    for (QWidget* window : windows) {
      // Has to come before the check, which passes over buttons that are not visible.
      window->show();
      check_buttons(window, qs(window->metaObject()->className()), failures);
      window->close();
    }
    QVERIFY2(failures.empty(), joined(failures).c_str());
  }

  // ---------------------------------------------------------------- Qt's own texts
  // The file chooser and the message boxes are Qt's: they speak the
  // interface language too, from the start and after every switch.
  void qt_texts_follow_the_interface_language_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("look_in");
    QTest::addColumn<QString>("cancel");
    // Expected texts come from Qt's own translations and must match them to the character, such as
    // the space before the colon in the French row.
    QTest::newRow("pt") << "pt"
                        << "Procurar em:"
                        << "Cancelar";
    QTest::newRow("en") << "en"
                        << "Look in:"
                        << "Cancel";
    QTest::newRow("es") << "es"
                        << "Ver en:"
                        << "Cancelar";
    QTest::newRow("fr") << "fr"
                        << "Voir dans :"
                        << "Annuler";
    QTest::newRow("de") << "de"
                        << "Suchen in:"
                        << "Abbrechen";
    QTest::newRow("it") << "it"
                        << "Cerca in:"
                        << "Annulla";
  }
  void qt_texts_follow_the_interface_language() {
    QFETCH(QString, language);
    QFETCH(QString, look_in);
    QFETCH(QString, cancel);
    // Asks the installed translators directly, using the contexts of Qt's own classes. With no
    // translation the source text comes back, which is what the English row expects.
    auto look_in_now = [] { return QCoreApplication::translate("QFileDialog", "Look in:"); };
    auto cancel_now = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };

    // a window opened in the language
    i18n.set_language(language.toStdString());
    {
      // The inner block destroys this window before the second half builds its own.
      WindowUnderTest w;
      QCOMPARE(look_in_now(), look_in);
      QCOMPARE(cancel_now(), cancel);
    }
    // a window switched to it from another language, and back
    const std::string other = language == "de" ? "fr" : "de";
    i18n.set_language(other);
    WindowUnderTest w;
    // Shows that the switch away took effect; otherwise the checks after switching back could pass
    // with texts that never changed.
    QVERIFY(look_in_now() != look_in);
    i18n.set_language(language.toStdString());
    QCOMPARE(look_in_now(), look_in);
    QCOMPARE(cancel_now(), cancel);
    QCOMPARE(ui::QtTranslations::installed_language(), language.toStdString());
  }

  // ---------------------------------------------------------------- the translate button
  // Its globe (a blue emoji) stands out from the button's fill.
  void translate_icon_stands_out_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("light") << "Light";
    QTest::newRow("dark") << "Dark";
  }
  void translate_icon_stands_out() {
    QFETCH(QString, mode);
    i18n.set_language("en");
    WindowUnderTest w;
    // Set after the window is built, so the button has to follow a change of appearance while it
    // exists.
    ui::Appearance::set_appearance_mode(mode.toStdString());
    w->show();
    w->tabview->setCurrentIndex(1);
    settle(w.window);
    QPushButton* button = w->tab_editor_view->btn_translate;
    // The measurement looks only at the start of the caption, so the globe has to come first
    // there.
    QVERIFY(button->text().startsWith(QStringLiteral("🌐")));
    const double seen = leading_emoji_distance(button, QStringLiteral("🌐"));
    QVERIFY2(seen >= 100, qPrintable(QStringLiteral("distance %1").arg(seen)));
    ui::Appearance::set_appearance_mode("Light");
  }

  // ---------------------------------------------------------------- disabled controls
  // A control for a missing component is disabled; its text must look so.
  void disabled_text_looks_disabled_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("radio");
    QTest::newRow("light, engine radio") << "Light" << true;
    QTest::newRow("dark, engine radio") << "Dark" << true;
    QTest::newRow("light, format box") << "Light" << false;
    QTest::newRow("dark, format box") << "Dark" << false;
  }
  void disabled_text_looks_disabled() {
    QFETCH(QString, mode);
    QFETCH(bool, radio);
    i18n.set_language("en");
    WindowUnderTest w;
    ui::Appearance::set_appearance_mode(mode.toStdString());
    w->show();
    w->tabview->setCurrentIndex(2);
    ui::TabConfig* tab = w->tab_config_view;
    // The two branches have different pointer types, so one is cast to the common base class and
    // the other converts to it.
    QAbstractButton* enabled = radio ? static_cast<QAbstractButton*>(tab->rb_fw) : tab->chk_txt;
    QAbstractButton* disabled = radio ? static_cast<QAbstractButton*>(tab->rb_ow) : tab->chk_docx;
    // Both states are forced, so the result does not depend on which components are installed on
    // the machine.
    enabled->setEnabled(true);
    disabled->setEnabled(false);
    settle(w.window);
    const QColor enabled_ink = ink_of(enabled);
    const QColor disabled_ink = ink_of(disabled);
    const QColor window = w->palette().color(QPalette::Window);
    const std::string seen = "enabled " + qs(enabled_ink.name()) + ", disabled " + qs(disabled_ink.name());
    // the disabled text stands clearly apart from the enabled one, towards the background
    QVERIFY2(std::abs(enabled_ink.lightness() - disabled_ink.lightness()) >= 60, seen.c_str());
    QVERIFY2(std::abs(disabled_ink.lightness() - window.lightness()) <
                 std::abs(enabled_ink.lightness() - window.lightness()),
             seen.c_str());
    // and still readable
    QVERIFY2(std::abs(disabled_ink.lightness() - window.lightness()) >= 40, seen.c_str());
    ui::Appearance::set_appearance_mode("Light");
  }
  // ---------------------------------------------------------------- contrast
  // Every text of the style sheet reads on every background it is drawn on: 4.5:1 at least
  // (WCAG 2, texts of normal size), in both appearances; only disabled controls are fainter.
  void every_text_colour_reads_on_its_background_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }
  void every_text_colour_reads_on_its_background() {
    QFETCH(bool, dark);
    const auto pairs = ui::Appearance::text_colour_pairs(dark);
    std::vector<std::string> failures;
    for (const auto& pair : pairs) {
      const double ratio =
          contrast(QColor(QString::fromStdString(pair.text)), QColor(QString::fromStdString(pair.background)));
      if (ratio < 4.5)
        failures.push_back(pair.where + ": " + pair.text + " on " + pair.background + " " + std::to_string(ratio));
    }
    // the table covers every text colour the sheet uses
    for (const std::string& colour : text_colours_of(ui::Appearance::style_sheet(dark))) {
      // Colours are compared as strings, so the table must spell a colour exactly as the sheet
      // does: "#FFF" and "#ffffff" would not match.
      const bool listed = std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) { return p.text == colour; });
      if (!listed) failures.push_back("a text colour of the sheet without its backgrounds: " + colour);
    }
    QVERIFY2(failures.empty(), joined(failures).c_str());
  }

  // The texts of the translation's windows, as the windows draw them.
  void translation_windows_texts_read_on_their_window_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("light") << "Light";
    QTest::newRow("dark") << "Dark";
  }
  void translation_windows_texts_read_on_their_window() {
    QFETCH(QString, mode);
    // Set before the windows are built, so that they are created in the appearance under test.
    ui::Appearance::set_appearance_mode(mode.toStdString());
    WindowUnderTest w;
    w->show();
    w->state().store_result(sample_result().id, sample_result(), false);
    w->select_result(sample_result().id);
    std::vector<QWidget*> windows{new ui::TranslationProgressWindow(w->secondary_window_owner())};
    if (ui::TranslationWindow* consent = ui::_open_translation_dialog(*w.window)) windows.push_back(consent);
    // The translation dialog is added only if it opened, so a count of one means that it did not,
    // and the test stops instead of passing on half the windows.
    QCOMPARE(windows.size(), std::size_t(2));
    std::vector<std::string> failures;
    for (QWidget* window : windows) {
      window->show();
      settle(window);
      const QColor background = window->palette().color(QPalette::Window);
      for (QWidget* text : window->findChildren<QWidget*>()) {
        if (!qobject_cast<QLabel*>(text) && !qobject_cast<QCheckBox*>(text)) continue;
        // Disabled texts are exempt, as they are in the check of the style sheet.
        if (!text->isVisible() || !text->isEnabled()) continue;
        // The style sheet's colours reach a widget's palette when it is polished, so this must
        // come before the palette is read.
        text->ensurePolished();
        // The role says which palette entry the widget draws its text with; the background is
        // taken from the window and not from the widget.
        const QColor ink = text->palette().color(text->foregroundRole());
        const double ratio = contrast(ink, background);
        if (ratio < 4.5)
          failures.push_back(qs(window->metaObject()->className()) + " " + qs(text->objectName()) + " " +
                             qs(ink.name()) + " on " + qs(background.name()) + " " + std::to_string(ratio));
      }
      window->close();
    }
    // Put back before the assertion, because a failing QVERIFY2 returns from the test at once.
    ui::Appearance::set_appearance_mode("Light");
    QVERIFY2(failures.empty(), joined(failures).c_str());
  }
};

QTEST_MAIN(LooksTest)
#include "test_looks.moc"
