#include "kelvaro_pro/audio/mixer_music.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <SDL_mixer.h>

#include "kelvaro_pro/audio/mixer_audio_device.h"
#include "kelvaro_pro/audio/wav_window_stream.h"

namespace kelvaro_pro::audio {

MixerMusic::MixerMusic(const std::filesystem::path& wav) : _path(wav), _info(WavHeaderReader::read(wav)) {
  if (!MixerAudioDevice::is_open()) throw std::runtime_error("O dispositivo de áudio não está aberto");
  if (_info.format_tag != 0x0001 && _info.format_tag != 0xFFFE) {
    throw std::runtime_error("A prévia WAV não é PCM inteiro");
  }
  _music = _load_window(0);
}

MixerMusic::~MixerMusic() {
  if (_music != nullptr) Mix_FreeMusic(_music);
}

_Mix_Music* MixerMusic::_load_window(std::uint64_t start_frame) const {
  SDL_RWops* stream = WavWindowStream::open(_path, _info, start_frame);
  // The mixer owns the stream from here on, also when loading fails.
  Mix_Music* music = Mix_LoadMUSType_RW(stream, MUS_WAV, 1);
  if (music == nullptr) throw std::runtime_error(std::string("Mix_LoadMUS: ") + Mix_GetError());
  return music;
}

void MixerMusic::play_from(double seconds) {
  const double wanted = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
  // At least one frame stays in the window: the mixer will not load an
  // empty WAV, and a start at the very end then simply ends at once.
  const std::uint64_t last = _info.frame_count > 0 ? _info.frame_count - 1 : 0;
  const auto frame = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::llround(wanted * _info.frame_rate)), last);
  Mix_Music* next = _load_window(frame);
  if (Mix_PlayMusic(next, 1) != 0) {
    const std::string message = std::string("Mix_PlayMusic: ") + Mix_GetError();
    Mix_FreeMusic(next);
    throw std::runtime_error(message);
  }
  // The earlier stream no longer plays (the mixer replaced it).
  if (_music != nullptr) Mix_FreeMusic(_music);
  _music = next;
  _start_sec = static_cast<double>(frame) / _info.frame_rate;
}

double MixerMusic::position_sec() const {
  const double played = Mix_GetMusicPosition(_music);
  if (played < 0.0) return played;
  return _start_sec + played;
}

void MixerMusic::pause() { Mix_PauseMusic(); }

void MixerMusic::resume() { Mix_ResumeMusic(); }

void MixerMusic::halt() { Mix_HaltMusic(); }

void MixerMusic::set_volume(double volume) {
  const double clamped = std::clamp(std::isfinite(volume) ? volume : 0.0, 0.0, 1.0);
  Mix_VolumeMusic(static_cast<int>(std::lround(clamped * MIX_MAX_VOLUME)));
}

bool MixerMusic::active() { return Mix_PlayingMusic() != 0; }

bool MixerMusic::paused() { return Mix_PausedMusic() != 0; }

}  // namespace kelvaro_pro::audio
