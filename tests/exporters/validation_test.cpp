/*
 * Checks the rules that segments must meet, for loose JSON and for typed segments alike. Accepted
 * JSON comes back as start, end and text, with numbers converted. A broken rule throws
 * std::invalid_argument, whose Portuguese message names the segment counting from 1. The helpers
 * turn that exception into a string, so failures are compared as plain text.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "kelvaro_pro/core/exporters.h"

namespace kp = kelvaro_pro::core;
using Json = nlohmann::ordered_json;

namespace {

// Returns a marker text when nothing is thrown, so a case that wrongly passes shows up as a
// message mismatch. Other exception types escape and fail the test.
std::string failure_of(const Json& segments) {
  try {
    kp::validate_segments(segments);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace

TEST(ValidateSegments, FailureMessages) {
  struct Case {
    const char* json;
    const char* message;  // exact, or a prefix when it ends with ": "
  };
  // Order is judged by start times alone. In the last row 5 lies inside the first segment's 0 to
  // 10 and passes, but 4.9 is below the previous start of 5, so segment 3 fails.
  const Case cases[] = {
      {R"([{"end": 1}])", "Segmento 1 inválido: 'start'"},
      {R"([{"start": 0}])", "Segmento 1 inválido: 'end'"},
      {R"([{"start": 0, "end": 1}, {"start": 1}])", "Segmento 2 inválido: 'end'"},
      {R"([{"start": 0, "end": 1}, 5])", "Segmento 2 inválido: "},
      {R"([{"start": "abc", "end": 1}])", "Segmento 1 inválido: "},
      {R"([{"start": null, "end": 1}])", "Segmento 1 inválido: valor não numérico em 'start': null"},
      {R"([{"start": 0, "end": 1}, null])", "Segmento 2 inválido: não é um objeto: null"},
      {R"([{"start": 0, "end": [false]}])", "Segmento 1 inválido: valor não numérico em 'end': [false]"},
      {R"([{"start": [1], "end": 1}])", "Segmento 1 inválido: "},
      {R"([{"start": "nan", "end": 1}])", "Segmento 1 inválido: "},
      {R"([{"start": 0, "end": "inf"}])", "Segmento 1 inválido: "},
      {R"([{"start": -1, "end": 1}])", "Segmento 1 possui tempo negativo."},
      {R"([{"start": 0, "end": -0.5}])", "Segmento 1 possui tempo negativo."},
      {R"([{"start": 2, "end": 1}])", "Segmento 1 termina antes de começar."},
      {R"([{"start": 5, "end": 6}, {"start": 1, "end": 2}])", "Segmento 2 está fora de ordem."},
      {R"([{"start": 0, "end": 10}, {"start": 5, "end": 6}, {"start": 4.9, "end": 20}])",
       "Segmento 3 está fora de ordem."},
  };
  for (const auto& c : cases) {
    const std::string msg = failure_of(Json::parse(c.json));
    const std::string expected = c.message;
    if (expected.ends_with(": ")) {
      // The length check demands some reason after the prefix, whose wording is left open.
      EXPECT_TRUE(msg.starts_with(expected) && msg.size() > expected.size()) << c.json << " -> " << msg;
    } else {
      EXPECT_EQ(msg, expected) << c.json;
    }
  }
}

TEST(ValidateSegments, AcceptsLooseInputAndKeepsOnlyThreeFields) {
  const Json in = Json::parse(R"([
    {"start": true, "end": 3, "text": [1, "a"]},
    {"start": "1.5", "end": " 2 ", "text": " olá", "id": 7, "words": []},
    {"start": 1.5, "end": 1.5},
    {"start": 1.5, "end": 9, "text": 5},
    {"start": 2, "end": 3, "text": 2.5},
    {"start": 2, "end": 3, "text": null}
  ])");
  // Starts may repeat and segments may overlap: the first ends at 3, after the second starts at
  // 1.5. Numeric text may have spaces around it, but the leading space of a text field is kept,
  // and non-string text becomes its compact JSON form.
  const auto out = kp::validate_segments(in);
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0].start, 1.0);
  EXPECT_EQ(out[0].text, R"([1,"a"])");
  EXPECT_EQ(out[1], (kp::Segment{1.5, 2.0, " olá"}));
  EXPECT_EQ(out[2], (kp::Segment{1.5, 1.5, ""}));  // zero length, equal start, no text
  EXPECT_EQ(out[3].text, "5");
  EXPECT_EQ(out[4].text, "2.5");
  EXPECT_EQ(out[5].text, "");  // null is no text, never Python's "None"
  EXPECT_EQ(Json(out[1]).dump(), R"({"start":1.5,"end":2.0,"text":" olá"})");
}

TEST(ValidateSegments, AbsentOrEmptyGivesNothing) {
  // Null in place of the whole list means no segments, whereas a null element inside a list is an
  // error.
  EXPECT_TRUE(kp::validate_segments(Json()).empty());
  EXPECT_TRUE(kp::validate_segments(Json::array()).empty());
  EXPECT_TRUE(kp::validate_segments(std::vector<kp::Segment>{}).empty());
}

TEST(ValidateSegments, TypedSegmentsFollowTheSameRules) {
  using V = std::vector<kp::Segment>;
  auto fails = [](const V& v) {
    try {
      kp::validate_segments(v);
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    return std::string("(no error)");
  };
  // Equal starts pass even though the second segment ends before the first does.
  EXPECT_EQ(fails({{0, 1, "a"}, {0, 0.5, "b"}}), "(no error)");
  EXPECT_EQ(fails({{0, 1, "a"}, {2, 1, "b"}}), "Segmento 2 termina antes de começar.");
  EXPECT_EQ(fails({{3, 4, "a"}, {2, 5, "b"}}), "Segmento 2 está fora de ordem.");
  EXPECT_EQ(fails({{-1, 4, "a"}}), "Segmento 1 possui tempo negativo.");
  // NaN slips past the negative, length and order comparisons, all false for it, so it needs a
  // check of its own.
  EXPECT_TRUE(fails({{std::numeric_limits<double>::quiet_NaN(), 4, "a"}}).starts_with("Segmento 1 inválido: "));
}
