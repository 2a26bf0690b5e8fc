// The layers' float32 products with their epilogues (bias, GELU, accumulation into the residual,
// column scales): the sums of a plain loop in double, and never oneDNN's reference kernel, which
// on processors without AVX-512 took every bias-then-accumulate product (an encoder window of
// tiny.en in minutes).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "asr/primitives/matmul.h"
#include "asr/primitives/weight_matrix.h"

namespace {

// One combination of steps applied to the raw product; the flags are copied into the shape and
// also steer the expected sum, while `name` only labels failures.
struct Epilogue {
  const char* name;
  bool bias, gelu, accumulate, col_scale;
};

}  // namespace

TEST(Matmul, LayerEpiloguesRunInFastKernelsAndMatchDoubleSums) {
  // 37 rows and 70 columns are not multiples of 8 or 16, so full vector blocks leave a remainder
  // (70 = 4 * 16 + 6).
  const std::int64_t m = 37, n = 70, k = 96;
  // Weights hold one row of k values per output column, hence the `c * k + i` index in the check
  // below.
  std::vector<float> x(static_cast<std::size_t>(m * k)), w(static_cast<std::size_t>(n * k));
  std::vector<float> bias(static_cast<std::size_t>(n)), scale(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>((i * 7919) % 201) / 100.0f - 1.0f;
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>((i * 104729) % 199) / 200.0f - 0.5f;
  for (std::int64_t c = 0; c < n; ++c) {
    bias[static_cast<std::size_t>(c)] = 0.1f * static_cast<float>(c % 7) - 0.3f;
    scale[static_cast<std::size_t>(c)] = 0.5f + 0.01f * static_cast<float>(c);
  }
  for (const bool packed : {false, true})
    for (const Epilogue& e :
         {Epilogue{"plain", false, false, false, false}, Epilogue{"bias", true, false, false, false},
          Epilogue{"bias + GELU", true, true, false, false}, Epilogue{"accumulate", false, false, true, false},
          Epilogue{"bias + accumulate", true, false, true, false},
          Epilogue{"column scale", false, false, false, true}}) {
      SCOPED_TRACE(testing::Message() << e.name << (packed ? ", packed weights" : ", row-major weights"));
      const asr::WeightMatrix weights(asr::ElementType::kFloat32, n, k, w.data());
      asr::MatmulShape shape = asr::MatmulShape::linear(asr::ElementType::kFloat32, m, n, k, k, k, n);
      if (packed) weights.describe(shape);
      shape.bias = e.bias;
      shape.gelu = e.gelu;
      shape.accumulate = e.accumulate;
      shape.col_scale = e.col_scale;
      std::vector<float> y(static_cast<std::size_t>(m * n));
      // Outputs start at -2 to 2 instead of zero, so a kernel that wrongly adds old contents, or
      // fails to add them, misses the expected sum.
      for (std::size_t i = 0; i < y.size(); ++i) y[i] = static_cast<float>(i % 5) - 2.0f;
      const std::vector<float> before = y;
      asr::MatmulOperands op;
      op.a = x.data();
      op.b = packed ? weights.data() : w.data();
      op.c = y.data();
      // Bias and scales are supplied in each case; the shape's flags alone decide whether they
      // count.
      op.bias = bias.data();
      op.col_scale = scale.data();
      asr::Matmul matmul;
      const std::string kernel = matmul.implementation(shape);
      // `rfind` with position 0 matches only at the start, so this fails just for kernel names
      // beginning with "ref".
      EXPECT_NE(kernel.rfind("ref", 0), 0u) << kernel;
      matmul.run(shape, op);
      for (std::int64_t r = 0; r < m; ++r)
        for (std::int64_t c = 0; c < n; ++c) {
          double sum = 0.0;
          for (std::int64_t i = 0; i < k; ++i)
            sum += static_cast<double>(x[static_cast<std::size_t>(r * k + i)]) * w[static_cast<std::size_t>(c * k + i)];
          if (e.col_scale) sum *= scale[static_cast<std::size_t>(c)];
          if (e.bias) sum += bias[static_cast<std::size_t>(c)];
          // GELU in its erf form, applied after the bias and before the old output is added: a sum
          // of 1 becomes about 0.841.
          if (e.gelu) sum = 0.5 * sum * (1.0 + std::erf(sum / std::sqrt(2.0)));
          const auto at = static_cast<std::size_t>(r * n + c);
          if (e.accumulate) sum += before[at];
          // The tolerance grows with the result: 1e-4 near zero, 1e-3 at a sum of 9.
          ASSERT_NEAR(y[at], sum, 1e-4 * (1.0 + std::fabs(sum))) << "row " << r << " column " << c;
        }
    }
}
