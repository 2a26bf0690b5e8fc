#pragma once
// Small helpers shared by the source files of the main window.

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <QString>
#include <spdlog/logger.h>

#include "kelvaro_pro/config/logging_setup.h"

namespace kelvaro_pro::ui::main_window_support {

inline const std::shared_ptr<spdlog::logger>& logger() {
    static const auto log = config::get_logger("kelvaro_pro.ui.main_window");
    return log;
}

inline QString qtext(const std::string& text) { return QString::fromStdString(text); }

// The path made absolute and normal, the form two paths are compared in;
// the path as given, normalised, when it cannot be made absolute.
inline std::string absolute_form(const std::string& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
    if (ec) absolute = std::filesystem::path(path);
    return absolute.lexically_normal().string();
}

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
