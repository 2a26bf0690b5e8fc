// Compression ratio (zlib, default level) and white-space stripping as the reference loop uses
// them; expected ratios computed with Python's zlib.

#include <gtest/gtest.h>

#include "asr/pipeline/text_metrics.h"

namespace {

TEST(CompressionRatio, MatchesZlibAtTheDefaultLevel) {
  struct Case { std::string text; double ratio; };
  const std::vector<Case> cases = {
      {"hello world", 0.5789473684210527},
      {std::string(76, 'a'), 6.333333333333333},
      {"And so my fellow Americans, ask not what your country can do for you, ask what you can "
       "do for your country.", 1.3544303797468353},
      {"Ol\xC3\xA1, a\xC3\xA7\xC3\xA3o! Ol\xC3\xA1, a\xC3\xA7\xC3\xA3o! Ol\xC3\xA1, a\xC3\xA7\xC3\xA3o! ", 1.68},
      {"", 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(asr::compression_ratio(c.text), c.ratio) << c.text;
  EXPECT_GT(asr::compression_ratio(std::string(200, 'x')), 2.4);  // repetition fails the check
}

TEST(StripWhitespace, RemovesWhatPythonStripRemoves) {
  struct Case { std::string in, out; };
  const std::vector<Case> cases = {
      {" ask not ", "ask not"},
      {"\t\n x \r\n", "x"},
      {"\xC2\xA0 ol\xC3\xA1\xE3\x80\x80", "ol\xC3\xA1"},  // no-break space, ideographic space
      {"   ", ""},
      {"a  b", "a  b"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(asr::strip_whitespace(c.in), c.out);
}

}  // namespace
