// Cutting a window's tokens into timed segments and choosing where the next window starts.

#include <gtest/gtest.h>

#include "asr/pipeline/segment_splitter.h"

namespace {

constexpr int kTs = 100;                         // timestamp_begin of the cases; text tokens are below it
int ts(int position) { return kTs + position; }  // position: 20 ms steps

// One expected segment; its seek isn't listed because it must equal the seek of the window it was
// cut from.
struct Expected {
  double start, end;
  std::vector<int> tokens;
};

TEST(SegmentSplitter, Cases) {
  struct Case {
    const char* what;
    std::vector<int> tokens;
    double time_offset;
    int segment_size, seek;
    std::vector<Expected> segments;
    int next_seek;
    bool single_ending;
  };
  const double dur = 30.0;
  // Two units meet here: a timestamp position is 20 ms, while seek and segment_size count 10 ms
  // frames, so a position is worth two frames. In the second case the last closed timestamp
  // ts(200) lies at 4.0 s, and the next window starts at frame 400. In the third, ts(90) adds 180
  // frames to the seek of 1250. A single timestamp at the end, or no consecutive pair at all,
  // moves on by the whole segment_size instead, as in 400 + 3000 = 3400.
  const std::vector<Case> cases = {
      {"pairs, then a single timestamp at the end: the whole window is consumed",
       {ts(0), 1, 2, ts(50), ts(50), 3, ts(120), ts(130), 4, ts(200)},
       0.0,
       3000,
       0,
       {{0.0, 1.0, {ts(0), 1, 2, ts(50)}}, {1.0, 2.4, {ts(50), 3, ts(120)}}, {2.6, 4.0, {ts(130), 4, ts(200)}}},
       3000,
       true},
      {"pairs, then unfinished text: the next window starts at the last closed timestamp",
       {ts(0), 1, ts(100), ts(100), 2, ts(200), ts(250), 3},
       0.0,
       3000,
       0,
       {{0.0, 2.0, {ts(0), 1, ts(100)}}, {2.0, 4.0, {ts(100), 2, ts(200)}}},
       400,
       false},
      {"pairs ending with a closed pair: the next window starts at its last timestamp",
       {ts(10), 1, ts(60), ts(60), 2, ts(90), ts(90)},
       12.5,
       3000,
       1250,
       {{12.7, 13.7, {ts(10), 1, ts(60)}}, {13.7, 14.3, {ts(60), 2, ts(90)}}},
       1250 + 180,
       false},
      {"text before the first timestamp: the first segment starts with the window, never before",
       {1, ts(50), ts(50), 2, ts(100)},
       10.0,
       3000,
       1000,
       {{10.0, 11.0, {1, ts(50)}}, {11.0, 12.0, {ts(50), 2, ts(100)}}},
       4000,
       true},
      {"no consecutive timestamps: one segment up to the last timestamp",
       {ts(0), 1, 2, ts(150)},
       4.0,
       3000,
       400,
       {{4.0, 7.0, {ts(0), 1, 2, ts(150)}}},
       3400,
       true},
      {"no timestamp at all: one segment over the whole window",
       {1, 2, 3},
       30.0,
       1100,
       3000,
       {{30.0, 41.0, {1, 2, 3}}},
       4100,
       false},
      {"only the zero timestamp: the window's duration",
       {ts(0), 1, 2},
       0.0,
       800,
       0,
       {{0.0, 8.0, {ts(0), 1, 2}}},
       800,
       false},
      {"no tokens: an empty segment over the window", {}, 0.0, 3000, 0, {{0.0, dur, {}}}, 3000, false},
  };
  const asr::SegmentSplitter splitter(kTs);
  for (const auto& c : cases) {
    // The window's duration in seconds follows from its frames: 1100 frames are 11 s, which is why
    // the case without timestamps ends at 30 + 11 = 41.
    const auto r = splitter.split(c.tokens, c.time_offset, c.segment_size, c.segment_size * 0.01, c.seek);
    // Must stop the test on a mismatch, since the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(r.segments.size(), c.segments.size()) << c.what;
    for (size_t i = 0; i < c.segments.size(); ++i) {
      EXPECT_NEAR(r.segments[i].start, c.segments[i].start, 1e-9) << c.what;
      EXPECT_NEAR(r.segments[i].end, c.segments[i].end, 1e-9) << c.what;
      EXPECT_EQ(r.segments[i].tokens, c.segments[i].tokens) << c.what;
      EXPECT_EQ(r.segments[i].seek, c.seek) << c.what;
    }
    EXPECT_EQ(r.next_seek, c.next_seek) << c.what;
    EXPECT_EQ(r.single_timestamp_ending, c.single_ending) << c.what;
  }
}

TEST(SegmentSplitter, TimesUseTheReferenceArithmetic) {
  // offset + position * 0.02 in double precision, e.g. 0.01 * 1234 + 7 * 0.02
  const asr::SegmentSplitter splitter(kTs);
  // The repeated ts(33) is where the tokens are cut, so the first segment runs from 12.34 + 0.14 =
  // 12.48 s to 12.34 + 0.66 = 13.00 s.
  const auto r = splitter.split({ts(7), 1, ts(33), ts(33), 2, ts(40)}, 1234 * 0.01, 3000, 30.0, 1234);
  // Compared exactly, unlike the cases above: the expected value is computed with the same
  // operations in the same order, and another order could round differently in the last bit.
  EXPECT_EQ(r.segments[0].start, 1234 * 0.01 + 7 * 0.02);
  EXPECT_EQ(r.segments[0].end, 1234 * 0.01 + 33 * 0.02);
}

}  // namespace
