// "vocalune models" run as a user would, against the loopback hub: the listing, a download with
// its progress, removal, and the usage errors.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "hub_fixture.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int exit_code;
  std::string out;  // standard output
  std::string err;  // standard error
};

class ModelsCommand : public vp_test::HubFixture {
 protected:
  ToolRun vocalune(const std::string& args) {
    const auto err_file = dir_ / "stderr";
    const std::string command = std::string(VOCALUNE_BIN) + " " + args + " 2>'" + err_file.string() + "'";
    ToolRun run{-1, "", ""};
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
      const int status = ::pclose(pipe);
      run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::ifstream in(err_file);
    run.err.assign(std::istreambuf_iterator<char>(in), {});
    return run;
  }
};

TEST_F(ModelsCommand, DownloadListAndRemove) {
  auto run = vocalune("models --engine faster-whisper");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("tiny.en            -"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("large-v3-turbo"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("openai-whisper"), std::string::npos) << run.out;

  run = vocalune("models download tiny.en");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto snapshot = repo_dir() / "snapshots" / hub_->commit();
  EXPECT_EQ(run.out, snapshot.string() + "\n");
  EXPECT_NE(run.err.find("downloading tiny.en: 100%"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::exists(snapshot / "model.bin"));

  run = vocalune("models");
  EXPECT_NE(run.out.find("tiny.en            installed"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(snapshot.string()), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("openai-whisper:"), std::string::npos) << run.out;

  run = vocalune("models remove tiny.en");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("removed " + repo_dir().string()), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(repo_dir()));
}

TEST_F(ModelsCommand, ADownloadOfUnknownSizeShowsBytesWithoutAPercentage) {
  hub_->unannounced_model_size = true;
  const auto run = vocalune("models download tiny.en");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // A line now and then with the bytes so far (one per 50 MB), never a percentage or a total.
  EXPECT_TRUE(std::regex_search(run.err, std::regex("downloading tiny.en: [5-9][0-9] MB\n"))) << run.err;
  EXPECT_EQ(run.err.find('%'), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("/ 0 MB"), std::string::npos) << run.err;
}

TEST_F(ModelsCommand, ARepositoryIdAndASizeFromItsSecondRepository) {
  hub_->add_repository("org/fine-tune", vp_test::transformers_files(1 << 20, false),
                       "abababababababababababababababababababab");
  auto run = vocalune("models download org/fine-tune");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("models--org--fine-tune"), std::string::npos) << run.out;

  // The faster-whisper repository refused: the bar names where it comes from instead.
  hub_->refuse("Systran/faster-whisper-tiny.en", 403, "Container policy allows only some models", "text/plain");
  hub_->add_repository("openai/whisper-tiny.en", vp_test::transformers_files(1 << 20, false),
                       "cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd");
  run = vocalune("models download tiny.en");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("downloading tiny.en from openai/whisper-tiny.en: 100%"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("models--openai--whisper-tiny.en"), std::string::npos) << run.out;
  run = vocalune("models remove tiny.en");
  EXPECT_NE(run.out.find("models--openai--whisper-tiny.en"), std::string::npos) << run.out;
}

TEST_F(ModelsCommand, FailuresAndUsageErrorsSayWhy) {
  hub_->gated = true;
  auto run = vocalune("models download tiny.en");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("HF_TOKEN"), std::string::npos) << run.err;

  run = vocalune("models download huge");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("unknown size 'huge'"), std::string::npos) << run.err;
  run = vocalune("models download tiny --engine whisper.cpp");
  EXPECT_EQ(run.exit_code, 2);
  run = vocalune("models fetch tiny");
  EXPECT_EQ(run.exit_code, 2);
  // Only the gated attempt reached the hub: the revision of each of the size's two repositories.
  EXPECT_TRUE(hub_->server().requests().size() == 2u) << "only the gated attempt reached the hub";
}

}  // namespace
