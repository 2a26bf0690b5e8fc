// Start-up failures of the program (the log folder cannot be made, no display): one clear
// line on standard error and exit status 1, never an abort.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Outcome {
  int status = -1;  // exit status; -1 when the process did not exit normally
  std::string err;
};

class StartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vp_start_test_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Runs the program with only the given environment; returns its exit status and stderr.
  Outcome start(const std::string& environment) {
    const fs::path err = dir / "stderr.txt";
    const std::string command = "env -i PATH=/usr/bin:/bin " + environment + " timeout 60 " + quote(VP_APP_BINARY) +
                                " >/dev/null 2>" + quote(err.string());
    const int raw = std::system(command.c_str());
    Outcome o;
    if (raw != -1 && WIFEXITED(raw)) o.status = WEXITSTATUS(raw);
    o.err = read_file(err);
    return o;
  }

  fs::path dir;
};

void expect_one_line(const Outcome& o, const std::string& start) {
  EXPECT_EQ(o.status, 1) << o.err;
  ASSERT_FALSE(o.err.empty());
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
  EXPECT_EQ(o.err.rfind(start, 0), 0u) << o.err;
  for (const char* internal : {"terminate", "what()", "filesystem error", "Aborted", "qt.qpa"})
    EXPECT_EQ(o.err.find(internal), std::string::npos) << internal << " in " << o.err;
}

TEST_F(StartTest, LogFolderThatCannotBeMade) {
  std::ofstream(dir / "plain_file") << "x";  // the home folder is a file
  const Outcome o = start("HOME=" + quote((dir / "plain_file").string()) + " QT_QPA_PLATFORM=offscreen");
  expect_one_line(o, "Vocalune Pro não pôde iniciar: não foi possível criar a pasta de log " +
                         (dir / "plain_file" / ".vocalune-pro" / "logs").string() + ": ");
}

TEST_F(StartTest, LogFileThatCannotBeOpened) {
  fs::create_directories(dir / ".vocalune-pro" / "logs" / "vocalune.log");  // a folder in its place
  const Outcome o = start("HOME=" + quote(dir.string()) + " QT_QPA_PLATFORM=offscreen");
  expect_one_line(o, "Vocalune Pro não pôde iniciar: não foi possível abrir o arquivo de log " +
                         (dir / ".vocalune-pro" / "logs" / "vocalune.log").string() + ": é uma pasta.");
}

TEST_F(StartTest, NoDisplay) {
  const Outcome o = start("HOME=" + quote(dir.string()) + " QT_QPA_PLATFORM=xcb");
  expect_one_line(o, "Vocalune Pro não pôde iniciar: nenhuma tela disponível");
  const std::string log = read_file(dir / ".vocalune-pro" / "logs" / "vocalune.log");
  EXPECT_NE(log.find("CRITICAL kelvaro_pro: Falha ao iniciar a interface gráfica"), std::string::npos) << log;
}

}  // namespace
