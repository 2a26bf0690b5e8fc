/*
 * Supplies the decoder cross-attention heads listed for each OpenAI Whisper size, as zero-based
 * (layer, head) pairs. One lookup goes by size name alone; the other starts from a checkpoint path
 * and the network's dimensions, trusting the file name only if the dimensions agree and otherwise
 * looking for a single size that fits. Both read one constant table and return a copy of the list,
 * and an empty list means that no size could be settled on.
 */
#include "asr/models/openai_alignment_heads.h"

#include <string>

namespace asr {
namespace {

struct SizeHeads {
  std::string_view size;
  WhisperDims dims;  // n_mels, text layers and heads, vocabulary: what tells the sizes apart
  std::vector<std::pair<int, int>> heads;
};

// All five arguments are plain ints, so a swapped pair would compile unnoticed. A quick check for
// a new row: state divided by heads is 64 throughout the table, as in 384 / 6 or 1280 / 20. Other
// WhisperDims fields are not set here and take no part in matching.
WhisperDims dims_of(int n_mels, int layers, int heads, int state, int n_vocab) {
  WhisperDims d;
  d.n_mels = n_mels;
  d.n_text_layer = layers;
  d.n_text_head = heads;
  d.n_text_state = state;
  d.n_vocab = n_vocab;
  return d;
}

const std::vector<SizeHeads>& table() {
  static const std::vector<SizeHeads> sizes{
      {"tiny.en", dims_of(80, 4, 6, 384, 51864), {{1, 0}, {2, 0}, {2, 5}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}}},
      {"tiny", dims_of(80, 4, 6, 384, 51865), {{2, 2}, {3, 0}, {3, 2}, {3, 3}, {3, 4}, {3, 5}}},
      {"base.en", dims_of(80, 6, 8, 512, 51864), {{3, 3}, {4, 7}, {5, 1}, {5, 5}, {5, 7}}},
      {"base", dims_of(80, 6, 8, 512, 51865), {{3, 1}, {4, 2}, {4, 3}, {4, 7}, {5, 1}, {5, 2}, {5, 4}, {5, 6}}},
      {"small.en",
       dims_of(80, 12, 12, 768, 51864),
       {{6, 6},
        {7, 0},
        {7, 3},
        {7, 8},
        {8, 2},
        {8, 5},
        {8, 7},
        {9, 0},
        {9, 4},
        {9, 8},
        {9, 10},
        {10, 0},
        {10, 1},
        {10, 2},
        {10, 3},
        {10, 6},
        {10, 11},
        {11, 2},
        {11, 4}}},
      {"small",
       dims_of(80, 12, 12, 768, 51865),
       {{5, 3}, {5, 9}, {8, 0}, {8, 4}, {8, 7}, {8, 8}, {9, 0}, {9, 7}, {9, 9}, {10, 5}}},
      {"medium.en",
       dims_of(80, 24, 16, 1024, 51864),
       {{11, 4},
        {14, 1},
        {14, 12},
        {14, 14},
        {15, 4},
        {16, 0},
        {16, 4},
        {16, 9},
        {17, 12},
        {17, 14},
        {18, 7},
        {18, 10},
        {18, 15},
        {20, 0},
        {20, 3},
        {20, 9},
        {20, 14},
        {21, 12}}},
      {"medium", dims_of(80, 24, 16, 1024, 51865), {{13, 15}, {15, 4}, {15, 15}, {16, 1}, {20, 0}, {23, 4}}},
      {"large-v1",
       dims_of(80, 32, 20, 1280, 51865),
       {{9, 19}, {11, 2}, {11, 4}, {11, 17}, {22, 7}, {22, 11}, {22, 17}, {23, 2}, {23, 15}}},
      {"large-v2", dims_of(80, 32, 20, 1280, 51865), {{10, 12}, {13, 17}, {16, 11}, {16, 12}, {16, 13}, {17, 15},
                                                      {17, 16}, {18, 4},  {18, 11}, {18, 19}, {19, 11}, {21, 2},
                                                      {21, 3},  {22, 3},  {22, 9},  {22, 12}, {23, 5},  {23, 7},
                                                      {23, 13}, {25, 5},  {26, 1},  {26, 12}, {27, 15}}},
      {"large-v3",
       dims_of(128, 32, 20, 1280, 51866),
       {{7, 0}, {10, 17}, {12, 18}, {13, 12}, {16, 1}, {17, 14}, {19, 11}, {21, 4}, {24, 1}, {25, 6}}},
      {"large-v3-turbo", dims_of(128, 4, 20, 1280, 51866), {{2, 4}, {2, 11}, {3, 3}, {3, 6}, {3, 11}, {3, 14}}},
  };
  return sizes;
}

// The table has no rows for these two aliases, so names must pass through here before being
// compared.
std::string_view canonical(std::string_view size) {
  if (size == "large") return "large-v3";
  if (size == "turbo") return "large-v3-turbo";
  return size;
}

}  // namespace

std::vector<std::pair<int, int>> openai_alignment_heads(std::string_view size) {
  for (const auto& entry : table())
    if (entry.size == canonical(size)) return entry.heads;
  return {};
}

std::vector<std::pair<int, int>> openai_alignment_heads_for(const std::filesystem::path& checkpoint,
                                                            const WhisperDims& dims) {
  const auto fits = [&](const SizeHeads& e) {
    return e.dims.n_mels == dims.n_mels && e.dims.n_text_layer == dims.n_text_layer &&
           e.dims.n_text_head == dims.n_text_head && e.dims.n_text_state == dims.n_text_state &&
           e.dims.n_vocab == dims.n_vocab;
  };
  // Only the last extension is dropped, so "tiny.en.pt" gives "tiny.en". A renamed file whose
  // dimensions contradict its name falls through to the search by dimensions.
  const std::string stem = checkpoint.stem().string();
  for (const auto& entry : table())
    if (entry.size == canonical(stem) && fits(entry)) return entry.heads;
  const SizeHeads* only = nullptr;
  for (const auto& entry : table()) {
    if (!fits(entry)) continue;
    // A second match makes the size ambiguous. large-v1 and large-v2 have equal dimensions but
    // different heads, so such a checkpoint under another file name gets an empty list rather than
    // possibly wrong heads.
    if (only != nullptr) return {};
    only = &entry;
  }
  return only != nullptr ? only->heads : std::vector<std::pair<int, int>>{};
}

}  // namespace asr
