// The logits rules of a decoding step: suppressed tokens and Whisper's timestamp grammar.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "asr/decoding/no_speech_probe.h"
#include "asr/decoding/suppress_tokens.h"
#include "asr/decoding/timestamp_rules.h"

namespace {

// Vocabulary of the cases: text 0..4, eot 5, no_timestamps 6, timestamps 7..12
// (7 = 0.00 s); the latest allowed first timestamp is 9.
constexpr int V = 13, kEot = 5, kNoTs = 6, kTs = 7, kTsEnd = 12, kMaxInitial = 9;

std::set<int> allowed(const std::vector<float>& logits) {
  std::set<int> out;
  for (int i = 0; i < V; ++i)
    if (logits[static_cast<size_t>(i)] != asr::kDisabledLogit) out.insert(i);
  return out;
}

std::vector<float> row(float text, float eot, float ts) {
  std::vector<float> r(V, 0.f);
  for (int i = 0; i < kEot; ++i) r[static_cast<size_t>(i)] = text;
  r[kEot] = eot;
  r[kNoTs] = 1.f;
  for (int i = kTs; i <= kTsEnd; ++i) r[static_cast<size_t>(i)] = ts;
  return r;
}

TEST(TimestampRules, Grammar) {
  struct Case {
    const char* what;
    std::vector<int> generated;
    std::vector<float> logits;
    std::set<int> expected;
  };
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

TEST(TimestampRules, AppliesPerRowOfABatch) {
  asr::TimestampRules rules(kEot, kNoTs, kTs, kTsEnd, kMaxInitial);
  auto a = row(5, 5, 0), b = row(5, 5, 0);
  std::vector<float> both(a);
  both.insert(both.end(), b.begin(), b.end());
  rules.apply(2, both.data(), 2, V, {{8, 1}, {8, 9}});
  EXPECT_EQ(allowed({both.begin(), both.begin() + V}), (std::set<int>{0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12}));
  EXPECT_EQ(allowed({both.begin() + V, both.end()}), (std::set<int>{0, 1, 2, 3, 4, 5}));
}

TEST(SuppressTokens, AlwaysAndAtTheFirstStepOnly) {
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
  std::vector<float> later{0.f, 0.f, 0.f, 10.f};
  probe.apply(1, later.data(), 1, 4, {{1}});
  EXPECT_NEAR(probe.probability(), 0.5f, 1e-6);
}

}  // namespace
