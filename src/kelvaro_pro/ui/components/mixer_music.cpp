/*
 * Ties one loaded SDL_mixer stream to the life of an object and turns failures to load or start it
 * into exceptions. Pausing, halting and volume go to the mixer's single music channel, so they
 * need no loaded object.
 */
#include "kelvaro_pro/ui/components/mixer_music.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <SDL_mixer.h>

namespace kelvaro_pro::ui {

MixerMusic::MixerMusic(const std::filesystem::path& file) {
    _music = Mix_LoadMUS(file.string().c_str());
    if (_music == nullptr) throw std::runtime_error(std::string("Mix_LoadMUS: ") + Mix_GetError());
}

MixerMusic::~MixerMusic() {
    if (_music != nullptr) Mix_FreeMusic(_music);
}

void MixerMusic::play_from(double seconds) {
    // One pass with a fade of 0 ms; a negative start such as -3.0 becomes 0.0.
    if (Mix_FadeInMusicPos(_music, 1, 0, std::max(0.0, seconds)) != 0) {
        throw std::runtime_error(std::string("Mix_FadeInMusicPos: ") + Mix_GetError());
    }
}

double MixerMusic::position_sec() const {
    return Mix_GetMusicPosition(_music);
}

void MixerMusic::pause() { Mix_PauseMusic(); }

void MixerMusic::resume() { Mix_ResumeMusic(); }

void MixerMusic::halt() { Mix_HaltMusic(); }

void MixerMusic::set_volume(double volume) {
    // NaN and infinity count as silence.
    const double clamped = std::clamp(std::isfinite(volume) ? volume : 0.0, 0.0, 1.0);
    // The mixer's full volume is 128, so 0.8 gives 102.4, rounded to 102.
    Mix_VolumeMusic(static_cast<int>(std::lround(clamped * MIX_MAX_VOLUME)));
}

bool MixerMusic::active() { return Mix_PlayingMusic() != 0; }

bool MixerMusic::paused() { return Mix_PausedMusic() != 0; }

}  // namespace kelvaro_pro::ui
