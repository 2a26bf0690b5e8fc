// Hostile and broken project files: each is refused with a readable message, never a crash,
// and whatever loads can be read into records and saved again.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "kelvaro_pro/core/project_manager.h"
#include "temp_dir.h"

namespace kp = kelvaro_pro::core;
using Json = nlohmann::ordered_json;
using project_test::TempDirTest;
namespace fs = std::filesystem;

namespace {

using HostileFile = TempDirTest;

// The message of the invalid-argument error that loading raises (other exceptions fail the test).
std::string load_error(const std::string& path) {
  // Only std::invalid_argument is caught. Another type passes through to the test framework, which
  // reports the test as failed.
  try {
    kp::ProjectManager::load_project(path);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  // A file that loads unexpectedly yields this text, which matches none of the expected messages,
  // so the caller's comparison fails and shows what happened.
  return "(loaded)";
}

// With a start position of 0, rfind can match only at the very beginning, so a long string is not
// searched to its end.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// At 100000 levels, a parser that calls itself once per level could run out of stack before it
// reported anything. The limit in the message is 256, so the refusal has to come long before the
// end of the text.
TEST_F(HostileFile, DeepNestingIsRefusedWithoutRecursion) {
  const std::size_t levels = 100000;
  const std::string arrays = std::string(levels, '[') + std::string(levels, ']');
  std::string objects;
  // Each round opens one object as the value of the previous one, and the matching closing braces
  // are added in one go below.
  for (std::size_t i = 0; i < levels; ++i) objects += "{\"a\":";
  objects += "1" + std::string(levels, '}');
  // The same nesting placed inside a queue entry, to show that the limit also holds below members
  // the project format knows.
  const std::string inside = R"({"queue": [{"path": "a", "segments": )" + arrays + "}]}";
  // This text is also cut short, but the depth error must come first, before the missing brackets
  // are noticed.
  const std::string unclosed = std::string(levels, '[');

  for (const std::string& content : {arrays, objects, inside, unclosed}) {
    // The column depends on where the nesting starts and on the width of a level, so the message
    // is compared only up to that number.
    const std::string message = load_error(write("deep.vpro", content));
    EXPECT_TRUE(starts_with(message, "Projeto JSON inválido: aninhamento com mais de 256 níveis: linha 1, coluna "))
        << message;
  }
}

TEST_F(HostileFile, InvalidUtf8FailsNamingTheFileAndTheByte) {
  // Positions count bytes from 0 and name the start of the bad sequence. In the second case the
  // text before 0xe9 is 12 bytes long, so it sits at 12; it announces a three-byte character, but
  // a quote follows. 0xed 0xa0 0x80 would encode a surrogate, which UTF-8 forbids. The final 0xc3
  // needs one more byte and the data ends.
  const std::pair<std::string, std::string> cases[] = {
      {"\xff{}", "byte 0xff na posição 0 (byte inicial inválido)"},
      {"{\"app\": \"caf\xe9\"}", "byte 0xe9 na posição 12 (byte de continuação inválido)"},
      {"{\"app\": \"\xed\xa0\x80\"}", "byte 0xed na posição 9 (byte de continuação inválido)"},
      {"{\"app\": \"x\"}\xc3", "byte 0xc3 na posição 12 (fim inesperado dos dados)"},
  };
  for (const auto& [content, detail] : cases) {
    const std::string file = write("utf8.vpro", content);
    // The full message is compared, path included, so write must return the path exactly as it is
    // passed to the loader.
    EXPECT_EQ(load_error(file), "Arquivo de projeto " + file + ": o texto não é UTF-8 válido: " + detail + ".");
  }
}

// The mark is valid UTF-8, so the encoding check lets it through and the refusal comes as a JSON
// error. Line and column count from 1, the character from 0.
TEST_F(HostileFile, ByteOrderMarkIsInvalidJson) {
  const std::string file = write("bom.vpro", "\xEF\xBB\xBF{\"queue\": []}");
  EXPECT_EQ(load_error(file),
            "Projeto JSON inválido: marca de ordem de bytes (BOM) UTF-8 no início: linha 1, coluna 1 (caractere 0)");
}

TEST_F(HostileFile, SyntaxErrorsNameTheirPlace) {
  // Python-style quotes, NaN, Infinity and a leading zero are accepted by some lenient readers but
  // are not JSON. A raw control character inside a string is not allowed either.
  const char* cases[] = {"",
                         " \n ",
                         "{",
                         "{\"queue\": [}",
                         "{} {}",
                         "{'a': 1}",
                         "{\"a\": NaN}",
                         "{\"a\": Infinity}",
                         "{\"a\": 01}",
                         "{\"a\": \"\x01\"}",
                         "\x00"};
  for (const char* content : cases) {
    const std::string message = load_error(write("syntax.vpro", content));
    EXPECT_TRUE(starts_with(message, "Projeto JSON inválido: ")) << content << " -> " << message;
    EXPECT_NE(message.find("linha "), std::string::npos) << message;
    EXPECT_NE(message.find("coluna "), std::string::npos) << message;
    // These are pieces of the JSON library's own English messages. None may reach the user, so the
    // loader has to word the error itself.
    for (const char* internal : {"json.exception", "syntax error", "while parsing", "last read"})
      EXPECT_EQ(message.find(internal), std::string::npos) << message;
  }
  // The closing brace is the twelfth character: index 11, column 12.
  EXPECT_EQ(load_error(write("syntax.vpro", "{\"queue\": [}")),
            "Projeto JSON inválido: erro de sintaxe JSON: linha 1, coluna 12 (caractere 11)");
  // The text ends at index 9. The second line starts at index 2, so the column is 9 - 2 + 1 = 8.
  EXPECT_EQ(load_error(write("syntax.vpro", "{\n  \"a\": ")),
            "Projeto JSON inválido: fim inesperado do texto JSON: linha 2, coluna 8 (caractere 9)");
}

// The largest double is about 1.8e308, so 1e309 is just too big and -1e400 covers the negative
// side. Such numbers must be refused while parsing, wherever they stand, and not turn into
// infinity.
TEST_F(HostileFile, NumbersBeyondADoubleAreRefused) {
  for (const char* content : {R"({"schema_version": 1e999})", R"({"queue": [{"path": "a", "progress": -1e400}]})",
                              R"({"results": {"r": {"segments": [{"start": 1e309, "end": 0}]}}})"}) {
    const std::string message = load_error(write("huge.vpro", content));
    EXPECT_TRUE(starts_with(message, "Projeto JSON inválido: número fora do intervalo de um double '")) << message;
    EXPECT_NE(message.find("linha 1, coluna "), std::string::npos) << message;
  }
}

TEST_F(HostileFile, MissingDirectoryAndEmptyFiles) {
  const std::string missing = path("nope.vpro").string();
  // A missing file raises std::runtime_error, which load_error does not catch, so these cases
  // catch it themselves.
  try {
    kp::ProjectManager::load_project(missing);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Arquivo de projeto não encontrado: " + missing);
  }
  // A regular file used as a folder makes the system report a different error from a plain missing
  // file. The user must still get the same message.
  const std::string through_file = write("plain", "{}") + "/inside.vpro";
  // The inner handler checks the text and throws again, so the outer macro can check the type. If
  // nothing is thrown, the macro reports it.
  EXPECT_THROW(
      {
        try {
          kp::ProjectManager::load_project(through_file);
        } catch (const std::runtime_error& e) {
          EXPECT_EQ(std::string(e.what()), "Arquivo de projeto não encontrado: " + through_file);
          throw;
        }
      },
      std::runtime_error);

  fs::create_directory(path("folder.vpro"));
  try {
    kp::ProjectManager::load_project(path("folder.vpro").string());
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Não foi possível ler o arquivo de projeto " + path("folder.vpro").string() + ": é uma pasta.");
  }

  // An empty file can be read, so it gets as far as the parser and fails as invalid JSON, not as a
  // file error.
  EXPECT_TRUE(starts_with(load_error(write("empty.vpro", "")), "Projeto JSON inválido: "));
}

// Every member of a valid project replaced, one at a time, by values of every JSON type:
// loading either succeeds or fails with an invalid-argument error, and a project that loads
// is read into records (which may refuse a member with an invalid-argument error); what they
// accept is saved and loaded again unchanged.
TEST_F(HostileFile, WrongTypeInAnyMemberNeverEscapesAsAnotherError) {
  // The unchanged project is valid and already at schema 2, so a failure below comes from the one
  // replaced member.
  const Json base = Json::parse(R"({
    "app": "Vocalune Pro", "version": "1.0.0", "schema_version": 2,
    "config": {"engine": "faster-whisper", "model": "base", "device": "auto", "compute": "int8",
               "language": "auto", "timestamps": true, "formats": ["txt"], "theme": "Light",
               "ui_language": "pt"},
    "queue": [{"id": "q", "path": "a.mp3", "status": "COMPLETED", "progress": 100,
               "segments": [{"start": 0.0, "end": 1.0, "text": " a"}], "error": null,
               "error_stage": null, "result_id": "r"}],
    "results": {"r": {"id": "r", "display_name": "a.mp3", "segments": [{"start": 0.0, "end": 1.0, "text": " a"}],
                      "exported_paths": ["/x/a.txt"], "language": "pt", "original_path": "a.mp3",
                      "edited_text": null, "edited_mode_timestamps": null, "variant": "original",
                      "source_result_id": "s", "translation_report": {"total": 1}}}
  })");
  // The values sit on edges: -1 and 101 lie just outside a percentage, and "2" is text that reads
  // as a number. The long integers are 2^64, the largest unsigned 64-bit value, and one below the
  // smallest signed one; parsing them from text lets the JSON library choose how to hold them.
  const std::vector<Json> values = {
      nullptr,
      true,
      false,
      0,
      -1,
      101,
      2.5,
      -0.0,
      1e308,
      -1e308,
      Json::parse("18446744073709551616"),
      Json::parse("18446744073709551615"),
      Json::parse("-9223372036854775809"),
      "",
      "text",
      "PENDING",
      "2",
      Json::array(),
      Json::parse(R"([1, [2, {"a": null}]])"),
      Json::object(),
      Json::parse(R"({"a": [1]})"),
      Json::parse(R"([{"start": "0", "end": 1}])"),
      Json::parse(R"([{"start": 1e308, "end": -1e308, "text": 5}])"),
  };

  // Paths of every member to replace, as JSON pointers.
  std::vector<Json::json_pointer> targets;
  // The keys contain neither a slash nor a tilde, so they can be joined into JSON pointers without
  // escaping.
  for (auto it = base.begin(); it != base.end(); ++it) targets.emplace_back("/" + it.key());
  for (auto it = base["config"].begin(); it != base["config"].end(); ++it) targets.emplace_back("/config/" + it.key());
  for (auto it = base["queue"][0].begin(); it != base["queue"][0].end(); ++it)
    targets.emplace_back("/queue/0/" + it.key());
  for (auto it = base["results"]["r"].begin(); it != base["results"]["r"].end(); ++it) {
    targets.emplace_back("/results/r/" + it.key());
  }
  // Whole entries and the parts of a segment are added by hand, because the loops above stop at
  // the direct members of each object.
  targets.emplace_back("/queue/0");
  targets.emplace_back("/results/r");
  targets.emplace_back("/queue/0/segments/0");
  targets.emplace_back("/queue/0/segments/0/start");
  targets.emplace_back("/results/r/segments/0");
  targets.emplace_back("/results/r/segments/0/end");
  targets.emplace_back("/results/r/segments/0/text");

  // 41 targets times 23 values make 943 files. Each one ends up either in loaded or in refused,
  // unless an unexpected error is reported.
  int cases = 0, loaded = 0, refused = 0, records_refused = 0;
  // Everything the records accept goes into one project, saved and loaded once at the end.
  std::vector<kp::SavedQueueEntry> all_entries;
  kp::TranscriptionResultMap all_results;
  for (const auto& target : targets) {
    for (const auto& value : values) {
      // Starts from a new copy each time, so replacements do not pile up.
      Json doc = base;
      doc[target] = value;
      // A new file each time: rewriting one file makes some file systems flush on every write.
      const std::string file = write("member" + std::to_string(++cases) + ".vpro", doc.dump());
      const std::string what = target.to_string() + " = " + value.dump();
      Json project;
      try {
        project = kp::ProjectManager::load_project(file);
      } catch (const std::invalid_argument& e) {
        ++refused;
        EXPECT_FALSE(std::string(e.what()).empty()) << what;
        continue;
      } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": unexpected " << e.what();
        continue;
      }
      ++loaded;
      try {
        const auto config = kp::ProjectConfig::from_json(project["config"]);
        // Writing the accepted settings out and reading them back must give equal settings,
        // whatever odd value they came from.
        EXPECT_EQ(kp::ProjectConfig::from_json(Json(config)), config) << what;
        // The records are gathered in local containers first. If a later one is refused, the
        // exception skips the merging below and nothing from this half-read project reaches the
        // shared lists.
        std::vector<kp::SavedQueueEntry> queue;
        for (const auto& e : project["queue"]) queue.push_back(kp::SavedQueueEntry::from_json(e));
        kp::TranscriptionResultMap results;
        for (auto it = project["results"].begin(); it != project["results"].end(); ++it) {
          if (!it.value().is_object()) continue;  // skipped by the window
          auto r = kp::TranscriptionResult::from_json(it.value(), it.key());
          // Nearly every variant holds the same result id, so without the prefix they would
          // overwrite each other in the shared map. The twelfth loaded project's "r" becomes
          // "12_r".
          r.id = std::to_string(loaded) + "_" + r.id;
          // std::move is only a cast, so r.id is still whole when it is used as the key; the
          // contents move during the assignment.
          results[r.id] = std::move(r);
        }
        for (auto& e : queue) {
          // Whatever the file held, -1 and 101 included, a progress that comes through must lie
          // between 0 and 100.
          if (e.progress) {
            EXPECT_GE(*e.progress, 0) << what;
            EXPECT_LE(*e.progress, 100) << what;
          }
          all_entries.push_back(std::move(e));
        }
        for (auto& [id, r] : results) all_results[id] = std::move(r);
      } catch (const std::invalid_argument& e) {
        // Counted apart from refused, because the loader checks only the outer shape and leaves
        // many wrong types for the records to reject.
        ++records_refused;
        EXPECT_FALSE(std::string(e.what()).empty()) << what;
      } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": unexpected " << e.what();
      }
    }
  }
  const std::string again =
      kp::ProjectManager::save_project(path("again").string(), all_entries, kp::ProjectConfig{}, all_results);
  // Loads from the path save_project returned, not from the one passed in.
  const Json reloaded = kp::ProjectManager::load_project(again);
  EXPECT_EQ(reloaded["queue"].size(), all_entries.size());
  EXPECT_EQ(reloaded["results"].size(), all_results.size());
  std::size_t i = 0;
  // Queue entries are matched by position, so saving must keep their order.
  for (const auto& e : reloaded["queue"]) {
    auto expected = all_entries[i++];
    // An entry without progress comes back with a number: 100 if it is completed, otherwise 0. The
    // expected entry is adjusted to match before comparing.
    if (!expected.progress) expected.progress = expected.status == "COMPLETED" ? 100 : 0;
    EXPECT_EQ(kp::SavedQueueEntry::from_json(e), expected);
  }
  // Results are matched by key. An unknown key makes at throw, which fails the test.
  for (auto it = reloaded["results"].begin(); it != reloaded["results"].end(); ++it) {
    EXPECT_EQ(kp::TranscriptionResult::from_json(it.value(), it.key()), all_results.at(it.key())) << it.key();
  }

  // The matrix really exercises both outcomes.
  EXPECT_GT(loaded, 100);
  EXPECT_GT(refused, 20);
  EXPECT_GT(records_refused, 20);
}

}  // namespace
