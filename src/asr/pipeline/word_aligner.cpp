/*
 * Turns one window's text tokens into words with a start, an end and a mean probability. align()
 * runs the decoder once over prompt and text, takes token probabilities from the logits and makes
 * a token-by-frame cost table from the attention scores. dtw_path() walks that table, and
 * split_to_word_tokens() says which tokens open a word. One index ties the steps together: cost
 * row t is the position that predicts text token t, so path rows, word boundaries and
 * probabilities line up. The aligner keeps references to the model and tokenizer, so both must
 * outlive it.
 */
#include "asr/pipeline/word_aligner.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string_view>

namespace asr {
namespace {

// Code points of valid UTF-8 (the tokenizer's decode() output).
std::u32string code_points(const std::string& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length. For E2 82 AC, n is 3 and cp starts as 0x02, then
    // becomes 0x82 and finally 0x20AC.
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    // The size check keeps a sequence cut off at the end of the text from being read past it.
    for (int k = 1; k < n && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<std::size_t>(n);
  }
  return out;
}

bool is_blank(char32_t c) {
  return c == U' ' || (c >= U'\t' && c <= U'\r') || (c >= 0x1C && c <= 0x1F) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text without blanks at either end (as Python's str.strip()).
std::string strip(const std::string& text) {
  // These start crossed over, so a text that is empty or all blanks leaves from >= to and yields
  // an empty string.
  std::size_t from = text.size(), to = 0;
  // Steps by whole characters, because blanks such as U+3000 take several bytes and a byte-wise
  // trim could cut a character.
  for (std::size_t b = 0; b < text.size();) {
    const auto c = static_cast<unsigned char>(text[b]);
    const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (!is_blank(code_points(text.substr(b, n)).front())) {
      from = std::min(from, b);
      to = b + n;
    }
    b += n;
  }
  return from < to ? text.substr(from, to - from) : std::string();
}

constexpr std::string_view kAsciiPunctuation = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";

}  // namespace

WordAligner::WordAligner(WhisperModel& model, const Tokenizer& tokenizer, std::vector<std::pair<int, int>> heads)
    : model_(model), tokenizer_(tokenizer), heads_(std::move(heads)) {
  if (heads_.empty()) {
    const WhisperDims& d = model_.dims();
    // With 4 layers of 6 heads, this takes layers 2 and 3, giving 12 pairs.
    for (int l = d.n_text_layer / 2; l < d.n_text_layer; ++l)
      for (int h = 0; h < d.n_text_head; ++h) heads_.emplace_back(l, h);
  }
}

// The width must be odd: the window has `width` slots and the inner loop fills 2 * half + 1 of
// them.
void WordAligner::median_filter(std::vector<float>& values, std::int64_t rows, std::int64_t cols, int width) {
  const std::int64_t half = width / 2;
  // Past this check one reflection is enough to bring an index back into the row, since the
  // furthest one, cols - 1 + half, maps to cols - 1 - half, which is at least 0.
  if (cols <= half) return;
  std::vector<float> row(static_cast<std::size_t>(cols)), window(static_cast<std::size_t>(width));
  for (std::int64_t r = 0; r < rows; ++r) {
    float* v = values.data() + r * cols;
    // The medians are taken from this copy, because the row is overwritten while later windows
    // still need its original values.
    std::copy(v, v + cols, row.begin());
    for (std::int64_t j = 0; j < cols; ++j) {
      for (std::int64_t k = -half; k <= half; ++k) {
        std::int64_t at = std::abs(j + k);
        // With 5 columns, index 5 reads column 3 and index 6 reads column 2.
        if (at >= cols) at = 2 * cols - at - 2;
        window[static_cast<std::size_t>(k + half)] = row[static_cast<std::size_t>(at)];
      }
      std::nth_element(window.begin(), window.begin() + half, window.end());
      v[j] = window[static_cast<std::size_t>(half)];
    }
  }
}

std::vector<std::pair<int, int>> WordAligner::dtw_path(const std::vector<float>& costs, int rows, int cols) {
  const auto stride = static_cast<std::size_t>(cols) + 1;
  // The table has an extra row and column of infinity around the costs, with 0 only at the corner,
  // so a finite total has to begin at the first cell.
  std::vector<float> total((static_cast<std::size_t>(rows) + 1) * stride, std::numeric_limits<float>::infinity());
  std::vector<signed char> trace(total.size(), -1);
  total[0] = 0;
  for (int j = 1; j <= cols; ++j) {
    for (int i = 1; i <= rows; ++i) {
      const float c0 = total[(i - 1) * stride + j - 1];
      const float c1 = total[(i - 1) * stride + j];
      const float c2 = total[i * stride + j - 1];
      // The step to the right is the default; diagonal or down is taken only when strictly below
      // both other totals. This tie rule decides which frame a token starts at.
      float c = c2;
      signed char t = 2;
      if (c0 < c1 && c0 < c2) {
        c = c0;
        t = 0;
      } else if (c1 < c0 && c1 < c2) {
        c = c1;
        t = 1;
      }
      total[i * stride + j] = costs[static_cast<std::size_t>(i - 1) * cols + (j - 1)] + c;
      trace[i * stride + j] = t;
    }
  }
  // The borders point along themselves towards the corner, so the walk back cannot leave the
  // table.
  for (int j = 0; j <= cols; ++j) trace[j] = 2;
  for (int i = 0; i <= rows; ++i) trace[i * stride] = 1;
  std::vector<std::pair<int, int>> path;
  int i = rows, j = cols;
  while (i > 0 || j > 0) {
    // Table indices are one ahead of cost indices because of the border, hence the - 1.
    path.emplace_back(i - 1, j - 1);
    const signed char t = trace[i * stride + j];
    if (t == 0) {
      --i;
      --j;
    } else if (t == 1) {
      --i;
    } else {
      --j;
    }
  }
  std::reverse(path.begin(), path.end());
  return path;
}

std::pair<std::vector<std::string>, std::vector<std::vector<int>>> WordAligner::split_to_word_tokens(
    const Tokenizer& tokenizer, const std::vector<int>& tokens, const std::string& language) {
  // Split where the text decoded so far is whole: a replacement character that the whole text
  // does not have at the same place means a character cut between tokens.
  const std::u32string full = code_points(tokenizer.decode(tokens));
  std::vector<std::string> subwords;
  std::vector<std::vector<int>> subword_tokens;
  std::vector<int> current;
  // Code points already emitted, so that a position in the current piece can be looked up in the
  // full text.
  std::size_t offset = 0;
  for (const int token : tokens) {
    current.push_back(token);
    const std::string decoded = tokenizer.decode(current);
    const std::u32string cps = code_points(decoded);
    const auto bad = cps.find(U'\uFFFD');
    // If a three-byte character is spread over two tokens, the first decodes to U+FFFD where the
    // full text has the real character, so it waits in `current` and both tokens come out as one
    // piece. A U+FFFD that the full text also has is accepted, or the piece would never close.
    if (bad == std::u32string::npos || (bad + offset < full.size() && full[bad + offset] == U'\uFFFD')) {
      subwords.push_back(decoded);
      subword_tokens.push_back(current);
      current.clear();
      offset += cps.size();
    }
  }
  static const std::vector<std::string> kWithoutBlanks{"zh", "ja", "th", "lo", "my", "yue"};
  if (std::find(kWithoutBlanks.begin(), kWithoutBlanks.end(), language) != kWithoutBlanks.end())
    return {std::move(subwords), std::move(subword_tokens)};

  std::vector<std::string> words;
  std::vector<std::vector<int>> word_tokens;
  for (std::size_t i = 0; i < subwords.size(); ++i) {
    const bool special = subword_tokens[i].front() >= tokenizer.eot();
    const bool with_space = !subwords[i].empty() && subwords[i].front() == ' ';
    // This is a substring test: "," and "()" match, while "..." does not and joins the word before
    // it. A piece of only blanks strips to empty, which matches and starts its own entry.
    const bool punctuation = kAsciiPunctuation.find(strip(subwords[i])) != std::string_view::npos;
    // The words.empty() case lets the first piece open a word even without a blank; the else
    // branch needs a last word to extend. For example " Hel", "lo", "," becomes " Hello" and ",".
    if (special || with_space || punctuation || words.empty()) {
      words.push_back(subwords[i]);
      word_tokens.push_back(subword_tokens[i]);
    } else {
      words.back() += subwords[i];
      word_tokens.back().insert(word_tokens.back().end(), subword_tokens[i].begin(), subword_tokens[i].end());
    }
  }
  return {std::move(words), std::move(word_tokens)};
}

std::vector<WordTiming> WordAligner::align(const EncoderOutput& encoded, const std::vector<int>& sot_sequence,
                                           const std::vector<int>& text_tokens, int num_frames,
                                           const std::string& language) const {
  if (text_tokens.empty()) return {};
  const int eot = tokenizer_.eot();
  std::vector<int> tokens = sot_sequence;
  tokens.push_back(tokenizer_.no_timestamps());
  tokens.insert(tokens.end(), text_tokens.begin(), text_tokens.end());
  tokens.push_back(eot);
  const auto rows = static_cast<std::int64_t>(tokens.size());
  // Index of <|notimestamps|>, whose output predicts the first text token.
  const auto offset = static_cast<std::int64_t>(sot_sequence.size());
  // Two 10 ms feature frames make one 20 ms encoder position, so 3000 frames give 1500 columns,
  // capped at the encoder's length.
  const std::int64_t frames = std::min<std::int64_t>(num_frames / 2, model_.dims().n_audio_ctx);
  if (frames <= 0) return {};

  std::vector<float> logits, scores;
  model_.decode_with_cross_attention(encoded, tokens, heads_, static_cast<int>(frames), logits, scores);

  // Probability of each text token where it was read, among the text tokens (below end of text).
  const auto vocab = static_cast<std::int64_t>(model_.dims().n_vocab);
  std::vector<double> token_probs(text_tokens.size());
  for (std::size_t t = 0; t < text_tokens.size(); ++t) {
    const float* row = logits.data() + (offset + static_cast<std::int64_t>(t)) * vocab;
    // Subtracting the largest logit keeps exp() from overflowing and cancels out in the ratio
    // below.
    const float top = *std::max_element(row, row + eot);
    double sum = 0;
    for (int k = 0; k < eot; ++k) sum += std::exp(static_cast<double>(row[k] - top));
    token_probs[t] = std::exp(static_cast<double>(row[text_tokens[t]] - top)) / sum;
  }

  // Each head: softmax over the frames, then every frame normalised over the tokens.
  const auto n_heads = static_cast<std::int64_t>(heads_.size());
  for (std::int64_t h = 0; h < n_heads; ++h) {
    float* w = scores.data() + h * rows * frames;
    for (std::int64_t t = 0; t < rows; ++t) {
      float* r = w + t * frames;
      const float top = *std::max_element(r, r + frames);
      float sum = 0;
      for (std::int64_t j = 0; j < frames; ++j) sum += (r[j] = std::exp(r[j] - top));
      for (std::int64_t j = 0; j < frames; ++j) r[j] /= sum;
    }
    for (std::int64_t j = 0; j < frames; ++j) {
      // Standardising each frame over all tokens, prompt rows included, makes a frame count for a
      // token only as far as it stands out from the others.
      double mean = 0;
      for (std::int64_t t = 0; t < rows; ++t) mean += w[t * frames + j];
      mean /= static_cast<double>(rows);
      double var = 0;
      for (std::int64_t t = 0; t < rows; ++t) var += (w[t * frames + j] - mean) * (w[t * frames + j] - mean);
      const double sd = std::sqrt(var / static_cast<double>(rows));
      for (std::int64_t t = 0; t < rows; ++t) w[t * frames + j] = static_cast<float>((w[t * frames + j] - mean) / sd);
    }
  }
  median_filter(scores, n_heads * rows, frames, kMedianFilterWidth);

  // Mean over the heads of the rows from <|notimestamps|> to the last text token, negated.
  const auto text_rows = static_cast<int>(rows - offset - 1);
  std::vector<float> costs(static_cast<std::size_t>(text_rows * frames), 0.0f);
  for (int t = 0; t < text_rows; ++t)
    for (std::int64_t j = 0; j < frames; ++j) {
      float sum = 0;
      for (std::int64_t h = 0; h < n_heads; ++h) sum += scores[(h * rows + offset + t) * frames + j];
      costs[static_cast<std::size_t>(t * frames + j)] = -(sum / static_cast<float>(n_heads));
    }
  // The path minimises cost, so the negated attention draws it through the strongest frames.
  const auto path = dtw_path(costs, text_rows, static_cast<int>(frames));

  std::vector<int> with_end = text_tokens;
  // The end token forms a closing entry, which gives the last real word a boundary to end at; it
  // gets no timing itself.
  with_end.push_back(eot);
  auto [words, word_tokens] = split_to_word_tokens(tokenizer_, with_end, language);
  if (word_tokens.size() <= 1) return {};
  // Where the path enters each row.
  std::vector<double> jump_times;
  // The path moves down at most one row per step, so this holds one time per cost row, one more
  // than there are text tokens. Column 75 gives 1.5 s.
  for (std::size_t k = 0; k < path.size(); ++k)
    if (k == 0 || path[k].first != path[k - 1].first) jump_times.push_back(path[k].second / kTokensPerSecond);
  // Running token counts, taken before the loop below moves the token lists away. Words of 2 and 1
  // tokens plus the end token give 0, 2, 3.
  std::vector<std::size_t> boundaries{0};
  for (std::size_t w = 0; w + 1 < word_tokens.size(); ++w)
    boundaries.push_back(boundaries.back() + word_tokens[w].size());

  std::vector<WordTiming> out;
  for (std::size_t w = 0; w + 1 < boundaries.size(); ++w) {
    WordTiming timing;
    timing.word = std::move(words[w]);
    timing.tokens = std::move(word_tokens[w]);
    timing.start = jump_times.at(boundaries[w]);
    // A word ends exactly where the next one starts, so a pause is counted into a neighbouring
    // word.
    timing.end = jump_times.at(boundaries[w + 1]);
    const auto first = token_probs.begin() + static_cast<std::ptrdiff_t>(boundaries[w]);
    const auto last = token_probs.begin() + static_cast<std::ptrdiff_t>(boundaries[w + 1]);
    timing.probability = std::accumulate(first, last, 0.0) / static_cast<double>(last - first);
    out.push_back(std::move(timing));
  }
  return out;
}

}  // namespace asr
