#pragma once
// A fresh temporary directory used as $HOME for one test; the previous $HOME
// is restored and the root log sinks are detached when it goes away.

#include <filesystem>
#include <optional>
#include <string>

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return _path; }
  // Points $HOME somewhere else (for instance a directory that does not exist yet).
  void set_home(const std::filesystem::path& home);

 private:
  std::filesystem::path _path;
  std::optional<std::string> _old_home;
};

std::string read_file(const std::filesystem::path& path);
