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

int model_download_percent(const asr::DownloadProgress& p) {
  if (p.total_bytes == 0) return 0;
  return static_cast<int>(std::trunc(static_cast<double>(p.done_bytes) / static_cast<double>(p.total_bytes) * 100.0));
}

std::string model_download_text(const asr::DownloadProgress& p) {
  if (p.waiting) return fill_placeholders(i18n.get("model_download_waiting"), {{"model", p.model}});
  std::vector<std::pair<std::string, std::string>> values = {{"model", p.model},
                                                             {"percent", std::to_string(model_download_percent(p))},
                                                             {"done", megabytes(p.done_bytes)},
                                                             {"total", megabytes(p.total_bytes)}};
  if (!p.seconds_left) return fill_placeholders(i18n.get("model_downloading_no_eta"), values);
  values.emplace_back("remaining", remaining_text(*p.seconds_left));
  return fill_placeholders(i18n.get("model_downloading"), values);
}

std::string model_disk_text(const asr::ModelStatus& status) {
  if (status.installed)
    return fill_placeholders(i18n.get("model_on_disk"), {{"size", megabytes(status.bytes_on_disk)}});
  return fill_placeholders(i18n.get("model_not_on_disk"), {{"size", megabytes(status.download_bytes)}});
}

}  // namespace kelvaro_pro::ui
