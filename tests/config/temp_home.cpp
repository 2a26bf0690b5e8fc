/*
 * Swaps the process-wide HOME for a fresh directory while a test runs, and reads files back whole
 * as raw bytes.
 */
#include "temp_home.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kelvaro_pro/config/logging_setup.h"

TempHome::TempHome() {
  // mkdtemp replaces the six X characters in place, so tmpl must be writable.
  std::string tmpl = (std::filesystem::temp_directory_path() / "vp_config_test_XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  _path = tmpl;
  if (const char* h = std::getenv("HOME")) _old_home = h;
  set_home(_path);
  kelvaro_pro::config::reset_root_sinks();
}

TempHome::~TempHome() {
  kelvaro_pro::config::reset_root_sinks();
  // A HOME that was unset is unset again, not set to empty.
  if (_old_home)
    ::setenv("HOME", _old_home->c_str(), 1);
  else
    ::unsetenv("HOME");
  std::error_code ec;
  std::filesystem::remove_all(_path, ec);
}

void TempHome::set_home(const std::filesystem::path& home) { ::setenv("HOME", home.c_str(), 1); }

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
