#include "kelvaro_pro/config/logging_setup.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <typeinfo>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/spdlog.h>

#include "kelvaro_pro/config/size_rotating_file_sink.h"
#include "platform/own_process.h"

#if defined(__GLIBC__) || defined(__APPLE__)
#include <cxxabi.h>
#include <execinfo.h>
#define VP_HAVE_BACKTRACE 1
#endif
#if defined(__GNUC__) || defined(__clang__)
#define VP_RETURN_ADDRESS() __builtin_return_address(0)
#else
#define VP_RETURN_ADDRESS() nullptr
#endif

namespace kelvaro_pro::config {

namespace fs = std::filesystem;

namespace {

// Level names as the log file spells them.
class UpperLevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    const std::string_view name = level_name(msg.level);
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevelFlag>(); }
  static std::string_view level_name(spdlog::level::level_enum level) {
    switch (level) {
      case spdlog::level::trace: return "TRACE";
      case spdlog::level::debug: return "DEBUG";
      case spdlog::level::info: return "INFO";
      case spdlog::level::warn: return "WARNING";
      case spdlog::level::err: return "ERROR";
      case spdlog::level::critical: return "CRITICAL";
      default: return "NOTSET";
    }
  }
};

// The process-wide root: one distributing sink that every logger writes to,
// and the loggers by name. Never destroyed, so logging stays usable while
// other static objects are torn down at exit.
struct Root {
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sink = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;

  Root() {
    sink->set_level(spdlog::level::info);
    // Records of other components that log through spdlog's default
    // logger reach the same sinks.
    auto root_logger = std::make_shared<spdlog::logger>("root", sink);
    root_logger->set_level(spdlog::level::info);
    loggers.emplace("root", root_logger);
    spdlog::set_default_logger(root_logger);
  }
};

Root& root() {
  static Root* r = new Root();
  return *r;
}

fs::path home_directory() {
  if (auto home = platform::user_home_directory()) return *home;
  throw std::runtime_error("Não foi possível determinar a pasta pessoal do usuário");
}

std::string demangle(const char* name) {
#ifdef VP_HAVE_BACKTRACE
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status == 0 && out) {
    std::string s(out);
    std::free(out);
    return s;
  }
  std::free(out);
#endif
  return name;
}

std::string exception_type_name(const std::exception& ex) {
  std::string name = demangle(typeid(ex).name());
  // std::throw_with_nested wraps the thrown type; show the type as thrown.
  constexpr std::string_view wrapper = "std::_Nested_exception<";
  if (name.rfind(wrapper, 0) == 0 && name.back() == '>') {
    name = name.substr(wrapper.size(), name.size() - wrapper.size() - 1);
  }
  return name;
}

std::string current_unknown_exception_type() {
#ifdef VP_HAVE_BACKTRACE
  if (const std::type_info* t = abi::__cxa_current_exception_type()) return demangle(t->name());
#endif
  return "unknown exception";
}

void describe_chain(const std::exception& ex, std::string& out, int depth) {
  out += exception_type_name(ex);
  out += ": ";
  out += ex.what();
  if (depth >= 32) return;
  try {
    std::rethrow_if_nested(ex);
  } catch (const std::exception& inner) {
    out += "\nCaused by: ";
    describe_chain(inner, out, depth + 1);
  } catch (...) {
    out += "\nCaused by: ";
    out += current_unknown_exception_type();
  }
}

// The frames of the logging point, starting at the frame that returns to
// `caller` (the code that called log_exception), so the logging functions
// themselves are left out. Functions of the program are named when it is
// linked with exported symbols; others show as binary(+offset).
std::string backtrace_here(const void* caller) {
#ifdef VP_HAVE_BACKTRACE
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  int skip = 0;
  for (int i = 0; i < n; ++i) {
    if (frames[i] == caller) {
      skip = i;
      break;
    }
  }
  if (n <= skip) return {};
  char** symbols = ::backtrace_symbols(frames, n);
  if (!symbols) return {};
  std::string out = "Stack (most recent call first):";
  for (int i = skip; i < n; ++i) {
    std::string line = symbols[i];
    // "binary(mangled+0x12) [0x...]": demangle the symbol part.
    const auto open = line.find('(');
    const auto plus = line.find('+', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
      const std::string mangled = line.substr(open + 1, plus - open - 1);
      line = line.substr(0, open + 1) + demangle(mangled.c_str()) + line.substr(plus);
    }
    out += "\n  #" + std::to_string(i - skip) + " " + line;
  }
  std::free(symbols);
  return out;
#else
  (void)caller;
  return {};
#endif
}

void log_with_details(const std::shared_ptr<spdlog::logger>& logger, std::string_view message,
                      const std::string& details, const void* caller) {
  if (!logger) return;
  std::string text(message);
  if (!details.empty()) {
    text += '\n';
    text += details;
  }
  const std::string trace = backtrace_here(caller);
  if (!trace.empty()) {
    text += '\n';
    text += trace;
  }
  logger->log(spdlog::level::err, spdlog::string_view_t(text.data(), text.size()));
}

}  // namespace

std::unique_ptr<spdlog::formatter> make_log_formatter() {
  auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local);
  f->add_flag<UpperLevelFlag>('*');
  f->set_pattern("%Y-%m-%d %H:%M:%S,%e %* %n: %v");
  return f;
}

fs::path configure_logging() {
  const fs::path dir = home_directory() / std::string(LOG_DIR_PARENT) / std::string(LOG_DIR_NAME);
  fs::create_directories(dir);

  Root& r = root();
  std::lock_guard lock(r.mutex);
  bool has_rotating = false;
  for (const auto& s : r.sink->sinks()) {
    if (std::dynamic_pointer_cast<SizeRotatingFileSink>(s)) has_rotating = true;
  }
  if (!has_rotating) {
    auto file_sink =
        std::make_shared<SizeRotatingFileSink>(dir / std::string(LOG_FILE_NAME), LOG_MAX_BYTES, LOG_BACKUP_COUNT);
    file_sink->set_formatter(make_log_formatter());
    r.sink->add_sink(file_sink);
  }
  r.sink->set_level(spdlog::level::info);
  return dir;
}

std::shared_ptr<spdlog::logger> get_logger(const std::string& dotted_name) {
  Root& r = root();
  std::lock_guard lock(r.mutex);
  if (auto it = r.loggers.find(dotted_name); it != r.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(dotted_name, r.sink);
  logger->set_level(spdlog::level::info);
  r.loggers.emplace(dotted_name, logger);
  return logger;
}

std::string describe_exception(const std::exception& ex) {
  std::string out;
  describe_chain(ex, out, 0);
  return out;
}

std::string describe_exception(std::exception_ptr ex) {
  if (!ex) return "no exception";
  try {
    std::rethrow_exception(ex);
  } catch (const std::exception& e) {
    return describe_exception(e);
  } catch (...) {
    return current_unknown_exception_type();
  }
}

void log_exception(const std::shared_ptr<spdlog::logger>& logger, std::string_view message, const std::exception& ex) {
  log_with_details(logger, message, describe_exception(ex), VP_RETURN_ADDRESS());
}

void log_exception(const std::shared_ptr<spdlog::logger>& logger, std::string_view message, std::exception_ptr ex) {
  log_with_details(logger, message, describe_exception(ex), VP_RETURN_ADDRESS());
}

void log_ignored_exception(const std::shared_ptr<spdlog::logger>& logger, std::string_view message) noexcept {
  try {
    logger->warn("{}: {}", message, describe_exception(std::current_exception()));
  } catch (...) {
    // The logging itself failed (memory, a broken sink): nothing is left to report it to,
    // and the caller has chosen to carry on.
  }
}

void log_ignored_exception(std::string_view dotted_name, std::string_view message) noexcept {
  try {
    log_ignored_exception(get_logger(std::string(dotted_name)), message);
  } catch (...) {
    // The logger could not be made (memory): as above, nothing is left to report it to.
  }
}

std::vector<spdlog::sink_ptr> root_sinks() {
  Root& r = root();
  std::lock_guard lock(r.mutex);
  return r.sink->sinks();
}

spdlog::level::level_enum root_level() {
  Root& r = root();
  std::lock_guard lock(r.mutex);
  return r.sink->level();
}

void reset_root_sinks() {
  Root& r = root();
  std::lock_guard lock(r.mutex);
  r.sink->set_sinks({});
  r.sink->set_level(spdlog::level::info);
}

void add_root_sink(spdlog::sink_ptr sink) {
  Root& r = root();
  std::lock_guard lock(r.mutex);
  r.sink->add_sink(std::move(sink));
}

}  // namespace kelvaro_pro::config
