/*
 * Checks the table of OpenAI checkpoints as plain data, with no download and no file opened. The
 * first test walks the table in step with a list of expected rows, so their order counts as well
 * as their content, then uses the lookup by size name to compare aliases. The second gives that
 * lookup names it must not find.
 */
#include "asr/store/openai_model_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(OpenAiModelTable, EveryOfficialSizeWithItsFileAddressAndChecksum) {
  struct Expected {
    const char* size;
    const char* file;
  };
  const Expected expected[] = {
      {"tiny.en", "tiny.en.pt"},
      {"tiny", "tiny.pt"},
      {"base.en", "base.en.pt"},
      {"base", "base.pt"},
      {"small.en", "small.en.pt"},
      {"small", "small.pt"},
      {"medium.en", "medium.en.pt"},
      {"medium", "medium.pt"},
      {"large-v1", "large-v1.pt"},
      {"large-v2", "large-v2.pt"},
      {"large-v3", "large-v3.pt"},
      {"large", "large-v3.pt"},
      {"large-v3-turbo", "large-v3-turbo.pt"},
      {"turbo", "large-v3-turbo.pt"},
  };
  // Stops here on a mismatch, because the loop below indexes both lists with the same i.
  ASSERT_EQ(asr::openai_checkpoints().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& e = asr::openai_checkpoints()[i];
    SCOPED_TRACE(std::string(e.size));
    EXPECT_EQ(e.size, expected[i].size);
    EXPECT_EQ(e.file_name, expected[i].file);
    // The address ends in /<sha256>/<file name>, as openai-whisper checks it.
    const std::string url(e.url);
    const std::string tail = "/" + std::string(e.sha256) + "/" + std::string(e.file_name);
    // Keeps the subtraction in the next check from wrapping below zero, as both sizes are
    // unsigned.
    ASSERT_GT(url.size(), tail.size());
    EXPECT_EQ(url.substr(url.size() - tail.size()), tail);
    EXPECT_EQ(url.rfind("https://openaipublic.azureedge.net/main/whisper/models/", 0), 0u);
    ASSERT_EQ(e.sha256.size(), 64u);
    EXPECT_EQ(std::string(e.sha256).find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  // Aliases share the file (and so the checksum) of what they stand for.
  EXPECT_EQ(asr::openai_checkpoint("large")->sha256, asr::openai_checkpoint("large-v3")->sha256);
  EXPECT_EQ(asr::openai_checkpoint("turbo")->url, asr::openai_checkpoint("large-v3-turbo")->url);
  std::set<std::string_view> distinct;
  for (const auto& e : asr::openai_checkpoints()) distinct.insert(e.sha256);
  // 14 rows, less "large" and "turbo", which repeat another row's checksum, leave 12.
  EXPECT_EQ(distinct.size(), 12u);
  EXPECT_EQ(asr::openai_checkpoint("base")->sha256, "ed3a0b6b1c0edf879ad9b11b1af5a0e6ab5db9205f891f668f8b0e6c6326e34e");
}

// The match is exact: "Base" differs from "base" only in case, and "base.pt" is a file name, not a
// size.
TEST(OpenAiModelTable, UnknownNamesAreNotFound) {
  for (const char* name : {"", "large-v4", "distil-large-v3", "base.pt", "Base"})
    EXPECT_FALSE(asr::openai_checkpoint(name).has_value()) << name;
}

}  // namespace
