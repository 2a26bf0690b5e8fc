// `vocalune transcribe` as a user runs it, with the real tiny.en model: "--" and --overwrite,
// Ctrl+C during a long recording (exit status 130, at once), and what a broken model folder, a
// bad argument or damaged media makes it say.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "noise_wav.h"
#include "test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vp_test::quote;
using vp_test::read_file;
using vp_test::run_command;
using vp_test::ScratchDir;
using vp_test::write_file;

std::optional<fs::path> installed_tiny_en() {
  fs::path root;
  if (const char* env = std::getenv("VP_MODELS_DIR"); env && *env)
    root = env;
  else
    root = fs::path(std::getenv("HOME") ? std::getenv("HOME") : "/") / ".vocalune-pro" / "models";
  if (!fs::exists(root / "tiny.en" / "model.bin")) return std::nullopt;
  return root / "tiny.en";
}

#define REQUIRE_TINY_EN(var)                                                               \
  const auto var##_opt = installed_tiny_en();                                              \
  if (!var##_opt) GTEST_SKIP() << "model tiny.en not installed (scripts/fetch-models.sh)"; \
  const fs::path var = *var##_opt

const fs::path kJfk = fs::path(VP_SHARED_DIR) / "media" / "jfk.flac";

struct ToolRun {
  int exit_code;
  std::string out;
  std::string err;
};

// Runs the tool in `cwd` (never online: a size missing from the disk is not downloaded).
ToolRun vocalune(const std::string& args, const fs::path& cwd) {
  const fs::path err = cwd / ".err.txt";
  const auto r = run_command("cd " + quote(cwd.string()) + " && HF_HUB_OFFLINE=1 " + quote(VOCALUNE_BIN) + " " + args +
                             " 2>" + quote(err.string()));
  ToolRun out{r.exit_code, r.out, read_file(err)};
  fs::remove(err);
  return out;
}

TEST(TranscribeCommand, DoubleDashEndsTheOptionsAndOverwriteReplacesTheOutputs) {
  REQUIRE_TINY_EN(model);
  ScratchDir dir;
  fs::copy_file(kJfk, dir / "-talk.flac");
  const std::string common = "transcribe --model " + quote(model.string()) + " --device cpu --formats txt,srt ";

  const ToolRun as_option = vocalune(common + "-talk.flac", dir.path());
  EXPECT_EQ(as_option.exit_code, 2) << as_option.err;  // a name starting with "-" is an option...
  EXPECT_NE(as_option.err.find("unknown option -talk.flac"), std::string::npos) << as_option.err;

  const ToolRun first = vocalune(common + "-- -talk.flac", dir.path());  // ...unless after "--"
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::string text = read_file(dir / "-talk.txt");
  EXPECT_NE(text.find("ask not what your country can do for you"), std::string::npos) << text;
  ASSERT_TRUE(fs::exists(dir / "-talk.srt"));

  write_file(dir / "-talk.txt", "old");
  const ToolRun replaced = vocalune(common + "--overwrite -- -talk.flac", dir.path());
  ASSERT_EQ(replaced.exit_code, 0) << replaced.err;
  EXPECT_EQ(read_file(dir / "-talk.txt"), text);  // replaced, where a run without it writes "-talk (1).*"
  EXPECT_FALSE(fs::exists(dir / "-talk (1).txt"));
  EXPECT_FALSE(fs::exists(dir / "-talk (1).srt"));
  EXPECT_NE(vocalune("transcribe --help", dir.path()).out.find("--overwrite"), std::string::npos);
}

// Starts the tool with its standard error in `err`.
pid_t spawn_vocalune(const std::vector<std::string>& args, const fs::path& err) {
  std::vector<std::string> all{VOCALUNE_BIN};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Ten minutes of quiet noise: every window is decoded and none gives a segment, so a stop that
// waited for the next segment would wait for the end of the file.
TEST(TranscribeCommand, CtrlCStopsTheFileBeingDecodedAtOnceAndExitsWith130) {
  REQUIRE_TINY_EN(model);
  ScratchDir dir;
  const fs::path noise = dir / "noise.wav";
  vp_test::write_quiet_noise_wav(noise, 600);
  const fs::path err = dir / "err.txt";
  const pid_t pid = spawn_vocalune({"transcribe", "--model", model.string(), "--device", "cpu", noise.string()}, err);
  ASSERT_GT(pid, 0);
  // Once the file has started, let the model load and the decoding get going.
  const auto started = std::chrono::steady_clock::now();
  while (read_file(err).find("noise.wav") == std::string::npos &&
         std::chrono::steady_clock::now() - started < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::seconds(4));
  ASSERT_EQ(::kill(pid, SIGINT), 0);

  // A hang guard only, far above the fraction of a second a stop takes.
  const auto sent = std::chrono::steady_clock::now();
  int status = 0;
  pid_t done = 0;
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - sent < std::chrono::seconds(120))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "still running 120 s after Ctrl+C:\n" << read_file(err);
  }
  ASSERT_TRUE(WIFEXITED(status)) << read_file(err);
  EXPECT_EQ(WEXITSTATUS(status), 130) << read_file(err);
  const std::string said = read_file(err);
  EXPECT_NE(said.find("cancelled: 0 completed, 0 failed, 1 cancelled"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(dir / "noise.txt"));
}

// A copy of the installed tiny.en folder (model.bin linked) with some files replaced
// (std::nullopt: left out).
fs::path model_folder(const fs::path& installed, const fs::path& to,
                      const std::map<std::string, std::optional<std::string>>& replaced) {
  fs::create_directories(to);
  fs::create_symlink(installed / "model.bin", to / "model.bin");
  for (const char* name : {"config.json", "vocabulary.txt", "tokenizer.json"})
    if (!replaced.count(name)) fs::copy_file(installed / name, to / name);
  for (const auto& [name, text] : replaced)
    if (text) write_file(to / name, *text);
  return to;
}

// Every message names the file at fault in the program's words: never the JSON library's
// ("[json.exception.type_error.304] cannot use at() with number"), never a temporary file, never
// FFmpeg's own lines.
TEST(TranscribeCommand, MessagesNameTheFileAtFaultInTheProgramsWords) {
  REQUIRE_TINY_EN(installed);
  ScratchDir dir;
  struct Case {
    const char* name;
    std::map<std::string, std::optional<std::string>> files;  // of the model folder
    const char* file_at_fault;
    const char* says;
  };
  const Case cases[] = {
      {"heads that are not pairs",
       {{"config.json", R"({"alignment_heads": [1, 2]})"}},
       "config.json",
       "'alignment_heads' não é uma lista de pares de números inteiros: [1,2]"},
      {"a head with one number",
       {{"config.json", R"({"alignment_heads": [[1]]})"}},
       "config.json",
       "'alignment_heads' não é uma lista de pares de números inteiros"},
      {"a number for a list",
       {{"config.json", R"({"suppress_ids": 5})"}},
       "config.json",
       "'suppress_ids' não é uma lista de números inteiros: 5"},
      {"text in a list of numbers",
       {{"config.json", R"({"lang_ids": ["en"]})"}},
       "config.json",
       "'lang_ids' tem um valor que não é um número inteiro válido: \"en\""},
      {"broken JSON",
       {{"config.json", "{\n  \"suppress_ids\": [1,\n"}},
       "config.json",
       "não é um JSON válido (linha 3, coluna 1)"},
      {"feature size as text",
       {{"preprocessor_config.json", R"({"feature_size": "80"})"}},
       "preprocessor_config.json",
       "'feature_size' tem um valor que não é um número inteiro válido: \"80\""},
      {"settings that are not an object",
       {{"preprocessor_config.json", "[80]"}},
       "preprocessor_config.json",
       "o conteúdo não é um objeto JSON"},
      {"a vocabulary without Whisper's tokens",
       {{"vocabulary.txt", "a\nb\n"}, {"tokenizer.json", std::nullopt}},
       "vocabulary.txt",
       "O vocabulário não tem os tokens especiais do Whisper"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = model_folder(installed, dir / ("model" + std::to_string(++n)), c.files);
    const ToolRun r =
        vocalune("transcribe --model " + quote(folder.string()) + " --device cpu " + quote(kJfk.string()), dir.path());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find((folder / c.file_at_fault).string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("json.exception"), std::string::npos) << r.err;
  }

  // An argument that is a loop of symbolic links says so.
  fs::create_symlink(dir / "loop_b", dir / "loop_a");
  fs::create_symlink(dir / "loop_a", dir / "loop_b");
  const ToolRun loop =
      vocalune("transcribe --model " + quote(installed.string()) + " " + quote((dir / "loop_a").string()), dir.path());
  EXPECT_EQ(loop.exit_code, 1) << loop.err;
  EXPECT_NE(loop.err.find("loop_a: Too many levels of symbolic links"), std::string::npos) << loop.err;
  EXPECT_EQ(loop.err.find("no such file"), std::string::npos) << loop.err;
  const ToolRun missing = vocalune(
      "transcribe --model " + quote(installed.string()) + " " + quote((dir / "absent.wav").string()), dir.path());
  EXPECT_NE(missing.err.find("absent.wav: no such file or folder"), std::string::npos) << missing.err;

  // A damaged recording is transcribed as far as it can be decoded, and FFmpeg's own complaints
  // ("[mp3float @ 0x...] Header missing", for every damaged frame) stay off standard error.
  if (!vp_test::have_tool("ffmpeg")) return;
  ASSERT_EQ(run_command("ffmpeg -v error -y -i " + quote(kJfk.string()) + " -ar 16000 -ac 1 " +
                        quote((dir / "jfk.mp3").string()))
                .exit_code,
            0);
  std::string mp3 = read_file(dir / "jfk.mp3");
  std::uint32_t state = 7;
  for (std::size_t i = mp3.size() / 3; i < mp3.size() / 3 + 4000 && i < mp3.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    mp3[i] = static_cast<char>(state >> 24);
  }
  write_file(dir / "damaged.mp3", mp3);
  ASSERT_NE(run_command("ffmpeg -v warning -i " + quote((dir / "damaged.mp3").string()) + " -f null - 2>&1")
                .out.find("Header missing"),
            std::string::npos);  // FFmpeg does complain about this file
  const ToolRun damaged =
      vocalune("transcribe --model " + quote(installed.string()) + " --device cpu damaged.mp3", dir.path());
  EXPECT_EQ(damaged.exit_code, 0) << damaged.err;
  EXPECT_EQ(damaged.err.find(" @ 0x"), std::string::npos) << damaged.err;
  EXPECT_EQ(damaged.err.find("Header missing"), std::string::npos) << damaged.err;
}

}  // namespace
