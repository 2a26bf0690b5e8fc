#pragma once
// A PyTorch checkpoint file (.pt, the zip layout torch.save writes): the pickle is read with the
// safe unpickler and every tensor is checked against the storage record it points into. The file
// stays memory-mapped; tensor data are views into it, valid while the checkpoint lives.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "asr/primitives/mapped_file.h"
#include "asr/primitives/model_file.h"
#include "asr/primitives/safe_unpickler.h"

namespace asr {

struct CheckpointTensor {
  std::string name;
  DataType type = DataType::kFloat32;  // float16, float32 or bfloat16
  std::vector<std::int64_t> shape;
  std::vector<std::int64_t> stride;  // in elements
  std::int64_t offset = 0;           // first element in the storage
  const std::uint8_t* storage = nullptr;
  std::int64_t storage_elements = 0;

  std::int64_t elements() const;
  bool contiguous() const;
  // The elements in row-major order (a copy; strided views are gathered).
  std::vector<std::uint8_t> contiguous_bytes() const;
};

class TorchCheckpoint {
 public:
  // Reads `path`: a dict whose `tensors_key` entry maps names to tensors and whose `dims_key`
  // entry (when not empty) maps names to integers. Throws std::runtime_error naming the file for
  // a missing, truncated, hostile or inconsistent file.
  TorchCheckpoint(const std::filesystem::path& path, const std::string& tensors_key, const std::string& dims_key);

  const std::filesystem::path& path() const { return file_.path(); }
  const std::map<std::string, std::int64_t>& dims() const { return dims_; }
  const std::vector<CheckpointTensor>& tensors() const { return tensors_; }
  const CheckpointTensor* find(const std::string& name) const;
  // The mapping the tensors point into (to release its pages once they are copied out).
  const MappedFile& mapping() const { return file_; }

 private:
  [[noreturn]] void fail(const std::string& why) const;

  MappedFile file_;
  std::map<std::string, std::int64_t> dims_;
  std::vector<CheckpointTensor> tensors_;
};

}  // namespace asr
