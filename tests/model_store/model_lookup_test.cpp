// Model names to folders and files on disk, as the store owns them: size names in the hub cache
// (the faster-whisper repository), the program's own folder and the hub cache again (the
// transformers repository), hub
// repository ids with their revisions, plain paths of either form, and what is said when nothing
// is there.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "asr/store/cache_locations.h"
#include "asr/store/model_folder.h"
#include "asr/store/model_names.h"
#include "asr/store/model_store.h"
#include "scoped_env.h"

namespace {

namespace fs = std::filesystem;
using asr::ModelEngine;
using asr::ModelStore;

// Fixes the engine for the lookup tests. It throws when nothing is found, while ModelStore::find
// returns an empty result, so the tests choose between them by the outcome they expect.
fs::path locate(const std::string& name) { return ModelStore::locate(ModelEngine::kFasterWhisper, name); }

// A folder per process and test, so tests running side by side do not see each other's models.
class TempDir {
 public:
  // current_test_info() is null outside a running test, so build this inside a test or as a
  // fixture member, never as a global. Clearing the path first removes what an earlier process
  // with the same id may have left.
  TempDir()
      : path_(fs::temp_directory_path() / ("vp_lookup_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  // The error_code overload keeps a failed cleanup from throwing out of the destructor.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const std::string& p) const { return path_ / p; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Creates missing parent folders and replaces an existing file's content. The temporary stream
// closes at the end of the statement, so the text is on disk before the next step looks for it.
void write(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// One file is enough for this form to be recognised; its content "x" is no real model, since
// lookups here are not expected to load anything.
void make_ctranslate2_dir(const fs::path& dir) { write(dir / "model.bin"); }

// This form needs both files: weights without config.json are rejected further down.
void make_transformers_dir(const fs::path& dir) {
  write(dir / "config.json", "{}");
  write(dir / "model.safetensors");
}

// models--Owner--name/refs/<ref> + snapshots/<hash>/, with a stale snapshot beside it.
fs::path make_hub_model(const fs::path& hub, const std::string& repository, const std::string& hash,
                        bool transformers = false, const std::string& ref = "main") {
  const auto root = hub / asr::hub_repo_folder(repository);
  // The ref file holds the snapshot's folder name; lookups go from the ref to the hash to
  // snapshots/<hash>. Calling this again for the same repository with another ref and hash adds a
  // second snapshot beside the first.
  write(root / "refs" / ref, hash);
  const auto snapshot = root / "snapshots" / hash;
  transformers ? make_transformers_dir(snapshot) : make_ctranslate2_dir(snapshot);
  // The stale snapshot is a complete model that no ref points to. A lookup that took whichever
  // snapshot it met first, instead of following the ref, could return this one and fail the test.
  make_ctranslate2_dir(root / "snapshots" / "0000stale");
  return snapshot;
}

// Members are destroyed in reverse order, so env_ goes while the folder of tmp_ still exists.
class ModelLookup : public ::testing::Test {
 protected:
  // HOME points into the temporary folder so that default locations land there. The other
  // variables are cleared because each can redirect the search, and a value from the developer's
  // shell would change the results.
  void SetUp() override {
    env_.set("HOME", tmp_.path().string());
    for (const char* v : {"HF_HUB_CACHE", "HF_HOME", "XDG_CACHE_HOME", "VP_MODELS_DIR"}) env_.set(v, std::nullopt);
  }
  TempDir tmp_;
  vp_test::ScopedEnv env_;
};

TEST(ModelNames, EverySizeHasItsRepositories) {
  struct Case {
    const char* size;
    const char* ctranslate2;
    const char* transformers;
  };
  // "large" and "large-v3" share their repositories, as do "turbo" and "large-v3-turbo"; either
  // name must give the same pair.
  const Case cases[] = {
      {"tiny.en", "Systran/faster-whisper-tiny.en", "openai/whisper-tiny.en"},
      {"base", "Systran/faster-whisper-base", "openai/whisper-base"},
      {"small", "Systran/faster-whisper-small", "openai/whisper-small"},
      {"medium", "Systran/faster-whisper-medium", "openai/whisper-medium"},
      {"large", "Systran/faster-whisper-large-v3", "openai/whisper-large-v3"},
      {"large-v3", "Systran/faster-whisper-large-v3", "openai/whisper-large-v3"},
      {"large-v2", "Systran/faster-whisper-large-v2", "openai/whisper-large-v2"},
      {"turbo", "mobiuslabsgmbh/faster-whisper-large-v3-turbo", "openai/whisper-large-v3-turbo"},
      {"large-v3-turbo", "mobiuslabsgmbh/faster-whisper-large-v3-turbo", "openai/whisper-large-v3-turbo"},
      {"distil-large-v3", "Systran/faster-distil-whisper-large-v3", "distil-whisper/distil-large-v3"},
      {"distil-small.en", "Systran/faster-distil-whisper-small.en", "distil-whisper/distil-small.en"},
  };
  for (const auto& c : cases) {
    const auto entry = asr::model_size_name(c.size);
    // Fatal, because the lines below dereference the entry.
    ASSERT_TRUE(entry) << c.size;
    EXPECT_EQ(entry->ctranslate2_repo, c.ctranslate2) << c.size;
    EXPECT_EQ(entry->transformers_repo, c.transformers) << c.size;
    EXPECT_GT(entry->ctranslate2_bytes, 0u) << c.size;
  }
  EXPECT_FALSE(asr::model_size_name("huge"));
  // Counts all accepted names, aliases included, so adding one means raising this number. The
  // offered list below is much shorter, and its order is checked too.
  EXPECT_EQ(ModelStore::sizes(ModelEngine::kFasterWhisper).size(), 19u);
  EXPECT_EQ(asr::offered_model_sizes(),
            (std::vector<std::string>{"tiny", "base", "small", "medium", "large-v3", "large-v3-turbo"}));
}

TEST(ModelNames, RepositoryIdsAreReadStrictly) {
  const auto id = asr::RepositoryId::parse("openai/whisper-small");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->repository, "openai/whisper-small");
  EXPECT_EQ(id->revision, "main");
  // Dots, hyphens and underscores are allowed inside the name, and '@' separates the revision:
  // "org/fine-tune.pt-br_v2" and "v1.0". text() must put the two together again.
  const auto pinned = asr::RepositoryId::parse("org/fine-tune.pt-br_v2@v1.0");
  ASSERT_TRUE(pinned);
  EXPECT_EQ(pinned->repository, "org/fine-tune.pt-br_v2");
  EXPECT_EQ(pinned->revision, "v1.0");
  EXPECT_EQ(pinned->text(), "org/fine-tune.pt-br_v2@v1.0");
  // Both parts of an id become a folder name and the revision becomes a file name under refs.
  // Hence exactly one slash, no empty, "." or ".." part, no leading '-' or '.', no spaces, and a
  // revision that is neither empty nor a path. "small" has to fail here so that it can remain a
  // size name.
  for (const char* bad : {"small", "/abs/path", "a/b/c", "../x", "a/..", "./a", "a/", "/a", "a b/c", "a/b@", "a/b@x/y",
                          "a/b@..", "-a/b", ".a/b", "a/b c", "~/models/x"})
    EXPECT_FALSE(asr::RepositoryId::parse(bad)) << bad;
}

// The steps build on each other: models placed earlier stay where they are while another variable
// is set. Each new result therefore shows that the later location wins, not merely that it is
// searched. Reordering the steps would lose that.
TEST_F(ModelLookup, SizesAreSearchedInTheHubCacheInEitherFormThenTheOwnFolder) {
  // Default hub cache under HOME.
  const auto base = make_hub_model(tmp_ / ".cache/huggingface/hub", "Systran/faster-whisper-base", "abc123");
  EXPECT_EQ(locate("base"), base);

  // XDG_CACHE_HOME/huggingface/hub, as huggingface_hub reads it.
  const auto via_xdg = make_hub_model(tmp_ / "xdg/huggingface/hub", "Systran/faster-whisper-base", "x1");
  env_.set("XDG_CACHE_HOME", (tmp_ / "xdg").string());
  EXPECT_EQ(locate("base"), via_xdg);

  // HF_HOME/hub, then HF_HUB_CACHE, each taking precedence.
  const auto via_home = make_hub_model(tmp_ / "hfhome/hub", "Systran/faster-whisper-base", "def456");
  // HF_HOME gets "hub" appended and XDG_CACHE_HOME gets "huggingface/hub", while HF_HUB_CACHE
  // below names the hub folder itself.
  env_.set("HF_HOME", (tmp_ / "hfhome").string());
  EXPECT_EQ(locate("base"), via_home);
  const auto turbo = make_hub_model(tmp_ / "cache", "mobiuslabsgmbh/faster-whisper-large-v3-turbo", "789");
  env_.set("HF_HUB_CACHE", (tmp_ / "cache").string());
  EXPECT_EQ(locate("turbo"), turbo);

  // The transformers checkpoint of a size, when the faster-whisper one is absent; both names of
  // one size find it; the faster-whisper one wins when both are there.
  const auto openai_turbo =
      make_hub_model(tmp_ / "cache", "openai/whisper-large-v3-turbo", "t1", /*transformers=*/true);
  // Deletes the whole repository folder, stale snapshot included, so that only the transformers
  // checkpoint can answer for this size.
  fs::remove_all(tmp_ / "cache" / "models--mobiuslabsgmbh--faster-whisper-large-v3-turbo");
  EXPECT_EQ(locate("large-v3-turbo"), openai_turbo);
  EXPECT_EQ(locate("turbo"), openai_turbo);
  const auto small_ct2 = make_hub_model(tmp_ / "cache", "Systran/faster-whisper-small", "s1");
  make_hub_model(tmp_ / "cache", "openai/whisper-small", "s2", true);
  // Both forms are now in the same cache, under different repositories, so the result depends on
  // precedence alone.
  EXPECT_EQ(locate("small"), small_ct2);

  // The program's folder: ~/.vocalune-pro/models/<name>, or VP_MODELS_DIR/<name>, either form.
  // The program's own folder comes before the transformers checkpoint in the cache.
  make_hub_model(tmp_ / "cache", "openai/whisper-medium", "m1", true);
  // Checked before the own folder exists, to show that the checkpoint can be found; the next
  // lookup then shows it losing to the own folder.
  EXPECT_EQ(locate("medium"), tmp_ / "cache" / "models--openai--whisper-medium" / "snapshots" / "m1");
  make_ctranslate2_dir(tmp_ / ".vocalune-pro/models/medium");
  EXPECT_EQ(locate("medium"), tmp_ / ".vocalune-pro/models/medium");
  make_transformers_dir(tmp_ / "mine/medium");
  // The default folder under HOME still holds a "medium", so this shows the variable replacing
  // that location.
  env_.set("VP_MODELS_DIR", (tmp_ / "mine").string());
  EXPECT_EQ(locate("medium"), tmp_ / "mine/medium");
  EXPECT_EQ(ModelStore::find(ModelEngine::kFasterWhisper, "medium"), tmp_ / "mine/medium");

  // A folder given as a path is taken as is, in either form.
  make_ctranslate2_dir(tmp_ / "custom model");
  EXPECT_EQ(locate((tmp_ / "custom model").string()), tmp_ / "custom model");
  make_transformers_dir(tmp_ / "fine-tune");
  EXPECT_EQ(locate((tmp_ / "fine-tune").string()), tmp_ / "fine-tune");
}

TEST_F(ModelLookup, RepositoryIdsAreFoundInTheHubCacheByRevision) {
  env_.set("HF_HUB_CACHE", (tmp_ / "hub").string());
  const auto main = make_hub_model(tmp_ / "hub", "org/fine-tune", "1111111111111111111111111111111111111111", true);
  EXPECT_EQ(locate("org/fine-tune"), main);
  EXPECT_TRUE(ModelStore::is_downloadable(ModelEngine::kFasterWhisper, "org/fine-tune"));
  // Repository ids are accepted for one engine only; the same text is no downloadable name for the
  // other.
  EXPECT_FALSE(ModelStore::is_downloadable(ModelEngine::kOpenAiWhisper, "org/fine-tune"));
  // A tag names its own snapshot through refs/<tag>; a commit names its snapshot directly.
  const auto tagged =
      make_hub_model(tmp_ / "hub", "org/fine-tune", "2222222222222222222222222222222222222222", true, "v2");
  // Both snapshots now lie in one repository folder. The bare id must still follow refs/main and
  // not drift to the newer one.
  EXPECT_EQ(locate("org/fine-tune@v2"), tagged);
  EXPECT_EQ(locate("org/fine-tune"), main);
  // No ref file has this name, so the lookup has to try snapshots/<commit> itself.
  EXPECT_EQ(locate("org/fine-tune@1111111111111111111111111111111111111111"), main);
  // An unknown revision must fail and not fall back to main, which would silently load different
  // weights.
  EXPECT_THROW(locate("org/fine-tune@v3"), std::runtime_error);

  // A sharded checkpoint counts once every shard its index names is there.
  const auto sharded = tmp_ / "hub" / asr::hub_repo_folder("org/big") / "snapshots" / "c0";
  write(tmp_ / "hub" / asr::hub_repo_folder("org/big") / "refs" / "main", "c0");
  write(sharded / "config.json", "{}");
  // The index maps tensor names to the files that hold them; two tensors in two files make two
  // shards that must be present.
  write(sharded / "model.safetensors.index.json",
        R"({"weight_map": {"a": "model-00001-of-00002.safetensors", "b": "model-00002-of-00002.safetensors"}})");
  write(sharded / "model-00001-of-00002.safetensors");
  // With one of two shards on disk the model counts as absent, so a half-finished download is not
  // taken for an installed model. Writing the second shard is all that changes before the next
  // check.
  EXPECT_FALSE(ModelStore::find(ModelEngine::kFasterWhisper, "org/big"));
  write(sharded / "model-00002-of-00002.safetensors");
  EXPECT_EQ(ModelStore::find(ModelEngine::kFasterWhisper, "org/big"), sharded);
  // An index that points outside its folder makes no model.
  write(sharded / "model.safetensors.index.json", R"({"weight_map": {"a": "../../../../etc/passwd"}})");
  EXPECT_FALSE(asr::complete_model_form(sharded));

  // A folder that exists under a name like an id is a folder.
  fs::current_path(tmp_.path());
  // Relative names are resolved against the working directory, which was moved into the temporary
  // folder for this. Without the folder, "models/mine" would read as owner "models" and name
  // "mine".
  make_transformers_dir(tmp_ / "models" / "mine");
  EXPECT_FALSE(ModelStore::repository_id(ModelEngine::kFasterWhisper, "models/mine"));
  EXPECT_EQ(fs::absolute(locate("models/mine")), tmp_ / "models" / "mine");
}

TEST_F(ModelLookup, ReportsWhereItLookedOrRejectsTheName) {
  env_.set("HF_HUB_CACHE", (tmp_ / "hub").string());
  env_.set("VP_MODELS_DIR", (tmp_ / "models").string());
  // EXPECT_THROW would show the type but not the text, so the exception is caught by hand. FAIL()
  // covers the case where locate returns normally.
  try {
    locate("medium");
    FAIL() << "found a model that is not there";
  } catch (const std::runtime_error& e) {
    const std::string msg = e.what();
    EXPECT_NE(msg.find("medium"), std::string::npos) << msg;
    // A size has three places to look here: its two repositories in the hub cache and the own
    // folder. The message must give the full path of each, so that a user can see where a model
    // was expected.
    EXPECT_NE(msg.find((tmp_ / "hub" / "models--Systran--faster-whisper-medium").string()), std::string::npos) << msg;
    EXPECT_NE(msg.find((tmp_ / "hub" / "models--openai--whisper-medium").string()), std::string::npos) << msg;
    EXPECT_NE(msg.find((tmp_ / "models" / "medium").string()), std::string::npos) << msg;
  }
  try {
    locate("org/absent");
    FAIL() << "found a model that is not there";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("models--org--absent"), std::string::npos) << e.what();
  }
  // A path that does not hold a model, or holds only part of one.
  EXPECT_THROW(locate((tmp_ / "nothing/here").string()), std::runtime_error);
  // Weights alone: config.json is missing, so the folder is no complete transformers model.
  write(tmp_ / "half" / "model.safetensors");
  EXPECT_THROW(locate((tmp_ / "half").string()), std::runtime_error);
  // Names that would escape the model folder or are no name at all.
  EXPECT_THROW(locate(""), std::invalid_argument);
  // The two exception types are unrelated below std::exception: a handler for runtime_error
  // catches this one but not the invalid_argument thrown for an empty name.
  EXPECT_THROW(locate(".."), std::runtime_error);
  // A name that fits neither a size nor an id yields no candidate paths, so the ".." is never
  // joined to a folder.
  EXPECT_TRUE(ModelStore::search_paths(ModelEngine::kFasterWhisper, "a/../b").empty());
}

TEST(ModelFolder, EachFormFetchesOnlyTheFilesItUses) {
  const std::vector<std::string> ctranslate2 = {"README.md",      "config.json",    "model.bin",
                                                "tokenizer.json", "vocabulary.txt", "preprocessor_config.json"};
  auto files = asr::files_to_fetch(ctranslate2);
  ASSERT_TRUE(files);
  EXPECT_EQ(files->form, asr::ModelForm::kCTranslate2);
  // The listing's order is kept, except that model.bin moves to the end. Since model.bin alone
  // makes a folder count as this form, a folder filled in this order is recognised only once the
  // other files are there.
  EXPECT_EQ(files->files, (std::vector<std::string>{"config.json", "tokenizer.json", "vocabulary.txt",
                                                    "preprocessor_config.json", "model.bin"}));

  const std::vector<std::string> transformers = {
      "README.md",          "added_tokens.json",       "config.json",
      "flax_model.msgpack", "generation_config.json",  "merges.txt",
      "model.safetensors",  "normalizer.json",         "preprocessor_config.json",
      "pytorch_model.bin",  "special_tokens_map.json", "tf_model.h5",
      "tokenizer.json",     "tokenizer_config.json",   "vocab.json"};
  files = asr::files_to_fetch(transformers);
  ASSERT_TRUE(files);
  EXPECT_EQ(files->form, asr::ModelForm::kTransformers);
  // tokenizer.json makes vocab.json, merges.txt and added_tokens.json unnecessary. Of the weights
  // only the safetensors file is taken, and config.json and the weights, which together mark the
  // form, close the list.
  EXPECT_EQ(files->files,
            (std::vector<std::string>{"generation_config.json", "normalizer.json", "preprocessor_config.json",
                                      "special_tokens_map.json", "tokenizer.json", "tokenizer_config.json",
                                      "config.json", "model.safetensors"}));

  // Without tokenizer.json the byte-pair files; shards with their index, the index last.
  files = asr::files_to_fetch({"config.json", "vocab.json", "merges.txt", "added_tokens.json",
                               "model-00002-of-00002.safetensors", "model-00001-of-00002.safetensors",
                               "model.safetensors.index.json", "pytorch_model.bin.index.json"});
  ASSERT_TRUE(files);
  // The shards keep the order they were listed in, here 2 before 1; they are not sorted. With the
  // index after them, a folder filled in this order has no index until its shards are there. The
  // PyTorch index is ignored.
  EXPECT_EQ(files->files,
            (std::vector<std::string>{"vocab.json", "merges.txt", "added_tokens.json", "config.json",
                                      "model-00002-of-00002.safetensors", "model-00001-of-00002.safetensors",
                                      "model.safetensors.index.json"}));

  // PyTorch weights only, or no config: no form this program reads.
  EXPECT_FALSE(asr::files_to_fetch({"config.json", "pytorch_model.bin", "tokenizer.json"}));
  // Weights and a tokenizer do not make up for a missing config.json, just as config.json does not
  // make up for missing safetensors weights in the check before.
  EXPECT_FALSE(asr::files_to_fetch({"model.safetensors", "tokenizer.json"}));
}

}  // namespace
