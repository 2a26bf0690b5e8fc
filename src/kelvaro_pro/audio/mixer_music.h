#pragma once
// The preview WAV as SDL_mixer music. The mixer plays one stream at a time;
// the transport operations act on the stream that plays.
//
// Each play_from() starts a fresh stream on a window of the file that begins
// at the wanted frame (see WavWindowStream), so a start position is exact to
// the frame and the mixer's position counts from that start.
//
// Interface thread only.

#include <cstdint>
#include <filesystem>

#include "kelvaro_pro/audio/wav_header_reader.h"

struct _Mix_Music;

namespace kelvaro_pro::audio {

class MixerMusic {
 public:
  // Reads the WAV header and loads the file into the mixer. Throws
  // std::runtime_error (for instance when the audio device is not open or
  // the file is not a readable WAV).
  explicit MixerMusic(const std::filesystem::path& wav);
  // Halts the stream if it plays and lets go of the file.
  ~MixerMusic();

  MixerMusic(const MixerMusic&) = delete;
  MixerMusic& operator=(const MixerMusic&) = delete;

  double duration_sec() const { return _info.duration_sec(); }

  // Plays once, starting `seconds` into the file (clamped to the file).
  // Throws std::runtime_error.
  void play_from(double seconds);

  // Position in the file in seconds: the start of the last play_from plus
  // what has been played since (paused time not counted); negative when the
  // mixer cannot tell.
  double position_sec() const;

  static void pause();
  static void resume();
  static void halt();
  // 0.0 … 1.0, applied at once.
  static void set_volume(double volume);
  // True from play until the end or a halt, also while paused.
  static bool active();
  static bool paused();

 private:
  _Mix_Music* _load_window(std::uint64_t start_frame) const;

  std::filesystem::path _path;
  WavHeaderInfo _info;
  _Mix_Music* _music = nullptr;
  double _start_sec = 0.0;
};

}  // namespace kelvaro_pro::audio
