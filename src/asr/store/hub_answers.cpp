/*
 * Turns the hub's replies into checked structures and keeps no state of its own.
 * add_http_header_line builds up a Response one header line at a time, under lower-case names that
 * read_hub_file_head then looks up; read_hub_revision works on the JSON body. Replies the two
 * readers refuse end in HubAnswerError, JSON exceptions included, so a caller has one type to
 * catch.
 */
#include "asr/store/hub_answers.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace asr {

namespace {

// Upper-case digits are refused, so one hash has one spelling when it becomes a blob's file name.
bool is_hex(std::string_view s, std::size_t length) {
  if (s.size() != length) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); });
}

std::string_view trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Decimal digits only, and no more than fit; nothing for anything else.
std::optional<std::uint64_t> whole_number(std::string_view text) {
  // Nineteen nines are below 2^64, so the loop cannot overflow; some twenty-digit numbers would.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (unsigned char c : text) {
    if (!std::isdigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

bool is_safe_path_component(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return false;
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return (c < 0x80 && std::isalnum(c)) || c == '.' || c == '_' || c == '-'; });
}

HubRevision read_hub_revision(std::string_view body) {
  HubRevision revision;
  try {
    const auto json = nlohmann::json::parse(body);
    revision.commit = json.at("sha").get<std::string>();
    const auto siblings = json.value("siblings", nlohmann::json::array());
    // A missing list leaves files empty, but one of another type, null included, is an error. This
    // exception is not a JSON one and passes the catch below.
    if (!siblings.is_array()) throw HubAnswerError("informação do repositório ilegível");
    for (const auto& sibling : siblings) {
      auto name = sibling.at("rfilename").get<std::string>();
      if (is_safe_path_component(name)) revision.files.push_back(std::move(name));
    }
  } catch (const nlohmann::json::exception&) {
    throw HubAnswerError("informação do repositório ilegível");
  }
  // A bad file name is merely dropped above; a bad commit refuses the whole reply, because it
  // names the snapshot folder.
  if (!is_safe_path_component(revision.commit)) throw HubAnswerError("identificador de revisão inválido");
  return revision;
}

HubFileHead read_hub_file_head(const HttpExchange::Response& response, const std::string& name) {
  HubFileHead head;
  std::string etag = response.header("x-linked-etag");
  if (etag.empty()) etag = response.header("etag");
  if (etag.starts_with("W/")) etag.erase(0, 2);
  etag.erase(std::remove(etag.begin(), etag.end(), '"'), etag.end());
  if (!is_hex(etag, 64) && !is_hex(etag, 40)) throw HubAnswerError("ETag ausente ou inválido para " + name);
  head.etag = etag;
  head.redirect = response.status >= 300 && response.status < 400;
  std::string length = response.header("x-linked-size");
  // On a redirect, content-length measures the redirect's own body and not the file, so without
  // x-linked-size the size stays 0.
  if (length.empty() && !head.redirect) length = response.header("content-length");
  if (!length.empty()) {
    const auto value = whole_number(length);
    if (!value) throw HubAnswerError("tamanho inválido para " + name);
    head.size = *value;
  }
  if (head.redirect) head.location = response.header("location");
  return head;
}

void add_http_header_line(HttpExchange::Response& response, std::string_view line) {
  if (line.starts_with("HTTP/")) {  // a new answer (after a 100 Continue, say)
    response.headers.clear();
    response.status = 0;
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      // "HTTP/1.1 206 Partial" gives "206", and 2*100 + 0*10 + 6 = 206. A code without three
      // digits leaves status at 0.
      const auto code = line.substr(space + 1, 3);
      if (code.size() == 3 && std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isdigit(c); }))
        response.status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    }
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string name(trim(line.substr(0, colon)));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  response.headers[name] = std::string(trim(line.substr(colon + 1)));
}

}  // namespace asr
