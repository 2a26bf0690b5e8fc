/*
 * Finds bracketed times such as "[00:05 - 00:09]" in a line of text and gives them as seconds.
 * Small bounds-checked helpers test single positions, times_at proposes how long a time at a
 * position may be, and range_at joins two such times into a range. The public functions differ in
 * how much they demand, from an opened bracket with a dash to a range at the very start of the
 * line. No state is kept between calls.
 */
#include "kelvaro_pro/ui/tabs/timed_line.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include <QList>

namespace kelvaro_pro::ui::timed_line {

namespace {

// Only the upper bound is checked, so callers must not pass a negative position.
bool digit_at(QStringView text, qsizetype at) { return at < text.size() && text[at].isDigit(); }

bool two_digits_at(QStringView text, qsizetype at) { return digit_at(text, at) && digit_at(text, at + 1); }

bool char_at(QStringView text, qsizetype at, QChar c) { return at < text.size() && text[at] == c; }

// The lengths of the times that start at `at`, longest first (HH:MM:SS, then
// MM:SS), as a regular expression with a greedy optional hours field tries them;
// 0 stands for no further choice.
std::array<qsizetype, 2> times_at(QStringView text, qsizetype at) {
  std::array<qsizetype, 2> lengths{0, 0};
  if (!two_digits_at(text, at) || !char_at(text, at + 2, u':') || !two_digits_at(text, at + 3)) return lengths;
  std::size_t n = 0;
  // "01:02:03" yields 8 and 5, "01:02" yields 5 and 0.
  if (char_at(text, at + 5, u':') && two_digits_at(text, at + 6)) lengths[n++] = 8;
  lengths[n] = 5;
  return lengths;
}

qsizetype skip_white(QStringView text, qsizetype at) {
  while (at < text.size() && text[at].isSpace()) ++at;
  return at;
}

struct RangeAt {
  int start = 0;
  int end = 0;
  qsizetype after = 0;  // just behind the closing bracket
};

// "[time - time]" opening exactly at `open`.
std::optional<RangeAt> range_at(QStringView line, qsizetype open) {
  // Traced for "[00:05 - 00:09] Hi": the first time has length 5, the dash is at 7, the second
  // time starts at 9, the bracket is at 14, and the result is 5, 9 and 15. Blanks are accepted
  // only around the dash, not just inside the brackets.
  for (const qsizetype first : times_at(line, open + 1)) {
    if (first == 0) break;
    qsizetype at = skip_white(line, open + 1 + first);
    if (!char_at(line, at, u'-')) continue;
    at = skip_white(line, at + 1);
    for (const qsizetype second : times_at(line, at)) {
      if (second == 0) break;
      if (!char_at(line, at + second, u']')) continue;
      return RangeAt{to_seconds(line.mid(open + 1, first)), to_seconds(line.mid(at, second)), at + second + 1};
    }
  }
  return std::nullopt;
}

}  // namespace

// "01:02:03" gives 3600 + 120 + 3 = 3723. A character that is no digit counts as a zero digit.
int to_seconds(QStringView value) {
  constexpr long long kMaxField = 1'000'000'000;
  std::vector<long long> numbers;
  for (const QStringView part : value.trimmed().split(u':')) {
    long long number = 0;
    // Capped so that a run of digits typed into a timestamp can never overflow.
    for (const QChar c : part) number = std::min(number * 10 + std::max(0, c.digitValue()), kMaxField);
    numbers.push_back(number);
  }
  long long seconds = 0;
  if (numbers.size() == 3)
    seconds = numbers[0] * 3600 + numbers[1] * 60 + numbers[2];
  else if (numbers.size() >= 2)
    seconds = numbers[0] * 60 + numbers[1];
  else if (numbers.size() == 1)
    seconds = numbers[0];
  // Three capped fields still fit a long long but can exceed an int, so the sum is limited before
  // the cast.
  return static_cast<int>(std::min<long long>(seconds, std::numeric_limits<int>::max()));
}

// The closing bracket is not needed: "[01:30 -" already gives 90. A bracket without a time is
// passed over and the search goes on at the next one.
std::optional<int> seek_time(QStringView line) {
  for (qsizetype open = line.indexOf(u'['); open >= 0; open = line.indexOf(u'[', open + 1)) {
    for (const qsizetype length : times_at(line, open + 1)) {
      if (length == 0) break;
      if (char_at(line, skip_white(line, open + 1 + length), u'-')) return to_seconds(line.mid(open + 1, length));
    }
  }
  return std::nullopt;
}

std::optional<std::pair<int, int>> time_range(QStringView line) {
  for (qsizetype open = line.indexOf(u'['); open >= 0; open = line.indexOf(u'[', open + 1))
    if (const auto range = range_at(line, open)) return std::make_pair(range->start, range->end);
  return std::nullopt;
}

// A blank before the bracket already means no match. The remaining text loses its leading blanks
// and is copied, so it does not depend on the viewed line.
std::optional<WholeLine> whole_line(QStringView line) {
  if (!char_at(line, 0, u'[')) return std::nullopt;
  const auto range = range_at(line, 0);
  if (!range) return std::nullopt;
  return WholeLine{range->start, range->end, line.mid(skip_white(line, range->after)).toString()};
}

}  // namespace kelvaro_pro::ui::timed_line
