// The int8 products of processors without VNNI: exact 32-bit sums (no 16-bit saturation of the
// byte multiply-add), the scales, bias and accumulation of the linear layers, every tile shape;
// and the switch that holds the kernels to AVX2.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "asr/device/cpu_features.h"
#include "asr/ops/quantize.h"
#include "asr/primitives/int8_product.h"

namespace {

struct Problem {
  std::int64_t m, n, k;
  std::vector<std::int8_t> x, w;
  std::vector<float> row_scale, col_scale, bias;
  std::vector<float> y;

  asr::Int8Product::Operands operands(bool with_bias, bool accumulate) {
    asr::Int8Product::Operands op;
    op.x = x.data();
    op.ldx = k + 3;  // leading dimensions wider than the rows
    op.w = w.data();
    op.ldw = k + 5;
    op.row_scale = row_scale.data();
    op.col_scale = col_scale.data();
    op.bias = with_bias ? bias.data() : nullptr;
    op.y = y.data();
    op.ldy = n + 2;
    op.accumulate = accumulate;
    return op;
  }
};

Problem make_problem(std::int64_t m, std::int64_t n, std::int64_t k, std::int8_t x_fill = 0, std::int8_t w_fill = 0) {
  Problem p{m, n, k, {}, {}, {}, {}, {}, {}};
  p.x.resize(static_cast<std::size_t>(m * (k + 3)));
  p.w.resize(static_cast<std::size_t>(n * (k + 5)));
  for (std::size_t i = 0; i < p.x.size(); ++i)
    p.x[i] = x_fill != 0 ? x_fill : static_cast<std::int8_t>(static_cast<int>((i * 7919) % 255) - 127);
  for (std::size_t i = 0; i < p.w.size(); ++i)
    p.w[i] = w_fill != 0 ? w_fill : static_cast<std::int8_t>(static_cast<int>((i * 104729) % 256) - 128);
  for (std::int64_t r = 0; r < m; ++r) p.row_scale.push_back(0.001f * static_cast<float>(r % 7 + 1));
  for (std::int64_t c = 0; c < n; ++c) {
    p.col_scale.push_back(0.01f / static_cast<float>(c % 5 + 1));
    p.bias.push_back(0.25f * static_cast<float>(c % 3) - 0.25f);
  }
  p.y.assign(static_cast<std::size_t>(m * (n + 2)), 0.5f);
  return p;
}

}  // namespace

// Every tile shape and tail (1-7 rows and beyond a chunk, odd column counts, depths with and
// without a remainder past 32), with and without bias and accumulation: the kernel's outputs
// are bit for bit those of the scalar sums. Cells outside the outputs stay untouched.
TEST(Int8Product, MatchesScalarSumsForEveryTileShape) {
  if (!asr::CpuFeatures::host().avx2) GTEST_SKIP() << "no AVX2";
  struct Case {
    std::int64_t m, n, k;
  };
  for (const Case& t :
       {Case{1, 1, 32}, Case{1, 51, 384}, Case{2, 3, 100}, Case{3, 17, 64}, Case{4, 2, 31}, Case{5, 33, 512},
        Case{6, 16, 96}, Case{7, 5, 200}, Case{13, 9, 64}, Case{65, 35, 130}, Case{150, 40, 1536}}) {
    for (const bool with_bias : {false, true})
      for (const bool accumulate : {false, true}) {
        SCOPED_TRACE(testing::Message() << t.m << "x" << t.n << "x" << t.k << " bias " << with_bias << " accumulate "
                                        << accumulate);
        Problem fast = make_problem(t.m, t.n, t.k);
        Problem slow = make_problem(t.m, t.n, t.k);
        asr::Int8Product::run(t.m, t.n, t.k, fast.operands(with_bias, accumulate));
        asr::Int8Product::run_scalar(t.m, t.n, t.k, slow.operands(with_bias, accumulate));
        ASSERT_EQ(std::memcmp(fast.y.data(), slow.y.data(), fast.y.size() * sizeof(float)), 0);
        for (std::int64_t r = 0; r < t.m; ++r)
          for (std::int64_t c = t.n; c < t.n + 2; ++c)
            ASSERT_EQ(fast.y[static_cast<std::size_t>(r * (t.n + 2) + c)], 0.5f);
      }
  }
}

// The largest products a pair of bytes can make (weights of -128 and 127 against activations of
// +-127) sum without saturating: the exact integer sum, where a byte multiply-add fed with
// activations shifted by 128 would stop at 32,767 per pair.
TEST(Int8Product, ExtremeValuesSumExactly) {
  if (!asr::CpuFeatures::host().avx2) GTEST_SKIP() << "no AVX2";
  struct Case {
    std::int8_t x, w;
  };
  for (const Case& t : {Case{127, -128}, Case{-127, -128}, Case{127, 127}, Case{-127, 127}}) {
    for (const std::int64_t m : {std::int64_t{1}, std::int64_t{5}, std::int64_t{9}}) {
      SCOPED_TRACE(testing::Message() << "x " << int{t.x} << " w " << int{t.w} << " rows " << m);
      const std::int64_t n = 3, k = 2048;
      Problem p = make_problem(m, n, k, t.x, t.w);
      p.row_scale.assign(static_cast<std::size_t>(m), 1.0f);
      p.col_scale.assign(static_cast<std::size_t>(n), 1.0f);
      asr::Int8Product::run(m, n, k, p.operands(false, false));
      const float want = static_cast<float>(std::int64_t{t.x} * t.w * k);
      for (std::int64_t r = 0; r < m; ++r)
        for (std::int64_t c = 0; c < n; ++c) ASSERT_EQ(p.y[static_cast<std::size_t>(r * (n + 2) + c)], want);
    }
  }
}

// Activations are quantised per row as the converter quantises weights (127 / max|x|, rounded
// half to even) by whichever vector width the processor has: every length (vector bodies and
// their tails), halfway values, a row of zeros, rows read with a leading dimension.
TEST(Int8Product, ActivationsQuantiseByTheConverterRule) {
  for (const std::int64_t cols : {1, 7, 16, 31, 32, 33, 100, 384, 1280}) {
    SCOPED_TRACE(testing::Message() << cols << " columns");
    const std::int64_t rows = 3, ldx = cols + 9;
    std::vector<float> x(static_cast<std::size_t>(rows * ldx), 1e9f);
    for (std::int64_t c = 0; c < cols; ++c) {
      // Row 0: multiples of 0.5 / 127 of a largest value of 1, so x * scale lands on halves.
      x[static_cast<std::size_t>(c)] = c == 0 ? -1.0f : static_cast<float>(c % 255 - 127) * 0.5f / 127.0f;
      x[static_cast<std::size_t>(ldx + c)] = std::sin(static_cast<float>(c) * 0.37f) * 3.0f;
      x[static_cast<std::size_t>(2 * ldx + c)] = 0.0f;
    }
    std::vector<std::int8_t> q(static_cast<std::size_t>(rows * cols));
    std::vector<float> inv(static_cast<std::size_t>(rows));
    asr::ops::quantize_rows(x.data(), ldx, rows, cols, q.data(), inv.data());
    for (std::int64_t r = 0; r < rows; ++r) {
      const float* row = x.data() + r * ldx;
      float amax = 0.0f;
      for (std::int64_t c = 0; c < cols; ++c) amax = std::max(amax, std::fabs(row[c]));
      const float scale = amax == 0.0f ? 0.0f : 127.0f / amax;
      ASSERT_EQ(inv[static_cast<std::size_t>(r)], amax == 0.0f ? 0.0f : 1.0f / scale) << "row " << r;
      for (std::int64_t c = 0; c < cols; ++c) {
        const float want = std::clamp(std::nearbyint(row[c] * scale), -127.0f, 127.0f);
        ASSERT_EQ(q[static_cast<std::size_t>(r * cols + c)], static_cast<std::int8_t>(want))
            << "row " << r << " column " << c;
      }
    }
  }
}

// VP_MAX_ISA=avx2 leaves the processor's AVX2 and takes away everything wider, VNNI included (so
// int8 products take the AVX2 kernel); "native" and unset change nothing; another name is refused.
TEST(CpuFeatures, MaxIsaHoldsKernelsToAvx2) {
  asr::CpuFeatures wide;
  wide.avx2 = wide.f16c = wide.avx512f = wide.avx512_vnni = wide.avx512_bf16 = wide.avx_vnni = true;
  const asr::CpuFeatures held = asr::CpuFeatures::capped_to(wide, "avx2");
  EXPECT_TRUE(held.avx2);
  EXPECT_TRUE(held.f16c);
  EXPECT_FALSE(held.avx512f || held.avx512_vnni || held.avx512_bf16 || held.avx_vnni);
  EXPECT_FALSE(held.has_vnni());
  EXPECT_TRUE(held.capped);
  EXPECT_EQ(held.describe(), "avx2 f16c");
  for (const char* same : {"", "native"}) {
    const asr::CpuFeatures kept = asr::CpuFeatures::capped_to(wide, same);
    EXPECT_TRUE(kept.avx512f && kept.avx512_vnni && !kept.capped) << same;
  }
  asr::CpuFeatures narrow;
  narrow.avx2 = true;
  EXPECT_FALSE(asr::CpuFeatures::capped_to(narrow, "avx2").capped);
  EXPECT_THROW(asr::CpuFeatures::capped_to(wide, "avx3"), std::invalid_argument);
}
