#pragma once
// Raised inside the batch worker (from the engine's progress callback or right after a
// transcription) to abandon the current file; caught by the batch run's loop. The core's own
// type, so that the window's worker and the core's batch run speak of one cancellation.

#include "kelvaro_pro/core/transcription_cancelled.h"

namespace kelvaro_pro::ui {

using TranscriptionCancelled = core::TranscriptionCancelled;

}  // namespace kelvaro_pro::ui
