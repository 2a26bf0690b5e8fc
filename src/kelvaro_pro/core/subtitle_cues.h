#pragma once
// Subtitle cues from segments: one per segment, or shaped to reading rules from the words'
// times (a segment without word times has its words' times estimated from its length, by
// characters); and their SRT and WebVTT text (the WebVTT optionally with karaoke tags).

#include <string>
#include <string_view>
#include <vector>

#include "kelvaro_pro/core/segment.h"
#include "kelvaro_pro/core/subtitle_options.h"

namespace kelvaro_pro::core {

struct Cue {
  double start = 0;
  double end = 0;
  std::vector<std::string> lines;        // without leading or trailing blanks
  std::vector<Word> words;               // the words shown, for karaoke tags (may be empty)
  std::vector<std::size_t> line_starts;  // index in `words` of each line's first word
};

// Columns the text takes on a screen: wide and full-width East Asian characters two, combining
// marks none, everything else one.
int display_width(std::string_view text);

// One cue per segment: its times, its trimmed text as one line, its words.
std::vector<Cue> segment_cues(const std::vector<Segment>& segments);

// Cues that keep to `options`: lines of at most max_line_width columns, at most max_lines lines,
// at most max_duration seconds, split first after sentence ends, then after clause punctuation,
// then at pauses, never inside a word (a word wider than a line stands alone); the lines of a cue
// balanced; a cue starts at its first word and ends at its last word, lengthened toward the
// minimum duration and the reading speed as far as the tail and the next word allow. Every word
// of the segments is shown once, in order.
std::vector<Cue> shaped_cues(const std::vector<Segment>& segments, const SubtitleOptions& options);

// The SRT text of the cues (numbered from 1, "," before the milliseconds).
std::string render_srt(const std::vector<Cue>& cues);
// The WebVTT text ("WEBVTT" header). With karaoke, each word after a cue's first is preceded by
// its start as a timestamp tag ("<00:00:01.250>word"), kept inside the cue and increasing.
std::string render_vtt(const std::vector<Cue>& cues, bool karaoke);

}  // namespace kelvaro_pro::core
