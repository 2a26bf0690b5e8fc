#pragma once
// Process-wide logging: one "root" list of sinks shared by every named logger,
// and the size-rotated log file in ~/.vocalune-pro/logs.
//
//   auto log = kelvaro_pro::config::get_logger("kelvaro_pro.core.translator");
//   log->info("...");                       // lands in the file once configured
//   kelvaro_pro::config::log_exception(log, "Falha ao ...", ex);

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/common.h>
#include <spdlog/logger.h>

namespace kelvaro_pro::config {

inline constexpr std::string_view LOG_DIR_PARENT = ".vocalune-pro";
inline constexpr std::string_view LOG_DIR_NAME = "logs";
inline constexpr std::string_view LOG_FILE_NAME = "vocalune.log";
inline constexpr std::size_t LOG_MAX_BYTES = 1'000'000;
inline constexpr std::size_t LOG_BACKUP_COUNT = 3;

// The line layout of the log file (local time):
// "YYYY-MM-DD HH:MM:SS,mmm LEVEL name: message".
// Level names are DEBUG, INFO, WARNING, ERROR, CRITICAL.
std::unique_ptr<spdlog::formatter> make_log_formatter();

// Creates ~/.vocalune-pro/logs (with parents), attaches the size-rotating file
// sink to the root sinks unless one is already attached (whatever its file),
// sets the root level to INFO on every call and returns the directory.
// Throws std::runtime_error / std::filesystem::filesystem_error when the
// directory or the file cannot be created.
std::filesystem::path configure_logging();

// The logger of a dotted module name (same object for the same name). Usable
// before configure_logging: all loggers write to the shared root sinks, so
// records written after configuration reach the log file. Level INFO.
std::shared_ptr<spdlog::logger> get_logger(const std::string& dotted_name);

// Logs `message` at ERROR level with the exception's details on the following
// lines: its type and what(), the chain of nested exceptions, and a backtrace
// of the logging point.
void log_exception(const std::shared_ptr<spdlog::logger>& logger, std::string_view message, const std::exception& ex);
void log_exception(const std::shared_ptr<spdlog::logger>& logger, std::string_view message, std::exception_ptr ex);

// For code that ignores a failure on purpose (tidying up, optional work): logs `message` at
// WARNING level with the type and text of the exception being handled (call it inside a catch
// block). Never throws, so destructors and noexcept paths may call it; a failure of the logging
// itself is dropped.
void log_ignored_exception(const std::shared_ptr<spdlog::logger>& logger, std::string_view message) noexcept;
// The same through the logger of a dotted module name.
void log_ignored_exception(std::string_view dotted_name, std::string_view message) noexcept;

// The detail lines that log_exception appends (without a trailing line feed).
std::string describe_exception(const std::exception& ex);
std::string describe_exception(std::exception_ptr ex);

// Inspection of the root sink list (tests, diagnostics).
std::vector<spdlog::sink_ptr> root_sinks();
spdlog::level::level_enum root_level();
// Detaches every root sink (closing the log file) and resets the level to INFO.
void reset_root_sinks();
// Attaches a sink to the root list (for instance a test sink).
void add_root_sink(spdlog::sink_ptr sink);

}  // namespace kelvaro_pro::config
