// The hub's answers: the revision information of a repository and the heads of a file's answer.
// The input is the revision body, then optionally kFileSeparator and raw header lines (one per
// line, as the transfer delivers them). Whatever they hold, what is read back must be safe to use
// as a path component and as a size.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "asr/store/hub_answers.h"
#include "asr/store/model_folder.h"
#include "fuzz_support.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "hub answer fuzzer: %s\n", what);
  std::abort();
}

bool is_lower_hex(const std::string& s) {
  return std::all_of(s.begin(), s.end(),
                     [](unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = vp_fuzz::split_files(vp_fuzz::as_text(data, size));
  try {
    const auto revision = asr::read_hub_revision(parts[0]);
    if (!asr::is_safe_path_component(revision.commit)) fail("an unsafe commit was accepted");
    for (const auto& name : revision.files)
      if (!asr::is_safe_path_component(name)) fail("an unsafe file name was accepted");
    if (const auto wanted = asr::files_to_fetch(revision.files)) {
      for (const auto& name : wanted->files)
        if (std::find(revision.files.begin(), revision.files.end(), name) == revision.files.end())
          fail("a file the repository does not list is fetched");
      const std::string& last = wanted->files.back();
      if (last != "model.bin" && last != "model.safetensors" && last != "model.safetensors.index.json")
        fail("the weights are not the last file made visible");
    }
  } catch (const asr::HubAnswerError&) {}
  if (parts.size() < 2) return 0;
  asr::HttpExchange::Response response;
  std::string_view lines = parts[1];
  while (!lines.empty()) {
    const auto end = lines.find('\n');
    const auto line = lines.substr(0, end == std::string_view::npos ? lines.size() : end + 1);
    asr::add_http_header_line(response, line);
    lines.remove_prefix(line.size());
  }
  if (response.status < 0 || response.status > 999) fail("a status outside three digits");
  for (const auto& [name, value] : response.headers)
    if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return c >= 'A' && c <= 'Z'; }))
      fail("a header name kept upper-case letters");
  try {
    const auto head = asr::read_hub_file_head(response, "model.bin");
    if ((head.etag.size() != 40 && head.etag.size() != 64) || !is_lower_hex(head.etag))
      fail("an ETag that is not a hex digest was accepted");
  } catch (const asr::HubAnswerError&) {}
  return 0;
}
