#include <gtest/gtest.h>

#include "kelvaro_pro/core/exporters.h"
#include "test_support.h"

namespace kp = kelvaro_pro::core;
namespace fs = std::filesystem;
using vp_test::list_dir;
using vp_test::quote;
using vp_test::read_file;
using vp_test::run_command;
using vp_test::ScratchDir;
using vp_test::write_file;

namespace {

struct ToolRun {
  int exit_code;
  std::string out;
  std::string err;
};

class ConvertCommand : public ::testing::Test {
 protected:
  ToolRun vocalune(const std::string& args) {
    const fs::path err_file = fs::temp_directory_path() / ("vp_cli_err_" + std::to_string(::getpid()));
    const auto r = run_command(quote(VOCALUNE_BIN) + " " + args + " 2>" + quote(err_file.string()));
    ToolRun out{r.exit_code, r.out, read_file(err_file)};
    fs::remove(err_file);
    return out;
  }
  std::string in(const std::string& name) { return quote((dir / name).string()); }
  // The tool run inside the scratch folder, after a shell `prefix` (limits, traps).
  ToolRun run(const std::string& args, const std::string& prefix = "") {
    const fs::path err_file = fs::temp_directory_path() / ("vp_cli_err_" + std::to_string(::getpid()));
    const auto r = run_command("cd " + quote(dir.path().string()) + " && " + prefix + quote(VOCALUNE_BIN) + " " + args +
                               " 2>" + quote(err_file.string()));
    ToolRun out{r.exit_code, r.out, read_file(err_file)};
    fs::remove(err_file);
    return out;
  }

  ScratchDir dir;
};

// The second segment starts at 61 s to carry the times over into minutes, and the texts begin with
// a space that the written documents must not have.
constexpr const char* kSegments =
    R"([{"start": 0, "end": 1.5, "text": " Olá, mundo."}, {"start": 61, "end": 62.25, "text": " Até logo."}])";

}  // namespace

TEST_F(ConvertCommand, WritesChosenFormatsBesideTheTranscriptAndPrintsPaths) {
  // A file in the export's own JSON layout, as the batch writes it.
  const auto exported =
      kp::export_transcription_files(nlohmann::ordered_json::parse(kSegments), dir / "talk.mp3", {"json"});
  ASSERT_EQ(exported.at(0), dir / "talk.json");
  // Kept to show at the end that converting leaves the transcript unchanged.
  const std::string original = read_file(dir / "talk.json");

  const ToolRun r = vocalune("convert " + in("talk.json") + " --formats TXT,srt");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, (dir / "talk.txt").string() + "\n" + (dir / "talk.srt").string() + "\n");
  // The text format drops fractions of a second, so 1.5 s shows as 00:01 and 62.25 s as 01:02; the
  // SRT times keep them as milliseconds.
  EXPECT_EQ(read_file(dir / "talk.txt"), "[00:00 - 00:01] Olá, mundo.\n[01:01 - 01:02] Até logo.\n");
  EXPECT_EQ(read_file(dir / "talk.srt"),
            "1\n00:00:00,000 --> 00:00:01,500\nOlá, mundo.\n\n2\n00:01:01,000 --> 00:01:02,250\nAté logo.\n\n");

  // Default format, no timestamps, a bare array; an existing output moves to a new name.
  write_file(dir / "bare.json", kSegments);
  // Takes the default output name, so the run without --overwrite must write "bare (1).txt" and
  // leave this content alone.
  write_file(dir / "bare.txt", "mine");
  const ToolRun plain = vocalune("convert --no-timestamps " + in("bare.json"));
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(plain.out, (dir / "bare (1).txt").string() + "\n");
  EXPECT_EQ(read_file(dir / "bare (1).txt"), "Olá, mundo.\nAté logo.\n");
  EXPECT_EQ(read_file(dir / "bare.txt"), "mine");

  // --overwrite replaces outputs.
  const ToolRun over = vocalune("convert " + in("bare.json") + " --overwrite --formats=txt");
  EXPECT_EQ(over.exit_code, 0) << over.err;
  // The earlier "mine" is gone, and the timestamps are back because --no-timestamps was not given.
  EXPECT_EQ(read_file(dir / "bare.txt"), "[00:00 - 00:01] Olá, mundo.\n[01:01 - 01:02] Até logo.\n");
  EXPECT_EQ(read_file(dir / "talk.json"), original);
}

TEST_F(ConvertCommand, NeverOverwritesTheTranscriptItself) {
  write_file(dir / "talk.json", kSegments);
  const ToolRun json_again = vocalune("convert " + in("talk.json") + " --formats json");
  EXPECT_EQ(json_again.exit_code, 0) << json_again.err;
  EXPECT_EQ(json_again.out, (dir / "talk (1).json").string() + "\n");

  // txt is listed first, yet the listing below has no talk.txt: the clash with the transcript is
  // found before any output is written. "talk (1).json" comes from the previous command.
  const ToolRun refused = vocalune("convert " + in("talk.json") + " --formats txt,json --overwrite");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("talk.json"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(read_file(dir / "talk.json"), kSegments);
  EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"talk.json", "talk (1).json"}));

  // An output name that is another name of the transcript (here a symbolic link).
  fs::create_symlink(dir / "talk.json", dir / "talk.txt");
  // The names differ, but writing through the link would replace the transcript's content, so
  // comparing names is not enough. The link itself must also stay.
  const ToolRun via_link = vocalune("convert " + in("talk.json") + " --formats txt --overwrite");
  EXPECT_EQ(via_link.exit_code, 1);
  EXPECT_EQ(read_file(dir / "talk.json"), kSegments);
  EXPECT_TRUE(fs::is_symlink(dir / "talk.txt"));
}

TEST_F(ConvertCommand, FailuresGoToStandardErrorAndWriteNothing) {
  struct Case {
    const char* content;
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"{\"segments\": [", "", "JSON inválido: fim inesperado do texto JSON: linha 1, coluna 15 (caractere 14)."},
      {"\xEF\xBB\xBF[]", "", "JSON inválido: marca de ordem de bytes (BOM) UTF-8 no início"},
      {R"([{"end": 1}])", "", "Segmento 1 inválido: 'start'"},
      {R"([{"start": 5, "end": 6}, {"start": 1, "end": 2}])", "", "Segmento 2 está fora de ordem."},
      {R"([{"start": null, "end": 6}])", "", "Segmento 1 inválido: valor não numérico em 'start': null"},
      {R"({"text": "x"})", "", "não é uma transcrição"},
  };
  for (const auto& c : cases) {
    ScratchDir case_dir;
    write_file(case_dir / "in.json", c.content);
    const std::string input = (case_dir / "in.json").string();
    const auto r = run_command(quote(VOCALUNE_BIN) + " convert " + quote(input) + " " + c.args + " 2>&1 >/dev/null");
    EXPECT_EQ(r.exit_code, 1) << c.message;
    // One line, naming the file, in the core's language.
    EXPECT_EQ(r.out.rfind("vocalune convert: " + input + ": ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(list_dir(case_dir.path()), (std::set<std::string>{"in.json"})) << c.message;
  }
  const ToolRun missing = vocalune("convert " + in("nothing.json"));
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err, "");
}

TEST_F(ConvertCommand, HelpAndUsage) {
  const ToolRun help = vocalune("--help");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("convert"), std::string::npos);
  const ToolRun convert_help = vocalune("convert --help");
  EXPECT_EQ(convert_help.exit_code, 0);
  EXPECT_NE(convert_help.out.find("--overwrite"), std::string::npos);
  // Usage errors give 2. The transcript a.json is not created here and a missing one would give 1,
  // so the last two calls show that the options are refused first; "," contains no format name.
  EXPECT_EQ(vocalune("").exit_code, 2);
  EXPECT_EQ(vocalune("frobnicate").exit_code, 2);
  EXPECT_EQ(vocalune("convert").exit_code, 2);
  EXPECT_EQ(vocalune("convert a.json --bogus").exit_code, 2);
  EXPECT_EQ(vocalune("convert a.json --formats ,").exit_code, 2);
}

// Two conversions started at the same moment beside one stem (s.one and s.two both write
// "s.*"), many times over: each run's six files share one base name, and the two runs' bases
// differ.
TEST_F(ConvertCommand, TwoRunsBesideOneStemKeepTheirSetsApart) {
  constexpr int kRounds = 30;
  int mixed = 0;
  for (int round = 0; round < kRounds; ++round) {
    ScratchDir folder;
    write_file(folder / "s.one", R"([{"start": 0, "end": 1, "text": " first run"}])");
    write_file(folder / "s.two", R"([{"start": 0, "end": 1, "text": " second run"}])");
    const std::string tool = quote(VOCALUNE_BIN) + " convert ";
    const std::string formats = " --formats txt,docx,pdf,srt,vtt,json";
    // Both processes wait for the same file to appear, then start together.
    const std::string go = quote((folder / "go").string());
    const std::string line = "( while [ ! -e " + go + " ]; do :; done; " + tool + quote((folder / "s.one").string()) +
                             formats + " >" + quote((folder / "one.out").string()) + " ) & ( while [ ! -e " + go +
                             " ]; do :; done; " + tool + quote((folder / "s.two").string()) + formats + " >" +
                             quote((folder / "two.out").string()) + " ) & sleep 0.05; touch " + go + "; wait";
    ASSERT_EQ(run_command(line).exit_code, 0);

    std::string bases[2];
    const char* outs[] = {"one.out", "two.out"};
    for (int i = 0; i < 2; ++i) {
      std::string listed = read_file(folder / outs[i]);
      std::set<std::string> stems;
      int count = 0;
      for (std::size_t at = 0; at < listed.size();) {
        const std::size_t end = listed.find('\n', at);
        stems.insert(fs::path(listed.substr(at, end - at)).stem().string());
        ++count;
        at = end == std::string::npos ? listed.size() : end + 1;
      }
      ASSERT_EQ(count, 6) << listed;
      if (stems.size() != 1) ++mixed;
      bases[i] = *stems.begin();
      const std::string own = i == 0 ? "first run" : "second run";
      EXPECT_NE(read_file(folder / (bases[i] + ".txt")).find(own), std::string::npos);
    }
    EXPECT_NE(bases[0], bases[1]);
  }
  EXPECT_EQ(mixed, 0) << "runs whose set was split over two base names, of " << 2 * kRounds;
}

// A format the tool does not know is a wrong command line (exit status 2), refused before the
// transcript is read; after "--" a name that starts with "-" is the transcript.
TEST_F(ConvertCommand, UnknownFormatsAreAWrongCommandLineAndDoubleDashEndsTheOptions) {
  write_file(dir / "in.json", kSegments);
  for (const std::string formats : {"--formats txt,mp3,doc", "--formats=xyz", "--formats DOC"}) {
    SCOPED_TRACE(formats);
    const ToolRun r = vocalune("convert " + in("in.json") + " " + formats);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err.rfind("vocalune convert: Formatos não suportados: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("usage: vocalune convert"), std::string::npos) << r.err;
    EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"in.json"}));
  }
  EXPECT_NE(vocalune("convert " + in("in.json") + " --formats txt,mp3,doc").err.find("doc, mp3"), std::string::npos);

  write_file(dir / "-talk.json", kSegments);
  const ToolRun as_option = run("convert -talk.json");
  EXPECT_EQ(as_option.exit_code, 2) << as_option.err;
  const ToolRun dashed = run("convert --formats srt -- -talk.json");
  EXPECT_EQ(dashed.exit_code, 0) << dashed.err;
  EXPECT_EQ(dashed.out, (dir / "-talk.srt").string() + "\n");
  EXPECT_EQ(run("convert -- -talk.json extra.json").exit_code, 2);
}

// An output that cannot be written is named, never the temporary file it was being written
// into; a transcript that is a loop of symbolic links says so.
TEST_F(ConvertCommand, FailedWritesAndBadArgumentsNameTheFileTheUserGave) {
  std::string long_text = "[{\"start\": 0, \"end\": 1, \"text\": \"" + std::string(50000, 'a') + "\"}]";
  write_file(dir / "talk.json", long_text);
  // Writes beyond a few KiB fail (EFBIG), as on a full disk.
  const ToolRun full = run("convert --formats txt talk.json", "ulimit -f 16; trap '' XFSZ; ");
  EXPECT_EQ(full.exit_code, 1) << full.err;
  EXPECT_NE(full.err.find((dir / "talk.txt").string()), std::string::npos) << full.err;
  EXPECT_EQ(full.err.find(".vocalune_"), std::string::npos) << full.err;
  EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"talk.json"}));

  fs::create_symlink(dir / "b.json", dir / "a.json");
  fs::create_symlink(dir / "a.json", dir / "b.json");
  const ToolRun loop = run("convert a.json");
  EXPECT_EQ(loop.exit_code, 1) << loop.err;
  EXPECT_NE(loop.err.find("a.json: links simbólicos demais."), std::string::npos) << loop.err;
}

// A segment with 400,000 members besides start, end and text (7 MB) converts in one pass: the
// JSON library's own parser searched the members before each new key (over three minutes).
TEST_F(ConvertCommand, ASegmentWithManyMembersConvertsInOnePass) {
  std::string text = R"([{"start": 0, "end": 1.5, "text": " Olá, mundo.")";
  for (int i = 0; i < 400'000; ++i) text += ", \"k" + std::to_string(i) + "\": " + std::to_string(i);
  text += "}]";
  write_file(dir / "wide.json", text);
  const ToolRun r = run("convert --formats srt wide.json");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir / "wide.srt"), "1\n00:00:00,000 --> 00:00:01,500\nOlá, mundo.\n\n");
}
