/*
 * Checks how seconds, given as numbers or numeric text, become clock text for display, SRT and
 * VTT. The display form cuts the fraction while the subtitle forms round to whole milliseconds, so
 * 59.9995 shows as 00:59 in one and 00:01:00,000 in the other. Finite negative times clamp to
 * zero, non-finite ones throw, and the hours field widens as needed.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "kelvaro_pro/core/exporters.h"

namespace kp = kelvaro_pro::core;

// The hours field appears from a full 3600 seconds or when force_hours is true: 3599.9 is cut to
// 59:59, while a forced 75 gives 00:01:15.
TEST(FormatTimestamp, Table) {
  struct Case {
    double seconds;
    bool force_hours;
    const char* expected;
  };
  const Case cases[] = {
      {0, false, "00:00"},           {59.999, false, "00:59"},    {3599.9, false, "59:59"}, {3600, false, "01:00:00"},
      {360000, false, "100:00:00"},  {-5, false, "00:00"},        {-0.5, false, "00:00"},   {75, true, "00:01:15"},
      {86399.99, false, "23:59:59"}, {3661.5, false, "01:01:01"}, {0, true, "00:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kp::format_timestamp(c.seconds, c.force_hours), c.expected) << c.seconds;
  }
}

TEST(FormatTimestamp, NumericTextIsAcceptedOtherTextIsNot) {
  EXPECT_EQ(kp::format_timestamp("75.9"), "01:15");
  EXPECT_EQ(kp::format_timestamp(" 3600 ", false), "01:00:00");
  EXPECT_EQ(kp::format_timestamp("1e2"), "01:40");
  // An underscore counts only between digits: 1_000 reads as 1000 seconds, which is 16 minutes and
  // 40 seconds.
  EXPECT_EQ(kp::format_timestamp("1_000"), "16:40");
  for (const char* bad : {"abc", "", "1..2", "_1", "1_", "0x10"}) {
    EXPECT_THROW(kp::format_timestamp(bad), std::invalid_argument) << bad;
  }
}

TEST(FormatTimestamp, NonFiniteTimesAreRefusedNotCrashed) {
  // NaN compares false with every number, so a test for negative times alone does not catch it.
  EXPECT_THROW(kp::format_timestamp(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
  EXPECT_THROW(kp::format_timestamp(std::numeric_limits<double>::infinity()), std::invalid_argument);
  EXPECT_THROW(kp::format_srt_timestamp(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
  // Negative infinity must throw, not clamp to zero as finite negative times do.
  EXPECT_THROW(kp::format_vtt_timestamp(-std::numeric_limits<double>::infinity()), std::invalid_argument);
}

// A project may carry any finite time: the hours field just takes more digits, computed
// exactly from the double's whole part (the expected texts come from integer arithmetic).
TEST(FormatTimestamp, EveryFiniteTimeFormatsWithLongerHours) {
  const std::string h1e300 =
      "277777777777777792362433404223450069084574605863377543032181698753278460552474498829547604189013295567695678"
      "842467743938039589787600119604345775606885196384124552000257382167704952842720774469460935820343047444429189"
      "199733046566911131847984105595137383127441338904678566143241520054551907072055705";
  struct Case {
    double seconds;
    std::string expected;
  };
  // The first rows straddle the 64-bit limits: 9.3e18 is above the signed maximum, 1e19 fits only
  // unsigned, and 2^64 is one past the unsigned maximum.
  const Case cases[] = {
      {9.3e18, "2583333333333333:20:00"},
      {1e19, "2777777777777777:46:40"},
      {18446744073709551616.0, "5124095576030431:00:16"},  // 2^64
      {1e300, h1e300 + ":36:00"},
  };
  for (const auto& c : cases) {
    ASSERT_NO_THROW(kp::format_timestamp(c.seconds)) << c.seconds;
    EXPECT_EQ(kp::format_timestamp(c.seconds), c.expected) << c.seconds;
  }
  const std::string largest = kp::format_timestamp(std::numeric_limits<double>::max());
  EXPECT_EQ(largest.substr(0, 20), "49935920412842103004");
  EXPECT_EQ(largest.substr(largest.size() - 12), "590238:26:08");
  // 305 hour digits plus the six characters of ":26:08".
  EXPECT_EQ(largest.size(), 305u + 6u);
}

TEST(SubtitleTimestamp, EveryFiniteTimeFormatsWithLongerHours) {
  const std::string h1e300 =
      "277777777777777777822712521329571232836852401731016510637637504750310416451594096629238956398392754237161048"
      "213383427060007623839046605333234275428223896130169764096145079160049237958345611257576890924185469572809072"
      "618750054736451802749516855212053180382246818692311337257765968425182074699756184";
  // In milliseconds this is 9.3e18, already past the signed 64-bit maximum.
  EXPECT_EQ(kp::format_srt_timestamp(9.3e15), "2583333333333:20:00,000");
  EXPECT_EQ(kp::format_srt_timestamp(1e19), "2777777777777777:46:40,000");
  EXPECT_EQ(kp::format_vtt_timestamp(1e19), "2777777777777777:46:40.000");
  EXPECT_EQ(kp::format_srt_timestamp(1e300), h1e300 + ":14:37,568");  // the double 1e300 * 1000, rounded
  // 1e306 s in milliseconds is beyond the double range: the whole seconds times 1000 exactly.
  const std::string big = kp::format_srt_timestamp(1e306);
  EXPECT_EQ(big.substr(0, 18), "277777777777777782");
  EXPECT_EQ(big.substr(big.size() - 16), "202017:16:48,000");
  EXPECT_NO_THROW(kp::format_vtt_timestamp(std::numeric_limits<double>::max()));
  // Multiplying lowest() by 1000 overflows to negative infinity, yet the input itself is finite
  // and must be accepted.
  EXPECT_NO_THROW(kp::format_vtt_timestamp(std::numeric_limits<double>::lowest()));
}

TEST(SubtitleTimestamp, TableWithTiesToEven) {
  struct Case {
    double seconds;
    const char* srt;
  };
  // Rounding has to come before the split into fields, so that 59.9995 carries into the minute.
  // Rounding halves up would turn 0.0025 into 003 instead of 002.
  const Case cases[] = {
      {3661.5, "01:01:01,500"},     {0.0015, "00:00:00,002"},
      {1.0005, "00:00:01,000"},   // exactly 1000.5 ms: the even neighbour is 1000
      {59.9995, "00:01:00,000"},  // 59999.5 ms: the even neighbour is 60000
      {0.0025, "00:00:00,002"},   // 2.5 ms
      {-1, "00:00:00,000"},         {0, "00:00:00,000"},
      {360000.25, "100:00:00,250"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kp::format_srt_timestamp(c.seconds), c.srt) << c.seconds;
    std::string vtt = c.srt;
    vtt[vtt.rfind(',')] = '.';
    EXPECT_EQ(kp::format_vtt_timestamp(c.seconds), vtt) << c.seconds;
  }
  // The separator goes in verbatim between seconds and milliseconds, spaces included.
  EXPECT_EQ(kp::_subtitle_timestamp(1.25, " ms "), "00:00:01 ms 250");
}
