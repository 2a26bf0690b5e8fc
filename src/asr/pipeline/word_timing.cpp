/*
 * Fits the aligned words of a window to its segments and corrects implausible times.
 * add_word_timestamps() derives a length limit from the median word, trims long words at sentence
 * ends, merges punctuation, then deals the words out to the segments in order by counting tokens.
 * Segment and word times are finally adjusted to each other, and the end of speech is carried from
 * segment to segment and back to the caller. The order matters, since trimming needs punctuation
 * still separate and dealing needs the token total kept by the merge.
 */
#include "asr/pipeline/word_timing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace asr {
namespace {

bool contains(const std::string& set, const std::string& text) { return set.find(text) != std::string::npos; }

std::string strip_blanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\n\r\f\v") - first + 1);
}

// Takes a copy because it sorts, and needs at least one value: n / 2 - 1 would wrap for none.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace

double round_hundredths(double x) {
  // printf rounds the exact binary value, ties to even, as Python's round() does.
  char text[64];
  // 0.125 is an exact tie and gives 0.12; 2.675 is stored slightly below its decimal value and
  // gives 2.67.
  std::snprintf(text, sizeof text, "%.2f", x);
  return std::strtod(text, nullptr);
}

void merge_punctuations(std::vector<WordTiming>& alignment, const std::string& prepended, const std::string& appended) {
  if (alignment.size() >= 2) {
    std::size_t j = alignment.size() - 1;
    // Goes from right to left with j held on the word that receives, so several opening marks in a
    // row pile up in front of it in their original order. Only text and tokens move; the receiver
    // keeps its own times and probability.
    for (std::size_t i = alignment.size() - 1; i-- > 0;) {
      WordTiming& previous = alignment[i];
      WordTiming& following = alignment[j];
      if (!previous.word.empty() && previous.word.front() == ' ' && contains(prepended, strip_blanks(previous.word))) {
        following.word = previous.word + following.word;
        following.tokens.insert(following.tokens.begin(), previous.tokens.begin(), previous.tokens.end());
        previous.word.clear();
        previous.tokens.clear();
      } else {
        j = i;
      }
    }
  }
  std::size_t i = 0;
  // Entries emptied by the first pass match as empty text and add nothing, so i stays on the last
  // real word and closing marks still reach it.
  for (std::size_t j = 1; j < alignment.size(); ++j) {
    WordTiming& previous = alignment[i];
    WordTiming& following = alignment[j];
    if ((previous.word.empty() || previous.word.back() != ' ') && contains(appended, following.word)) {
      previous.word += following.word;
      previous.tokens.insert(previous.tokens.end(), following.tokens.begin(), following.tokens.end());
      following.word.clear();
      following.tokens.clear();
    } else {
      i = j;
    }
  }
}

double add_word_timestamps(std::vector<WindowWords>& segments, std::vector<WordTiming> alignment, double time_offset,
                           double last_speech_timestamp, const std::string& prepended, const std::string& appended,
                           int eot) {
  if (segments.empty()) return last_speech_timestamp;
  std::vector<double> durations;
  // Zero-length words are left out, as they would pull the median down.
  for (const auto& w : alignment)
    if (w.end - w.start != 0) durations.push_back(w.end - w.start);
  // The cap of 0.7 s bounds the limit below at 1.4 s, even in a window of slow words.
  const double median_duration = std::min(0.7, durations.empty() ? 0.0 : median(durations));
  const double max_duration = median_duration * 2;

  // Words at sentence ends are no longer than twice the median word.
  if (!durations.empty()) {
    static const std::string kSentenceEnds = ".。!！?？";
    // With a limit of 0.6, a full stop timed 2.0 to 4.0 now ends at 2.6, while a word after it
    // with those times starts at 3.4.
    for (std::size_t i = 1; i < alignment.size(); ++i) {
      if (alignment[i].end - alignment[i].start <= max_duration) continue;
      if (contains(kSentenceEnds, alignment[i].word))
        alignment[i].end = alignment[i].start + max_duration;
      else if (contains(kSentenceEnds, alignment[i - 1].word))
        alignment[i].start = alignment[i].end - max_duration;
    }
  }
  // Has to follow the trimming above, which recognises sentence ends only while the mark is an
  // entry of its own.
  merge_punctuations(alignment, prepended, appended);

  // Runs on across the segments, so each one continues where the last stopped.
  std::size_t word_index = 0;
  for (auto& segment : segments) {
    // Timestamp tokens lie above eot and are absent from the alignment, so counting them would
    // take words from the next segment.
    const auto text_count = static_cast<std::size_t>(
        std::count_if(segment.tokens.begin(), segment.tokens.end(), [eot](int t) { return t < eot; }));
    std::size_t saved = 0;
    std::vector<TranscribedWord> words;
    while (word_index < alignment.size() && saved < text_count) {
      const WordTiming& timing = alignment[word_index];
      if (!timing.word.empty())
        words.push_back({round_hundredths(time_offset + timing.start), round_hundredths(time_offset + timing.end),
                         timing.word, timing.probability});
      // Emptied entries add 0 here, as their tokens are counted with the word they joined.
      saved += timing.tokens.size();
      ++word_index;
    }
    // A segment without words keeps its times and leaves the end of speech alone. As an example of
    // the start rule, with a median of 0.3, a segment at 5.0 and a first word from 4.2 to 5.4, the
    // word's start moves to 5.0.
    if (!words.empty()) {
      // The first and second words after a pause are no longer than twice the median word.
      if (words[0].end - last_speech_timestamp > median_duration * 4 &&
          (words[0].end - words[0].start > max_duration ||
           (words.size() > 1 && words[1].end - words[0].start > max_duration * 2))) {
        if (words.size() > 1 && words[1].end - words[1].start > max_duration) {
          // With a limit of 0.6 and a second word from 10.0 to 11.0, the boundary is 10.4, and the
          // first word then starts at 9.8. Half the end time wins only when the word ends before
          // twice the limit.
          const double boundary = std::max(words[1].end / 2, words[1].end - max_duration);
          words[0].end = words[1].start = boundary;
        }
        // Uses the end just moved above, so it must come after it.
        words[0].start = std::max(0.0, words[0].end - max_duration);
      }
      // The segment's own start where its first word starts far before it, else the word's.
      if (segment.start < words[0].end && segment.start - 0.5 > words[0].start)
        words[0].start = std::max(0.0, std::min(words[0].end - median_duration, segment.start));
      else
        segment.start = words[0].start;
      // Likewise at the end.
      if (segment.end > words.back().start && segment.end + 0.5 < words.back().end)
        words.back().end = std::max(words.back().start + median_duration, segment.end);
      else
        segment.end = words.back().end;
      // The next segment measures its pause from here, after the end has been adjusted.
      last_speech_timestamp = segment.end;
    }
    segment.words = std::move(words);
  }
  return last_speech_timestamp;
}

std::optional<double> last_word_end(const std::vector<WindowWords>& segments) {
  for (auto s = segments.rbegin(); s != segments.rend(); ++s)
    if (!s->words.empty()) return s->words.back().end;
  if (segments.empty()) return std::nullopt;
  return segments.back().end;
}

}  // namespace asr
