// Size names to model folders: the hub cache layout, the program's own folder, plain paths.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "asr/models/model_locator.h"
#include "test_support.h"

namespace {

// Sets environment variables for one test and restores them afterwards.
class ScopedEnv {
 public:
  // An empty optional removes the variable, which is not the same as setting it to empty text. The
  // old value is saved only the first time a name is seen: HF_HOME is changed twice in one test,
  // and saving again would restore the test's own value.
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      // The text is copied at once, since the pointer from getenv may no longer be valid after the
      // setenv below.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  // Names that had no value before are unset again. The tests declare this object after TempDir,
  // so it is destroyed first, and HOME stops pointing at the temporary folder before the TempDir
  // object goes.
  ~ScopedEnv() {
    for (const auto& [k, v] : saved_) {
      if (v)
        ::setenv(k.c_str(), v->c_str(), 1);
      else
        ::unsetenv(k.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// One byte is enough for model.bin, because these tests check which folder is found and never load
// the file.
void make_model_dir(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "model.bin") << "x";
}

// models--Owner--name/refs/main + snapshots/<hash>/model.bin
std::filesystem::path make_hub_model(const std::filesystem::path& hub, const std::string& repo_folder,
                                     const std::string& hash) {
  const auto root = hub / repo_folder;
  std::filesystem::create_directories(root / "refs");
  // The hash is written without a line break, and it must equal the name of the snapshot folder
  // that should be found.
  std::ofstream(root / "refs" / "main") << hash;
  make_model_dir(root / "snapshots" / hash);
  // A stale snapshot that refs/main does not point to.
  make_model_dir(root / "snapshots" / "0000stale");
  return root / "snapshots" / hash;
}

}  // namespace

TEST(ModelLocator, MapsSizeNamesToTheirRepositories) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"tiny.en", "Systran/faster-whisper-tiny.en"},
      {"base", "Systran/faster-whisper-base"},
      {"large", "Systran/faster-whisper-large-v3"},
      {"large-v3", "Systran/faster-whisper-large-v3"},
      {"large-v2", "Systran/faster-whisper-large-v2"},
      {"turbo", "mobiuslabsgmbh/faster-whisper-large-v3-turbo"},
      {"large-v3-turbo", "mobiuslabsgmbh/faster-whisper-large-v3-turbo"},
      {"distil-large-v3", "Systran/faster-distil-whisper-large-v3"},
      {"distil-small.en", "Systran/faster-distil-whisper-small.en"},
  };
  // value_or turns an unknown size into "?", so the comparison fails with the size printed instead
  // of reading an empty optional.
  for (const auto& [size, repo] : table) EXPECT_EQ(asr::hub_repository(size).value_or("?"), repo) << size;
  EXPECT_FALSE(asr::hub_repository("huge"));
}

TEST(ModelLocator, SearchesHubCacheThenOwnFolder) {
  asr_test::TempDir tmp;
  ScopedEnv env;
  // HOME moves to the temporary folder and the other variables are cleared, so models installed on
  // the machine cannot affect the result. The steps below build on one another: earlier folders
  // and variables stay in place, so the order matters.
  env.set("HOME", tmp.path().string());
  env.set("HF_HUB_CACHE", std::nullopt);
  env.set("HF_HOME", std::nullopt);
  env.set("XDG_CACHE_HOME", std::nullopt);
  env.set("VP_MODELS_DIR", std::nullopt);

  // Default hub cache under HOME.
  const auto base = make_hub_model(tmp / ".cache/huggingface/hub", "models--Systran--faster-whisper-base", "abc123");
  EXPECT_EQ(asr::locate_model("base"), base);

  // XDG_CACHE_HOME/huggingface/hub, as huggingface_hub reads it.
  const auto via_xdg = make_hub_model(tmp / "xdg/huggingface/hub", "models--Systran--faster-whisper-base", "x1");
  env.set("XDG_CACHE_HOME", (tmp / "xdg").string());
  EXPECT_EQ(asr::locate_model("base"), via_xdg);

  // HF_HOME/hub, then HF_HUB_CACHE, each taking precedence.
  const auto via_home = make_hub_model(tmp / "hfhome/hub", "models--Systran--faster-whisper-base", "def456");
  env.set("HF_HOME", (tmp / "hfhome").string());
  EXPECT_EQ(asr::locate_model("base"), via_home);
  // Only this cache holds turbo, so finding it shows that HF_HUB_CACHE is read.
  const auto turbo = make_hub_model(tmp / "cache", "models--mobiuslabsgmbh--faster-whisper-large-v3-turbo", "789");
  env.set("HF_HUB_CACHE", (tmp / "cache").string());
  EXPECT_EQ(asr::locate_model("turbo"), turbo);

  // The program's folder: ~/.vocalune-pro/models/<name>, or VP_MODELS_DIR/<name>.
  make_model_dir(tmp / ".vocalune-pro/models/small");
  EXPECT_EQ(asr::locate_model("small"), tmp / ".vocalune-pro/models/small");
  make_model_dir(tmp / "mine/small");
  // The folder under HOME still holds small at this point, so the result shows that the one from
  // VP_MODELS_DIR wins.
  env.set("VP_MODELS_DIR", (tmp / "mine").string());
  EXPECT_EQ(asr::locate_model("small"), tmp / "mine/small");

  // A folder given as a path is taken as is.
  make_model_dir(tmp / "custom model");
  EXPECT_EQ(asr::locate_model((tmp / "custom model").string()), tmp / "custom model");
}

// Two failures are kept apart: locate_model throws std::runtime_error when it finds no model,
// while model_search_paths, which takes a bare name, throws std::invalid_argument when the name
// itself is not acceptable.
TEST(ModelLocator, ReportsWhereItLookedOrRejectsTheName) {
  asr_test::TempDir tmp;
  ScopedEnv env;
  env.set("HOME", tmp.path().string());
  env.set("HF_HUB_CACHE", (tmp / "hub").string());
  env.set("VP_MODELS_DIR", (tmp / "models").string());
  try {
    // Neither folder was created, so the search must fail, and the message has to name both places
    // as well as the model.
    asr::locate_model("medium");
    FAIL() << "found a model that is not there";
  } catch (const std::runtime_error& e) {
    const std::string msg = e.what();
    EXPECT_NE(msg.find("medium"), std::string::npos) << msg;
    EXPECT_NE(msg.find((tmp / "hub" / "models--Systran--faster-whisper-medium").string()), std::string::npos) << msg;
    EXPECT_NE(msg.find((tmp / "models" / "medium").string()), std::string::npos) << msg;
  }
  // A path that does not hold a model.
  EXPECT_THROW(asr::locate_model((tmp / "nothing/here").string()), std::runtime_error);
  // Names that would escape the model folder.
  for (const std::string bad : {"", "..", "a/b"})
    EXPECT_THROW(asr::model_search_paths(bad), std::invalid_argument) << bad;
}
