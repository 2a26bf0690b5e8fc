// The one folder scan: what it takes from a tree with every kind of entry, in which order, and
// that `vocalune transcribe` given the folder works through the same files in the same order.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "kelvaro_pro/core/media_folder_scan.h"
#include "scan_tree.h"

namespace {

namespace fs = std::filesystem;
using kelvaro_pro::core::scan_media_folder;

class MediaScan : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vp_media_scan_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    expected_ = scan_test::make_scan_tree(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  std::vector<std::string> expected_;
};

TEST_F(MediaScan, TakesFilesAndLinksToFilesInCharacterOrder) {
  const auto found = scan_media_folder((root_ / "tree").string());
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, expected_);
}

TEST_F(MediaScan, CancelledBeforeADirectoryGivesNothingAndAMissingFolderGivesAnEmptyList) {
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(scan_media_folder((root_ / "tree").string(), &cancel));
  cancel = false;
  EXPECT_TRUE(scan_media_folder((root_ / "tree").string(), &cancel));
  const auto missing = scan_media_folder((root_ / "nope").string());
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
  // A file given as the folder is no folder to walk.
  const auto file = scan_media_folder((root_ / "tree" / "a.wav").string());
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->empty());
}

// The command line, given the folder, reports one outcome line per file in its order. No model
// is loaded: the model path does not exist, so every file fails at once, in turn.
TEST_F(MediaScan, TheCommandLineWorksThroughTheSameFilesInTheSameOrder) {
  const std::string command = "HF_HUB_OFFLINE=1 '" + std::string(VOCALUNE_BIN) + "' transcribe '" +
                              (root_ / "tree").string() + "' --model '" + (root_ / "no_model").string() +
                              "' --device cpu 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 1) << output;

  std::vector<std::string> names;
  const std::regex outcome(R"(\[(\d+)/(\d+)\] (.+): transcription failed: )");
  for (std::sregex_iterator it(output.begin(), output.end(), outcome), end; it != end; ++it) {
    EXPECT_EQ(std::stoul((*it)[1]), names.size() + 1) << output;
    EXPECT_EQ(std::stoul((*it)[2]), expected_.size()) << output;
    names.push_back((*it)[3]);
  }
  std::vector<std::string> expected_names;
  for (const auto& path : expected_) expected_names.push_back(fs::path(path).filename().string());
  EXPECT_EQ(names, expected_names) << output;
  EXPECT_NE(output.find("failed: 0 completed, 9 failed, 0 cancelled"), std::string::npos) << output;
}

}  // namespace
