#include "asr/ops/attention.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

namespace asr::ops {

namespace {

// Row-major operands, each given as {stride between batches, stride between rows}.
struct Layout {
  std::int64_t batch, row;
};

MatmulShape batched(std::int64_t batch, std::int64_t m, std::int64_t n, std::int64_t k, Layout a, Layout b, Layout c) {
  MatmulShape s;
  s.batch = batch;
  s.m = m;
  s.n = n;
  s.k = k;
  for (auto [strides, layout] : {std::pair{s.a_strides, a}, std::pair{s.b_strides, b}, std::pair{s.c_strides, c}}) {
    strides[0] = layout.batch;
    strides[1] = layout.row;
    strides[2] = 1;
  }
  return s;
}

}  // namespace

void Attention::release() {
  for (auto* buffer : {&scores_, &queries_, &keys_, &values_, &context_}) ScratchVector<float>().swap(*buffer);
  blocked_.release();
}

void Attention::pack_keys_values(HeadsView k, HeadsView v, std::int64_t tk, int heads, int head_dim, float* keys_t,
                                 float* values) {
#pragma omp parallel for schedule(static) if (tk * heads * head_dim > 65536)
  for (int h = 0; h < heads; ++h) {
    float* kt = keys_t + static_cast<std::int64_t>(h) * head_dim * tk;
    float* vh = values + static_cast<std::int64_t>(h) * tk * head_dim;
    for (std::int64_t j = 0; j < tk; ++j) {
      const float* kr = k.data + j * k.ld + static_cast<std::int64_t>(h) * head_dim;
      const float* vr = v.data + j * v.ld + static_cast<std::int64_t>(h) * head_dim;
      for (int c = 0; c < head_dim; ++c) kt[c * tk + j] = kr[c];
      std::copy(vr, vr + head_dim, vh + j * head_dim);
    }
  }
}

void Attention::full(Matmul& matmul, HeadsView q, HeadsView k, HeadsView v, std::int64_t tq, std::int64_t tk, int heads,
                     int head_dim, float scale, float* out, std::int64_t ldo) {
  if (BlockedAttention::available(head_dim)) {
    blocked_.run(q, k, v, tq, tk, heads, scale, out, ldo);
    return;
  }
  const auto size = static_cast<std::size_t>(static_cast<std::int64_t>(heads) * head_dim * tk);
  keys_.resize(size);
  values_.resize(size);
  pack_keys_values(k, v, tk, heads, head_dim, keys_.data(), values_.data());
  full_packed(matmul, q, tq, keys_.data(), values_.data(), tk, heads, head_dim, scale, out, ldo);
}

void Attention::full_packed(Matmul& matmul, HeadsView q, std::int64_t tq, const float* keys_t, const float* values,
                            std::int64_t tk, int heads, int head_dim, float scale, float* out, std::int64_t ldo) {
  if (tq == 0) return;
  if (tk == 0) {  // nothing to attend to: every output is zero
    for (std::int64_t t = 0; t < tq; ++t) std::fill_n(out + t * ldo, static_cast<std::int64_t>(heads) * head_dim, 0.0f);
    return;
  }
  const std::int64_t dh = head_dim;
  const std::int64_t per_head = tq * tk;
  const std::int64_t group = std::clamp<std::int64_t>(kScoreBudget / std::max<std::int64_t>(per_head, 1), 1, heads);
  scores_.resize(static_cast<std::size_t>(group * per_head));
  queries_.resize(static_cast<std::size_t>(heads * tq * dh));
  context_.resize(static_cast<std::size_t>(heads * tq * dh));

  // Queries per head, contiguous: [heads x tq x dh].
#pragma omp parallel for schedule(static) if (tq * heads * dh > 65536)
  for (std::int64_t t = 0; t < tq; ++t)
    for (int h = 0; h < heads; ++h) std::copy_n(q.data + t * q.ld + h * dh, dh, queries_.data() + (h * tq + t) * dh);

  for (std::int64_t h0 = 0; h0 < heads; h0 += group) {
    const std::int64_t g = std::min<std::int64_t>(group, heads - h0);

    // scores[h] = scale * q_h . k_h^T
    MatmulShape qk = batched(g, tq, tk, dh, {tq * dh, dh}, {dh * tk, tk}, {per_head, tk});
    qk.alpha = scale;
    MatmulOperands a;
    a.a = queries_.data() + h0 * tq * dh;
    a.b = keys_t + h0 * dh * tk;
    a.c = scores_.data();
    matmul.run(qk, a);

    softmax_.run(scores_.data(), g * tq, tk, tk);

    // context_h = scores[h] . v_h
    const MatmulShape pv = batched(g, tq, dh, tk, {per_head, tk}, {tk * dh, dh}, {tq * dh, dh});
    MatmulOperands b;
    b.a = scores_.data();
    b.b = values + h0 * tk * dh;
    b.c = context_.data() + h0 * tq * dh;
    matmul.run(pv, b);
  }

  // Heads back side by side: out [tq x heads*dh].
#pragma omp parallel for schedule(static) if (tq * heads * dh > 65536)
  for (std::int64_t t = 0; t < tq; ++t)
    for (int h = 0; h < heads; ++h) std::copy_n(context_.data() + (h * tq + t) * dh, dh, out + t * ldo + h * dh);
}

void Attention::causal_cached(const float* q, std::int64_t ldq, std::int64_t batch, std::int64_t rows,
                              const CachedKeysValues& cache, std::int64_t past, int heads, int head_dim, float scale,
                              float* out, std::int64_t ldo, ScratchVector<float>& scratch) {
  const std::int64_t d = static_cast<std::int64_t>(heads) * head_dim;
  const std::int64_t total = past + rows;
  const std::int64_t tasks = batch * heads * rows;
  const std::int64_t per_thread = total + head_dim;
  const bool parallel = tasks * total * head_dim > 65536;
  const std::int64_t threads = parallel ? omp_get_max_threads() : 1;
  if (scratch.size() < static_cast<std::size_t>(threads * per_thread))
    scratch.resize(static_cast<std::size_t>(threads * per_thread));
  const std::int64_t shared = cache.shared;
#pragma omp parallel if (parallel)
  {
    float* p = scratch.data() + omp_get_thread_num() * per_thread;
    float* const acc = p + total;
    // Tasks run head by head, the hypotheses of a head one after the other.
#pragma omp for schedule(static)
    for (std::int64_t task = 0; task < tasks; ++task) {
      const std::int64_t t = task % rows;
      const std::int64_t b = (task / rows) % batch;
      const std::int64_t h = task / (rows * batch);
      const float* qv = q + (b * rows + t) * ldq + h * head_dim;
      const std::int64_t own = b * cache.batch_stride + h * head_dim;
      const std::int64_t valid = past + t + 1;
      const std::int64_t common = std::min(valid, shared);
      auto score = [&](const float* kv) {
        float dot = 0.0f;
#pragma omp simd reduction(+ : dot)
        for (int c = 0; c < head_dim; ++c) dot += qv[c] * kv[c];
        return dot * scale;
      };
      for (std::int64_t j = 0; j < common; ++j) p[j] = score(cache.shared_keys + j * d + h * head_dim);
      for (std::int64_t j = common; j < valid; ++j) p[j] = score(cache.keys + own + (j - shared) * d);
      softmax_prefix(p, valid, valid);
      std::fill(acc, acc + head_dim, 0.0f);
      auto add = [&](float w, const float* vv) {
#pragma omp simd
        for (int c = 0; c < head_dim; ++c) acc[c] += w * vv[c];
      };
      for (std::int64_t j = 0; j < common; ++j) add(p[j], cache.shared_values + j * d + h * head_dim);
      for (std::int64_t j = common; j < valid; ++j) add(p[j], cache.values + own + (j - shared) * d);
      float* o = out + (b * rows + t) * ldo + h * head_dim;
      std::copy(acc, acc + head_dim, o);
    }
  }
}

}  // namespace asr::ops
