#pragma once
// Raised inside the batch worker (from the engine's progress callback or right
// after a transcription) to abandon the current file; caught by the worker's loop.

#include <stdexcept>

namespace kelvaro_pro::ui {

class TranscriptionCancelled : public std::runtime_error {
public:
    TranscriptionCancelled() : std::runtime_error("TranscriptionCancelled") {}
};

}  // namespace kelvaro_pro::ui
