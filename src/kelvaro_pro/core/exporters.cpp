/*
 * Turns a list of timed segments into transcript files. Input, whether JSON or typed, first passes
 * through validation that yields finite, non-negative, start-ordered segments, and the formatting
 * code relies on that. The segment export then builds its plain, subtitle and JSON texts in
 * memory, takes the folder's lock, settles one free base name for the whole set and writes the
 * formats one after another. The writers end in one helper that picks a free name and retries when
 * that name is taken meanwhile. The only shared state is a pair of atomic availability overrides.
 */
#include "kelvaro_pro/core/exporters.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "kelvaro_pro/core/atomic_file.h"
#include "kelvaro_pro/core/docx_document.h"
#include "kelvaro_pro/core/json_text.h"
#include "kelvaro_pro/core/pdf_document.h"
#include "kelvaro_pro/core/subtitle_cue_text.h"
#include "kelvaro_pro/core/subtitle_cues.h"
#include "kelvaro_pro/core/unicode_text.h"
#include "kelvaro_pro/core/whole_number.h"
#include "platform/files.h"

namespace kelvaro_pro::core {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// -1 means no override, so the probed answer counts; 0 and 1 force unavailable and available.
std::atomic<int> g_docx_override{-1};
std::atomic<int> g_pdf_override{-1};

std::string describe_number(double v) { return format_json_double(v); }

// A value as it is quoted in a validation detail: text in single quotes, anything else as
// it is written in JSON (null, true, 2.5, [1]).
std::string describe_value(const Json& v) {
  // Text is quoted byte for byte, while the dump below replaces invalid UTF-8 instead of throwing,
  // so building an error message does not fail with a different error.
  if (v.is_string()) return "'" + v.get<std::string>() + "'";
  if (v.is_number_float()) return describe_number(v.get<double>());
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A text value, or the textual form of any other value (null is no text at all).
std::string value_as_text(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  // Without this case a null text would reach dump and appear in the transcript as the word
  // "null".
  if (v.is_null()) return std::string();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number_float()) return describe_number(v.get<double>());
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The index counts from 1, as the callers raise it before use. Being noreturn, it lets read_time
// dereference its iterator and its parsed value right after a failed check has been ruled out.
[[noreturn]] void invalid_segment(std::size_t index, const std::string& detail) {
  throw std::invalid_argument("Segmento " + std::to_string(index) + " inválido: " + detail);
}

// Reads one time from a record: numbers as they are, booleans as 1 or 0, text through the number
// parser; null, arrays and objects are refused. For a missing key the detail is only the quoted
// key, as in "Segmento 2 inválido: 'start'".
double read_time(const Json& seg, const char* key, std::size_t index) {
  const auto it = seg.find(key);
  if (it == seg.end()) invalid_segment(index, std::string("'") + key + "'");
  const Json& v = *it;
  double value = 0;
  if (v.is_number()) {
    value = v.get<double>();
  } else if (v.is_boolean()) {
    value = v.get<bool>() ? 1.0 : 0.0;
  } else if (v.is_string()) {
    const auto parsed = parse_float_text(v.get_ref<const std::string&>());
    if (!parsed) invalid_segment(index, std::string("valor não numérico em '") + key + "': " + describe_value(v));
    value = *parsed;
  } else {
    invalid_segment(index, std::string("valor não numérico em '") + key + "': " + describe_value(v));
  }
  // Checked once after the branches, so a non-finite value is refused whichever kind of JSON value
  // it came from.
  if (!std::isfinite(value)) {
    invalid_segment(index, std::string("valor não finito em '") + key + "': " + describe_number(value));
  }
  return value;
}

// The ordering rules shared by both forms of validation.
void check_times(std::vector<Segment>& out, Segment seg, std::size_t index) {
  const std::string n = std::to_string(index);
  // Comparisons with NaN are false, so a NaN would slip through all three rules; callers must have
  // refused non-finite times before this point. A segment of zero length passes.
  if (seg.start < 0 || seg.end < 0) throw std::invalid_argument("Segmento " + n + " possui tempo negativo.");
  if (seg.end < seg.start) throw std::invalid_argument("Segmento " + n + " termina antes de começar.");
  // Only the starts are compared with the previous segment. Equal starts and overlaps are
  // accepted: 0-5 followed by 3-4 passes, while a start of 2.9 after one of 3.0 fails.
  if (!out.empty() && seg.start < out.back().start) {
    throw std::invalid_argument("Segmento " + n + " está fora de ordem.");
  }
  out.push_back(std::move(seg));
}

// os.path.splitext on the last component: the extension starts at its last dot, unless that
// dot only belongs to leading dots.
std::pair<std::string, std::string> split_extension(const std::string& p) {
  const std::size_t sep = p.rfind('/');
  // Skipping the leading dots keeps hidden names whole: "/a/.env" has no extension, while
  // "/a/.env.txt" splits into "/a/.env" and ".txt". A dot in a folder name lies before name_start
  // and is ignored too.
  std::size_t name_start = sep == std::string::npos ? 0 : sep + 1;
  while (name_start < p.size() && p[name_start] == '.') ++name_start;
  const std::size_t dot = p.rfind('.');
  if (dot == std::string::npos || dot < name_start || (sep != std::string::npos && dot < sep)) return {p, ""};
  return {p.substr(0, dot), p.substr(dot)};
}

// Works on the text of the path alone, so ".." is folded without following symbolic links.
// Trailing slashes go, because otherwise "/out/talk/" would have an empty last component and
// numbering would land inside the folder; the root "/" stays.
fs::path absolute_normal(const fs::path& p) {
  fs::path abs = p.is_absolute() ? p : fs::current_path() / p;
  std::string s = abs.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

// Anything at all at the path, a dangling symbolic link included.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::symlink_status(p, ec);
  // A path that cannot be examined, for instance for lack of permission, counts as free; the write
  // that follows then meets the error itself.
  return !ec && st.type() != fs::file_type::not_found;
}

// Newlines go between lines only: three lines give two, and an empty list gives empty text.
// Callers add a final newline where the format needs one.
std::string join_lines(const std::vector<std::string>& lines) {
  std::size_t total = 0;
  for (const auto& l : lines) total += l.size() + 1;
  std::string out;
  out.reserve(total);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += lines[i];
  }
  return out;
}

// Writes the bytes at available_path(path, overwrite). Without overwrite, a file that
// appears at the chosen name before the final rename is never replaced: the name is chosen
// again instead.
fs::path write_beside(const fs::path& path, std::string_view content, std::string_view suffix, bool text,
                      bool overwrite) {
  for (int attempt = 0;; ++attempt) {
    // The name is looked up anew in every round, so the path returned can differ from the one
    // asked for.
    const fs::path dest = available_path(path, overwrite);
    fs::create_directories(dest.parent_path());
    try {
      // DOCX and PDF content is binary and must not pass through the text route, which converts
      // line ends.
      if (text) {
        atomic_write_text(dest, content, EXPORT_TEMP_PREFIX, suffix, overwrite);
      } else {
        atomic_write_bytes(dest, content, EXPORT_TEMP_PREFIX, suffix, overwrite);
      }
      return dest;
    } catch (const fs::filesystem_error& e) {
      // Another round makes sense only if the destination now exists, since available_path will
      // then move to the next number. A file_exists error without such an entry has some other
      // cause and would repeat, so it is passed on, as is the failure of the attempt numbered
      // 1000.
      if (overwrite || e.code() != std::errc::file_exists || !entry_exists(dest) || attempt >= 1000) throw;
    }
  }
}

// Exports into one folder take turns, from the choice of their base name until the last file of
// the set is in place: two sets written at once beside the same stem (talk.wav and talk.mp3) get
// a base name each instead of sharing or splitting one. The turn is the exclusive lock of the
// folder itself, held by an open descriptor of it, so it ends with the export however the
// process ends; threads of one process take turns as processes do. A folder that cannot be
// opened or locked is written without a turn.
class FolderTurn {
 public:
  explicit FolderTurn(const fs::path& folder) {
    // The folder has to exist before it can be opened for locking. A failure here does throw,
    // unlike a failed open, which leaves the handle invalid and the export without a turn.
    fs::create_directories(folder);
    std::error_code ec;
    folder_ = platform::open_file(folder, platform::OpenMode::kDirectory, ec);
    if (folder_.valid()) platform::lock_exclusive(folder_);
  }
  // Deleting the copy operations also suppresses the implicit moves, so one object holds the turn
  // from construction to the end of its scope.
  FolderTurn(const FolderTurn&) = delete;
  FolderTurn& operator=(const FolderTurn&) = delete;

 private:
  platform::FileHandle folder_;  // closing it ends the turn
};

// Builds numbered cue blocks, each closed by an empty line. texts must run parallel to segs,
// because texts[i] is read for segment i without a check. A first segment from 0 to 1.5 with a
// comma separator gives "1", then "00:00:00,000 --> 00:00:01,500", then its text.
std::string srt_like_blocks(const std::vector<Segment>& segs, const std::vector<std::string>& texts,
                            std::string_view separator, std::string_view arrow) {
  std::string out;
  out.reserve(segs.size() * 64);
  for (std::size_t i = 0; i < segs.size(); ++i) {
    out += std::to_string(i + 1);
    out += '\n';
    out += _subtitle_timestamp(segs[i].start, separator);
    out += " --> ";
    out += _subtitle_timestamp(segs[i].end, separator);
    out += '\n';
    out += subtitle_cue_text(texts[i], arrow);
    out += "\n\n";
  }
  return out;
}

// The ordered JSON type keeps insertion order, so "text" is written ahead of "segments". The
// joined text uses the trimmed lines, whereas the segment records are made from the segments
// themselves.
std::string json_content(const std::vector<Segment>& segs, const std::vector<std::string>& plain) {
  Json doc = Json::object();
  doc["text"] = join_lines(plain);
  Json arr = Json::array();
  for (const auto& s : segs) arr.push_back(Json(s));
  doc["segments"] = std::move(arr);
  return dump_json(doc) + "\n";
}

}  // namespace

bool HAS_DOCX() {
  // The override is read on every call and ahead of the static, so a test can switch it even after
  // the probe has run, and a forced flag does not trigger the probe.
  const int o = g_docx_override.load();
  if (o >= 0) return o != 0;
  static const bool probed = docx_writer_available();
  return probed;
}

bool HAS_PDF_ENGINE() {
  const int o = g_pdf_override.load();
  if (o >= 0) return o != 0;
  static const bool probed = pdf_engine_available();
  return probed;
}

// The flags are stored one after the other, so a thread reading during the call may see one new
// and one old value.
void override_export_availability(std::optional<bool> has_docx, std::optional<bool> has_pdf_engine) {
  g_docx_override.store(has_docx ? (*has_docx ? 1 : 0) : -1);
  g_pdf_override.store(has_pdf_engine ? (*has_pdf_engine ? 1 : 0) : -1);
}

std::string format_timestamp(double seconds, bool force_hours) {
  if (!std::isfinite(seconds)) throw std::invalid_argument("Tempo inválido: " + describe_number(seconds));
  WholeNumber total = WholeNumber::from_double(seconds);  // fraction dropped, negatives read as 0
  // Each divide leaves the quotient in total and returns the remainder, so seconds must come off
  // before minutes. For 3725.9: 3725 gives s = 5 and leaves 62, then m = 2 and leaves 1, hence
  // "01:02:05".
  const std::uint32_t s = total.divide(60);
  const std::uint32_t m = total.divide(60);
  char tail[16];
  std::snprintf(tail, sizeof tail, "%02u:%02u", m, s);
  // What is left in total by now is whole hours, so zero means a time under one hour.
  if (total.is_zero() && !force_hours) return tail;
  return total.decimal(2) + ":" + tail;
}

std::string format_timestamp(std::string_view seconds, bool force_hours) {
  const auto value = parse_float_text(seconds);
  if (!value) throw std::invalid_argument("Tempo inválido: '" + std::string(seconds) + "'");
  // The value is a double, so this picks the numeric overload, which also does the finiteness
  // check.
  return format_timestamp(*value, force_hours);
}

std::string _subtitle_timestamp(double seconds, std::string_view separator) {
  if (!std::isfinite(seconds)) throw std::invalid_argument("Tempo inválido: " + describe_number(seconds));
  // A finite time can overflow here: above roughly 1.8e305 seconds the product becomes infinite,
  // which the else branch below handles with whole-number arithmetic.
  const double product = seconds * 1000.0;
  WholeNumber total;
  if (std::isfinite(product)) {
    // Rounding comes before the split into fields so that a carry reaches them: 59.9996 becomes
    // 60000 ms and prints as 00:01:00,000, not as a four-digit millisecond field. An exact half
    // goes to the even side, so 0.0625 (62.5 ms) gives 062.
    total = WholeNumber::from_double(std::nearbyint(product));  // default rounding: half to even
  } else {
    // Beyond the double range in milliseconds: such a time is already a whole number of seconds.
    total = WholeNumber::from_double(seconds);
    total.multiply(1000);
  }
  // Fields come off from the smallest up: 3725500 ms yields 500, then 5 seconds, then 2 minutes,
  // and the remaining 1 is the hours.
  const std::uint32_t rest = total.divide(1000);
  const std::uint32_t s = total.divide(60);
  const std::uint32_t m = total.divide(60);
  char tail[32];
  std::snprintf(tail, sizeof tail, ":%02u:%02u", m, s);
  char msbuf[8];
  std::snprintf(msbuf, sizeof msbuf, "%03u", rest);
  return total.decimal(2) + tail + std::string(separator) + msbuf;
}

std::string format_srt_timestamp(double seconds) { return _subtitle_timestamp(seconds, ","); }
std::string format_vtt_timestamp(double seconds) { return _subtitle_timestamp(seconds, "."); }

std::vector<Segment> validate_segments(const Json& segments) {
  std::vector<Segment> out;
  // Null stands for no segments and is not an error.
  if (segments.is_null()) return out;
  if (!segments.is_array()) throw std::invalid_argument("Segmentos inválidos: uma lista era esperada.");
  out.reserve(segments.size());
  std::size_t index = 0;
  for (const Json& seg : segments) {
    ++index;
    if (!seg.is_object()) invalid_segment(index, "não é um objeto: " + describe_value(seg));
    Segment s;
    s.start = read_time(seg, "start", index);
    s.end = read_time(seg, "end", index);
    // Of each record only "start", "end" and "text" are read; other keys are not carried over.
    if (const auto it = seg.find("text"); it != seg.end()) s.text = value_as_text(*it);
    check_times(out, std::move(s), index);
  }
  return out;
}

// Unlike the JSON form, this copies whole Segment values, so their other fields survive
// validation.
std::vector<Segment> validate_segments(const std::vector<Segment>& segments) {
  std::vector<Segment> out;
  out.reserve(segments.size());
  std::size_t index = 0;
  for (const Segment& seg : segments) {
    ++index;
    // Must come before check_times, whose comparisons would let a NaN through.
    if (!std::isfinite(seg.start)) invalid_segment(index, "valor não finito em 'start': " + describe_number(seg.start));
    if (!std::isfinite(seg.end)) invalid_segment(index, "valor não finito em 'end': " + describe_number(seg.end));
    check_times(out, seg, index);
  }
  return out;
}

// Only looks and reserves nothing, so the name may be taken before it is used; write_beside covers
// that case. With "talk.srt" and "talk (1).srt" present the result is "talk (2).srt".
fs::path available_path(const fs::path& path, bool overwrite) {
  const fs::path target = absolute_normal(path);
  if (overwrite || !entry_exists(target)) return target;
  const auto [stem, ext] = split_extension(target.string());
  for (unsigned long long n = 1;; ++n) {
    fs::path candidate(stem + " (" + std::to_string(n) + ")" + ext);
    if (!entry_exists(candidate)) return candidate;
  }
}

fs::path _atomic_text_write(const fs::path& path, std::string_view text, bool overwrite) {
  return write_beside(path, text, ".tmp", true, overwrite);
}

fs::path export_single_txt(std::string_view text, const fs::path& out_path, bool overwrite) {
  // The emptiness test guards back(), which is undefined on an empty view. Empty text thus becomes
  // a file holding a single newline.
  if (!text.empty() && text.back() == '\n') return _atomic_text_write(out_path, text, overwrite);
  std::string with_newline(text);
  with_newline.push_back('\n');
  return _atomic_text_write(out_path, with_newline, overwrite);
}

fs::path export_single_docx(std::string_view text, const fs::path& out_path, bool overwrite) {
  if (!HAS_DOCX()) throw std::runtime_error("Exportação DOCX indisponível: instale libzip.");
  // The document is rendered completely in memory first, so a rendering failure leaves nothing on
  // disk.
  const std::string bytes = render_docx(EXPORT_DOCUMENT_TITLE, split_lines(text));
  return write_beside(out_path, bytes, ".docx", false, overwrite);
}

fs::path export_single_pdf(std::string_view text, const fs::path& out_path, bool overwrite) {
  if (!HAS_PDF_ENGINE()) throw std::runtime_error("Exportação PDF indisponível: instale pango-cairo.");
  const std::string bytes = render_pdf(EXPORT_DOCUMENT_TITLE, split_lines(text));
  return write_beside(out_path, bytes, ".pdf", false, overwrite);
}

std::vector<fs::path> export_transcription_files(const Json& segments, const fs::path& base_output_path,
                                                 const std::vector<std::string>& selected_formats,
                                                 bool include_timestamps, bool overwrite) {
  // The typed form validates a second time, which segments already checked here pass unchanged.
  return export_transcription_files(validate_segments(segments), base_output_path, selected_formats, include_timestamps,
                                    overwrite);
}

namespace {

// Expects segments that have passed validate_segments. The order of steps matters: texts first,
// then the folder's turn, then the base name, then the files.
std::vector<fs::path> export_validated(const std::vector<Segment>& segs, const fs::path& base_output_path,
                                       const std::vector<ExportFormat>& formats, bool include_timestamps,
                                       bool overwrite, const SubtitleOptions& subtitles = {}) {
  std::vector<std::string> order;
  for (const ExportFormat f : formats) {
    std::string name(export_format_name(f));
    // The first mention of a format decides its place: srt, txt, srt is written as srt, txt.
    if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(std::move(name));
  }
  // Returns before the folder is created or locked, so an empty selection leaves no trace.
  if (order.empty()) return {};

  // Every text is built before the first file is written.
  std::vector<std::string> trimmed;
  trimmed.reserve(segs.size());
  // One entry per segment, even when the text trims to nothing, because the code below pairs
  // trimmed[i] with segs[i].
  for (const auto& s : segs) trimmed.emplace_back(strip_unicode_space(s.text));
  auto wants = [&](std::string_view f) { return std::find(order.begin(), order.end(), f) != order.end(); };
  std::string lines_text;
  if (wants("txt") || wants("docx") || wants("pdf")) {
    std::vector<std::string> lines;
    lines.reserve(segs.size());
    for (std::size_t i = 0; i < segs.size(); ++i) {
      if (include_timestamps) {
        // Each time picks its own short or long form, so a line crossing the hour reads "[59:58 -
        // 01:00:02] ...".
        lines.push_back("[" + format_timestamp(segs[i].start) + " - " + format_timestamp(segs[i].end) + "] " +
                        trimmed[i]);
      } else {
        lines.push_back(trimmed[i]);
      }
    }
    lines_text = join_lines(lines);
  }
  const std::string srt = wants("srt") ? srt_like_blocks(segs, trimmed, ",", SRT_ARROW) : std::string();
  const std::string vtt = wants("vtt") ? "WEBVTT\n\n" + srt_like_blocks(segs, trimmed, ".", VTT_ARROW) : std::string();
  const std::string json = wants("json") ? json_content(segs, trimmed) : std::string();
  // Shaped cues, or karaoke tags in the WebVTT, replace the one-cue-per-segment texts.
  std::string own_srt, own_vtt;
  // Shaping changes both subtitle formats, karaoke only the WebVTT; with karaoke alone the SRT
  // keeps its one cue per segment.
  if (subtitles.shape || subtitles.karaoke) {
    const std::vector<Cue> cues = subtitles.shape ? shaped_cues(segs, subtitles) : segment_cues(segs);
    if (subtitles.shape && wants("srt")) own_srt = render_srt(cues);
    if (wants("vtt")) own_vtt = render_vtt(cues, subtitles.karaoke);
  }

  // Only the last extension is dropped: "talk.v2.wav" gives the base "talk.v2".
  const std::string base = split_extension(absolute_normal(base_output_path).string()).first;
  // Must be taken before the names are examined and held until return; otherwise two exports could
  // both find the same base free.
  const FolderTurn turn(fs::path(base).parent_path());
  std::string candidate = base;
  if (!overwrite) {
    // One taken output moves the whole set: with only "talk.srt" present, an export of txt and srt
    // goes to "talk (1).txt" and "talk (1).srt". Formats that were not selected are not looked at.
    auto any_taken = [&](const std::string& c) {
      return std::any_of(order.begin(), order.end(), [&](const std::string& f) { return entry_exists(c + "." + f); });
    };
    for (unsigned long long n = 1; any_taken(candidate); ++n) candidate = base + " (" + std::to_string(n) + ")";
  }

  std::vector<fs::path> written;
  written.reserve(order.size());
  for (const auto& f : order) {
    const fs::path path(candidate + "." + f);
    if (f == "txt") {
      written.push_back(_atomic_text_write(path, lines_text + "\n", overwrite));
    } else if (f == "docx") {
      // DOCX and PDF are rendered only at their place in the loop, so a missing writer shows up
      // here, after the earlier formats are already on disk.
      written.push_back(export_single_docx(lines_text, path, overwrite));
    } else if (f == "pdf") {
      written.push_back(export_single_pdf(lines_text, path, overwrite));
    } else if (f == "srt") {
      // An empty own text means that shaping was not asked for or produced nothing; the
      // one-cue-per-segment text is written then.
      written.push_back(_atomic_text_write(path, own_srt.empty() ? srt : own_srt, overwrite));
    } else if (f == "vtt") {
      written.push_back(_atomic_text_write(path, own_vtt.empty() ? vtt : own_vtt, overwrite));
    } else {
      // Any name not matched above is written as JSON, so a new format needs its own branch before
      // this one.
      written.push_back(_atomic_text_write(path, json, overwrite));
    }
  }
  return written;
}

}  // namespace

std::vector<fs::path> export_transcription_files(const std::vector<Segment>& segments, const fs::path& base_output_path,
                                                 const std::vector<std::string>& selected_formats,
                                                 bool include_timestamps, bool overwrite) {
  // Segments are checked before the format names are parsed, so when both are wrong the segment
  // error is the one reported.
  const std::vector<Segment> segs = validate_segments(segments);
  return export_validated(segs, base_output_path, parse_export_formats(selected_formats), include_timestamps,
                          overwrite);
}

std::vector<fs::path> export_transcription_files(const std::vector<Segment>& segments, const fs::path& base_output_path,
                                                 const std::vector<ExportFormat>& formats, bool include_timestamps,
                                                 bool overwrite) {
  return export_validated(validate_segments(segments), base_output_path, formats, include_timestamps, overwrite);
}

std::vector<fs::path> export_transcription_files(const std::vector<Segment>& segments, const fs::path& base_output_path,
                                                 const std::vector<ExportFormat>& formats, bool include_timestamps,
                                                 bool overwrite, const SubtitleOptions& subtitles) {
  // The options are consulted for the subtitle cues only; with shape and karaoke both off the
  // files are the same as from the form without them.
  return export_validated(validate_segments(segments), base_output_path, formats, include_timestamps, overwrite,
                          subtitles);
}

}  // namespace kelvaro_pro::core
