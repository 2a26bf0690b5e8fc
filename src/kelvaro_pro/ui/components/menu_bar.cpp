/*
 * Fills the main window's five menus and binds its keyboard shortcuts, sending the commands of
 * both through the controller's _run_user_action with a message for failures. The constructor
 * builds the menus first, then the shortcuts, and last puts an event filter on the whole
 * application. A change of language empties and refills the menus, while the shortcuts, which
 * carry no text, stay as they were bound. The edit commands fetch the editor's text box anew on
 * each call, change it through text cursors and tell the controller when the text has changed.
 */
#include "kelvaro_pro/ui/components/menu_bar.h"

#include <string_view>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextCursor>
#include <QTextDocument>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/ui/components/about_dialog.h"
#include "kelvaro_pro/ui/components/credits_dialog.h"
#include "kelvaro_pro/ui/components/dialogs.h"
#include "kelvaro_pro/ui/components/find_dialog.h"
#include "kelvaro_pro/ui/components/help_dialog.h"
#include "kelvaro_pro/ui/app_controller.h"
#include "kelvaro_pro/ui/components/dialogs.h"
#include "kelvaro_pro/ui/tabs/tab_editor.h"

namespace kelvaro_pro::ui {

using kelvaro_pro::config::i18n;

namespace {

// A label as the menu shows it: "&" is a literal ampersand, not a mnemonic.
QString label(const char* key) {
  // A text "A & B" becomes "A && B", which Qt draws with one ampersand; left single, it would
  // vanish and could underline the next character.
  QString text = QString::fromStdString(i18n.get(key));
  text.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return text;
}

// Called from the catch blocks of the edit commands, where the exception ends instead of
// travelling on to the caller.
void log_ignored(std::string_view message) noexcept {
  kelvaro_pro::config::log_ignored_exception("kelvaro_pro.ui.components.menu_bar", message);
}

// Null when there is no controller or it has no text box to give, so callers check the result
// before using it.
QPlainTextEdit* editor_box(AppController* app) {
  if (app == nullptr) return nullptr;
  return app->editor_text_box();
}

}  // namespace

// The window becomes the QObject parent and so deletes this object with itself. It must not be
// null, because its menu bar is fetched at once.
AppMenuBar::AppMenuBar(QMainWindow* root_window, AppController* app_controller)
    : QObject(root_window), root(root_window), app(app_controller) {
  menubar = root->menuBar();
  _create_menus();
  _bind_keyboard_shortcuts();
}

// ===================================================================
// Menus
// ===================================================================

void AppMenuBar::_create_menus() {
  menu_arquivo = menubar->addMenu(label("menu_file"));
  menu_editar = menubar->addMenu(label("menu_edit"));
  menu_exibir = menubar->addMenu(label("menu_view"));
  menu_ferramentas = menubar->addMenu(label("menu_tools"));
  menu_ajuda = menubar->addMenu(label("menu_help"));
  for (QMenu* menu : {menu_arquivo, menu_editar, menu_exibir, menu_ferramentas, menu_ajuda})
    menu->setTearOffEnabled(false);
  // These point to the same QMenu objects and stay valid across refills, since populate_menu_items
  // clears the menus and does not replace them.
  menu_file = menu_arquivo;
  menu_view = menu_exibir;
  menu_tools = menu_ferramentas;
  populate_menu_items();
}

// Adds one item that runs `command` when triggered. The menu owns the new action, so clearing the
// menu deletes the action and its connection, along with the stored command.
QAction* AppMenuBar::_add_item(QMenu* menu, const char* key, const char* accelerator, std::function<void()> command) {
  // The text after a tab is shown as the accelerator; it binds nothing.
  QString text = label(key);
  // With "Ctrl+N" the text becomes the label, a tab and "Ctrl+N"; a null accelerator leaves the
  // label alone.
  if (accelerator != nullptr) text += QLatin1Char('\t') + QString::fromLatin1(accelerator);
  QAction* action = menu->addAction(text);
  connect(action, &QAction::triggered, this,
          [this, command = std::move(command)] { app->_run_user_action("Erro ao executar comando do menu", command); });
  return action;
}

void AppMenuBar::populate_menu_items() {
  // Clearing deletes the old actions, so the act_ pointers of the previous filling dangle until
  // they are set again below. Code that uses them must read them afresh after a refill, and a
  // state set on an old action, such as disabled, is not carried over.
  for (QMenu* menu : {menu_arquivo, menu_editar, menu_exibir, menu_ferramentas, menu_ajuda}) menu->clear();
  // The commands capture this copy of the pointer, so the controller must outlive the menu items.
  AppController* a = app;

  _add_item(menu_arquivo, "menu_new_proj", "Ctrl+N", [a] { a->new_project(); });
  _add_item(menu_arquivo, "menu_open_proj", "Ctrl+O", [a] { a->open_project_dialog(); });
  _add_item(menu_arquivo, "menu_save_proj", "Ctrl+S", [a] { a->save_project(); });
  _add_item(menu_arquivo, "menu_save_proj_as", "Ctrl+Shift+S", [a] { a->save_project_as_dialog(); });
  menu_arquivo->addSeparator();
  _add_item(menu_arquivo, "menu_export_transcription", "Ctrl+E", [a] { a->export_custom_dialog(); });
  menu_arquivo->addSeparator();
  _add_item(menu_arquivo, "menu_close_proj", nullptr, [a] { a->close_project(); });
  act_exit = _add_item(menu_arquivo, "menu_exit", "Ctrl+Q", [a] { a->request_exit(); });

  _add_item(menu_editar, "menu_undo", "Ctrl+Z", [this] { _undo(); });
  _add_item(menu_editar, "menu_redo", "Ctrl+Y", [this] { _redo(); });
  menu_editar->addSeparator();
  _add_item(menu_editar, "menu_cut", "Ctrl+X", [this] { _cut(); });
  _add_item(menu_editar, "menu_copy", "Ctrl+C", [a] { a->copy_editor_text(); });
  _add_item(menu_editar, "menu_paste", "Ctrl+V", [this] { _paste(); });
  _add_item(menu_editar, "menu_select_all", "Ctrl+A", [this] { _select_all(); });
  menu_editar->addSeparator();
  _add_item(menu_editar, "menu_find_replace", "Ctrl+F", [this] { _open_find(); });

  act_toggle_theme = _add_item(menu_exibir, "menu_toggle_theme", "Ctrl+D", [a] { a->toggle_theme(); });

  act_batch_process = _add_item(menu_ferramentas, "menu_batch_process", "F5", [a] { a->start_batch_transcription(); });
  act_clear_queue = _add_item(menu_ferramentas, "menu_clear_queue", nullptr, [a] { a->clear_queue(); });

  _add_item(menu_ajuda, "menu_user_guide", "F1", [this] { _open_help(); });
  _add_item(menu_ajuda, "menu_credits", nullptr, [this] { _open_credits(); });
  menu_ajuda->addSeparator();
  _add_item(menu_ajuda, "menu_about", nullptr, [this] { _open_about(); });
}

// Titles are changed on the existing menus, but their items are created anew, which also renews
// the act_ pointers.
void AppMenuBar::update_i18n() {
  menu_arquivo->setTitle(label("menu_file"));
  menu_editar->setTitle(label("menu_edit"));
  menu_exibir->setTitle(label("menu_view"));
  menu_ferramentas->setTitle(label("menu_tools"));
  menu_ajuda->setTitle(label("menu_help"));
  populate_menu_items();
}

// ===================================================================
// Keyboard shortcuts
// ===================================================================

void AppMenuBar::_bind(const QKeySequence& keys, std::function<void()> command) {
  // The window owns the shortcut; the list at the end of this method merely refers to it.
  auto* shortcut = new QShortcut(keys, root);
  shortcut->setContext(Qt::WindowShortcut);
  // Holding the keys down runs the command once, so a held Ctrl+N does not start one new project
  // after another.
  shortcut->setAutoRepeat(false);
  connect(shortcut, &QShortcut::activated, this, [this, command = std::move(command)] {
    app->_run_user_action("Erro ao executar atalho de teclado", command);
  });
  // eventFilter searches this list. A shortcut created without being entered here could lose its
  // key to a focused text field.
  shortcuts.emplace_back(keys, shortcut);
}

// The keys repeat by hand the accelerator texts in populate_menu_items, so a change to one of them
// has to be made in both places.
void AppMenuBar::_bind_keyboard_shortcuts() {
  AppController* a = app;
  _bind(QKeySequence(Qt::CTRL | Qt::Key_N), [a] { a->new_project(); });
  _bind(QKeySequence(Qt::CTRL | Qt::Key_O), [a] { a->open_project_dialog(); });
  _bind(QKeySequence(Qt::CTRL | Qt::Key_S), [a] { a->save_project(); });
  _bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [a] { a->save_project_as_dialog(); });
  _bind(QKeySequence(Qt::CTRL | Qt::Key_E), [a] { a->export_custom_dialog(); });
  _bind(QKeySequence(Qt::CTRL | Qt::Key_Q), [a] { a->request_exit(); });
  _bind(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { _open_find(); });
  _bind(QKeySequence(Qt::Key_F5), [a] { a->start_batch_transcription(); });
  _bind(QKeySequence(Qt::Key_F1), [this] { _open_help(); });
  // The View menu shows Ctrl+D beside its item; the key does what it says.
  _bind(QKeySequence(Qt::CTRL | Qt::Key_D), [a] { a->toggle_theme(); });
  // The filter sits on the application because the event it looks for goes to whichever widget has
  // the focus, not to this object.
  qApp->installEventFilter(this);
}

// Before a shortcut fires, Qt offers the key to the focused widget as a ShortcutOverride event; a
// widget that accepts it gets the key as ordinary input and the shortcut stays silent. Returning
// true withholds the offer, so it stays unaccepted and the shortcut runs. Other events pass
// through untouched.
bool AppMenuBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  // Widgets in other windows, such as a dialog, keep their own handling of these keys.
  if (widget->window() != root) return false;
  const auto* key_event = static_cast<QKeyEvent*>(event);
  // Holds the key together with its modifiers, so Ctrl+Shift+S matches its own entry and not the
  // one for Ctrl+S.
  const QKeySequence pressed(key_event->keyCombination());
  for (const auto& [keys, shortcut] : shortcuts)
    if (keys == pressed) return true;  // not the widget's: the window's shortcut acts
  return false;
}

// ===================================================================
// Edit commands
// ===================================================================

void AppMenuBar::_undo() {
  try {
    QPlainTextEdit* box = editor_box(app);
    // With nothing to undo the method leaves here, so the project is not marked as changed for
    // nothing.
    if (box == nullptr || !box->document()->isUndoAvailable()) return;
    box->undo();
    app->mark_editor_dirty();
  } catch (...) {
    // An edit command only tidies the text box: a failure leaves the text as it was and
    // is not the user's concern.
    log_ignored("Falha no comando de edição desfazer");
  }
}

void AppMenuBar::_redo() {
  try {
    QPlainTextEdit* box = editor_box(app);
    // As in _undo, an empty redo history must not mark the text as changed.
    if (box == nullptr || !box->document()->isRedoAvailable()) return;
    box->redo();
    app->mark_editor_dirty();
  } catch (...) {
    // An edit command only tidies the text box: a failure leaves the text as it was and
    // is not the user's concern.
    log_ignored("Falha no comando de edição refazer");
  }
}

void AppMenuBar::_cut() {
  try {
    QPlainTextEdit* box = editor_box(app);
    if (box == nullptr) return;
    QTextCursor cursor = box->textCursor();
    if (!cursor.hasSelection()) return;
    // Qt separates the paragraphs of a selection with U+2029 instead of a newline. Two selected
    // lines "a" and "b" would otherwise reach other programs without a normal line break.
    QString selected = cursor.selectedText();
    selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(selected);
    // Removed after the clipboard has been filled, so an exception on the way there leaves the
    // text in the editor.
    cursor.removeSelectedText();
    // textCursor() returned a copy; setting it back moves the visible cursor to the place of the
    // cut.
    box->setTextCursor(cursor);
    app->mark_editor_dirty();
  } catch (...) {
    // An edit command only tidies the text box: a failure leaves the text as it was and
    // is not the user's concern.
    log_ignored("Falha no comando de edição recortar");
  }
}

void AppMenuBar::_paste() {
  try {
    QPlainTextEdit* box = editor_box(app);
    if (box == nullptr) return;
    const QString text = QApplication::clipboard()->text();
    // Also the case when the clipboard holds something without a text form, such as a picture.
    if (text.isEmpty()) return;
    const QTextCursor current = box->textCursor();
    if (!current.hasSelection()) {
      QTextCursor cursor = current;
      cursor.insertText(text);
      box->setTextCursor(cursor);
    } else {
      // Inserted at the insertion cursor; the selection keeps the text it had.
      const int anchor = current.anchor();
      // Both ends are read before inserting, because Qt shifts existing cursors when the document
      // changes.
      const int position = current.position();
      QTextCursor insert(box->document());
      insert.setPosition(position);
      insert.insertText(text);
      // Measured by how far the cursor moved, not by the length of the text, since a "\r\n" pair
      // goes in as one paragraph break.
      const int length = insert.position() - position;
      QTextCursor selection(box->document());
      // Only an end behind the insertion point moves. With three characters pasted, anchor 5 and
      // position 2 become 8 and 5, while anchor 2 and position 5 stay as they are; both select the
      // old text in the old direction.
      selection.setPosition(anchor > position ? anchor + length : anchor);
      selection.setPosition(position < anchor ? position + length : position, QTextCursor::KeepAnchor);
      box->setTextCursor(selection);
    }
    app->mark_editor_dirty();
  } catch (...) {
    // An edit command only tidies the text box: a failure leaves the text as it was and
    // is not the user's concern.
    log_ignored("Falha no comando de edição colar");
  }
}

// Moves a cursor to the start, then to the end while its anchor stays behind. The text is
// unchanged, so nothing is marked dirty.
void AppMenuBar::_select_all() {
  try {
    QPlainTextEdit* box = editor_box(app);
    if (box == nullptr) return;
    QTextCursor cursor = box->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    box->setTextCursor(cursor);
  } catch (...) {
    // An edit command only tidies the text box: a failure leaves the text as it was and
    // is not the user's concern.
    log_ignored("Falha no comando de edição selecionar tudo");
  }
}

// ===================================================================
// Windows
// ===================================================================

void AppMenuBar::_open_find() {
  QPlainTextEdit* box = editor_box(app);
  if (box == nullptr) return;
  AppController* a = app;
  // Each call creates a new dialog, and show() returns at once. The dialog reports edits and
  // messages through the two callbacks, which use the controller after this method has returned.
  auto* dialog = new FindReplaceDialog(
      root, box, [a] { a->mark_editor_dirty(); },
      [a](const QString& title, const QString& text) {
        a->dialogs().show_info(title.toStdString(), text.toStdString());
      });
  dialog->show();
}

// Created on the heap because show() does not wait; a local dialog would be destroyed as soon as
// the method returned.
void AppMenuBar::_open_help() { (new HelpDialog(root))->show(); }

void AppMenuBar::_open_credits() { (new CreditsDialog(root))->show(); }

void AppMenuBar::_open_about() { (new AboutDialog(root))->show(); }

}  // namespace kelvaro_pro::ui
