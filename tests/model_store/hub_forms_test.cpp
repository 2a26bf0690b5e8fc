// Models of either form from the loopback hub: a repository id in transformers form (one file or
// shards), fetched without the repository's other weights; a size whose faster-whisper
// repository the hub refuses, taken from its transformers repository; what a refusal says; and a
// download whose size nobody announces.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "asr/store/download_error.h"
#include "asr/store/model_store.h"
#include "hub_fixture.h"

namespace {

namespace fs = std::filesystem;
using asr::DownloadFailure;
using asr::ModelEngine;
using asr::ModelStore;

const std::string kFineTune = "org/whisper-fine-tune";
// Used twice: it names the snapshot folder and is the text expected inside refs/main.
const std::string kFineTuneCommit = "f1f1f1f1f1f1f1f1f1f1f1f1f1f1f1f1f1f1f1f1";

// Adds path and request helpers to the fixture. Tests compare paths the store returns with paths
// built here from the repository id, so the expected cache layout is spelled out independently of
// the store's own code.
class HubForms : public vp_test::HubFixture {
 protected:
  // "org/whisper-fine-tune" becomes "models--org--whisper-fine-tune". Only the first slash is
  // replaced, and an id without one makes replace throw std::out_of_range. Pass the id without its
  // "@revision", which would otherwise end up in the folder name.
  fs::path repo_dir_of(const std::string& repository) const {
    std::string folder = "models--" + repository;
    folder.replace(folder.find('/'), 1, "--");
    return dir_ / "hub" / folder;
  }
  // Directory order is unspecified, hence the sort. Expected lists must therefore be in byte
  // order: "model-00001-of-00002.safetensors" comes before "model.safetensors.index.json" because
  // '-' sorts before '.'. Entries of any kind are listed, so a leftover partial file in the
  // snapshot would show up too.
  std::vector<std::string> files_in(const fs::path& snapshot) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(snapshot)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Every file any request named, HEAD or GET, on the hub or its file store.
  bool asked_for(const std::string& name) const {
    // The leading slash makes the whole last path component match, so a request for
    // "my_vocab.json" does not count as one for "vocab.json". The answer covers only what is still
    // in the server's record, so ask before clear_requests().
    for (const auto& r : hub_->server().requests())
      if (r.target.ends_with("/" + name)) return true;
    return false;
  }
};

TEST_F(HubForms, ARepositoryIdInTransformersFormFetchesOnlyTheFilesThatFormUses) {
  const auto files = vp_test::transformers_files(3 << 20, /*sharded=*/false);
  hub_->add_repository(kFineTune, files, kFineTuneCommit);
  std::vector<asr::DownloadProgress> reports;
  auto o = options();
  // Keeps a copy of every report, because the checks need the last one after the download has
  // returned.
  o.progress = [&](const asr::DownloadProgress& p) { reports.push_back(p); };
  const fs::path snapshot = ModelStore::download(ModelEngine::kFasterWhisper, kFineTune, o);

  EXPECT_EQ(snapshot, repo_dir_of(kFineTune) / "snapshots" / kFineTuneCommit);
  EXPECT_EQ(files_in(snapshot), (std::vector<std::string>{"config.json", "generation_config.json", "model.safetensors",
                                                          "preprocessor_config.json", "tokenizer.json"}));
  // is_symlink looks at the entry itself while file_size follows it, so together they show a link
  // that leads to a complete blob. files.at() throws if the snapshot holds a name the repository
  // never offered.
  for (const auto& name : files_in(snapshot)) {
    EXPECT_TRUE(fs::is_symlink(snapshot / name)) << name;
    EXPECT_EQ(fs::file_size(snapshot / name), files.at(name)->size()) << name;
  }
  // read_symlink returns the link's text unresolved. From snapshots/<commit>/ two steps up is the
  // repository folder, so the link reaches blobs/<etag> without naming the cache's absolute
  // location.
  EXPECT_EQ(fs::read_symlink(snapshot / "model.safetensors"),
            fs::path("../../blobs") / hub_->file(kFineTune, "model.safetensors").etag);
  // vocab.json and merges.txt belong to this form but are not needed when tokenizer.json is there.
  // HEAD requests count as well, so even probing one of these files fails the check.
  for (const char* other : {"pytorch_model.bin", "tf_model.h5", "flax_model.msgpack", "vocab.json", "merges.txt"})
    EXPECT_FALSE(asked_for(other)) << other;
  // If the ref file is missing, getline leaves the string empty and the comparison below fails.
  std::ifstream ref(repo_dir_of(kFineTune) / "refs" / "main");
  std::string commit;
  std::getline(ref, commit);
  EXPECT_EQ(commit, kFineTuneCommit);
  // Fatal on purpose: back() on an empty vector is undefined behaviour.
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().model, kFineTune);
  EXPECT_EQ(reports.back().done_bytes, reports.back().total_bytes);
  // The source is filled when a size is served from another repository; a repository asked for by
  // its own id leaves it empty.
  EXPECT_TRUE(reports.back().source.empty());

  // Found by its id from now on, without asking the hub; removed by its id.
  hub_->server().clear_requests();
  // An empty request list proves something only because the record was cleared just before;
  // otherwise the download's own requests would still be in it.
  EXPECT_EQ(ModelStore::obtain(ModelEngine::kFasterWhisper, kFineTune, options()), snapshot);
  EXPECT_TRUE(hub_->server().requests().empty());
  EXPECT_TRUE(ModelStore::status(ModelEngine::kFasterWhisper, kFineTune).installed);
  // A non-empty result means something was removed. The whole repository folder has to go, with
  // refs and blobs, not just the snapshot.
  EXPECT_FALSE(ModelStore::remove(ModelEngine::kFasterWhisper, kFineTune).empty());
  EXPECT_FALSE(fs::exists(repo_dir_of(kFineTune)));
}

TEST_F(HubForms, ShardsAndARevisionOfARepositoryId) {
  const auto files = vp_test::transformers_files(3 << 20, /*sharded=*/true);
  const std::string commit = "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a";
  // The last argument registers the files under revision "v2", which is the part after '@' in the
  // name downloaded next.
  hub_->add_repository("org/sharded", files, commit, "v2");
  const fs::path snapshot = ModelStore::download(ModelEngine::kFasterWhisper, "org/sharded@v2", options());
  EXPECT_EQ(files_in(snapshot),
            (std::vector<std::string>{"config.json", "generation_config.json", "model-00001-of-00002.safetensors",
                                      "model-00002-of-00002.safetensors", "model.safetensors.index.json",
                                      "preprocessor_config.json", "tokenizer.json"}));
  // The revision has its own ref; "main" was never asked for.
  std::ifstream ref(repo_dir_of("org/sharded") / "refs" / "v2");
  std::string pointed;
  std::getline(ref, pointed);
  EXPECT_EQ(pointed, commit);
  // A stray refs/main would make the bare id "org/sharded" resolve to a revision that was not
  // requested as its default.
  EXPECT_FALSE(fs::exists(repo_dir_of("org/sharded") / "refs" / "main"));
  EXPECT_EQ(ModelStore::find(ModelEngine::kFasterWhisper, "org/sharded@v2"), snapshot);

  // A revision the repository does not have is not found.
  const auto error =
      failure_of([&] { ModelStore::download(ModelEngine::kFasterWhisper, "org/sharded@v9", options()); });
  // The repository itself exists on the hub, so this pins down that a missing revision alone is
  // enough for kNotFound.
  EXPECT_EQ(error.kind(), DownloadFailure::kNotFound) << error.what();
}

TEST_F(HubForms, ASizeTheHubRefusesComesFromItsTransformersRepository) {
  struct Case {
    const char* what;
    int status;
    std::string body, type;
    std::vector<std::string> headers;
  };
  const Case cases[] = {
      {"403 in plain text", 403, "Container policy allows only some Hugging Face models", "text/plain", {}},
      {"401 for a gated repository",
       401,
       R"({"error":"Access to model is restricted."})",
       "application/json",
       {"X-Error-Code: GatedRepo"}},
      {"404", 404, R"({"error":"Repository not found"})", "application/json", {"X-Error-Code: RepoNotFound"}},
  };
  const auto files = vp_test::transformers_files(2 << 20, false);
  // Registered once and left in place for all cases; only the faster-whisper repository is
  // refused.
  hub_->add_repository("openai/whisper-tiny.en", files, kFineTuneCommit);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one cache, so the model fetched in the previous pass has to go before the
    // next download. The first pass makes this call before anything has been downloaded.
    ModelStore::remove(ModelEngine::kFasterWhisper, "tiny.en");
    hub_->refuse("Systran/faster-whisper-tiny.en", c.status, c.body, c.type, c.headers);
    std::vector<asr::DownloadProgress> reports;
    auto o = options();
    o.progress = [&](const asr::DownloadProgress& p) { reports.push_back(p); };
    const fs::path snapshot = ModelStore::download(ModelEngine::kFasterWhisper, "tiny.en", o);
    // The files are stored under the repository they came from, not under the one that was
    // refused, and the snapshot carries that repository's commit.
    EXPECT_EQ(snapshot, repo_dir_of("openai/whisper-tiny.en") / "snapshots" / kFineTuneCommit);
    EXPECT_TRUE(fs::exists(snapshot / "model.safetensors"));
    EXPECT_FALSE(fs::exists(repo_dir() / "snapshots"));
    // The progress says which repository it took.
    ASSERT_FALSE(reports.empty());
    // The model keeps the name the caller used, while the source names the repository that
    // delivered it.
    EXPECT_EQ(reports.back().model, "tiny.en");
    EXPECT_EQ(reports.back().source, "openai/whisper-tiny.en");
    // A later lookup by size must also reach the transformers snapshot, or the model would be
    // downloaded but never found.
    EXPECT_EQ(ModelStore::find(ModelEngine::kFasterWhisper, "tiny.en"), snapshot);
  }
}

TEST_F(HubForms, ARefusalSaysWhatTheServerSaidAndWhatTheUserCanDo) {
  struct Case {
    const char* what;
    int status;
    std::string body, type;
    std::vector<std::string> headers;
    DownloadFailure kind;
    std::vector<std::string> said;    // in the message
    std::vector<std::string> unsaid;  // never in the message
  };
  // Escape and bell characters around a word, then 5000 letters. The message must contain "buy
  // AAAA", so the control characters vanish without splitting the text, and must end the quote
  // with "…»". A run of 400 letters must not appear, which bounds how much of the server's text is
  // kept.
  const std::string hostile = "\x1b[31mbuy\x07 " + std::string(5000, 'A');
  // Status alone does not decide the kind: a plain 403 is kForbidden, a 403 with the GatedRepo
  // code is kNeedsToken, and a 401 is kNeedsToken even without a code. The quoted words may come
  // from a plain body, the "error" member of a JSON body or the X-Error-Message header; an HTML
  // page is not quoted. The expected phrases are matched literally, so rewording the messages
  // means changing this table.
  const Case cases[] = {
      {"403 in plain text",
       403,
       "Container policy allows only some Hugging Face models",
       "text/plain",
       {},
       DownloadFailure::kForbidden,
       {"«Container policy allows only some Hugging Face models»", "403", "Escolha outro modelo", "pasta de um modelo"},
       {"HF_TOKEN", "autenticação"}},
      {"403 for a gated repository",
       403,
       R"({"error":"Access to model org/model is restricted and you are not in the authorized list."})",
       "application/json",
       {"X-Error-Code: GatedRepo"},
       DownloadFailure::kNeedsToken,
       {"HF_TOKEN", "«Access to model org/model is restricted"},
       {}},
      {"401",
       401,
       R"({"error":"Invalid credentials in Authorization header"})",
       "application/json",
       {},
       DownloadFailure::kNeedsToken,
       {"HF_TOKEN", "Invalid credentials"},
       {}},
      {"403 with its words in X-Error-Message",
       403,
       "",
       "text/plain",
       {"X-Error-Message: Rate limit for this IP"},
       DownloadFailure::kForbidden,
       {"«Rate limit for this IP»"},
       {"HF_TOKEN"}},
      {"403 with an HTML page",
       403,
       "<html><body>Forbidden by policy</body></html>",
       "text/html",
       {},
       DownloadFailure::kForbidden,
       {"403"},
       {"<html>", "HF_TOKEN"}},
      {"403 with escapes and 5 KB of text",
       403,
       hostile,
       "text/plain",
       {},
       DownloadFailure::kForbidden,
       {"buy AAAA", "…»"},
       {"\x1b", "\x07", std::string(400, 'A')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // No cleanup is needed between cases, since every download here fails and org/model is never
    // added to the hub.
    hub_->refuse("org/model", c.status, c.body, c.type, c.headers);
    const auto error = failure_of([&] { ModelStore::download(ModelEngine::kFasterWhisper, "org/model", options()); });
    EXPECT_EQ(error.kind(), c.kind) << error.what();
    for (const auto& text : c.said) EXPECT_NE(std::string(error.what()).find(text), std::string::npos) << error.what();
    for (const auto& text : c.unsaid)
      EXPECT_EQ(std::string(error.what()).find(text), std::string::npos) << error.what();
  }
  // Both repositories of a size refused: both are named, with the server's words.
  hub_->refuse("Systran/faster-whisper-tiny.en", 403, "Container policy", "text/plain");
  hub_->refuse("openai/whisper-tiny.en", 403, "Container policy", "text/plain");
  // Refusing the first repository alone would lead to the second, as the test above shows, so an
  // error for a size arises here only with both refused.
  const auto error = failure_of([&] { ModelStore::download(ModelEngine::kFasterWhisper, "tiny.en", options()); });
  EXPECT_EQ(error.kind(), DownloadFailure::kForbidden);
  for (const char* text : {"Systran/faster-whisper-tiny.en", "openai/whisper-tiny.en", "«Container policy»"})
    EXPECT_NE(std::string(error.what()).find(text), std::string::npos) << error.what();
}

TEST_F(HubForms, ADownloadOfUnknownSizeReportsBytesWithoutATotal) {
  hub_->unannounced_model_size = true;  // no X-Linked-Size, a chunked body without a length
  std::vector<asr::DownloadProgress> reports;
  auto o = options();
  o.progress = [&](const asr::DownloadProgress& p) { reports.push_back(p); };
  const fs::path snapshot = ModelStore::download(ModelEngine::kFasterWhisper, "tiny.en", o);
  // With no announced length, the finished file's size is the evidence that the chunked body was
  // read to its end.
  EXPECT_EQ(fs::file_size(snapshot / "model.bin"), files_.at("model.bin")->size());
  ASSERT_FALSE(reports.empty());
  // Zero stands for an unknown total, and without a total no remaining time can be given. This
  // must hold in every report, not just the last one.
  for (const auto& p : reports) {
    EXPECT_EQ(p.total_bytes, 0u) << "the small files' sizes are no total for the whole";
    EXPECT_FALSE(p.seconds_left);
  }
  // At least, not exactly: the smaller files fetched alongside may be counted too.
  EXPECT_GE(reports.back().done_bytes, files_.at("model.bin")->size());
}

}  // namespace
