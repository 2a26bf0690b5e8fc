#pragma once
// The window's menu bar (File, Edit, View, Tools, Help) and its keyboard
// shortcuts. Almost every item calls an operation of the main window; the
// Edit menu's undo, redo, cut, paste and select-all act on the editor's text
// box directly, and the Help items open the information windows.
//
// Accelerators are shown beside the items in every language; only the keys
// bound in _bind_keyboard_shortcuts act, on the whole main window, whichever
// of its widgets has the focus. The other accelerators (Ctrl+Z, Ctrl+C, ...)
// are served by the text box's own key handling.

#include <functional>
#include <utility>
#include <vector>

#include <QKeySequence>
#include <QObject>
#include <QString>

class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;
class QShortcut;

namespace kelvaro_pro::ui {

class AppController;

class AppMenuBar : public QObject {
  Q_OBJECT
 public:
  // `root` carries the menu bar and receives the shortcuts; `app_controller`
  // runs the commands.
  AppMenuBar(QMainWindow* root, AppController* app_controller);

  // Empties the five menus and fills them with the current language's texts.
  void populate_menu_items();
  // Relabels the five menus and fills them again.
  void update_i18n();

  // Edit commands on the editor's text box; each swallows its failures.
  void _undo();
  void _redo();
  void _cut();
  void _paste();
  void _select_all();
  void _open_find();
  void _open_help();
  void _open_credits();
  void _open_about();

  QMainWindow* root = nullptr;
  AppController* app = nullptr;
  QMenuBar* menubar = nullptr;
  QMenu* menu_arquivo = nullptr;
  QMenu* menu_editar = nullptr;
  QMenu* menu_exibir = nullptr;
  QMenu* menu_ferramentas = nullptr;
  QMenu* menu_ajuda = nullptr;
  // Other names of the same menus.
  QMenu* menu_file = nullptr;
  QMenu* menu_view = nullptr;
  QMenu* menu_tools = nullptr;

  // Items of the last filling, for those that reach them directly.
  QAction* act_exit = nullptr;
  QAction* act_toggle_theme = nullptr;
  QAction* act_batch_process = nullptr;
  QAction* act_clear_queue = nullptr;

  // The bound keys with their shortcuts.
  std::vector<std::pair<QKeySequence, QShortcut*>> shortcuts;

 protected:
  // Keeps a focused widget of the window from taking one of the bound keys
  // for itself (a text field's Ctrl+E, say).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _create_menus();
  void _bind_keyboard_shortcuts();
  void _bind(const QKeySequence& keys, std::function<void()> command);
  QAction* _add_item(QMenu* menu, const char* key, const char* accelerator, std::function<void()> command);
};

}  // namespace kelvaro_pro::ui
