#pragma once
// Vectorised exponentials for the softmax-like passes over long rows (a beam step takes the
// log-softmax of five 51,865-token rows): a polynomial exp accurate to about 2 ulp over the
// range that matters, built for the widest vector unit the processor has.

#include <cstdint>

namespace asr::ops {

// The largest of x[0..n) (n > 0).
float max_value(const float* x, std::int64_t n);

// sum of exp(x[i] - shift) over x[0..n) (sixteen float partial sums, added in double).
double sum_exp(const float* x, std::int64_t n, float shift);

// x[i] = exp(x[i] - shift) in place; returns their sum, as sum_exp adds them.
double exp_in_place(float* x, std::int64_t n, float shift);

}  // namespace asr::ops
