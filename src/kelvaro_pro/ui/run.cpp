#include "kelvaro_pro/ui/run.h"

#include <cstdlib>

#include <QApplication>
#include <QPointer>

#include <spdlog/sinks/sink.h>

#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/ui/main_window.h"

namespace kelvaro_pro {

int run(int argc, char** argv) {
    config::configure_logging();
    QApplication application(argc, argv);
    QPointer<ui::KelvaroProApp> window = new ui::KelvaroProApp();
    // The loop ends with the main window, also while secondary windows are open.
    QObject::connect(window.data(), &QObject::destroyed, &application, &QCoreApplication::quit);
    window->show();
    const int code = application.exec();
    delete window.data();

    // Background threads never keep the process alive, nor may they run
    // into the process's own teardown: leave at once while any is working.
    if (ui::KelvaroProApp::running_background_threads() > 0) {
        for (const auto& sink : config::root_sinks()) sink->flush();
        std::_Exit(code);
    }
    return code;
}

}  // namespace kelvaro_pro
