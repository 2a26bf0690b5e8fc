#pragma once
// The window's menu bar and its keyboard shortcuts. Each item calls an
// operation of the main window.

#include <QObject>

class QAction;
class QMainWindow;
class QMenu;

namespace kelvaro_pro::ui {

class KelvaroProApp;

class AppMenuBar : public QObject {
    Q_OBJECT
public:
    // `window` receives the menu bar and the shortcuts; `app` runs the commands.
    AppMenuBar(QMainWindow* window, KelvaroProApp* app);

    void update_i18n();

    KelvaroProApp* app = nullptr;
    QMenu* menu_file = nullptr;
    QMenu* menu_view = nullptr;
    QMenu* menu_tools = nullptr;
    QAction* act_exit = nullptr;
    QAction* act_toggle_theme = nullptr;
    QAction* act_batch_process = nullptr;
    QAction* act_clear_queue = nullptr;
};

}  // namespace kelvaro_pro::ui
