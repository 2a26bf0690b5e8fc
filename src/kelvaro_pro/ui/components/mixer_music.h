#pragma once
// One music stream of SDL_mixer, loaded from a file and freed with this object.
// The mixer plays one stream at a time; the transport operations act on the
// stream that plays.
//
// Interface thread only.

#include <filesystem>

struct _Mix_Music;

namespace kelvaro_pro::ui {

class MixerMusic {
public:
    // Loads the file. Throws std::runtime_error with the mixer's message (for
    // instance when the audio device is not open or the file is unreadable).
    explicit MixerMusic(const std::filesystem::path& file);
    // Halts the stream if it plays and lets go of the file.
    ~MixerMusic();

    MixerMusic(const MixerMusic&) = delete;
    MixerMusic& operator=(const MixerMusic&) = delete;

    // Plays once, starting at `seconds` into the file. Throws std::runtime_error.
    void play_from(double seconds);

    // Position in the file in seconds, or a negative number when the mixer
    // cannot tell.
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
    _Mix_Music* _music = nullptr;
};

}  // namespace kelvaro_pro::ui
