#pragma once
// Cuts the tokens of one decoded window into timed segments at its timestamp pairs, and says
// where the next window starts.

#include <vector>

namespace asr {

struct WindowSegment {
  int seek = 0;
  double start = 0;
  double end = 0;
  std::vector<int> tokens;
};

struct WindowSplit {
  std::vector<WindowSegment> segments;
  int next_seek = 0;
  bool single_timestamp_ending = false;
};

class SegmentSplitter {
 public:
  static constexpr double kTimePrecision = 0.02;  // seconds per timestamp token
  static constexpr int kInputStride = 2;          // mel frames per timestamp token

  explicit SegmentSplitter(int timestamp_begin) : timestamp_begin_(timestamp_begin) {}

  // `tokens`: the window's generated tokens; `time_offset`: the window's start in seconds;
  // `segment_size`: its content frames; `segment_duration`: their duration in seconds.
  //  - With consecutive timestamps (a closed pair followed by an opening one), every span up to
  //    such a place is a segment; after a single trailing timestamp the whole window is consumed,
  //    otherwise the next window starts at the last closed timestamp (the unfinished tail is
  //    decoded again).
  //  - Without them the whole window is one segment, ending at its last timestamp when that is
  //    not 0, else at the window's end; the next window starts after this one.
  WindowSplit split(const std::vector<int>& tokens, double time_offset, int segment_size, double segment_duration,
                    int seek) const;

 private:
  int timestamp_begin_;
};

}  // namespace asr
