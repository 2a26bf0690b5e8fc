/*
 * Turns the tokens of one decoded window into timed segments and the frame where the next window
 * starts. Tokens from timestamp_begin_ upwards are times, lower ones are text. A first pass looks
 * for touching timestamps; with them the tokens are cut into slices, without them they stay one
 * segment.
 */
#include "asr/pipeline/segment_splitter.h"

#include <cstddef>

using std::size_t;

namespace asr {

WindowSplit SegmentSplitter::split(const std::vector<int>& tokens, double time_offset, int segment_size,
                                   double segment_duration, int seek) const {
  WindowSplit out;
  const int tb = timestamp_begin_;
  const size_t n = tokens.size();
  out.single_timestamp_ending = n >= 2 && tokens[n - 2] < tb && tb <= tokens[n - 1];

  // Holds the index of the second timestamp of each touching pair, so a cut leaves the closing one
  // at the end of its slice and the opening one at the front of the next.
  std::vector<size_t> consecutive;
  for (size_t i = 1; i < n; ++i)
    if (tokens[i] >= tb && tokens[i - 1] >= tb) consecutive.push_back(i);

  if (!consecutive.empty()) {
    std::vector<size_t> slices = consecutive;
    if (out.single_timestamp_ending) slices.push_back(n);
    size_t last_slice = 0;
    for (const size_t current : slices) {
      WindowSegment seg;
      seg.tokens.assign(tokens.begin() + static_cast<std::ptrdiff_t>(last_slice),
                        tokens.begin() + static_cast<std::ptrdiff_t>(current));
      // Only the first slice can begin with text (when the first step could not choose a
      // timestamp): it starts with its window. Every slice ends with a timestamp.
      const int start_pos = seg.tokens.front() >= tb ? seg.tokens.front() - tb : 0;
      const int end_pos = seg.tokens.back() - tb;
      seg.seek = seek;
      seg.start = time_offset + start_pos * kTimePrecision;
      seg.end = time_offset + end_pos * kTimePrecision;
      out.segments.push_back(std::move(seg));
      last_slice = current;
    }
    if (out.single_timestamp_ending) {
      out.next_seek = seek + segment_size;
    } else {
      // If the last cut follows tb + 100, the next window starts 100 * 2 = 200 frames after seek.
      const int last_pos = tokens[last_slice - 1] - tb;
      out.next_seek = seek + last_pos * kInputStride;
    }
  } else {
    double duration = segment_duration;
    int last_ts = -1;
    for (const int t : tokens)
      if (t >= tb) last_ts = t;
    // A last timestamp equal to tb would make the segment zero seconds long, so the full duration
    // stays.
    if (last_ts >= 0 && last_ts != tb) duration = (last_ts - tb) * kTimePrecision;
    WindowSegment seg;
    seg.seek = seek;
    seg.start = time_offset;
    seg.end = time_offset + duration;
    seg.tokens = tokens;
    out.segments.push_back(std::move(seg));
    out.next_seek = seek + segment_size;
  }
  return out;
}

}  // namespace asr
