#pragma once
// The shape of every variable a Whisper model.bin must hold, checked before any weight is
// converted or any product is set up: the model's dimensions are read from a few variables (the
// first convolution, the token embeddings, the positions, the first layers' feed-forward width,
// the head counts), then each variable of each layer must have exactly the shape those
// dimensions give it, no dimension may be zero, and weights must be of a type the runtime
// computes with. A file that fails is refused with a message naming it and the variable, instead
// of reaching the matrix library with an empty or mismatched shape.

#include <string>

#include "asr/models/whisper_model.h"
#include "asr/primitives/model_file.h"

namespace asr {

class WhisperLayout {
 public:
  // Checks `file` and returns the dimensions it describes. Throws std::runtime_error naming the
  // file and the variable that disagrees.
  static WhisperDims check(const ModelFile& file);
};

}  // namespace asr
