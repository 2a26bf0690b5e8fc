// The model.bin reader: real files, and every kind of damage a file can carry.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#include "asr/primitives/model_file.h"
#include "test_support.h"

namespace {

// Serialises a model.bin the way the converter lays it out.
class ModelBinWriter {
 public:
  void u8(std::uint8_t v) { bytes_.push_back(v); }
  // Integers are copied in the byte order of the machine running the test, with no padding between
  // fields, so the offset of a field is the sum of the sizes before it.
  void u16(std::uint16_t v) { raw(&v, 2); }
  void u32(std::uint32_t v) { raw(&v, 4); }
  // The stored length counts the closing zero: "a/weight" goes out as 9, then eight characters,
  // then 0. The length is a 16-bit field, so a name may have at most 65534 characters.
  void str(const std::string& s) {
    u16(static_cast<std::uint16_t>(s.size() + 1));
    raw(s.data(), s.size());
    u8(0);
  }
  void raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  // Writes one record: name, rank, dimensions, type code, byte count, data. Shape, type and byte
  // count are not checked against each other, and the caller must already have written the number
  // of records with u32. The codes used in this file are 0 for float32, 1 for int8, 2 for int16
  // and 4 for float16.
  void variable(const std::string& name, std::vector<std::uint32_t> shape, std::uint8_t type, const void* data,
                std::size_t bytes) {
    str(name);
    u8(static_cast<std::uint8_t>(shape.size()));
    for (auto d : shape) u32(d);
    u8(type);
    u32(static_cast<std::uint32_t>(bytes));
    raw(data, bytes);
  }
  // Hands out the buffer itself, so a damage function can cut or patch it in place before save().
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  void save(const std::filesystem::path& p) const {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A small valid file: float32 [2,3], float16 [4], int8 [2,2] + scale [2], scalar int16, one alias.
ModelBinWriter small_model() {
  ModelBinWriter w;
  // The header order is version, spec name, revision, number of variables. The 5 must match the
  // variable() calls below; aliases have their own count after the records.
  w.u32(6);
  w.str("WhisperSpec");
  w.u32(3);
  w.u32(5);
  const float f32[6] = {1, -2, 3.5f, 0, 1e-3f, -7};
  w.variable("a/weight", {2, 3}, 0, f32, sizeof f32);
  const std::uint16_t f16[4] = {0x3c00, 0xc000, 0x0001, 0x7bff};  // 1, -2, 2^-24, 65504
  w.variable("b/half", {4}, 4, f16, sizeof f16);
  const std::int8_t i8[4] = {127, -127, 5, 0};
  w.variable("c/weight", {2, 2}, 1, i8, sizeof i8);
  const float scale[2] = {10.f, 0.5f};
  w.variable("c/weight_scale", {2}, 0, scale, sizeof scale);
  const std::int16_t heads = 6;
  // An empty shape means rank 0: no dimensions are written, and the single element takes 2 bytes.
  w.variable("enc/num_heads", {}, 2, &heads, sizeof heads);
  // One alias follows, stored as the new name and then the name it stands for.
  w.u32(1);
  w.str("proj/weight");
  w.str("a/weight");
  return w;
}

}  // namespace

TEST(ModelFile, ReadsEveryTypeAndResolvesAliases) {
  asr_test::TempDir tmp;
  small_model().save(tmp / "model.bin");
  asr::ModelFile f(tmp / "model.bin");
  EXPECT_EQ(f.version(), 6u);
  EXPECT_EQ(f.spec_name(), "WhisperSpec");
  EXPECT_EQ(f.revision(), 3u);
  EXPECT_EQ(f.variable_count(), 5u);

  EXPECT_EQ(f.to_float("proj/weight"), (std::vector<float>{1, -2, 3.5f, 0, 1e-3f, -7}));
  EXPECT_EQ(f.get("proj/weight").shape, (std::vector<std::int64_t>{2, 3}));
  // 0x0001 is the smallest subnormal half, which has no implied leading 1, and 0x7bff the largest
  // finite one, so both ends of the conversion are covered.
  EXPECT_EQ(f.to_float("b/half"), (std::vector<float>{1.f, -2.f, 5.9604645e-8f, 65504.f}));
  EXPECT_EQ(f.get("c/weight").type, asr::DataType::kInt8);
  // The stored int8 numbers come back as they are; to_float does not apply the 10 and 0.5 held in
  // c/weight_scale.
  EXPECT_EQ(f.to_float("c/weight"), (std::vector<float>{127, -127, 5, 0}));
  EXPECT_EQ(f.scalar_int("enc/num_heads", 0), 6);
  // No such variable is in the file, so the second argument comes back as the default.
  EXPECT_EQ(f.scalar_int("dec/num_heads", 8), 8);
  EXPECT_FALSE(f.has("missing"));
  try {
    f.get("missing/var");
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("missing/var"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find((tmp / "model.bin").string()), std::string::npos);
  }
}

// Counts such as the number of heads may be stored as floats; one that is not a whole number an
// int holds is refused (the fuzzer's file has a float16 count; huge and NaN floats follow).
TEST(ModelFile, IntegerScalarsStoredAsFloats) {
  asr_test::TempDir tmp;
  struct Case {
    float value;
    bool accepted;
  };
  // 6 and -3 are whole and fit. 2.5 has a fraction; 3e9 is whole but above 2147483647, the largest
  // 32-bit int; 1e30 and -1.06337e37 lie far outside; NaN and infinity have no integer value at
  // all.
  for (const Case& c : std::vector<Case>{{6.0f, true},
                                         {-3.0f, true},
                                         {2.5f, false},
                                         {1e30f, false},
                                         {-1.06337e37f, false},
                                         {3e9f, false},
                                         {std::nanf(""), false},
                                         {INFINITY, false}}) {
    SCOPED_TRACE(c.value);
    ModelBinWriter w;
    w.u32(6);
    w.str("WhisperSpec");
    w.u32(3);
    w.u32(1);
    w.variable("encoder/num_heads", {}, 0, &c.value, sizeof c.value);
    w.u32(0);
    w.save(tmp / "model.bin");
    asr::ModelFile f(tmp / "model.bin");
    if (c.accepted) {
      // The cast is well defined here because only the accepted values, small and finite, reach
      // it.
      EXPECT_EQ(f.scalar_int("encoder/num_heads", 0), static_cast<std::int64_t>(c.value));
      continue;
    }
    try {
      f.scalar_int("encoder/num_heads", 0);
      // ADD_FAILURE records the problem and lets the loop go on to the remaining values, where
      // FAIL would leave the test.
      ADD_FAILURE() << "accepted " << c.value;
    } catch (const std::runtime_error& e) {
      // The wording is part of what is tested, so a change to the reader's message has to be made
      // here too.
      EXPECT_NE(std::string(e.what()).find("encoder/num_heads: esperado um número inteiro"), std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find((tmp / "model.bin").string()), std::string::npos) << e.what();
    }
  }
  // The fuzzer's input itself.
  asr::ModelFile found(asr_test::fixture("model_bin_float16_heads.bin"));
  EXPECT_THROW(found.scalar_int("encoder/num_heads", 0), std::runtime_error);
}

TEST(ModelFile, DamagedFilesGiveAClearErrorNamingTheFile) {
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  };
  auto set_u32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    // memcpy is used because offsets such as 47 are not aligned for a direct 32-bit write.
    std::memcpy(b.data() + at, &v, 4);
  };
  // Offsets in the small model: version 0..3, name length 4..5, name 6..17, revision 18..21,
  // count 22..25, first record from 26: name length 26..27, "a/weight\0" 28..36, rank 37,
  // dims 38..45, type 46, byte count 47..50, data 51..74.
  const std::vector<Case> cases = {
      {"empty file", [](auto& b) { b.clear(); }},
      {"cut inside the header", [](auto& b) { b.resize(3); }},
      {"cut inside the model type name", [](auto& b) { b.resize(10); }},
      {"cut inside a shape", [](auto& b) { b.resize(40); }},
      {"cut inside the data", [](auto& b) { b.resize(60); }},
      {"cut before the aliases", [](auto& b) { b.resize(b.size() - 24); }},
      {"last byte missing", [](auto& b) { b.pop_back(); }},
      {"trailing garbage", [](auto& b) { b.push_back(0); }},
      {"future version", [&](auto& b) { set_u32(b, 0, 7); }},
      {"version zero", [&](auto& b) { set_u32(b, 0, 0); }},
      {"huge variable count", [&](auto& b) { set_u32(b, 22, 0xffffffffu); }},
      {"huge dimension", [&](auto& b) { set_u32(b, 38, 0xfffffff0u); }},
      {"byte count disagrees with shape", [&](auto& b) { set_u32(b, 47, 20); }},
      {"byte count past the end", [&](auto& b) { set_u32(b, 47, 0x7fffffffu); }},
      {"unknown element type", [](auto& b) { b[46] = 9; }},
      {"absurd rank", [](auto& b) { b[37] = 200; }},
      {"name without terminator", [](auto& b) { b[36] = 'x'; }},
      {"name length past the end",
       [](auto& b) {
         b[26] = 0xff;
         b[27] = 0xff;
       }},
  };
  asr_test::TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a new valid buffer, so damage from one case never carries over into
    // the next.
    auto w = small_model();
    c.damage(w.bytes());
    const auto file = tmp / "model.bin";
    // Opening the stream truncates the file, so nothing of a longer earlier case is left behind a
    // shorter one.
    w.save(file);
    try {
      // Only std::runtime_error counts as a clear error. A std::bad_alloc or std::length_error,
      // say from reserving room for 0xffffffff variables, does not derive from it, so it would
      // escape the handler and fail the test.
      asr::ModelFile f(file);
      ADD_FAILURE() << "accepted a damaged file";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
  }
  try {
    asr::ModelFile f(tmp / "absent.bin");
    ADD_FAILURE() << "opened a missing file";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("absent.bin"), std::string::npos) << e.what();
  }
}

TEST(ModelFile, ReadsTheInstalledTinyEnglishModel) {
  ASR_REQUIRE_MODEL(dir, "tiny.en");
  asr::ModelFile f(dir / "model.bin");
  EXPECT_EQ(f.spec_name(), "WhisperSpec");
  EXPECT_EQ(f.version(), 6u);
  const auto& emb = f.get("decoder/embeddings/weight");
  EXPECT_EQ(emb.shape, (std::vector<std::int64_t>{51864, 384}));
  // Equal addresses show that the alias leads to the very same entry and not to a second copy of
  // the 51864 x 384 matrix.
  EXPECT_EQ(&f.get("decoder/projection/weight"), &emb);
  EXPECT_EQ(f.get("encoder/conv1/weight").shape, (std::vector<std::int64_t>{384, 80, 3}));
  EXPECT_EQ(f.scalar_int("encoder/num_heads", 0), 6);
  EXPECT_EQ(f.scalar_int("decoder/num_heads", 0), 6);
  const auto ln = f.to_float("encoder/layer_norm/gamma");
  ASSERT_EQ(ln.size(), 384u);
  for (float x : ln) ASSERT_TRUE(std::isfinite(x));
}
