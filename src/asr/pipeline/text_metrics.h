#pragma once
// Text measures used by the transcription loop.

#include <string>

namespace asr {

// Size of the UTF-8 text divided by the size of its zlib-compressed form (default level);
// repetitive text compresses well and scores high.
double compression_ratio(const std::string& text);

// The text without leading and trailing white space (every code point Python's str.strip()
// removes by default).
std::string strip_whitespace(const std::string& text);

// True when the text holds at least one letter, digit or ideograph; false for text made only of
// white space, punctuation and symbols (" .", "...", " ♪", "¿?").
bool has_word_characters(const std::string& text);

// True when the text holds a music note or sign (♩ ♪ ♫ ♬ ♭ ♮ ♯, 🎵 🎶 🎼): the model's mark for music.
bool has_music_symbol(const std::string& text);

}  // namespace asr
