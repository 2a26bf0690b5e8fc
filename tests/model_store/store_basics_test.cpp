// The pieces every download relies on: hashes, the address rules, the cache locations read from
// the environment, and the lock between two writers.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "asr/store/cache_locations.h"
#include "asr/store/digest.h"
#include "asr/store/file_lock.h"
#include "asr/store/url.h"
#include "scoped_env.h"

namespace {

TEST(StoreBasics, DigestsMatchKnownValues) {
  asr::Digest sha256(asr::Digest::Algorithm::kSha256);
  sha256.update("abc");
  EXPECT_EQ(sha256.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // `git hash-object` of a file holding "hello\n", and of an empty file.
  const auto dir = std::filesystem::temp_directory_path() / ("vp_digest_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream(dir / "hello") << "hello\n";
    std::ofstream(dir / "empty");
  }
  EXPECT_EQ(asr::Digest::git_blob_sha1_of_file(dir / "hello"), "ce013625030ba8dba906f756967f9e9ca394464a");
  EXPECT_EQ(asr::Digest::git_blob_sha1_of_file(dir / "empty"), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
  EXPECT_EQ(asr::Digest::sha256_of_file(dir / "empty"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  std::filesystem::remove_all(dir);
}

TEST(StoreBasics, OnlyHttpsOrLoopbackHttpIsAllowed) {
  struct Case {
    const char* url;
    bool parses;
    bool allowed;
  };
  const Case cases[] = {
      {"https://huggingface.co/api/models", true, true},
      {"http://127.0.0.1:8080/x", true, true},
      {"http://localhost/x", true, true},
      {"http://[::1]:9/x", true, true},
      {"http://huggingface.co/x", true, false},
      {"http://127.0.0.1.example.com/x", true, false},
      {"https://user:pw@huggingface.co/x", false, false},
      {"ftp://huggingface.co/x", false, false},
      {"https://huggingface.co:99999/x", false, false},
      {"https://huggingface.co/a b", false, false},
  };
  for (const auto& c : cases) {
    const auto url = asr::Url::parse(c.url);
    EXPECT_EQ(url.has_value(), c.parses) << c.url;
    if (url) EXPECT_EQ(url->is_allowed(), c.allowed) << c.url;
  }
}

TEST(StoreBasics, LocationsResolveAgainstTheAnsweringUrl) {
  const auto base = *asr::Url::parse("https://huggingface.co/org/name/resolve/abc/model.bin?x=1");
  EXPECT_EQ(base.resolve("/api/x")->text(), "https://huggingface.co/api/x");
  EXPECT_EQ(base.resolve("other.bin")->text(), "https://huggingface.co/org/name/resolve/abc/other.bin");
  EXPECT_EQ(base.resolve("//cdn.example/f")->text(), "https://cdn.example/f");
  // a relative location's fragment is dropped, as parsing drops it: the address reads back the same
  EXPECT_EQ(base.resolve("bas#/r")->text(), "https://huggingface.co/org/name/resolve/abc/bas");
  EXPECT_EQ(asr::Url::parse(base.resolve("bas#/r")->text())->text(), base.resolve("bas#/r")->text());
  const auto cdn = base.resolve("https://cdn-lfs.hf.co:443/repos/1?sig=2");
  ASSERT_TRUE(cdn);
  EXPECT_FALSE(cdn->same_origin(base));
  EXPECT_TRUE(base.resolve("https://huggingface.co/x")->same_origin(base));
  EXPECT_FALSE(base.resolve("http://huggingface.co/x")->same_origin(base));
}

TEST(StoreBasics, CacheLocationsFollowTheReferenceRuntimesVariables) {
  vp_test::ScopedEnv env;
  for (const char* v : {"HF_HUB_CACHE", "HF_HOME", "XDG_CACHE_HOME", "HF_ENDPOINT", "HF_TOKEN",
                        "HUGGING_FACE_HUB_TOKEN", "HF_TOKEN_PATH", "HF_HUB_OFFLINE", "TRANSFORMERS_OFFLINE"})
    env.set(v, std::nullopt);
  env.set("HOME", "/home/u");
  EXPECT_EQ(asr::hub_cache_dir(), "/home/u/.cache/huggingface/hub");
  EXPECT_EQ(asr::openai_download_dir(), "/home/u/.cache/whisper");
  EXPECT_EQ(asr::hub_endpoint_text(), "https://huggingface.co");
  env.set("XDG_CACHE_HOME", "/x");
  EXPECT_EQ(asr::hub_cache_dir(), "/x/huggingface/hub");
  EXPECT_EQ(asr::openai_download_dir(), "/x/whisper");
  env.set("HF_HOME", "/h");
  EXPECT_EQ(asr::hub_cache_dir(), "/h/hub");
  env.set("HF_HUB_CACHE", "/c");
  EXPECT_EQ(asr::hub_cache_dir(), "/c");
  env.set("HF_ENDPOINT", "https://mirror.example/");
  EXPECT_EQ(asr::hub_endpoint_text(), "https://mirror.example");
  EXPECT_EQ(asr::hub_repo_folder("Systran/faster-whisper-small"), "models--Systran--faster-whisper-small");

  EXPECT_FALSE(asr::hub_offline());
  for (const char* on : {"1", "ON", "yes", "True"}) {
    env.set("HF_HUB_OFFLINE", on);
    EXPECT_TRUE(asr::hub_offline()) << on;
  }
  env.set("HF_HUB_OFFLINE", "0");
  EXPECT_FALSE(asr::hub_offline());

  EXPECT_EQ(asr::hub_token(), "");
  env.set("HF_TOKEN", " hf_abc \n");
  EXPECT_EQ(asr::hub_token(), "hf_abc");
}

TEST(StoreBasics, ASecondHolderWaitsForTheLockAndCanGiveUp) {
  const auto path = std::filesystem::temp_directory_path() / ("vp_lock_" + std::to_string(::getpid())) / "a.lock";
  auto first = std::make_unique<asr::FileLock>(path, nullptr);
  std::atomic<int> waits{0};
  std::atomic<bool> got{false};
  std::thread second([&] {
    asr::FileLock lock(
        path, [&] { ++waits; }, std::chrono::milliseconds(10));
    got = true;
    EXPECT_TRUE(lock.waited());
  });
  while (waits < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(got);
  first.reset();
  second.join();
  EXPECT_TRUE(got);

  // A waiter that gives up leaves with its own exception, and the lock is free afterwards.
  first = std::make_unique<asr::FileLock>(path, nullptr);
  struct GiveUp {};
  EXPECT_THROW(asr::FileLock(
                   path, [] { throw GiveUp{}; }, std::chrono::milliseconds(1)),
               GiveUp);
  first.reset();
  asr::FileLock again(path, [] { throw GiveUp{}; });
  EXPECT_FALSE(again.waited());
  std::filesystem::remove_all(path.parent_path());
}

}  // namespace
