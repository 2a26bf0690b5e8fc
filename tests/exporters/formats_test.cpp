/*
 * Runs segment lists through the exporter and compares the resulting text files byte for byte,
 * along with the names chosen for them and the errors raised for bad input. Each test gets its own
 * fixture object and so its own scratch folder, whose listing shows what was or was not written.
 * The switch that makes the DOCX or PDF writer look absent outlives a single call, so the fixture
 * resets it after each test. DOCX and PDF are checked here only for being present and not empty.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "kelvaro_pro/core/exporters.h"
#include "test_support.h"

namespace kp = kelvaro_pro::core;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using vp_test::list_dir;
using vp_test::read_file;
using vp_test::ScratchDir;
using vp_test::write_file;

namespace {

// Three segments: accents and markup characters, one past the hour, one of only blanks.
Json fixture() {
  // The leading and trailing blanks show where trimming happens, the extra "words" key must not
  // reach the output, and the integer 0 has to be written as 0.0 in JSON.
  return Json::parse(R"([
    {"start": 0, "end": 2.5, "text": " Olá, mundo."},
    {"start": 2.5, "end": 65.25, "text": " Ação & <teste> \"aspas\"  ", "words": [1]},
    {"start": 3600.0, "end": 3661.5, "text": "   "}
  ])");
}

std::vector<std::string> names_of(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.filename().string());
  return out;
}

class ExportFormats : public ::testing::Test {
 protected:
  // Two empty values hand the decision back to probing. Without this, a writer switched off in one
  // test would still be off in the next one of the same process.
  void TearDown() override { kp::override_export_availability(std::nullopt, std::nullopt); }
  ScratchDir dir;
};

}  // namespace

TEST_F(ExportFormats, TextFormatsHoldExactContent) {
  const auto paths = kp::export_transcription_files(fixture(), dir / "talk.mp3", {"txt", "srt", "vtt", "json"});
  ASSERT_EQ(names_of(paths), (std::vector<std::string>{"talk.txt", "talk.srt", "talk.vtt", "talk.json"}));
  EXPECT_TRUE(paths[0].is_absolute());

  // Stamps cut fractions off and do not round: 2.5 s shows as 00:02 and 3661.5 s as 01:01:01. The
  // blank segment keeps its stamp and the space after it.
  EXPECT_EQ(read_file(paths[0]),
            "[00:00 - 00:02] Olá, mundo.\n"
            "[00:02 - 01:05] Ação & <teste> \"aspas\"\n"
            "[01:00:00 - 01:01:01] \n");
  // A block is a number, a time line, the trimmed text and an empty line. 65.25 s becomes
  // 00:01:05,250. The third text is empty, so its block ends in three line feeds: time line, empty
  // text line, separator.
  const std::string blocks =
      "1\n00:00:00,000 --> 00:00:02,500\nOlá, mundo.\n\n"
      "2\n00:00:02,500 --> 00:01:05,250\nAção & <teste> \"aspas\"\n\n"
      "3\n01:00:00,000 --> 01:01:01,500\n\n\n";
  EXPECT_EQ(read_file(paths[1]), blocks);
  // Same blocks as SRT, but after a header and with a dot before the milliseconds.
  EXPECT_EQ(read_file(paths[2]),
            "WEBVTT\n\n"
            "1\n00:00:00.000 --> 00:00:02.500\nOlá, mundo.\n\n"
            "2\n00:00:02.500 --> 00:01:05.250\nAção & <teste> \"aspas\"\n\n"
            "3\n01:00:00.000 --> 01:01:01.500\n\n\n");
  // The top-level "text" joins the trimmed texts with line feeds, so the blank third segment
  // leaves one at its end, while each entry under "segments" keeps its text untrimmed.
  EXPECT_EQ(read_file(paths[3]),
            "{\n"
            "  \"text\": \"Olá, mundo.\\nAção & <teste> \\\"aspas\\\"\\n\",\n"
            "  \"segments\": [\n"
            "    {\n"
            "      \"start\": 0.0,\n"
            "      \"end\": 2.5,\n"
            "      \"text\": \" Olá, mundo.\"\n"
            "    },\n"
            "    {\n"
            "      \"start\": 2.5,\n"
            "      \"end\": 65.25,\n"
            "      \"text\": \" Ação & <teste> \\\"aspas\\\"  \"\n"
            "    },\n"
            "    {\n"
            "      \"start\": 3600.0,\n"
            "      \"end\": 3661.5,\n"
            "      \"text\": \"   \"\n"
            "    }\n"
            "  ]\n"
            "}\n");
  EXPECT_EQ(list_dir(dir.path()).size(), 4u);  // no temporary file left behind
}

TEST_F(ExportFormats, PlainLinesWithoutTimestamps) {
  const auto paths = kp::export_transcription_files(fixture(), dir / "talk.mp3", {"txt"}, false);
  // The blank segment still takes a line of its own, hence the two line feeds at the end.
  EXPECT_EQ(read_file(paths.at(0)), "Olá, mundo.\nAção & <teste> \"aspas\"\n\n");
}

TEST_F(ExportFormats, JsonNumberFormsAndEscapes) {
  // The bounds sit on both sides of the points where the number form changes: 1e-05 and 1e+16 take
  // an exponent, 0.0001 and 1e15 do not. The last text loses its tab in the joined "text" but
  // keeps it in its segment.
  const Json segs = Json::parse(R"([
    {"start": 0, "end": 1e-05, "text": " a\u0001é"},
    {"start": 1e-05, "end": 0.0001, "text": ""},
    {"start": 0.0001, "end": 1e15, "text": "x"},
    {"start": 1e15, "end": 1e16, "text": "α\t"}
  ])");
  const auto paths = kp::export_transcription_files(segs, dir / "n.wav", {"json"});
  EXPECT_EQ(read_file(paths.at(0)),
            "{\n"
            "  \"text\": \"a\\u0001é\\n\\nx\\nα\",\n"
            "  \"segments\": [\n"
            "    {\n      \"start\": 0.0,\n      \"end\": 1e-05,\n      \"text\": \" a\\u0001é\"\n    },\n"
            "    {\n      \"start\": 1e-05,\n      \"end\": 0.0001,\n      \"text\": \"\"\n    },\n"
            "    {\n      \"start\": 0.0001,\n      \"end\": 1000000000000000.0,\n      \"text\": \"x\"\n    },\n"
            "    {\n      \"start\": 1000000000000000.0,\n      \"end\": 1e+16,\n      \"text\": \"α\\t\"\n    }\n"
            "  ]\n"
            "}\n");
}

TEST_F(ExportFormats, NoSegmentsInEveryFormat) {
  const auto paths =
      kp::export_transcription_files(Json::array(), dir / "talk.mp3", {"txt", "docx", "pdf", "srt", "vtt", "json"});
  ASSERT_EQ(paths.size(), 6u);
  // The results differ by format: a lone line feed for TXT, zero bytes for SRT, just the header
  // for VTT and an empty list for JSON.
  EXPECT_EQ(read_file(paths[0]), "\n");
  EXPECT_EQ(read_file(paths[3]), "");
  EXPECT_EQ(read_file(paths[4]), "WEBVTT\n\n");
  EXPECT_EQ(read_file(paths[5]), "{\n  \"text\": \"\",\n  \"segments\": []\n}\n");
  EXPECT_GT(fs::file_size(paths[1]), 0u);
  EXPECT_GT(fs::file_size(paths[2]), 0u);
}

TEST_F(ExportFormats, SelectionIsCaseInsensitiveAndDeduplicated) {
  // "TXT" and "txt" count as one format, placed where it was first named, and extensions come out
  // in lower case.
  const auto paths = kp::export_transcription_files(fixture(), dir / "talk.mp3", {"TXT", "txt", "Srt"});
  EXPECT_EQ(names_of(paths), (std::vector<std::string>{"talk.txt", "talk.srt"}));
  EXPECT_TRUE(kp::export_transcription_files(fixture(), dir / "other.mp3", {}).empty());
  EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"talk.txt", "talk.srt"}));
}

// Unsupported names are reported together, in lower case and sorted, so "mp3" and "DOC" give "doc,
// mp3"; the valid "txt" beside them is not written either. Segment numbers in messages start at 1.
TEST_F(ExportFormats, BadInputFailsBeforeAnythingIsWritten) {
  struct Case {
    Json segments;
    std::vector<std::string> formats;
    const char* message;
  };
  const Case cases[] = {
      {fixture(), {"mp3", "DOC", "txt"}, "Formatos não suportados: doc, mp3"},
      {fixture(), {"txt", "Ωmega", "md"}, "Formatos não suportados: md, Ωmega"},
      {Json::parse(R"([{"end": 1}])"), {"txt"}, "Segmento 1 inválido: 'start'"},
      {Json::parse(R"([{"start": 1, "end": 2}, {"start": 0, "end": 2}])"),
       {"txt", "json"},
       "Segmento 2 está fora de ordem."},
      // Validation comes before the format check.
      {Json::parse(R"([{"start": 2, "end": 1}])"), {"mp3"}, "Segmento 1 termina antes de começar."},
  };
  for (const auto& c : cases) {
    try {
      kp::export_transcription_files(c.segments, dir / "talk.mp3", c.formats);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // Checked after each case, since the folder is shared by the whole table.
    EXPECT_TRUE(list_dir(dir.path()).empty());
  }
}

TEST_F(ExportFormats, OneCollisionMovesEveryFormatToTheSameBase) {
  write_file(dir / "talk.mp3", "media");
  write_file(dir / "talk.srt", "old");
  // Only talk.srt is taken, yet the TXT moves to "talk (1)" as well, so files of one export share
  // a base name. The media file does not count, as its extension was not asked for.
  auto paths = kp::export_transcription_files(fixture(), dir / "talk.mp3", {"txt", "srt"});
  EXPECT_EQ(names_of(paths), (std::vector<std::string>{"talk (1).txt", "talk (1).srt"}));
  EXPECT_EQ(read_file(dir / "talk.srt"), "old");

  fs::remove(dir / "talk (1).srt");  // only talk (1).txt is left of that export
  // The leftover "talk (1).txt" is enough to rule out number 1 for both formats.
  paths = kp::export_transcription_files(fixture(), dir / "talk.mp3", {"txt", "srt"});
  EXPECT_EQ(names_of(paths), (std::vector<std::string>{"talk (2).txt", "talk (2).srt"}));

  // Overwrite uses the plain base and replaces.
  paths = kp::export_transcription_files(fixture(), dir / "talk.mp3", {"srt"}, true, true);
  EXPECT_EQ(names_of(paths), (std::vector<std::string>{"talk.srt"}));
  EXPECT_NE(read_file(dir / "talk.srt"), "old");
}

TEST_F(ExportFormats, MissingDocumentWriterStopsAtItsTurn) {
  // The first argument governs DOCX, the second PDF; an empty value leaves that one to probing.
  kp::override_export_availability(false, std::nullopt);
  try {
    kp::export_transcription_files(fixture(), dir / "talk.mp3", {"txt", "docx", "srt"});
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Exportação DOCX indisponível: instale libzip.");
  }
  // Formats are written in the order given, so the TXT made before the failure stays and the SRT
  // after it is never reached.
  EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"talk.txt"}));

  kp::override_export_availability(std::nullopt, false);
  try {
    kp::export_single_pdf("x", dir / "e.pdf");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Exportação PDF indisponível: instale pango-cairo.");
  }
  EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"talk.txt"}));
}

TEST(ExportAvailability, ProbedEnginesArePresentInThisBuild) {
  EXPECT_TRUE(kp::HAS_DOCX());
  EXPECT_TRUE(kp::HAS_PDF_ENGINE());
}

TEST_F(ExportFormats, TrimsUnicodeWhiteSpaceAroundTexts) {
  const Json segs = Json::parse(R"([
    {"start": 0, "end": 1, "text": "\u3000 texto\u00a0\t"},
    {"start": 1, "end": 2, "text": "\u2003meio\u200bfim\u2028"}
  ])");
  const auto paths = kp::export_transcription_files(segs, dir / "t.mp3", {"txt", "srt"}, false);
  // U+200B is not white space and stays.
  EXPECT_EQ(read_file(paths.at(0)),
            "texto\nmeio\u200b"
            "fim\n");
  EXPECT_EQ(read_file(paths.at(1)),
            "1\n00:00:00,000 --> 00:00:01,000\ntexto\n\n2\n00:00:01,000 --> 00:00:02,000\nmeio\u200b"
            "fim\n\n");
}
