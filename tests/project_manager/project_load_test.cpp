// Loading project files: migration of older files and the shape checks with their messages.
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

// Gives the text of a refusal, or "(loaded)" if there was none, so one string comparison covers
// both outcomes. Exceptions of another type are not caught and fail the test.
std::string message_of_load(const std::string& path) {
  try {
    kp::ProjectManager::load_project(path);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "(loaded)";
}

// ---------------------------------------------------------------------------------------------
// Migration

using LoadProject = TempDirTest;

TEST_F(LoadProject, SchemaOneFileIsBroughtUpToDate) {
  // There is no schema_version here, so the file is treated as an older one and migrated.
  const std::string file = write("old.vpro", R"({
    "app": "Vocalune Pro", "version": "0.9",
    "queue": [
      {"path": "a.mp3", "status": "Concluído"},
      {"path": "b.mp3", "status": "Transcrevendo...", "progress": 40},
      {"path": "c.mp3", "progress": null, "error": "x", "extra": [1]},
      {"path": "d.mp3", "status": "PENDING", "error_stage": "export", "result_id": "r"}
    ]
  })");
  const Json p = kp::ProjectManager::load_project(file);
  // Comparing the dumps makes the order of members count as well. Present members keep their place
  // and missing ones are added at the end, as the third entry shows, where status follows extra.
  // Its null progress is present and therefore stays, while the first entry has none and gets 100
  // because it is completed. The second keeps its 40 even though its status goes back to PENDING.
  EXPECT_EQ(p.dump(), Json::parse(R"({
    "app": "Vocalune Pro", "version": "0.9",
    "queue": [
      {"path": "a.mp3", "status": "COMPLETED", "progress": 100, "error": null, "error_stage": null, "result_id": null},
      {"path": "b.mp3", "status": "PENDING", "progress": 40, "error": null, "error_stage": null, "result_id": null},
      {"path": "c.mp3", "progress": null, "error": "x", "extra": [1], "status": "PENDING", "error_stage": null, "result_id": null},
      {"path": "d.mp3", "status": "PENDING", "error_stage": "export", "result_id": "r", "progress": 0, "error": null}
    ],
    "results": {}, "config": {}, "schema_version": 2
  })")
                          .dump());
}

TEST_F(LoadProject, OlderStatusWordsMapExactly) {
  // Both finished and failed work keep their meaning across languages, while words for work in
  // progress, RUNNING included, become PENDING. CANCELLED stays as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"Pendente", "PENDING"},
      {"Pending", "PENDING"},
      {"Pendiente", "PENDING"},
      {"Concluído", "COMPLETED"},
      {"Completed", "COMPLETED"},
      {"Completado", "COMPLETED"},
      {"Transcrevendo", "PENDING"},
      {"Transcrevendo...", "PENDING"},
      {"Transcribing...", "PENDING"},
      {"Erro", "ERROR"},
      {"Error", "ERROR"},
      {"RUNNING", "PENDING"},
      {"CANCELLED", "CANCELLED"},
      {"COMPLETED", "COMPLETED"},
      {"ERROR", "ERROR"},
  };
  for (const auto& [word, status] : cases) {
    // The extra pair of braces makes the list hold one object with two members; with fewer, the
    // initializer could be read as nested lists instead.
    Json project = {{"queue", Json::array({{{"path", "a.mp3"}, {"status", word}}})}};
    const std::string file = write("s.vpro", project.dump());
    const Json p = kp::ProjectManager::load_project(file);
    EXPECT_EQ(p["queue"][0]["status"], status) << word;
    // The file gives no progress, so this is the value the migration derives from the mapped
    // status.
    EXPECT_EQ(p["queue"][0]["progress"], std::string(status) == "COMPLETED" ? 100 : 0) << word;
  }
  // Lookalikes are not older words: they fail as unknown statuses.
  for (const char* word : {"pending", "concluído", "Done", "Cancelado", "Transcribing"}) {
    Json project = {{"queue", Json::array({{{"path", "a.mp3"}, {"status", word}}})}};
    const std::string file = write("s.vpro", project.dump());
    // The lookalikes differ only slightly: "pending" in its capital letter, "Transcribing" in its
    // missing dots. The message must quote the word as written, and items count from 1.
    EXPECT_EQ(message_of_load(file), std::string("Status inválido no item 1: '") + word + "'");
  }
}

TEST_F(LoadProject, SchemaVersionIsReadLikeANumber) {
  // The first column is raw JSON text, so the inner quotes decide whether the loader sees a string
  // or a number. Fractions are cut off, not rounded: 2.9 counts as 2. Blanks around the digits and
  // single underscores between them are allowed: "1_0e-1" is 10e-1, which is 1. A boolean counts
  // as 0 or 1.
  const std::pair<const char*, const char*> accepted[] = {
      {"2", "text"},
      {"\"2\"", "text"},
      {"2.9", "fraction dropped"},
      {"\" 2.5 \"", "blanks"},
      {"1", "one"},
      {"0", "zero"},
      {"-7", "negative"},
      {"true", "boolean"},
      {"false", "boolean"},
      {"\"1_0e-1\"", "underscore"},
      {"-1e300", "very negative"},
      {"\"+.5\"", "short"},
  };
  for (const auto& [value, why] : accepted) {
    const std::string file = write("v.vpro", std::string(R"({"schema_version": )") + value + "}");
    const Json p = kp::ProjectManager::load_project(file);
    // Older versions, even negative ones, are raised to 2 by the migration, so the result is the
    // same for each accepted value.
    EXPECT_EQ(p["schema_version"], 2) << value << " (" << why << ")";
  }

  // Numbers above 2 are reported after the fraction is cut, so "3.99" appears as 3, and large ones
  // are written out in full: 1e20 has 21 digits. Text that is no finite number is quoted in single
  // quotes, while null, lists and objects are shown as JSON.
  const std::pair<const char*, const char*> refused[] = {
      {"3", "Projeto usa esquema 3, superior ao suportado (2)."},
      {"\"3.99\"", "Projeto usa esquema 3, superior ao suportado (2)."},
      {"18446744073709551616", "Projeto usa esquema 18446744073709551616, superior ao suportado (2)."},
      {"1e20", "Projeto usa esquema 100000000000000000000, superior ao suportado (2)."},
      {"\"two\"", "Versão de esquema inválida: 'two'"},
      {"\"\"", "Versão de esquema inválida: ''"},
      {"\"1__0\"", "Versão de esquema inválida: '1__0'"},
      {"\"0x2\"", "Versão de esquema inválida: '0x2'"},
      {"\"inf\"", "Versão de esquema inválida: 'inf'"},
      {"\"-Infinity\"", "Versão de esquema inválida: '-Infinity'"},
      {"\"nan\"", "Versão de esquema inválida: 'nan'"},
      {"\"1e999\"", "Versão de esquema inválida: '1e999'"},
      {"null", "Versão de esquema inválida: null"},
      {"[2]", "Versão de esquema inválida: [2]"},
      {"{\"v\":2}", "Versão de esquema inválida: {\"v\":2}"},
  };
  for (const auto& [value, message] : refused) {
    const std::string file = write("v.vpro", std::string(R"({"schema_version": )") + value + "}");
    EXPECT_EQ(message_of_load(file), message) << value;
  }
}

TEST(MigrateProject, LeavesItsInputUnchangedAndKeepsPresentMembers) {
  // The input lacks config and schema_version but has results set to null, so one call shows both
  // filling in and leaving alone.
  const Json input = Json::parse(R"({"results": null, "queue": [{"path": "a", "status": "Erro"}]})");
  // The copy is taken before the call, since the input can only be compared with an earlier state
  // of itself.
  const Json before = input;
  const Json out = kp::ProjectManager::migrate_project(input);
  EXPECT_EQ(input, before);
  EXPECT_TRUE(out["results"].is_null()) << "a present member stays, even null";
  EXPECT_EQ(out["queue"][0]["status"], "ERROR");
  EXPECT_EQ(out["config"], Json::object());
  EXPECT_EQ(out["schema_version"], 2);
  // Migration does not judge what it keeps. The null results pass through it and are refused by
  // the separate validation step, so loading needs both, in this order.
  EXPECT_THROW(kp::ProjectManager::validate_project(out), std::invalid_argument);
}

// ---------------------------------------------------------------------------------------------
// Every message of the failure table, from files on disk

TEST_F(LoadProject, EveryBrokenShapeHasItsMessage) {
  // Content is the whole file, and message the exact text the user would read.
  struct Case {
    const char* content;
    const char* message;
  };
  // Items are numbered from 1, so a bad second entry is reported as item 2. A missing path, a path
  // that is not a string and an entry that is no object share one message. In a quoted status a
  // single quote gets a backslash, a double quote stays and a line break is written as \n. In the
  // last case both the version and the queue are wrong, and the version must be reported first.
  const Case cases[] = {
      {"[]", "Formato de projeto inválido: objeto principal ausente."},
      {"\"text\"", "Formato de projeto inválido: objeto principal ausente."},
      {"null", "Formato de projeto inválido: objeto principal ausente."},
      {"42", "Formato de projeto inválido: objeto principal ausente."},
      {R"({"config": null})", "Configuração do projeto inválida."},
      {R"({"config": []})", "Configuração do projeto inválida."},
      {R"({"config": "x"})", "Configuração do projeto inválida."},
      {R"({"queue": null})", "Fila do projeto inválida."},
      {R"({"queue": {}})", "Fila do projeto inválida."},
      {R"({"queue": "a.mp3"})", "Fila do projeto inválida."},
      {R"({"results": []})", "Resultados do projeto inválidos."},
      {R"({"results": null})", "Resultados do projeto inválidos."},
      {R"({"queue": [{"path": 5}]})", "Item 1 da fila é inválido."},
      {R"({"queue": [{"status": "PENDING"}]})", "Item 1 da fila é inválido."},
      {R"({"queue": [{"path": "a"}, "b.mp3"]})", "Item 2 da fila é inválido."},
      {R"({"queue": [{"path": "a"}, null]})", "Item 2 da fila é inválido."},
      {R"({"queue": [{"path": "a", "status": "Done"}]})", "Status inválido no item 1: 'Done'"},
      {R"({"queue": [{"path": "a"}, {"path": "b", "status": null}]})", "Status inválido no item 2: null"},
      {R"({"queue": [{"path": "a", "status": 3}]})", "Status inválido no item 1: 3"},
      {R"({"queue": [{"path": "a", "status": ["PENDING"]}]})", "Status inválido no item 1: [\"PENDING\"]"},
      {R"({"queue": [{"path": "a", "status": "it's \"x\"\n"}]})", "Status inválido no item 1: 'it\\'s \"x\"\\n'"},
      {R"({"queue": [{"path": "a", "segments": "text"}]})", "Segmentos inválidos no item 1."},
      {R"({"queue": [{"path": "a", "segments": {}}]})", "Segmentos inválidos no item 1."},
      {R"({"queue": [{"path": "a", "segments": 0}]})", "Segmentos inválidos no item 1."},
      {R"({"schema_version": 3, "queue": 5})", "Projeto usa esquema 3, superior ao suportado (2)."},
  };
  for (const auto& c : cases) {
    const std::string file = write("broken.vpro", c.content);
    EXPECT_EQ(message_of_load(file), c.message) << c.content;
  }
}

// The limits of the loader's checks: it looks at the outer shape, not at the settings, the single
// results or the elements of a segments list. Tightening it would lock users out of files that
// open today.
TEST_F(LoadProject, ShapesThatAreNotCheckedStillLoad) {
  // Segments may be null, while 0, an empty object or text is refused in the test above. An empty
  // path passes because it is still a string.
  const char* cases[] = {
      R"({})",
      R"({"config": {"engine": 5, "formats": "all"}})",
      R"({"results": {"a": 5, "b": [], "c": {"segments": "x"}}})",
      R"({"queue": [{"path": "", "segments": null, "progress": "half", "id": 7, "error_stage": 1}]})",
      R"({"queue": [{"path": "a", "segments": [1, "x", null]}]})",
      R"({"app": "Other Program", "version": "99", "schema_version": 2})",
  };
  for (const char* content : cases) {
    const std::string file = write("fine.vpro", content);
    EXPECT_NO_THROW(kp::ProjectManager::load_project(file)) << content;
  }
}

// Calls the validation directly, without the migration that fills in missing members. That is why
// an empty object fails here for its missing config, although a file holding one loads.
TEST(ValidateProject, ChecksInTheDocumentedOrder) {
  struct Case {
    const char* record;
    const char* message;  // nullptr: valid
  };
  // Several records have more than one fault, and the message shows which check runs first: config
  // before queue and results, an entry's status before its segments. Results and an entry's status
  // may be absent, so those records are valid.
  const Case cases[] = {
      {R"([])", "Formato de arquivo .vpro inválido."},
      {R"({})", "Configuração do projeto inválida."},
      {R"({"config": {}})", "Fila do projeto inválida."},
      {R"({"config": {}, "queue": []})", nullptr},
      {R"({"config": {}, "queue": [], "results": [1]})", "Resultados do projeto inválidos."},
      {R"({"queue": 1, "results": 1})", "Configuração do projeto inválida."},
      {R"({"config": {}, "queue": [{"path": "a", "status": "X", "segments": 1}]})", "Status inválido no item 1: 'X'"},
      {R"({"config": {}, "queue": [{"path": "a"}]})", nullptr},
  };
  for (const auto& c : cases) {
    const Json record = Json::parse(c.record);
    // Without an expected message the record must be accepted, and the call then returns true. A
    // refusal comes as an exception carrying the reason.
    if (c.message == nullptr) {
      EXPECT_TRUE(kp::ProjectManager::validate_project(record)) << c.record;
      continue;
    }
    try {
      kp::ProjectManager::validate_project(record);
      // Reached only if no exception was thrown. The failure is recorded and the loop goes on to
      // the remaining cases.
      ADD_FAILURE() << "accepted " << c.record;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.record;
    }
  }
}

}  // namespace
