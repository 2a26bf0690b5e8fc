#pragma once
// Whisper's text decoder: token embeddings + learned positions, pre-norm blocks with masked
// self-attention and attention over the encoded window, final layer norm, and logits against
// the (shared) token embedding matrix.

#include <cstdint>
#include <vector>

#include "asr/layers/decoder_layer.h"
#include "asr/primitives/scratch_allocator.h"

namespace asr {

class WhisperDecoder {
 public:
  WhisperDecoder(const ModelFile& file, bool int8, bool native_int8);

  std::int64_t dim() const { return d_; }
  std::int64_t vocabulary() const { return embeddings_.out_features(); }
  std::int64_t max_positions() const { return positions_rows_; }
  int heads() const { return heads_; }
  int layers() const { return static_cast<int>(layers_.size()); }

  // Keys/values of the encoded window for every layer, packed per head: layer l ->
  // {keys_t [heads x head_dim x frames], values [heads x frames x head_dim]}.
  struct CrossKeysValues {
    ScratchVector<float> keys_t, values;
  };
  std::vector<CrossKeysValues> cross_keys_values(Workspace& ws, const float* encoded, std::int64_t frames) const;

  // Passed as `logits_row`: logits for every fed position.
  static constexpr std::int64_t kAllRows = -1;

  // tokens: batch*rows ids (row-major). caches[l] describes layer l's cache. Writes logits for
  // every fed position ([batch*rows x vocab], logits_row == kAllRows) or for fed position
  // `logits_row` of each hypothesis only ([batch x vocab]). Scratch from `ws`. `captures`, when
  // given, holds one entry per layer (see CrossAttentionCapture; an entry without heads takes
  // nothing).
  void forward(Workspace& ws, const int* tokens, std::int64_t batch, std::int64_t rows,
               const std::vector<DecoderCache>& caches, const std::vector<CrossKeysValues>& cross, std::int64_t frames,
               std::int64_t logits_row, std::vector<float>& logits,
               const std::vector<CrossAttentionCapture>* captures = nullptr) const;

 private:
  int heads_;
  std::int64_t d_;
  Linear embeddings_;  // [vocab x d], also the output projection
  std::vector<float> positions_;
  std::int64_t positions_rows_ = 0;
  std::vector<DecoderLayer> layers_;
  LayerNorm output_norm_;
};

}  // namespace asr
