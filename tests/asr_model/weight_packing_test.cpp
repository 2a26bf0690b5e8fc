// Loading weights: packing a matrix block by block into the products' layout, the vectorised
// half-precision conversion, and dropping a model file's pages once a variable is copied out.

#include <gtest/gtest.h>

#include <oneapi/dnnl/dnnl.hpp>

#include <cmath>
#include <cstring>
#include <vector>

#include "asr/device/cpu_device.h"
#include "asr/primitives/float16.h"
#include "asr/primitives/int8_product.h"
#include "asr/primitives/model_file.h"
#include "asr/primitives/weight_matrix.h"
#include "model_bin_writer.h"
#include "test_support.h"

namespace {

using dnnl::memory;

// The layout oneDNN's matrix kernel picks for B = W^T.
memory::desc kernel_layout(asr::ElementType type, std::int64_t n, std::int64_t k) {
  const auto& engine = asr::CpuDevice::instance().engine();
  const auto dt = type == asr::ElementType::kInt8 ? memory::data_type::s8 : memory::data_type::f32;
  memory::desc a({16, k}, dt, memory::format_tag::ab);
  memory::desc c({16, n}, memory::data_type::f32, memory::format_tag::ab);
  dnnl::matmul::primitive_desc pd(dnnl::matmul::desc(a, memory::desc({k, n}, dt, memory::format_tag::any), c), engine);
  return pd.weights_desc();
}

// W [n x k] packed by oneDNN's own reorder into `layout`.
std::vector<std::uint8_t> packed_by_reorder(asr::ElementType type, std::int64_t n, std::int64_t k, const void* w,
                                            const memory::desc& layout) {
  const auto& engine = asr::CpuDevice::instance().engine();
  const auto dt = type == asr::ElementType::kInt8 ? memory::data_type::s8 : memory::data_type::f32;
  memory::desc plain({k, n}, dt, memory::dims{1, k});
  memory src(plain, engine, const_cast<void*>(w));
  memory dst(layout, engine);
  dnnl::stream stream(engine);
  dnnl::reorder(src, dst).execute(stream, src, dst);
  stream.wait();
  const auto* p = static_cast<const std::uint8_t*>(dst.get_data_handle());
  return std::vector<std::uint8_t>(p, p + layout.get_size());
}

}  // namespace

// Block by block, on every thread, the packed bytes are those of oneDNN's reorder, padding
// included: rows and columns that are not multiples of the layout's blocks (a vocabulary of
// 51865 rows, a convolution's 240 columns), float32 and int8. The layout is the matrix kernel's
// own, except where that carries a compensation buffer (int8 on some processors) or where int8
// products run in our own kernel (no VNNI): there W stays row-major.
TEST(WeightMatrix, PacksAsOneDnnReordersIncludingPadding) {
  struct Case {
    asr::ElementType type;
    std::int64_t n, k;
  };
  for (const Case& t : {Case{asr::ElementType::kFloat32, 100, 240}, Case{asr::ElementType::kFloat32, 1536, 512},
                        Case{asr::ElementType::kFloat32, 64, 16}, Case{asr::ElementType::kInt8, 130, 240},
                        Case{asr::ElementType::kInt8, 512, 2048}, Case{asr::ElementType::kInt8, 70, 100},
                        Case{asr::ElementType::kInt8, 2000, 384}}) {
    SCOPED_TRACE(testing::Message() << (t.type == asr::ElementType::kInt8 ? "int8 " : "float32 ") << t.n << "x" << t.k);
    const auto count = static_cast<std::size_t>(t.n * t.k);
    std::vector<float> f(count);
    std::vector<std::int8_t> q(count);
    for (std::size_t i = 0; i < count; ++i) {
      f[i] = static_cast<float>((i * 7919) % 2001) / 1000.0f - 1.0f;
      q[i] = static_cast<std::int8_t>(static_cast<int>((i * 7919) % 255) - 127);
    }
    const void* w = t.type == asr::ElementType::kInt8 ? static_cast<const void*>(q.data()) : f.data();
    const asr::WeightMatrix packed(t.type, t.n, t.k, w);
    const memory::desc chosen = kernel_layout(t.type, t.n, t.k);
    const memory::desc plain({t.k, t.n}, static_cast<memory::data_type>(chosen.data.data_type), memory::dims{1, t.k});
    const bool own_int8 = t.type == asr::ElementType::kInt8 && asr::Int8Product::preferred();
    const memory::desc expected_layout = chosen.data.extra.flags != 0 || own_int8 ? plain : chosen;
    ASSERT_TRUE(packed.desc() == expected_layout);
    ASSERT_EQ(packed.row_major(), expected_layout == plain);
    const auto expected = packed_by_reorder(t.type, t.n, t.k, w, packed.desc());
    ASSERT_EQ(packed.bytes(), expected.size());
    EXPECT_EQ(std::memcmp(packed.data(), expected.data(), expected.size()), 0);
    std::vector<float> row(static_cast<std::size_t>(t.k));
    for (const std::int64_t r : {std::int64_t{0}, t.n / 2, t.n - 1}) {
      packed.row(r, row.data());
      for (std::int64_t i = 0; i < t.k; ++i) {
        const auto at = static_cast<std::size_t>(r * t.k + i);
        ASSERT_EQ(row[static_cast<std::size_t>(i)], t.type == asr::ElementType::kInt8 ? q[at] : f[at]) << "row " << r;
      }
    }
  }
}

// Every half value (the processor's conversion for whole vectors, the table for the rest) gives
// the exact float, from any alignment.
TEST(Float16, VectorConversionMatchesTheScalarOneForEveryValue) {
  std::vector<std::uint16_t> all(65536 + 1);
  for (std::uint32_t i = 0; i < 65536u; ++i) all[i + 1] = static_cast<std::uint16_t>(i);
  std::vector<float> out(all.size());
  asr::half_to_float(all.data() + 1, out.data(), 65536);  // odd start: unaligned loads
  for (std::uint32_t i = 0; i < 65536u; ++i) {
    const float want = asr::half_to_float(static_cast<std::uint16_t>(i));
    if (std::isnan(want)) {
      ASSERT_TRUE(std::isnan(out[i])) << std::hex << i;
    } else {
      std::uint32_t a, b;
      std::memcpy(&a, &out[i], 4);
      std::memcpy(&b, &want, 4);
      ASSERT_EQ(a, b) << std::hex << "half " << i;
    }
  }
  // A length that leaves a tail after the vectors.
  asr::half_to_float(all.data() + 1, out.data(), 37);
  for (std::uint32_t i = 0; i < 37; ++i) EXPECT_EQ(out[i], asr::half_to_float(static_cast<std::uint16_t>(i)));
}

// A variable whose pages were dropped after it was copied out reads the same again (from the
// file), ranges of elements included; asking past its end is refused.
TEST(ModelFile, VariablesStayReadableAfterTheirPagesAreDropped) {
  asr_test::TempDir tmp;
  asr_test::ModelBinWriter writer("WhisperSpec", 1);
  std::vector<float> big(300000), small{1.5f, -2.f, 3.f};
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<float>(i % 1000) * 0.25f;
  writer.add("big/weight", {600, 500}, big, asr::DataType::kFloat16);
  writer.add("small/bias", {3}, small, asr::DataType::kFloat32);
  writer.save(tmp / "model.bin");
  const asr::ModelFile file(tmp / "model.bin");
  const auto before = file.to_float("big/weight");
  ASSERT_EQ(before, big);
  file.release_pages(file.get("big/weight"));
  file.release_pages(file.get("small/bias"));
  EXPECT_EQ(file.to_float("big/weight"), big);
  EXPECT_EQ(file.to_float("small/bias"), small);
  std::vector<float> part(7);
  file.get("big/weight").to_float(299993, 7, part.data());
  EXPECT_EQ(part, std::vector<float>(big.end() - 7, big.end()));
  EXPECT_THROW(file.get("big/weight").to_float(299994, 7, part.data()), std::out_of_range);
  file.release_pages();
  EXPECT_EQ(file.to_float("big/weight"), big);
}
