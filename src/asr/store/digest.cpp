#include "asr/store/digest.h"

#include <openssl/evp.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace asr {

struct Digest::Context {
  struct Deleter {
    void operator()(EVP_MD_CTX* c) const noexcept { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Deleter> ctx;
  bool finished = false;
};

Digest::Digest(Algorithm algorithm) : context_(std::make_unique<Context>()) {
  context_->ctx.reset(EVP_MD_CTX_new());
  const EVP_MD* md = algorithm == Algorithm::kSha256 ? EVP_sha256() : EVP_sha1();
  if (!context_->ctx || EVP_DigestInit_ex(context_->ctx.get(), md, nullptr) != 1)
    throw std::runtime_error("Falha ao iniciar o cálculo de hash");
}

Digest::~Digest() = default;

void Digest::update(const void* data, std::size_t size) {
  if (context_->finished) throw std::logic_error("Digest::update after hex()");
  if (size > 0 && EVP_DigestUpdate(context_->ctx.get(), data, size) != 1)
    throw std::runtime_error("Falha no cálculo de hash");
}

std::string Digest::hex() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (context_->finished || EVP_DigestFinal_ex(context_->ctx.get(), out, &length) != 1)
    throw std::runtime_error("Falha no cálculo de hash");
  context_->finished = true;
  static const char* digits = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    text += digits[out[i] >> 4];
    text += digits[out[i] & 15];
  }
  return text;
}

namespace {

void feed_file(Digest& digest, const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("Não foi possível ler " + file.string());
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    digest.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) throw std::runtime_error("Não foi possível ler " + file.string());
}

}  // namespace

std::string Digest::sha256_of_file(const std::filesystem::path& file) {
  Digest digest(Algorithm::kSha256);
  feed_file(digest, file);
  return digest.hex();
}

std::string Digest::git_blob_sha1_of_file(const std::filesystem::path& file) {
  Digest digest(Algorithm::kSha1);
  const auto size = std::filesystem::file_size(file);
  const std::string header = "blob " + std::to_string(size);
  digest.update(header.data(), header.size() + 1);  // with its terminating NUL
  feed_file(digest, file);
  return digest.hex();
}

}  // namespace asr
