#pragma once
// Raised inside a batch run (from the engine's progress callback or right after a
// transcription) to abandon the current file; caught by the run's loop.

#include <stdexcept>

namespace kelvaro_pro::core {

class TranscriptionCancelled : public std::runtime_error {
 public:
  TranscriptionCancelled() : std::runtime_error("TranscriptionCancelled") {}
};

}  // namespace kelvaro_pro::core
