#include "asr/ops/attention.h"

#include <algorithm>
#include <cmath>

namespace asr::ops {

void Attention::full(Matmul& matmul, HeadsView q, HeadsView k, HeadsView v, std::int64_t tq,
                     std::int64_t tk, int heads, int head_dim, float scale, float* out,
                     std::int64_t ldo) {
  if (tq == 0) return;
  const std::int64_t per_head = tq * tk;
  const std::int64_t group = std::clamp<std::int64_t>(kScoreBudget / std::max<std::int64_t>(per_head, 1), 1, heads);
  scores_.resize(static_cast<std::size_t>(group * per_head));
  float* s = scores_.data();

  for (std::int64_t h0 = 0; h0 < heads; h0 += group) {
    const std::int64_t g = std::min<std::int64_t>(group, heads - h0);
    const std::int64_t off = h0 * head_dim;

    // scores[h] = scale * q_h . k_h^T
    MatmulShape qk;
    qk.batch = g;
    qk.m = tq;
    qk.n = tk;
    qk.k = head_dim;
    qk.a_strides[0] = head_dim; qk.a_strides[1] = q.ld; qk.a_strides[2] = 1;
    qk.b_strides[0] = head_dim; qk.b_strides[1] = 1; qk.b_strides[2] = k.ld;
    qk.c_strides[0] = per_head; qk.c_strides[1] = tk; qk.c_strides[2] = 1;
    qk.alpha = scale;
    MatmulOperands a;
    a.a = q.data + off;
    a.b = k.data + off;
    a.c = s;
    matmul.run(qk, a);

    softmax_.run(s, g * tq, tk, tk);

    // out_h = scores[h] . v_h
    MatmulShape pv;
    pv.batch = g;
    pv.m = tq;
    pv.n = head_dim;
    pv.k = tk;
    pv.a_strides[0] = per_head; pv.a_strides[1] = tk; pv.a_strides[2] = 1;
    pv.b_strides[0] = head_dim; pv.b_strides[1] = v.ld; pv.b_strides[2] = 1;
    pv.c_strides[0] = head_dim; pv.c_strides[1] = ldo; pv.c_strides[2] = 1;
    MatmulOperands b;
    b.a = s;
    b.b = v.data + off;
    b.c = out + off;
    matmul.run(pv, b);
  }
}

void Attention::causal_cached(const float* q, std::int64_t ldq, std::int64_t batch,
                              std::int64_t rows, const float* k_cache, const float* v_cache,
                              std::int64_t batch_stride, std::int64_t past, int heads,
                              int head_dim, float scale, float* out, std::int64_t ldo) {
  const std::int64_t d = static_cast<std::int64_t>(heads) * head_dim;
  const std::int64_t total = past + rows;
  const std::int64_t tasks = batch * heads * rows;
#pragma omp parallel if (tasks * total * head_dim > 65536)
  {
    std::vector<float> p(static_cast<std::size_t>(total));
    std::vector<float> acc(static_cast<std::size_t>(head_dim));
#pragma omp for schedule(static)
    for (std::int64_t task = 0; task < tasks; ++task) {
      const std::int64_t t = task % rows;
      const std::int64_t h = (task / rows) % heads;
      const std::int64_t b = task / (rows * heads);
      const float* qv = q + (b * rows + t) * ldq + h * head_dim;
      const float* kb = k_cache + b * batch_stride + h * head_dim;
      const float* vb = v_cache + b * batch_stride + h * head_dim;
      const std::int64_t valid = past + t + 1;
      for (std::int64_t j = 0; j < valid; ++j) {
        const float* kv = kb + j * d;
        float dot = 0.0f;
#pragma omp simd reduction(+ : dot)
        for (int c = 0; c < head_dim; ++c) dot += qv[c] * kv[c];
        p[static_cast<std::size_t>(j)] = dot * scale;
      }
      softmax_prefix(p.data(), valid, valid);
      std::fill(acc.begin(), acc.end(), 0.0f);
      for (std::int64_t j = 0; j < valid; ++j) {
        const float w = p[static_cast<std::size_t>(j)];
        const float* vv = vb + j * d;
        float* a = acc.data();
#pragma omp simd
        for (int c = 0; c < head_dim; ++c) a[c] += w * vv[c];
      }
      float* o = out + (b * rows + t) * ldo + h * head_dim;
      std::copy(acc.begin(), acc.end(), o);
    }
  }
}

}  // namespace asr::ops
