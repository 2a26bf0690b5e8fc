// Compression ratio (zlib, default level) and white-space stripping as the reference loop uses
// them; expected ratios computed with Python's zlib.

#include <gtest/gtest.h>

#include "asr/pipeline/text_metrics.h"

namespace {

// The ratio is the size of the text in bytes over its compressed size: "hello world" gives 11 /
// 19, below 1 because zlib's framing outweighs any saving, and 76 equal letters give 76 / 12.
// Bytes count, not characters: the accented text has 33 characters but 42 bytes, and 42 / 25 =
// 1.68.
TEST(CompressionRatio, MatchesZlibAtTheDefaultLevel) {
  struct Case {
    std::string text;
    double ratio;
  };
  const std::vector<Case> cases = {
      {"hello world", 0.5789473684210527},
      {std::string(76, 'a'), 6.333333333333333},
      {"And so my fellow Americans, ask not what your country can do for you, ask what you can "
       "do for your country.",
       1.3544303797468353},
      {"Ol\xC3\xA1, a\xC3\xA7\xC3\xA3o! Ol\xC3\xA1, a\xC3\xA7\xC3\xA3o! Ol\xC3\xA1, a\xC3\xA7\xC3\xA3o! ", 1.68},
      {"", 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(asr::compression_ratio(c.text), c.ratio) << c.text;
  EXPECT_GT(asr::compression_ratio(std::string(200, 'x')), 2.4);  // repetition fails the check
}

// White space is matched as whole UTF-8 characters and removed only at the two ends, so the double
// space inside "a  b" stays. The last case, the replacement character, shows that a multi-byte
// character that isn't white space is left whole.
TEST(StripWhitespace, RemovesWhatPythonStripRemoves) {
  struct Case {
    std::string in, out;
  };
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

// One letter, digit or ideograph of any script is enough. Neither a non-ASCII byte nor the length
// of the encoding can decide: the ideographic full stop and the Chinese characters both take three
// bytes, the emoji and the extension B ideograph both four.
TEST(HasWordCharacters, TellsWordsFromPunctuationAndSymbols) {
  struct Case {
    std::string text;
    bool words;
  };
  const std::vector<Case> cases = {
      {" .", false},
      {" ...", false},
      {" \xE2\x99\xAA", false},                      // music note
      {" \xE2\x80\xA6 \xC2\xBF? \xC2\xA1!", false},  // ellipsis, inverted question and exclamation
      {"\xE3\x80\x82\xEF\xBC\x81", false},           // ideographic full stop, full-width "!"
      {" \xF0\x9F\x8E\xB5", false},                  // musical note emoji
      {"", false},
      {" You", true},
      {" 42.", true},
      {" \xC3\xA7", true},                 // c cedilla
      {"\xE4\xBD\xA0\xE5\xA5\xBD", true},  // Chinese
      {" \xD0\x94\xD0\xB0", true},         // Cyrillic
      {" \xF0\xA0\x80\x80", true},         // CJK extension B ideograph
  };
  for (const auto& c : cases) EXPECT_EQ(asr::has_word_characters(c.text), c.words) << c.text;
}

}  // namespace

#include <stdexcept>

#include "asr/models/precision.h"

namespace {

// The mixed int8 names all resolve to int8, and the 16-bit float names to float32, as do "default"
// and "auto".
TEST(ComputeType, NamesMapToWhatTheCpuRuns) {
  struct Case {
    const char* name;
    const char* resolved;
  };
  for (const auto& c : std::vector<Case>{{"int8", "int8"},
                                         {"int8_float32", "int8"},
                                         {"int8_float16", "int8"},
                                         {"int8_bfloat16", "int8"},
                                         {"float32", "float32"},
                                         {"float16", "float32"},
                                         {"bfloat16", "float32"},
                                         {"default", "float32"},
                                         {"auto", "float32"}})
    EXPECT_STREQ(asr::precision_name(asr::parse_compute_type(c.name)), c.resolved) << c.name;
  // Names are matched with their case, so "FLOAT32" is refused although "float32" is known.
  for (const char* bad : {"int4", "FLOAT32", "", "int16"}) {
    try {
      asr::parse_compute_type(bad);
      // Reached only when nothing was thrown; without it an accepted bad name would pass
      // unnoticed.
      ADD_FAILURE() << bad;
    } catch (const std::runtime_error& e) {
      // The message must quote the refused name, as in 'int4', so that a user can see which
      // setting was wrong.
      EXPECT_NE(std::string(e.what()).find(std::string("'") + bad + "'"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
