#pragma once
// Whisper's audio encoder: two GELU convolutions (the second halves the frame rate), sinusoidal
// positions, pre-norm Transformer blocks and a final layer norm.

#include <cstdint>
#include <vector>

#include "asr/layers/conv1d.h"
#include "asr/layers/encoder_layer.h"
#include "asr/primitives/interrupt.h"

namespace asr {

class WhisperEncoder {
 public:
  WhisperEncoder(const ModelFile& file, bool int8, bool native_int8);

  int n_mels() const { return static_cast<int>(conv1_.in_channels()); }
  std::int64_t frames() const { return positions_rows_; }  // output positions per window
  std::int64_t dim() const { return conv2_.out_channels(); }
  int heads() const { return heads_; }
  int layers() const { return static_cast<int>(layers_.size()); }

  // mel: [n_mels x 2*frames()] -> out: [frames() x dim()]. Scratch from `ws`.
  // `interrupt` is asked before every layer.
  void forward(Workspace& ws, const float* mel, std::int64_t n_frames, float* out,
               const Interrupt& interrupt = {}) const;

 private:
  int heads_;
  Conv1d conv1_, conv2_;
  std::vector<float> positions_;
  std::int64_t positions_rows_ = 0;
  std::vector<EncoderLayer> layers_;
  LayerNorm output_norm_;
};

}  // namespace asr
