// The vocabulary of a model folder: vocabulary.json (a JSON list) or vocabulary.txt (one token
// a line), and tokenizer.json's "added_tokens". The input is the vocabulary file, then
// optionally kFileSeparator and tokenizer.json; a vocabulary that begins with '[' is written as
// vocabulary.json, any other as vocabulary.txt. A vocabulary that loads is then used as the
// decoder uses it.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "asr/tokenizer/tokenizer.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto dir = vp_fuzz::scratch_dir() / "vocabulary";
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  const auto files = vp_fuzz::split_files(vp_fuzz::as_text(data, size));
  const bool json = !files[0].empty() && files[0].front() == '[';
  vp_fuzz::write_file(dir / (json ? "vocabulary.json" : "vocabulary.txt"), files[0]);
  if (files.size() > 1) vp_fuzz::write_file(dir / "tokenizer.json", files[1]);

  try {
    const asr::Tokenizer tokenizer = asr::Tokenizer::load(dir);
    std::vector<int> ids;
    for (int id = -1; id <= tokenizer.vocab_size(); id += 1 + tokenizer.vocab_size() / 64) ids.push_back(id);
    ids.push_back(tokenizer.timestamp_begin());
    (void)tokenizer.decode(ids);
    for (const int id : ids) (void)tokenizer.language_code(id);
    (void)tokenizer.sot_sequence("en");
  } catch (const std::runtime_error&) {
  } catch (const std::invalid_argument&) {}
  return 0;
}
