#pragma once
// Reading the editor's timed lines back: "[", a start time, " - ", an end
// time, "] " and the text, each time MM:SS or HH:MM:SS with exactly two
// digits a field, blanks around the hyphen optional ([00:05-00:09]).
//
// A hand-written scanner rather than a regular expression: it reads a line
// once from left to right, never recurses, and takes lines of any length.
// Every place that matches a timed line (click to seek, the highlight during
// playback, the segments sent for translation) goes through here.
//
//   if (auto range = timed_line::time_range(u"Note [00:10 - 00:12] x")) ...  // {10, 12}

#include <optional>
#include <utility>

#include <QString>
#include <QStringView>

namespace kelvaro_pro::ui::timed_line {

// A timed line read as a whole: its times in whole seconds and the text
// after the closing bracket and the blanks behind it.
struct WholeLine {
  int start = 0;
  int end = 0;
  QString text;
};

// "MM:SS" or "HH:MM:SS" (surrounding white space ignored) as whole seconds;
// the fields are not range-checked ("00:75" gives 75) and a run of digits too
// long for any clock gives the largest int.
int to_seconds(QStringView value);

// The start of the first "[time -" anywhere in the line (white space allowed
// before the hyphen), in seconds; the end time and the bracket are not needed.
std::optional<int> seek_time(QStringView line);

// The first complete "[time - time]" anywhere in the line, in seconds.
std::optional<std::pair<int, int>> time_range(QStringView line);

// The line, as it stands, is "[time - time]" followed by optional white space
// and any text (possibly empty).
std::optional<WholeLine> whole_line(QStringView line);

}  // namespace kelvaro_pro::ui::timed_line
