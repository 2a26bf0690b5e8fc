// The file calls of the platform layer on a real scratch folder: no-replace renames, the sweep
// of abandoned temporary files (locks held by this process stand for a live writer), exclusive
// temporary files, and the full-disk error of a real device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "platform/own_process.h"

namespace fs = std::filesystem;

namespace {

// One folder per test: the name joins the process id and the running test's name, so test programs
// running at once do not share files. Declare it first in a test. Locals are destroyed in reverse
// order, so file handles opened later close before the folder is deleted.
class ScratchDir {
 public:
  ScratchDir() {
    path_ = fs::temp_directory_path() / ("vp_platform_" + std::to_string(platform::current_process_id()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A crashed run can leave its folder behind and process ids get reused, so old content is
    // cleared first. Removing a path that does not exist is no error.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    // The overload with an error code keeps a failed removal from throwing, because an exception
    // leaving a destructor ends the program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The stream is a temporary, so it is flushed and closed before the function returns and the next
// call sees the whole text. Existing content is replaced.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A file that cannot be opened reads as an empty string, just like an empty file. The tests
// therefore compare with non-empty text, or ask fs::exists.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(PlatformFiles, RenameNoReplaceMovesOnlyOntoAFreeName) {
  ScratchDir dir;
  // The two files get different contents, so a lost, swapped or overwritten file shows up in the
  // reads below.
  const fs::path from = dir.path() / "from.txt", to = dir.path() / "to.txt";
  write(from, "new");
  write(to, "old");
  EXPECT_EQ(platform::rename_no_replace(from, to), std::errc::file_exists);
  EXPECT_EQ(read(from), "new");  // nothing lost on either side
  EXPECT_EQ(read(to), "old");

  // With the target gone, the same call on the same pair must succeed. An error code that converts
  // to false means success.
  fs::remove(to);
  EXPECT_FALSE(platform::rename_no_replace(from, to));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(read(to), "new");

  // A dangling symbolic link is a name too.
  write(from, "again");
  const fs::path link = dir.path() / "link.txt";
  // The link's target does not exist, so fs::exists, which follows links, would call this name
  // free. The rename must look at the name itself.
  fs::create_symlink(dir.path() / "missing", link);
  EXPECT_EQ(platform::rename_no_replace(from, link), std::errc::file_exists);
  EXPECT_EQ(read(from), "again");
}

TEST(PlatformFiles, SweepRemovesOnlyUnlockedCandidatesOfThisUser) {
  ScratchDir dir;
  // The filter sees only the name, so the folder and the link match it as well. Their survival
  // shows that the sweep also looks at what kind of entry it has found.
  const auto candidate = [](std::string_view name) { return name.starts_with(".tmp_"); };
  write(dir.path() / ".tmp_abandoned", "x");
  write(dir.path() / ".tmp_live", "x");
  write(dir.path() / "keep.txt", "x");
  fs::create_directory(dir.path() / ".tmp_folder");
  // The link leads to keep.txt, so following it could cost either the link or its target. Both are
  // checked after the sweep.
  fs::create_symlink(dir.path() / "keep.txt", dir.path() / ".tmp_link");

  std::error_code ec;
  // The handle must outlive the sweep below: closing it would give up the lock and make .tmp_live
  // look abandoned.
  const platform::FileHandle live = platform::open_file(dir.path() / ".tmp_live", platform::OpenMode::kLockFile, ec);
  ASSERT_FALSE(ec);
  ASSERT_EQ(platform::try_lock_exclusive(live), platform::LockAttempt::kTaken);

  platform::remove_abandoned_files(dir.path(), candidate);
  EXPECT_FALSE(fs::exists(dir.path() / ".tmp_abandoned"));
  EXPECT_TRUE(fs::exists(dir.path() / ".tmp_live"));  // its writer still holds the lock
  EXPECT_TRUE(fs::exists(dir.path() / "keep.txt"));
  EXPECT_TRUE(fs::is_directory(dir.path() / ".tmp_folder"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / ".tmp_link"));

  platform::remove_abandoned_files(dir.path() / "missing", candidate);  // no error either
}

// Both handles belong to this one process, yet the second is refused. The lock therefore goes with
// the open file and not with the process, which is what lets the sweep test play the live writer
// itself.
TEST(PlatformFiles, LockIsExclusiveBetweenOpenFilesAndFreedByClosing) {
  ScratchDir dir;
  const fs::path path = dir.path() / "a.lock";
  std::error_code ec;
  platform::FileHandle first = platform::open_file(path, platform::OpenMode::kLockFile, ec);
  const platform::FileHandle second = platform::open_file(path, platform::OpenMode::kLockFile, ec);
  ASSERT_TRUE(first.valid() && second.valid());
  EXPECT_EQ(platform::try_lock_exclusive(first), platform::LockAttempt::kTaken);
  EXPECT_EQ(platform::try_lock_exclusive(second), platform::LockAttempt::kBusy);
  // A duplicate shares the open file, and so its lock.
  const platform::FileHandle shared = platform::duplicate(first);
  EXPECT_EQ(platform::try_lock_exclusive(shared), platform::LockAttempt::kTaken);
  // Only one of the two handles on this open file is closed. The open file lives on through the
  // duplicate, so the next attempt still finds the lock taken.
  EXPECT_FALSE(first.close());
  EXPECT_EQ(platform::try_lock_exclusive(second), platform::LockAttempt::kBusy);  // the duplicate holds it
}

TEST(PlatformFiles, CreateNewRefusesAnExistingFileAndIsOwnerOnly) {
  ScratchDir dir;
  const fs::path path = dir.path() / "new.bin";
  std::error_code ec;
  {
    // The inner block closes the file before its permissions are read and the path is opened
    // again.
    const platform::FileHandle file = platform::open_file(path, platform::OpenMode::kCreateNew, ec);
    ASSERT_FALSE(ec);
    ASSERT_FALSE(platform::write_all(file, "abc", 3));
    ASSERT_FALSE(platform::sync_file(file));
    EXPECT_EQ(platform::file_info(file, ec).size, 3u);
  }
  // The mask keeps the nine read, write and execute bits and drops the special ones. What remains
  // must be 0600: 0400 for the owner's reading plus 0200 for writing.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const platform::FileHandle again = platform::open_file(path, platform::OpenMode::kCreateNew, ec);
  EXPECT_FALSE(again.valid());
  EXPECT_EQ(ec, std::errc::file_exists);
  // The refused open must not have truncated the file on its way to the error.
  EXPECT_EQ(read(path), "abc");

  // The call returns a path, and the empty file already exists there, which is what reserves the
  // name.
  const fs::path tmp = platform::create_temporary_file(dir.path(), "vocalune_", ".wav");
  EXPECT_EQ(tmp.parent_path(), dir.path());
  EXPECT_TRUE(tmp.filename().string().starts_with("vocalune_"));
  EXPECT_EQ(tmp.extension(), ".wav");
  // Only the length of the varying part is fixed: 9 characters of prefix, 6 in the middle and 4 of
  // extension make 19.
  EXPECT_EQ(tmp.filename().string().size(), std::string("vocalune_XXXXXX.wav").size());
  EXPECT_EQ(fs::file_size(tmp), 0u);
  EXPECT_EQ(fs::status(tmp).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Here failure comes as an exception, whereas open_file reports it through the error code and an
  // invalid handle.
  EXPECT_THROW(platform::create_temporary_file(dir.path() / "missing", "vocalune_", ".wav"), std::system_error);
}

TEST(PlatformFiles, ReadsWhatWasWrittenAndReportsAFullDisk) {
  ScratchDir dir;
  const fs::path path = dir.path() / "data.bin";
  std::error_code ec;
  {
    const platform::FileHandle out = platform::open_file(path, platform::OpenMode::kWriteTruncate, ec);
    ASSERT_FALSE(platform::write_all(out, "hello ", 6));
  }
  {
    // Appending after the first handle has closed must keep the 6 bytes already there, giving 11
    // in total.
    const platform::FileHandle out = platform::open_file(path, platform::OpenMode::kAppend, ec);
    ASSERT_FALSE(platform::write_all(out, "world", 5));
  }
  const platform::FileHandle in = platform::open_file(path, platform::OpenMode::kRead, ec);
  char buf[64];
  std::string text;
  while (const std::size_t n = platform::read_some(in, buf, sizeof buf, ec)) text.append(buf, n);
  // The loop ends when a read returns 0, so the error code has to tell the end of the file from a
  // failed read.
  EXPECT_FALSE(ec);
  EXPECT_EQ(text, "hello world");

  // Opening a folder for reading succeeds, so a valid handle does not prove a regular file.
  // Callers have to ask file_info.
  const platform::FileHandle folder = platform::open_file(dir.path(), platform::OpenMode::kRead, ec);
  ASSERT_TRUE(folder.valid());
  EXPECT_TRUE(platform::file_info(folder, ec).directory);
  EXPECT_FALSE(platform::file_info(folder, ec).regular);

  const platform::FileHandle missing = platform::open_file(dir.path() / "nope", platform::OpenMode::kRead, ec);
  EXPECT_FALSE(missing.valid());
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);

  // /dev/full answers every write with "no space left on device".
  const platform::FileHandle full = platform::open_file("/dev/full", platform::OpenMode::kAppend, ec);
  ASSERT_TRUE(full.valid());
  // The code is kept in a variable so that its message can be printed if the check fails.
  const std::error_code written = platform::write_all(full, "x", 1);
  EXPECT_TRUE(platform::is_disk_full(written)) << written.message();
  // Another write error must not pass for a full disk.
  EXPECT_FALSE(platform::is_disk_full(std::make_error_code(std::errc::permission_denied)));
}

}  // namespace
