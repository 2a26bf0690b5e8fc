/*
 * Runs matrix products through oneDNN, building a primitive the first time a shape is seen and
 * reusing it afterwards. run() locks the object, gets the cached entry from entry_for(), wraps the
 * caller's buffers in memory objects without copying, then executes and waits. Packed weight
 * layouts live in a separate process-wide list with its own mutex, and a shape refers to one by
 * its id.
 */
#include "asr/primitives/matmul.h"

#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "asr/device/cpu_device.h"

namespace asr {

using dnnl::memory;

MatmulShape MatmulShape::linear(ElementType type, std::int64_t m, std::int64_t n, std::int64_t k, std::int64_t lda,
                                std::int64_t ldw, std::int64_t ldc) {
  MatmulShape s;
  s.type = type;
  s.m = m;
  s.n = n;
  s.k = k;
  // The batch stride is not used while batch is 1, but it is still part of the cache key.
  s.a_strides[0] = m * lda;
  s.a_strides[1] = lda;
  s.a_strides[2] = 1;
  // B[k][n] = W[n][k]
  s.b_strides[0] = n * ldw;
  // The transpose is done by swapping strides. With ldw = 4, B[2][1] is at offset 2 * 1 + 1 * 4 =
  // 6, which is W[1][2].
  s.b_strides[1] = 1;
  s.b_strides[2] = ldw;
  s.c_strides[0] = m * ldc;
  s.c_strides[1] = ldc;
  s.c_strides[2] = 1;
  return s;
}

struct Matmul::Entry {
  dnnl::matmul primitive;
  memory::desc a, b, c, col_scale, bias;
  int col_scale_arg = 0, bias_arg = 0;
};

namespace {

memory::desc strided(const MatmulShape& s, memory::data_type dt, std::int64_t rows, std::int64_t cols,
                     const std::int64_t* strides) {
  // A single product is described with two dimensions and a batch with three. broadcast() makes
  // the same choice, because post-op operands must have the rank of the destination.
  if (s.batch == 1) return memory::desc({rows, cols}, dt, memory::dims{strides[1], strides[2]});
  return memory::desc({s.batch, rows, cols}, dt, memory::dims{strides[0], strides[1], strides[2]});
}

memory::desc broadcast(const MatmulShape& s, std::int64_t rows, std::int64_t cols) {
  if (s.batch == 1) return memory::desc({rows, cols}, memory::data_type::f32, memory::format_tag::ab);
  return memory::desc({1, rows, cols}, memory::data_type::f32, memory::format_tag::abc);
}

std::mutex& format_mutex() {
  static std::mutex m;
  return m;
}

std::vector<memory::desc>& formats() {
  static std::vector<memory::desc> list;
  return list;
}

// Returns a copy, since a later register_format() may reallocate the list once the lock is
// released. An id that was not registered makes at() throw.
memory::desc registered_format(int id) {
  std::lock_guard<std::mutex> lock(format_mutex());
  return formats().at(static_cast<std::size_t>(id - 1));
}

}  // namespace

int Matmul::register_format(const memory::desc& desc) {
  std::lock_guard<std::mutex> lock(format_mutex());
  auto& list = formats();
  // Ids are positions plus one, leaving 0 to mean "use b_strides". Entries are not removed, so an
  // id stays valid for the life of the process.
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == desc) return static_cast<int>(i + 1);
  list.push_back(desc);
  return static_cast<int>(list.size());
}

Matmul::Matmul() : stream_(CpuDevice::instance().engine()) {}
Matmul::~Matmul() = default;

std::size_t Matmul::cached() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cache_.size();
}

// The caller must hold mutex_, as run() does, because this reads and changes cache_.
Matmul::Entry& Matmul::entry_for(const MatmulShape& s) {
  auto key = s.key();
  auto it = cache_.find(key);
  if (it != cache_.end()) return *it->second;

  const auto& engine = CpuDevice::instance().engine();
  auto e = std::make_unique<Entry>();
  const auto in_type = s.type == ElementType::kInt8 ? memory::data_type::s8 : memory::data_type::f32;
  e->a = strided(s, in_type, s.m, s.k, s.a_strides);
  e->b = s.b_format > 0 ? registered_format(s.b_format) : strided(s, in_type, s.k, s.n, s.b_strides);
  e->c = strided(s, memory::data_type::f32, s.m, s.n, s.c_strides);

  dnnl::primitive_attr attr;
  // Mask 0 means one scale for the whole result, applied before the post-ops.
  if (s.alpha != 1.0f) attr.set_output_scales(0, {s.alpha});
  dnnl::post_ops ops;
  // Counts post-ops in the order they are appended, which is also the order they run in. The
  // argument number of a binary operand contains its position: bias is 1 after a column scale but
  // 0 without one.
  int index = 0;
  if (s.col_scale) {
    e->col_scale = broadcast(s, 1, s.n);
    ops.append_binary(dnnl::algorithm::binary_mul, e->col_scale);
    e->col_scale_arg = DNNL_ARG_ATTR_MULTIPLE_POST_OP(index++) | DNNL_ARG_SRC_1;
  }
  if (s.bias) {
    e->bias = broadcast(s, 1, s.n);
    ops.append_binary(dnnl::algorithm::binary_add, e->bias);
    e->bias_arg = DNNL_ARG_ATTR_MULTIPLE_POST_OP(index++) | DNNL_ARG_SRC_1;
  }
  if (s.gelu) {
    ops.append_eltwise(1.0f, dnnl::algorithm::eltwise_gelu_erf, 0.0f, 0.0f);
    ++index;
  }
  if (s.accumulate) {
    // Adds the old contents of C; without this post-op the product overwrites them.
    ops.append_sum(1.0f);
    ++index;
  }
  attr.set_post_ops(ops);
  try {
    dnnl::matmul::desc desc(e->a, e->b, e->c);
    dnnl::matmul::primitive_desc pd(desc, attr, engine);
    e->primitive = dnnl::matmul(pd);
  } catch (const dnnl::error& err) {
    throw std::runtime_error(std::string("oneDNN: produto de matrizes não suportado (") + err.what() +
                             ") m=" + std::to_string(s.m) + " n=" + std::to_string(s.n) + " k=" + std::to_string(s.k));
  }
  // Take the reference before the move empties e. The Entry itself stays at the same address on
  // the heap.
  auto& ref = *e;
  cache_.emplace(key, std::move(e));
  return ref;
}

void Matmul::run(const MatmulShape& s, const MatmulOperands& op) {
  // With no rows or no columns there is nothing to write, so no primitive is built.
  if (s.m == 0 || s.n == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Entry& e = entry_for(s);
  const auto& engine = CpuDevice::instance().engine();
  // The oneDNN constructor takes a non-const pointer; the operands other than C are only read.
  auto mem = [&](const memory::desc& d, const void* p) { return memory(d, engine, const_cast<void*>(p)); };
  std::unordered_map<int, memory> args;
  args.emplace(DNNL_ARG_SRC, mem(e.a, op.a));
  args.emplace(DNNL_ARG_WEIGHTS, mem(e.b, op.b));
  args.emplace(DNNL_ARG_DST, mem(e.c, op.c));
  if (s.col_scale) args.emplace(e.col_scale_arg, mem(e.col_scale, op.col_scale));
  if (s.bias) args.emplace(e.bias_arg, mem(e.bias, op.bias));
  e.primitive.execute(stream_, args);
  // Wait under the lock: the caller's buffers must outlive the execution, and stream_ is shared by
  // the calls on this object.
  stream_.wait();
}

}  // namespace asr
