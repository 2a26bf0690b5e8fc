// "vocalune models download" killed with SIGKILL at random moments, again and again, against the
// loopback hub: after every kill the cache holds only complete files under their final names,
// partial files the next run resumes, and links to complete files; the run that is finally left
// alone completes the model and leaves no temporary file behind.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <thread>

#include "hub_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class DownloadKill : public vp_test::HubFixture {
 protected:
  // Starts "vocalune models download tiny.en" (output to /dev/null) and returns its process.
  static pid_t start_download() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{VOCALUNE_BIN, "models", "download", "tiny.en"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, VOCALUNE_BIN, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("posix_spawn vocalune");
    return pid;
  }

  // The exit status, or -signal.
  static int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
  }

  // The file of the repository whose ETag is `etag`, or nothing.
  std::optional<std::string> file_with_etag(const std::string& etag) const {
    for (const auto& name : {"config.json", "model.bin", "tokenizer.json", "vocabulary.txt"})
      if (files_.count(name) != 0 && hub_->file(name).etag == etag) return std::string(name);
    return std::nullopt;
  }

  // Checks the cache as a kill left it; the names of the temporary files in it.
  std::vector<std::string> check_cache(int round) const {
    std::vector<std::string> temporaries;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(repo_dir() / "blobs", ec)) {
      const std::string name = e.path().filename().string();
      if (const auto file = file_with_etag(name)) {
        EXPECT_EQ(read_file(e.path()), *files_.at(*file))
            << *file << " is not complete under its final name, kill " << round;
      } else if (name.ends_with(".incomplete")) {
        const auto file = file_with_etag(name.substr(0, name.size() - 11));
        EXPECT_TRUE(file.has_value()) << name;
        if (!file) continue;
        const std::string part = read_file(e.path());
        EXPECT_EQ(part, files_.at(*file)->substr(0, part.size())) << name << " does not hold the file's first bytes";
      } else {
        temporaries.push_back(name);
      }
    }
    for (const auto& e : fs::directory_iterator(repo_dir() / "snapshots" / hub_->commit(), ec)) {
      const std::string name = e.path().filename().string();
      if (files_.count(name) != 0) {
        EXPECT_TRUE(fs::is_symlink(e.path()));
        EXPECT_EQ(read_file(e.path()), *files_.at(name)) << name << " links to an incomplete file, kill " << round;
      } else {
        temporaries.push_back(name);
      }
    }
    for (const auto& e : fs::directory_iterator(repo_dir() / "refs", ec)) {
      const std::string name = e.path().filename().string();
      if (name == "main") {
        EXPECT_EQ(read_file(e.path()), hub_->commit()) << "refs/main is not the commit, kill " << round;
      } else {
        temporaries.push_back(name);
      }
    }
    return temporaries;
  }
};

TEST_F(DownloadKill, EveryKillLeavesWholeFilesAndTheLastRunCompletes) {
  // model.bin in 64 pieces over about a second, so that most kills land in its body.
  hub_->model_piece_gap = std::chrono::milliseconds(15);
  const char* seed = std::getenv("VP_KILL_SEED");
  const auto s = seed != nullptr ? std::strtoull(seed, nullptr, 10) : std::random_device{}();
  std::cout << "kill moments seeded with VP_KILL_SEED=" << s << '\n';
  std::mt19937_64 gen(s);

  // How long a whole run takes here: kills are spread over it and a tenth past it.
  const auto begin = Clock::now();
  ASSERT_EQ(wait_for(start_download()), 0);
  const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count() * 11 / 10;
  fs::remove_all(repo_dir());

  const fs::path snapshot = repo_dir() / "snapshots" / hub_->commit();
  int killed = 0, finished = 0, left_temporaries = 0;
  for (int round = 0; round < 24; ++round) {
    const pid_t pid = start_download();
    if (round % 3 == 2) {
      // As soon as the links are being made.
      const auto give_up = Clock::now() + std::chrono::milliseconds(2 * span + 1000);
      std::error_code ec;
      while ((!fs::exists(snapshot, ec) || fs::is_empty(snapshot, ec)) && Clock::now() < give_up) {}
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<long long>(0, span)(gen)));
    }
    ::kill(pid, SIGKILL);
    const int status = wait_for(pid);
    killed += status == -SIGKILL;
    finished += status == 0;
    const auto temporaries = check_cache(round);
    left_temporaries += !temporaries.empty();
    if (HasFailure()) return;
    // Start again from nothing now and then, so that kills also land early in a download.
    if (status == 0 || round % 6 == 5) fs::remove_all(repo_dir());
  }
  std::cout << killed << " kills, " << finished << " runs finished first, " << left_temporaries
            << " left a temporary file\n";
  EXPECT_GT(killed, 8);

  // A run left alone completes the model from what the kills left, and clears their leftovers.
  const pid_t pid = start_download();
  ASSERT_EQ(wait_for(pid), 0);
  EXPECT_EQ(check_cache(-1), std::vector<std::string>{}) << "temporary files outlive the next run";
  for (const auto& [name, bytes] : files_)
    EXPECT_EQ(read_file(repo_dir() / "snapshots" / hub_->commit() / name), *bytes) << name;
}

// What a process killed between making a temporary link or reference and renaming it leaves (its
// pid in the name) is removed by the next run; a temporary of a process still running stays.
TEST_F(DownloadKill, TemporariesOfDeadProcessesAreRemovedByTheNextRun) {
  const pid_t dead = start_download();
  ::kill(dead, SIGKILL);
  wait_for(dead);
  const std::string gone = "." + std::to_string(dead) + ".tmp";
  const std::string alive = "." + std::to_string(::getpid()) + ".tmp";
  const fs::path snapshot = repo_dir() / "snapshots" / hub_->commit();
  fs::create_directories(snapshot);
  fs::create_directories(repo_dir() / "refs");
  fs::create_symlink("../../blobs/x", snapshot / ("model.bin" + gone));
  fs::create_symlink("../../blobs/x", snapshot / ("model.bin" + alive));
  std::ofstream(repo_dir() / "refs" / ("main" + gone)) << hub_->commit().substr(0, 7);

  ASSERT_EQ(wait_for(start_download()), 0);
  EXPECT_FALSE(fs::is_symlink(snapshot / ("model.bin" + gone)));
  EXPECT_FALSE(fs::exists(repo_dir() / "refs" / ("main" + gone)));
  EXPECT_TRUE(fs::is_symlink(snapshot / ("model.bin" + alive)));
  EXPECT_EQ(read_file(repo_dir() / "refs" / "main"), hub_->commit());
}

}  // namespace
