/*
 * Keeps at most one mixer device of its own in a function-local static. Opening is skipped while
 * the mixer is open already, whoever opened it, and only a device opened here is closed at exit.
 */
#include "kelvaro_pro/audio/mixer_audio_device.h"

#include <memory>
#include <stdexcept>
#include <string>

#include <SDL.h>
#include <SDL_mixer.h>

namespace kelvaro_pro::audio {
namespace {

// Owned for the rest of the process once opened; destroyed at exit.
std::unique_ptr<MixerAudioDevice>& opened_device() {
  static std::unique_ptr<MixerAudioDevice> device;
  return device;
}

}  // namespace

MixerAudioDevice::MixerAudioDevice() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    throw std::runtime_error(std::string("SDL_InitSubSystem(AUDIO): ") + SDL_GetError());
  }
  if (Mix_OpenAudio(FREQUENCY, AUDIO_S16SYS, CHANNELS, BUFFER_SAMPLES) != 0) {
    const std::string message = std::string("Mix_OpenAudio: ") + Mix_GetError();
    // A throwing constructor runs no destructor, so the subsystem is released here, after the
    // message has been copied.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    throw std::runtime_error(message);
  }
}

MixerAudioDevice::~MixerAudioDevice() {
  Mix_HaltMusic();
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void MixerAudioDevice::ensure_open() {
  if (is_open()) return;
  opened_device().reset(new MixerAudioDevice());
}

bool MixerAudioDevice::is_open() {
  int frequency = 0;
  Uint16 format = 0;
  int channels = 0;
  // The call returns how often the device was opened, 0 for closed.
  return Mix_QuerySpec(&frequency, &format, &channels) != 0;
}

}  // namespace kelvaro_pro::audio
