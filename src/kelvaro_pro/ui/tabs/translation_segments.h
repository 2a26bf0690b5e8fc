#pragma once
// Turning an edited transcription text back into timed segments for
// translation. The editor shows a result either as timed lines
// ("[mm:ss - mm:ss] text", hours in front from one hour on) or as paragraphs
// (one per segment, blank lines between them); the user may have changed
// either form freely before asking for a translation.

#include <string>
#include <vector>

#include "kelvaro_pro/core/segment.h"

namespace kelvaro_pro::ui {

// "mm:ss" or "hh:mm:ss" as whole seconds, read as the editor reads timed lines; the
// fields are not range-checked ("00:75" gives 75).
int timestamp_to_seconds(const std::string& value);

// The segments to translate for an edited text, given the result's stored
// segments:
//  - timed lines: every line that is, after trimming, a timed line gives a
//    segment with whole-second times and the rest of the line as text; other
//    lines are left out;
//  - otherwise paragraphs: the trimmed non-blank lines, one per stored
//    segment (with that segment's times) when the counts agree;
//  - otherwise one segment from the first stored start to the last stored end
//    (0 and 0 without stored segments) carrying the whole text unchanged.
std::vector<core::Segment> segments_from_edited_text(const std::string& edited_text,
                                                     const std::vector<core::Segment>& stored);

}  // namespace kelvaro_pro::ui
