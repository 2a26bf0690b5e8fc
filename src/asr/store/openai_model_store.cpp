/*
 * Finds, downloads and removes OpenAI checkpoints in one cache folder, taking file name, address
 * and hash from the checkpoint table. A download goes from cheap checks to costly ones: existing
 * file, offline mode, address, folder, lock, then the transfer itself. Data is gathered in a
 * partial file, and fetch_blob() is given the expected hash and the final path.
 */
#include "asr/store/openai_model_store.h"

#include "asr/store/openai_model_table.h"
#include "asr/store/blob_fetch.h"
#include "asr/store/cache_locations.h"
#include "asr/store/download_messages.h"
#include "asr/store/file_lock.h"
#include "asr/store/model_names.h"

namespace asr {

namespace {

namespace fs = std::filesystem;
namespace msg = download_messages;

std::string known_sizes_text() {
  std::string out;
  for (const auto& e : openai_checkpoints()) out += (out.empty() ? "" : ", ") + std::string(e.size);
  return out;
}

}  // namespace

std::optional<fs::path> OpenAiModelStore::find_in_cache(const std::string& size) {
  const auto entry = openai_checkpoint(size);
  if (!entry) return std::nullopt;
  const fs::path file = openai_download_dir() / std::string(entry->file_name);
  std::error_code ec;
  if (fs::is_regular_file(file, ec)) return file;
  return std::nullopt;
}

fs::path OpenAiModelStore::download(const std::string& size, const DownloadOptions& options) {
  const auto entry = openai_checkpoint(size);
  if (!entry) throw msg::unknown_size(size, known_sizes_text());
  const fs::path dir = openai_download_dir();
  const std::string name(entry->file_name);
  const fs::path destination = dir / name;
  std::error_code ec;
  // Comes before the offline test, so a checkpoint already on disk is returned without a network.
  if (fs::is_regular_file(destination, ec)) return destination;
  if (hub_offline()) throw msg::offline_mode(size);

  const std::string address = openai_download_url(std::string(entry->url), std::string(entry->sha256), name);
  const auto url = Url::parse(address);
  if (!url) throw msg::bad_answer(size, address, "endereço inválido");
  // The address is settled before anything is created on disk.
  if (!url->is_allowed()) throw msg::refused_address(size, url->scheme + "://" + url->host);

  fs::create_directories(dir, ec);
  if (ec) throw msg::cache_not_writable(size, dir);
  ProgressMeter meter(size, options.progress);
  // The callback reports the wait through the meter; the flag is cleared once the lock is held.
  FileLock lock(dir / (name + ".lock"), [&] {
    meter.set_waiting(true);
    meter.tick();
  });
  meter.set_waiting(false);
  // Another process may have finished the same file while this one waited for the lock.
  if (fs::is_regular_file(destination, ec)) return destination;

  const fs::path partial = dir / (name + ".incomplete");
  // Bytes of an earlier attempt count as done from the start; if their size can't be read, they
  // count as 0.
  const auto have = fs::exists(partial, ec) ? fs::file_size(partial, ec) : 0;
  // One file of unknown size: the total stays 0 until learn_size() is called.
  meter.expect(0, 1);
  meter.add(ec ? 0 : have);
  BlobTarget target;
  target.model = size;
  target.file = name;
  target.repository = address;
  target.url = *url;
  target.partial = partial;
  target.destination = destination;
  target.check = BlobTarget::Check::kSha256;
  target.expected_hash = std::string(entry->sha256);
  // The table gives the hash, not the size: an answer without a length stops well past the
  // checkpoint's known size.
  if (const auto known = model_size_name(size); known && known->checkpoint_bytes > 0)
    target.max_size = known->checkpoint_bytes + known->checkpoint_bytes / 4 + (64ull << 20);
  // For "tiny" the limit set above is 76 MB + 19 MB + 64 MiB, about 162 MB.
  fetch_blob(target, options, meter);
  // Forced, because the last change may fall inside the meter's reporting interval and go unseen.
  meter.tick(true);
  return destination;
}

std::vector<fs::path> OpenAiModelStore::remove(const std::string& size) {
  std::vector<fs::path> removed;
  const auto entry = openai_checkpoint(size);
  if (!entry) return removed;
  const fs::path dir = openai_download_dir();
  const std::string name(entry->file_name);
  std::error_code ec;
  for (const auto& p : {dir / name, dir / (name + ".incomplete")}) {
    // An absent file returns false without an error, so only files really deleted are listed. The
    // ".lock" file is left alone.
    if (fs::remove(p, ec)) removed.push_back(p);
    if (ec) throw std::runtime_error("Não foi possível apagar " + p.string() + ": " + ec.message());
  }
  return removed;
}

}  // namespace asr
