#pragma once
// A segment's text made safe as the text of one subtitle cue (SRT or WebVTT). In both formats
// an empty line ends a cue and a line with "-->" is a cue's timing line, so a text that held
// either would end its cue early or start a cue of its own.

#include <string>
#include <string_view>

namespace kelvaro_pro::core {

// Line breaks (LF, CR LF, CR) become line feeds; lines that are empty or only white space are
// dropped; every "-->" becomes `arrow`. A text without line breaks or arrows is returned as it is.
std::string subtitle_cue_text(std::string_view text, std::string_view arrow);

// What "-->" becomes in an SRT cue: the format has no escapes, so a single arrow character.
inline constexpr std::string_view SRT_ARROW = "\u2192";
// What "-->" becomes in a WebVTT cue: the format's own character reference, read back as "-->".
inline constexpr std::string_view VTT_ARROW = "--&gt;";

}  // namespace kelvaro_pro::core
