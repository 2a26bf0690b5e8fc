// Byte-level decoding of tokens to UTF-8, special token ids, and incremental UTF-8 assembly.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "asr/tokenizer/tokenizer.h"
#include "asr/tokenizer/utf8_stream.h"
#include "fake_whisper_model.h"

namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

std::filesystem::path models_root() {
  if (const char* env = std::getenv("VP_MODELS_DIR"); env && *env) return env;
  return std::filesystem::path(std::getenv("HOME") ? std::getenv("HOME") : "/") / ".vocalune-pro" / "models";
}

// GPT-2's byte map: 'Ã' (U+00C3) stands for byte 0xC3, '©' (U+00A9) for 0xA9, 'Ġ' (U+0120) for
// the blank, 'â' (U+00E2) for 0xE2.
asr::Tokenizer tiny_vocab() {
  auto tokens = asr_test::FakeVocab::tokens();
  // Replace some text tokens with multi-byte pieces.
  tokens[0] = "\xC3\x83";  // "Ã" -> byte C3
  tokens[1] = "\xC2\xA9";  // "©" -> byte A9
  tokens[2] =
      "\xC4\xA0"
      "ol\xC3\x83\xC2\xA1";  // "ĠolÃ¡" -> " olá"
  tokens[3] = "\xC3\xA2";    // "â" -> byte E2
  return asr::Tokenizer(tokens);
}

TEST(Tokenizer, SpecialTokenIds) {
  const auto tok = asr_test::FakeVocab::tokenizer();
  EXPECT_EQ(tok.eot(), asr_test::FakeVocab::eot);
  EXPECT_EQ(tok.sot(), asr_test::FakeVocab::sot);
  EXPECT_EQ(tok.transcribe(), asr_test::FakeVocab::transcribe);
  EXPECT_EQ(tok.translate(), asr_test::FakeVocab::translate);
  EXPECT_EQ(tok.sot_prev(), asr_test::FakeVocab::sot_prev);
  EXPECT_EQ(tok.sot_lm(), asr_test::FakeVocab::sot_lm);
  EXPECT_EQ(tok.no_speech(), asr_test::FakeVocab::no_speech);
  EXPECT_EQ(tok.no_timestamps(), asr_test::FakeVocab::no_timestamps);
  EXPECT_EQ(tok.timestamp_begin(), asr_test::FakeVocab::ts_begin);
  EXPECT_FALSE(tok.is_multilingual());
  EXPECT_EQ(tok.sot_sequence("en"), std::vector<int>{asr_test::FakeVocab::sot});
  EXPECT_EQ(tok.language_code(asr_test::FakeVocab::en), "en");
}

TEST(Tokenizer, DecodesBytesAcrossTokensAndSkipsSpecialTokens) {
  const auto tok = tiny_vocab();
  const int ts = asr_test::FakeVocab::ts_begin;
  struct Case {
    std::vector<int> tokens;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{0, 1}, "\xC3\xA9"},                                        // C3 + A9 = "é" split over two tokens
      {{0}, kFFFD},                                                // an incomplete character is replaced
      {{2}, " ol\xC3\xA1"},                                        // " olá" inside one token
      {{ts, 2, asr_test::FakeVocab::eot, ts + 5}, " ol\xC3\xA1"},  // timestamps, eot skipped
      {{1, 0, 1}, kFFFD + "\xC3\xA9"},                             // a stray continuation byte
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tok.decode(c.tokens), c.text);
}

TEST(Tokenizer, RepairsIllFormedUtf8LikeTheReference) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},  // "€" intact
      {"\xE2\x82", kFFFD},               // truncated 3-byte character: one U+FFFD
      {"\xF0\x9F\x98"
       "A",
       kFFFD + "A"},                                        // truncated 4-byte character, then text
      {"\xC0\xAF", kFFFD + kFFFD},                          // overlong form: each byte
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},              // surrogate: each byte
      {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},  // beyond U+10FFFF
      {"a\xFF"
       "b",
       "a" + kFFFD + "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(asr::Tokenizer::to_valid_utf8(c.in), c.out) << c.in;
}

TEST(Utf8Stream, HoldsIncompleteCharactersUntilComplete) {
  asr::Utf8Stream s;
  EXPECT_EQ(s.push("ol"), "ol");
  EXPECT_EQ(s.push("\xC3"), "");
  EXPECT_TRUE(s.has_pending());
  EXPECT_EQ(s.push("\xA1 \xE2\x82"), "\xC3\xA1 ");
  EXPECT_EQ(s.push("\xAC"), "\xE2\x82\xAC");
  EXPECT_EQ(s.push("\xF0\x9F"), "");
  EXPECT_EQ(s.flush(), kFFFD);
  EXPECT_EQ(s.push("\xFF"
                   "x"),
            kFFFD + "x");  // never completes: replaced at once
}

TEST(Tokenizer, RealVocabulariesKnowTheirSpecialTokens) {
  struct Case {
    std::string model;
    int eot, sot, no_timestamps, no_speech, vocab;
  };
  const std::vector<Case> cases = {{"tiny.en", 50256, 50257, 50362, 50361, 51864},
                                   {"base", 50257, 50258, 50363, 50362, 51865}};
  int checked = 0;
  for (const auto& c : cases) {
    const auto dir = models_root() / c.model;
    if (!std::filesystem::exists(dir)) continue;
    const auto tok = asr::Tokenizer::load(dir);
    EXPECT_EQ(tok.vocab_size(), c.vocab);
    EXPECT_EQ(tok.eot(), c.eot);
    EXPECT_EQ(tok.sot(), c.sot);
    EXPECT_EQ(tok.no_timestamps(), c.no_timestamps);
    EXPECT_EQ(tok.no_speech(), c.no_speech);
    EXPECT_EQ(tok.id_to_token(tok.timestamp_begin()), "<|0.00|>");
    EXPECT_EQ(tok.is_multilingual(), c.vocab == 51865);
    // " ask" is one token in both vocabularies.
    const auto ask = tok.token_to_id(
        "\xC4\xA0"
        "ask");
    ASSERT_TRUE(ask.has_value());
    EXPECT_EQ(tok.decode({*ask}), " ask");
    if (tok.is_multilingual()) {
      EXPECT_EQ(tok.sot_sequence("pt"), (std::vector<int>{c.sot, *tok.language_token("pt"), tok.transcribe()}));
      EXPECT_THROW(tok.sot_sequence("xx"), std::invalid_argument);
    }
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "no model folder under " << models_root();
}

// A million and a half added tokens (45 MB) are read in one pass: the JSON library's filtered
// parse took time quadratic in their number (100,000 took 12 s, a million over five minutes).
TEST(Tokenizer, MillionsOfAddedTokensLoadInOnePass) {
  const auto dir = std::filesystem::temp_directory_path() / ("vp_tokenizer_many_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto tokens = asr_test::FakeVocab::tokens();
  const std::string last = tokens.back();
  tokens.pop_back();
  std::ofstream(dir / "vocabulary.json") << nlohmann::json(tokens).dump();
  const int size = asr_test::FakeVocab::size;
  {
    std::ofstream out(dir / "tokenizer.json");
    out << R"({"version": "1.0", "added_tokens": [)";
    for (int i = 0; i < 1'500'000; ++i) out << R"({"id":)" << i % (size - 1) << R"(,"content":"<|t)" << i << R"(|>"},)";
    out << R"({"id": )" << size - 1 << R"(, "content": ")" << last << R"("}], "model": {"vocab": {"a": 0}}})";
  }
  const auto loaded = asr::Tokenizer::load(dir, size);
  EXPECT_EQ(loaded.vocab_size(), size);
  EXPECT_EQ(loaded.id_to_token(size - 1), last);  // the one missing token, filled in
  EXPECT_EQ(loaded.id_to_token(0), tokens[0]);    // the list's own tokens stay
  std::filesystem::remove_all(dir);
}

// A model folder's tokenizer.json is checked before anything is allocated for it: an added
// token's id must lie inside the model's vocabulary.
TEST(Tokenizer, AddedTokenIdsOutsideTheVocabularyAreAClearError) {
  const auto dir = std::filesystem::temp_directory_path() / ("vp_tokenizer_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The list lacks its last token, <|notimestamps|>'s neighbours come from tokenizer.json.
  auto tokens = asr_test::FakeVocab::tokens();
  const std::string last = tokens.back();
  tokens.pop_back();
  std::ofstream(dir / "vocabulary.json") << nlohmann::json(tokens).dump();
  auto write_added = [&](const std::string& id_json) {
    std::ofstream(dir / "tokenizer.json")
        << R"({"added_tokens": [{"id": )" << asr_test::FakeVocab::size - 1 << R"(, "content": ")" << last
        << R"("}, {"id": )" << id_json << R"(, "content": "<|x|>"}]})";
  };
  const int size = asr_test::FakeVocab::size;

  write_added(std::to_string(size - 2));  // inside: accepted, the missing last token filled in
  const auto ok = asr::Tokenizer::load(dir, size);
  EXPECT_EQ(ok.vocab_size(), size);
  EXPECT_EQ(ok.id_to_token(size - 1), last);

  for (const std::string& id : std::vector<std::string>{"-1", std::to_string(size), "100000000", "400000000",
                                                        "18446744073709551615", "-9223372036854775808"}) {
    write_added(id);
    for (const std::optional<int> limit : {std::optional<int>(size), std::optional<int>()}) {
      if (!limit && (id == std::to_string(size))) continue;  // inside the general bound
      std::string message = "(loaded)";
      try {
        asr::Tokenizer::load(dir, limit);
      } catch (const std::runtime_error& e) {
        message = e.what();
      }
      EXPECT_EQ(message.rfind("Arquivo de tokenizador inválido: " + (dir / "tokenizer.json").string() + ": ", 0), 0u)
          << id << ": " << message;
      EXPECT_NE(message.find("tem o id " + id + ", fora do vocabulário"), std::string::npos) << message;
    }
  }
  for (const char* bad : {R"({"added_tokens": [{"id": 1.5, "content": "x"}]})", R"({"added_tokens": [{"id": 3}]})",
                          R"({"added_tokens": {"id": 3}})", R"({"added_tokens": [)"}) {
    std::ofstream(dir / "tokenizer.json") << bad;
    std::string message = "(loaded)";
    try {
      asr::Tokenizer::load(dir, size);
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    EXPECT_EQ(message.rfind("Arquivo de tokenizador inválido: " + (dir / "tokenizer.json").string() + ": ", 0), 0u)
        << bad << ": " << message;
    EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
  }
  // A vocabulary that is not a list of texts: named, without the JSON library's wording.
  std::filesystem::remove(dir / "tokenizer.json");
  for (const char* bad : {R"({"a": 1})", R"(["a", 2])", "[\"a\""}) {
    std::ofstream(dir / "vocabulary.json") << bad;
    std::string message = "(loaded)";
    try {
      asr::Tokenizer::load(dir, size);
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    EXPECT_EQ(message, "Arquivo de vocabulário inválido: " + (dir / "vocabulary.json").string() +
                           ": não é uma lista JSON de textos.")
        << bad;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
