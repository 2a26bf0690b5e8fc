// A writer killed with SIGKILL at random moments during its write leaves every target file as
// it was or complete in its new form, never a mix, and the temporary file it leaves is removed
// by the next write of the same kind into that folder.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kelvaro_pro/core/exporters.h"
#include "kelvaro_pro/core/project_manager.h"
#include "kill_fixtures.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace kp = kelvaro_pro::core;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kExportSegments = 10'000;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t project_megabytes() {
  const char* v = std::getenv("VP_KILL_PROJECT_MB");
  return v != nullptr ? std::strtoul(v, nullptr, 10) : 100;
}

// Names in `dir` that begin with `prefix`.
std::vector<std::string> entries_with_prefix(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(prefix)) out.push_back(name);
  }
  return out;
}

// The kill_writer child with its standard output on a pipe.
class Writer {
 public:
  explicit Writer(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> all{VP_KILL_WRITER};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, VP_KILL_WRITER, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
    if (rc != 0) throw std::runtime_error("posix_spawn kill_writer");
  }
  ~Writer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    ::close(out_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // The next progress byte ('S' or 'E'), or 0 at the end of the output.
  char next() {
    char c = 0;
    while (true) {
      const ssize_t n = ::read(out_, &c, 1);
      if (n == 1) return c;
      if (n == 0 || errno != EINTR) return 0;
    }
  }
  // Waits for the child; its exit status, or -signal when a signal ended it.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
  }
  void kill() { ::kill(pid_, SIGKILL); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// How long the child's write takes, from 'S' to 'E': the shorter of two runs to the end.
Clock::duration write_duration(const std::vector<std::string>& args) {
  Clock::duration shortest = Clock::duration::max();
  for (int run = 0; run < 2; ++run) {
    Writer w(args);
    EXPECT_EQ(w.next(), 'S');
    const auto start = Clock::now();
    EXPECT_EQ(w.next(), 'E');
    shortest = std::min(shortest, Clock::now() - start);
    EXPECT_EQ(w.wait(), 0);
  }
  return shortest;
}

// Starts the child and kills it during its write: in even rounds at a random moment of the
// write's usual span (up to a tenth past its end, so that some kills come after the rename),
// in odd rounds as soon as a temporary file beginning with `temp_prefix` shows in `dir`, so that
// many kills land while a file is being written.
// True when it was killed, false when it had finished.
bool kill_during_write(const std::vector<std::string>& args, Clock::duration window, int round, const fs::path& dir,
                       const std::string& temp_prefix, std::mt19937_64& gen) {
  Writer w(args);
  EXPECT_EQ(w.next(), 'S');
  if (round % 2 == 0) {
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(window).count() * 11 / 10;
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long long>(0, span)(gen)));
  } else {
    const auto give_up = Clock::now() + 2 * window + std::chrono::seconds(1);
    while (entries_with_prefix(dir, temp_prefix).empty() && Clock::now() < give_up) {}
  }
  w.kill();
  return w.wait() == -SIGKILL;
}

class KillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The build tree's disk: a write there lasts long enough to be caught half done.
    disk_ = make_root(fs::current_path());
    // Large files in memory where there is such a folder: the writes are the same, without
    // waiting for a disk to take hundreds of megabytes.
    std::error_code ec;
    memory_ = fs::is_directory("/dev/shm", ec) ? make_root("/dev/shm") : disk_;
    const char* seed = std::getenv("VP_KILL_SEED");
    const auto s = seed != nullptr ? std::strtoull(seed, nullptr, 10) : std::random_device{}();
    std::cout << "kill moments seeded with VP_KILL_SEED=" << s << '\n';
    gen_.seed(s);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(disk_, ec);
    fs::remove_all(memory_, ec);
  }
  static fs::path make_root(const fs::path& base) {
    std::string templ = (base / "vp_kill_test_XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp " + templ);
    return templ;
  }
  // A folder on disk, or in memory for the large files.
  fs::path folder(const std::string& name, bool in_memory = false) const {
    const fs::path dir = (in_memory ? memory_ : disk_) / name;
    fs::create_directories(dir);
    return dir;
  }

  fs::path disk_, memory_;
  std::mt19937_64 gen_;
};

TEST_F(KillTest, ExportOfTenThousandSegmentsIsOldOrNewInEveryFormat) {
  std::vector<std::string> old_bytes, new_bytes, names;
  for (const auto& p : kill_test::write_export(folder("old"), "A", kExportSegments)) {
    old_bytes.push_back(read_file(p));
    names.push_back(p.filename().string());
  }
  for (const auto& p : kill_test::write_export(folder("new"), "B", kExportSegments)) new_bytes.push_back(read_file(p));

  const fs::path dir = folder("target");
  const std::vector<std::string> args{"export", dir.string(), "B", std::to_string(kExportSegments)};
  const auto window = write_duration(args);
  kill_test::write_export(dir, "A", kExportSegments);

  int killed = 0, leftovers = 0, changed = 0;
  for (int round = 0; round < 30; ++round) {
    killed += kill_during_write(args, window, round, dir, ".vocalune_", gen_);
    for (std::size_t f = 0; f < names.size(); ++f) {
      const std::string now = read_file(dir / names[f]);
      ASSERT_TRUE(now == old_bytes[f] || now == new_bytes[f]) << names[f] << " is a mix after kill " << round;
      changed += now == new_bytes[f];
    }
    leftovers += !entries_with_prefix(dir, ".vocalune_").empty();

    // The next export into the folder removes what the killed one left.
    kill_test::write_export(dir, "A", kExportSegments);
    ASSERT_EQ(entries_with_prefix(dir, ".vocalune_"), std::vector<std::string>{}) << "after kill " << round;
    for (std::size_t f = 0; f < names.size(); ++f) ASSERT_EQ(read_file(dir / names[f]), old_bytes[f]);
  }
  std::cout << killed << " kills, " << leftovers << " left a temporary file, " << changed
            << " files were already new\n";
  EXPECT_GT(leftovers, 0) << "no kill landed during a write";
}

TEST_F(KillTest, LargeProjectIsOldOrNew) {
  const std::size_t mb = project_megabytes();
  const auto a = kill_test::project_records("A", mb);
  const auto b = kill_test::project_records("B", mb);
  const std::string old_bytes =
      read_file(kp::ProjectManager::save_project((folder("old", true) / "p").string(), a.queue, a.config, a.results));
  const std::string new_bytes =
      read_file(kp::ProjectManager::save_project((folder("new", true) / "p").string(), b.queue, b.config, b.results));
  ASSERT_NE(old_bytes, new_bytes);
  std::cout << "project of " << new_bytes.size() / 1'000'000 << " MB\n";

  const fs::path dir = folder("target", true);
  const fs::path target = dir / "p.vpro";
  const std::vector<std::string> args{"project", (dir / "p").string(), "B", std::to_string(mb)};
  const auto window = write_duration(args);
  const auto save_old = [&] { kp::ProjectManager::save_project(target.string(), a.queue, a.config, a.results); };
  save_old();

  int killed = 0, leftovers = 0;
  for (int round = 0; round < 12; ++round) {
    killed += kill_during_write(args, window, round, dir, ".vocalune_project_", gen_);
    const std::string now = read_file(target);
    ASSERT_TRUE(now == old_bytes || now == new_bytes) << "the project is a mix after kill " << round;
    leftovers += !entries_with_prefix(dir, ".vocalune_project_").empty();

    save_old();
    ASSERT_EQ(entries_with_prefix(dir, ".vocalune_"), std::vector<std::string>{}) << "after kill " << round;
    ASSERT_EQ(read_file(target), old_bytes);
  }
  EXPECT_EQ(kp::ProjectManager::load_project(target.string()).at("results").size(), a.results.size());
  std::cout << killed << " kills, " << leftovers << " left a temporary file\n";
  EXPECT_GT(leftovers, 0) << "no kill landed during a write";
}

// Only temporary files of the write's own kind that nobody holds are removed: a write in
// progress elsewhere keeps its file, and other files that merely look alike stay.
TEST_F(KillTest, LeftoversAreRemovedOnlyWhenNobodyHoldsThem) {
  const fs::path dir = folder("target");
  const auto make = [&](const std::string& name) {
    std::ofstream(dir / name) << "partial";
    return dir / name;
  };
  const fs::path held = make(".vocalune_held0000.tmp");
  const fs::path dead = make(".vocalune_dead0000.tmp");
  const fs::path project_kind = make(".vocalune_project_dead0000.vpro");
  const std::vector<std::string> unlike{".vocalune_notes.tmp", ".vocalune_ABCDEFGH.tmp", ".vocalune_dead0000.txt",
                                        "vocalune_dead0000.tmp"};
  for (const auto& n : unlike) make(n);
  fs::create_directory(dir / ".vocalune_folder00.tmp");

  const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);  // as a running writer holds its file

  kp::export_single_txt("text", dir / "out.txt", true);
  EXPECT_TRUE(fs::exists(held));
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(project_kind)) << "a text export removed a project's temporary file";
  for (const auto& n : unlike) EXPECT_TRUE(fs::exists(dir / n)) << n;
  EXPECT_TRUE(fs::is_directory(dir / ".vocalune_folder00.tmp"));

  ::close(holder);
  kp::export_single_txt("text", dir / "out.txt", true);
  EXPECT_FALSE(fs::exists(held));

  kp::ProjectManager::save_project((dir / "p").string(), std::vector<kp::SavedQueueEntry>{}, kp::ProjectConfig{},
                                   kp::TranscriptionResultMap{});
  EXPECT_FALSE(fs::exists(project_kind));
  EXPECT_EQ(read_file(dir / "out.txt"), "text\n");
}

}  // namespace
