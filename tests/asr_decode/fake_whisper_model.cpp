/*
 * Plays a scripted decoder: each state row keeps the tokens fed to it, and the script turns that
 * history into logits. encode numbers the windows, start copies the number into a new state, and
 * decode appends tokens and passes history and number to the script. Outputs and states must come
 * from this model, because the downcasts are unchecked.
 */
#include "fake_whisper_model.h"

#include <cstdio>

namespace asr_test {
namespace {

class FakeEncoderOutput : public asr::EncoderOutput {
 public:
  explicit FakeEncoderOutput(int window) : window(window) {}
  int frames() const override { return 1500; }
  const float* data() const override { return nullptr; }
  int window;
};

class FakeState : public asr::DecoderState {
 public:
  int batch_size() const override { return static_cast<int>(rows.size()); }
  // Row 0 speaks for all rows, since decode feeds each the same number of tokens.
  int length() const override { return rows.empty() ? 0 : static_cast<int>(rows[0].size()); }
  std::vector<std::vector<int>> rows;
  int window = 0;
  bool fresh = true;
};

}  // namespace

std::vector<std::string> FakeVocab::tokens() {
  std::vector<std::string> t;
  for (int i = 0; i < kText; ++i) t.push_back(std::string("\xC4\xA0") + char('a' + i));  // "Ġa"
  for (const char* s : {"<|endoftext|>", "<|startoftranscript|>", "<|en|>", "<|translate|>", "<|transcribe|>",
                        "<|startoflm|>", "<|startofprev|>", "<|nospeech|>", "<|notimestamps|>"})
    t.emplace_back(s);
  // Index 75 gives "<|1.50|>" at id 19 + 75 = 94, matching ts(1.5).
  for (int i = 0; i <= 1500; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "<|%.2f|>", i * 0.02);
    t.emplace_back(buf);
  }
  return t;
}

FakeWhisperModel::FakeWhisperModel(LogitsScript script) : script_(std::move(script)) {
  dims_.n_vocab = FakeVocab::size;
  config_.suppress_ids_begin = {FakeVocab::eot};
}

std::unique_ptr<asr::EncoderOutput> FakeWhisperModel::encode(const float*, int, const asr::Interrupt&) {
  return std::make_unique<FakeEncoderOutput>(windows_encoded++);
}

std::unique_ptr<asr::DecoderState> FakeWhisperModel::start(const asr::EncoderOutput& encoded, int batch) {
  auto s = std::make_unique<FakeState>();
  s->rows.resize(static_cast<size_t>(batch));
  s->window = static_cast<const FakeEncoderOutput&>(encoded).window;
  return s;
}

void FakeWhisperModel::decode(asr::DecoderState& state, const std::vector<std::vector<int>>& tokens,
                              std::vector<float>& logits, bool all_positions) {
  auto& s = static_cast<FakeState&>(state);
  ++decode_calls;
  if (s.fresh) {
    prompts.push_back(tokens.at(0));
    s.fresh = false;
  }
  const size_t V = static_cast<size_t>(dims_.n_vocab);
  // Every row must be at least as long as the first, or tokens[b][t] reads past its end.
  const size_t T = tokens.at(0).size();
  // Zeroed on each call, so a script may set only the logits it cares about.
  logits.assign(tokens.size() * (all_positions ? T : 1) * V, 0.f);
  for (size_t b = 0; b < tokens.size(); ++b) {
    auto& row = s.rows.at(b);
    for (size_t t = 0; t < T; ++t) {
      row.push_back(tokens[b][t]);
      // With T = 3, row 1 at position 2 writes the block starting at 5 * V.
      if (all_positions)
        script_(row, logits.data() + (b * T + t) * V, s.window);
      else if (t + 1 == T)
        script_(row, logits.data() + b * V, s.window);
    }
  }
}

void FakeWhisperModel::reorder(asr::DecoderState& state, const std::vector<int>& source) {
  auto& s = static_cast<FakeState&>(state);
  // Built aside because source may repeat or drop rows: {0, 0, 2} copies row 0 twice and loses row
  // 1.
  std::vector<std::vector<int>> rows;
  for (const int i : source) rows.push_back(s.rows.at(static_cast<size_t>(i)));
  s.rows = std::move(rows);
}

}  // namespace asr_test
