/*
 * Gives each test its own temporary folder and hub, and points the store at both through
 * environment variables. The model's bytes are read once per suite and shared, while the rest is
 * built anew in SetUp. A derived fixture with its own SetUp or TearDown must call these too. The
 * helpers for blob paths take ETags from hub_, so they work only while the hub exists.
 */
#pragma once
// A fresh Hugging Face cache, program model folder and openai-whisper cache per test, with
// HF_ENDPOINT on a loopback hub serving the installed tiny.en files (skipped when they are absent).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "asr/store/download_error.h"
#include "asr/store/download_progress.h"
#include "scoped_env.h"
#include "test_hub.h"

namespace vp_test {

namespace fs = std::filesystem;
using asr::DownloadFailure;

class HubFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { files_ = installed_tiny_en(); }

  void SetUp() override {
    // A skip here leaves dir_ empty and hub_ null, and TearDown still runs; reset and remove_all
    // both accept that.
    if (files_.empty()) GTEST_SKIP() << "tiny.en is not installed: run scripts/fetch-models.sh --test";
    dir_ = fs::temp_directory_path() / ("vp_hub_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    hub_ = std::make_unique<TestHub>("Systran/faster-whisper-tiny.en", files_);
    env_.set("HF_HUB_CACHE", (dir_ / "hub").string());
    env_.set("HF_ENDPOINT", hub_->endpoint());
    // Names a file that the fixture does not create, so a token saved on the machine cannot slip
    // in.
    env_.set("HF_TOKEN_PATH", (dir_ / "no-token").string());
    env_.set("VP_MODELS_DIR", (dir_ / "own").string());
    env_.set("XDG_CACHE_HOME", (dir_ / "xdg").string());
    for (const char* v : {"HF_HOME", "HF_TOKEN", "HUGGING_FACE_HUB_TOKEN", "HF_HUB_OFFLINE", "TRANSFORMERS_OFFLINE"})
      env_.set(v, std::nullopt);
  }

  void TearDown() override {
    hub_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path repo_dir() const { return dir_ / "hub" / "models--Systran--faster-whisper-tiny.en"; }
  fs::path blob(const std::string& name) const { return repo_dir() / "blobs" / hub_->file(name).etag; }
  fs::path partial_model() const { return fs::path(blob("model.bin").string() + ".incomplete"); }

  static asr::DownloadOptions options() {
    asr::DownloadOptions o;
    o.connect_timeout = std::chrono::milliseconds(2000);
    // Generous: a loaded machine must not look like a stalled server (the stall test sets its own).
    o.stall_timeout = std::chrono::milliseconds(15000);
    return o;
  }

  template <class F>
  static asr::ModelDownloadError failure_of(F&& f) {
    try {
      f();
    } catch (const asr::ModelDownloadError& e) {
      return e;
    }
    // Records the failure without ending the test; the caller goes on with an empty message of
    // kind kServer, so its further checks may fail too.
    ADD_FAILURE() << "the download did not fail";
    return {DownloadFailure::kServer, ""};
  }

  bool snapshots_exist() const { return fs::exists(repo_dir() / "snapshots"); }

  static inline std::map<std::string, std::shared_ptr<const std::string>> files_;
  fs::path dir_;
  std::unique_ptr<TestHub> hub_;
  ScopedEnv env_;
};

}  // namespace vp_test
