// faster-whisper models from a loopback hub (HF_ENDPOINT) into a fresh Hugging Face cache: the
// layout huggingface_hub writes, resuming, verification, access errors, stalls, cancel, two
// writers at once and offline mode.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "asr/pipeline/whisper_transcriber.h"
#include "asr/store/download_error.h"
#include "asr/store/hub_model_store.h"
#include "asr/store/model_store.h"
#include "scoped_env.h"
#include "hub_fixture.h"

namespace {

namespace fs = std::filesystem;
using asr::DownloadFailure;
using asr::HubModelStore;

const std::string kSpeech = std::string(VP_SOURCE_DIR) + "/tests/asr_golden/data/speech_en.flac";

// A type of the test's own, unrelated to the store's errors, so that EXPECT_THROW is met only if
// the very exception thrown in the progress callback comes out of the download.
struct Cancelled {};

// The repository named directly, for the lookups that go to HubModelStore and skip the size name.
const asr::RepositoryId kTinyEn{"Systran/faster-whisper-tiny.en"};

// tiny.en by its size name, as a user asks for it.
fs::path fetch_tiny_en(const asr::DownloadOptions& options) {
  return asr::ModelStore::download(asr::ModelEngine::kFasterWhisper, "tiny.en", options);
}

// Adds nothing to the fixture. The tests switch faults on through hub_ before they fetch, and read
// its request log afterwards. That log grows over the whole test, so a test that counts only its
// last run has to call clear_requests() first.
class HubDownload : public vp_test::HubFixture {};

TEST_F(HubDownload, FreshDownloadWritesHuggingFaceLayoutAndTranscribesOffline) {
  std::vector<asr::DownloadProgress> reports;
  auto o = options();
  o.progress = [&](const asr::DownloadProgress& p) { reports.push_back(p); };
  const fs::path snapshot = fetch_tiny_en(o);

  // The returned path is the folder of the commit, not of the name "main"; refs/main is the file
  // that ties the two together.
  EXPECT_EQ(snapshot, repo_dir() / "snapshots" / hub_->commit());
  std::ifstream ref(repo_dir() / "refs" / "main");
  std::string commit;
  std::getline(ref, commit);
  EXPECT_EQ(commit, hub_->commit());
  // Every fetched file is a relative link to its blob, named by its ETag, with the served bytes.
  for (const auto& [name, bytes] : files_) {
    const fs::path link = snapshot / name;
    ASSERT_TRUE(fs::is_symlink(link)) << name;
    // The text of the link is compared, not where it leads. From snapshots/COMMIT/ two steps up is
    // the repository folder, so "../../blobs/ETAG" still resolves when the whole cache is moved.
    EXPECT_EQ(fs::read_symlink(link), fs::path("../../blobs") / hub_->file(name).etag) << name;
    // file_size follows the link, so this measures the blob.
    EXPECT_EQ(fs::file_size(link), bytes->size()) << name;
  }
  EXPECT_EQ(hub_->file("model.bin").etag.size(), 64u);    // LFS: SHA-256
  EXPECT_EQ(hub_->file("config.json").etag.size(), 40u);  // git blob SHA-1
  EXPECT_FALSE(fs::exists(snapshot / "README.md"));       // faster-whisper fetches only its files
  EXPECT_FALSE(fs::exists(snapshot / ".gitattributes"));
  EXPECT_FALSE(fs::exists(partial_model()));
  // Progress: whole-number bytes rising to the total, the total known before the end.
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().done_bytes, reports.back().total_bytes);
  // The total covers all the files of the model, so model.bin alone is its lower bound.
  EXPECT_GE(reports.back().total_bytes, files_.at("model.bin")->size());
  // Compares each report with the one before it, hence the start at 1. Equal neighbours are
  // allowed; only a step back fails.
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].done_bytes, reports[i - 1].done_bytes);
  EXPECT_EQ(reports.back().model, "tiny.en");

  // Asking again transfers nothing: the revision is complete.
  hub_->server().clear_requests();
  EXPECT_EQ(fetch_tiny_en(options()), snapshot);
  EXPECT_EQ(hub_->model_gets(), 0);
  // One request still goes out for a complete model, and the line above shows that it is not for
  // model.bin. Only offline mode brings this to none.
  EXPECT_EQ(hub_->server().requests().size(), 1u);

  // Offline, with the server gone, the model is found by its size and transcribes.
  hub_.reset();
  EXPECT_EQ(fetch_tiny_en(options()), snapshot) << "no connection: the cached revision";
  // The call above ran without this variable and had to get over a failed connection; from here
  // the same answer must come from the cache by rule.
  env_.set("HF_HUB_OFFLINE", "1");
  EXPECT_EQ(fetch_tiny_en(options()), snapshot);
  const auto found = asr::ModelStore::find(asr::ModelEngine::kFasterWhisper, "tiny.en");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, snapshot);
  // obtain() gives a string where download() gives a path, hence the conversion.
  EXPECT_EQ(asr::ModelStore::obtain(asr::ModelEngine::kFasterWhisper, "tiny.en", options()), snapshot.string());
  asr::ModelLoadOptions load;
  load.precision = asr::Precision::kInt8;
  auto model = asr::WhisperTranscriber::load(snapshot, load);
  asr::TranscribeOptions t;
  t.language = "en";
  // The segments are pulled one by one with next() until it gives nothing, so the loop below is
  // what runs through the whole recording.
  auto segments = model->transcribe(fs::path(kSpeech), t);
  std::string text;
  while (auto s = segments.next()) text += s->text;
  // Only a minimum length is asked for: it shows that the installed files work as a model without
  // tying this test to exact wording.
  EXPECT_GT(text.size(), 100u) << text;
}

TEST_F(HubDownload, ARevisionAnotherProgramDownloadedIsFoundThroughRefsMain) {
  // As huggingface_hub leaves it after two revisions: refs/main names the newer one.
  const auto repo = repo_dir();
  // Builds both revisions by hand, without the store's own writer. Each blob is named after the
  // first digit of its commit, so revision 1111... links to blobs/b1 and 2222... to blobs/b2, and
  // the test can break one revision at a time.
  for (const char* commit : {"1111111111111111111111111111111111111111", "2222222222222222222222222222222222222222"}) {
    fs::create_directories(repo / "snapshots" / commit);
    fs::create_directories(repo / "blobs");
    std::ofstream(repo / "blobs" / (std::string("b") + commit[0])) << commit;
    fs::create_symlink(fs::path("../../blobs") / (std::string("b") + commit[0]),
                       repo / "snapshots" / commit / "model.bin");
  }
  fs::create_directories(repo / "refs");
  std::ofstream(repo / "refs" / "main") << "2222222222222222222222222222222222222222";
  EXPECT_EQ(HubModelStore::find_in_cache(kTinyEn), repo / "snapshots" / "2222222222222222222222222222222222222222");
  // A link whose blob is gone is no model: the only complete revision is taken instead, then none.
  fs::remove(repo / "blobs" / "b2");
  // refs/main still names 2222..., whose folder and link are still there. Only following the link
  // shows that the model is gone.
  EXPECT_EQ(HubModelStore::find_in_cache(kTinyEn), repo / "snapshots" / "1111111111111111111111111111111111111111");
  fs::remove(repo / "blobs" / "b1");
  // Both snapshot folders exist at this point, so a folder alone must not count as an installed
  // model.
  EXPECT_FALSE(HubModelStore::find_in_cache(kTinyEn));
  EXPECT_TRUE(hub_->server().requests().empty());
}

TEST_F(HubDownload, ACutConnectionIsResumedFromThePartialFile) {
  const auto size = files_.at("model.bin")->size();
  // Without retries the run ends with the cut, keeping half the file and showing nothing.
  hub_->cut_model_bodies = 1;
  auto o = options();
  // With a retry left, the same call would resume by itself and the state after a cut could not be
  // seen.
  o.retries = 0;
  const auto error = failure_of([&] { fetch_tiny_en(o); });
  EXPECT_EQ(error.kind(), DownloadFailure::kServer) << error.what();
  EXPECT_NE(std::string(error.what()).find("será aproveitado"), std::string::npos) << error.what();
  ASSERT_TRUE(fs::exists(partial_model()));
  EXPECT_EQ(fs::file_size(partial_model()), size / 2);
  EXPECT_FALSE(snapshots_exist());
  // The partial file must stay invisible to find(), or a caller would load half a model.
  EXPECT_FALSE(asr::ModelStore::find(asr::ModelEngine::kFasterWhisper, "tiny.en"));

  // The next run asks only for the rest.
  fetch_tiny_en(options());
  // The log holds both runs, since it was not cleared. The empty string is the first request,
  // which had no Range. The partial file holds bytes 0 to size/2 - 1, so the second request starts
  // at size/2.
  EXPECT_EQ(hub_->model_ranges(), (std::vector<std::string>{"", "bytes=" + std::to_string(size / 2) + "-"}));
  EXPECT_EQ(fs::file_size(blob("model.bin")), size);
  EXPECT_TRUE(fs::exists(repo_dir() / "snapshots" / hub_->commit() / "model.bin"));

  // With retries (the default) one run gets over a cut by itself, again with a Range request.
  asr::ModelStore::remove(asr::ModelEngine::kFasterWhisper, "tiny.en");
  hub_->server().clear_requests();
  hub_->cut_model_bodies = 1;
  fetch_tiny_en(options());
  EXPECT_EQ(hub_->model_ranges(), (std::vector<std::string>{"", "bytes=" + std::to_string(size / 2) + "-"}));
  EXPECT_EQ(fs::file_size(blob("model.bin")), size);
}

TEST_F(HubDownload, AWrongChecksumDeletesTheFileAndInstallsNothing) {
  // The flag stays on for the whole call, because a file with a wrong checksum is fetched a second
  // time from zero, and that answer must be bad as well.
  hub_->corrupt_model = true;
  const auto error = failure_of([&] { fetch_tiny_en(options()); });
  EXPECT_EQ(error.kind(), DownloadFailure::kChecksum);
  EXPECT_NE(std::string(error.what()).find("model.bin"), std::string::npos) << error.what();
  EXPECT_NE(std::string(error.what()).find("apagado"), std::string::npos) << error.what();
  EXPECT_FALSE(snapshots_exist());
  EXPECT_FALSE(fs::exists(blob("model.bin")));
  EXPECT_FALSE(fs::exists(partial_model()));
  // A reference written before the check would name a revision that was never installed.
  EXPECT_FALSE(fs::exists(repo_dir() / "refs" / "main"));

  // The good bytes afterwards install normally.
  hub_->corrupt_model = false;
  EXPECT_TRUE(fs::exists(fetch_tiny_en(options()) / "model.bin"));
}

TEST_F(HubDownload, UnknownSizesAndRepositoriesAreNotFound) {
  // "huge" is no known size, so the error comes from the size name alone, lists the valid ones and
  // leaves the request log empty. "small" further down is known and does reach the hub.
  auto error = failure_of([&] { asr::ModelStore::download(asr::ModelEngine::kFasterWhisper, "huge", options()); });
  EXPECT_EQ(error.kind(), DownloadFailure::kNotFound);
  EXPECT_NE(std::string(error.what()).find("large-v3"), std::string::npos) << error.what();
  EXPECT_TRUE(hub_->server().requests().empty());

  // Not on this hub: 401 with the error code RepoNotFound, as the hub answers without a token.
  error = failure_of([&] { asr::ModelStore::download(asr::ModelEngine::kFasterWhisper, "small", options()); });
  EXPECT_EQ(error.kind(), DownloadFailure::kNotFound) << error.what();
  EXPECT_NE(std::string(error.what()).find("Systran/faster-whisper-small"), std::string::npos) << error.what();
  EXPECT_FALSE(fs::exists(dir_ / "hub" / "models--Systran--faster-whisper-small" / "snapshots"));
}

TEST_F(HubDownload, GatedRepositoryNeedsHfTokenWhichStaysOnTheHub) {
  hub_->gated = true;
  auto error = failure_of([&] { fetch_tiny_en(options()); });
  EXPECT_EQ(error.kind(), DownloadFailure::kNeedsToken);
  EXPECT_NE(std::string(error.what()).find("HF_TOKEN"), std::string::npos) << error.what();

  // A wrong token ends in the same kind of error as a missing one, but its text must not repeat
  // the value.
  env_.set("HF_TOKEN", "hf_wrong");
  error = failure_of([&] { fetch_tiny_en(options()); });
  EXPECT_EQ(error.kind(), DownloadFailure::kNeedsToken);
  EXPECT_EQ(std::string(error.what()).find("hf_wrong"), std::string::npos) << "the token is never shown";

  env_.set("HF_TOKEN", hub_->token);
  // Drops the requests of the two failed attempts, the first of which had no token and would fail
  // the loop below.
  hub_->server().clear_requests();
  fetch_tiny_en(options());
  // Sent to the endpoint (127.0.0.1), never to the file store it redirects to (localhost).
  int with_token = 0;
  for (const auto& r : hub_->server().requests()) {
    const bool has = r.headers.count("authorization") > 0;
    // The path tells the two hosts apart: targets under /cdn/ belong to the file store, the rest
    // to the endpoint.
    if (r.target.starts_with("/cdn/")) {
      EXPECT_FALSE(has) << r.target;
    } else {
      EXPECT_TRUE(has) << r.target;
      ++with_token;
    }
  }
  // Keeps the loop from passing merely because few or no requests reached the endpoint.
  EXPECT_GE(with_token, 5);
  EXPECT_EQ(hub_->model_gets(), 1);
}

TEST_F(HubDownload, AStalledServerEndsWithATimeOutAndKeepsWhatArrived) {
  hub_->stall_model = true;  // each answer sends 1 MB, then nothing
  auto o = options();
  o.stall_timeout = std::chrono::milliseconds(2000);
  // One retry means two answers in all, each ending in a stall.
  o.retries = 1;
  const auto error = failure_of([&] { fetch_tiny_en(o); });
  EXPECT_EQ(error.kind(), DownloadFailure::kTimeout) << error.what();
  EXPECT_NE(std::string(error.what()).find("2 s sem enviar dados"), std::string::npos) << error.what();
  EXPECT_FALSE(snapshots_exist());
  ASSERT_TRUE(fs::exists(partial_model()));
  // Two answers of 1 MB each: 2 << 20 is 2097152 bytes. The first left bytes 0 to 1048575, so the
  // retry asks from 1048576.
  EXPECT_EQ(fs::file_size(partial_model()), 2u << 20);
  // The retry resumed where the first answer stalled.
  EXPECT_EQ(hub_->model_ranges(), (std::vector<std::string>{"", "bytes=1048576-"}));
}

TEST_F(HubDownload, CancelStopsMidWayAndTheNextRunResumes) {
  // Spreads the body over time, so that the cancel lands while model.bin is still arriving.
  hub_->model_piece_gap = std::chrono::milliseconds(20);
  auto o = options();
  std::uint64_t at_cancel = 0;
  o.progress = [&](const asr::DownloadProgress& p) {
    // The check on total_bytes keeps the cancel from firing while the total is still 0, when a
    // third of it would be 0 too and the first byte would pass the comparison.
    if (p.done_bytes > p.total_bytes / 3 && p.total_bytes > 0) {
      at_cancel = p.done_bytes;
      throw Cancelled{};
    }
  };
  EXPECT_THROW(fetch_tiny_en(o), Cancelled);
  EXPECT_FALSE(snapshots_exist());
  ASSERT_TRUE(fs::exists(partial_model()));
  // Read from the disk, because where exactly the cancel lands varies from run to run; the Range
  // of the next run must match this number.
  const auto kept = fs::file_size(partial_model());
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, files_.at("model.bin")->size());

  hub_->model_piece_gap = std::chrono::milliseconds(0);
  fetch_tiny_en(options());
  // Only the last range counts: the log still holds the request of the cancelled run.
  EXPECT_EQ(hub_->model_ranges().back(), "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(fs::file_size(blob("model.bin")), files_.at("model.bin")->size());
}

TEST_F(HubDownload, TwoDownloadsAtOnceShareOneWriter) {
  // The transfer must last long enough for the second thread to find the first one writing.
  hub_->model_piece_gap = std::chrono::milliseconds(15);
  // Atomic because both threads run the same callback. Which of them waits is left open; a and b
  // are read only after both joins.
  std::atomic<int> waiting_reports{0};
  auto o = options();
  o.progress = [&](const asr::DownloadProgress& p) {
    if (p.waiting) ++waiting_reports;
  };
  fs::path a, b;
  std::thread first([&] { a = fetch_tiny_en(o); });
  std::thread second([&] { b = fetch_tiny_en(o); });
  first.join();
  second.join();
  EXPECT_EQ(a, b);
  EXPECT_TRUE(fs::exists(a / "model.bin"));
  EXPECT_EQ(hub_->model_gets(), 1) << "the second waited for the first and used its file";
  EXPECT_GT(waiting_reports.load(), 0);
}

TEST_F(HubDownload, OfflineModeNeverConnects) {
  env_.set("HF_HUB_OFFLINE", "1");
  const auto error =
      failure_of([&] { asr::ModelStore::obtain(asr::ModelEngine::kFasterWhisper, "tiny.en", options()); });
  EXPECT_EQ(error.kind(), DownloadFailure::kOffline);
  EXPECT_NE(std::string(error.what()).find("HF_HUB_OFFLINE"), std::string::npos) << error.what();
  EXPECT_TRUE(hub_->server().requests().empty());
}

TEST_F(HubDownload, NoRoomOnDiskIsToldBeforeAnyByteIsFetched) {
  auto o = options();
  // A margin of 2^60 bytes is more than a disk has free, so the check fails without having to fill
  // one.
  o.free_space_margin = 1ull << 60;
  const auto error = failure_of([&] { fetch_tiny_en(o); });
  EXPECT_EQ(error.kind(), DownloadFailure::kDiskFull);
  EXPECT_NE(std::string(error.what()).find("Libere espaço"), std::string::npos) << error.what();
  EXPECT_EQ(hub_->model_gets(), 0);
  EXPECT_FALSE(snapshots_exist());
}

TEST_F(HubDownload, RedirectsToPlainHttpElsewhereAreRefused) {
  // The loopback hub also speaks plain http and its own redirects are followed, so it is the other
  // host that makes this one refused.
  hub_->model_location_override = "http://files.example.com/model.bin";
  const auto error = failure_of([&] { fetch_tiny_en(options()); });
  EXPECT_EQ(error.kind(), DownloadFailure::kRefused) << error.what();
  EXPECT_FALSE(snapshots_exist());
}

// Answers a hostile or broken hub might give: each ends in a message saying what was wrong,
// before a byte of model.bin is fetched or a folder named by the answer is made.
TEST_F(HubDownload, HostileAnswersAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::string revision, size, etag;
    const char* reason;
  };
  // A well-formed commit of 40 hex digits, so that the case using it can fail only because of its
  // siblings.
  const std::string commit = "0123456789abcdef0123456789abcdef01234567";
  // The commit names a folder and the ETag a blob, so "..", "a/b" or a path in them would lead to
  // places other than the intended entry in the cache. The largest 64-bit number is
  // 18446744073709551615; the oversized value has more digits and must be rejected, not wrapped.
  const std::vector<Case> cases = {
      {"not JSON", "<html>", "", "", "informação do repositório ilegível"},
      {"sha missing", R"({"siblings": [{"rfilename": "model.bin"}]})", "", "", "ilegível"},
      {"siblings not a list", R"({"sha": ")" + commit + R"(", "siblings": {"a": {"rfilename": "model.bin"}}})", "", "",
       "ilegível"},
      {"commit climbs out", R"({"sha": "..", "siblings": [{"rfilename": "model.bin"}]})", "", "",
       "identificador de revisão inválido"},
      {"commit with a slash", R"({"sha": "a/b", "siblings": [{"rfilename": "model.bin"}]})", "", "",
       "identificador de revisão inválido"},
      {"negative size", "", "-5", "", "tamanho inválido para model.bin"},
      {"size with letters", "", "12abc", "", "tamanho inválido para model.bin"},
      {"size beyond 64 bits", "", "99999999999999999999999", "", "tamanho inválido para model.bin"},
      {"ETag path", "", "", "../../../../etc/passwd", "ETag ausente ou inválido para model.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All three overrides are set in every round, so no fault of one case carries over into the
    // next.
    hub_->revision_body_override = c.revision;
    hub_->model_size_override = c.size;
    hub_->model_etag_override = c.etag;
    const auto error = failure_of([&] { fetch_tiny_en(options()); });
    EXPECT_EQ(error.kind(), DownloadFailure::kServer) << error.what();
    EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    EXPECT_EQ(hub_->model_gets(), 0);
    EXPECT_FALSE(snapshots_exist());
  }
}

TEST_F(HubDownload, NoServerMeansNoConnectionMessage) {
  // Replaces the endpoint with a port nobody listens on. The error kind is the same as in offline
  // mode, so the message is what tells the two apart.
  env_.set("HF_ENDPOINT", "http://127.0.0.1:" + std::to_string(kelvaro_pro::testing::TestHttpServer::unused_port()));
  const auto error = failure_of([&] { fetch_tiny_en(options()); });
  EXPECT_EQ(error.kind(), DownloadFailure::kOffline) << error.what();
  EXPECT_NE(std::string(error.what()).find("Não foi possível conectar"), std::string::npos) << error.what();
}

TEST_F(HubDownload, StatusListsSizesAndRemoveDeletesTheCopies) {
  using asr::ModelEngine;
  auto status = asr::ModelStore::status(ModelEngine::kFasterWhisper, "tiny.en");
  EXPECT_FALSE(status.installed);
  // The size of the download is known for a model that is not installed.
  EXPECT_GT(status.download_bytes, 70'000'000u);
  fetch_tiny_en(options());
  status = asr::ModelStore::status(ModelEngine::kFasterWhisper, "tiny.en");
  EXPECT_TRUE(status.installed);
  // The sum is exact: a blob and the link to it count once, and refs/main is not counted.
  EXPECT_EQ(status.bytes_on_disk, files_.at("model.bin")->size() + files_.at("config.json")->size() +
                                      files_.at("tokenizer.json")->size() + files_.at("vocabulary.txt")->size());
  const auto sizes = asr::ModelStore::sizes(ModelEngine::kFasterWhisper);
  EXPECT_EQ(sizes.front(), "tiny.en");
  // Pins the length of the size table, so adding or dropping a size means changing this number.
  EXPECT_EQ(sizes.size(), 19u);

  const auto removed = asr::ModelStore::remove(ModelEngine::kFasterWhisper, "tiny.en");
  EXPECT_FALSE(removed.empty());
  // The whole repository folder goes, with its blobs, links and references, not just the snapshot.
  EXPECT_FALSE(fs::exists(repo_dir()));
  EXPECT_FALSE(asr::ModelStore::status(ModelEngine::kFasterWhisper, "tiny.en").installed);
}

}  // namespace
