// The steps of word timing on small inputs whose answers are worked out by hand: the median
// filter's mirrored edges, the warping path's tie rules, punctuation merging, the runtimes'
// rounding, the corrections of long words at pauses and segment edges, and the alignment heads
// of OpenAI checkpoints.

#include <gtest/gtest.h>

#include "asr/models/openai_alignment_heads.h"
#include "asr/pipeline/word_aligner.h"
#include "asr/pipeline/word_timing.h"

namespace {

using asr::WordAligner;
using asr::WordTiming;

TEST(MedianFilter, MirrorsTheEdgesWithoutRepeatingThem) {
  std::vector<float> v{1, 5, 2, 8, 3, /* second row */ 0, 0, 9, 0, 0};
  WordAligner::median_filter(v, 2, 5, 3);
  EXPECT_EQ(v, (std::vector<float>{5, 2, 5, 3, 8, 0, 0, 0, 0, 0}));
}

TEST(MedianFilter, LeavesRowsNoLongerThanHalfTheWidth) {
  std::vector<float> v{3, 1, 2};
  WordAligner::median_filter(v, 1, 3, 7);
  EXPECT_EQ(v, (std::vector<float>{3, 1, 2}));
}

// The expected paths are those of openai-whisper's dtw_cpu on the same matrices.
TEST(DtwPath, FollowsTheCheapCellsAndEndsInTheCorner) {
  // Rows are tokens, columns frames: token 0 is cheap on frames 0-1, token 1 on frames 2-3. The
  // path steps down at frame 1 (a tie between staying and moving on goes to the move).
  const std::vector<float> costs{-1, -1, 0, 0, /**/ 0, 0, -1, -1};
  const auto path = WordAligner::dtw_path(costs, 2, 4);
  EXPECT_EQ(path, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 1}, {1, 2}, {1, 3}}));
}

TEST(DtwPath, EqualCostsGoDownFirst) {
  // All costs equal: no diagonal wins a tie, and the backtrace from the corner runs left along
  // the last row, so the first token takes one frame.
  const std::vector<float> costs(6, 0.0f);
  const auto path = WordAligner::dtw_path(costs, 2, 3);
  EXPECT_EQ(path, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 1}, {1, 2}}));
}

TEST(RoundHundredths, RoundsTheExactBinaryValueTiesToEven) {
  EXPECT_DOUBLE_EQ(asr::round_hundredths(0.125), 0.12);  // exact tie: to even
  EXPECT_DOUBLE_EQ(asr::round_hundredths(0.375), 0.38);  // exact tie: to even
  EXPECT_DOUBLE_EQ(asr::round_hundredths(2.675), 2.67);  // 2.67499999...
  EXPECT_DOUBLE_EQ(asr::round_hundredths(1.005), 1.0);   // 1.00499999...
  EXPECT_DOUBLE_EQ(asr::round_hundredths(10.02 + 0.3), 10.32);
}

std::vector<WordTiming> words(std::initializer_list<std::string> texts) {
  std::vector<WordTiming> out;
  int token = 0;
  for (const auto& t : texts) out.push_back({t, {token++}, 0, 0, 1});
  return out;
}

std::vector<std::string> texts(const std::vector<WordTiming>& ws) {
  std::vector<std::string> out;
  for (const auto& w : ws) out.push_back(w.word);
  return out;
}

TEST(MergePunctuations, TableOfCases) {
  const std::string pre = "\"'“¿([{-", post = "\"'.。,，!！?？:：”)]}、";
  struct Row {
    std::vector<WordTiming> in;
    std::vector<std::string> out;
  };
  const std::vector<Row> rows{
      {words({" Hello", ",", " world", "."}), {" Hello,", "", " world.", ""}},
      {words({" He", " said", " \"", "yes", "\""}), {" He", " said", "", " \"yes\"", ""}},
      {words({" ¿", "Qué", "?"}), {"", " ¿Qué?", ""}},
      // A word ending in a blank takes no punctuation after it.
      {words({" a ", "."}), {" a ", "."}},
      // "3.5" is one word: nothing to merge.
      {words({" 3.5", " dollars"}), {" 3.5", " dollars"}},
  };
  for (auto row : rows) {
    asr::merge_punctuations(row.in, pre, post);
    EXPECT_EQ(texts(row.in), row.out);
  }
  auto merged = words({" (", "a", ")"});
  asr::merge_punctuations(merged, pre, post);
  EXPECT_EQ(merged[1].tokens, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(merged[0].tokens.empty());
}

TEST(AddWordTimestamps, SegmentTimesFollowTheirWords) {
  // Two segments of one window at 10 s; tokens 0-2 text, 100 the end of text.
  std::vector<asr::WindowWords> segments{{10.0, 11.0, {100, 0, 1, 100}, {}}, {11.0, 12.0, {100, 2, 100}, {}}};
  std::vector<WordTiming> alignment{
      {" One", {0}, 0.2, 0.5, 0.9}, {" two", {1}, 0.5, 0.9, 0.8}, {" three", {2}, 1.1, 1.6, 0.7}};
  const double last = asr::add_word_timestamps(segments, alignment, 10.0, 9.5, "", ".", 100);
  ASSERT_EQ(segments[0].words.size(), 2u);
  ASSERT_EQ(segments[1].words.size(), 1u);
  EXPECT_DOUBLE_EQ(segments[0].start, 10.2);
  EXPECT_DOUBLE_EQ(segments[0].end, 10.9);
  EXPECT_DOUBLE_EQ(segments[1].start, 11.1);
  EXPECT_DOUBLE_EQ(segments[1].end, 11.6);
  EXPECT_DOUBLE_EQ(last, 11.6);
  EXPECT_EQ(asr::last_word_end(segments), 11.6);
}

TEST(AddWordTimestamps, AFirstWordLongAfterAPauseIsShortened) {
  // Median word 0.3 s: a first word of 2 s right after 5 s of silence starts 0.6 s before its end.
  std::vector<asr::WindowWords> segments{{0.0, 8.0, {0, 1, 2}, {}}};
  std::vector<WordTiming> alignment{{" Long", {0}, 5.0, 7.0, 1}, {" a", {1}, 7.0, 7.3, 1}, {" b", {2}, 7.3, 7.6, 1}};
  asr::add_word_timestamps(segments, alignment, 0.0, 0.0, "", "", 100);
  ASSERT_EQ(segments[0].words.size(), 3u);
  EXPECT_NEAR(segments[0].words[0].start, 6.4, 1e-9);
  EXPECT_NEAR(segments[0].start, 6.4, 1e-9);
}

}  // namespace

namespace {

TEST(OpenAiAlignmentHeads, TheSizeNamedByTheFileElseTheOnlySizeOfItsShape) {
  asr::WhisperDims base;  // base's shape: 6 layers of 8 heads, 512 wide, multilingual
  const std::vector<std::pair<int, int>> base_heads{{3, 1}, {4, 2}, {4, 3}, {4, 7}, {5, 1}, {5, 2}, {5, 4}, {5, 6}};
  EXPECT_EQ(asr::openai_alignment_heads("base"), base_heads);
  EXPECT_EQ(asr::openai_alignment_heads_for("/models/base.pt", base), base_heads);
  EXPECT_EQ(asr::openai_alignment_heads_for("/models/my-copy.pt", base), base_heads) << "one size has this shape";
  EXPECT_EQ(asr::openai_alignment_heads("turbo"), asr::openai_alignment_heads("large-v3-turbo"));
  EXPECT_TRUE(asr::openai_alignment_heads("huge").empty());

  asr::WhisperDims large;
  large.n_text_layer = 32;
  large.n_text_head = 20;
  large.n_text_state = 1280;
  // large-v1 and large-v2 share their shape: only the name tells them apart.
  EXPECT_EQ(asr::openai_alignment_heads_for("/m/large-v2.pt", large), asr::openai_alignment_heads("large-v2"));
  EXPECT_TRUE(asr::openai_alignment_heads_for("/m/whisper.pt", large).empty());
  // A name that does not fit the shape is not believed.
  EXPECT_TRUE(asr::openai_alignment_heads_for("/m/base.pt", large).empty());
}

}  // namespace
