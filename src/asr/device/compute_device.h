#pragma once
// Where the network runs. Only the CPU exists today; a GPU device would implement the same
// interface and bring its own kernels.

#include <string>

namespace asr {

class ComputeDevice {
 public:
  virtual ~ComputeDevice() = default;
  virtual std::string name() const = 0;
  virtual int threads() const = 0;
  // int8 products run natively; when false, int8 weights are widened to float32 at load.
  virtual bool exact_int8_products() const = 0;
};

}  // namespace asr
