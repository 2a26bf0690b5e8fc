// Transcript JSON as `vocalune convert` reads it: a JSON export ({"text", "segments"}) or a
// bare array of segments, parsed with the guarded parser, validated, and written in the text
// formats. The JSON output must read back to the same segments.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "kelvaro_pro/core/exporters.h"
#include "kelvaro_pro/core/json_text.h"

namespace kp = kelvaro_pro::core;
using Json = nlohmann::ordered_json;

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "transcript fuzzer: %s\n", what);
  std::abort();
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vp_fuzz::as_text(data, size);
  std::vector<kp::Segment> segments;
  try {
    const Json doc = kp::parse_json_limited(text);
    const Json* list = nullptr;
    if (doc.is_array()) {
      list = &doc;
    } else if (doc.is_object() && doc.contains("segments") && doc["segments"].is_array()) {
      list = &doc["segments"];
    } else {
      return 0;
    }
    segments = kp::validate_segments(*list);
  } catch (const std::invalid_argument&) {
    return 0;
  }

  // Both forms of the text lines; overwrite keeps one set of files in the scratch folder.
  const auto base = vp_fuzz::scratch_dir() / "talk.json";
  const bool timestamps = size % 2 == 0;
  std::vector<std::filesystem::path> written;
  try {
    written = kp::export_transcription_files(segments, base, {"txt", "srt", "vtt", "json"}, timestamps, true);
  } catch (const std::invalid_argument&) {
    return 0;  // a time too large for a timestamp
  }
  if (written.size() != 4) fail("an export format was not written");

  const Json back = kp::parse_json_limited(read_all(written[3]));
  const std::vector<kp::Segment> reread = kp::validate_segments(back.at("segments"));
  if (reread.size() != segments.size()) fail("segments were lost through the JSON export");
  for (std::size_t i = 0; i < reread.size(); ++i) {
    if (reread[i].start != segments[i].start || reread[i].end != segments[i].end || reread[i].text != segments[i].text)
      fail("a segment changed through the JSON export");
  }
  return 0;
}
