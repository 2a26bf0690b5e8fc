#pragma once
// How SRT and WebVTT cues are made from a transcription: one cue per segment (the default,
// unchanged output) or cues shaped to reading rules, and WebVTT with per-word timestamp tags.

namespace kelvaro_pro::core {

struct SubtitleOptions {
  bool shape = false;                  // cues shaped to the reading rules below instead of one per segment
  int max_line_width = 42;             // display columns per line (wide East Asian characters count two)
  int max_lines = 2;                   // lines per cue
  double max_duration = 7.0;           // seconds a cue lasts at most (a single long word may need more)
  double min_duration = 1.0;           // seconds a cue lasts at least, where the next word leaves room
  double max_chars_per_second = 20.0;  // reading speed a cue's length keeps to, where the next word leaves room
  double pause = 0.5;                  // seconds of silence between two words that make a place to split
  double tail = 0.5;                   // seconds a cue may stay after its last word (never into the next word)
  bool karaoke = false;                // the .vtt cues carry a timestamp tag before each word (word timing)

  bool operator==(const SubtitleOptions&) const = default;
};

}  // namespace kelvaro_pro::core
