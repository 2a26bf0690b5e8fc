/*
 * Runs the exporters' file handling on real files in scratch folders: how a free name is chosen,
 * how content reaches its destination and what a failure leaves behind. Failures are provoked for
 * real, by a file size limit, a directory in the way or a missing folder. Afterwards the tests
 * check the old content and the folder listing, since a leftover temporary file counts as a
 * failure too. The size limit, umask and current directory belong to the whole process, so tests
 * that change one put it back before looking at the files.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <stdexcept>

#include "kelvaro_pro/core/atomic_file.h"
#include "kelvaro_pro/core/exporters.h"
#include "kelvaro_pro/core/failure_text.h"
#include "test_support.h"

namespace kp = kelvaro_pro::core;
namespace fs = std::filesystem;
using vp_test::list_dir;
using vp_test::read_file;
using vp_test::ScratchDir;
using vp_test::write_file;

namespace {

// Permission bits with setuid, setgid and sticky, without the file type. A path that cannot be
// read gives 0, as the struct starts zeroed, and so fails a comparison with 0600.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Looks only at direct entries and only for this prefix; tests that pass another prefix compare
// the whole listing instead.
bool has_temp_file(const fs::path& dir) {
  for (const auto& name : list_dir(dir)) {
    if (name.starts_with(".vocalune_")) return true;
  }
  return false;
}

// Makes every write beyond `bytes` fail with EFBIG while alive (a real write failure that
// does not depend on permissions, which root ignores).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Ignored before the limit drops, because the default action of SIGXFSZ ends the process; once
    // ignored, the write returns EFBIG instead.
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = saved_;
    // Only the soft limit is lowered. An unprivileged process could not raise the hard limit
    // again, and the destructor has to restore it.
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  // The limit is lifted before the old handler returns, so no write can meet the limit with the
  // signal active.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  sighandler_t old_handler_;
};

}  // namespace

TEST(AvailablePath, CountsUpPastEveryTakenName) {
  ScratchDir dir;
  const fs::path talk = dir / "talk.txt";
  EXPECT_EQ(kp::available_path(talk), talk);
  write_file(talk, "x");
  EXPECT_EQ(kp::available_path(talk), dir / "talk (1).txt");
  // With overwrite set, the taken name is returned as it is.
  EXPECT_EQ(kp::available_path(talk, true), talk);
  write_file(dir / "talk (1).txt", "x");
  fs::create_directory(dir / "talk (2).txt");                        // a folder counts
  // A check that follows links would call this name free, so the link itself has to be looked at.
  fs::create_symlink(dir / "missing-target", dir / "talk (3).txt");  // so does a dangling link
  EXPECT_EQ(kp::available_path(talk), dir / "talk (4).txt");
}

TEST(AvailablePath, SplitsTheExtensionLikeTheLastComponentSays) {
  ScratchDir dir;
  struct Case {
    const char* name;
    const char* next;
  };
  // Only the last dot starts an extension and a leading dot does not, so ".hidden" gets its number
  // at the end. A lone final dot does count as one, which puts the number before it.
  const Case cases[] = {
      {"archive.tar.gz", "archive.tar (1).gz"},
      {".hidden", ".hidden (1)"},
      {"..x.txt", "..x (1).txt"},
      {"noext", "noext (1)"},
      {"trailing.", "trailing (1)."},
  };
  for (const auto& c : cases) {
    write_file(dir / c.name, "x");
    EXPECT_EQ(kp::available_path(dir / c.name), dir / c.next) << c.name;
  }
  // The dot in the folder name must not be taken for the start of an extension.
  fs::create_directory(dir / "v1.0");
  write_file(dir / "v1.0" / "notes", "x");
  EXPECT_EQ(kp::available_path(dir / "v1.0" / "notes"), dir / "v1.0" / "notes (1)");
}

TEST(AvailablePath, MakesThePathAbsoluteAndNormal) {
  ScratchDir dir;
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());
  // Neither "sub" nor "x" exists, so the dots must be resolved from the text of the path alone.
  const fs::path got = kp::available_path("sub/./x/../talk.txt");
  // Left in place, the final slash would make the last component empty, with no name to number.
  const fs::path trailing = kp::available_path(dir.path().string() + "//sub/");
  fs::current_path(old);
  EXPECT_EQ(got, dir / "sub" / "talk.txt");
  EXPECT_EQ(trailing, dir / "sub");
}

TEST(AtomicTextWrite, WritesPrivateFileAndCreatesFolders) {
  ScratchDir dir;
  const mode_t old_umask = ::umask(0);  // the temporary file must be private whatever the umask
  const fs::path written = kp::_atomic_text_write(dir / "a" / "b" / "out.txt", "um\ndois\n");
  ::umask(old_umask);
  EXPECT_EQ(written, dir / "a" / "b" / "out.txt");
  EXPECT_EQ(read_file(written), "um\ndois\n");  // the line separator here is "\n"
  EXPECT_EQ(mode_of(written), 0600u);
  EXPECT_FALSE(has_temp_file(dir / "a" / "b"));

  // Without overwrite a second write takes a new name and leaves the first alone.
  const fs::path second = kp::_atomic_text_write(written, "três\n");
  // The returned path is the name really used, which can differ from the one asked for.
  EXPECT_EQ(second, dir / "a" / "b" / "out (1).txt");
  EXPECT_EQ(read_file(written), "um\ndois\n");
  // With overwrite it replaces the file.
  EXPECT_EQ(kp::_atomic_text_write(written, "quatro\n", true), written);
  EXPECT_EQ(read_file(written), "quatro\n");
  EXPECT_EQ(mode_of(written), 0600u);
}

TEST(AtomicTextWrite, FailedWriteKeepsOldFileAndLeavesNoTemporary) {
  ScratchDir dir;
  const fs::path talk = dir / "talk.txt";
  write_file(talk, "old");
  {
    // The limit lets at most 8 of the 1000 bytes through, so the failure comes partway. The block
    // ends it before the checks.
    FileSizeLimit limit(8);
    EXPECT_THROW(kp::_atomic_text_write(talk, std::string(1000, 'x'), true), fs::filesystem_error);
  }
  EXPECT_EQ(read_file(talk), "old");
  EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"talk.txt"}));
}

// What the user reads names the file being written, never its temporary file: a failed write
// (a full disk, here a size limit) of every format, and of a project-less plain write.
TEST(AtomicTextWrite, AFailedWriteNamesTheOutputNotItsTemporary) {
  ScratchDir dir;
  // The long text takes the output well past the 64 bytes allowed below.
  const nlohmann::ordered_json segments =
      nlohmann::ordered_json::parse(R"([{"start": 0, "end": 1, "text": ")" + std::string(20000, 'a') + R"("}])");
  for (const char* format : {"txt", "srt", "vtt", "json", "docx", "pdf"}) {
    SCOPED_TRACE(format);
    std::string text;
    {
      FileSizeLimit limit(64);
      try {
        kp::export_transcription_files(segments, dir / "talk.mp3", {format});
        // Holds no path, so a write that wrongly succeeds fails the first check below and shows
        // this text.
        text = "(written)";
      } catch (...) {
        // Taken inside the handler, since std::current_exception() is null outside one.
        text = kp::failure_text(std::current_exception());
      }
    }
    EXPECT_NE(text.find((dir / ("talk." + std::string(format))).string()), std::string::npos) << text;
    EXPECT_EQ(text.find(".vocalune_"), std::string::npos) << text;
    EXPECT_FALSE(has_temp_file(dir.path()));
  }
}

TEST(AtomicTextWrite, FailedRenameLeavesNoTemporary) {
  ScratchDir dir;
  // Overwrite keeps the name, and a rename cannot put a file over a directory, so the write fails
  // at its destination and must clean up.
  fs::create_directory(dir / "talk.txt");
  write_file(dir / "talk.txt" / "inside", "keep");
  EXPECT_THROW(kp::_atomic_text_write(dir / "talk.txt", "x", true), fs::filesystem_error);
  EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"talk.txt"}));
  EXPECT_EQ(read_file(dir / "talk.txt" / "inside"), "keep");

  // A file where a folder is needed: nothing is created.
  write_file(dir / "plain", "x");
  EXPECT_THROW(kp::_atomic_text_write(dir / "plain" / "out.txt", "x"), fs::filesystem_error);
  EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"plain", "talk.txt"}));
}

TEST(AtomicFile, MissingFolderAndNoReplaceMode) {
  ScratchDir dir;
  // Unlike _atomic_text_write, this function does not create missing folders.
  EXPECT_THROW(kp::atomic_write_text(dir / "nope" / "x.txt", "x", ".t_"), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(dir / "nope"));

  const fs::path dest = dir / "x.bin";
  // The explicit length keeps the zero byte; built from the bare literal, the string would stop
  // after "a".
  kp::atomic_write_bytes(dest, std::string("a\0b", 3), ".t_", ".bin");
  EXPECT_EQ(read_file(dest), std::string("a\0b", 3));
  try {
    // With replacing off, a taken name is an error here, not a reason to pick a numbered one.
    kp::atomic_write_bytes(dest, "new", ".t_", ".bin", /*replace_existing=*/false);
    ADD_FAILURE() << "an existing file was replaced";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::file_exists);
  }
  EXPECT_EQ(read_file(dest), std::string("a\0b", 3));
  // The full listing also catches a leftover with the ".t_" prefix, which has_temp_file would
  // miss.
  EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"x.bin"}));
}

TEST(ExportSingleTxt, AddsOneFinalLineFeedOnlyWhenMissing) {
  ScratchDir dir;
  // Empty text still gives one line feed, while text that already ends in one gets no second.
  EXPECT_EQ(read_file(kp::export_single_txt("", dir / "e.txt")), "\n");
  EXPECT_EQ(read_file(kp::export_single_txt("a\n", dir / "a.txt")), "a\n");
  EXPECT_EQ(read_file(kp::export_single_txt("a\nb", dir / "b.txt")), "a\nb\n");
  // Saving an edited text twice beside the media file.
  EXPECT_EQ(kp::export_single_txt("x", dir / "talk_editado.txt"), dir / "talk_editado.txt");
  // Without overwrite, the second save keeps the first and takes the next free name.
  EXPECT_EQ(kp::export_single_txt("y", dir / "talk_editado.txt"), dir / "talk_editado (1).txt");
}
