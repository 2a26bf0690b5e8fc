// Project files as the window opens them: read, migrated and validated by ProjectManager, then
// turned into the window's records. Two properties are checked besides the sanitizers:
//  - the fast reader of large files gives exactly the JSON library's value whenever it gives one;
//  - a project whose records the window accepts saves and loads back to the same records (queue
//    entries compared as they are written).
// Every refusal must be a readable std::invalid_argument or std::runtime_error.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "kelvaro_pro/core/fast_json_reader.h"
#include "kelvaro_pro/core/project_config.h"
#include "kelvaro_pro/core/project_manager.h"
#include "kelvaro_pro/core/saved_queue_entry.h"
#include "kelvaro_pro/core/transcription_result.h"

namespace kp = kelvaro_pro::core;
using Json = nlohmann::ordered_json;

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "project fuzzer: %s\n", what);
  std::abort();
}

void check_fast_reader(std::string_view text) {
  const auto fast = kp::read_json_fast(text, 256);
  if (!fast) return;
  Json library;
  try {
    library = Json::parse(text);
  } catch (const nlohmann::json::exception&) {
    fail("the fast reader accepted text that the JSON library refuses");
  }
  if (*fast != library) fail("the fast reader and the JSON library read different values");
}

struct Records {
  std::vector<kp::SavedQueueEntry> queue;
  kp::ProjectConfig config;
  kp::TranscriptionResultMap results;
};

// What the window takes from a loaded project (results that are not objects are skipped).
Records apply(const Json& project) {
  Records r;
  for (const auto& [key, record] : project.at("results").items()) {
    if (!record.is_object()) continue;
    kp::TranscriptionResult result = kp::TranscriptionResult::from_json(record, key);
    if (result.display_name.empty()) result.display_name = key;
    const std::string id = result.id;
    r.results[id] = std::move(result);
  }
  r.config = kp::ProjectConfig::from_json(project.at("config"));
  for (const Json& item : project.at("queue")) r.queue.push_back(kp::SavedQueueEntry::from_json(item));
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vp_fuzz::as_text(data, size);
  check_fast_reader(text);

  const auto path = vp_fuzz::scratch_dir() / "input.vpro";
  vp_fuzz::write_file(path, text);
  Records records;
  try {
    records = apply(kp::ProjectManager::load_project(path.string()));
  } catch (const std::invalid_argument&) {
    return 0;
  } catch (const std::runtime_error&) {
    return 0;
  }

  const std::string saved = kp::ProjectManager::save_project((vp_fuzz::scratch_dir() / "saved").string(), records.queue,
                                                             records.config, records.results);
  const Records again = apply(kp::ProjectManager::load_project(saved));
  // Queue entries are compared as they are written: a missing progress is written as its
  // default (0, or 100 when completed) and reads back as that number, which is the same entry.
  auto written = [](const std::vector<kp::SavedQueueEntry>& queue) {
    Json j = Json::array();
    for (const auto& entry : queue) {
      Json e;
      kp::to_json(e, entry);
      j.push_back(std::move(e));
    }
    return j;
  };
  if (written(again.queue) != written(records.queue)) fail("the queue changed through a save and a load");
  if (!(again.config == records.config)) fail("the settings changed through a save and a load");
  if (again.results.size() != records.results.size()) fail("results were lost through a save and a load");
  for (const auto& [id, result] : records.results) {
    const auto it = again.results.find(id);
    if (it == again.results.end() || !(it->second == result)) fail("a result changed through a save and a load");
  }
  return 0;
}
