/*
 * Loads a Whisper model from a folder or an already opened model file and runs it on the CPU.
 * `encode` turns a mel window into an encoder output, `start` makes a decoder state from it, and
 * the decoding calls feed tokens to that state through `run_decoder`, which checks them, makes
 * room in the cache and advances the length. `reorder` rearranges the hypotheses between steps.
 * Outputs and states carry the address of the model that made them, and other models refuse them.
 * Scratch workspaces are acquired for each pass, while everything that must last between calls
 * lives in the state.
 */
#include "asr/models/cpu_whisper_model.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "asr/device/cpu_device.h"
#include "asr/models/whisper_layout.h"
#include "asr/models/transformers_checkpoint.h"
#include "asr/primitives/scratch_allocator.h"

namespace asr {

namespace {

// The keys/values of one window for every decoder layer, shared by all states started from it.
struct CrossAttentionMemory {
  const void* owner = nullptr;
  std::vector<WhisperDecoder::CrossKeysValues> kv;
};

// Owns the encoded activations of one window, [frames x dim]. `encode` fills them through
// `mutable_data`; `start` reads them and attaches the cross-attention keys and values, which is
// why `cross` is mutable behind a const reference.
class CpuEncoderOutput final : public EncoderOutput {
 public:
  CpuEncoderOutput(const void* owner, std::int64_t frames, std::int64_t dim)
      : owner_(owner), frames_(frames), data_(static_cast<std::size_t>(frames * dim)) {}
  int frames() const override { return static_cast<int>(frames_); }
  const float* data() const override { return data_.data(); }
  float* mutable_data() { return data_.data(); }
  const void* owner() const { return owner_; }

  // Computed on the first start() and reused by later ones (temperature fallback, retries).
  mutable std::shared_ptr<const CrossAttentionMemory> cross;

 private:
  const void* owner_;
  std::int64_t frames_;
  ScratchVector<float> data_;
};

// A float buffer left uninitialised on allocation (caches are written before they are read).
struct FloatBuffer {
  std::unique_ptr<float[]> data;
  std::size_t size = 0;
  // A size of zero allocates nothing and `get()` gives null, which is how every cache starts out
  // before the first `reserve`.
  explicit FloatBuffer(std::size_t n = 0) : data(n ? new float[n] : nullptr), size(n) {}
  float* get() const { return data.get(); }
};

// Holds the self-attention caches of all hypotheses. Each has `length_` positions, of which the
// first `shared` lie in the shared buffers and the remaining `length_ - shared` in its own part,
// which has room for `capacity`. Nothing is allocated for the caches until the first decoding
// call.
class CpuDecoderState final : public DecoderState {
 public:
  CpuDecoderState(const void* owner, std::shared_ptr<const CrossAttentionMemory> cross, std::int64_t frames, int batch,
                  int layers, std::int64_t dim)
      : owner(owner),
        cross(std::move(cross)),
        frames(frames),
        batch(batch),
        dim(dim),
        keys(static_cast<std::size_t>(layers)),
        values(static_cast<std::size_t>(layers)),
        shared_keys(static_cast<std::size_t>(layers)),
        shared_values(static_cast<std::size_t>(layers)) {}

  int batch_size() const override { return batch; }
  int length() const override { return static_cast<int>(length_); }

  // Makes room for `needed` positions per hypothesis, the shared ones included (keeps what is
  // cached), growing each hypothesis's own part by doubling up to `limit` (the decoder's
  // positions).
  void reserve(std::int64_t needed, std::int64_t limit) {
    // Shared positions already have their own storage, so only the rest counts against `capacity`.
    const std::int64_t own_needed = needed - shared;
    if (own_needed <= capacity) return;
    // The first growth gives at least 16 positions if the limit allows. With a limit of 448 and
    // nothing shared, a capacity of 16 that must hold 20 becomes 32, and one of 256 that must hold
    // 257 becomes 448 rather than 512.
    const std::int64_t grown = std::max(own_needed, std::min(limit - shared, std::max<std::int64_t>(capacity * 2, 16)));
    // Growing is a gather in which each hypothesis is its own source: the start of each part
    // depends on the capacity, so the parts must be moved one by one, not copied as a single
    // block.
    std::vector<int> same(static_cast<std::size_t>(batch));
    for (int b = 0; b < batch; ++b) same[static_cast<std::size_t>(b)] = b;
    for (std::size_t l = 0; l < keys.size(); ++l) {
      keys[l] = gather(keys[l], capacity, same, grown);
      values[l] = gather(values[l], capacity, same, grown);
    }
    capacity = grown;
  }

  // A cache whose hypothesis i holds the own positions of old hypothesis source[i].
  FloatBuffer gather(const FloatBuffer& old, std::int64_t old_cap, const std::vector<int>& source,
                     std::int64_t cap) const {
    FloatBuffer out(source.size() * static_cast<std::size_t>(cap * dim));
    copy_rows(old, old_cap, source, out, cap);
    return out;
  }

  // Beam reordering. When a single hypothesis becomes several (the beam opening after the
  // prompt), its positions become the shared ones and nothing is copied. Otherwise each
  // hypothesis's own positions are gathered, without allocating: each cache in turn is gathered
  // into the one spare buffer (grown only when the batch or capacity outgrows it) and the two
  // are swapped, so the spare then holds the previous cache's old buffer, ready for the next one.
  void reorder(const std::vector<int>& source) {
    if (batch == 1) {
      share_own_positions();
      batch = static_cast<int>(source.size());
      return;
    }
    // Counts the new batch, which may be larger or smaller than the old one.
    const std::size_t needed = source.size() * static_cast<std::size_t>(capacity * dim);
    for (std::size_t l = 0; l < keys.size(); ++l) {
      for (FloatBuffer* cache : {&keys[l], &values[l]}) {
        if (spare.size < needed) spare = FloatBuffer(needed);
        // Gathering within one buffer would not do: for source {1, 0}, writing hypothesis 0 first
        // would destroy what hypothesis 1 needs.
        copy_rows(*cache, capacity, source, spare, capacity);
        std::swap(*cache, spare);
      }
    }
    // Changed last, once all layers have been gathered.
    batch = static_cast<int>(source.size());
  }

  const void* owner;
  std::shared_ptr<const CrossAttentionMemory> cross;
  std::int64_t frames;
  int batch;
  std::int64_t dim;
  std::int64_t capacity = 0;                            // own positions per hypothesis
  std::int64_t length_ = 0;                             // positions per hypothesis, the shared ones included
  std::int64_t shared = 0;                              // positions common to every hypothesis
  std::vector<FloatBuffer> keys, values;                // per layer [batch x capacity x dim]
  std::vector<FloatBuffer> shared_keys, shared_values;  // per layer [shared x dim]
  FloatBuffer spare;                                    // reorder()'s target
  std::vector<int> tokens;                              // decode(): the fed tokens, flattened
  std::vector<DecoderCache> caches;                     // decode(): each layer's cache view

 private:
  // The only hypothesis's own positions join the shared ones; its own part is then empty.
  void share_own_positions() {
    const std::int64_t own = length_ - shared;
    if (own > 0) {
      for (std::size_t l = 0; l < keys.size(); ++l) {
        for (auto [from, to] : {std::pair{&keys[l], &shared_keys[l]}, std::pair{&values[l], &shared_values[l]}}) {
          // The swapped buffer may have spare room at its end; only its first `length_` positions
          // are ever read as shared ones.
          if (shared == 0) {
            // [1 x capacity x dim] holds its positions one after the other: it serves as it is.
            std::swap(*from, *to);
            continue;
          }
          // A later split finds positions already shared, so old and new ones are joined in order:
          // with 4 shared and 6 own, the new buffer holds 10.
          FloatBuffer joined(static_cast<std::size_t>(length_ * dim));
          std::memcpy(joined.get(), to->get(), static_cast<std::size_t>(shared * dim) * sizeof(float));
          std::memcpy(joined.get() + shared * dim, from->get(), static_cast<std::size_t>(own * dim) * sizeof(float));
          *to = std::move(joined);
        }
        keys[l] = FloatBuffer();
        values[l] = FloatBuffer();
      }
    }
    shared = length_;
    // With no capacity left, the next `reserve` allocates own parts for the new batch size,
    // starting after the shared positions.
    capacity = 0;
  }

  void copy_rows(const FloatBuffer& from, std::int64_t from_cap, const std::vector<int>& source, const FloatBuffer& to,
                 std::int64_t to_cap) const {
    // Bytes in use per hypothesis, not its full capacity. This relies on `length_` still being the
    // old length when the cache is grown. When nothing is used the copy is skipped, as the buffers
    // may be null.
    const auto used = static_cast<std::size_t>((length_ - shared) * dim) * sizeof(float);
    if (used > 0)
      for (std::size_t i = 0; i < source.size(); ++i)
        std::memcpy(to.get() + static_cast<std::int64_t>(i) * to_cap * dim, from.get() + source[i] * from_cap * dim,
                    used);
  }
};

// A value as a message shows it: its JSON text, cut short when long.
std::string shown(const nlohmann::json& v) {
  // The replace handler substitutes invalid UTF-8 instead of throwing, so building an error
  // message does not itself fail on a bad string.
  std::string text = v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // 57 bytes plus the three dots keep the text at 60.
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  return text;
}

// A whole number that fits an int; anything else (a fraction, 1e46, text) is refused.
int int_value(const nlohmann::json& v, const char* key) {
  if (v.is_number_integer()) {
    // Each kind is read in its own 64-bit type and compared before narrowing, so 3000000000 is
    // refused rather than wrapped to a negative int.
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return static_cast<int>(u);
    } else {
      const auto i = v.get<std::int64_t>();
      if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max()) return static_cast<int>(i);
    }
  }
  throw std::invalid_argument(std::string("'") + key +
                              "' tem um valor que não é um número inteiro válido: " + shown(v));
}

// A list of whole numbers (absent or null: none).
std::vector<int> int_list(const nlohmann::json& j, const char* key) {
  std::vector<int> out;
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return out;
  if (!it->is_array())
    throw std::invalid_argument(std::string("'") + key + "' não é uma lista de números inteiros: " + shown(*it));
  for (const auto& v : *it) out.push_back(int_value(v, key));
  return out;
}

// The JSON object of a model folder's settings file. Its faults are told in the program's words
// (where the text breaks, which value has the wrong type), never in the JSON library's.
nlohmann::json read_settings_object(const std::filesystem::path& file) {
  const std::string where = "Configuração de modelo inválida em " + file.string() + ": ";
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("Não foi possível ler " + file.string());
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // The parser counts bytes from 1 and may report 0; `at` is the zero-based offset, held within
    // the text.
    const std::size_t at = std::min<std::size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n'));
    const std::size_t line_start = text.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t column = line_start == std::string::npos || at == 0 ? at + 1 : at - line_start;
    throw std::runtime_error(where + "não é um JSON válido (linha " + std::to_string(line) + ", coluna " +
                             std::to_string(column) + ")");
  } catch (const nlohmann::json::exception&) {
    throw std::runtime_error(where + "não é um JSON válido (um número fora do intervalo de um double)");
  }
  if (!j.is_object()) throw std::runtime_error(where + "o conteúdo não é um objeto JSON");
  return j;
}

// A missing file yields the default configuration, and absent or null keys yield empty lists; a
// value of the wrong type is an error that names the file.
WhisperModelConfig read_config(const std::filesystem::path& file) {
  WhisperModelConfig config;
  if (!std::filesystem::exists(file)) return config;
  const auto j = read_settings_object(file);
  try {
    config.suppress_ids = int_list(j, "suppress_ids");
    config.suppress_ids_begin = int_list(j, "suppress_ids_begin");
    config.lang_ids = int_list(j, "lang_ids");
    const auto heads = j.find("alignment_heads");
    if (heads != j.end() && !heads->is_null()) {
      // Shared by the two shape checks below, so a bad list and a bad pair give the same message
      // showing the whole value.
      const auto not_pairs = [&] {
        return std::invalid_argument("'alignment_heads' não é uma lista de pares de números inteiros: " +
                                     shown(*heads));
      };
      if (!heads->is_array()) throw not_pairs();
      for (const auto& pair : *heads) {
        if (!pair.is_array() || pair.size() != 2) throw not_pairs();
        config.alignment_heads.emplace_back(int_value(pair[0], "alignment_heads"),
                                            int_value(pair[1], "alignment_heads"));
      }
    }
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error("Configuração de modelo inválida em " + file.string() + ": " + e.what());
  }
  return config;
}

// Returns 0 when the file or the key is absent, which `build` takes as nothing to compare.
int read_feature_size(const std::filesystem::path& file) {
  if (!std::filesystem::exists(file)) return 0;
  const auto j = read_settings_object(file);
  const auto it = j.find("feature_size");
  if (it == j.end() || it->is_null()) return 0;
  try {
    return int_value(*it, "feature_size");
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error("Configuração de modelo inválida em " + file.string() + ": " + e.what());
  }
}

}  // namespace

void CpuWhisperModel::set_compute_type(const ModelLoadOptions& options) {
  int8_ = options.precision == Precision::kInt8;
  if (options.threads < 0)
    throw std::invalid_argument("Número de threads inválido: " + std::to_string(options.threads));
  // When the processor cannot do exact int8 products, `int8_` stays true and this turns false; the
  // layers then use the quantised values in float32.
  native_int8_ = int8_ && CpuDevice::instance().exact_int8_products();
  use_threads();
}

// Goes from cheap checks to costly work: the kind of model, the shapes, the declared band count,
// and only then the weights. Both constructors end up here, after `set_compute_type` has fixed the
// precision flags it passes on.
void CpuWhisperModel::build(const ModelFile& file, int feature_size) {
  if (file.spec_name() != "WhisperSpec")
    throw std::runtime_error("O arquivo " + file.path().string() + " não é um modelo Whisper (" + file.spec_name() +
                             ")");
  // Every variable's shape is checked before the first weight is converted.
  const WhisperDims dims = WhisperLayout::check(file);
  if (feature_size != 0 && feature_size != dims.n_mels)
    throw std::runtime_error("Configuração de modelo inconsistente em " + dir_.string() + ": feature_size " +
                             std::to_string(feature_size) + " mas o modelo usa " + std::to_string(dims.n_mels) +
                             " bandas mel");
  // The file's pages are dropped as soon as a half has been copied out, so the mapped file and
  // the converted weights are not both resident in full.
  encoder_ = std::make_unique<WhisperEncoder>(file, int8_, native_int8_);
  file.release_pages();
  decoder_ = std::make_unique<WhisperDecoder>(file, int8_, native_int8_);
  if (decoder_->dim() != encoder_->dim())
    throw std::runtime_error("Arquivo de modelo inválido: " + file.path().string() +
                             " (codificador e decodificador com larguras diferentes)");
  file.release_pages();
  // `dims_` is read back from the two networks as built, so the later argument checks compare with
  // what will actually run.
  dims_.n_mels = encoder_->n_mels();
  dims_.n_audio_ctx = static_cast<int>(encoder_->frames());
  dims_.n_audio_state = static_cast<int>(encoder_->dim());
  dims_.n_audio_head = encoder_->heads();
  dims_.n_audio_layer = encoder_->layers();
  dims_.n_text_ctx = static_cast<int>(decoder_->max_positions());
  dims_.n_text_state = static_cast<int>(decoder_->dim());
  dims_.n_text_head = decoder_->heads();
  dims_.n_text_layer = decoder_->layers();
  dims_.n_vocab = static_cast<int>(decoder_->vocabulary());
}

CpuWhisperModel::CpuWhisperModel(const std::filesystem::path& model_dir, const ModelLoadOptions& options)
    : dir_(model_dir), threads_(options.threads) {
  set_compute_type(options);
  if (!std::filesystem::is_directory(model_dir))
    throw std::runtime_error("Pasta de modelo não encontrada: " + model_dir.string());
  const int feature_size = read_feature_size(model_dir / "preprocessor_config.json");
  std::error_code ec;
  // A `model.bin` takes precedence; the Transformers format is tried only when there is none. The
  // error-code form of `exists` reports a failed lookup as false instead of throwing.
  if (!std::filesystem::exists(model_dir / "model.bin", ec) && is_transformers_whisper_folder(model_dir)) {
    auto weights = read_transformers_whisper(model_dir);
    config_ = std::move(weights.config);
    build(*weights.file, feature_size);
    // This has to follow `build`, which is what fills `dims_`.
    check_dims(weights.dims);
  } else {
    config_ = read_config(model_dir / "config.json");
    build(ModelFile(model_dir / "model.bin"), feature_size);
  }
}

// Takes the settings from the caller and reads no folder. `dir_` becomes the file's path so that
// messages can still name the model, and a feature size of 0 skips the band check.
CpuWhisperModel::CpuWhisperModel(const ModelFile& file, WhisperModelConfig config, const ModelLoadOptions& options)
    : dir_(file.path()), config_(std::move(config)), threads_(options.threads) {
  set_compute_type(options);
  build(file, 0);
}

CpuWhisperModel::~CpuWhisperModel() = default;

// Compares head counts too, which matter because a wrong number of heads can still divide the
// width evenly and would split the same weights differently.
void CpuWhisperModel::check_dims(const WhisperDims& want) const {
  const WhisperDims& got = dims_;
  if (got.n_audio_head != want.n_audio_head || got.n_audio_layer != want.n_audio_layer ||
      got.n_text_head != want.n_text_head || got.n_text_layer != want.n_text_layer || got.n_mels != want.n_mels ||
      got.n_vocab != want.n_vocab || got.n_audio_ctx != want.n_audio_ctx || got.n_text_ctx != want.n_text_ctx)
    throw std::runtime_error("Configuração de modelo inconsistente em " + dir_.string() +
                             ": os pesos não correspondem às dimensões declaradas");
}

// The device object is shared by the process, so encoding, starting and decoding each set this
// model's count again in case another model has changed it.
void CpuWhisperModel::use_threads() const { CpuDevice::instance().set_threads(threads_); }

std::unique_ptr<EncoderOutput> CpuWhisperModel::encode(const float* mel, int n_frames, const Interrupt& interrupt) {
  // The encoder halves the number of frames, so a model with 1500 audio positions takes exactly
  // 3000 mel frames; shorter audio must be padded by the caller.
  if (mel == nullptr || n_frames != 2 * dims_.n_audio_ctx)
    throw std::invalid_argument("Janela de áudio inválida para o modelo " + dir_.string() + ": esperados " +
                                std::to_string(2 * dims_.n_audio_ctx) + " quadros de " + std::to_string(dims_.n_mels) +
                                " bandas, recebidos " + std::to_string(n_frames));
  use_threads();
  auto out = std::make_unique<CpuEncoderOutput>(this, encoder_->frames(), encoder_->dim());
  auto workspace = workspaces_.acquire();
  encoder_->forward(*workspace, mel, n_frames, out->mutable_data(), interrupt);
  // Done before the workspace goes back to the pool, where it would otherwise keep the encoder's
  // large buffers.
  workspace->release_buffers();
  return out;
}

std::unique_ptr<DecoderState> CpuWhisperModel::start(const EncoderOutput& encoded, int batch) {
  const auto* window = dynamic_cast<const CpuEncoderOutput*>(&encoded);
  // The keys and values below come from this model's weights applied to the window, so an output
  // of another model is refused even if its dimensions match.
  if (window == nullptr || window->owner() != this) throw std::invalid_argument("Saída do codificador de outro modelo");
  if (batch <= 0) throw std::invalid_argument("Tamanho de lote inválido: " + std::to_string(batch));
  use_threads();
  // Keys and values depend on the window alone, not on the batch, so one copy serves every state;
  // each state shares ownership and may outlive the encoder output.
  if (!window->cross) {
    auto memory = std::make_shared<CrossAttentionMemory>();
    memory->owner = this;
    memory->kv = decoder_->cross_keys_values(*workspaces_.acquire(), window->data(), window->frames());
    window->cross = std::move(memory);
  }
  return std::make_unique<CpuDecoderState>(this, window->cross, window->frames(), batch, decoder_->layers(),
                                           decoder_->dim());
}

void CpuWhisperModel::decode(DecoderState& state, const std::vector<std::vector<int>>& tokens,
                             std::vector<float>& logits, bool all_positions) {
  // Rows are counted within this call, not from the start of the sequence. An empty batch gives 0
  // here and is refused by `run_decoder`.
  const std::int64_t last = tokens.empty() ? 0 : static_cast<std::int64_t>(tokens[0].size()) - 1;
  run_decoder(state, tokens, all_positions ? WhisperDecoder::kAllRows : last, logits);
}

void CpuWhisperModel::decode_position(DecoderState& state, const std::vector<std::vector<int>>& tokens, int position,
                                      std::vector<float>& logits) {
  const std::size_t rows = tokens.empty() ? 0 : tokens[0].size();
  // Also catches an empty token list, where no position is valid. The comparison with `rows` comes
  // after the sign test because the cast would turn a negative number into a huge one.
  if (position < 0 || static_cast<std::size_t>(position) >= rows)
    throw std::invalid_argument("Posição fora da sequência: " + std::to_string(position));
  run_decoder(state, tokens, position, logits);
}

// Appends one equally long run of tokens to every hypothesis. The arguments are all checked before
// the cache is touched, so a refused call leaves the cached positions as they were.
void CpuWhisperModel::run_decoder(DecoderState& state, const std::vector<std::vector<int>>& tokens,
                                  std::int64_t logits_row, std::vector<float>& logits,
                                  const std::vector<CrossAttentionCapture>* captures) {
  auto* s = dynamic_cast<CpuDecoderState*>(&state);
  if (s == nullptr || s->owner != this) throw std::invalid_argument("Estado de decodificação de outro modelo");
  if (static_cast<int>(tokens.size()) != s->batch)
    throw std::invalid_argument("Esperadas " + std::to_string(s->batch) + " sequências de tokens, recebidas " +
                                std::to_string(tokens.size()));
  const std::size_t rows = tokens.empty() ? 0 : tokens[0].size();
  if (rows == 0) throw std::invalid_argument("Nenhum token para decodificar");
  // Tokens are laid out hypothesis after hypothesis, in the row order the decoder layers expect.
  // The vector lives in the state so that its memory is reused at each step.
  std::vector<int>& flat = s->tokens;
  flat.clear();
  for (const auto& row : tokens) {
    if (row.size() != rows) throw std::invalid_argument("Sequências de tokens com tamanhos diferentes");
    for (int t : row) {
      if (t < 0 || t >= dims_.n_vocab) throw std::invalid_argument("Token fora do vocabulário: " + std::to_string(t));
      flat.push_back(t);
    }
  }
  // Cached and new positions together must fit: with 448 text positions and 440 cached, a run of 8
  // is accepted and one of 9 is refused.
  const std::int64_t needed = s->length_ + static_cast<std::int64_t>(rows);
  if (needed > dims_.n_text_ctx)
    throw std::invalid_argument("Sequência longa demais para o decodificador: " + std::to_string(needed) +
                                " posições (máximo " + std::to_string(dims_.n_text_ctx) + ")");
  use_threads();
  // Must come before the pointers below are taken, as growing replaces the buffers.
  s->reserve(needed, dims_.n_text_ctx);
  std::vector<DecoderCache>& caches = s->caches;
  caches.resize(s->keys.size());
  for (std::size_t l = 0; l < caches.size(); ++l) {
    caches[l].keys = s->keys[l].get();
    caches[l].values = s->values[l].get();
    // The distance between hypotheses follows the capacity, not the used length, and so changes
    // whenever the cache grows.
    caches[l].batch_stride = s->capacity * s->dim;
    caches[l].past = s->length_;
    caches[l].shared_keys = s->shared_keys[l].get();
    caches[l].shared_values = s->shared_values[l].get();
    caches[l].shared = s->shared;
  }
  decoder_->forward(*workspaces_.acquire(), flat.data(), s->batch, static_cast<std::int64_t>(rows), caches,
                    s->cross->kv, s->frames, logits_row, logits, captures);
  // Advanced only after the decoder returns. If it throws, the length is unchanged and the next
  // call writes over the same positions.
  s->length_ = needed;
}

// Decodes the tokens from a fresh single-hypothesis state and returns logits for all positions,
// together with the raw attention scores of the chosen heads. `scores` is [heads x rows x kept],
// in the order of `heads`, where `kept` is `frames` cut to the encoder's length.
void CpuWhisperModel::decode_with_cross_attention(const EncoderOutput& encoded, const std::vector<int>& tokens,
                                                  const std::vector<std::pair<int, int>>& heads, int frames,
                                                  std::vector<float>& logits, std::vector<float>& scores) {
  if (frames < 0) throw std::invalid_argument("Número de quadros inválido: " + std::to_string(frames));
  const std::int64_t kept = std::min<std::int64_t>(frames, dims_.n_audio_ctx);
  const auto rows = static_cast<std::int64_t>(tokens.size());
  std::vector<CrossAttentionCapture> captures(static_cast<std::size_t>(dims_.n_text_layer));
  // All pairs are checked before the first is used, since the layer number indexes `captures`
  // below.
  for (const auto& [layer, head] : heads)
    if (layer < 0 || layer >= dims_.n_text_layer || head < 0 || head >= dims_.n_text_head)
      throw std::invalid_argument("Cabeça de atenção inexistente: camada " + std::to_string(layer) + ", cabeça " +
                                  std::to_string(head));
  // Each layer writes the blocks of its own heads; they are put in the order of `heads` after.
  scores.assign(static_cast<std::size_t>(static_cast<std::int64_t>(heads.size()) * rows * kept), 0.0f);
  for (std::size_t i = 0; i < heads.size(); ++i) {
    auto& c = captures[static_cast<std::size_t>(heads[i].first)];
    // A head listed twice is captured twice, so every entry of `heads` has a block of its own.
    c.heads.push_back(heads[i].second);
    c.frames = kept;
  }
  std::vector<std::vector<float>> layer_scores(captures.size());
  for (std::size_t l = 0; l < captures.size(); ++l) {
    if (captures[l].heads.empty()) continue;
    // `layer_scores` already has its final size, so the pointers handed to the captures stay valid
    // while the decoder writes through them.
    layer_scores[l].resize(captures[l].heads.size() * static_cast<std::size_t>(rows * kept));
    captures[l].scores = layer_scores[l].data();
  }
  auto state = start(encoded, 1);
  // With no tokens nothing is decoded: `scores` is empty and `logits` is left untouched.
  if (rows > 0) run_decoder(*state, {tokens}, WhisperDecoder::kAllRows, logits, &captures);
  // Counts the blocks already taken from each layer. For heads (2,1), (0,3), (2,5), layer 2 holds
  // heads 1 and 5, so the entries take its block 0, block 0 of layer 0, and then block 1 of layer
  // 2.
  std::vector<std::size_t> taken(captures.size(), 0);
  const auto block = static_cast<std::size_t>(rows * kept);
  for (std::size_t i = 0; i < heads.size(); ++i) {
    const auto l = static_cast<std::size_t>(heads[i].first);
    const float* from = layer_scores[l].data() + taken[l]++ * block;
    std::copy(from, from + block, scores.data() + i * block);
  }
}

// Entry i of `source` names the old hypothesis that new hypothesis i continues. Entries may repeat
// or leave some out, and the length sets the new batch size.
void CpuWhisperModel::reorder(DecoderState& state, const std::vector<int>& source) {
  auto* s = dynamic_cast<CpuDecoderState*>(&state);
  if (s == nullptr || s->owner != this) throw std::invalid_argument("Estado de decodificação de outro modelo");
  if (source.empty()) throw std::invalid_argument("Reordenação para lote vazio");
  for (int i : source)
    if (i < 0 || i >= s->batch)
      throw std::invalid_argument("Índice de hipótese inválido na reordenação: " + std::to_string(i));
  bool identity = static_cast<int>(source.size()) == s->batch;
  for (std::size_t i = 0; identity && i < source.size(); ++i) identity = source[i] == static_cast<int>(i);
  // Keeping every hypothesis in its place needs no work, and returning here avoids copying all the
  // caches. For a single hypothesis it also keeps its positions in its own part instead of moving
  // them to the shared one.
  if (identity) return;
  s->reorder(source);
}

}  // namespace asr
