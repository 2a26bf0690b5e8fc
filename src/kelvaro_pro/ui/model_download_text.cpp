#include "kelvaro_pro/ui/model_download_text.h"

#include <cmath>

#include "kelvaro_pro/config/i18n.h"

namespace kelvaro_pro::ui {

namespace {

using kelvaro_pro::config::fill_placeholders;
using kelvaro_pro::config::i18n;

std::string megabytes(std::uint64_t bytes) {
  return std::to_string(static_cast<std::uint64_t>(std::llround(static_cast<double>(bytes) / 1e6)));
}

// "40 s" under a minute, else whole minutes rounded up ("1 min").
std::string remaining_text(double seconds) {
  if (seconds < 60) return std::to_string(static_cast<int>(std::ceil(std::max(1.0, seconds)))) + " s";
  return std::to_string(static_cast<long long>(std::ceil(seconds / 60))) + " min";
}

}  // namespace

int model_download_percent(const core::ModelDownloadProgress& p) {
  if (p.total_bytes == 0 || p.done_bytes > p.total_bytes) return 0;
  return static_cast<int>(std::trunc(static_cast<double>(p.done_bytes) / static_cast<double>(p.total_bytes) * 100.0));
}

std::string model_download_text(const core::ModelDownloadProgress& p) {
  // The repository is named when it is not the one the size usually comes from.
  const std::string model = p.source.empty() ? p.model : p.model + " (" + p.source + ")";
  if (p.waiting) return fill_placeholders(i18n.get("model_download_waiting"), {{"model", model}});
  if (p.total_bytes == 0 || p.done_bytes > p.total_bytes)
    return fill_placeholders(i18n.get("model_downloading_unknown_size"),
                             {{"model", model}, {"done", megabytes(p.done_bytes)}});
  std::vector<std::pair<std::string, std::string>> values = {{"model", model},
                                                             {"percent", std::to_string(model_download_percent(p))},
                                                             {"done", megabytes(p.done_bytes)},
                                                             {"total", megabytes(p.total_bytes)}};
  if (!p.seconds_left) return fill_placeholders(i18n.get("model_downloading_no_eta"), values);
  values.emplace_back("remaining", remaining_text(*p.seconds_left));
  return fill_placeholders(i18n.get("model_downloading"), values);
}

std::string model_disk_text(const core::ModelDiskState& status) {
  if (status.installed)
    return fill_placeholders(i18n.get("model_on_disk"), {{"size", megabytes(status.bytes_on_disk)}});
  if (status.download_bytes == 0) return i18n.get("model_not_on_disk_unknown_size");
  return fill_placeholders(i18n.get("model_not_on_disk"), {{"size", megabytes(status.download_bytes)}});
}

}  // namespace kelvaro_pro::ui
