// The streamed project text and the fast reader must agree exactly with the shared JSON
// layout (dump_json) and with the JSON library's parser.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kelvaro_pro/core/fast_json_reader.h"
#include "kelvaro_pro/core/json_layout_writer.h"
#include "kelvaro_pro/core/json_text.h"
#include "kelvaro_pro/core/project_text.h"

namespace kp = kelvaro_pro::core;
using Json = nlohmann::ordered_json;

namespace {

// Equal values with equal number types, float bits and member order.
bool same(const Json& a, const Json& b) {
  // The types are compared first because the library's == converts between number types: the
  // integer 1 and the double 1.0 would pass as equal.
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::number_float: {
      const double x = a.get<double>(), y = b.get<double>();
      // Comparing bytes tells 0.0 from -0.0, which == on doubles does not.
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Json::value_t::array:
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i])) return false;
      }
      return true;
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      auto i = a.begin();
      auto j = b.begin();
      // Both objects are walked in step, so the same members in another order count as different.
      // The size check above keeps j from running past its end.
      for (; i != a.end(); ++i, ++j) {
        if (i.key() != j.key() || !same(i.value(), j.value())) return false;
      }
      return true;
    }
    // Strings, booleans, null and integers are left. With the types known to be equal, == is exact
    // for them.
    default: return a == b;
  }
}

// Starts from an empty string, so what comes back is the text of this one number. It is taken
// while the writer still exists, so the writer must have put everything into out by then.
std::string written_double(double v) {
  std::string out;
  kp::JsonLayoutWriter w(out);
  w.value(v);
  return out;
}

// format_json_double is the reference. The list joins hand-picked values (signed zero, the
// smallest and largest doubles, 0.1 + 0.2) with neighbours of round powers of ten and random
// values.
TEST(JsonLayoutWriter, DoublesMatchTheSharedFormat) {
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                0.1,
                                0.5,
                                2.5,
                                1e-4,
                                1e-5,
                                1e16,
                                1e15,
                                1e17,
                                123.456,
                                1e-7,
                                5e-324,
                                1.7976931348623157e308,
                                0.1 + 0.2,
                                1.0 / 3,
                                9007199254740993.0,
                                9999999999999998.0,
                                123456789.125};
  // nextafter gives the closest double on either side of each edge, which catches a comparison
  // with the edge that is wrong by a single step.
  for (double edge : {1e-4, 1e16, 1.0, 1e15}) {
    values.push_back(std::nextafter(edge, 0.0));
    values.push_back(std::nextafter(edge, 1e300));
  }
  // A fixed seed gives the same values on each run, so a mismatch can be reproduced.
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> exponent(-8, 18);
  for (int i = 0; i < 20000; ++i) {
    // Powers of ten from 1e-8 to 1e18, spread evenly over the magnitudes; odd i gives a positive
    // number and even i a negative one.
    values.push_back(std::pow(10.0, exponent(rng)) * (i % 2 ? 1 : -1));
    const std::uint64_t bits = rng();
    double d;
    // Copying the bits reaches doubles of any magnitude, including subnormals. Some patterns are
    // NaN or infinity, which JSON can't express, so the next line drops them.
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) values.push_back(d);
    // Rounds to three decimals: 3.14159 becomes 3142 / 1000 = 3.142.
    values.push_back(std::round(exponent(rng) * 1000) / 1000);  // times as recognizers give them
  }
  // ASSERT stops at the first mismatch, where EXPECT could report tens of thousands.
  for (const double v : values) ASSERT_EQ(written_double(v), kp::format_json_double(v)) << v;
}

TEST(JsonLayoutWriter, TextsMatchTheSharedFormat) {
  // Two entries give their length, 19 and 12 bytes; the one with "\0" needs it, because building
  // from a plain literal would stop at the zero byte. The last four are invalid UTF-8 of different
  // kinds: stray bytes, cut sequences, an overlong form, and code points that UTF-8 forbids. Both
  // writers must treat each in the same way.
  std::vector<std::string> texts = {"",
                                    "plain",
                                    " Olá, mundo — ção 😀 中文",
                                    "quote \" backslash \\ slash /",
                                    std::string("controls \x01\x02\x1f\x7f \b\f\n\r\t", 19),
                                    std::string("nul \0 inside", 12),
                                    "bad \xff\xfe bytes",
                                    "truncated \xe2\x82",
                                    "overlong \xc0\xaf surrogate \xed\xa0\x80 high \xf4\x90\x80\x80",
                                    "end \xc3"};
  std::mt19937 rng(7);
  for (int i = 0; i < 5000; ++i) {
    // Lengths run from 0 to 11. Random bytes seldom form valid UTF-8, so this mainly exercises
    // sequences that break off or start wrongly at arbitrary places.
    std::string s(rng() % 12, '\0');
    for (char& c : s) c = static_cast<char>(rng() % 256);
    texts.push_back(s);
  }
  for (const auto& t : texts) {
    std::string out;
    kp::JsonLayoutWriter::append_string(out, t);
    ASSERT_EQ(out, kp::dump_json(Json(t))) << t;
  }
}

// The same content is produced in two ways: project_text writes it straight to a string, while
// project_record builds a JSON value that dump_json lays out. The second has no final newline, so
// one is added before comparing.
TEST(ProjectText, StreamedTextEqualsTheLaidOutRecord) {
  kp::SavedQueueEntry a;
  a.id = "q";
  a.path = "a \"quoted\".mp3";
  a.status = "COMPLETED";
  a.segments = std::vector<kp::Segment>{{0.0, 1e-5, " x"}, {1e16, 2e20, "\x01"}};
  kp::SavedQueueEntry b;
  b.path = "b.wav";
  // An empty list, not an absent one: it must be written as [] where an unset optional gives null.
  b.segments = std::vector<kp::Segment>{};
  b.progress = 55;
  kp::TranscriptionResult r;
  r.id = "r";
  r.display_name = "R";
  r.exported_paths = std::vector<std::string>{};
  r.edited_mode_timestamps = false;
  r.translation_report = Json::parse(R"({"total": 2, "providers": {}, "errors": [{"segment": 1, "attempts": []}]})");
  // Empty arrays and objects at several depths are where indentation and line breaks most easily
  // differ between two writers.
  r.extra["nested"] = Json::parse(R"({"a": [[], {}, [1, {"b": null}]], "c": 0.1})");
  r.extra["empty"] = Json::object();
  kp::TranscriptionResult empty;
  empty.id = "e";

  // The queues hold plain pointers to a and b, which stay owned by this test and must outlive the
  // loops. Three queues, three result maps and two configs give 18 combinations.
  const std::vector<std::vector<const kp::SavedQueueEntry*>> queues = {{}, {&a}, {&a, &b}};
  std::vector<kp::TranscriptionResultMap> result_maps(3);
  result_maps[1]["r"] = r;
  result_maps[2]["e"] = empty;
  result_maps[2]["r"] = r;
  kp::ProjectConfig config;
  config.formats.clear();
  for (const auto& queue : queues) {
    for (const auto& results : result_maps) {
      for (const auto& cfg : {config, kp::ProjectConfig{}}) {
        EXPECT_EQ(kp::project_text(queue, cfg, results), kp::dump_json(kp::project_record(queue, cfg, results)) + "\n");
      }
    }
  }
}

// The integers sit on the borders of the 64-bit types: 18446744073709551615 still fits an unsigned
// integer and the next number must become a double; likewise -9223372036854775808 fits a signed
// one and the number below it doesn't. A repeated key keeps its first position and takes its last
// value.
TEST(FastJsonReader, GivesTheLibraryValueForWellFormedText) {
  const char* docs[] = {
      R"({"a": 1, "b": -1, "c": 0, "d": -0, "e": 1.5, "f": -0.0, "g": 1e5, "h": 1E+2, "i": 2.5e-3})",
      R"([18446744073709551615, 18446744073709551616, -9223372036854775808, -9223372036854775809, 1e308, 4.9e-324])",
      R"({"s": "esc \" \\ \/ \b \f \n \r \t \u00e9 \u20AC \ud83d\ude00 \u0000 é 😀"})",
      R"({"dup": 1, "other": 2, "dup": {"x": 3}})",
      R"( [ ] )",
      R"({})",
      R"([[], {}, [[[]]], {"a": {"b": {}}}, true, false, null, "", 0.30000000000000004])",
      "\t\r\n {\"k\" :\n[ 1 ,2 ] }\n",
      R"("top-level text")",
      R"(3)",
  };
  for (const char* doc : docs) {
    const auto fast = kp::read_json_fast(doc, 256);
    // The result is empty when the reader declines, so this has to stop the test before the value
    // is dereferenced below.
    ASSERT_TRUE(fast) << doc;
    EXPECT_TRUE(same(*fast, Json::parse(doc))) << doc;
  }

  // A large object with repeated keys keeps each key's first place and its last value.
  std::string big = "{";
  // i % 60 makes keys k0 to k59, and i from 60 to 99 repeats k0 to k39. So k0 ends up as 60, while
  // k59 keeps 59.
  for (int i = 0; i < 100; ++i) big += "\"k" + std::to_string(i % 60) + "\": " + std::to_string(i) + ",";
  big += "\"last\": true}";
  const auto fast = kp::read_json_fast(big, 256);
  ASSERT_TRUE(fast);
  EXPECT_TRUE(same(*fast, Json::parse(big)));
  // 60 different keys plus "last".
  EXPECT_EQ(fast->size(), 61u);
}

// An empty result means that the reader declines the text, not that the text is wrong. Most
// entries are malformed, but [1e-400] is correct JSON whose number is too small for a double. The
// string of 257 brackets is one level over the limit passed in.
TEST(FastJsonReader, LeavesEverythingElseToTheGuardedParser) {
  const std::string docs[] = {
      "",
      " ",
      "\xEF\xBB\xBF{}",
      "{\"a\": 1,}",
      "[1,]",
      "[01]",
      "[1.]",
      "[.5]",
      "[-]",
      "[+1]",
      "[1e]",
      "{\"a\" 1}",
      "{a: 1}",
      "[\"\\ud800\"]",
      "[\"\\udc00\"]",
      "[\"\\x41\"]",
      "[\"caf\xe9\"]",
      "[\"tab\tinside\"]",
      "[1e999]",
      "[-1e400]",
      "[1e-400]",
      "[NaN]",
      "[Infinity]",
      "[tru]",
      "[nul]",
      "{} {}",
      "[1] x",
      "\"open",
      std::string(257, '[') + std::string(257, ']'),
      std::string("[\0]", 3),
  };
  for (const auto& doc : docs) EXPECT_FALSE(kp::read_json_fast(doc, 256)) << doc;
  const std::string deep = std::string(256, '[') + std::string(256, ']');
  EXPECT_TRUE(kp::read_json_fast(deep, 256)) << "the depth limit itself is allowed";
}

// If the fast reader returns a value, the library must accept the same text and give an identical
// value. If it declines, the caller can still use the other parser, so that side is held to a
// looser rule.
TEST(FastJsonReader, AgreesWithTheLibraryOnMutatedText) {
  const std::string base =
      R"({"app": "Vocalune Pro", "schema_version": 2, "queue": [{"path": "a\u00e9.mp3", "progress": 100,)"
      R"( "segments": [{"start": 0.0, "end": 2.5, "text": " Olá"}], "error": null}], "results": {"r": [true, false, -12, 3e-2]}})";
  std::mt19937 rng(99);
  // Structural characters, digits and letters of the JSON keywords keep many edits close to valid
  // JSON. The last three bytes can break UTF-8 sequences or form new ones.
  const char alphabet[] = "{}[],:\"\\ -+.0123456789eEtrufalsn\xc3\xa9\xff";
  for (int i = 0; i < 20000; ++i) {
    std::string doc = base;
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < edits; ++k) {
      // One to three edits can remove at most three bytes from the much longer base, so the size
      // is never zero here.
      const std::size_t pos = rng() % doc.size();
      switch (rng() % 3) {
        // sizeof counts the zero byte that ends the literal; subtracting 1 keeps it from being
        // picked.
        case 0: doc[pos] = alphabet[rng() % (sizeof alphabet - 1)]; break;
        case 1: doc.erase(pos, 1); break;
        default: doc.insert(pos, 1, alphabet[rng() % (sizeof alphabet - 1)]);
      }
    }
    const auto fast = kp::read_json_fast(doc, 256);
    Json expected;
    // A parse error is an ordinary outcome for mutated text, so it is recorded for the comparison
    // below instead of failing the test.
    bool library_ok = true;
    try {
      expected = Json::parse(doc);
    } catch (const nlohmann::json::exception&) {
      library_ok = false;
    }
    if (fast) {
      ASSERT_TRUE(library_ok) << doc;
      ASSERT_TRUE(same(*fast, expected)) << doc;
    } else if (library_ok) {
      // Only the rare forms the reader leaves alone may be refused here.
      ASSERT_TRUE(doc.find("\\u") != std::string::npos || doc.find("e-") != std::string::npos) << doc;
    }
  }
}

}  // namespace
