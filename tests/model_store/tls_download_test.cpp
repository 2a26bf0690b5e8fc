// HTTPS with certificate verification: a loopback TLS server (openssl s_server) whose certificate
// no system root signs is refused with the message about SSL_CERT_FILE, and accepted once
// SSL_CERT_FILE or REQUESTS_CA_BUNDLE names it (a corporate root, as far as the client can tell).

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "asr/store/openai_model_table.h"
#include "asr/store/download_error.h"
#include "asr/store/model_store.h"
#include "scoped_env.h"
#include "test_http_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool can_connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

class TlsDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "the openssl tool is missing";
    dir_ = fs::temp_directory_path() / ("vp_tls_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "www" / "m");
    const std::string make_cert =
        "cd '" + dir_.string() +
        "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem "
        "-days 1 -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 >/dev/null 2>&1";
    ASSERT_EQ(std::system(make_cert.c_str()), 0);
    const auto entry = *asr::openai_checkpoint("tiny.en");
    fs::create_directories(dir_ / "www" / "m" / std::string(entry.sha256));
    std::ofstream(dir_ / "www" / "m" / std::string(entry.sha256) / "tiny.en.pt") << "not the checkpoint";

    port_ = kelvaro_pro::testing::TestHttpServer::unused_port();
    const std::string cert = (dir_ / "cert.pem").string(), key = (dir_ / "key.pem").string();
    const std::string accept = "127.0.0.1:" + std::to_string(port_);
    const char* argv[] = {"openssl", "s_server",   "-quiet", "-WWW",      "-accept", accept.c_str(),
                          "-cert",   cert.c_str(), "-key",   key.c_str(), nullptr};
    const auto cwd = fs::current_path();
    fs::current_path(dir_ / "www");  // -WWW serves files under the working directory
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&server_, "openssl", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    fs::current_path(cwd);
    ASSERT_EQ(spawned, 0);
    for (int i = 0; i < 100 && !can_connect(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(can_connect(port_)) << "openssl s_server did not start";

    env_.set("XDG_CACHE_HOME", (dir_ / "cache").string());
    env_.set("VP_OPENAI_MODELS_URL", "https://localhost:" + std::to_string(port_) + "/m");
    for (const char* v : {"SSL_CERT_FILE", "SSL_CERT_DIR", "REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE", "HF_HUB_OFFLINE"})
      env_.set(v, std::nullopt);
  }

  void TearDown() override {
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  asr::DownloadFailure failure() {
    asr::DownloadOptions o;
    o.stall_timeout = std::chrono::milliseconds(3000);
    try {
      asr::ModelStore::download(asr::ModelEngine::kOpenAiWhisper, "tiny.en", o);
    } catch (const asr::ModelDownloadError& e) {
      last_message_ = e.what();
      return e.kind();
    }
    ADD_FAILURE() << "the download did not fail";
    return asr::DownloadFailure::kServer;
  }

  fs::path dir_;
  int port_ = 0;
  pid_t server_ = -1;
  std::string last_message_;
  vp_test::ScopedEnv env_;
};

TEST_F(TlsDownload, AnUnknownRootIsRefusedUntilSslCertFileNamesIt) {
  EXPECT_EQ(failure(), asr::DownloadFailure::kTls) << last_message_;
  EXPECT_NE(last_message_.find("SSL_CERT_FILE"), std::string::npos) << last_message_;
  EXPECT_NE(last_message_.find("REQUESTS_CA_BUNDLE"), std::string::npos) << last_message_;

  // Trusted: the transfer goes through, and the file (not the real checkpoint) fails its check.
  env_.set("SSL_CERT_FILE", (dir_ / "cert.pem").string());
  EXPECT_EQ(failure(), asr::DownloadFailure::kChecksum) << last_message_;
  env_.set("SSL_CERT_FILE", std::nullopt);
  env_.set("REQUESTS_CA_BUNDLE", (dir_ / "cert.pem").string());
  EXPECT_EQ(failure(), asr::DownloadFailure::kChecksum) << last_message_;
  EXPECT_FALSE(fs::exists(dir_ / "cache" / "whisper" / "tiny.en.pt"));
}

}  // namespace
