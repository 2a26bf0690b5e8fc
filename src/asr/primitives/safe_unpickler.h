#pragma once
// A pickle reader for model checkpoints that never runs anything: it interprets only the
// opcodes a PyTorch state dict needs and builds plain values from them. The only Python objects
// it knows are an ordered dict, the tensor and parameter rebuild functions of torch._utils, the
// half/float/bfloat16 storage types and the storages the archive names by persistent id; any
// other global, any other call and any other opcode stops the reading with an error naming the
// file. Every value is allocated from the pickle's own bytes (each opcode makes at most one), so
// memory stays proportional to the pickle's size.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asr/primitives/model_file.h"

namespace asr::pickle {

enum class Kind : std::uint8_t {
  kNone,
  kBool,
  kInt,
  kFloat,
  kString,
  kTuple,
  kList,
  kDict,
  kGlobal,
  kStorage,
  kTensor,
};

// The only globals a checkpoint may name.
enum class Global : std::uint8_t {
  kOrderedDict,       // collections.OrderedDict
  kRebuildTensor,     // torch._utils._rebuild_tensor_v2
  kRebuildParameter,  // torch._utils._rebuild_parameter
  kHalfStorage,       // torch.HalfStorage
  kFloatStorage,      // torch.FloatStorage
  kBFloat16Storage,   // torch.BFloat16Storage
};

struct Value {
  Kind kind = Kind::kNone;
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;                                            // kString; kStorage: the record key
  std::vector<const Value*> items;                             // kTuple, kList
  std::vector<std::pair<const Value*, const Value*>> entries;  // kDict, in insertion order
  Global global = Global::kOrderedDict;                        // kGlobal
  // kStorage: element type and element count; kTensor: the storage and the view on it.
  DataType type = DataType::kFloat32;
  std::int64_t count = 0;
  const Value* storage = nullptr;
  std::int64_t offset = 0;
  std::vector<std::int64_t> shape, stride;

  // The value of `key` in a kDict, nullptr when absent (string keys).
  const Value* get(std::string_view key) const;
};

// The values of one pickle; they live as long as the result.
class Unpickled {
 public:
  const Value& root() const { return *root_; }

 private:
  friend class Unpickler;
  std::vector<std::unique_ptr<Value>> arena_;
  const Value* root_ = nullptr;
};

// Throws std::runtime_error naming `what` (the file) for anything outside the allowed set, for
// malformed or truncated pickles and for pickles over 4 MiB.
Unpickled unpickle(std::string_view bytes, const std::string& what);

}  // namespace asr::pickle
