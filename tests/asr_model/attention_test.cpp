// Attention of every query to every key (the encoder's), by whole score matrices and by blocks of
// queries, against the same sums taken in double.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "asr/device/cpu_device.h"
#include "asr/ops/attention.h"
#include "asr/primitives/matmul.h"

namespace {

struct Shape {
  std::int64_t tq, tk;
  int heads;
  float spread;  // scores' magnitude: large values make the softmax nearly one-hot
  float offset;  // added to every key's first feature, with that query feature set to 1: every
                 // score moves by the same amount, which the softmax must not see
};

// q, k, v side by side in rows of 3 * heads * 64, as the encoder's projection writes them.
struct Inputs {
  Shape shape;
  std::vector<float> qkv;
  std::int64_t ld() const { return 3LL * shape.heads * 64; }
  asr::ops::HeadsView q() const { return {qkv.data(), ld()}; }
  asr::ops::HeadsView k() const { return {qkv.data() + shape.heads * 64, ld()}; }
  asr::ops::HeadsView v() const { return {qkv.data() + 2 * shape.heads * 64, ld()}; }
};

Inputs make_inputs(const Shape& s, unsigned seed) {
  Inputs in{s, {}};
  const std::int64_t rows = std::max(s.tq, s.tk), d = s.heads * 64;
  in.qkv.resize(static_cast<std::size_t>(rows * in.ld()));
  std::mt19937 gen(seed);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  for (auto& x : in.qkv) x = normal(gen);
  for (std::int64_t t = 0; t < rows; ++t)
    for (int h = 0; h < s.heads; ++h) {
      float* q = in.qkv.data() + t * in.ld() + h * 64;
      for (int c = 0; c < 64; ++c) q[c] *= s.spread;
      q[0] = 1.0f;
      q[d] = s.offset;  // the key's first feature
    }
  return in;
}

// softmax(q k^T * scale) v in double.
std::vector<double> reference(const Inputs& in, float scale) {
  const auto& s = in.shape;
  const std::int64_t d = s.heads * 64;
  std::vector<double> out(static_cast<std::size_t>(s.tq * d)), p(static_cast<std::size_t>(s.tk));
  for (int h = 0; h < s.heads; ++h)
    for (std::int64_t i = 0; i < s.tq; ++i) {
      double top = -INFINITY;
      for (std::int64_t j = 0; j < s.tk; ++j) {
        double dot = 0;
        for (int c = 0; c < 64; ++c)
          dot += static_cast<double>(in.q().data[i * in.ld() + h * 64 + c]) * in.k().data[j * in.ld() + h * 64 + c];
        p[static_cast<std::size_t>(j)] = dot * scale;
        top = std::max(top, dot * scale);
      }
      double sum = 0;
      for (auto& x : p) sum += (x = std::exp(x - top));
      for (int c = 0; c < 64; ++c) {
        double acc = 0;
        for (std::int64_t j = 0; j < s.tk; ++j)
          acc += p[static_cast<std::size_t>(j)] * in.v().data[j * in.ld() + h * 64 + c];
        out[static_cast<std::size_t>(i * d + h * 64 + c)] = acc / sum;
      }
    }
  return out;
}

// Largest difference from the reference, relative to the reference's largest magnitude.
double relative_error(const std::vector<float>& got, const std::vector<double>& want) {
  double diff = 0, scale = 1e-30;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (!std::isfinite(got[i])) return INFINITY;
    diff = std::max(diff, std::abs(got[i] - want[i]));
    scale = std::max(scale, std::abs(want[i]));
  }
  return diff / scale;
}

TEST(Attention, EveryQueryToEveryKeyMatchesTheSumsInDouble) {
  asr::CpuDevice::instance().set_threads(2);
  const float scale = 0.125f;  // 1 / sqrt(64)
  // Row counts on both sides of the block (48 queries) and register tile (6) sizes, key
  // counts on both sides of the 64-key panel, one or several heads; scores from mild to
  // nearly one-hot, and shifted far below zero (the padding keys' zero scores must not be
  // taken for the largest).
  const Shape shapes[] = {
      {1, 1, 1, 1.0f, 0.0f},    {5, 3, 2, 1.0f, 0.0f},    {6, 64, 1, 1.0f, 0.0f},       {7, 65, 3, 2.0f, 0.0f},
      {49, 127, 2, 1.0f, 0.0f}, {96, 129, 1, 6.0f, 0.0f}, {50, 200, 2, 1.0f, -1600.0f}, {1500, 1500, 1, 1.0f, 0.0f},
  };
  unsigned seed = 1;
  for (const auto& shape : shapes) {
    const Inputs in = make_inputs(shape, seed++);
    const auto want = reference(in, scale);
    const std::int64_t d = shape.heads * 64;
    SCOPED_TRACE(testing::Message() << shape.tq << " queries, " << shape.tk << " keys, " << shape.heads
                                    << " heads, spread " << shape.spread << ", offset " << shape.offset);

    asr::Matmul matmul;
    asr::ops::Attention attention;
    std::vector<float> out(static_cast<std::size_t>(shape.tq * d), NAN);
    attention.full(matmul, in.q(), in.k(), in.v(), shape.tq, shape.tk, shape.heads, 64, scale, out.data(), d);
    EXPECT_LT(relative_error(out, want), 1e-4)
        << "by " << (asr::ops::BlockedAttention::available(64) ? "blocks" : "whole matrices");

    // The whole-matrix path (the decoder's cross-attention uses it) over the same keys.
    std::vector<float> keys_t(static_cast<std::size_t>(d * shape.tk)), values(keys_t.size());
    asr::ops::Attention::pack_keys_values(in.k(), in.v(), shape.tk, shape.heads, 64, keys_t.data(), values.data());
    std::vector<float> whole(out.size(), NAN);
    attention.full_packed(matmul, in.q(), shape.tq, keys_t.data(), values.data(), shape.tk, shape.heads, 64, scale,
                          whole.data(), d);
    EXPECT_LT(relative_error(whole, want), 1e-4) << "by whole matrices";

    // Released buffers grow again on the next call.
    attention.release();
    std::vector<float> again(out.size(), NAN);
    attention.full(matmul, in.q(), in.k(), in.v(), shape.tq, shape.tk, shape.heads, 64, scale, again.data(), d);
    EXPECT_EQ(again, out);
  }
}

TEST(Attention, NoKeysGiveZeros) {
  const Inputs in = make_inputs({4, 1, 2, 1.0f, 0.0f}, 7);
  asr::Matmul matmul;
  asr::ops::Attention attention;
  std::vector<float> out(4 * 128, NAN);
  attention.full(matmul, in.q(), in.k(), in.v(), 4, 0, 2, 64, 0.125f, out.data(), 128);
  EXPECT_EQ(out, std::vector<float>(4 * 128, 0.0f));
}

}  // namespace
