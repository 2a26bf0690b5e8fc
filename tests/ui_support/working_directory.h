#pragma once
// Moving a test into a folder of its own and back.

#include <filesystem>

namespace kp_test {

// Keeps the working directory of the process for the lifetime of the object.
struct WorkingDirectory {
  std::filesystem::path saved = std::filesystem::current_path();
  explicit WorkingDirectory(const std::filesystem::path& to) { std::filesystem::current_path(to); }
  ~WorkingDirectory() { std::filesystem::current_path(saved); }
};

}  // namespace kp_test
