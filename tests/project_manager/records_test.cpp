// The records stored in project files, read back from loaded projects, and new identifiers.

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "kelvaro_pro/core/project_config.h"
#include "kelvaro_pro/core/saved_queue_entry.h"
#include "kelvaro_pro/core/transcription_result.h"
#include "kelvaro_pro/core/uuid.h"

namespace kp = kelvaro_pro::core;
using Json = nlohmann::ordered_json;

namespace {

// Turns a refusal into its message so that the tables below can compare text. Only
// std::invalid_argument is caught; another exception type escapes and fails the test. "(accepted)"
// matches no expected message, so input that wrongly passes shows up as a mismatch.
template <class F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(TranscriptionResultRecord, FillsIdAndNameFromTheKeyAndKeepsUnknownMembers) {
  // ordered_json keeps members in insertion order, so the dump comparisons below check the order
  // as well as the values.
  const Json stored = Json::parse(R"({
    "custom": {"a": 1}, "segments": [{"start": 1, "end": 2.5, "text": " x", "words": []}],
    "id": "", "language": null, "later": [true]
  })");
  const auto r = kp::TranscriptionResult::from_json(stored, "key1");
  // An empty stored id counts as missing and takes the key, and the absent display_name ends up
  // with the same value.
  EXPECT_EQ(r.id, "key1");
  EXPECT_EQ(r.display_name, "key1");
  // The integer 1 is read as 1.0, and the segment's "words" member has no part in the comparison.
  EXPECT_EQ(r.segments, (std::vector<kp::Segment>{{1.0, 2.5, " x"}}));
  // A null language reads as an empty string, yet the first dump below still writes null because
  // the stored form is kept.
  EXPECT_EQ(r.language, "");
  EXPECT_EQ(r.variant, "original");
  EXPECT_FALSE(r.edited_text);
  EXPECT_FALSE(r.exported_paths);
  EXPECT_FALSE(r.translation_report);

  // Written back as stored, in the stored order, with the members filled in on reading
  // ("id", "display_name", "edited_text") in their place or after.
  EXPECT_EQ(Json(r).dump(), Json::parse(R"({
    "custom": {"a": 1}, "segments": [{"start": 1, "end": 2.5, "text": " x", "words": []}],
    "id": "key1", "language": null, "later": [true], "display_name": "key1", "edited_text": null
  })")
                                .dump());

  // A record made here: named members first, in their order, absent optionals left out,
  // unknown members after.
  kp::TranscriptionResult made = r;
  // Without the stored form the writer has only the parsed members to go by: start becomes 1.0,
  // the segment loses "words" and language is written as "" instead of null. "custom" and "later"
  // still appear, so unknown members do not depend on stored.
  made.stored = {};
  EXPECT_EQ(Json(made).dump(), Json::parse(R"({
    "id": "key1", "display_name": "key1", "segments": [{"start": 1.0, "end": 2.5, "text": " x"}],
    "language": "", "original_path": null, "edited_text": null, "edited_mode_timestamps": null,
    "variant": "original", "custom": {"a": 1}, "later": [true]
  })")
                                   .dump());

  const auto named = kp::TranscriptionResult::from_json(
      Json::parse(R"({"id": "own", "display_name": "shown", "translation_report": null})"), "key2");
  // A stored id that is not empty wins over the key passed in.
  EXPECT_EQ(named.id, "own");
  EXPECT_EQ(named.display_name, "shown");
  // The optional is set and holds a JSON null, unlike the first record, where the member was
  // absent and the optional stayed unset.
  ASSERT_TRUE(named.translation_report);
  EXPECT_TRUE(named.translation_report->is_null()) << "an unvalidated member stays as stored";
}

// Each message names the offending member and the key "k". A fault inside a segment, such as a
// missing end or a null text, is reported against "segments" as a whole. The last case is not an
// object, so no member can be named and the general message is used.
TEST(TranscriptionResultRecord, WrongTypesAreRefusedByName) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"display_name": 5})", "Campo 'display_name' inválido no resultado k."},
      {R"({"segments": {}})", "Campo 'segments' inválido no resultado k."},
      {R"({"segments": [{"start": "0", "end": 1}]})", "Campo 'segments' inválido no resultado k."},
      {R"({"segments": [{"start": 0}]})", "Campo 'segments' inválido no resultado k."},
      {R"({"segments": [{"start": 0, "end": 1, "text": null}]})", "Campo 'segments' inválido no resultado k."},
      {R"({"exported_paths": ["a", 1]})", "Campo 'exported_paths' inválido no resultado k."},
      {R"({"language": []})", "Campo 'language' inválido no resultado k."},
      {R"({"original_path": 1})", "Campo 'original_path' inválido no resultado k."},
      {R"({"edited_text": false})", "Campo 'edited_text' inválido no resultado k."},
      {R"({"edited_mode_timestamps": "yes"})", "Campo 'edited_mode_timestamps' inválido no resultado k."},
      {R"({"variant": 1})", "Campo 'variant' inválido no resultado k."},
      {R"({"source_result_id": {}})", "Campo 'source_result_id' inválido no resultado k."},
      {R"([1])", "Resultado inválido: k."},
  };
  for (const auto& [stored, message] : cases) {
    // The stored JSON is printed on a mismatch, since several cases share one message.
    EXPECT_EQ(error_of([&] { kp::TranscriptionResult::from_json(Json::parse(stored), "k"); }), message) << stored;
  }
}

TEST(SavedQueueEntryRecord, ReadsAStoredEntry) {
  const auto e = kp::SavedQueueEntry::from_json(Json::parse(R"({
    "id": "", "path": "a.mp3", "status": "ERROR", "progress": 250.7, "segments": null,
    "error": "falhou", "error_stage": "transcription", "result_id": null, "other": 1
  })"));
  EXPECT_FALSE(e.id) << "an empty id counts as none";
  EXPECT_EQ(e.path, "a.mp3");
  EXPECT_EQ(e.status, "ERROR");
  // Progress is limited to 0..100 and loses its fraction, so 250.7 becomes 100.
  EXPECT_EQ(e.progress, 100);
  EXPECT_FALSE(e.segments);
  EXPECT_EQ(e.error, "falhou");
  EXPECT_EQ(e.error_stage, "transcription");
  EXPECT_FALSE(e.result_id);

  // The limits have to apply before the value becomes an int, because converting a double such as
  // 1e308 to int is undefined. 18446744073709551615 is the largest unsigned 64-bit value; read as
  // signed it would turn into -1 and end up as 0 instead of 100. 42.9 becomes 42, so the fraction
  // is cut off, not rounded.
  const std::pair<const char*, int> progress_cases[] = {{"-5", 0},
                                                        {"42.9", 42},
                                                        {"1e308", 100},
                                                        {"-1e308", 0},
                                                        {"18446744073709551615", 100},
                                                        {"-9223372036854775808", 0}};
  for (const auto& [stored, expected] : progress_cases) {
    const auto entry =
        kp::SavedQueueEntry::from_json(Json::parse(std::string(R"({"path": "a", "progress": )") + stored + "}"));
    EXPECT_EQ(entry.progress, expected) << stored;
  }

  // Only the path is given. The missing status becomes PENDING, while the missing progress stays
  // unset in memory and is written as 0 below.
  const auto bare = kp::SavedQueueEntry::from_json(Json::parse(R"({"path": "b"})"));
  EXPECT_EQ(bare.status, "PENDING");
  EXPECT_FALSE(bare.progress);
  // All eight members are written in a fixed order, with null for the unset ones other than
  // progress.
  EXPECT_EQ(
      Json(bare).dump(),
      R"({"id":null,"path":"b","status":"PENDING","progress":0,"segments":null,"error":null,"error_stage":null,"result_id":null})");
}

// A wrong path, or a root that is not an object, gives the general message; the other members are
// named. A null status is refused although an absent one falls back to PENDING, while the test
// above shows null accepted for segments and result_id.
TEST(SavedQueueEntryRecord, WrongTypesAreRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"path": 1})", "Item da fila inválido."},
      {R"("a.mp3")", "Item da fila inválido."},
      {R"({"path": "a", "id": 5})", "Campo 'id' inválido no item da fila."},
      {R"({"path": "a", "status": null})", "Campo 'status' inválido no item da fila."},
      {R"({"path": "a", "progress": "50"})", "Campo 'progress' inválido no item da fila."},
      {R"({"path": "a", "segments": [1]})", "Campo 'segments' inválido no item da fila."},
      {R"({"path": "a", "error": []})", "Campo 'error' inválido no item da fila."},
      {R"({"path": "a", "error_stage": 0})", "Campo 'error_stage' inválido no item da fila."},
      {R"({"path": "a", "result_id": true})", "Campo 'result_id' inválido no item da fila."},
  };
  for (const auto& [stored, message] : cases) {
    EXPECT_EQ(error_of([&] { kp::SavedQueueEntry::from_json(Json::parse(stored)); }), message) << stored;
  }
}

TEST(ProjectConfigRecord, StoredMembersOverrideTheBase) {
  // The base differs from the defaults in model and formats, so the checks can tell a stored
  // value, a base value and a built-in default apart.
  kp::ProjectConfig base;
  base.model = "tiny";
  base.formats = {"pdf"};
  const auto c = kp::ProjectConfig::from_json(
      Json::parse(R"({"model": "large-v3", "timestamps": false, "ui_language": "de", "unknown": 1})"), base);
  EXPECT_EQ(c.model, "large-v3");
  EXPECT_FALSE(c.timestamps);
  EXPECT_EQ(c.ui_language, "de");
  EXPECT_EQ(c.formats, std::vector<std::string>{"pdf"}) << "absent members keep the base";
  EXPECT_EQ(c.engine, base.engine);

  // The subtitle members are missing here because they hold their defaults. The next test relies
  // on this text being the start of a longer dump.
  EXPECT_EQ(Json(kp::ProjectConfig{}).dump(),
            R"({"engine":"faster-whisper","model":"base","device":"auto","compute":"int8","language":"auto",)"
            R"("timestamps":true,"formats":["txt"],"theme":"Light","ui_language":"pt"})");

  // Null does not count as absent, the number 1 does not count as true, and a single bad element
  // refuses the whole formats list. An array as the root gets the message without a member name.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"engine": null})", "Campo 'engine' inválido na configuração do projeto."},
      {R"({"timestamps": 1})", "Campo 'timestamps' inválido na configuração do projeto."},
      {R"({"formats": "txt"})", "Campo 'formats' inválido na configuração do projeto."},
      {R"({"formats": ["txt", 2]})", "Campo 'formats' inválido na configuração do projeto."},
      {R"({"theme": {}})", "Campo 'theme' inválido na configuração do projeto."},
      {R"([])", "Configuração do projeto inválida."},
  };
  for (const auto& [stored, message] : cases) {
    EXPECT_EQ(error_of([&] { kp::ProjectConfig::from_json(Json::parse(stored)); }), message) << stored;
  }
}

TEST(ProjectConfigRecord, SubtitleMembersAreOptionalAndWrittenOnlyWhenChanged) {
  // A project without them opens with the defaults and is written back as it was.
  const auto old = kp::ProjectConfig::from_json(Json::parse(R"({"model": "tiny"})"));
  EXPECT_FALSE(old.word_timestamps);
  EXPECT_FALSE(old.subtitle_shape);
  EXPECT_EQ(old.max_line_width, 42);
  EXPECT_EQ(old.max_lines, 2);
  EXPECT_FALSE(old.karaoke);
  // One search covers both max_line_width and max_lines, which share this prefix.
  EXPECT_EQ(Json(old).dump().find("max_line"), std::string::npos);

  const auto c = kp::ProjectConfig::from_json(Json::parse(
      R"({"word_timestamps": true, "subtitle_shape": true, "max_line_width": 37, "max_lines": 3, "karaoke": true})"));
  EXPECT_TRUE(c.word_timestamps);
  EXPECT_TRUE(c.subtitle_shape);
  EXPECT_EQ(c.max_line_width, 37);
  EXPECT_EQ(c.max_lines, 3);
  EXPECT_TRUE(c.karaoke);
  // Writing and reading again must give an equal configuration, so no changed subtitle member may
  // get lost on the way.
  EXPECT_EQ(kp::ProjectConfig::from_json(Json(c)), c);
  // Dropping the closing brace from the default dump gives the length of the common start. If the
  // defaults were {"a":1}, 7 characters, the cut at index 6 would leave ,"b":2} of {"a":1,"b":2}.
  // The check thus also fixes that subtitle members come last, in this order.
  EXPECT_EQ(Json(c).dump().substr(Json(kp::ProjectConfig{}).dump().size() - 1),
            R"(,"word_timestamps":true,"subtitle_shape":true,"max_line_width":37,"max_lines":3,"karaoke":true})");

  // The width must be a whole number, so 42.5 is refused, and 0 is too small. For max_lines, 3
  // passed above and 11 is refused.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"word_timestamps": "yes"})", "Campo 'word_timestamps' inválido na configuração do projeto."},
      {R"({"max_line_width": 0})", "Campo 'max_line_width' inválido na configuração do projeto."},
      {R"({"max_line_width": 42.5})", "Campo 'max_line_width' inválido na configuração do projeto."},
      {R"({"max_lines": 11})", "Campo 'max_lines' inválido na configuração do projeto."},
      {R"({"karaoke": null})", "Campo 'karaoke' inválido na configuração do projeto."},
  };
  for (const auto& [stored, message] : cases) {
    EXPECT_EQ(error_of([&] { kp::ProjectConfig::from_json(Json::parse(stored)); }), message) << stored;
  }
}

// Of the 32 digits, the one at index 12 holds the version and the one at index 16 the variant,
// whose two top bits are 10 and so allow only 8, 9, a and b.
TEST(NewUuidHex, IsARandomVersionFourUuidWithoutDashes) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::string id = kp::new_uuid_hex();
    ASSERT_EQ(id.size(), 32u);
    for (const char c : id) ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
    EXPECT_EQ(id[12], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos) << id;
    seen.insert(id);
  }
  // The set drops duplicates, so a size of 2000 means that no identifier came up twice.
  EXPECT_EQ(seen.size(), 2000u);
}

}  // namespace
