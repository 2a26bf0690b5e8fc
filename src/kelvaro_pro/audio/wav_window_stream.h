#pragma once
// An SDL_RWops that shows a PCM WAV file as if it began at a given frame: a
// fresh 44-byte header followed by the file's samples from that frame on.
//
// SDL_mixer 2.6 seeks WAV music in whole seconds only (it drops the fraction
// of the position), so the player starts each playback on such a window
// instead of seeking: the stream then starts exactly at the wanted frame.

#include <cstdint>
#include <filesystem>

#include "kelvaro_pro/audio/wav_header_reader.h"

struct SDL_RWops;

namespace kelvaro_pro::audio {

class WavWindowStream {
 public:
  static constexpr std::uint64_t HEADER_BYTES = 44;

  // Opens the file; the returned stream owns it and frees everything when
  // SDL closes it (SDL_RWclose, or the mixer when given ownership).
  // `start_frame` beyond the end gives an empty stream. Throws
  // std::runtime_error when the file cannot be opened.
  static SDL_RWops* open(const std::filesystem::path& wav, const WavHeaderInfo& info, std::uint64_t start_frame);
};

}  // namespace kelvaro_pro::audio
