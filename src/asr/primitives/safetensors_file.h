#pragma once
// Reader of a safetensors file: an 8-byte little-endian header length, a JSON header naming each
// tensor's element type, shape and byte range ("data_offsets", relative to the end of the
// header), then the bytes. The file is memory-mapped and its tensors are views into the mapping.
//
// The header is untrusted: its length, every type, shape and byte range are checked against the
// file before anything points into it, so a truncated or hostile file gives a clear error.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "asr/primitives/mapped_file.h"
#include "asr/primitives/model_file.h"

namespace asr {

struct SafetensorsTensor {
  DataType type = DataType::kFloat32;
  std::vector<std::int64_t> shape;
  const std::uint8_t* data = nullptr;  // inside the mapping (no alignment)
  std::size_t bytes = 0;

  std::int64_t elements() const;
};

class SafetensorsFile {
 public:
  // Headers larger than this are refused (the format's own readers use the same bound).
  static constexpr std::uint64_t kMaxHeaderBytes = 100'000'000;
  static constexpr std::size_t kMaxRank = 8;

  // Throws std::runtime_error naming the file when it is missing, truncated or inconsistent.
  explicit SafetensorsFile(const std::filesystem::path& path);
  // The same checks over bytes in memory (`name` stands for the file in messages); the bytes
  // must outlive the object.
  SafetensorsFile(const std::uint8_t* data, std::size_t size, std::string name);

  const std::filesystem::path& path() const { return path_; }
  const MappedFile* mapping() const { return file_.get(); }

  // nullptr when absent.
  const SafetensorsTensor* find(const std::string& name) const;
  const std::map<std::string, SafetensorsTensor>& tensors() const { return tensors_; }
  // "__metadata__": text values only.
  const std::map<std::string, std::string>& metadata() const { return metadata_; }

 private:
  void parse(const std::uint8_t* data, std::size_t size);
  [[noreturn]] void fail(const std::string& what) const;

  std::filesystem::path path_;
  std::unique_ptr<MappedFile> file_;
  std::map<std::string, SafetensorsTensor> tensors_;
  std::map<std::string, std::string> metadata_;
};

}  // namespace asr
