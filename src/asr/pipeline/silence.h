#pragma once
// Whether a stretch of log-mel frames carries any audible signal.

#include <optional>
#include <vector>

namespace asr {

// `features`: [n_mels x n_frames] row-major, normalised as Whisper's log-mel features are
// ((log10 power + 4) / 4 above the clamp, so the absolute level survives). True when the frames
// [begin, begin + count) stay below `log_mel_threshold` (log10 power) everywhere or carry no
// variation at all; false when the threshold is absent or count is 0.
bool frames_are_silent(const std::vector<float>& features, int n_mels, int n_frames, int begin, int count,
                       std::optional<double> log_mel_threshold);

}  // namespace asr
