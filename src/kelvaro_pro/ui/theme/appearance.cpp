/*
 * Colours the whole application by turning the chosen mode into one palette and one style sheet. A
 * new mode is stored as a word, "System" is resolved to light or dark, and the matching colour
 * table fills both the Qt palette and the @name@ markers of the sheet template. The mode, the
 * detected desktop scheme and the one-time setup flag are plain globals without a lock, so mode
 * changes belong on the interface thread. The desktop's palette has to be read before this code
 * installs its own, which is why setting a mode asks for the system mode first. The sheet and the
 * list of text and background pairs depend only on the colour tables and can be built without an
 * application object.
 */
#include "kelvaro_pro/ui/theme/appearance.h"

#include <QApplication>
#include <QFontInfo>
#include <QPalette>
#include <QStyle>
#include <QStringList>
#include <QStyleFactory>
#include <QWidget>

// The icons of the style sheet live in a resource of this static library.
static void init_ui_icon_resources() { Q_INIT_RESOURCE(ui_icons); }

namespace kelvaro_pro::ui {
namespace {

// Holds the mode as chosen, so "System" stays unresolved here. set_appearance_mode is the only
// writer and stores nothing but "Light", "Dark" or "System".
std::string g_mode = "Light";
// While set, this wins over the detected scheme. It is kept apart from the detected value, so
// clearing it does not disturb what was read from the desktop.
std::optional<std::string> g_system_override;
// Empty until the desktop's palette has been read, then kept for the life of the process. Reading
// again later would see the palette that apply installed instead of the desktop's.
std::optional<std::string> g_system_detected;
// Becomes true once the icons, the base style and the font are in place. Later mode switches then
// replace only the palette and the style sheet.
bool g_style_set = false;

// Every text colour keeps a contrast of at least 4.5:1 against each background it is drawn on
// (Appearance::text_colour_pairs lists them); only the texts of disabled controls are fainter.
struct Colours {
  const char* window;
  const char* surface;      // tab pane, setting boxes
  const char* surface_alt;  // inputs
  const char* border;
  const char* text;
  // Used for scroll frame captions and, through the palette, for placeholder texts. It must
  // therefore stay readable on both surface and surface_alt.
  const char* muted;
  // Lies under white text on selected tabs, buttons and selections, so a lighter accent costs
  // contrast there. It also colours links and the borders of hovered inputs.
  const char* accent;
  const char* accent_hover;
  const char* navbar;      // gray85 / gray15
  const char* footer;      // gray90 / gray12
  const char* bottom_bar;  // gray90 / gray15
  const char* row;         // gray90 / gray20
  // Shared by idle tabs, disabled buttons and indicators, the progress bar's track and the scroll
  // bar handle, so a change shows in all of them. Idle tabs draw the normal text colour on it.
  const char* tab_idle;
  const char* disabled_text;
  // A button whose caption starts with a blue emoji: a fill it stands out from.
  const char* tonal;
  const char* tonal_hover;
  // The hover rule of tonal buttons changes only the fill, so this one caption colour has to be
  // readable on both tonal and tonal_hover.
  const char* tonal_text;
  // Texts of lesser weight: subtitles, sizes, notes, counts.
  const char* secondary;
  // Fills of the coloured buttons under white captions.
  const char* success;
  const char* success_hover;
  const char* remove;
  const char* remove_hover;
  // The queue rows' status colours (named by the status's own colour, kpStatus), as drawn on a row.
  const char* status_blue;
  const char* status_amber;
  const char* status_green;
  const char* status_red;
  const char* status_gray;
};

// The values are matched to the fields of Colours by position alone. All fields have the same
// type, so two swapped entries still compile and merely show wrong colours. A new field needs a
// value at the same place in both tables; one left out makes the last field null, which cannot be
// turned into a string.
constexpr Colours kLight{"#ebebeb", "#f9f9fa", "#ffffff", "#d1d5db", "#1f2937", "#5b6270", "#2b6fa8",
                         "#245d8f", "#d9d9d9", "#e5e5e5", "#e5e5e5", "#e5e5e5", "#d4d4d8", "#9ca3af",
                         "#dbeafe", "#bfdbfe", "#1e3a8a", "#4b5563", "#047857", "#065f46", "#dc2626",
                         "#b91c1c", "#1d4ed8", "#92400e", "#065f46", "#b91c1c", "#4b5563"};
constexpr Colours kDark{"#242424", "#2b2b2b", "#343638", "#4a4d50", "#e5e7eb", "#a1a1aa", "#1f6aa5",
                        "#144870", "#262626", "#1f1f1f", "#262626", "#333333", "#3f3f46", "#6b7280",
                        "#0c2250", "#13306b", "#ffffff", "#b4b4b4", "#047857", "#065f46", "#dc2626",
                        "#b91c1c", "#93c5fd", "#fbbf24", "#34d399", "#fca5a5", "#b4b4b4"};

// Fills of the fixed buttons and the tooltip, the same in both modes.
constexpr const char* kDanger = "#dc2626";
constexpr const char* kDangerHover = "#991b1b";
constexpr const char* kNeutral = "#4b5563";
constexpr const char* kNeutralHover = "#374151";
constexpr const char* kTooltipText = "#f8fafc";
constexpr const char* kTooltipBackground = "#1e293b";

// The search resumes behind the inserted value, so a value that contains the key is not replaced
// again. With "a@x@b", key "@x@" and value "#fff", the match is at 1, the text becomes "a#fffb"
// and the search goes on at 5. The key must not be empty, as it would match everywhere and the
// loop would not end.
std::string replace_all(std::string text, const std::string& key, const std::string& value) {
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

// Builds the palette for what Qt draws without a style sheet rule. The flag must agree with the
// table passed in, because two shades below are chosen by it and not taken from the table.
QPalette palette_for(const Colours& c, bool dark) {
  QPalette p;
  const QColor window(c.window), text(c.text), base(c.surface_alt), disabled(c.disabled_text);
  // Setting a role without naming a group sets it for active, inactive and disabled widgets alike.
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor(c.surface));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(c.surface));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::white);
  p.setColor(QPalette::Highlight, QColor(c.accent));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(c.accent));
  p.setColor(QPalette::ToolTipBase, QColor(kTooltipBackground));
  p.setColor(QPalette::ToolTipText, QColor(kTooltipText));
  p.setColor(QPalette::PlaceholderText, QColor(c.muted));
  p.setColor(QPalette::Mid, QColor(c.border));
  p.setColor(QPalette::Dark, dark ? QColor("#1a1a1a") : QColor("#a1a1aa"));
  p.setColor(QPalette::Light, dark ? QColor("#3f3f46") : QColor("#ffffff"));
  // This has to come after the general assignments above, which also write the disabled group and
  // would overwrite these fainter colours.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, disabled);
  return p;
}

// The style sheet template; @name@ markers are replaced by the mode's colours.
constexpr const char* kSheet = R"QSS(
QMainWindow, QDialog { background: @window@; }
QWidget { color: @text@; }
QWidget:disabled { color: @disabled_text@; }
QToolTip { background: @tooltip_background@; color: @tooltip_text@; border: 1px solid #475569; }

#NavBar { background: @navbar@; border: none; border-bottom: 1px solid @border@; }
#NavBarTitle { color: @text@; }
#NavBarSubtitle { color: @secondary@; }

#Footer { background: @footer@; border: none; border-top: 1px solid @border@; }
#FooterCredit { color: @secondary@; }

QTabWidget::pane { background: @surface@; border: 1px solid @border@; border-radius: 10px; top: -1px; }
QTabWidget::tab-bar { alignment: center; }
QTabBar::tab { background: @tab_idle@; color: @text@; padding: 7px 18px; margin: 0 1px 6px 1px;
               border: none; border-radius: 7px; font-weight: 600; }
QTabBar::tab:selected { background: @accent@; color: white; }
QTabBar::tab:hover:!selected { background: @accent_hover@; color: white; }

QPushButton { background: @accent@; color: white; border: none; border-radius: 7px;
              padding: 6px 14px; min-height: 20px; font-weight: 600; }
QPushButton:hover { background: @accent_hover@; }
QPushButton:pressed { padding-top: 7px; padding-bottom: 5px; }
QPushButton:disabled { background: @tab_idle@; color: @disabled_text@; }
QPushButton[kpButton="danger"] { background: @danger@; }
QPushButton[kpButton="danger"]:hover { background: @danger_hover@; }
QPushButton[kpButton="neutral"] { background: @neutral@; }
QPushButton[kpButton="neutral"]:hover { background: @neutral_hover@; }
QPushButton[kpButton="success"] { background: @success@; }
QPushButton[kpButton="success"]:hover { background: @success_hover@; }
QPushButton[kpButton="tonal"] { background: @tonal@; color: @tonal_text@; }
QPushButton[kpButton="tonal"]:hover { background: @tonal_hover@; }
QPushButton[kpButton="remove"] { background: @remove@; padding: 0; border-radius: 6px; font-weight: bold; }
QPushButton[kpButton="remove"]:hover { background: @remove_hover@; }
QPushButton[kpButton="remove"]:disabled { background: @tab_idle@; color: @disabled_text@; }

QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
#ScrollFrame { background: @surface@; border: 1px solid @border@; border-radius: 8px; }
#ScrollCaption { color: @muted@; font-weight: 600; }

#QueueRow { background: @row@; border-radius: 8px; }
#QueueRowSize { color: @secondary@; }
[kpRole="secondary"] { color: @secondary@; }
#QueueRowStatus[kpStatus="#3b82f6"] { color: @status_blue@; }
#QueueRowStatus[kpStatus="#f59e0b"] { color: @status_amber@; }
#QueueRowStatus[kpStatus="#10b981"] { color: @status_green@; }
#QueueRowStatus[kpStatus="#ef4444"] { color: @status_red@; }
#QueueRowStatus[kpStatus="#6b7280"] { color: @status_gray@; }
#QueueBottomBar { background: @bottom_bar@; border-radius: 8px; }
#SettingsBox { background: @row@; border-radius: 8px; }

QProgressBar { background: @tab_idle@; border: none; border-radius: 3px; text-align: center; color: transparent; }
QProgressBar::chunk { background: @accent@; border-radius: 3px; }

QComboBox, QLineEdit, QPlainTextEdit, QTextEdit { background: @surface_alt@; border: 1px solid @border@;
              border-radius: 6px; padding: 4px 8px; selection-background-color: @accent@; }
QComboBox:hover, QLineEdit:hover { border-color: @accent@; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; border: none; width: 24px; }
QComboBox::down-arrow { image: url(:/kp/icons/@chevron@.png); width: 14px; height: 14px; }
QComboBox QAbstractItemView { background: @surface_alt@; border: 1px solid @border@;
              selection-background-color: @accent@; selection-color: white; }

QCheckBox, QRadioButton { spacing: 8px; }
QCheckBox::indicator { width: 16px; height: 16px; border: 2px solid @border@; border-radius: 5px; background: @surface_alt@; }
QCheckBox::indicator:hover { border-color: @accent@; }
QCheckBox::indicator:checked { background: @accent@; border-color: @accent@; image: url(:/kp/icons/check-white.png); }
QCheckBox::indicator:disabled { background: @tab_idle@; border-color: @tab_idle@; }
QRadioButton::indicator { width: 16px; height: 16px; border: 2px solid @border@; border-radius: 10px; background: @surface_alt@; }
QRadioButton::indicator:hover { border-color: @accent@; }
QRadioButton::indicator:checked { width: 8px; height: 8px; border: 6px solid @accent@; background: white; }
QRadioButton::indicator:disabled { background: @tab_idle@; border-color: @tab_idle@; }

QMenuBar { background: @window@; }
QMenuBar::item:selected { background: @accent@; color: white; border-radius: 4px; }
QMenu { background: @surface_alt@; border: 1px solid @border@; }
QMenu::item:selected { background: @accent@; color: white; }

QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: @tab_idle@; border-radius: 4px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)QSS";

}  // namespace

// Fills the template for the given mode, whatever mode is in effect. A marker without an entry in
// the table below would stay in the sheet as it is, so a new marker needs an entry here.
std::string Appearance::style_sheet(bool dark) {
  const Colours& c = dark ? kDark : kLight;
  std::string sheet = kSheet;
  const std::pair<const char*, const char*> values[] = {
      {"@window@", c.window},
      {"@surface_alt@", c.surface_alt},
      {"@surface@", c.surface},
      {"@border@", c.border},
      {"@text@", c.text},
      {"@muted@", c.muted},
      {"@accent_hover@", c.accent_hover},
      {"@accent@", c.accent},
      {"@navbar@", c.navbar},
      {"@footer@", c.footer},
      {"@bottom_bar@", c.bottom_bar},
      {"@row@", c.row},
      {"@tab_idle@", c.tab_idle},
      {"@disabled_text@", c.disabled_text},
      {"@tonal_hover@", c.tonal_hover},
      {"@tonal_text@", c.tonal_text},
      {"@tonal@", c.tonal},
      {"@secondary@", c.secondary},
      {"@success_hover@", c.success_hover},
      {"@success@", c.success},
      {"@remove_hover@", c.remove_hover},
      {"@remove@", c.remove},
      {"@danger_hover@", kDangerHover},
      {"@danger@", kDanger},
      {"@neutral_hover@", kNeutralHover},
      {"@neutral@", kNeutral},
      {"@status_blue@", c.status_blue},
      {"@status_amber@", c.status_amber},
      {"@status_green@", c.status_green},
      {"@status_red@", c.status_red},
      {"@status_gray@", c.status_gray},
      {"@tooltip_background@", kTooltipBackground},
      {"@tooltip_text@", kTooltipText},
      {"@chevron@", dark ? "chevron-down-light" : "chevron-down-dark"}};
  // The closing @ belongs to each key, so "@surface@" cannot match inside "@surface_alt@" and the
  // order of the entries does not matter. The values hold no @, so a later pass does not touch
  // what an earlier one put in. In dark mode, for instance, "@window@" becomes "#242424" and the
  // arrow's file name becomes "chevron-down-light.png".
  for (const auto& [key, value] : values) sheet = replace_all(sheet, key, value);
  return sheet;
}

// The pairs are written out by hand and not derived from the template. A rule that puts a text on
// a new background therefore needs an entry here as well, or a contrast check over this list will
// miss it.
std::vector<Appearance::TextOnBackground> Appearance::text_colour_pairs(bool dark) {
  const Colours& c = dark ? kDark : kLight;
  std::vector<TextOnBackground> pairs;
  for (const char* background :
       {c.window, c.surface, c.surface_alt, c.navbar, c.footer, c.bottom_bar, c.row, c.tab_idle})
    pairs.push_back({"text", c.text, background});
  for (const char* background : {c.accent, c.accent_hover})
    pairs.push_back({"tabs, buttons, selections", "white", background});
  // The button fills vary while the caption stays white, since the hover rules for these buttons
  // change only the background.
  for (const char* background :
       {kDanger, kDangerHover, kNeutral, kNeutralHover, c.success, c.success_hover, c.remove, c.remove_hover})
    pairs.push_back({"coloured buttons", "white", background});
  for (const char* background : {c.tonal, c.tonal_hover}) pairs.push_back({"tonal buttons", c.tonal_text, background});
  for (const char* background : {c.window, c.surface, c.navbar, c.footer, c.row})
    pairs.push_back({"secondary texts", c.secondary, background});
  for (const char* background : {c.surface, c.surface_alt})
    pairs.push_back({"captions, placeholders", c.muted, background});
  // Here the text varies and the background is fixed, because the status colours are meant for
  // queue rows only.
  for (const char* status : {c.status_blue, c.status_amber, c.status_green, c.status_red, c.status_gray})
    pairs.push_back({"queue statuses", status, c.row});
  pairs.push_back({"tooltips", kTooltipText, kTooltipBackground});
  return pairs;
}

// Answers with the override if there is one, else with the scheme detected on the first call. A
// desktop scheme that changes while the program runs is not noticed, as the first reading is kept.
std::string Appearance::system_mode() {
  if (g_system_override) return *g_system_override;
  if (!g_system_detected) {
    // Read before our own palette replaces the desktop's one.
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 1, and exactly 0.5 counts as light. A window colour of #242424 has
    // about 0.14 and gives "Dark"; #ebebeb has about 0.92 and gives "Light".
    g_system_detected = window.lightnessF() < 0.5 ? "Dark" : "Light";
  }
  return *g_system_detected;
}

// Changes only the answer of system_mode. Open widgets keep their colours until
// set_appearance_mode is called again. An empty optional removes the override.
void Appearance::override_system_mode(std::optional<std::string> mode) { g_system_override = std::move(mode); }

// Also works before the application object exists: the mode is remembered, but nothing is drawn
// with it until a later call finds an application.
void Appearance::set_appearance_mode(const std::string& mode) {
  if (qApp) system_mode();  // capture the desktop's palette before the first change
  // The comparison is exact, so "dark" in lower case ends up as "Light".
  g_mode = (mode == "Dark" || mode == "System") ? mode : "Light";
  apply();
}

std::string Appearance::appearance_mode() { return g_mode; }

// Resolves "System" anew on each call, so a changed override shows here at once, even before the
// colours are applied again.
std::string Appearance::resolved_mode() {
  if (g_mode == "System") return system_mode();
  return g_mode;
}

// Qt does not re-evaluate property selectors such as [kpButton="danger"] when a dynamic property
// changes. Taking the style off and putting it on again makes it match the rules afresh, and the
// update schedules the repaint. A null widget is ignored.
void Appearance::repolish(QWidget* widget) {
  if (!widget) return;
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

void Appearance::apply() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // The cast gives null both without an application and with one that is not a QApplication.
  // Leaving here keeps the setup flag false, so the one-time part still runs on a later call.
  if (!app) return;
  if (!g_style_set) {
    // Registers the icons before the style sheet first refers to them by their ":/kp/icons/"
    // paths. The helper stands outside the namespaces because Q_INIT_RESOURCE cannot be used
    // inside one.
    init_ui_icon_resources();
    // The factory returns null for a style it does not know, in which case the current style
    // stays. The application takes ownership of the new style, so it is not deleted here.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app->setStyle(fusion);
    QFont font = app->font();
    font.setPixelSize(13);
    // The texts carry emoji. A colour emoji font listed right after the
    // text font draws all of them alike (and on one baseline), instead of
    // some in a monochrome symbol font that the system's fallback may find
    // first. The family actually drawn leads the list: the requested one
    // may be a generic name that no installed font carries.
    QStringList families{QFontInfo(font).family()};
    // Qt tries the families in order for each character, so names that are not installed on this
    // platform do no harm.
    families << QStringLiteral("Noto Color Emoji") << QStringLiteral("Segoe UI Emoji")
             << QStringLiteral("Apple Color Emoji");
    font.setFamilies(families);
    app->setFont(font);
    g_style_set = true;
  }
  // Resolved once, so that the palette and the style sheet below are sure to use the same colour
  // table.
  const bool dark = is_dark();
  app->setPalette(palette_for(dark ? kDark : kLight, dark));
  app->setStyleSheet(QString::fromStdString(style_sheet(dark)));
}

}  // namespace kelvaro_pro::ui
