#pragma once
// Small helpers shared by the source files of the main window.

#include <exception>
#include <memory>
#include <string>

#include <QString>
#include <spdlog/logger.h>

#include "kelvaro_pro/config/logging_setup.h"

namespace kelvaro_pro::ui::main_window_support {

inline const std::shared_ptr<spdlog::logger>& logger() {
    static const auto log = config::get_logger("kelvaro_pro.ui.main_window");
    return log;
}

inline QString qtext(const std::string& text) { return QString::fromStdString(text); }

// The message of a caught failure, for a message box.
inline std::string message_of(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "Erro desconhecido.";
    }
}

}  // namespace kelvaro_pro::ui::main_window_support
