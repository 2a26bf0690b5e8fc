#include "asr/primitives/weight_matrix.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "asr/device/cpu_device.h"
#include "asr/primitives/int8_product.h"

namespace asr {

namespace {

using dnnl::memory;

memory::data_type data_type_of(ElementType t) {
  return t == ElementType::kInt8 ? memory::data_type::s8 : memory::data_type::f32;
}

// Offset (in elements) contributed by index `idx` of dimension `dim` in a blocked layout; the
// offset of a multi-index is the sum over its dimensions.
std::int64_t dim_offset(const dnnl_memory_desc_t& md, int dim, std::int64_t idx) {
  const auto& blk = md.format_desc.blocking;
  std::int64_t offset = 0;
  std::int64_t inner_stride = 1;
  std::int64_t rest = idx;
  for (int i = blk.inner_nblks - 1; i >= 0; --i) {
    if (blk.inner_idxs[i] == dim) {
      offset += (rest % blk.inner_blks[i]) * inner_stride;
      rest /= blk.inner_blks[i];
    }
    inner_stride *= blk.inner_blks[i];
  }
  return offset + rest * blk.strides[dim];
}

}  // namespace

WeightMatrix::WeightMatrix(ElementType type, std::int64_t n, std::int64_t k, const void* w)
    : WeightMatrix(
          type, n, k,
          [w, k, size = type == ElementType::kInt8 ? 1 : 4](std::int64_t first, std::int64_t count, void* out) {
            std::memcpy(out, static_cast<const std::uint8_t*>(w) + static_cast<std::size_t>(first * k * size),
                        static_cast<std::size_t>(count * k * size));
          }) {}

WeightMatrix::WeightMatrix(ElementType type, std::int64_t n, std::int64_t k, const RowSource& rows)
    : type_(type), n_(n), k_(k) {
  const auto& engine = CpuDevice::instance().engine();
  const auto dt = data_type_of(type);
  // B = W^T viewed as [k x n] with strides (1, k): the plain layout.
  memory::desc plain({k, n}, dt, memory::dims{1, k});
  // Let the matrix kernel choose its layout for a representative product.
  memory::desc a({16, k}, dt, memory::format_tag::ab);
  memory::desc c({16, n}, memory::data_type::f32, memory::format_tag::ab);
  memory::desc packed = plain;
  // int8 weights for the products of our own kernel (processors without VNNI) stay row-major.
  const bool own_int8 = type == ElementType::kInt8 && Int8Product::preferred();
  if (!own_int8) {
    try {
      dnnl::matmul::primitive_desc pd(dnnl::matmul::desc(a, memory::desc({k, n}, dt, memory::format_tag::any), c),
                                      engine);
      packed = pd.weights_desc();
    } catch (const dnnl::error&) {
      packed = plain;
    }
  }
  // Only plain blocked layouts (no compensation buffers appended) are written here.
  if (packed.data.format_kind != dnnl_blocked || packed.data.extra.flags != 0) packed = plain;
  row_major_ = packed == plain;
  desc_ = packed;
  memory_ = memory(packed, engine);
  bytes_ = packed.get_size();
  format_ = Matmul::register_format(packed);

  k_offsets_.resize(static_cast<std::size_t>(k));
  for (std::int64_t i = 0; i < k; ++i) k_offsets_[static_cast<std::size_t>(i)] = dim_offset(packed.data, 0, i);
  pack(rows);
}

// Each block of rows is written where the layout puts it; the layout's padding (rows and
// columns past the matrix, up to its blocks) is zeroed, as the kernels expect.
void WeightMatrix::pack(const RowSource& rows) {
  const dnnl_memory_desc_t& md = desc_.data;
  const std::int64_t padded_k = md.padded_dims[0], padded_n = md.padded_dims[1];
  std::vector<std::int64_t> k_offsets(static_cast<std::size_t>(padded_k));
  for (std::int64_t i = 0; i < padded_k; ++i) k_offsets[static_cast<std::size_t>(i)] = dim_offset(md, 0, i);
  const std::int64_t blocks = (padded_n + kRowBlock - 1) / kRowBlock;
  const bool int8 = type_ == ElementType::kInt8;
  // Whether every 4 consecutive columns (from a multiple of 4) are adjacent bytes.
  bool run4 = int8;
  for (std::int64_t i = 0; run4 && i + 1 < padded_k; ++i)
    run4 = i % 4 == 3 || k_offsets[static_cast<std::size_t>(i + 1)] == k_offsets[static_cast<std::size_t>(i)] + 1;
  const std::size_t element = int8 ? 1 : 4;
  auto* dst = static_cast<std::uint8_t*>(memory_.get_data_handle());
  const std::int64_t n = n_, k = k_;
  const std::int64_t work = n * k;
#pragma omp parallel if (work > 65536)
  {
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(kRowBlock * k) * element);
    std::vector<std::int64_t> row_offsets(static_cast<std::size_t>(kRowBlock));
#pragma omp for schedule(dynamic, 1)
    for (std::int64_t b = 0; b < blocks; ++b) {
      const std::int64_t first = b * kRowBlock;
      const std::int64_t count = std::min(kRowBlock, n - first);  // rows of W in this block
      const std::int64_t block_rows = std::min(kRowBlock, padded_n - first);
      if (count > 0) rows(first, count, tile.data());
      for (std::int64_t r = 0; r < block_rows; ++r)
        row_offsets[static_cast<std::size_t>(r)] = dim_offset(md, 1, first + r);
      // Columns outer, rows inner: consecutive rows sit side by side in the blocked layouts.
      // A full block whose rows are evenly spaced (the kernels' layouts) is copied without
      // per-element tests.
      const std::int64_t spacing = block_rows > 1 ? row_offsets[1] - row_offsets[0] : 1;
      bool even = count == kRowBlock && block_rows == kRowBlock;
      for (std::int64_t r = 1; even && r < block_rows; ++r)
        even = row_offsets[static_cast<std::size_t>(r)] - row_offsets[static_cast<std::size_t>(r - 1)] == spacing;
      if (even) {
        const std::int64_t base = row_offsets[0];
        std::int64_t c = 0;
        // int8 layouts keep 4 consecutive columns of a row together: copied as one word.
        for (; c + 4 <= k && run4; c += 4) {
          auto* out = dst + base + k_offsets[static_cast<std::size_t>(c)];
          const auto* in = tile.data() + c;
          for (std::int64_t r = 0; r < kRowBlock; ++r) std::memcpy(out + r * spacing, in + r * k, 4);
        }
        for (; c < padded_k; ++c) {
          const std::int64_t at = base + k_offsets[static_cast<std::size_t>(c)];
          if (c >= k) {
            for (std::int64_t r = 0; r < kRowBlock; ++r) {
              if (int8)
                reinterpret_cast<std::int8_t*>(dst)[at + r * spacing] = 0;
              else
                reinterpret_cast<float*>(dst)[at + r * spacing] = 0.0f;
            }
          } else if (int8) {
            auto* out = reinterpret_cast<std::int8_t*>(dst) + at;
            const auto* in = reinterpret_cast<const std::int8_t*>(tile.data()) + c;
            for (std::int64_t r = 0; r < kRowBlock; ++r) out[r * spacing] = in[r * k];
          } else {
            auto* out = reinterpret_cast<float*>(dst) + at;
            const auto* in = reinterpret_cast<const float*>(tile.data()) + c;
            for (std::int64_t r = 0; r < kRowBlock; ++r) out[r * spacing] = in[r * k];
          }
        }
        continue;
      }
      for (std::int64_t c = 0; c < padded_k; ++c) {
        const std::int64_t kc = k_offsets[static_cast<std::size_t>(c)];
        if (int8) {
          auto* out = reinterpret_cast<std::int8_t*>(dst);
          const auto* in = reinterpret_cast<const std::int8_t*>(tile.data());
          for (std::int64_t r = 0; r < block_rows; ++r)
            out[row_offsets[static_cast<std::size_t>(r)] + kc] = r < count && c < k ? in[r * k + c] : 0;
        } else {
          auto* out = reinterpret_cast<float*>(dst);
          const auto* in = reinterpret_cast<const float*>(tile.data());
          for (std::int64_t r = 0; r < block_rows; ++r)
            out[row_offsets[static_cast<std::size_t>(r)] + kc] = r < count && c < k ? in[r * k + c] : 0.0f;
        }
      }
    }
  }
}

void WeightMatrix::row(std::int64_t r, float* out, float scale) const {
  if (r < 0 || r >= n_) throw std::out_of_range("WeightMatrix::row: índice fora do intervalo");
  const std::int64_t base = dim_offset(desc_.data, 1, r);
  if (type_ == ElementType::kInt8) {
    const auto* p = static_cast<const std::int8_t*>(data());
    for (std::int64_t i = 0; i < k_; ++i)
      out[i] = static_cast<float>(p[base + k_offsets_[static_cast<std::size_t>(i)]]) * scale;
  } else {
    const auto* p = static_cast<const float*>(data());
    for (std::int64_t i = 0; i < k_; ++i) out[i] = p[base + k_offsets_[static_cast<std::size_t>(i)]] * scale;
  }
}

}  // namespace asr
