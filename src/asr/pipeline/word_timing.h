#pragma once
// From the aligned words of one window to the words of its segments, with the reference
// runtimes' corrections: words at sentence ends and after pauses no longer than twice the median
// word, punctuation merged into its word, and the segment's times moved to its first and last
// words (or the words' to the segment's, where a word runs far past it).

#include <optional>
#include <string>
#include <vector>

#include "asr/pipeline/transcribed_segment.h"
#include "asr/pipeline/word_aligner.h"

namespace asr {

// A segment of the window being timed: its times (changed to follow its words) and tokens.
struct WindowWords {
  double start = 0;
  double end = 0;
  std::vector<int> tokens;  // as decoded, timestamps included
  std::vector<TranscribedWord> words;
};

// Python's round(x, 2): to the nearest hundredth of the double's exact value, ties to even.
double round_hundredths(double x);

// Punctuation of `prepended` that starts a word (after a blank) joins the word after it, and
// punctuation of `appended` joins the word before it; the emptied entries stay, with no text and
// no tokens. "In" is the runtimes' test: a substring of the set (so an empty word is in every set).
void merge_punctuations(std::vector<WordTiming>& alignment, const std::string& prepended, const std::string& appended);

// Gives each segment its words (`alignment`: the window's, relative to `time_offset`, the
// window's start in seconds) and returns the new end of speech (`last_speech_timestamp`
// advanced to each segment with words). `eot`: the first token that is not text.
double add_word_timestamps(std::vector<WindowWords>& segments, std::vector<WordTiming> alignment, double time_offset,
                           double last_speech_timestamp, const std::string& prepended, const std::string& appended,
                           int eot);

// The end of the last word of the last segment that has words; else the last segment's end;
// nullopt without segments.
std::optional<double> last_word_end(const std::vector<WindowWords>& segments);

}  // namespace asr
