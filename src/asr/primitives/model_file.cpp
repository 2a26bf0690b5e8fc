/*
 * Both constructors fill one table of named variables: one walks the mapped bytes in a single
 * pass, the other checks variables already assembled in memory. The pass has to follow the stored
 * order, since a record's start is known only from the end of the one before it. Lookups go
 * through find(), which follows aliases; get(), to_float() and scalar_int() build on it. Loading
 * copies no tensor data: values become floats only when a caller asks for them. Malformed input
 * ends in fail(), which throws with the path in the message.
 */
#include "asr/primitives/model_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "asr/primitives/float16.h"

namespace asr {

std::size_t data_type_size(DataType type) {
  switch (type) {
    case DataType::kFloat32: return 4;
    case DataType::kInt8: return 1;
    case DataType::kInt16: return 2;
    case DataType::kInt32: return 4;
    case DataType::kFloat16: return 2;
    case DataType::kBFloat16: return 2;
  }
  // Reached only by a value outside the enum; the file constructor refuses such type ids before it
  // asks for a size.
  return 0;
}

const char* data_type_name(DataType type) {
  switch (type) {
    case DataType::kFloat32: return "float32";
    case DataType::kInt8: return "int8";
    case DataType::kInt16: return "int16";
    case DataType::kInt32: return "int32";
    case DataType::kFloat16: return "float16";
    case DataType::kBFloat16: return "bfloat16";
  }
  return "?";
}

// The product starts at 1, so an empty shape is a scalar with one element, and a zero dimension
// makes the count 0.
std::int64_t ModelVariable::elements() const {
  std::int64_t n = 1;
  for (auto d : shape) n *= d;
  return n;
}

namespace {

constexpr std::size_t kMaxRank = 8;

// Bounds-checked little-endian cursor over the mapped bytes.
class Cursor {
 public:
  Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // pos_ never passes size_, because each advance is checked first, so this difference cannot wrap
  // around.
  std::size_t remaining() const { return size_ - pos_; }
  std::size_t position() const { return pos_; }

  // Comparing n with what is left, instead of adding it to pos_, keeps a huge n from overflowing
  // the test.
  bool can_read(std::size_t n) const { return n <= remaining(); }

  template <typename T>
  bool read(T& value) {
    if (!can_read(sizeof(T))) return false;
    // Values sit at arbitrary offsets after variable-length names, so they are copied out and not
    // read through a cast pointer. A failed read leaves both the cursor and the value as they
    // were.
    std::memcpy(&value, data_ + pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }

  // Length-prefixed (uint16, counting the terminating NUL) string.
  bool read_string(std::string& out) {
    std::uint16_t length = 0;
    // A length of 1 is the empty string, its NUL alone; 0 has no room even for that and is
    // refused. The text "abc" is stored with length 4 and read as 3 characters. On failure the
    // cursor may already be past the length, so the caller has to stop there.
    if (!read(length) || length == 0 || !can_read(length)) return false;
    const char* p = reinterpret_cast<const char*>(data_ + pos_);
    if (p[length - 1] != '\0') return false;
    out.assign(p, length - 1);
    pos_ += length;
    return true;
  }

  const std::uint8_t* take(std::size_t n) {
    if (!can_read(n)) return nullptr;
    const std::uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

// Usable from inside both constructors, because path_ is the first member and is set before
// anything can fail.
void ModelFile::fail(const std::string& what) const {
  throw std::runtime_error("Arquivo de modelo inválido ou corrompido: " + path().string() + " (" + what + ")");
}

ModelFile::ModelFile(const std::filesystem::path& path) : path_(path), file_(std::in_place, path) {
  Cursor in(file_->data(), file_->size());
  if (!in.read(version_)) fail("cabeçalho incompleto");
  if (version_ < kMinVersion || version_ > kMaxVersion)
    fail("versão de formato " + std::to_string(version_) + " não suportada");
  if (!in.read_string(spec_name_)) fail("nome da especificação ilegível");
  if (!in.read(revision_)) fail("cabeçalho incompleto");

  std::uint32_t count = 0;
  if (!in.read(count)) fail("cabeçalho incompleto");
  // Every record takes at least 2+1 (name) + 1 (rank) + 1 (type) + 4 (size) bytes.
  if (static_cast<std::uint64_t>(count) * 9u > in.remaining())
    fail("número de variáveis (" + std::to_string(count) + ") maior que o arquivo comporta");
  // The check above bounds this reservation: with 90 bytes left a count of 10 passes, and 11 is
  // refused before any memory is set aside for it.
  variables_.reserve(count);

  for (std::uint32_t i = 0; i < count; ++i) {
    ModelVariable v;
    const std::string where = "variável " + std::to_string(i);
    if (!in.read_string(v.name)) fail(where + ": nome ilegível");
    std::uint8_t rank = 0;
    if (!in.read(rank)) fail(v.name + ": truncado");
    if (rank > kMaxRank) fail(v.name + ": posto " + std::to_string(rank) + " inválido");
    // Stays 1 for rank 0, so a scalar is expected to carry exactly one value.
    std::uint64_t elements = 1;
    for (std::uint8_t r = 0; r < rank; ++r) {
      std::uint32_t d = 0;
      if (!in.read(d)) fail(v.name + ": truncado");
      v.shape.push_back(d);
      // Tested before the multiplication, which would otherwise wrap and could match a small byte
      // count by chance. The d != 0 part guards the division.
      if (d != 0 && elements > std::numeric_limits<std::uint64_t>::max() / d) fail(v.name + ": dimensões absurdas");
      elements *= d;
    }
    std::uint8_t type_id = 0;
    std::uint32_t bytes = 0;
    if (!in.read(type_id) || !in.read(bytes)) fail(v.name + ": truncado");
    // Has to come before the cast and before data_type_size(). It relies on the enum being
    // contiguous from 0 with kBFloat16 last, so a new type must move this bound.
    if (type_id > static_cast<std::uint8_t>(DataType::kBFloat16))
      fail(v.name + ": tipo de dado " + std::to_string(type_id) + " desconhecido");
    v.type = static_cast<DataType>(type_id);
    // The first test keeps the product from wrapping, as no element is wider than 4 bytes. A
    // float16 variable of shape [2, 3] must declare 6 * 2 = 12 bytes.
    if (elements > std::numeric_limits<std::uint64_t>::max() / 8 || elements * data_type_size(v.type) != bytes)
      fail(v.name + ": tamanho " + std::to_string(bytes) + " não corresponde à forma");
    v.bytes = bytes;
    v.data = in.take(bytes);
    if (v.data == nullptr) fail(v.name + ": dados truncados");
    std::string name = v.name;
    // After a failed emplace both name and v may already be moved from, so neither can be used in
    // the message.
    if (!variables_.emplace(std::move(name), std::move(v)).second) fail("variável repetida");
  }

  // The count is required even when there are no aliases. Each alias takes at least two strings of
  // 2+1 bytes, which gives the 6 below.
  std::uint32_t alias_count = 0;
  if (!in.read(alias_count)) fail("lista de aliases ausente (arquivo truncado)");
  if (static_cast<std::uint64_t>(alias_count) * 6u > in.remaining())
    fail("número de aliases maior que o arquivo comporta");
  for (std::uint32_t i = 0; i < alias_count; ++i) {
    std::string alias, target;
    if (!in.read_string(alias) || !in.read_string(target)) fail("alias ilegível");
    // A repeated alias keeps its last target, unlike a repeated variable, which is an error.
    // Targets are not looked up here: one that names nothing shows up later as a null from find().
    aliases_[alias] = target;
  }
  if (in.remaining() != 0) fail("bytes excedentes no final do arquivo");
}

// file_ stays empty here, so pages are released through mappings_ alone. Moving the outer vector
// of buffers leaves each inner buffer's storage in place, so pointers the variables hold into them
// stay valid.
ModelFile::ModelFile(std::filesystem::path path, std::string spec_name, std::vector<ModelVariable> variables,
                     std::vector<std::vector<std::uint8_t>> buffers, std::shared_ptr<const void> keep_alive,
                     std::vector<const MappedFile*> mappings)
    : path_(std::move(path)),
      buffers_(std::move(buffers)),
      keep_alive_(std::move(keep_alive)),
      mappings_(std::move(mappings)),
      version_(kMaxVersion),
      spec_name_(std::move(spec_name)) {
  for (auto& v : variables) {
    if (v.bytes != static_cast<std::size_t>(v.elements()) * data_type_size(v.type))
      fail(v.name + ": tamanho não corresponde à forma");
    if (!v.pieces.empty()) {
      // A variable in pieces must have no data pointer of its own, since readers use one or the
      // other, and its pieces must add up to the shape: 6 elements may be 4 + 2, not 4 + 1.
      std::size_t total = 0;
      for (const auto& piece : v.pieces) total += piece.elements;
      const bool float_type =
          v.type == DataType::kFloat32 || v.type == DataType::kFloat16 || v.type == DataType::kBFloat16;
      if (total != static_cast<std::size_t>(v.elements()) || v.data != nullptr || !float_type)
        fail(v.name + ": partes não correspondem à forma");
    }
    std::string name = v.name;
    if (!variables_.emplace(std::move(name), std::move(v)).second) fail("variável repetida");
  }
}

const ModelVariable* ModelFile::find(const std::string& name) const {
  std::string key = name;
  // Follow alias chains (bounded against cycles).
  for (int hops = 0; hops < 8; ++hops) {
    // Variables are tried before aliases, so a variable hides an alias of the same name. Eight
    // rounds resolve a chain of up to seven aliases; a longer one or a cycle ends as absent.
    auto it = variables_.find(key);
    if (it != variables_.end()) return &it->second;
    auto a = aliases_.find(key);
    if (a == aliases_.end()) return nullptr;
    key = a->second;
  }
  return nullptr;
}

const ModelVariable& ModelFile::get(const std::string& name) const {
  const ModelVariable* v = find(name);
  if (v == nullptr) fail("variável ausente: " + name);
  return *v;
}

void ModelFile::release_pages(const ModelVariable& v) const {
  auto release = [this](const std::uint8_t* data, std::size_t bytes) {
    // A piece of zeros has no bytes to release. Other ranges are offered to each mapping in turn,
    // and those that do not contain the range ignore it.
    if (data == nullptr) return;
    if (file_) file_->release_pages(data, bytes);
    for (const MappedFile* m : mappings_) m->release_pages(data, bytes);
  };
  if (v.pieces.empty()) release(v.data, v.bytes);
  for (const auto& piece : v.pieces) release(piece.data, piece.elements * data_type_size(v.type));
}

namespace {

void convert(DataType type, const std::uint8_t* p, std::size_t count, float* out) {
  switch (type) {
    case DataType::kFloat32: std::memcpy(out, p, count * 4); break;
    case DataType::kFloat16: half_to_float(p, out, count); break;
    case DataType::kBFloat16: bfloat16_to_float(p, out, count); break;
    case DataType::kInt8:
      // The cast restores the sign: byte 0xFF becomes -1, not 255.
      for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::int8_t>(p[i]);
      break;
    case DataType::kInt16:
      for (std::size_t i = 0; i < count; ++i) {
        // p may be unaligned, hence the copy into a local for each value.
        std::int16_t x;
        std::memcpy(&x, p + 2 * i, 2);
        out[i] = x;
      }
      break;
    case DataType::kInt32:
      for (std::size_t i = 0; i < count; ++i) {
        std::int32_t x;
        std::memcpy(&x, p + 4 * i, 4);
        out[i] = static_cast<float>(x);
      }
      break;
  }
}

}  // namespace

void ModelVariable::to_float(std::size_t first, std::size_t count, float* out) const {
  if (count == 0) return;  // an empty variable has no data to read
  // Written as a subtraction so that first + count cannot overflow. With 10 elements and first =
  // 8, a count of 2 passes and 3 throws.
  if (first > static_cast<std::size_t>(elements()) || count > static_cast<std::size_t>(elements()) - first)
    throw std::out_of_range(name + ": elementos fora da variável");
  const std::size_t size = data_type_size(type);
  if (pieces.empty()) {
    convert(type, data + first * size, count, out);
    return;
  }
  // The pieces that hold [first, first + count), each converted (or zeroed) in turn.
  std::size_t start = 0;
  // first, count and out advance together, so after a piece is used up first equals the next
  // start. With pieces of 4 and 4, first = 3 and count = 3 take 1 value from the first piece and 2
  // from the second.
  for (const auto& piece : pieces) {
    const std::size_t end = start + piece.elements;
    if (count > 0 && first < end) {
      const std::size_t from = first - start;
      const std::size_t n = std::min(count, piece.elements - from);
      if (piece.data == nullptr)
        std::fill(out, out + n, 0.0f);
      else
        convert(type, piece.data + from * size, n, out);
      out += n;
      first += n;
      count -= n;
    }
    start = end;
  }
}

std::vector<float> ModelFile::to_float(const std::string& name) const {
  const ModelVariable& v = get(name);
  const auto n = static_cast<std::size_t>(v.elements());
  std::vector<float> out(n);
  v.to_float(0, n, out.data());
  return out;
}

std::int64_t ModelFile::scalar_int(const std::string& name, std::int64_t fallback) const {
  const ModelVariable* v = find(name);
  if (v == nullptr) return fallback;
  // The fallback covers only an absent name; a variable of the wrong form is an error. Requiring
  // data also rules out pieces, so the direct reads below have bytes to read.
  if (v->elements() != 1 || v->data == nullptr) fail(name + ": esperado um escalar");
  switch (v->type) {
    case DataType::kInt8: return static_cast<std::int8_t>(v->data[0]);
    case DataType::kInt16: {
      std::int16_t x;
      std::memcpy(&x, v->data, 2);
      return x;
    }
    case DataType::kInt32: {
      std::int32_t x;
      std::memcpy(&x, v->data, 4);
      return x;
    }
    default: {
      // A count stored as a float must be a whole number an int holds.
      const float f = to_float(name)[0];
      if (!std::isfinite(f) || f != std::trunc(f) || std::fabs(f) > float(std::numeric_limits<std::int32_t>::max()))
        fail(name + ": esperado um número inteiro");
      return static_cast<std::int64_t>(f);
    }
  }
}

std::vector<std::string> ModelFile::names() const {
  std::vector<std::string> out;
  out.reserve(variables_.size() + aliases_.size());
  // The maps are unordered, so the order within each group is unspecified; variables come before
  // aliases.
  for (const auto& [k, v] : variables_) out.push_back(k);
  for (const auto& [k, v] : aliases_) out.push_back(k);
  return out;
}

}  // namespace asr
