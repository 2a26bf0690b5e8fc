#pragma once
// The process's one SDL_mixer audio device: 44,100 Hz, signed 16-bit samples in
// the system's byte order, two channels, 2,048-sample buffer. Opened on first
// demand (only when nobody has opened it yet) and closed when the process ends.
//
// Interface thread only.

namespace kelvaro_pro::audio {

class MixerAudioDevice {
 public:
  static constexpr int FREQUENCY = 44100;
  static constexpr int CHANNELS = 2;
  static constexpr int BUFFER_SAMPLES = 2048;

  // Opens SDL's audio subsystem and the mixer unless the mixer is open
  // already. Throws std::runtime_error with SDL's message on failure; a later
  // call tries again.
  static void ensure_open();

  // True while the mixer has an open audio device.
  static bool is_open();

  ~MixerAudioDevice();
  MixerAudioDevice(const MixerAudioDevice&) = delete;
  MixerAudioDevice& operator=(const MixerAudioDevice&) = delete;

 private:
  MixerAudioDevice();  // opens; throws
};

}  // namespace kelvaro_pro::audio
