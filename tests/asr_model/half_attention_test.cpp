// Attention over keys/values kept as IEEE half against the float32 attention on the same numbers:
// a few queries (the decoding steps) and many (a prompt), window lengths that are and are not a
// multiple of the kernels' 16 keys.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "asr/ops/attention.h"
#include "asr/ops/half_attention.h"
#include "asr/primitives/float16.h"

namespace {

using asr::ops::Attention;
using asr::ops::HalfAttention;

TEST(HalfAttention, MatchesFloatAttentionOverTheSameHalfNumbers) {
  constexpr int kHeads = 8, kHeadDim = 64, kDim = kHeads * kHeadDim;
  if (!HalfAttention::available(kHeadDim)) GTEST_SKIP() << "this processor has no F16C/AVX2/FMA";
  struct Case {
    std::int64_t queries, frames;
  };
  for (const Case c : {Case{1, 1500}, Case{5, 1500}, Case{12, 37}, Case{7, 1}, Case{13, 1500}, Case{40, 250}}) {
    SCOPED_TRACE("queries " + std::to_string(c.queries) + ", frames " + std::to_string(c.frames));
    std::mt19937 gen(static_cast<unsigned>(c.queries * 7919 + c.frames));
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> q(c.queries * kDim), kv(c.frames * 2 * kDim);
    for (auto& x : q) x = normal(gen);
    for (auto& x : kv) x = 2.0f * normal(gen);

    std::vector<std::uint16_t> keys(HalfAttention::packed_size(c.frames, kHeads, kHeadDim));
    std::vector<std::uint16_t> values(keys.size());
    HalfAttention::pack({kv.data(), 2 * kDim}, {kv.data() + kDim, 2 * kDim}, c.frames, kHeads, kHeadDim,
                        keys.data(), values.data());
    // The float reference sees the numbers the half storage keeps.
    std::vector<float> rounded(kv.size());
    std::vector<float> widened_keys(keys.size()), widened_values(values.size());
    asr::half_to_float(keys.data(), widened_keys.data(), keys.size());
    asr::half_to_float(values.data(), widened_values.data(), values.size());
    for (int h = 0; h < kHeads; ++h)
      for (std::int64_t j = 0; j < c.frames; ++j)
        for (int d = 0; d < kHeadDim; ++d) {
          const std::int64_t head = h * kHeadDim * HalfAttention::padded(c.frames);
          rounded[j * 2 * kDim + h * kHeadDim + d] = widened_keys[head + (j / 16 * kHeadDim + d) * 16 + j % 16];
          rounded[j * 2 * kDim + kDim + h * kHeadDim + d] = widened_values[head + ((d / 16) * c.frames + j) * 16 + d % 16];
        }

    asr::Matmul matmul;
    Attention reference;
    std::vector<float> expected(c.queries * kDim), got(c.queries * kDim, -1.0f);
    const float scale = 0.125f;
    reference.full(matmul, {q.data(), kDim}, {rounded.data(), 2 * kDim}, {rounded.data() + kDim, 2 * kDim},
                   c.queries, c.frames, kHeads, kHeadDim, scale, expected.data(), kDim);
    HalfAttention half;
    Attention helper;
    half.run(matmul, helper, {q.data(), kDim}, c.queries, keys.data(), values.data(), c.frames, kHeads, kHeadDim,
             scale, got.data(), kDim);
    float worst = 0.0f;
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - expected[i]));
    EXPECT_LT(worst, 1e-4f);
    // And the half storage is close to the original float numbers.
    for (std::size_t i = 0; i < kv.size(); i += 97) EXPECT_NEAR(rounded[i], kv[i], std::fabs(kv[i]) / 1024 + 1e-7f);
  }
}

}  // namespace
