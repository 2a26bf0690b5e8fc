/*
 * Pins the exact text dump_json writes and what parse_json_limited accepts, refuses and returns.
 * The writer tests compare whole strings, so any change in number form, indentation or escaping
 * shows up. The parser tests check the kind of error thrown, the order of members and agreement
 * with nlohmann's own parser. Both halves meet in a round trip, where written text is parsed and
 * written again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>

#include "kelvaro_pro/core/json_text.h"

namespace kp = kelvaro_pro::core;
using Json = nlohmann::ordered_json;

TEST(DumpJson, NumbersInPythonReprForm) {
  struct Case {
    double value;
    const char* text;
  };
  // The cases sit on both sides of the two switches to exponent form: 0.0001 stays plain but 1e-05
  // does not, and 9999999999999998.0 stays plain but 1e16 becomes 1e+16. Exponents have at least
  // two digits, and whole values keep ".0" so they read back as doubles.
  const Case cases[] = {
      {0.0, "0.0"},
      {2.5, "2.5"},
      {1e-05, "1e-05"},
      {0.0001, "0.0001"},
      {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},
      {123.456, "123.456"},
      {-0.0, "-0.0"},
      {1.7976931348623157e+308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {0.1 + 0.2, "0.30000000000000004"},
      {12345678901234567.0, "1.2345678901234568e+16"},
      {1.5e-7, "1.5e-07"},
      {-2.25e-100, "-2.25e-100"},
      {100.0, "100.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kp::dump_json(Json(c.value)), c.text);
    // NaN equals nothing, itself included, so it cannot go through this comparison. The sign of
    // -0.0 is held only by the text check above, because -0.0 == 0.0.
    if (std::isfinite(c.value)) {
      EXPECT_EQ(std::strtod(c.text, nullptr), c.value) << c.text;  // reads back exactly
    }
  }
  EXPECT_EQ(kp::dump_json(Json(3)), "3");
  EXPECT_EQ(kp::dump_json(Json(-42)), "-42");
  // 2^64 - 1 fits neither a signed 64-bit integer nor a double exactly, so the unsigned type must
  // survive to the output.
  EXPECT_EQ(kp::dump_json(Json(18446744073709551615ull)), "18446744073709551615");
}

TEST(DumpJson, LayoutAndStringEscapes) {
  Json doc = Json::object();
  doc["text"] = "Olá \"aspas\" \\ / \n\r\t\b\f\x01\x1f\x7f 日本 😀";
  doc["empty_list"] = Json::array();
  doc["empty_map"] = Json::object();
  doc["list"] = Json::array({1, true, nullptr, Json::array({2.5})});
  // Pairs that begin with a string make nlohmann build an object here. "z" before "a" shows that
  // insertion order is kept, not sorted.
  doc["nested"] = {{"z", 1}, {"a", "b"}};
  const std::string expected =
      "{\n"
      "  \"text\": \"Olá \\\"aspas\\\" \\\\ / \\n\\r\\t\\b\\f\\u0001\\u001f\x7f 日本 😀\",\n"
      "  \"empty_list\": [],\n"
      "  \"empty_map\": {},\n"
      "  \"list\": [\n"
      "    1,\n"
      "    true,\n"
      "    null,\n"
      "    [\n"
      "      2.5\n"
      "    ]\n"
      "  ],\n"
      "  \"nested\": {\n"
      "    \"z\": 1,\n"
      "    \"a\": \"b\"\n"
      "  }\n"
      "}";
  EXPECT_EQ(kp::dump_json(doc), expected);
  EXPECT_EQ(kp::dump_json(Json::array()), "[]");
}

TEST(DumpJson, InvalidUtf8BecomesReplacementCharacter) {
  // The literal is split because a hex escape swallows every hex digit after it, and "b" is one.
  // 0xFF never occurs in UTF-8 and the final 0xC3 lacks its continuation byte; each becomes one
  // U+FFFD (EF BF BD).
  EXPECT_EQ(kp::dump_json(Json(std::string("a\xff"
                                           "b\xc3"))),
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\"");
}

TEST(ParseJsonLimited, RefusesBomBadUtf8AndDeepNesting) {
  using Kind = kp::JsonParseError::Kind;
  struct Case {
    std::string text;
    Kind kind;
  };
  // The 100,000 bracket pairs are well-formed JSON, so only the depth limit of 64 passed below can
  // refuse them.
  const Case cases[] = {
      {"\xEF\xBB\xBF{}", Kind::ByteOrderMark},
      {"{\"a\": \"\xff\"}", Kind::InvalidUtf8},
      {"[\"\xC3\"]", Kind::InvalidUtf8},
      {"[\"\xED\xA0\x80\"]", Kind::InvalidUtf8},  // an encoded surrogate
      {std::string(100000, '[') + std::string(100000, ']'), Kind::TooDeep},
      {"{\"a\": }", Kind::Syntax},
      {"", Kind::Syntax},
      {"[1, 2", Kind::Syntax},
      {"{\"start\": 1e999}", Kind::Syntax},  // no double holds it
  };
  for (const auto& c : cases) {
    try {
      kp::parse_json_limited(c.text, 64);
      ADD_FAILURE() << "accepted: " << c.text.substr(0, 20);
    } catch (const kp::JsonParseError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
      EXPECT_NE(std::string(e.what()), "");
      // nlohmann's own messages begin with this tag; they must not reach the caller.
      EXPECT_EQ(std::string(e.what()).find("[json.exception"), std::string::npos) << e.what();
    }
  }
}

TEST(ParseJsonLimited, ParsesOrderedAndIgnoresBracketsInsideStrings) {
  // The escaped quote does not end the string, so the braces after it must not count as nesting.
  // The real depth is 3, the object plus [[1]], exactly the limit given.
  const std::string text = "{\"z\": \"[[[[\\\"{{{{\", \"a\": [[1]], \"é\": 2.5}";
  const Json v = kp::parse_json_limited(text, 3);
  EXPECT_EQ(v.begin().key(), "z");
  EXPECT_EQ(v["z"], "[[[[\"{{{{");
  EXPECT_EQ(v["é"], 2.5);
  EXPECT_THROW(kp::parse_json_limited("[[[1]]]", 2), kp::JsonParseError);
  // The limit is inclusive and counts open levels, not containers: three containers here, but
  // never more than two open at once.
  EXPECT_NO_THROW(kp::parse_json_limited("[[1], {\"a\": 1}]", 2));
  // Round trip through our writer.
  EXPECT_EQ(kp::dump_json(kp::parse_json_limited(kp::dump_json(v))), kp::dump_json(v));
}

// The same value as the JSON library's own parser, number types and repeated keys included.
TEST(ParseJsonLimited, GivesTheLibrarysValue) {
  std::string wide = "{";
  // Keys k0 to k69 come first, then i = 70 to 99 repeats k0 to k29, so k0 must end as 70 in first
  // place.
  for (int i = 0; i < 100; ++i) wide += "\"k" + std::to_string(i % 70) + "\": " + std::to_string(i) + ",";
  wide += "\"end\": null}";
  const char* texts[] = {
      R"({"a": 1, "b": -2, "c": 18446744073709551615, "d": 2.5, "e": "x", "f": [true, false, null], "g": {}})",
      R"({"a": 1, "b": 2, "a": 3})",  // a repeated key keeps its place and takes the last value
      R"([{"x": [[], {"y": {"z": "\u00e9"}}]}, 1e-400, -0.0])",
      R"("top")",
      "3",
  };
  std::vector<std::string> all(std::begin(texts), std::end(texts));
  all.push_back(wide);  // more members than the first ones are searched by
  for (const auto& text : all) {
    SCOPED_TRACE(text.substr(0, 40));
    const Json ours = kp::parse_json_limited(text);
    const Json library = Json::parse(text);
    // The dumps catch what == lets through: 1 equals 1.0 and 0.0 equals -0.0, but they are written
    // differently.
    EXPECT_EQ(ours.dump(), library.dump());
    EXPECT_EQ(ours, library);
  }
}

// An object of 400,000 members (7 MB) is read in one pass: the library's own builder searched
// the members before each new key (50,000 took 3 s, 400,000 over three minutes).
TEST(ParseJsonLimited, AnObjectOfManyMembersIsReadInOnePass) {
  std::string text = R"([{"start": 0, "end": 1, "text": " a")";
  for (int i = 0; i < 400'000; ++i) text += ", \"extra" + std::to_string(i) + "\": " + std::to_string(i);
  text += ", \"extra7\": \"last\"}]";
  const Json v = kp::parse_json_limited(text);
  ASSERT_EQ(v.size(), 1u);
  // Three leading members plus 400,000; the repeated "extra7" replaces a value and adds no member.
  EXPECT_EQ(v[0].size(), 400'003u);
  EXPECT_EQ(v[0]["extra7"], "last");
  // "start", "end" and "text" take positions 0 to 2, so extra0 is at 3 and extra7 at 10.
  EXPECT_EQ(std::next(v[0].begin(), 10).key(), "extra7");  // in its first place
  EXPECT_EQ(v[0]["extra399999"], 399999);
}
