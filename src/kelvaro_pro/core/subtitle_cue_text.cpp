/*
 * Rebuilds the text line by line when it holds a line break or "-->", joining the kept lines with
 * single line feeds and leaving none at either end.
 */
#include "kelvaro_pro/core/subtitle_cue_text.h"

#include "kelvaro_pro/core/unicode_text.h"

namespace kelvaro_pro::core {

namespace {

void append_without_arrows(std::string& out, std::string_view line, std::string_view arrow) {
  for (std::size_t at = line.find("-->"); at != std::string_view::npos; at = line.find("-->")) {
    out.append(line.substr(0, at));
    out.append(arrow);
    // The search goes on after the match, so the inserted arrow is never scanned again; "--->"
    // keeps its first hyphen.
    line.remove_prefix(at + 3);
  }
  out.append(line);
}

}  // namespace

std::string subtitle_cue_text(std::string_view text, std::string_view arrow) {
  if (text.find_first_of("\r\n") == std::string_view::npos && text.find("-->") == std::string_view::npos)
    return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    if (!strip_unicode_space(line).empty()) {
      if (!out.empty()) out.push_back('\n');
      append_without_arrows(out, line, arrow);
    }
    if (end == std::string_view::npos) break;
    // CR LF is stepped over as one break; a lone CR at the very end compares unequal and counts
    // one.
    const std::size_t next = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
    text.remove_prefix(next);
  }
  return out;
}

}  // namespace kelvaro_pro::core
