/*
 * Writes a folder laid out like a converted Whisper model, with made-up but repeatable weights, so
 * that tests can load one without a download. The vocabulary is built first: its length gives the
 * rows of the embedding matrix, and a token's position in it is that token's id. The weights, the
 * config and the tokenizer are then derived from the same family description. The config and
 * tokenizer builders work out special ids by arithmetic instead of looking them up, so a change to
 * the token order has to be repeated there.
 */
#include "synthetic_whisper_folder.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "model_bin_writer.h"

namespace asr_test {

namespace {

// 480000 samples at a hop of 160 make 3000 frames, and Whisper's second convolution halves them to
// 1500.
constexpr int kAudioPositions = 1500;  // encoder positions of one 30 s window
constexpr int kTextPositions = 448;
// Steps of 0.02 s over 30 s give 1500 intervals, and both ends are included, hence 1501.
constexpr int kTimestamps = 1501;  // <|0.00|> ... <|30.00|>

// GPT-2's printable stand-in for each byte, in the order of the first 256 vocabulary entries:
// the printable bytes as themselves, then the others shifted to U+0100 and up.
std::vector<std::string> byte_tokens() {
  auto utf8 = [](char32_t cp) {
    std::string s;
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else {
      // Two bytes are enough, as the largest code point here is 256 + 67 = 323. U+0120 gives 0xC4
      // 0xA0, the same prefix that placeholder_token writes.
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
  };
  std::vector<std::string> printable, shifted;
  int next = 0;
  for (int b = 0; b < 256; ++b) {
    const bool is_printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || b >= 174;
    if (is_printable)
      printable.push_back(utf8(static_cast<char32_t>(b)));
    else
      shifted.push_back(utf8(static_cast<char32_t>(256 + next++)));
  }
  printable.insert(printable.end(), shifted.begin(), shifted.end());
  return printable;
}

// A word-like placeholder for text token `id`: "Ġ" (a leading blank) and letters.
std::string placeholder_token(int id) {
  std::string word;
  for (int n = id; n > 0; n /= 26) word.insert(word.begin(), static_cast<char>('a' + n % 26));
  return "\xC4\xA0" + word;
}

// The longest result, "<|30.00|>" for i = 1500, has 9 characters and fits the buffer with its
// terminator.
std::string timestamp_token(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "<|%.2f|>", i * 0.02);
  return buf;
}

// The number of text tokens is also the id of <|endoftext|>, the first token after them; the id
// arithmetic below starts from it.
int text_tokens(const WhisperFamily& f) { return f.english_only ? 50256 : 50257; }

// Decodes sign, 5 exponent bits and 10 mantissa bits. 0x3C00 has exponent 15 and mantissa 0, so it
// gives 1024 * 2^(15 - 25) = 1. Exponent 0 marks subnormals, which lack the implied 1024. Exponent
// 31 gets no special treatment, so infinities and NaN must not be passed in.
float half_value(std::uint16_t h) {
  const int exponent = (h >> 10) & 0x1F;
  const int mantissa = h & 0x3FF;
  const float magnitude = exponent == 0 ? std::ldexp(static_cast<float>(mantissa), -24)
                                        : std::ldexp(static_cast<float>(1024 + mantissa), exponent - 25);
  return (h & 0x8000) ? -magnitude : magnitude;
}

// Deterministic values of one variable: a hash of its name seeds a xorshift generator, so every
// storage gets the same numbers. Uniform in [-scale, scale] around `center`, rounded to float16.
std::vector<float> values(const std::string& name, std::size_t n, float scale, float center = 0) {
  std::uint64_t state = 1469598103934665603ull;
  // The seed depends on the name alone, so adding or reordering variables leaves the others
  // unchanged, while renaming one gives it new numbers.
  for (const char c : name) state = (state ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  std::vector<float> out(n);
  for (auto& v : out) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The top 24 bits of the state are used because a float holds any 24-bit integer exactly.
    // Dividing by 2^24 - 1 lets u reach both 0 and 1, so x covers the whole closed range.
    const float u = static_cast<float>((state >> 40) & 0xFFFFFF) / 16777215.0f;  // [0, 1]
    const float x = center + scale * (2 * u - 1);
    // The trip through float16 happens for float32 files too; without it the two files would
    // differ by rounding, and their outputs could not be compared directly.
    v = half_value(ModelBinWriter::float_to_half(x));
  }
  return out;
}

// Whisper's encoder positions: sines then cosines over geometric timescales (float16 values).
std::vector<float> sinusoids(int length, int channels) {
  std::vector<float> out(static_cast<std::size_t>(length) * channels);
  const int half = channels / 2;
  const double increment = std::log(10000.0) / (half - 1);
  for (int t = 0; t < length; ++t)
    for (int i = 0; i < half; ++i) {
      const double angle = t * std::exp(-increment * i);
      out[static_cast<std::size_t>(t) * channels + i] =
          half_value(ModelBinWriter::float_to_half(static_cast<float>(std::sin(angle))));
      out[static_cast<std::size_t>(t) * channels + half + i] =
          half_value(ModelBinWriter::float_to_half(static_cast<float>(std::cos(angle))));
    }
  return out;
}

// Adds the variables of one layer under a common scope name, which also seeds their values. It
// keeps a reference to the writer, so the writer must outlive it.
class WeightsBuilder {
 public:
  WeightsBuilder(ModelBinWriter& w, asr::DataType storage) : w_(w), storage_(storage) {}

  // Weight matrices (and convolution kernels) take the storage type; the rest stays float
  // (float16 in a float16 file, float32 otherwise), as the converter leaves it.
  asr::DataType other() const {
    return storage_ == asr::DataType::kFloat16 ? asr::DataType::kFloat16 : asr::DataType::kFloat32;
  }

  void linear(const std::string& scope, std::int64_t out, std::int64_t in) {
    // A uniform value in [-b, b] has variance b * b / 3, so this bound gives 1 / in. A sum over
    // `in` inputs then keeps roughly their variance, and activations neither blow up nor fade
    // through the layers. For in = 384 the bound is about 0.088.
    const float bound = std::sqrt(3.0f / static_cast<float>(in));
    w_.add(scope + "/weight", {out, in}, values(scope + "/weight", static_cast<std::size_t>(out * in), bound),
           storage_);
    w_.add(scope + "/bias", {out}, values(scope + "/bias", static_cast<std::size_t>(out), 0.05f), other());
  }

  void conv(const std::string& scope, std::int64_t out, std::int64_t in) {
    // Each output sums over 3 kernel positions per input channel, so the fan-in is in * 3: for 80
    // channels the bound is sqrt(3 / 240), about 0.112.
    const float bound = std::sqrt(3.0f / static_cast<float>(in * 3));
    w_.add(scope + "/weight", {out, in, 3}, values(scope + "/weight", static_cast<std::size_t>(out * in * 3), bound),
           storage_);
    w_.add(scope + "/bias", {out}, values(scope + "/bias", static_cast<std::size_t>(out), 0.05f), other());
  }

  void norm(const std::string& scope, std::int64_t d) {
    // Gamma lies in [0.9, 1.1] and beta in [-0.05, 0.05], so the normalised activations pass
    // almost unchanged.
    w_.add(scope + "/gamma", {d}, values(scope + "/gamma", static_cast<std::size_t>(d), 0.1f, 1.0f), other());
    w_.add(scope + "/beta", {d}, values(scope + "/beta", static_cast<std::size_t>(d), 0.05f), other());
  }

 private:
  ModelBinWriter& w_;
  asr::DataType storage_;
};

// The vocab argument must be the length of the vocabulary written beside the model, or token ids
// and embedding rows would not match. The variable names and shapes follow the layout that a
// WhisperSpec reader looks up, so they cannot be changed freely.
void write_model_bin(const WhisperFamily& f, int vocab, const std::filesystem::path& path, asr::DataType storage) {
  ModelBinWriter w("WhisperSpec", 3);
  WeightsBuilder b(w, storage);
  const std::int64_t d = f.d_model;

  b.conv("encoder/conv1", d, f.n_mels);
  b.conv("encoder/conv2", d, d);
  w.add("encoder/position_encodings/encodings", {kAudioPositions, d}, sinusoids(kAudioPositions, f.d_model), b.other());
  for (int i = 0; i < f.encoder_layers; ++i) {
    const std::string layer = "encoder/layer_" + std::to_string(i);
    b.norm(layer + "/self_attention/layer_norm", d);
    b.linear(layer + "/self_attention/linear_0", 3 * d, d);  // query, key, value together
    b.linear(layer + "/self_attention/linear_1", d, d);
    b.norm(layer + "/ffn/layer_norm", d);
    b.linear(layer + "/ffn/linear_0", 4 * d, d);
    b.linear(layer + "/ffn/linear_1", d, 4 * d);
  }
  b.norm("encoder/layer_norm", d);
  w.add_int16_scalar("encoder/num_heads", static_cast<std::int16_t>(f.encoder_heads));

  w.add("decoder/embeddings/weight", {vocab, d},
        values("decoder/embeddings/weight", static_cast<std::size_t>(vocab) * f.d_model, 0.5f), storage);
  w.add("decoder/position_encodings/encodings", {kTextPositions, d},
        values("decoder/position_encodings/encodings", static_cast<std::size_t>(kTextPositions) * f.d_model, 0.1f),
        b.other());
  for (int i = 0; i < f.decoder_layers; ++i) {
    const std::string layer = "decoder/layer_" + std::to_string(i);
    b.norm(layer + "/self_attention/layer_norm", d);
    b.linear(layer + "/self_attention/linear_0", 3 * d, d);
    b.linear(layer + "/self_attention/linear_1", d, d);
    // This block attends to the audio. Its query comes from the text and its key and value from
    // the encoder output, so they cannot share one 3 * d projection as in self-attention.
    b.norm(layer + "/attention/layer_norm", d);
    b.linear(layer + "/attention/linear_0", d, d);      // query
    b.linear(layer + "/attention/linear_1", 2 * d, d);  // key and value of the audio
    b.linear(layer + "/attention/linear_2", d, d);
    b.norm(layer + "/ffn/layer_norm", d);
    b.linear(layer + "/ffn/linear_0", 4 * d, d);
    b.linear(layer + "/ffn/linear_1", d, 4 * d);
  }
  b.norm("decoder/layer_norm", d);
  w.add_int16_scalar("decoder/num_heads", static_cast<std::int16_t>(f.decoder_heads));
  w.add_int8_scalar("decoder/activation", 3);  // GELU
  w.add_int8_scalar("decoder/alibi", 0);
  w.add_int8_scalar("decoder/alibi_use_positive_positions", 0);
  w.add_int16_scalar("decoder/alignment_heads", 1);
  w.add_int16_scalar("decoder/alignment_layer", -1);
  w.add_int8_scalar("decoder/pre_norm", 1);
  w.add_int8_scalar("decoder/scale_alibi", 0);
  w.add_int8_scalar("decoder/scale_embeddings", 0);
  w.add_int8_scalar("decoder/start_from_zero_embedding", 0);
  // The output projection shares the token embeddings.
  w.add_alias("decoder/projection/weight", "decoder/embeddings/weight");
  w.save(path);
}

void write_json(const std::filesystem::path& path, const nlohmann::json& j) {
  std::ofstream out(path, std::ios::trunc);
  out << j.dump(2) << "\n";
  // A failed open also leaves the stream in an error state, so this one check after writing covers
  // it too.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The ids follow the order of synthetic_whisper_vocabulary. With 99 languages, a multilingual
// family has eot 50257, sot 50258, languages 50259 to 50357 and translate 50358; an English-only
// one has each of the three markers one lower.
nlohmann::json config_json(const WhisperFamily& f) {
  const int eot = text_tokens(f);
  const int sot = eot + 1;
  const int translate = sot + 1 + f.languages;
  nlohmann::json j;
  // Starting from an explicit array makes a family without alignment heads produce [] and not
  // null.
  nlohmann::json heads = nlohmann::json::array();
  for (const auto& [layer, head] : f.alignment_heads) heads.push_back({layer, head});
  j["alignment_heads"] = heads;
  // English-only conversions list the language tokens after <|en|> (the converter's reading of
  // their tokenizer); multilingual ones list every language token.
  std::vector<int> lang_ids;
  for (int id = sot + (f.english_only ? 2 : 1); id < translate; ++id) lang_ids.push_back(id);
  j["lang_ids"] = lang_ids;
  // Symbols the reference suppresses (the first of the real list), then the start, task and
  // no-speech tokens.
  std::vector<int> suppress = {1, 2, 7, 8, 9, 10, 14, 25, 26, 27, 28, 29, 31, 58, 59, 60, 61, 62, 63, 90, 91, 92, 93};
  suppress.push_back(sot);
  // The five ids from translate on are translate, transcribe, startoflm, startofprev and the
  // no-speech token. The next one, <|notimestamps|>, is not in the list.
  for (int id = translate; id <= translate + 4; ++id) suppress.push_back(id);
  j["suppress_ids"] = suppress;
  // 220 is the blank from byte_tokens. Listing it with eot keeps a transcript from starting with a
  // blank or ending before any text.
  j["suppress_ids_begin"] = {220, eot};
  return j;
}

// Splits the vocabulary at eot: lower ids go into the BPE model's own table, and the rest become
// added tokens, which are matched whole in the input text.
nlohmann::json tokenizer_json(const WhisperFamily& f, const std::vector<std::string>& vocab) {
  const int eot = text_tokens(f);
  nlohmann::json added = nlohmann::json::array();
  for (int id = eot; id < static_cast<int>(vocab.size()); ++id) {
    // Timestamps fill the last 1501 ids. They are not marked special, so a decoder told to skip
    // special tokens still keeps them.
    const bool timestamp = id >= static_cast<int>(vocab.size()) - kTimestamps;
    added.push_back({{"id", id},
                     {"content", vocab[static_cast<std::size_t>(id)]},
                     {"single_word", false},
                     {"lstrip", false},
                     {"rstrip", false},
                     {"normalized", timestamp},
                     {"special", !timestamp}});
  }
  nlohmann::json text = nlohmann::json::object();
  for (int id = 0; id < eot; ++id) text[vocab[static_cast<std::size_t>(id)]] = id;
  // In a template entry "id" is the token's text, not its number; the special_tokens table filled
  // below links the text to the number.
  auto special = [&](int id) {
    const auto& t = vocab[static_cast<std::size_t>(id)];
    return nlohmann::json{{"SpecialToken", {{"id", t}, {"type_id", 0}}}};
  };
  const int sot = eot + 1;
  // <|notimestamps|> stands directly before the first timestamp: for 51865 tokens, 51865 - 1501 -
  // 1 = 50363.
  const int no_timestamps = static_cast<int>(vocab.size()) - kTimestamps - 1;
  nlohmann::json post = {
      {"type", "TemplateProcessing"},
      {"single", {special(sot), special(no_timestamps), {{"Sequence", {{"id", "A"}, {"type_id", 0}}}}, special(eot)}},
      {"pair",
       {special(sot),
        special(no_timestamps),
        {{"Sequence", {{"id", "A"}, {"type_id", 0}}}},
        {{"Sequence", {{"id", "B"}, {"type_id", 1}}}},
        special(eot)}},
      {"special_tokens", nlohmann::json::object()}};
  // Every special token named in the templates needs an entry here, or the tokenizers library
  // refuses the post-processor.
  for (const int id : {eot, sot, no_timestamps}) {
    const auto& t = vocab[static_cast<std::size_t>(id)];
    post["special_tokens"][t] = {{"id", t}, {"ids", {id}}, {"tokens", {t}}};
  }
  // With no merges, BPE joins nothing, so ordinary text encodes to one token per byte: "Hi" gives
  // 39 and 72. The placeholder words matter only for decoding.
  return {{"version", "1.0"},
          {"truncation", nullptr},
          {"padding", nullptr},
          {"added_tokens", added},
          {"normalizer", nullptr},
          {"pre_tokenizer",
           {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", true}, {"use_regex", true}}},
          {"post_processor", post},
          {"decoder", {{"type", "ByteLevel"}, {"add_prefix_space", true}, {"trim_offsets", true}, {"use_regex", true}}},
          {"model",
           {{"type", "BPE"},
            {"dropout", nullptr},
            {"unk_token", nullptr},
            {"continuing_subword_prefix", ""},
            {"end_of_word_suffix", ""},
            {"fuse_unk", false},
            {"byte_fallback", false},
            {"ignore_merges", false},
            {"vocab", text},
            {"merges", nlohmann::json::array()}}}};
}

}  // namespace

// The order is part of the format, since language i gets id sot + 1 + i, so a new code belongs at
// the end. There are 100 codes, and a family with 99 languages stops before "yue". The list is
// built on the first call and lives until the program ends.
const std::vector<std::string>& whisper_language_codes() {
  static const std::vector<std::string> codes = {
      "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt",  "tr", "pl", "ca", "nl", "ar", "sv", "it", "id",
      "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro",  "da", "hu", "ta", "no", "th", "ur", "hr", "bg",
      "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv",  "bn", "sr", "az", "sl", "kn", "et", "mk", "br",
      "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",  "gl", "mr", "pa", "si", "km", "sn", "yo", "so",
      "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi",  "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt",
      "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue"};
  return codes;
}

std::vector<std::string> synthetic_whisper_vocabulary(const WhisperFamily& f) {
  // The loop below indexes the code list without a bounds check, so a count outside 1 to 100 is
  // refused first.
  if (f.languages < 1 || f.languages > static_cast<int>(whisper_language_codes().size()))
    throw std::invalid_argument("no Whisper vocabulary has " + std::to_string(f.languages) + " languages");
  std::vector<std::string> tokens = byte_tokens();
  const int text = text_tokens(f);
  // Ids come from position alone: this relies on byte_tokens returning exactly 256 entries, so
  // that the entry pushed for `id` lands at that index.
  for (int id = 256; id < text; ++id) tokens.push_back(placeholder_token(id));
  // The multilingual conversions carry an empty entry at the last text id.
  if (!f.english_only) tokens.back().clear();
  tokens.push_back("<|endoftext|>");
  tokens.push_back("<|startoftranscript|>");
  for (int i = 0; i < f.languages; ++i)
    tokens.push_back("<|" + whisper_language_codes()[static_cast<std::size_t>(i)] + "|>");
  for (const char* t : {"<|translate|>", "<|transcribe|>", "<|startoflm|>", "<|startofprev|>"}) tokens.push_back(t);
  // The spelling of this token comes from the family, but its position is fixed, so the ids around
  // it stay the same.
  tokens.push_back(f.no_speech_token);
  tokens.push_back("<|notimestamps|>");
  // With 99 languages the total is 50257 + 2 + 99 + 4 + 2 + 1501 = 51865, or 51864 for an
  // English-only family.
  for (int i = 0; i < kTimestamps; ++i) tokens.push_back(timestamp_token(i));
  return tokens;
}

// Use a fresh folder for each family: optional files that this family does not call for are not
// removed, so a vocabulary.txt from an earlier call would stay beside a new vocabulary.json.
void write_synthetic_whisper(const WhisperFamily& family, const std::filesystem::path& dir, asr::DataType storage) {
  std::filesystem::create_directories(dir);
  const auto vocab = synthetic_whisper_vocabulary(family);
  write_model_bin(family, static_cast<int>(vocab.size()), dir / "model.bin", storage);
  write_json(dir / "config.json", config_json(family));
  write_json(dir / "tokenizer.json", tokenizer_json(family, vocab));
  if (family.vocabulary_txt) {
    std::ofstream out(dir / "vocabulary.txt", std::ios::trunc);
    // The line position is the id. The line-break byte appears in the vocabulary as U+010A, so a
    // text token cannot split a line.
    for (const auto& t : vocab) out << t << "\n";
  } else {
    write_json(dir / "vocabulary.json", vocab);
  }
  // The numbers have to agree with the model: 30 s * 16000 = 480000 samples, divided by 160 gives
  // 3000 frames, and feature_size equals the input channels of encoder/conv1.
  if (family.preprocessor_config)
    write_json(dir / "preprocessor_config.json", {{"chunk_length", 30},
                                                  {"feature_extractor_type", "WhisperFeatureExtractor"},
                                                  {"feature_size", family.n_mels},
                                                  {"hop_length", 160},
                                                  {"n_fft", 400},
                                                  {"n_samples", 480000},
                                                  {"nb_max_frames", 3000},
                                                  {"padding_side", "right"},
                                                  {"padding_value", 0.0},
                                                  {"processor_class", "WhisperProcessor"},
                                                  {"return_attention_mask", false},
                                                  {"sampling_rate", 16000}});
}

}  // namespace asr_test
