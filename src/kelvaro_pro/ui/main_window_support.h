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
#include "kelvaro_pro/core/failure_text.h"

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

// The message of a caught failure, for a message box or a queue row: the program's own
// messages as written, a library's or the language runtime's wording as a sentence of ours.
inline std::string message_of(const std::exception_ptr& failure) { return core::failure_text(failure); }

// The same naming the file it concerns (unless the message already does).
inline std::string message_of(const std::exception_ptr& failure, const std::string& file) {
  return core::failure_text_for_file(failure, file);
}

}  // namespace kelvaro_pro::ui::main_window_support
