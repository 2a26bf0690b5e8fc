/*
 * Tries three readings of an edited text in turn: timed lines, then paragraphs matched by count
 * with the stored segments, then the text as one block. The first reading that fits decides the
 * whole result; the forms are not mixed.
 */
#include "kelvaro_pro/ui/tabs/translation_segments.h"

#include "kelvaro_pro/ui/tabs/tab_editor.h"

#include <cstddef>

#include <QString>

#include "kelvaro_pro/ui/tabs/timed_line.h"

namespace kelvaro_pro::ui {

namespace {

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// Empty pieces are kept: "a\n" gives "a" and "", and an empty text gives one empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) {
      lines.push_back(text.substr(begin));
      return lines;
    }
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
}

}  // namespace

int timestamp_to_seconds(const std::string& value) { return TabEditor::_parse_str_to_sec(value); }

std::vector<core::Segment> segments_from_edited_text(const std::string& edited_text,
                                                     const std::vector<core::Segment>& stored) {
  const std::vector<std::string> lines = lines_of(edited_text);

  std::vector<core::Segment> timed;
  for (const std::string& raw : lines) {
    const std::string line = trimmed(raw);
    const auto match = timed_line::whole_line(QString::fromStdString(line));
    if (!match) continue;
    timed.push_back(
        {static_cast<double>(match->start), static_cast<double>(match->end), match->text.toStdString(), {}});
  }
  // One timed line is enough to settle the form: with "[00:05 - 00:09] Hi" above an untimed
  // "there", the result is the single segment 5 to 9 with "Hi".
  if (!timed.empty()) return timed;

  // Splitting at every line feed and dropping the blank pieces is the same
  // as treating a run of blank lines as one paragraph break.
  std::vector<std::string> paragraphs;
  for (const std::string& raw : lines) {
    std::string piece = trimmed(raw);
    if (!piece.empty()) paragraphs.push_back(std::move(piece));
  }
  // Pairing goes by position, so three paragraphs take the times of three stored segments in
  // order. Blank text with nothing stored also agrees, 0 with 0, and gives an empty list.
  if (paragraphs.size() == stored.size()) {
    std::vector<core::Segment> segments;
    segments.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
      segments.push_back({stored[i].start, stored[i].end, paragraphs[i], {}});
    return segments;
  }

  // Merged or split paragraphs no longer tell which time belongs to which, so only the outer
  // limits are kept: stored 0 to 4 and 4 to 9 give one segment 0 to 9.
  const double start = stored.empty() ? 0.0 : stored.front().start;
  const double end = stored.empty() ? 0.0 : stored.back().end;
  return {core::Segment{start, end, edited_text, {}}};
}

}  // namespace kelvaro_pro::ui
