#pragma once
// Streaming SHA-256 or SHA-1 over bytes (OpenSSL's EVP), written as lower-case hex.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace asr {

class Digest {
 public:
  enum class Algorithm { kSha256, kSha1 };

  explicit Digest(Algorithm algorithm);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  void update(const void* data, std::size_t size);
  void update(std::string_view text) { update(text.data(), text.size()); }
  // Hex of everything given so far; the digest cannot be updated afterwards.
  std::string hex();

  // SHA-256 of a whole file.
  static std::string sha256_of_file(const std::filesystem::path& file);
  // Git's blob id of a file: SHA-1 over "blob <size>\0" and the content (the hub's ETag of a
  // file that is not stored in LFS).
  static std::string git_blob_sha1_of_file(const std::filesystem::path& file);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace asr
