#include "kelvaro_pro/ui/components/menu_bar.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/ui/main_window.h"

namespace kelvaro_pro::ui {

using kelvaro_pro::config::i18n;

namespace {
QString tr_key(const char* key) { return QString::fromStdString(i18n.get(key)); }
}  // namespace

AppMenuBar::AppMenuBar(QMainWindow* window, KelvaroProApp* app_controller)
    : QObject(window), app(app_controller) {
    QMenuBar* bar = window->menuBar();

    menu_file = bar->addMenu(tr_key("menu_file"));
    act_exit = menu_file->addAction(tr_key("menu_exit"));
    act_exit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    act_exit->setShortcutContext(Qt::WindowShortcut);
    connect(act_exit, &QAction::triggered, this, [this] { app->request_exit(); });

    menu_view = bar->addMenu(tr_key("menu_view"));
    act_toggle_theme = menu_view->addAction(tr_key("menu_toggle_theme"));
    connect(act_toggle_theme, &QAction::triggered, this, [this] { app->toggle_theme(); });

    menu_tools = bar->addMenu(tr_key("menu_tools"));
    act_batch_process = menu_tools->addAction(tr_key("menu_batch_process"));
    act_batch_process->setShortcut(QKeySequence(Qt::Key_F5));
    act_batch_process->setShortcutContext(Qt::WindowShortcut);
    connect(act_batch_process, &QAction::triggered, this,
            [this] { app->start_batch_transcription(); });
    act_clear_queue = menu_tools->addAction(tr_key("menu_clear_queue"));
    connect(act_clear_queue, &QAction::triggered, this, [this] { app->clear_queue(); });

    // Shortcuts work while the menus are closed: the actions belong to the window too.
    window->addAction(act_exit);
    window->addAction(act_batch_process);
}

void AppMenuBar::update_i18n() {
    menu_file->setTitle(tr_key("menu_file"));
    act_exit->setText(tr_key("menu_exit"));
    menu_view->setTitle(tr_key("menu_view"));
    act_toggle_theme->setText(tr_key("menu_toggle_theme"));
    menu_tools->setTitle(tr_key("menu_tools"));
    act_batch_process->setText(tr_key("menu_batch_process"));
    act_clear_queue->setText(tr_key("menu_clear_queue"));
}

}  // namespace kelvaro_pro::ui
