/*
 * Saves a transcription project as a JSON file and loads it back in the current schema. Saving
 * checks the statuses and numbers, builds the whole text in memory, and only then creates
 * directories and writes. Loading reads the file, parses it under a depth limit, migrates the
 * result to the current schema and validates it, in that order, because migration supplies members
 * and status words that validation insists on. Faults are reported by exceptions whose messages
 * number queue items from 1.
 */
#include "kelvaro_pro/core/project_manager.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "kelvaro_pro/config/error_text.h"
#include "kelvaro_pro/core/atomic_file.h"
#include "kelvaro_pro/core/fast_json_reader.h"
#include "kelvaro_pro/core/json_parse_error.h"
#include "kelvaro_pro/core/json_text.h"
#include "kelvaro_pro/core/project_text.h"
#include "platform/files.h"

namespace kelvaro_pro::core {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr std::string_view kTempPrefix = ".vocalune_project_";
// Has to stay in lower case, since ascii_iequals lowers just its first argument when a path's
// ending is compared with this.
constexpr std::string_view kExtension = ".vpro";
// Deeper nesting than any project needs; refused before parsing so that nothing recurses
// over a hostile file.
constexpr std::size_t kMaxJsonDepth = 256;

// Python-style literal of a text: single quotes unless the text holds a single quote and
// no double quote; backslash, the quote and control characters escaped.
std::string text_literal(std::string_view s) {
  const bool has_single = s.find('\'') != std::string_view::npos;
  const bool has_double = s.find('"') != std::string_view::npos;
  // The text it's comes out in double quotes with nothing escaped; a text holding both kinds of
  // quote gets single quotes, and its single quotes are escaped.
  const char quote = (has_single && !has_double) ? '"' : '\'';
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back(quote);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    auto hex = [&](unsigned v) {
      out += "\\x";
      out.push_back(kHex[(v >> 4) & 0xF]);
      out.push_back(kHex[v & 0xF]);
    };
    if (c == static_cast<unsigned char>(quote) || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      hex(c);
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      // U+0085 is stored as the bytes C2 85, and the second byte equals the code point, so the
      // output is \x85. The increment below skips that byte, which would otherwise be copied on
      // its own.
      hex(static_cast<unsigned char>(s[i + 1]));  // C1 control character
      ++i;
    } else {
      // Other bytes from 0x80 up are copied unchanged, which keeps accented letters readable in
      // the message.
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back(quote);
  return out;
}

// A stored value as it is quoted in messages: texts as above, anything else as compact JSON.
std::string value_literal(const Json& value) {
  if (value.is_string()) return text_literal(value.get_ref<const std::string&>());
  // The replace handler matters because dump would otherwise throw on text that is not UTF-8,
  // hiding the message being built. Indent -1 keeps the value on one line.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Lowers the letters of a but not of b, so b must already be in lower case.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

// Reads a text as a floating-point number the way Python's float() does: surrounding blanks
// ignored, an optional sign, decimal digits (single underscores allowed between digits),
// an optional fraction and exponent, or "inf", "infinity", "nan" in any case.
std::optional<double> parse_float_text(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  // The sign is taken off here and put back at the end, because std::from_chars does not accept a
  // leading plus. It also lets "-inf" match the words below.
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (ascii_iequals(s, "inf") || ascii_iequals(s, "infinity")) {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (ascii_iequals(s, "nan")) return std::nan("");

  // Collects the number without blanks, sign or underscores, in the form std::from_chars reads: "
  // +1_000.5 " becomes "1000.5".
  std::string clean;
  std::size_t i = 0;
  // Digits with single underscores between them; returns how many digits were read.
  auto digits = [&]() -> std::size_t {
    // Counted afresh for each run, so an underscore cannot open the integer, fraction or exponent
    // digits. In "1__0" the run stops at the first underscore, and the leftover text makes the
    // whole number invalid.
    std::size_t n = 0;
    while (i < s.size()) {
      if (s[i] >= '0' && s[i] <= '9') {
        clean.push_back(s[i]);
        ++n;
        ++i;
      } else if (s[i] == '_' && n > 0 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') {
        ++i;
      } else {
        break;
      }
    }
    return n;
  };
  const std::size_t int_digits = digits();
  std::size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    clean.push_back('.');
    ++i;
    frac_digits = digits();
  }
  // One side of the point is enough: "5." and ".5" pass, while "." and an empty text do not.
  if (int_digits == 0 && frac_digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    clean.push_back('e');
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) clean.push_back(s[i++]);
    // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
    if (digits() == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;

  double value = 0;
  const auto res = std::from_chars(clean.data(), clean.data() + clean.size(), value);
  if (res.ec == std::errc::result_out_of_range) {
    // Too large becomes infinity, too small zero (as Python's float() does).
    const auto e = clean.find('e');
    // On a range error std::from_chars leaves value unchanged, so the exponent's sign picks the
    // result: "1e-400" gives 0 and "1e400" gives infinity.
    const bool tiny = e != std::string::npos && clean.find('-', e) != std::string::npos;
    value = tiny ? 0.0 : HUGE_VAL;
  } else if (res.ec != std::errc() || res.ptr != clean.data() + clean.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// The schema of a parsed project: absent is 1; numbers, numeric text and booleans are read
// as floating point and cut to their integer part. nullopt when it cannot be converted.
std::optional<double> schema_of(const Json& data) {
  const auto it = data.find("schema_version");
  if (it == data.end()) return 1.0;
  std::optional<double> value;
  switch (it->type()) {
    case Json::value_t::boolean: value = it->get<bool>() ? 1.0 : 0.0; break;
    case Json::value_t::number_integer:
      value = static_cast<double>(it->get_ref<const Json::number_integer_t&>());
      break;
    case Json::value_t::number_unsigned:
      value = static_cast<double>(it->get_ref<const Json::number_unsigned_t&>());
      break;
    case Json::value_t::number_float: value = it->get_ref<const Json::number_float_t&>(); break;
    case Json::value_t::string: value = parse_float_text(it->get_ref<const std::string&>()); break;
    // Null, arrays and objects leave value empty, as does text that is no number, and all of them
    // fail the test below.
    default: break;
  }
  // Infinity and NaN have no integer part.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  // Cuts toward zero, so 1.9 and "1.9" both read as 1. Staying in double avoids overflow when a
  // file holds a number too large for an integer type.
  return std::trunc(*value);
}

// Expects a finite whole number, which schema_of ensures. The format writes all digits without an
// exponent, so 1e20 appears as 1 followed by twenty zeros.
std::string integer_text(double whole) {
  char buf[400];  // the largest double has 309 digits
  std::snprintf(buf, sizeof buf, "%.0f", whole);
  return buf;
}

// An empty result means the word has no legacy mapping, and migrate_entry then keeps the word as
// it is.
std::string_view legacy_status(std::string_view word) {
  for (const auto& [old_word, status] : LEGACY_STATUSES) {
    if (word == old_word) return status;
  }
  return {};
}

// The match is exact, including case. Saving and loading share this test, so a status that can be
// saved is also accepted on load.
bool is_valid_status(std::string_view word) {
  for (const auto status : VALID_STATUSES) {
    if (word == status) return true;
  }
  return false;
}

// Brings one stored queue entry up to date, in place.
void migrate_entry(Json& entry) {
  // Stands when the entry has no status. A stored status that is not a string is carried through
  // unchanged, and validate_project refuses it later with its value in the message.
  Json status = "PENDING";
  if (const auto it = entry.find("status"); it != entry.end()) {
    // Moving leaves the entry's own member emptied until the new status is written back below.
    status = std::move(*it);
    if (status.is_string()) {
      if (const auto mapped = legacy_status(status.get_ref<const std::string&>()); !mapped.empty()) {
        status = std::string(mapped);
      }
    }
  }
  // Comes after the legacy mapping, so an old word mapped to RUNNING would be reset as well.
  if (status == "RUNNING") status = "PENDING";  // nothing runs after a load
  // Must be worked out before status is moved into the entry, as the default progress depends on
  // it.
  const bool completed = status == "COMPLETED";
  entry["status"] = std::move(status);
  // Defaults fill in absent members only; a stored value, even null, is kept here and in the lines
  // below.
  if (!entry.contains("progress")) entry["progress"] = completed ? 100 : 0;
  if (!entry.contains("error")) entry["error"] = nullptr;
  if (!entry.contains("error_stage")) entry["error_stage"] = nullptr;
  if (!entry.contains("result_id")) entry["result_id"] = nullptr;
}

// True when some floating-point value in `value` is infinite or NaN; such a value has no
// JSON form that reads back.
bool has_non_finite(const Json& value);

bool has_non_finite(const std::vector<Segment>& segments) {
  for (const auto& s : segments) {
    if (!std::isfinite(s.start) || !std::isfinite(s.end)) return true;
  }
  return false;
}

// Gathers the checks for a save: segment times of the queue entries, then the segments, extra data
// and translation report of each result. Optional parts that are unset are passed over.
bool has_non_finite(const std::vector<const SavedQueueEntry*>& queue, const TranscriptionResultMap& results) {
  for (const SavedQueueEntry* e : queue) {
    if (e->segments && has_non_finite(*e->segments)) return true;
  }
  for (const auto& [id, r] : results) {
    if (has_non_finite(r.segments) || has_non_finite(r.extra)) return true;
    if (r.translation_report && has_non_finite(*r.translation_report)) return true;
  }
  return false;
}

bool has_non_finite(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_float: return !std::isfinite(value.get_ref<const Json::number_float_t&>());
    case Json::value_t::array:
    case Json::value_t::object:
      // Iterating an object visits its values, so nested members are reached at any depth. The
      // recursion goes as deep as the value is nested.
      for (const auto& item : value) {
        if (has_non_finite(item)) return true;
      }
      return false;
    default: return false;
  }
}

bool ends_with_extension(std::string_view path) {
  // The size test comes first because the subtraction would wrap around for a path shorter than
  // the extension.
  return path.size() >= kExtension.size() && ascii_iequals(path.substr(path.size() - kExtension.size()), kExtension);
}

[[noreturn]] void throw_read_error(const std::string& filepath, int err) {
  throw std::runtime_error("Não foi possível ler o arquivo de projeto " + filepath + ": " +
                           config::system_error_text(err) + ".");
}

std::string read_whole_file(const std::string& filepath) {
  std::error_code ec;
  const platform::FileHandle file = platform::open_file(filepath, platform::OpenMode::kRead, ec);
  if (ec) throw_read_error(filepath, ec.value());
  const platform::FileInfo info = platform::file_info(file, ec);
  if (ec) throw_read_error(filepath, ec.value());
  // On POSIX systems a directory can be opened for reading, so it is refused here with the usual
  // system text for EISDIR.
  if (info.directory) throw_read_error(filepath, EISDIR);

  std::string bytes;
  // The size is just a hint to save reallocations. The loop below reads until it gets zero bytes,
  // so a file that has grown since, or one that is not regular, is still read to its end.
  if (info.regular && info.size > 0) bytes.reserve(static_cast<std::size_t>(info.size));
  char buf[1 << 16];
  for (;;) {
    const std::size_t n = platform::read_some(file, buf, sizeof buf, ec);
    if (ec) throw_read_error(filepath, ec.value());
    if (n == 0) break;
    bytes.append(buf, n);
  }
  return bytes;
}

Json parse_project_text(std::string_view text, const std::string& filepath) {
  // Well-formed files take the fast reader; anything it leaves alone goes to the guarded
  // parser, which describes the fault.
  if (auto value = read_json_fast(text, kMaxJsonDepth)) return std::move(*value);
  try {
    // This can also succeed: text the fast reader declined but this parser accepts loads normally.
    // Both get the same depth limit.
    return parse_json_limited(text, kMaxJsonDepth);
  } catch (const JsonParseError& e) {
    // Text that is not UTF-8 is refused by the decoder, before any JSON is read.
    if (e.kind() == JsonParseError::Kind::InvalidUtf8)
      throw std::invalid_argument("Arquivo de projeto " + filepath + ": " + e.what() + ".");
    throw std::invalid_argument(std::string("Projeto JSON inválido: ") + e.what());
  }
}

}  // namespace

std::string ProjectManager::save_project(const std::string& filepath, const std::vector<SavedQueueEntry>& queue_files,
                                         const ProjectConfig& config_dict,
                                         const TranscriptionResultMap& transcriptions_results) {
  // Holds pointers into queue_files rather than copies of the entries, which is enough because the
  // vector outlives the call.
  std::vector<const SavedQueueEntry*> queue;
  queue.reserve(queue_files.size());
  for (const auto& entry : queue_files) queue.push_back(&entry);
  return save_with_queue(filepath, queue, config_dict, transcriptions_results);
}

// The pointers in queue must not be null, as they are dereferenced without a test. All checks run
// before the disk is touched, so a refused save creates no directory and no file.
std::string ProjectManager::save_with_queue(const std::string& filepath,
                                            const std::vector<const SavedQueueEntry*>& queue,
                                            const ProjectConfig& config_dict,
                                            const TranscriptionResultMap& transcriptions_results) {
  // The record that would be built from these records has an object "config", an array
  // "queue" of objects with a text "path" and "segments" null or an array, and an object
  // "results": of validate_project's checks only the status can fail here, with its message.
  std::size_t index = 0;
  for (const SavedQueueEntry* entry : queue) {
    ++index;
    if (!is_valid_status(entry->status)) {
      throw std::invalid_argument("Status inválido no item " + std::to_string(index) + ": " +
                                  text_literal(entry->status));
    }
  }
  if (has_non_finite(queue, transcriptions_results)) {
    throw std::invalid_argument("Valor numérico não finito não pode ser gravado no projeto.");
  }
  // Must follow the check above, since JSON has no form for infinity or NaN.
  std::string text = project_text(queue, config_dict, transcriptions_results);

  std::string target = filepath;
  // "notas" becomes "notas.vpro" and "a.json" becomes "a.json.vpro", while "notas.VPRO" is left as
  // it is.
  if (!ends_with_extension(target)) target += kExtension;
  // A relative path is resolved against the current directory, and parts such as "a/.." are
  // removed by text alone, without following links. The caller gets this path back, including an
  // extension added above.
  const fs::path path = fs::absolute(fs::path(target)).lexically_normal();
  const fs::path dir = path.parent_path();
  // Existing directories are no error; a real failure throws std::filesystem::filesystem_error.
  if (!dir.empty()) fs::create_directories(dir);

  atomic_write_text(path, text, kTempPrefix, kExtension);
  return path.string();
}

Json ProjectManager::load_project(const std::string& filepath) {
  std::error_code ec;
  // The error code is left unread on purpose: failures other than a missing file, such as denied
  // access, go on to read_whole_file, which reports the system's reason. A link that leads nowhere
  // counts as missing.
  if (fs::status(filepath, ec).type() == fs::file_type::not_found) {
    throw std::runtime_error("Arquivo de projeto não encontrado: " + filepath);
  }
  Json data = parse_project_text(read_whole_file(filepath), filepath);
  Json project = migrate_owned(std::move(data));
  // The result needs no test, because a fault throws instead of returning false.
  validate_project(project);
  return project;
}

Json ProjectManager::migrate_project(const Json& data) {
  // Checked here as well as in migrate_owned so that a value of the wrong kind is refused before
  // it is copied. The copy leaves the caller's data unchanged.
  if (!data.is_object()) throw std::invalid_argument("Formato de projeto inválido: objeto principal ausente.");
  return migrate_owned(data);
}

// Takes the value as its own and edits it in place: load_project moves its data in, and
// migrate_project passes a copy.
Json ProjectManager::migrate_owned(Json data) {
  if (!data.is_object()) throw std::invalid_argument("Formato de projeto inválido: objeto principal ausente.");

  const auto schema = schema_of(data);
  if (!schema) {
    // The member is sure to exist here, because schema_of returns 1 when it is absent.
    throw std::invalid_argument("Versão de esquema inválida: " + value_literal(data.at("schema_version")));
  }
  if (*schema > SCHEMA_VERSION) {
    throw std::invalid_argument("Projeto usa esquema " + integer_text(*schema) + ", superior ao suportado (" +
                                std::to_string(SCHEMA_VERSION) + ").");
  }

  // An absent queue becomes an empty array. A stored one is moved out, so data lacks its contents
  // until the queue is put back after the loop.
  Json queue = Json::array();
  if (const auto it = data.find("queue"); it != data.end()) {
    if (!it->is_array()) throw std::invalid_argument("Fila do projeto inválida.");
    queue = std::move(*it);
  }
  std::size_t index = 0;
  for (auto& entry : queue) {
    ++index;
    if (!entry.is_object()) {
      throw std::invalid_argument("Item " + std::to_string(index) + " da fila é inválido.");
    }
    migrate_entry(entry);
  }

  data["queue"] = std::move(queue);
  // Existing results and config are kept whatever their type; validate_project checks them
  // afterwards.
  if (!data.contains("results")) data["results"] = Json::object();
  if (!data.contains("config")) data["config"] = Json::object();
  // Replaces the stored form too, so a version kept as text or as a boolean becomes a number.
  data["schema_version"] = SCHEMA_VERSION;
  return data;
}

// Returns true or throws at the first fault found, so the order of the tests decides which message
// appears.
bool ProjectManager::validate_project(const Json& data) {
  if (!data.is_object()) throw std::invalid_argument("Formato de arquivo .vpro inválido.");
  const auto config = data.find("config");
  if (config == data.end() || !config->is_object()) throw std::invalid_argument("Configuração do projeto inválida.");
  const auto queue = data.find("queue");
  if (queue == data.end() || !queue->is_array()) throw std::invalid_argument("Fila do projeto inválida.");
  const auto results = data.find("results");
  // Unlike config and queue, results may be absent here, though a migrated project has the member.
  if (results != data.end() && !results->is_object()) throw std::invalid_argument("Resultados do projeto inválidos.");

  std::size_t index = 0;
  for (const auto& entry : *queue) {
    ++index;
    const std::string number = std::to_string(index);
    if (!entry.is_object()) throw std::invalid_argument("Item " + number + " da fila é inválido.");
    const auto path = entry.find("path");
    if (path == entry.end() || !path->is_string()) {
      throw std::invalid_argument("Item " + number + " da fila é inválido.");
    }
    const auto status = entry.find("status");
    // An absent status passes, but a stored null does not, as it is not a string.
    if (status != entry.end() && !(status->is_string() && is_valid_status(status->get_ref<const std::string&>()))) {
      throw std::invalid_argument("Status inválido no item " + number + ": " + value_literal(*status));
    }
    const auto segments = entry.find("segments");
    // Absent, null and an array are all accepted; the elements of the array are not examined.
    if (segments != entry.end() && !segments->is_null() && !segments->is_array()) {
      throw std::invalid_argument("Segmentos inválidos no item " + number + ".");
    }
  }
  return true;
}

}  // namespace kelvaro_pro::core
