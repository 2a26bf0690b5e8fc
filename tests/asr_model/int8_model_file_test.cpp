// Model files stored with int8 weights (the converter's int8 output): built here from tiny.en by
// quantising every weight matrix per row like the converter does, then loaded both ways.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "asr/features/log_mel_spectrogram.h"
#include "asr/models/whisper_model.h"
#include "asr/primitives/model_file.h"
#include "test_support.h"
#include "whisper_fixture.h"

namespace {

// Puts each field straight from memory into the file, in the host's byte order. Nothing is
// reordered or patched later, so callers must write the fields in file order and know every count
// before the records it covers.
class Writer {
 public:
  explicit Writer(const std::filesystem::path& path) : out_(path, std::ios::binary) {}
  void u8(std::uint8_t v) { out_.put(static_cast<char>(v)); }
  void u32(std::uint32_t v) { out_.write(reinterpret_cast<const char*>(&v), 4); }
  // The 16-bit length counts the terminating NUL, which is written too: "abc" gives 4, then four
  // bytes.
  void str(const std::string& s) {
    const auto n = static_cast<std::uint16_t>(s.size() + 1);
    out_.write(reinterpret_cast<const char*>(&n), 2);
    out_.write(s.c_str(), static_cast<std::streamsize>(s.size() + 1));
  }
  // One record: name, rank in one byte, each dimension in 32 bits, type, size in bytes, then the
  // raw data. The size is in bytes, not elements.
  void variable(const std::string& name, const std::vector<std::int64_t>& shape, asr::DataType type, const void* data,
                std::size_t bytes) {
    str(name);
    u8(static_cast<std::uint8_t>(shape.size()));
    for (auto d : shape) u32(static_cast<std::uint32_t>(d));
    u8(static_cast<std::uint8_t>(type));
    u32(static_cast<std::uint32_t>(bytes));
    out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
  }

 private:
  std::ofstream out_;
};

// Picks the matrices to convert; vectors keep their stored type whatever their name.
// write_int8_copy asks this once while counting and again while writing, and both answers must
// agree or the count in the header is wrong.
bool quantised(const asr::ModelVariable& v) {
  return v.rank() >= 2 && v.name.size() > 7 && v.name.ends_with("/weight");
}

void write_int8_copy(const asr::ModelFile& src, const std::filesystem::path& path) {
  std::vector<std::string> names;
  // Aliases are held back and written as name pairs at the end, so the data they point to is
  // stored once.
  for (const auto& n : src.names())
    if (!src.aliases().count(n)) names.push_back(n);
  std::sort(names.begin(), names.end());
  // Each matrix becomes two records, the weights and their scales, so it counts twice: 10 names
  // with 4 matrices give 14.
  std::size_t count = names.size();
  for (const auto& n : names) count += quantised(src.get(n)) ? 1 : 0;

  Writer w(path);
  w.u32(src.version());
  w.str(src.spec_name());
  w.u32(src.revision());
  w.u32(static_cast<std::uint32_t>(count));
  for (const auto& n : names) {
    const auto& v = src.get(n);
    if (!quantised(v)) {
      w.variable(n, v.shape, v.type, v.data, v.bytes);
      continue;
    }
    const auto values = src.to_float(n);
    const std::int64_t rows = v.dim(0);
    // All dimensions after the first are flattened into the row: a {384, 80, 3} weight has 384
    // rows of 240 values.
    const std::int64_t cols = static_cast<std::int64_t>(values.size()) / rows;
    std::vector<std::int8_t> q(values.size());
    std::vector<float> scale(static_cast<std::size_t>(rows));
    for (std::int64_t r = 0; r < rows; ++r) {
      float amax = 0;
      for (std::int64_t c = 0; c < cols; ++c)
        amax = std::max(amax, std::fabs(values[static_cast<std::size_t>(r * cols + c)]));
      // The scale multiplies, so dividing by it restores the value. With a row maximum of 0.5 it
      // is 254, and 0.25 becomes 63.5, rounded to 64. The largest magnitude lands on 127, which
      // keeps the row inside int8. A row of zeros takes 1 to avoid dividing by zero.
      const float s = amax == 0 ? 1.0f : 127.0f / amax;
      scale[static_cast<std::size_t>(r)] = s;
      for (std::int64_t c = 0; c < cols; ++c)
        q[static_cast<std::size_t>(r * cols + c)] =
            static_cast<std::int8_t>(std::nearbyint(values[static_cast<std::size_t>(r * cols + c)] * s));
    }
    w.variable(n, v.shape, asr::DataType::kInt8, q.data(), q.size());
    w.variable(n + "_scale", {rows}, asr::DataType::kFloat32, scale.data(), scale.size() * sizeof(float));
  }
  w.u32(static_cast<std::uint32_t>(src.aliases().size()));
  for (const auto& [alias, target] : src.aliases()) {
    w.str(alias);
    w.str(target);
  }
}

// Every call encodes the window again and starts a new decoder state, so the logits of one model
// cannot be influenced by an earlier call.
std::vector<float> first_logits(asr::WhisperModel& model, const std::vector<float>& mel,
                                const std::vector<int>& prompt) {
  auto encoded = model.encode(mel.data(), asr::LogMelSpectrogram::kChunkFrames);
  auto state = model.start(*encoded, 1);
  std::vector<float> logits;
  model.decode(*state, {prompt}, logits);
  return logits;
}

}  // namespace

TEST(Int8ModelFile, LoadsForBothComputeTypes) {
  ASR_REQUIRE_MODEL(dir, "tiny.en");
  asr_test::TempDir tmp;
  const auto folder = tmp / "tiny.en-int8";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(dir / "config.json", folder / "config.json");
  {
    // The source is closed at the end of this block. The writer closes its own file when
    // write_int8_copy returns, so the copy is complete before the loads below read it.
    asr::ModelFile src(dir / "model.bin");
    write_int8_copy(src, folder / "model.bin");
  }
  const auto fx32 = asr_test::WhisperFixture::load("tiny.en", "float32");
  const auto mel = asr_test::jfk_window_features(80);

  // Quantising at load and reading quantised weights give the same network (the convolutions
  // differ: float32 from the float16 file, dequantised int8 from this one).
  auto from_float = asr::WhisperModel::load(dir, {.precision = asr::Precision::kInt8, .threads = 0});
  auto from_int8 = asr::WhisperModel::load(folder, {.precision = asr::Precision::kInt8, .threads = 0});
  auto widened = asr::WhisperModel::load(folder, {.precision = asr::Precision::kFloat32, .threads = 0});
  EXPECT_EQ(from_int8->dims().n_vocab, 51864);
  const auto a = first_logits(*from_float, mel, fx32.prompt);
  const auto b = first_logits(*from_int8, mel, fx32.prompt);
  const auto c = first_logits(*widened, mel, fx32.prompt);
  // Index of the largest logit, which is the token id; on a tie the lowest id wins.
  auto top = [](const std::vector<float>& v) { return std::max_element(v.begin(), v.end()) - v.begin(); };
  EXPECT_EQ(top(a), fx32.greedy_tokens[0]);
  EXPECT_EQ(top(b), fx32.greedy_tokens[0]);
  EXPECT_EQ(top(c), fx32.greedy_tokens[0]);
  // Compared on the reference's ten most likely tokens.
  double ab = 0, c_ref = 0;
  const auto& ref = fx32.steps[0];
  for (std::size_t k = 0; k < ref.top_ids.size(); ++k) {
    const auto id = static_cast<std::size_t>(ref.top_ids[k]);
    // Keeps the worst difference over the ten ids rather than an average, so one bad token is
    // enough to fail.
    ab = std::max(ab, double(std::abs(a[id] - b[id])));
    c_ref = std::max(c_ref, std::abs(c[id] - ref.top_logits[k]));
  }
  EXPECT_LT(ab, 1.0);  // int8 activations amplify the convolutions' rounding
  EXPECT_LT(c_ref, 0.5);
  std::printf("[ accuracy ] int8 file: vs quantised at load %.3g, as float32 vs reference float32 %.3g\n", ab, c_ref);
}
