#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "kelvaro_pro/core/exporters.h"

namespace kp = kelvaro_pro::core;

TEST(FormatTimestamp, Table) {
  struct Case {
    double seconds;
    bool force_hours;
    const char* expected;
  };
  const Case cases[] = {
      {0, false, "00:00"},          {59.999, false, "00:59"},      {3599.9, false, "59:59"},
      {3600, false, "01:00:00"},    {360000, false, "100:00:00"},  {-5, false, "00:00"},
      {-0.5, false, "00:00"},       {75, true, "00:01:15"},        {86399.99, false, "23:59:59"},
      {3661.5, false, "01:01:01"},  {0, true, "00:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kp::format_timestamp(c.seconds, c.force_hours), c.expected) << c.seconds;
  }
}

TEST(FormatTimestamp, NumericTextIsAcceptedOtherTextIsNot) {
  EXPECT_EQ(kp::format_timestamp("75.9"), "01:15");
  EXPECT_EQ(kp::format_timestamp(" 3600 ", false), "01:00:00");
  EXPECT_EQ(kp::format_timestamp("1e2"), "01:40");
  EXPECT_EQ(kp::format_timestamp("1_000"), "16:40");
  for (const char* bad : {"abc", "", "1..2", "_1", "1_", "0x10"}) {
    EXPECT_THROW(kp::format_timestamp(bad), std::invalid_argument) << bad;
  }
}

TEST(FormatTimestamp, NonFiniteTimesAreRefusedNotCrashed) {
  EXPECT_THROW(kp::format_timestamp(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
  EXPECT_THROW(kp::format_timestamp(std::numeric_limits<double>::infinity()), std::invalid_argument);
  EXPECT_THROW(kp::format_srt_timestamp(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
  EXPECT_THROW(kp::format_vtt_timestamp(1e300), std::invalid_argument);
}

TEST(SubtitleTimestamp, TableWithTiesToEven) {
  struct Case {
    double seconds;
    const char* srt;
  };
  const Case cases[] = {
      {3661.5, "01:01:01,500"},
      {0.0015, "00:00:00,002"},
      {1.0005, "00:00:01,000"},   // exactly 1000.5 ms: the even neighbour is 1000
      {59.9995, "00:01:00,000"},  // 59999.5 ms: the even neighbour is 60000
      {0.0025, "00:00:00,002"},   // 2.5 ms
      {-1, "00:00:00,000"},
      {0, "00:00:00,000"},
      {360000.25, "100:00:00,250"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kp::format_srt_timestamp(c.seconds), c.srt) << c.seconds;
    std::string vtt = c.srt;
    vtt[vtt.rfind(',')] = '.';
    EXPECT_EQ(kp::format_vtt_timestamp(c.seconds), vtt) << c.seconds;
  }
  EXPECT_EQ(kp::_subtitle_timestamp(1.25, " ms "), "00:00:01 ms 250");
}
