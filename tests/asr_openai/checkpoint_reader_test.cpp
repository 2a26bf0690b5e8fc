// OpenAI checkpoints (.pt) read natively: the converted test checkpoints give the network of the
// folder they were made from, number for number; hostile and broken files are refused with the
// file's name, run nothing and never crash.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "asr/features/log_mel_spectrogram.h"
#include "asr/models/openai_checkpoint.h"
#include "asr/models/whisper_model.h"
#include "asr/primitives/torch_checkpoint.h"
#include "checkpoint_support.h"
#include "test_support.h"

namespace {

// Gives n_mels * kChunkFrames values in one flat vector, with no random source, so two runs of a
// network get identical input. The amplitudes 0.6 and 0.3 keep each value within -0.9 to 0.9.
std::vector<float> test_window(int n_mels) {
  // A deterministic, speech-like window of log-mel values in the model's range.
  std::vector<float> mel(static_cast<std::size_t>(n_mels) * asr::LogMelSpectrogram::kChunkFrames);
  for (std::size_t i = 0; i < mel.size(); ++i)
    mel[i] = static_cast<float>(0.6 * std::sin(0.001 * static_cast<double>(i)) +
                                0.3 * std::cos(0.37 * static_cast<double>(i % 997)));
  return mel;
}

// Encoder output and the logits of a short prompt.
std::pair<std::vector<float>, std::vector<float>> run_network(asr::WhisperModel& model) {
  const auto mel = test_window(model.dims().n_mels);
  auto encoded = model.encode(mel.data(), asr::LogMelSpectrogram::kChunkFrames);
  // The range covers frames times n_audio_state floats. Copying them lets the result outlive
  // encoded, which is local to this function.
  std::vector<float> enc(encoded->data(), encoded->data() + encoded->frames() * model.dims().n_audio_state);
  auto state = model.start(*encoded, 1);
  std::vector<float> logits;
  // The start id depends on the vocabulary size: 51864 gives 50257, while 51865 and above give
  // 50258. The prompt is then three consecutive ids, for example 50258, 50259, 50260.
  const int sot = model.dims().n_vocab >= 51865 ? 50258 : 50257;
  model.decode(*state, {{sot, sot + 1, sot + 2}}, logits, true);
  return {enc, logits};
}

TEST(OpenAiCheckpoint, ConvertedCheckpointIsTheSameNetworkAsItsFolder) {
  for (const std::string name : {"tiny.en", "base"}) {
    SCOPED_TRACE(name);
    const auto dir = asr_test::installed_model(name);
    // GTEST_SKIP returns from the whole test body, so a missing folder also ends the loop. Past
    // this line converted_checkpoint can be dereferenced, since it gives nullopt only when the
    // same folder is absent.
    if (!dir) GTEST_SKIP() << "model " << name << " not installed (scripts/fetch-models.sh)";
    const auto pt = *asr_test::converted_checkpoint(name);
    const auto weights = asr::read_openai_checkpoint(pt);
    auto folder = asr::WhisperModel::load(*dir, {.precision = asr::Precision::kFloat32, .threads = 0});
    // The checkpoint is loaded with the folder's own config, so the configuration cannot be what
    // makes the two networks differ.
    auto checkpoint =
        asr::WhisperModel::load_openai_checkpoint(pt, folder->config(), {.precision = asr::Precision::kFloat32});
    const auto& a = folder->dims();
    const auto& b = checkpoint->dims();
    EXPECT_EQ(weights.dims.n_vocab, a.n_vocab);
    EXPECT_EQ(weights.dims.n_mels, a.n_mels);
    EXPECT_EQ(std::tie(b.n_audio_ctx, b.n_audio_state, b.n_audio_head, b.n_audio_layer, b.n_text_ctx, b.n_text_head,
                       b.n_text_layer, b.n_vocab),
              std::tie(a.n_audio_ctx, a.n_audio_state, a.n_audio_head, a.n_audio_layer, a.n_text_ctx, a.n_text_head,
                       a.n_text_layer, a.n_vocab));
    EXPECT_EQ(checkpoint->model_dir(), pt);
    const auto [enc_a, logits_a] = run_network(*folder);
    const auto [enc_b, logits_b] = run_network(*checkpoint);
    // Sizes are asserted first so that a mismatch stops here instead of comparing vectors of
    // different length. The comparisons that follow are exact, with no tolerance.
    ASSERT_EQ(enc_a.size(), enc_b.size());
    ASSERT_EQ(logits_a.size(), logits_b.size());
    EXPECT_EQ(enc_a, enc_b);        // the same float16 numbers, the same products
    EXPECT_EQ(logits_a, logits_b);  // the zero key bias changes nothing
  }
}

TEST(OpenAiCheckpoint, Float32StoragesGiveTheSameNetwork) {
  ASR_REQUIRE_CHECKPOINT(half, "tiny.en");
  const auto single = *asr_test::converted_checkpoint("tiny.en", "float32");
  const asr::TorchCheckpoint file(single, "model_state_dict", "dims");
  ASSERT_FALSE(file.tensors().empty());
  // Shows that the file holds float32; otherwise the comparison below could pass on two float16
  // files. Only the first tensor is looked at.
  EXPECT_EQ(file.tensors().front().type, asr::DataType::kFloat32);
  auto a = asr::WhisperModel::load_openai_checkpoint(half, {});
  auto b = asr::WhisperModel::load_openai_checkpoint(single, {});
  // Only the logits are compared; they are decoded from the encoder output, so both halves of the
  // network take part.
  EXPECT_EQ(run_network(*a).second, run_network(*b).second);
}

TEST(OpenAiCheckpoint, HostileAndBrokenFilesAreRefusedWithoutRunningAnything) {
  const auto dir = asr_test::hostile_checkpoints();
  struct Case {
    const char* file;
    const char* says;
  };
  // Each file is paired with a fragment of the message it must produce, so a refusal for another
  // reason fails the test.
  const Case cases[] = {
      {"os_system.pt", "'posix.system', que não é permitido"},
      {"offset_past_end.pt", "forma além do fim do armazenamento"},
      {"negative_shape.pt", "forma ou passo inválidos"},
      {"huge_shape.pt", "forma ou passo inválidos"},
      {"storage_too_long.pt", "armazenamento maior que o registro"},
      {"bad_opcode.pt", "código de operação 0x69"},
      {"missing_record.pt", "armazenamento '0' ausente"},
      {"bad_memo.pt", "valor inexistente"},
      {"huge_pickle.pt", "grande demais para um checkpoint"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto path = dir / c.file;
    try {
      asr::read_openai_checkpoint(path);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(path.string()), std::string::npos) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
  }
  // hostile_checkpoints empties its folder before writing, so a marker found here cannot be left
  // over from an earlier run.
  EXPECT_FALSE(std::filesystem::exists(dir / "os_system_ran"));
}

TEST(OpenAiCheckpoint, TruncatedOrMissingFilesGiveAnError) {
  ASR_REQUIRE_CHECKPOINT(pt, "tiny.en");
  asr_test::TempDir tmp;
  std::ifstream in(pt, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // The cuts range from an empty file to one lacking just its last byte. The subtractions are
  // unsigned, so the checkpoint must be longer than 200 bytes.
  for (const std::size_t keep :
       {std::size_t{0}, std::size_t{10}, std::size_t{4096}, bytes.size() / 2, bytes.size() - 200, bytes.size() - 1}) {
    SCOPED_TRACE(keep);
    const auto cut = tmp / "cut.pt";
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the read. Each pass truncates and reuses cut.pt.
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(keep));
    try {
      asr::read_openai_checkpoint(cut);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(cut.string()), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(asr::read_openai_checkpoint(tmp / "absent.pt"), std::runtime_error);
  // A folder of the other format is not a checkpoint.
  const auto dir = asr_test::installed_model("tiny.en");
  EXPECT_THROW(asr::read_openai_checkpoint(*dir / "model.bin"), std::runtime_error);
}

}  // namespace
