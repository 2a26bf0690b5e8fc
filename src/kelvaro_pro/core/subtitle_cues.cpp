/*
 * Builds cues along two paths and writes them out. One path copies each segment into a one-line
 * cue. The other flattens the segments into a single word list and hands it to Shaper, which puts
 * the times in order, splits any range of words that breaks the limits at its best boundary until
 * the pieces fit, then sets each cue's line breaks and end. Both paths give the same Cue type, so
 * either renderer takes either result, and marks that a format reserves are replaced only while
 * rendering.
 */
#include "kelvaro_pro/core/subtitle_cues.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

#include "kelvaro_pro/core/exporters.h"
#include "kelvaro_pro/core/subtitle_cue_text.h"
#include "kelvaro_pro/core/unicode_text.h"
#include "kelvaro_pro/core/utf8.h"

namespace kelvaro_pro::core {
namespace {

// Stands for the start of a word that does not exist after the last one, and as a pause length
// that no gap can exceed.
constexpr double kNever = std::numeric_limits<double>::infinity();

// Besides counting two columns, a character in these ranges starts a piece of its own in
// append_words, so this table also decides where such text may be split.
bool is_wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The zero width space and zero width joiner are included because they take no column either.
bool is_combining(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200B || c == 0x200D;
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    out.push_back(decode_utf8_at(text, i, &n));
    i += n;
  }
  return out;
}

// A word as the shaping sees it: its text (with the blank before it, if any) and times.
struct TimedWord {
  std::string text;
  double start = 0;
  double end = 0;
};

// The segment's words: its timed ones, else its text cut at blanks (and wide characters, which
// stand for words in scripts without blanks), with times spread over the segment by width.
void append_words(const Segment& segment, std::vector<TimedWord>& out) {
  // Timed words are taken as they are and the segment's text is not looked at.
  if (!segment.words.empty()) {
    for (const Word& w : segment.words) out.push_back({w.word, w.start, w.end});
    return;
  }
  std::vector<std::string> pieces;
  std::string current;
  bool current_wide = false;  // the piece is a wide character (and the punctuation after it)
  bool blank = false;         // a blank came before the next piece
  // Ends the current piece. A blank seen before it becomes its leading space, except on the first
  // piece, so joining the pieces gives the text back with single blanks: "hello 世界" becomes
  // "hello", " 世", "界".
  auto flush = [&] {
    if (!current.empty()) pieces.push_back((blank && !pieces.empty() ? " " : "") + current);
    if (!current.empty()) blank = false;
    current.clear();
    current_wide = false;
  };
  const std::string_view text = strip_unicode_space(segment.text);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    const char32_t c = decode_utf8_at(text, i, &n);
    if (is_unicode_space(c)) {
      flush();
      blank = true;
    } else if (is_wide(c) && !(current_wide && c >= 0x3000 && c <= 0x303F)) {
      flush();
      current.assign(text.substr(i, n));
      current_wide = true;
    } else {
      // An ASCII letter or digit after a wide character starts a new piece, while ASCII
      // punctuation stays attached to that character.
      if (current_wide && c < 0x80 && std::isalnum(static_cast<int>(c))) flush();
      current.append(text.substr(i, n));
    }
    i += n;
  }
  flush();
  double total = 0;
  // A piece without any width still counts as one column, so it gets a share of the time. The
  // leading blank counts too: "ab cd" over 0 to 5 seconds gives "ab" 0 to 2 and " cd" 2 to 5.
  for (const auto& p : pieces) total += std::max(1, display_width(p));
  double at = segment.start;
  // A segment that ends before it starts gives all its words zero length at its start.
  const double span = std::max(0.0, segment.end - segment.start);
  for (const auto& p : pieces) {
    const double length = total > 0 ? span * std::max(1, display_width(p)) / total : 0;
    out.push_back({p, at, at + length});
    at += length;
  }
}

std::string_view trimmed(const std::string& s) { return strip_unicode_space(s); }

bool ends_with_any(std::string_view word, std::initializer_list<std::string_view> ends) {
  return std::any_of(ends.begin(), ends.end(), [&](std::string_view e) { return word.ends_with(e); });
}

// The word without closing quotes and brackets after it.
std::string_view without_closers(std::string_view w) {
  // The amount removed is in UTF-8 bytes: three for a curly quote, two for U+00BB, one for the
  // ASCII marks. Removal repeats, so a period followed by a quote and a bracket is still found.
  while (!w.empty() && ends_with_any(w, {"\"", "'", ")", "]", "\u201d", "\u2019", "\u00bb"}))
    w.remove_suffix(w.ends_with("\u201d") || w.ends_with("\u2019") ? 3 : w.ends_with("\u00bb") ? 2 : 1);
  return w;
}

// Keeps the period of a title or an initial from counting as a sentence end. The whole word must
// match, with its period and with closers already removed.
bool is_abbreviation(std::string_view w) {
  static const std::array<std::string_view, 22> kAbbreviations{
      "dr.",  "mr.",  "mrs.", "ms.",  "prof.", "sr.", "sra.", "jr.", "st.",  "vs.", "etc.",
      "e.g.", "i.e.", "no.",  "dra.", "mme.",  "m.",  "hr.",  "fr.", "sig.", "av.", "p."};
  std::string lower;
  for (const char c : w) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (std::find(kAbbreviations.begin(), kAbbreviations.end(), lower) != kAbbreviations.end()) return true;
  // Initials: "J."
  return w.size() == 2 && std::isupper(static_cast<unsigned char>(w[0])) && w[1] == '.';
}

// How good a place to split the boundary after `word` is: 3 after a sentence, 2 after a clause,
// 1 at a pause, 0 elsewhere.
int boundary_class(const TimedWord& word, const TimedWord& next, double pause) {
  const std::string_view w = without_closers(trimmed(word.text));
  // An abbreviation is not given up here: it falls through, so "Mr." followed by a gap longer than
  // `pause` still scores 1.
  if (ends_with_any(w, {".", "!", "?", "\u2026", "\u3002", "\uff01", "\uff1f"}) && !is_abbreviation(w)) return 3;
  if (ends_with_any(w, {",", ";", ":", "\u2013", "\u2014", "\u3001", "\uff0c", "\uff1b", "\uff1a"})) return 2;
  if (next.start - word.end > pause) return 1;
  return 0;
}

// Works on half-open word ranges [a, b) that are never empty. The word list is fixed after
// construction. The options are held by reference and must outlive the object.
class Shaper {
 public:
  Shaper(std::vector<TimedWord> words, const SubtitleOptions& options) : words_(std::move(words)), options_(options) {
    // No word starts before the previous one ends, and none ends before it starts.
    for (std::size_t i = 0; i < words_.size(); ++i) {
      // Runs in ascending order because each start depends on the already corrected end before it.
      // After a word ending at 2.0, one timed 1.8 to 1.9 becomes 2.0 to 2.0. cue() relies on this
      // order.
      if (i > 0) words_[i].start = std::max(words_[i].start, words_[i - 1].end);
      words_[i].end = std::max(words_[i].end, words_[i].start);
    }
  }

  std::vector<Cue> run() {
    std::vector<Cue> cues;
    if (!words_.empty()) build(0, words_.size(), cues);
    return cues;
  }

 private:
  std::string text(std::size_t a, std::size_t b) const {
    std::string s;
    // No separator is added, since each word carries its own leading blank.
    for (std::size_t i = a; i < b; ++i) s += words_[i].text;
    return std::string(strip_unicode_space(s));
  }
  int width(std::size_t a, std::size_t b) const { return display_width(text(a, b)); }

  // Lines of words [a, b): the first word of each line, fewest lines that fit, their widest as
  // narrow as can be; empty when they do not fit.
  std::vector<std::size_t> layout(std::size_t a, std::size_t b) const {
    const int max_width = std::max(1, options_.max_line_width);
    // A single word is accepted even when it is wider than the line, since it cannot be broken.
    if (b - a == 1 || width(a, b) <= max_width) return {a};
    const std::size_t n = b - a;
    const int max_lines = std::max(1, options_.max_lines);
    if (max_lines >= 2) {
      // Two lines: as even as can be, a break after punctuation preferred when it costs a few
      // columns at most.
      constexpr int kPunctuationBonus = 8;
      int best_score = std::numeric_limits<int>::max();
      std::size_t best = 0;
      for (std::size_t k = a + 1; k < b; ++k) {
        const int w = std::max(width(a, k), width(k, b));
        if (w > max_width) continue;
        // With widths 20 and 22 and no punctuation a cut scores 22; one with 28 and 15 after a
        // comma scores 28 - 8 = 20 and wins. The infinite pause keeps gaps between words out of
        // the choice, and on equal scores the earlier cut stays.
        const int score = w - (boundary_class(words_[k - 1], words_[k], kNever) >= 2 ? kPunctuationBonus : 0);
        if (score < best_score) {
          best_score = score;
          best = k;
        }
      }
      // Zero can mean "no cut found" because a cut is at least a + 1.
      if (best != 0) return {a, best};
    }
    // Larger line counts are tried only after smaller ones failed, and stop at the number of words
    // because each line needs one.
    for (int lines = 3; lines <= max_lines && static_cast<std::size_t>(lines) <= n; ++lines) {
      // best[l][j]: narrowest widest line putting words [a, a + j) on l lines; cut[l][j] its last cut.
      const int inf = std::numeric_limits<int>::max();
      std::vector<std::vector<int>> best(static_cast<std::size_t>(lines) + 1, std::vector<int>(n + 1, inf));
      std::vector<std::vector<std::size_t>> cut(best.size(), std::vector<std::size_t>(n + 1, 0));
      best[0][0] = 0;
      for (int l = 1; l <= lines; ++l)
        for (std::size_t j = 1; j <= n; ++j)
          for (std::size_t i = static_cast<std::size_t>(l - 1); i < j; ++i) {
            if (best[static_cast<std::size_t>(l - 1)][i] == inf) continue;
            // The last line takes words i to j, and the widest line so far is carried along. The
            // value `inf` marks word counts that cannot be placed on that many lines.
            const int w = std::max(best[static_cast<std::size_t>(l - 1)][i], width(a + i, a + j));
            if (w < best[static_cast<std::size_t>(l)][j]) {
              best[static_cast<std::size_t>(l)][j] = w;
              cut[static_cast<std::size_t>(l)][j] = i;
            }
          }
      if (best[static_cast<std::size_t>(lines)][n] > max_width) continue;
      std::vector<std::size_t> starts(static_cast<std::size_t>(lines));
      std::size_t j = n;
      // Walks the stored cuts back from the full range, filling the line starts from last to
      // first; the first one comes out as `a`.
      for (int l = lines; l >= 1; --l) {
        j = cut[static_cast<std::size_t>(l)][j];
        starts[static_cast<std::size_t>(l - 1)] = a + j;
      }
      return starts;
    }
    return {};
  }

  bool fits(std::size_t a, std::size_t b) const {
    // One word fits whatever its length or width, which is what ends the recursion in build().
    if (b - a == 1) return true;
    if (words_[b - 1].end - words_[a].start > options_.max_duration) return false;
    return !layout(a, b).empty();
  }

  void build(std::size_t a, std::size_t b, std::vector<Cue>& cues) const {
    if (fits(a, b)) {
      cues.push_back(cue(a, b));
      return;
    }
    int best_class = -1;
    std::size_t best = a + 1;
    int best_balance = std::numeric_limits<int>::max();
    for (std::size_t k = a + 1; k < b; ++k) {
      const int c = boundary_class(words_[k - 1], words_[k], options_.pause);
      const int balance = std::max(width(a, k), width(k, b));
      // The boundary class outranks balance: a sentence end near one edge beats a comma in the
      // middle. Balance, the wider of the two halves, decides only within a class. Both parts keep
      // at least one word, because k lies strictly between a and b.
      if (c > best_class || (c == best_class && balance < best_balance)) {
        best_class = c;
        best = k;
        best_balance = balance;
      }
    }
    // The left part is finished first, so cues are appended in time order.
    build(a, best, cues);
    build(best, b, cues);
  }

  Cue cue(std::size_t a, std::size_t b) const {
    Cue c;
    c.start = words_[a].start;
    const double last_end = words_[b - 1].end;
    const double next_start = b < words_.size() ? words_[b].start : kNever;
    const std::string all = text(a, b);
    // The lower bound avoids dividing by zero; with a rate of 0 the reading time becomes huge and
    // the tail sets the limit.
    const double reading = c.start + display_width(all) / std::max(1e-9, options_.max_chars_per_second);
    // With the default options, words from 10.0 to 10.4 and 30 columns, reading would end at 11.5,
    // the tail cuts that to 10.9, and the minimum duration raises it to 11.0. If the next word
    // starts at 10.8, the cue ends there.
    double end = std::max({last_end, c.start + options_.min_duration, std::min(reading, last_end + options_.tail)});
    // The cap applies only when the words themselves last no longer than max_duration, so a single
    // long word is not cut short.
    if (last_end - c.start <= options_.max_duration)
      end = std::min(end, std::max(last_end, c.start + options_.max_duration));
    c.end = std::max(last_end, std::min(end, next_start));
    std::vector<std::size_t> starts = layout(a, b);
    if (starts.empty()) starts = {a};
    for (std::size_t l = 0; l < starts.size(); ++l) {
      const std::size_t to = l + 1 < starts.size() ? starts[l + 1] : b;
      c.lines.push_back(text(starts[l], to));
      // Made relative to `a`, since the cue's own word list starts at index 0.
      c.line_starts.push_back(starts[l] - a);
    }
    // Words keep their leading blanks, which karaoke_line needs to place spaces. The probability
    // is set to 0 because TimedWord does not carry it.
    for (std::size_t i = a; i < b; ++i) c.words.push_back({words_[i].start, words_[i].end, words_[i].text, 0});
    return c;
  }

  std::vector<TimedWord> words_;
  const SubtitleOptions& options_;
};

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // Continues after the inserted text, so a replacement that contains `from` is not replaced
  // again. `from` must not be empty.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Cue text for SRT: one line per line, and no "-->" (which would read as a timing line): the
// same arrow as the unshaped cues take.
std::string srt_text(std::string line) {
  return replace_all(replace_all(std::move(line), "\n", " "), "-->", SRT_ARROW);
}

// Cue text for WebVTT: "&", "<" and ">" as character references.
std::string vtt_text(std::string_view line) {
  // A single pass over the input means the "&" of an inserted reference is not escaped again.
  // "-->" comes out as "--&gt;", so it needs no step of its own.
  std::string out;
  for (const char ch : line) {
    if (ch == '&')
      out += "&amp;";
    else if (ch == '<')
      out += "&lt;";
    else if (ch == '>')
      out += "&gt;";
    else if (ch == '\n' || ch == '\r')
      out += ' ';
    else
      out += ch;
  }
  return out;
}

// A line of karaoke text: each word after the cue's first preceded by its start, kept inside the
// cue and never earlier than the tag before it.
std::string karaoke_line(const Cue& cue, std::size_t first, std::size_t last, double& clock) {
  std::string out;
  for (std::size_t i = first; i < last; ++i) {
    std::string word = cue.words[i].word;
    // A line's first word loses its blank, so no line starts with a space.
    if (i == first) word = std::string(strip_unicode_space(word));
    const bool blank = !word.empty() && word.front() == ' ';
    if (blank) word.erase(0, word.find_first_not_of(' '));
    if (blank) out += ' ';
    // Only the cue's very first word goes untagged; the first word of a later line has a tag. The
    // blank is written before the tag, as in "how <00:00:01.250>are".
    if (i > 0) {
      // With the clock at 2.5 in a cue ending at 3.0, a word starting at 2.2 is tagged 2.5 and one
      // starting at 3.4 is tagged 3.0.
      clock = std::clamp(std::max(clock, cue.words[i].start), cue.start, cue.end);
      out += "<" + format_vtt_timestamp(clock) + ">";
    }
    out += vtt_text(strip_unicode_space(word));
  }
  return out;
}

}  // namespace

int display_width(std::string_view text) {
  int width = 0;
  for (const char32_t c : code_points(text)) width += is_combining(c) ? 0 : is_wide(c) ? 2 : 1;
  return width;
}

std::vector<Cue> segment_cues(const std::vector<Segment>& segments) {
  std::vector<Cue> cues;
  cues.reserve(segments.size());
  for (const auto& s : segments) {
    Cue c;
    c.start = s.start;
    c.end = s.end;
    // Line breaks inside the text stay in this one line; the renderers turn them into blanks.
    c.lines.emplace_back(strip_unicode_space(s.text));
    c.line_starts.push_back(0);
    c.words = s.words;
    cues.push_back(std::move(c));
  }
  return cues;
}

std::vector<Cue> shaped_cues(const std::vector<Segment>& segments, const SubtitleOptions& options) {
  std::vector<TimedWord> words;
  // Segment borders are not kept, so one cue may hold words from two segments. options.shape is
  // not read here.
  for (const auto& s : segments) append_words(s, words);
  return Shaper(std::move(words), options).run();
}

std::string render_srt(const std::vector<Cue>& cues) {
  std::string out;
  for (std::size_t i = 0; i < cues.size(); ++i) {
    out += std::to_string(i + 1) + "\n" + format_srt_timestamp(cues[i].start) + " --> " +
           format_srt_timestamp(cues[i].end) + "\n";
    for (std::size_t l = 0; l < cues[i].lines.size(); ++l) out += (l > 0 ? "\n" : "") + srt_text(cues[i].lines[l]);
    out += "\n\n";
  }
  return out;
}

std::string render_vtt(const std::vector<Cue>& cues, bool karaoke) {
  std::string out = "WEBVTT\n\n";
  for (std::size_t i = 0; i < cues.size(); ++i) {
    const Cue& c = cues[i];
    out += std::to_string(i + 1) + "\n" + format_vtt_timestamp(c.start) + " --> " + format_vtt_timestamp(c.end) + "\n";
    // Tags need words and a start index for each line; otherwise the plain lines are written. A
    // tagged cue takes its text from `words`, not from `lines`.
    const bool tagged = karaoke && !c.words.empty() && c.line_starts.size() == c.lines.size();
    // Declared per cue and passed by reference through its lines, so tag times do not go back at a
    // line break.
    double clock = c.start;
    for (std::size_t l = 0; l < c.lines.size(); ++l) {
      if (l > 0) out += "\n";
      if (tagged) {
        const std::size_t to = l + 1 < c.line_starts.size() ? c.line_starts[l + 1] : c.words.size();
        out += karaoke_line(c, c.line_starts[l], to, clock);
      } else {
        out += vtt_text(c.lines[l]);
      }
    }
    out += "\n\n";
  }
  return out;
}

}  // namespace kelvaro_pro::core
