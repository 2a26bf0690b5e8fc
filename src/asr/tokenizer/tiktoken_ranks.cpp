/*
 * Turns a tiktoken vocabulary into a list of byte strings whose index is the token's rank. The
 * file reader only loads the text and hands it to the parser, which walks it line by line, decodes
 * the base64 field and accepts a rank only when it equals the number of tokens already stored. The
 * first bad line throws, so a caller gets a whole list or none.
 */
#include "asr/tokenizer/tiktoken_ranks.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace asr {
namespace {

// The value of a base64 digit (standard alphabet), or -1.
int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes base64 whose last group is padded to four characters with '='. A field of padding
// alone stands for no bytes (multilingual.tiktoken's last token is "="). False when malformed.
bool decode_base64(std::string_view in, std::string& out) {
  out.clear();
  std::size_t digits = in.size();
  while (digits > 0 && in.size() - digits < 2 && in[digits - 1] == '=') --digits;
  if (digits == 0) return !in.empty() && in.size() <= 2;
  if (in.size() % 4 != 0 || digits % 4 == 1) return false;
  unsigned value = 0;
  int bits = 0;
  // Each digit adds six bits, and a byte leaves as soon as eight are waiting. "IQ==" has the
  // digits 8 and 16: 8 * 64 + 16 = 528 in twelve bits, so 528 >> 4 gives 33, '!', and the last
  // four bits are dropped.
  for (std::size_t i = 0; i < digits; ++i) {
    const int d = base64_digit(in[i]);
    if (d < 0) return false;
    value = (value << 6) | static_cast<unsigned>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xFF));
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> parse_tiktoken_ranks(std::string_view text, const std::string& source) {
  std::vector<std::string> tokens;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Each accepted line adds exactly one token, so this count gives the line number; a blank line
    // is an error, not skipped.
    const std::size_t line_no = tokens.size() + 1;
    auto fail = [&](const std::string& why) {
      throw std::runtime_error("Vocabulário inválido: " + source + ", linha " + std::to_string(line_no) + " (" + why +
                               ")");
    };
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) fail("esperado \"base64 posição\"");
    std::string bytes;
    if (!decode_base64(line.substr(0, space), bytes)) fail("base64 malformado");
    const std::string_view rank_text = line.substr(space + 1);
    std::size_t rank = 0;
    const auto [ptr, ec] = std::from_chars(rank_text.data(), rank_text.data() + rank_text.size(), rank);
    // The whole field must be consumed, so a trailing carriage return or space is refused too.
    if (ec != std::errc() || ptr != rank_text.data() + rank_text.size() || rank_text.empty())
      fail("posição não numérica");
    if (rank != tokens.size()) fail("posição " + std::to_string(rank) + " fora de ordem");
    tokens.push_back(std::move(bytes));
  }
  if (tokens.empty()) throw std::runtime_error("Vocabulário inválido: " + source + " (vazio)");
  return tokens;
}

std::vector<std::string> read_tiktoken_ranks(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("Não foi possível ler o vocabulário: " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return parse_tiktoken_ranks(text.str(), file.string());
}

}  // namespace asr
