// File stores that send what they should not: more bytes than the file has, bytes that do not
// belong where the partial file would put them. Nothing of theirs is kept: a download stops at
// the known size, throws an untrusted partial file away and fetches the file once more from its
// first byte.

#include <gtest/gtest.h>

#include <filesystem>

#include "asr/store/download_error.h"
#include "asr/store/model_store.h"
#include "hub_fixture.h"

namespace {

namespace fs = std::filesystem;
using asr::DownloadFailure;
using vp_test::TestHub;

class HostileDownload : public vp_test::HubFixture {
 protected:
  fs::path fetch(const asr::DownloadOptions& o) {
    return asr::ModelStore::download(asr::ModelEngine::kFasterWhisper, "tiny.en", o);
  }
  // Half of model.bin in the partial file, as a cut connection leaves it.
  void leave_half() {
    hub_->cut_model_bodies = 1;
    auto o = options();
    o.retries = 0;
    failure_of([&] { fetch(o); });
    ASSERT_EQ(fs::file_size(partial_model()), files_.at("model.bin")->size() / 2);
    hub_->server().clear_requests();
  }
  std::string half_range() const { return "bytes=" + std::to_string(files_.at("model.bin")->size() / 2) + "-"; }
};

TEST_F(HostileDownload, ABodyLongerThanTheFileStopsAtItsSizeAndFails) {
  const auto size = files_.at("model.bin")->size();
  struct Case {
    const char* what;
    std::atomic<int> TestHub::*fault;
    const char* reason;
  };
  const Case cases[] = {
      {"an endless chunked body after X-Linked-Size", &TestHub::endless_model_bodies, "mais bytes de model.bin"},
      {"a Content-Length beyond X-Linked-Size", &TestHub::longer_model_bodies, "não é o anunciado"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hub_->server().clear_requests();
    (*hub_.*c.fault) = 2;  // the first answer and the one from zero after it
    const std::uint64_t sent_before = hub_->model_bytes_sent();
    const auto error = failure_of([&] { fetch(options()); });
    EXPECT_EQ(error.kind(), DownloadFailure::kServer) << error.what();
    EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    EXPECT_EQ(hub_->model_gets(), 2);
    // What the server could push into the connection before it was closed: the file twice and
    // the sockets' buffers, not a byte more.
    EXPECT_LT(hub_->model_bytes_sent() - sent_before, 2 * size + (16u << 20));
    EXPECT_FALSE(fs::exists(partial_model()));
    EXPECT_FALSE(snapshots_exist());
  }
  // An honest answer afterwards starts from zero and installs.
  hub_->server().clear_requests();
  EXPECT_TRUE(fs::exists(fetch(options()) / "model.bin"));
  EXPECT_EQ(hub_->model_ranges(), std::vector<std::string>{""});
}

TEST_F(HostileDownload, APartialFileWhosePrefixCannotBeTrustedIsFetchedAgainFromZero) {
  struct Case {
    const char* what;
    std::atomic<int> TestHub::*fault;
    std::vector<std::string> second_run_ranges;  // after half the file was kept
  };
  const std::string range = half_range();
  const Case cases[] = {
      // The bytes are wrong and only the hash tells: it is deleted and fetched once more.
      {"a Range answered with the file's first bytes", &TestHub::lying_range_bodies, {range, ""}},
      {"a Range answered from another byte", &TestHub::misplaced_range_bodies, {range, ""}},
      {"a Range answered with a gzip body", &TestHub::gzip_model_bodies, {range, ""}},
      // The whole file instead of the rest: taken from its first byte in the same answer.
      {"a Range ignored", &TestHub::ignored_range_bodies, {range}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    asr::ModelStore::remove(asr::ModelEngine::kFasterWhisper, "tiny.en");
    leave_half();
    (*hub_.*c.fault) = 1;
    const fs::path snapshot = fetch(options());
    EXPECT_EQ(hub_->model_ranges(), c.second_run_ranges);
    EXPECT_EQ(fs::file_size(blob("model.bin")), files_.at("model.bin")->size());
    EXPECT_TRUE(fs::exists(snapshot / "model.bin"));
    EXPECT_FALSE(fs::exists(partial_model()));
  }
}

TEST_F(HostileDownload, AServerThatKeepsSendingUntrustedBytesEndsTheDownloadAndLeavesNothing) {
  struct Case {
    const char* what;
    std::atomic<int> TestHub::*fault;
    DownloadFailure kind;
    const char* reason;
  };
  const Case cases[] = {
      {"gzip bodies", &TestHub::gzip_model_bodies, DownloadFailure::kServer, "Content-Encoding: gzip"},
      {"wrong bytes after a Range", &TestHub::lying_range_bodies, DownloadFailure::kChecksum, "apagado"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    asr::ModelStore::remove(asr::ModelEngine::kFasterWhisper, "tiny.en");
    leave_half();
    // Every answer is bad: the resumed one and the one from zero after it.
    (*hub_.*c.fault) = c.kind == DownloadFailure::kChecksum ? 1 : 2;
    hub_->corrupt_model = c.kind == DownloadFailure::kChecksum;  // (the one from zero has no Range)
    const auto error = failure_of([&] { fetch(options()); });
    EXPECT_EQ(error.kind(), c.kind) << error.what();
    EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    EXPECT_FALSE(fs::exists(partial_model()));
    EXPECT_FALSE(snapshots_exist());
    (*hub_.*c.fault) = 0;
    hub_->corrupt_model = false;
    // The next download does not resume anything of it.
    hub_->server().clear_requests();
    fetch(options());
    EXPECT_EQ(hub_->model_ranges(), std::vector<std::string>{""});
  }
}

TEST_F(HostileDownload, ACorruptFileIsFetchedOnceMoreBeforeTheChecksumError) {
  hub_->corrupt_model = true;
  const auto error = failure_of([&] { fetch(options()); });
  EXPECT_EQ(error.kind(), DownloadFailure::kChecksum);
  EXPECT_EQ(hub_->model_ranges(), (std::vector<std::string>{"", ""}));
}

}  // namespace
