#include "kelvaro_pro/core/media_folder_scan.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "kelvaro_pro/config/settings.h"

namespace kelvaro_pro::core {

namespace fs = std::filesystem;

std::optional<std::vector<std::string>> scan_media_folder(const std::string& folder, const std::atomic<bool>* cancel) {
  std::vector<std::string> found;
  std::vector<fs::path> pending{fs::path(folder)};
  while (!pending.empty()) {
    const fs::path directory = std::move(pending.back());
    pending.pop_back();
    if (cancel && cancel->load(std::memory_order_acquire)) return std::nullopt;
    std::error_code ec;
    fs::directory_iterator it(directory, fs::directory_options::skip_permission_denied, ec);
    if (ec) continue;
    std::vector<fs::path> subdirectories;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::directory_entry& entry = *it;
      std::error_code status_ec;
      const fs::file_status own = entry.symlink_status(status_ec);
      if (status_ec) continue;
      if (fs::is_directory(own)) {
        subdirectories.push_back(entry.path());
        continue;
      }
      // A link counts as what it leads to: a file is taken, a directory is not followed.
      const fs::file_status target = fs::is_symlink(own) ? entry.status(status_ec) : own;
      if (status_ec || !fs::is_regular_file(target)) continue;
      if (config::is_media_file(entry.path().filename()))
        found.push_back((directory / entry.path().filename()).string());
    }
    // Visit in listing order: push in reverse onto the stack.
    for (auto sub = subdirectories.rbegin(); sub != subdirectories.rend(); ++sub) pending.push_back(*sub);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace kelvaro_pro::core
