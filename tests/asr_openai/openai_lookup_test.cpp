// How the "openai-whisper" back-end finds what a checkpoint needs: the checkpoint itself (by size
// name in openai-whisper's cache, then the program's folder, or by path), and the vocabulary of
// its family, with the special tokens where openai-whisper puts them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "asr/pipeline/openai_checkpoint_vocabulary.h"
#include "asr/store/model_store.h"
#include "asr/tokenizer/bundled_vocabulary.h"
#include "asr/tokenizer/tiktoken_ranks.h"
#include "test_support.h"

namespace {

// Sets environment variables for one test and puts the old values back.
class Environment {
 public:
  void set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value.empty())
      ::unsetenv(name);
    else
      ::setenv(name, value.c_str(), 1);
  }
  ~Environment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::filesystem::path locate_checkpoint(const std::string& name) {
  return asr::ModelStore::locate(asr::ModelEngine::kOpenAiWhisper, name);
}
std::vector<std::filesystem::path> checkpoint_search_paths(const std::string& name) {
  return asr::ModelStore::search_paths(asr::ModelEngine::kOpenAiWhisper, name);
}

void touch(const std::filesystem::path& p) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

TEST(OpenAiCheckpointLookup, SizeNamesFollowOpenAiWhispersCacheThenTheProgramsFolder) {
  asr_test::TempDir tmp;
  Environment env;
  env.set("HOME", (tmp / "home").string());
  env.set("XDG_CACHE_HOME", "");
  env.set("VP_MODELS_DIR", (tmp / "models").string());

  // Nothing installed: the error names the size and both places, with the table's file name.
  try {
    locate_checkpoint("turbo");
    ADD_FAILURE() << "found";
  } catch (const std::runtime_error& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("\"turbo\""), std::string::npos) << m;
    EXPECT_NE(m.find((tmp / "home" / ".cache" / "whisper" / "large-v3-turbo.pt").string()), std::string::npos) << m;
    EXPECT_NE(m.find((tmp / "models" / "large-v3-turbo.pt").string()), std::string::npos) << m;
  }
  // The program's folder is used when the cache has nothing; the cache wins when both have it.
  touch(tmp / "models" / "large-v3-turbo.pt");
  EXPECT_EQ(locate_checkpoint("turbo"), tmp / "models" / "large-v3-turbo.pt");
  touch(tmp / "home" / ".cache" / "whisper" / "large-v3-turbo.pt");
  EXPECT_EQ(locate_checkpoint("large-v3-turbo"), tmp / "home" / ".cache" / "whisper" / "large-v3-turbo.pt");
  // XDG_CACHE_HOME replaces ~/.cache.
  env.set("XDG_CACHE_HOME", (tmp / "xdg").string());
  EXPECT_EQ(checkpoint_search_paths("large").front(), tmp / "xdg" / "whisper" / "large-v3.pt");
  EXPECT_EQ(locate_checkpoint("turbo"), tmp / "models" / "large-v3-turbo.pt");

  // A path is taken as it is; a missing one is named.
  touch(tmp / "elsewhere" / "mine.pt");
  EXPECT_EQ(locate_checkpoint((tmp / "elsewhere" / "mine.pt").string()), tmp / "elsewhere" / "mine.pt");
  EXPECT_THROW(locate_checkpoint((tmp / "absent.pt").string()), std::runtime_error);
  // Names outside the table are refused with the known sizes.
  try {
    locate_checkpoint("distil-large-v3");
    ADD_FAILURE() << "found";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("large-v3-turbo"), std::string::npos) << e.what();
  }
}

TEST(OpenAiCheckpointVocabulary, SpecialTokensSitWhereOpenAiWhisperPutsThem) {
  const auto en = asr_test::installed_model("tiny.en");
  const auto multi = asr_test::installed_model("base");
  if (!en || !multi) GTEST_SKIP() << "tiny.en and base are needed (scripts/fetch-models.sh --test)";
  struct Case {
    int n_vocab;
    int eot, sot, translate, no_speech, no_timestamps, timestamp_begin, languages;
  };
  // tiny.en ... medium.en; tiny ... large-v2; large-v3 and turbo (one more language, "yue").
  const Case cases[] = {{51864, 50256, 50257, 50357, 50361, 50362, 50363, 99},
                        {51865, 50257, 50258, 50358, 50362, 50363, 50364, 99},
                        {51866, 50257, 50258, 50359, 50363, 50364, 50365, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n_vocab);
    const auto tok = asr::openai_checkpoint_tokenizer("x.pt", c.n_vocab);
    EXPECT_EQ(tok.vocab_size(), c.n_vocab);
    EXPECT_EQ(tok.eot(), c.eot);
    EXPECT_EQ(tok.sot(), c.sot);
    EXPECT_EQ(tok.translate(), c.translate);
    EXPECT_EQ(tok.no_speech(), c.no_speech);
    EXPECT_EQ(tok.no_timestamps(), c.no_timestamps);
    EXPECT_EQ(tok.timestamp_begin(), c.timestamp_begin);
    EXPECT_EQ(tok.id_to_token(c.n_vocab - 1), "<|30.00|>");
    const auto config = asr::openai_checkpoint_config(tok);
    EXPECT_EQ(static_cast<int>(config.lang_ids.size()), c.languages);
    EXPECT_EQ(config.suppress_ids_begin, (std::vector<int>{220, c.eot}));
  }
  EXPECT_EQ(*asr::openai_checkpoint_tokenizer("x.pt", 51866).language_token("yue"), 50358);
  // The same ids as the installed folders' own vocabularies.
  EXPECT_EQ(asr::openai_checkpoint_tokenizer("x.pt", 51865).decode({50364, 400, 370, 452}),
            asr::Tokenizer::load(*multi).decode({50364, 400, 370, 452}));
  EXPECT_EQ(asr::openai_checkpoint_tokenizer("x.pt", 51864).decode({50363, 843, 523, 616, 5891}),
            asr::Tokenizer::load(*en).decode({50363, 843, 523, 616, 5891}));
  EXPECT_EQ(asr::openai_checkpoint_tokenizer("x.pt", 51864).decode({843, 523, 616, 5891}), " And so my fellow");
  EXPECT_THROW(asr::openai_checkpoint_tokenizer("x.pt", 1000), std::runtime_error);
}

TEST(OpenAiCheckpointVocabulary, TheBundledVocabularyIsTheInstalledFoldersOneTokenByToken) {
  struct Case {
    const char* folder;
    int n_vocab;
    asr::VocabularyFamily family;
    const char* file;
  };
  const Case cases[] = {{"tiny.en", 51864, asr::VocabularyFamily::English, "gpt2.tiktoken"},
                        {"base", 51865, asr::VocabularyFamily::Multilingual, "multilingual.tiktoken"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto dir = asr_test::installed_model(c.folder);
    if (!dir) GTEST_SKIP() << c.folder << " is needed (scripts/fetch-models.sh --test)";
    const auto installed = asr::Tokenizer::load(*dir);
    const auto bundled = asr::openai_checkpoint_tokenizer("x.pt", c.n_vocab);
    const auto& ranks = asr::bundled_vocabulary(c.family);
    ASSERT_EQ(static_cast<int>(ranks.size()), installed.eot());
    // Every text token: the same entry, the same bytes.
    int differing = 0;
    for (int id = 0; id < installed.eot(); ++id) {
      if (bundled.id_to_token(id) != installed.id_to_token(id) ||
          bundled.decode_bytes({id}) != installed.decode_bytes({id}) || bundled.decode_bytes({id}) != ranks[id])
        if (++differing <= 5)
          ADD_FAILURE() << "token " << id << ": " << bundled.id_to_token(id) << " vs " << installed.id_to_token(id);
    }
    EXPECT_EQ(differing, 0);
    // The special tokens at the same ids.
    for (int id : {installed.eot(), installed.sot(), installed.translate(), installed.transcribe(), installed.sot_lm(),
                   installed.sot_prev(), installed.no_timestamps(), installed.timestamp_begin()})
      EXPECT_EQ(bundled.id_to_token(id), installed.id_to_token(id));
    // What is compiled in is the file in assets/.
    EXPECT_EQ(asr::read_tiktoken_ranks(std::filesystem::path(VP_SOURCE_DIR) / "assets" / "whisper" / c.file), ranks);
  }
}

TEST(OpenAiCheckpointVocabulary, ADamagedVocabularyFileIsNamedWithItsLine) {
  asr_test::TempDir tmp;
  const auto file = tmp / "gpt2.tiktoken";
  auto write = [&](const std::string& text) { std::ofstream(file, std::ios::binary) << text; };

  // The format as openai-whisper writes it: no padding, one '=' and two, and "=" for no bytes.
  write("IQ== 0\nIg== 1\naGk= 2\naGVsbG8h 3\n= 4\n");
  EXPECT_EQ(asr::read_tiktoken_ranks(file), (std::vector<std::string>{"!", "\"", "hi", "hello!", ""}));

  struct Case {
    const char* text;
    const char* where;  // in the message
  };
  const Case cases[] = {
      {"IQ== 0\nIg==\n", "linha 2"},                          // no rank
      {"IQ== 0\nI!== 1\n", "linha 2"},                        // not base64
      {"IQ== 0\nIgA 1\n", "linha 2"},                         // cut short
      {"IQ== 0\n=== 1\n", "linha 2"},                         // padding only, too much
      {"IQ== 0\nIQ=A 1\n", "linha 2"},                        // padding inside
      {"IQ== 0\nI=== 1\n", "linha 2"},                        // one digit
      {"IQ== 0\nIg== 2\n", "linha 2"},                        // a rank skipped
      {"IQ== 0\nIg== 1x\n", "linha 2"},                       // not a number
      {"IQ== 0\nIg== -1\n", "linha 2"},                       // negative
      {"IQ== 0\n\nIg== 1\n", "linha 2"},                      // an empty line
      {"IQ== 0\nIg== 99999999999999999999999\n", "linha 2"},  // out of range
      {"", "vazio"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write(c.text);
    try {
      asr::read_tiktoken_ranks(file);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find(file.string()), std::string::npos) << m;
      EXPECT_NE(m.find(c.where), std::string::npos) << m;
    }
  }
  // A file that is not there is named too.
  try {
    asr::read_tiktoken_ranks(tmp / "absent.tiktoken");
    ADD_FAILURE() << "read";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find((tmp / "absent.tiktoken").string()), std::string::npos) << e.what();
  }
}

}  // namespace
