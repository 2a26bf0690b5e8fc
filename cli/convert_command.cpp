#include "convert_command.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kelvaro_pro/config/error_text.h"
#include "kelvaro_pro/core/exporters.h"
#include "kelvaro_pro/core/failure_text.h"
#include "kelvaro_pro/core/json_text.h"
#include "kelvaro_pro/core/transcription_choices.h"

namespace vocalune_cli {

namespace fs = std::filesystem;
namespace kp = kelvaro_pro::core;

namespace {

constexpr const char* kUsage =
    "usage: vocalune convert [--formats LIST] [--no-timestamps] [--overwrite] [--] TRANSCRIPT.json\n"
    "\n"
    "Writes the transcript's segments in other formats, beside TRANSCRIPT.json.\n"
    "\n"
    "TRANSCRIPT.json  a JSON export ({\"text\": ..., \"segments\": [...]}) or a bare array of\n"
    "                 segments, each {\"start\": seconds, \"end\": seconds, \"text\": ...}\n"
    "\n"
    "options:\n"
    "  --formats LIST   comma-separated formats among txt, docx, pdf, srt, vtt, json\n"
    "                   (default: txt)\n"
    "  --no-timestamps  TXT, DOCX and PDF lines without the \"[MM:SS - MM:SS]\" prefix\n"
    "  --overwrite      replace existing output files instead of choosing new names\n"
    "  -h, --help       show this help\n"
    "  --               ends the options: the next argument is the transcript, even when it\n"
    "                   starts with \"-\"\n"
    "\n"
    "Output names: the transcript's file name without its extension, plus each format's\n"
    "extension (talk.json -> talk.txt, talk.srt). Without --overwrite nothing is replaced:\n"
    "when any output name is taken, all outputs move together to \"talk (1).*\", \"talk (2).*\",\n"
    "... (the transcript itself counts, so --formats json gives \"talk (1).json\"). The\n"
    "transcript is never overwritten: with --overwrite, a format whose output would be the\n"
    "transcript itself is refused before anything is written.\n"
    "\n"
    "Prints each written path on its own line. Exit status: 0 on success, 1 when the\n"
    "conversion fails (message on standard error; outputs of earlier formats may remain),\n"
    "2 for a wrong command line.\n";

// Largest transcript accepted; a bigger file is surely not one.
constexpr std::uintmax_t kMaxInputBytes = 512ull * 1024 * 1024;

int usage_error(const std::string& message) {
  std::cerr << "vocalune convert: " << message << "\n\n" << kUsage;
  return kExitUsage;
}

int failure(const std::string& message) {
  std::cerr << "vocalune convert: " << message << '\n';
  return kExitFailure;
}

std::vector<std::string> split_formats(std::string_view list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string item(list.substr(start, comma - start));
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    if (!item.empty()) out.push_back(std::move(item));
    start = comma + 1;
  }
  return out;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return s;
}

}  // namespace

int run_convert_command(int argc, char** argv) {
  std::string input;
  std::vector<std::string> formats{"txt"};
  bool include_timestamps = true;
  bool overwrite = false;

  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_ended && arg == "--") {
      options_ended = true;
    } else if (options_ended) {
      if (!input.empty()) return usage_error("only one transcript file can be given");
      input = std::string(arg);
    } else if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return kExitOk;
    } else if (arg == "--no-timestamps") {
      include_timestamps = false;
    } else if (arg == "--overwrite") {
      overwrite = true;
    } else if (arg == "--formats" || arg.starts_with("--formats=")) {
      std::string_view list;
      if (arg == "--formats") {
        if (i + 1 >= argc) return usage_error("--formats needs a list");
        list = argv[++i];
      } else {
        list = arg.substr(std::strlen("--formats="));
      }
      formats = split_formats(list);
      if (formats.empty()) return usage_error("--formats needs at least one format");
      // An unknown name is a wrong command line, refused before the transcript is read.
      try {
        kp::parse_export_formats(formats);
      } catch (const std::invalid_argument& e) {
        return usage_error(e.what());
      }
    } else if (arg.starts_with("-") && arg != "-") {
      return usage_error("unknown option '" + std::string(arg) + "'");
    } else if (input.empty()) {
      input = std::string(arg);
    } else {
      return usage_error("only one transcript file can be given");
    }
  }
  if (input.empty()) return usage_error("missing TRANSCRIPT.json");

  try {
    const fs::path input_path = fs::absolute(input);
    std::error_code ec;
    const fs::file_status status = fs::status(input_path, ec);
    // What the system said (no such file, a loop of symbolic links, no access), else a folder
    // or another kind of entry.
    if (ec) return failure(input + ": " + kelvaro_pro::config::system_error_text(ec) + ".");
    if (!fs::is_regular_file(status)) return failure(input + ": não é um arquivo que se possa ler.");
    if (fs::file_size(input_path, ec) > kMaxInputBytes)
      return failure(input + ": arquivo grande demais para uma transcrição.");
    std::ifstream in(input_path, std::ios::binary);
    if (!in) return failure(input + ": não foi possível abrir o arquivo.");
    const std::string text(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) return failure(input + ": não foi possível ler o arquivo.");

    const nlohmann::ordered_json doc = kp::parse_json_limited(text);
    const nlohmann::ordered_json* segments = nullptr;
    if (doc.is_array()) {
      segments = &doc;
    } else if (doc.is_object() && doc.contains("segments") && doc["segments"].is_array()) {
      segments = &doc["segments"];
    } else {
      return failure(input +
                     ": não é uma transcrição (esperava-se uma lista de segmentos ou um objeto com \"segments\").");
    }

    // The outputs share the transcript's base name; with --overwrite one of them could be
    // the transcript itself (talk.json, or talk.txt holding JSON): refuse before writing.
    if (overwrite) {
      const std::string base = kp::available_path(input_path, true).replace_extension().string();
      for (const auto& f : formats) {
        const fs::path out = base + "." + lower(f);
        if (fs::exists(out, ec) && fs::equivalent(out, input_path, ec)) {
          return failure(input + ": a saída " + lower(f) + " substituiria a própria transcrição (" + out.string() +
                         ").");
        }
      }
    }

    const auto written = kp::export_transcription_files(*segments, input_path, formats, include_timestamps, overwrite);
    for (const auto& p : written) std::cout << p.string() << '\n';
    std::cout.flush();
    return kExitOk;
  } catch (const kp::JsonParseError& e) {
    return failure(input + ": JSON inválido: " + e.what() + ".");
  } catch (...) {
    return failure(kp::failure_text_for_file(std::current_exception(), input));
  }
}

}  // namespace vocalune_cli
