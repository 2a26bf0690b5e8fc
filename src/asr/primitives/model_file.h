#pragma once
// Reader of a CTranslate2 model.bin (binary versions 4 to 6): header, model type name and revision,
// named variables (rank, shape, element type, raw bytes) and aliases. The file is memory-mapped;
// variables are views into the mapping, valid while the ModelFile lives.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "asr/primitives/mapped_file.h"

namespace asr {

enum class DataType : std::uint8_t {
  kFloat32 = 0,
  kInt8 = 1,
  kInt16 = 2,
  kInt32 = 3,
  kFloat16 = 4,
  kBFloat16 = 5,
};

std::size_t data_type_size(DataType type);
const char* data_type_name(DataType type);

// One stretch of a variable kept in pieces: `elements` values of the variable's type at `data`,
// or zeros when `data` is null.
struct VariablePiece {
  const std::uint8_t* data = nullptr;
  std::size_t elements = 0;
};

struct ModelVariable {
  std::string name;
  std::vector<std::int64_t> shape;
  DataType type = DataType::kFloat32;
  const std::uint8_t* data = nullptr;  // null when the variable is in pieces
  std::size_t bytes = 0;
  // A variable assembled from several stored tensors without copying them (a converted
  // checkpoint's query, key and value projections stacked into one product): its elements are
  // the pieces' in order. Empty: the elements are at `data`.
  std::vector<VariablePiece> pieces;

  std::int64_t elements() const;
  // Elements [first, first + count) as float32 (any element type), into `out`.
  void to_float(std::size_t first, std::size_t count, float* out) const;
  std::int64_t dim(int i) const { return shape.at(static_cast<std::size_t>(i)); }
  int rank() const { return static_cast<int>(shape.size()); }
};

class ModelFile {
 public:
  static constexpr std::uint32_t kMaxVersion = 6;
  static constexpr std::uint32_t kMinVersion = 4;

  // Throws std::runtime_error naming the file when it is missing, truncated or inconsistent.
  explicit ModelFile(const std::filesystem::path& path);

  // A model assembled in memory from another format (a converted checkpoint): `path` names the
  // file it came from; the variables point into `buffers` or into memory `keep_alive` holds, of
  // which `mappings` are released with release_pages().
  ModelFile(std::filesystem::path path, std::string spec_name, std::vector<ModelVariable> variables,
            std::vector<std::vector<std::uint8_t>> buffers, std::shared_ptr<const void> keep_alive,
            std::vector<const MappedFile*> mappings = {});

  const std::filesystem::path& path() const { return path_; }
  std::uint32_t version() const { return version_; }
  const std::string& spec_name() const { return spec_name_; }
  std::uint32_t revision() const { return revision_; }
  std::size_t variable_count() const { return variables_.size(); }

  // Aliases are resolved. nullptr when absent.
  const ModelVariable* find(const std::string& name) const;
  // Throws std::runtime_error naming the file and the variable when absent.
  const ModelVariable& get(const std::string& name) const;
  bool has(const std::string& name) const { return find(name) != nullptr; }

  // The variable converted to float32 (float32, float16, bfloat16, int8/int16/int32 values).
  std::vector<float> to_float(const std::string& name) const;
  // A scalar attribute (any integer or float type) or `fallback` when absent.
  std::int64_t scalar_int(const std::string& name, std::int64_t fallback) const;

  std::vector<std::string> names() const;
  // alias -> variable name
  const std::unordered_map<std::string, std::string>& aliases() const { return aliases_; }

  // Drops the mapping's resident pages once every weight has been copied out.
  void release_pages() const {
    if (file_) file_->release_pages();
    for (const MappedFile* m : mappings_) m->release_pages();
  }
  // Drops the resident pages that hold only `v`'s bytes, once it has been copied out (it stays
  // readable: the pages are read again from the file).
  void release_pages(const ModelVariable& v) const;

 private:
  [[noreturn]] void fail(const std::string& what) const;

  std::filesystem::path path_;
  std::optional<MappedFile> file_;
  std::vector<std::vector<std::uint8_t>> buffers_;
  std::shared_ptr<const void> keep_alive_;
  std::vector<const MappedFile*> mappings_;
  std::uint32_t version_ = 0;
  std::string spec_name_;
  std::uint32_t revision_ = 0;
  std::unordered_map<std::string, ModelVariable> variables_;
  std::unordered_map<std::string, std::string> aliases_;
};

}  // namespace asr
