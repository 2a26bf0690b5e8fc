// The logits rules of a decoding step: suppressed tokens and Whisper's timestamp grammar.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>

#include "asr/decoding/log_softmax.h"
#include "asr/decoding/no_speech_probe.h"
#include "asr/decoding/suppress_tokens.h"
#include "asr/decoding/timestamp_rules.h"
#include "asr/ops/fast_exp.h"

namespace {

// Vocabulary of the cases: text 0..4, eot 5, no_timestamps 6, timestamps 7..12
// (7 = 0.00 s); the latest allowed first timestamp is 9.
constexpr int V = 13, kEot = 5, kNoTs = 6, kTs = 7, kTsEnd = 12, kMaxInitial = 9;

// Reads the outcome of a rule back from the logits: a rule forbids a token by overwriting its
// logit with kDisabledLogit, so the ids still holding another value are the allowed ones.
std::set<int> allowed(const std::vector<float>& logits) {
  std::set<int> out;
  for (int i = 0; i < V; ++i)
    if (logits[static_cast<size_t>(i)] != asr::kDisabledLogit) out.insert(i);
  return out;
}

// Builds one row of logits with a single value per kind of token. The no-timestamps token gets 1,
// so its absence from an expected set means that a rule disabled it.
std::vector<float> row(float text, float eot, float ts) {
  std::vector<float> r(V, 0.f);
  for (int i = 0; i < kEot; ++i) r[static_cast<size_t>(i)] = text;
  r[kEot] = eot;
  r[kNoTs] = 1.f;
  for (int i = kTs; i <= kTsEnd; ++i) r[static_cast<size_t>(i)] = ts;
  return r;
}

// Each case gives the tokens generated so far and the raw logits, and lists the ids that must
// survive the rules.
TEST(TimestampRules, Grammar) {
  struct Case {
    const char* what;
    std::vector<int> generated;
    std::vector<float> logits;
    std::set<int> expected;
  };
  // A timestamp is forced by the summed probability of the timestamps, not by the best single one.
  // With row(0, 0, 3) the five from 8 to 12 together reach 3 + ln 5 = 4.61, above the text's 0.
  // With row(2.5, 0, 0.7) even all six reach only 0.7 + ln 6 = 2.49, just below 2.5, so text stays
  // allowed. In the row(5, 5, 0) cases the sum is far below 5, which leaves the grammar alone to
  // decide.
  const std::vector<Case> cases = {
      {"first token: a timestamp no later than the maximum initial one", {}, row(5, 5, 0), {7, 8, 9}},
      {"after the first timestamp: text or end (no decrease, no second timestamp)",
       {8},
       row(5, 5, 0),
       {0, 1, 2, 3, 4, 5}},
      {"after text: text, end or a timestamp not before the last one",
       {8, 1},
       row(5, 5, 0),
       {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12}},
      {"after a single timestamp: its partner or end", {8, 1, 10}, row(5, 5, 0), {5, 10, 11, 12}},
      {"after a closed pair: no timestamp", {8, 1, 10, 10}, row(5, 5, 0), {0, 1, 2, 3, 4, 5}},
      {"timestamps together more likely than any text token: a timestamp is forced",
       {8, 1},
       row(0, 0, 3),
       {8, 9, 10, 11, 12}},
      {"timestamps together less likely than the best text token: nothing forced",
       {8, 1},
       row(2.5f, 0, 0.7f),
       {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12}},
  };
  asr::TimestampRules rules(kEot, kNoTs, kTs, kTsEnd, kMaxInitial);
  for (const auto& c : cases) {
    // apply edits the logits in place, and the cases are const, so it works on a copy.
    auto logits = c.logits;
    rules.apply(static_cast<int>(c.generated.size()), logits.data(), 1, V, {c.generated});
    EXPECT_EQ(allowed(logits), c.expected) << c.what;
  }
}

TEST(TimestampRules, StrictlyIncreasingAfterTextAsOpenAiWhisper) {
  // openai-whisper: a timestamp after text must be later than the last one; only the partner of
  // a single timestamp may repeat it.
  struct Case {
    const char* what;
    std::vector<int> generated;
    std::set<int> expected;
  };
  // The strict mode differs after text: {8, 1} now starts at 9 where the default still allows 8,
  // and {8, 1, 10, 10, 2} starts at 11. A lone timestamp 10 may still be repeated, or its pair
  // could not close at the same time.
  const std::vector<Case> cases = {
      {"after text: a later timestamp only", {8, 1}, {0, 1, 2, 3, 4, 5, 9, 10, 11, 12}},
      {"after a single timestamp: its partner (the same time) or end", {8, 1, 10}, {5, 10, 11, 12}},
      {"after a closed pair and text: later than the pair", {8, 1, 10, 10, 2}, {0, 1, 2, 3, 4, 5, 11, 12}},
  };
  asr::TimestampRules rules(kEot, kNoTs, kTs, kTsEnd, kMaxInitial, /*strictly_increasing=*/true);
  for (const auto& c : cases) {
    auto logits = row(5, 5, 0);
    rules.apply(static_cast<int>(c.generated.size()), logits.data(), 1, V, {c.generated});
    EXPECT_EQ(allowed(logits), c.expected) << c.what;
  }
}

// Both rows hold the same logits, so a different outcome can come only from each row's own
// history: {8, 1} ends in text, while {8, 9} ends in two timestamps, which count as a closed pair.
TEST(TimestampRules, AppliesPerRowOfABatch) {
  asr::TimestampRules rules(kEot, kNoTs, kTs, kTsEnd, kMaxInitial);
  auto a = row(5, 5, 0), b = row(5, 5, 0);
  std::vector<float> both(a);
  both.insert(both.end(), b.begin(), b.end());
  // The rows lie one after the other in a flat buffer, V floats apart; the first argument is the
  // number of tokens generated so far, the same for both.
  rules.apply(2, both.data(), 2, V, {{8, 1}, {8, 9}});
  EXPECT_EQ(allowed({both.begin(), both.begin() + V}), (std::set<int>{0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12}));
  EXPECT_EQ(allowed({both.begin() + V, both.end()}), (std::set<int>{0, 1, 2, 3, 4, 5}));
}

TEST(SuppressTokens, AlwaysAndAtTheFirstStepOnly) {
  // The first list holds at every step, the second only at step 0. Step 0 therefore loses 0, 2, 5
  // and 11, and step 1 only 2 and 11.
  asr::SuppressTokens s({2, 11}, {kEot, 0});
  auto first = row(1, 1, 1);
  s.apply(0, first.data(), 1, V, {{}});
  EXPECT_EQ(allowed(first), (std::set<int>{1, 3, 4, 6, 7, 8, 9, 10, 12}));
  auto later = row(1, 1, 1);
  s.apply(1, later.data(), 1, V, {{3}});
  EXPECT_EQ(allowed(later), (std::set<int>{0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 12}));
}

TEST(NoSpeechProbe, SoftmaxOfTheFirstStepOnly) {
  asr::NoSpeechProbe probe(3);
  std::vector<float> logits{0.f, 0.f, 0.f, std::log(3.f)};  // 3 / (1 + 1 + 1 + 3)
  probe.apply(0, logits.data(), 1, 4, {{}});
  ASSERT_TRUE(probe.has_value());
  EXPECT_NEAR(probe.probability(), 0.5f, 1e-6);
  // At step 1 token 3 would have a probability near 1, so a reading that stays at 0.5 shows that
  // the probe keeps its value from step 0.
  std::vector<float> later{0.f, 0.f, 0.f, 10.f};
  probe.apply(1, later.data(), 1, 4, {{1}});
  EXPECT_NEAR(probe.probability(), 0.5f, 1e-6);
}

// The vectorised exponential against the library's, over the whole range a shifted score can
// take, and the log-softmax of a vocabulary-sized row (with disabled tokens) against one
// computed in double.
TEST(FastExp, MatchesTheLibraryExponential) {
  std::vector<float> x;
  for (float v = -87.0f; v <= 0.0f; v += 0.0137f) x.push_back(v);
  for (float v : {0.0f, -1e-8f, -0.5f, -0.34657359f, -0.34657360f, -20.f}) x.push_back(v);
  // exp_in_place overwrites its input and returns the sum of the results, so x is kept for the
  // comparison and for sum_exp below.
  std::vector<float> e = x;
  const double sum = asr::ops::exp_in_place(e.data(), static_cast<std::int64_t>(e.size()), 0.0f);
  double expected_sum = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double want = std::exp(double(x[i]));
    expected_sum += want;
    // The tolerance is relative because the results run from about 1.6e-38 up to 1; a fixed one
    // would accept anything at the small end.
    ASSERT_NEAR(e[i], want, want * 4e-7) << "exp(" << x[i] << ")";
  }
  EXPECT_NEAR(sum, expected_sum, expected_sum * 1e-6);
  EXPECT_NEAR(asr::ops::sum_exp(x.data(), static_cast<std::int64_t>(x.size()), 0.0f), expected_sum,
              expected_sum * 1e-6);
  // Disabled and infinitely unlikely scores add nothing.
  const float far[] = {asr::kDisabledLogit, -std::numeric_limits<float>::infinity(), 0.0f};
  EXPECT_NEAR(asr::ops::sum_exp(far, 3, 0.0f), 1.0, 1e-30 + 1e-12);
  EXPECT_EQ(asr::ops::max_value(far, 3), 0.0f);
}

TEST(FastExp, LogSoftmaxOfAVocabularyRow) {
  // The fixed seed gives the same scores on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::normal_distribution<float> score(0.f, 4.f);
  std::vector<float> r(51865);
  for (auto& v : r) v = score(rng);
  for (int i = 0; i < 51865; i += 97) r[static_cast<size_t>(i)] = asr::kDisabledLogit;
  // Taken after tokens were disabled, so the maximum is that of the scores still in play.
  const float max_v = *std::max_element(r.begin(), r.end());
  double sum = 0;
  // The reference is v - max - log(sum of exp(v - max)). Subtracting the maximum makes the largest
  // term 1, so the sum can't overflow.
  for (float v : r) sum += std::exp(double(v) - max_v);
  std::vector<float> got = r;
  asr::log_softmax_row(got.data(), static_cast<int>(got.size()));
  // Checks a sample of the row; 13 and 97 share no factor, so only some of the sampled positions
  // fall on disabled tokens, which are skipped.
  for (std::size_t i = 0; i < r.size(); i += 13) {
    if (r[i] == asr::kDisabledLogit) continue;
    ASSERT_NEAR(got[i], double(r[i]) - max_v - std::log(sum), 2e-5) << i;
  }
}

}  // namespace
