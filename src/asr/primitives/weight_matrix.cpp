#include "asr/primitives/weight_matrix.h"

#include <cstring>
#include <stdexcept>

#include "asr/device/cpu_device.h"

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
    : type_(type), n_(n), k_(k) {
  const auto& engine = CpuDevice::instance().engine();
  const auto dt = data_type_of(type);
  // B = W^T viewed as [k x n] with strides (1, k): the plain source.
  memory::desc plain({k, n}, dt, memory::dims{1, k});
  // Let the matrix kernel choose its layout for a representative product.
  memory::desc a({16, k}, dt, memory::format_tag::ab);
  memory::desc c({16, n}, memory::data_type::f32, memory::format_tag::ab);
  memory::desc packed = plain;
  try {
    dnnl::matmul::primitive_desc pd(dnnl::matmul::desc(a, memory::desc({k, n}, dt, memory::format_tag::any), c), engine);
    packed = pd.weights_desc();
  } catch (const dnnl::error&) {
    packed = plain;
  }
  if (packed.data.format_kind != dnnl_blocked) packed = plain;
  desc_ = packed;
  memory_ = memory(packed, engine);
  bytes_ = packed.get_size();
  memory src(plain, engine, const_cast<void*>(w));
  dnnl::stream stream(engine);
  dnnl::reorder(src, memory_).execute(stream, src, memory_);
  stream.wait();
  format_ = Matmul::register_format(packed);

  k_offsets_.resize(static_cast<std::size_t>(k));
  for (std::int64_t i = 0; i < k; ++i) k_offsets_[static_cast<std::size_t>(i)] = dim_offset(packed.data, 0, i);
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
