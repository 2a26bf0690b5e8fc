#pragma once
// Times the words of one decoded window from the model's attention over the audio, as both
// reference runtimes do with word timing: the window's text is fed again after the start of
// transcript and <|notimestamps|>; the attention of the alignment heads (softmax over the
// window's content frames, normalised over the tokens, median-filtered along time, averaged over
// the heads) is followed by dynamic time warping from token to frame; the words then start and
// end where the path enters their first token and the token after their last.

#include <string>
#include <utility>
#include <vector>

#include "asr/models/whisper_model.h"
#include "asr/tokenizer/tokenizer.h"

namespace asr {

// A word (or a run of punctuation) of the aligned text, times relative to the window's start.
struct WordTiming {
  std::string word;
  std::vector<int> tokens;
  double start = 0;
  double end = 0;
  double probability = 0;  // mean of its tokens' probabilities
};

class WordAligner {
 public:
  static constexpr int kMedianFilterWidth = 7;
  static constexpr double kTokensPerSecond = 50.0;  // encoder positions per second

  // `heads`: (decoder layer, head) pairs; empty: every head of the second half of the layers (as
  // the runtimes take for a model that names none).
  WordAligner(WhisperModel& model, const Tokenizer& tokenizer, std::vector<std::pair<int, int>> heads);

  // `sot_sequence`: the start of transcript with language and task (no previous text);
  // `text_tokens`: the window's text tokens (below end of text); `num_frames`: its content frames
  // (10 ms). Empty when there is no text.
  std::vector<WordTiming> align(const EncoderOutput& encoded, const std::vector<int>& sot_sequence,
                                const std::vector<int>& text_tokens, int num_frames, const std::string& language) const;

  const std::vector<std::pair<int, int>>& heads() const { return heads_; }

  // The steps, for tests.
  // Median of each window of `width` values along rows of [rows x cols], the edges mirrored
  // (without repeating the edge value); rows no longer than width / 2 are left as they are.
  static void median_filter(std::vector<float>& values, std::int64_t rows, std::int64_t cols, int width);
  // The cheapest monotonic path through [rows x cols] costs from (0, 0) to the last cell (steps:
  // diagonal, down, right; ties go right, then down), as (row, column) pairs in order.
  static std::vector<std::pair<int, int>> dtw_path(const std::vector<float>& costs, int rows, int cols);
  // The words of the tokens and the tokens of each word: split where the decoded text is whole
  // UTF-8, then (except in languages written without blanks) joined again up to each blank,
  // punctuation or special token.
  static std::pair<std::vector<std::string>, std::vector<std::vector<int>>> split_to_word_tokens(
      const Tokenizer& tokenizer, const std::vector<int>& tokens, const std::string& language);

 private:
  WhisperModel& model_;
  const Tokenizer& tokenizer_;
  std::vector<std::pair<int, int>> heads_;
};

}  // namespace asr
