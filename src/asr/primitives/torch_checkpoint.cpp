/*
 * Loads a zip-format PyTorch checkpoint: the constructor finds the pickle, decodes it, copies out
 * the integer dimensions and ties each tensor to the record holding its storage. Names, shapes and
 * strides are copied because the decoded values die with the constructor, while the data pointers
 * stay in the mapping held by file_. Reading elements does no bounds checks of its own and relies
 * on those the constructor made.
 */
#include "asr/primitives/torch_checkpoint.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "asr/primitives/zip_archive.h"

namespace asr {

namespace {

// Caps storage counts, single extents, strides and element totals. At 4 bytes per element the cap
// gives 2^42 bytes, well inside 64 bits.
constexpr std::int64_t kMaxElements = std::int64_t{1} << 40;

}  // namespace

// An empty shape gives 1 (a scalar) and a zero extent gives 0. For tensors from the constructor no
// partial product passes kMaxElements, so this cannot overflow.
std::int64_t CheckpointTensor::elements() const {
  std::int64_t n = 1;
  for (auto d : shape) n *= d;
  return n;
}

// Going from the last dimension outwards, each stride must equal the product of the extents inside
// it: shape {2,3} passes with strides {3,1} and fails with {1,2}. Extents of 1 are exempt, as
// their index is always 0.
bool CheckpointTensor::contiguous() const {
  std::int64_t expected = 1;
  for (std::size_t i = shape.size(); i-- > 0;) {
    if (shape[i] != 1 && stride[i] != expected) return false;
    expected *= shape[i];
  }
  return true;
}

std::vector<std::uint8_t> CheckpointTensor::contiguous_bytes() const {
  const std::size_t esize = data_type_size(type);
  const auto n = static_cast<std::size_t>(elements());
  std::vector<std::uint8_t> out(n * esize);
  if (n == 0) return out;
  if (contiguous()) {
    std::memcpy(out.data(), storage + static_cast<std::size_t>(offset) * esize, out.size());
    return out;
  }
  // The index counts like an odometer: the last dimension steps first and carries outwards when it
  // reaches its extent. Shape {2,3} with strides {1,2} and offset 0 reads elements 0, 2, 4, 1, 3,
  // 5.
  std::vector<std::int64_t> index(shape.size(), 0);
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t at = offset;
    for (std::size_t d = 0; d < shape.size(); ++d) at += index[d] * stride[d];
    std::memcpy(out.data() + i * esize, storage + static_cast<std::size_t>(at) * esize, esize);
    for (std::size_t d = shape.size(); d-- > 0;) {
      if (++index[d] < shape[d]) break;
      index[d] = 0;
    }
  }
  return out;
}

void TorchCheckpoint::fail(const std::string& why) const {
  throw std::runtime_error("Arquivo de checkpoint inválido ou corrompido: " + path().string() + " (" + why + ")");
}

TorchCheckpoint::TorchCheckpoint(const std::filesystem::path& path, const std::string& tensors_key,
                                 const std::string& dims_key)
    : file_(path) {
  const std::string what = path.string();
  const ZipArchive zip(file_.data(), file_.size(), what);
  // torch.save puts every record under one folder: <prefix>/data.pkl, <prefix>/data/<key>.
  const ZipEntry* pkl = nullptr;
  for (const auto& e : zip.entries()) {
    const auto slash = e.name.find('/');
    // Comparing from the first slash accepts data.pkl only directly under a top folder, not
    // deeper.
    if (slash != std::string::npos && e.name.compare(slash, std::string::npos, "/data.pkl") == 0) {
      pkl = &e;
      break;
    }
  }
  if (pkl == nullptr) fail("data.pkl ausente: não é um checkpoint do PyTorch");
  // The prefix keeps its slash: "archive/data.pkl" leaves "archive/", and "archive/data/0" is then
  // filed under "0", the key a storage value carries.
  const std::string prefix = pkl->name.substr(0, pkl->name.size() - std::strlen("data.pkl"));
  std::unordered_map<std::string, const ZipEntry*> records;
  for (const auto& e : zip.entries())
    if (e.name.compare(0, prefix.size() + 5, prefix + "data/") == 0) records[e.name.substr(prefix.size() + 5)] = &e;

  const auto unpickled = pickle::unpickle(zip.data(*pkl), what);
  const pickle::Value& root = unpickled.root();
  if (root.kind != pickle::Kind::kDict) fail("o conteúdo não é um dicionário");

  if (!dims_key.empty()) {
    const pickle::Value* dims = root.get(dims_key);
    if (dims == nullptr || dims->kind != pickle::Kind::kDict) fail("'" + dims_key + "' ausente");
    for (const auto& [k, v] : dims->entries) {
      if (k->kind != pickle::Kind::kString || v->kind != pickle::Kind::kInt)
        fail("'" + dims_key + "' com valores que não são inteiros");
      dims_[k->text] = v->integer;
    }
  }

  const pickle::Value* state = root.get(tensors_key);
  if (state == nullptr || state->kind != pickle::Kind::kDict) fail("'" + tensors_key + "' ausente");
  tensors_.reserve(state->entries.size());
  for (const auto& [k, v] : state->entries) {
    if (k->kind != pickle::Kind::kString) fail("nome de tensor que não é texto");
    if (v->kind != pickle::Kind::kTensor) fail(k->text + " não é um tensor");
    CheckpointTensor t;
    t.name = k->text;
    t.type = v->type;
    t.shape = v->shape;
    t.stride = v->stride;
    t.offset = v->offset;
    const auto rec = records.find(v->storage->text);
    if (rec == records.end()) fail(t.name + ": armazenamento '" + v->storage->text + "' ausente no arquivo");
    const std::string_view bytes = zip.data(*rec->second);
    const auto esize = static_cast<std::int64_t>(data_type_size(t.type));
    if (v->storage->count > kMaxElements || static_cast<std::uint64_t>(v->storage->count * esize) > bytes.size())
      fail(t.name + ": armazenamento maior que o registro '" + rec->first + "'");
    t.storage = reinterpret_cast<const std::uint8_t*>(bytes.data());
    t.storage_elements = v->storage->count;
    // Shape, strides and offset must stay inside the storage.
    if (t.offset < 0 || t.offset > t.storage_elements) fail(t.name + ": deslocamento fora do armazenamento");
    __int128 n = 1;
    for (std::size_t d = 0; d < t.shape.size(); ++d) {
      if (t.shape[d] < 0 || t.shape[d] > kMaxElements || t.stride[d] < 0 || t.stride[d] > kMaxElements)
        fail(t.name + ": forma ou passo inválidos");
      n *= t.shape[d];
      // Tested after every factor, so each product stays within 2^80 and fits in 128 bits.
      if (n > kMaxElements) fail(t.name + ": forma ou passo inválidos (tensor grande demais)");
    }
    if (n > 0) {
      // The last element addressed; 128-bit, as shape x stride may pass 2^63 in a hostile file.
      __int128 last = t.offset;
      // Strides are not negative, so the highest index in every dimension gives the furthest
      // element: shape {2,3}, strides {3,1} and offset 4 reach 4 + 3 + 2 = 9, which needs 10
      // stored elements.
      for (std::size_t d = 0; d < t.shape.size(); ++d) last += static_cast<__int128>(t.shape[d] - 1) * t.stride[d];
      if (last >= t.storage_elements) fail(t.name + ": forma além do fim do armazenamento");
    }
    tensors_.push_back(std::move(t));
  }
}

// Linear scan; the result points into tensors_ and is nullptr when no name matches.
const CheckpointTensor* TorchCheckpoint::find(const std::string& name) const {
  for (const auto& t : tensors_)
    if (t.name == name) return &t;
  return nullptr;
}

}  // namespace asr
