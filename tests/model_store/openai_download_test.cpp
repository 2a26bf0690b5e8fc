// OpenAI checkpoints from openai-whisper's table, the address moved to a loopback server by
// VP_OPENAI_MODELS_URL: the table's path and file name, the SHA-256 check, resuming.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "asr/store/openai_model_table.h"
#include "asr/store/download_error.h"
#include "asr/store/model_store.h"
#include "asr/store/openai_model_store.h"
#include "scoped_env.h"
#include "test_http_server.h"

namespace {

namespace fs = std::filesystem;
using Reply = kelvaro_pro::testing::TestHttpServer::Reply;

class OpenAiDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vp_openai_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    env_.set("XDG_CACHE_HOME", dir_.string());
    env_.set("VP_OPENAI_MODELS_URL", server_.base_url("/models/"));
    env_.set("HF_HUB_OFFLINE", std::nullopt);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static asr::DownloadOptions options() {
    asr::DownloadOptions o;
    o.stall_timeout = std::chrono::milliseconds(1000);
    return o;
  }

  fs::path dir_;
  kelvaro_pro::testing::TestHttpServer server_;
  vp_test::ScopedEnv env_;
};

TEST_F(OpenAiDownload, AFileThatIsNotTheTablesIsRejectedAndDeleted) {
  const auto entry = *asr::openai_checkpoint("tiny.en");
  const std::string bytes(300000, 'x');
  server_.set_handler([&](const kelvaro_pro::testing::TestHttpServer::Request&) {
    Reply r;
    r.content_type = "application/octet-stream";
    r.body = bytes;
    return r;
  });
  try {
    asr::ModelStore::download(asr::ModelEngine::kOpenAiWhisper, "tiny.en", options());
    FAIL() << "accepted a file with the wrong SHA-256";
  } catch (const asr::ModelDownloadError& e) {
    EXPECT_EQ(e.kind(), asr::DownloadFailure::kChecksum) << e.what();
    EXPECT_NE(std::string(e.what()).find("tiny.en.pt"), std::string::npos) << e.what();
  }
  // Fetched once more from zero after the first hash failure, at the table's address both times.
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) EXPECT_EQ(r.target, "/models/" + std::string(entry.sha256) + "/tiny.en.pt");
  EXPECT_EQ(requests[1].headers.count("range"), 0u);
  EXPECT_FALSE(fs::exists(dir_ / "whisper" / "tiny.en.pt"));
  EXPECT_FALSE(fs::exists(dir_ / "whisper" / "tiny.en.pt.incomplete"));
  EXPECT_FALSE(asr::ModelStore::find(asr::ModelEngine::kOpenAiWhisper, "tiny.en"));
}

TEST_F(OpenAiDownload, APartialCheckpointIsResumedAndAnInstalledOneIsKept) {
  fs::create_directories(dir_ / "whisper");
  { std::ofstream(dir_ / "whisper" / "base.pt.incomplete") << std::string(1000, 'a'); }
  server_.set_handler([&](const kelvaro_pro::testing::TestHttpServer::Request&) {
    Reply r;
    r.status = 404;
    return r;
  });
  try {
    asr::ModelStore::download(asr::ModelEngine::kOpenAiWhisper, "base", options());
    FAIL();
  } catch (const asr::ModelDownloadError& e) {
    EXPECT_EQ(e.kind(), asr::DownloadFailure::kNotFound) << e.what();
  }
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].headers.at("range"), "bytes=1000-");
  EXPECT_TRUE(fs::exists(dir_ / "whisper" / "base.pt.incomplete"));

  // A checkpoint already there is found and never fetched again.
  { std::ofstream(dir_ / "whisper" / "base.pt") << "x"; }
  server_.clear_requests();
  EXPECT_EQ(asr::ModelStore::download(asr::ModelEngine::kOpenAiWhisper, "base", options()),
            dir_ / "whisper" / "base.pt");
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(asr::ModelStore::status(asr::ModelEngine::kOpenAiWhisper, "base").installed);
  asr::ModelStore::remove(asr::ModelEngine::kOpenAiWhisper, "base");
  EXPECT_FALSE(fs::exists(dir_ / "whisper" / "base.pt"));
}

TEST_F(OpenAiDownload, HttpsGoesThroughTheProxyOfTheEnvironment) {
  kelvaro_pro::testing::TestHttpServer proxy;
  proxy.set_handler([](const kelvaro_pro::testing::TestHttpServer::Request&) {
    Reply r;
    r.status = 403;
    return r;
  });
  env_.set("VP_OPENAI_MODELS_URL", "https://models.example.invalid/m");
  env_.set("https_proxy", proxy.base_url());
  env_.set("HTTPS_PROXY", std::nullopt);
  env_.set("NO_PROXY", std::nullopt);
  env_.set("no_proxy", std::nullopt);
  EXPECT_THROW(asr::ModelStore::download(asr::ModelEngine::kOpenAiWhisper, "tiny.en", options()),
               asr::ModelDownloadError);
  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "CONNECT");
  EXPECT_EQ(requests[0].target, "models.example.invalid:443");

  // A loopback address never goes through the proxy.
  proxy.clear_requests();
  env_.set("VP_OPENAI_MODELS_URL", server_.base_url("/models/"));
  EXPECT_THROW(asr::ModelStore::download(asr::ModelEngine::kOpenAiWhisper, "tiny.en", options()),
               asr::ModelDownloadError);
  EXPECT_TRUE(proxy.requests().empty());
  EXPECT_EQ(server_.requests().size(), 1u);
}

}  // namespace

namespace {

// The table gives a checkpoint's hash, not its size: an endless body without a length stops a
// little past the size the checkpoint is known to have, twice (the second time from zero), and
// nothing of it is kept.
TEST_F(OpenAiDownload, AnEndlessBodyWithoutALengthStopsPastTheKnownSize) {
  std::atomic<std::uint64_t> sent{0};
  server_.set_handler([&](const kelvaro_pro::testing::TestHttpServer::Request&) {
    Reply r;
    r.content_type = "application/octet-stream";
    r.chunked = true;
    r.stream = [&](std::size_t) {
      sent += 1 << 20;
      return std::string(1 << 20, 'x');
    };
    return r;
  });
  try {
    asr::ModelStore::download(asr::ModelEngine::kOpenAiWhisper, "tiny.en", options());
    FAIL() << "an endless body was accepted";
  } catch (const asr::ModelDownloadError& e) {
    EXPECT_EQ(e.kind(), asr::DownloadFailure::kServer) << e.what();
    EXPECT_NE(std::string(e.what()).find("mais bytes de tiny.en.pt"), std::string::npos) << e.what();
  }
  EXPECT_EQ(server_.requests().size(), 2u);
  EXPECT_LT(sent.load(), 2 * (170ull << 20));
  EXPECT_FALSE(fs::exists(dir_ / "whisper" / "tiny.en.pt.incomplete"));
  EXPECT_FALSE(fs::exists(dir_ / "whisper" / "tiny.en.pt"));
}

}  // namespace
