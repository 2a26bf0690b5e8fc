#include "kelvaro_pro/core/translator.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/core/http_client.h"
#include "kelvaro_pro/core/translation_cancelled.h"

namespace kelvaro_pro::core {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::chrono::milliseconds kPauseBetweenSegments{50};
constexpr std::chrono::milliseconds kConnectTimeout{10000};
constexpr std::chrono::milliseconds kReadTimeout{4000};
constexpr std::chrono::milliseconds kRequestLimit{20000};

std::mutex g_bases_mutex;
SubtitleTranslator::ServiceBaseUrls& bases() {
  static SubtitleTranslator::ServiceBaseUrls urls;
  return urls;
}

std::shared_ptr<spdlog::logger> translator_logger() {
  static const auto logger = config::get_logger("kelvaro_pro.core.translator");
  return logger;
}

// ---- UTF-8 ---------------------------------------------------------------

// Decodes the well-formed UTF-8 sequence at text[pos]; false for anything
// ill-formed (stray continuation bytes, overlong forms, surrogates, values
// beyond U+10FFFF, truncated sequences).
bool decode_utf8(std::string_view text, std::size_t pos, char32_t& code_point, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    code_point = lead;
    length = 1;
    return true;
  }
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return false;
  }
  if (pos + length > text.size()) return false;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if (i == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return false;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return true;
}

bool is_valid_utf8(std::string_view text) {
  char32_t code_point = 0;
  std::size_t length = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += length) {
    if (!decode_utf8(text, pos, code_point, length)) return false;
  }
  return true;
}

// White space as Unicode defines it for trimming (the ASCII blanks and
// controls plus the no-break, ideographic and other wide spaces).
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  char32_t code_point = 0;
  std::size_t length = 0;
  while (begin < end && decode_utf8(text, begin, code_point, length) && begin + length <= end && is_space(code_point)) {
    begin += length;
  }
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!decode_utf8(text, start, code_point, length) || start + length != end || !is_space(code_point)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

// ---- requests ------------------------------------------------------------

// UTF-8 bytes stay as they are for ASCII letters, digits and "_.-~/"; every
// other byte becomes "%XX" with upper-case hexadecimal digits.
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '.' || c == '-' || c == '~' || c == '/';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

bool is_supported_language(const std::string& code) {
  return std::any_of(config::SUPPORTED_LANGUAGES.begin(), config::SUPPORTED_LANGUAGES.end(),
                     [&](const auto& entry) { return entry.first == code; });
}

std::string source_code(const std::string& code) { return is_supported_language(code) ? code : "pt"; }
std::string target_code(const std::string& code) { return is_supported_language(code) ? code : "en"; }

// How one service dealt with one text.
struct ServiceAnswer {
  std::string text;   // accepted text (empty when rejected or failed)
  std::string error;  // failure kind; empty when the service answered
  bool accepted() const { return error.empty() && !text.empty(); }
};

struct ShapeError {};

// GET `url`: the whole body of a 200 answer; on failure returns false with the failure kind
// in `error`.
bool fetch_body(const std::string& url, const std::stop_token& stop, std::string& body, std::string& error) {
  HttpClient::Options options;
  options.connect_timeout = kConnectTimeout;
  options.read_timeout = kReadTimeout;
  options.total_timeout = kRequestLimit;
  options.stop = stop;
  HttpClient::Response response = HttpClient::get(url, options);
  if (!response.error.empty()) {
    error = response.error;
    return false;
  }
  if (!response.ok()) {
    error = "http_" + std::to_string(response.status);
    return false;
  }
  body = std::move(response.body);
  return true;
}

// A string member of an object: empty when missing or null; any other type
// is an unexpected shape.
std::string string_member(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) throw ShapeError{};
  return it->get<std::string>();
}

std::string mymemory_text(const Json& json) {
  if (!json.is_object()) throw ShapeError{};
  const auto data = json.find("responseData");
  if (data == json.end() || data->is_null()) return {};
  if (!data->is_object()) throw ShapeError{};
  return string_member(*data, "translatedText");
}

std::string lingva_text(const Json& json) {
  if (!json.is_object()) throw ShapeError{};
  return string_member(json, "translation");
}

// The first element is an array of entries; the first element of each entry
// that has one is a piece of the translation.
std::string gtx_text(const Json& json) {
  if (!json.is_array() || json.empty() || !json.front().is_array()) throw ShapeError{};
  std::string joined;
  for (const auto& entry : json.front()) {
    if (entry.is_null()) continue;
    if (!entry.is_array()) throw ShapeError{};
    if (entry.empty() || entry.front().is_null()) continue;
    if (!entry.front().is_string()) throw ShapeError{};
    joined += entry.front().get<std::string>();
  }
  return joined;
}

bool contains_mymemory_warning(const std::string& text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
  return upper.find("MYMEMORY WARNING") != std::string::npos;
}

// The whole body, decoded as UTF-8 and parsed as JSON, then the service's text taken out.
ServiceAnswer read_answer(const std::string& body, std::string (*extract)(const Json&)) {
  ServiceAnswer answer;
  if (!is_valid_utf8(body)) {
    answer.error = "invalid_utf8";
    return answer;
  }
  const Json json = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) {
    answer.error = "invalid_json";
    return answer;
  }
  try {
    answer.text = extract(json);
  } catch (const ShapeError&) {
    answer.error = "unexpected_shape";
  }
  return answer;
}

ServiceAnswer read_mymemory(const std::string& body) {
  ServiceAnswer answer = read_answer(body, &mymemory_text);
  if (answer.error.empty() && contains_mymemory_warning(answer.text)) answer.text.clear();
  return answer;
}

ServiceAnswer read_lingva(const std::string& body) { return read_answer(body, &lingva_text); }

ServiceAnswer read_gtx(const std::string& body) { return read_answer(body, &gtx_text); }

ServiceAnswer ask(const std::string& url, const std::stop_token& stop, ServiceAnswer (*read)(const std::string&)) {
  ServiceAnswer answer;
  std::string body;
  if (!fetch_body(url, stop, body, answer.error)) return answer;
  return read(body);
}

ServiceAnswer ask_mymemory(const std::string& base, const std::string& encoded, const std::string& src,
                           const std::string& tgt, const std::stop_token& stop) {
  return ask(base + "/get?q=" + encoded + "&langpair=" + src + "|" + tgt, stop, &read_mymemory);
}

// The text becomes path levels of the Lingva request. A level that is only
// "." or ".." would climb out of the translation path once the URL is
// resolved, so its dots are sent encoded; every other level is left as is.
std::string without_dot_levels(const std::string& encoded) {
  std::string out;
  out.reserve(encoded.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = encoded.find('/', start);
    const std::string level = encoded.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (level == ".") {
      out += "%2E";
    } else if (level == "..") {
      out += "%2E%2E";
    } else {
      out += level;
    }
    if (slash == std::string::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

ServiceAnswer ask_lingva(const std::string& base, const std::string& encoded, const std::string& src,
                         const std::string& tgt, const std::stop_token& stop) {
  return ask(base + "/api/v1/" + src + "/" + tgt + "/" + without_dot_levels(encoded), stop, &read_lingva);
}

ServiceAnswer ask_gtx(const std::string& base, const std::string& encoded, const std::string& src,
                      const std::string& tgt, const std::stop_token& stop) {
  return ask(base + "/translate_a/single?client=gtx&sl=" + src + "&tl=" + tgt + "&dt=t&q=" + encoded, stop, &read_gtx);
}

// What asking the three services for one text gave.
struct TextOutcome {
  std::string text;                    // the accepted text, or the given one
  std::optional<std::string> service;  // who gave it
  std::vector<std::string> attempts;   // "<service>:<kind>" of the failed requests
  bool unanswered = false;             // no service answered at all (network failures only)
};

// Failures where no answer came back: the network, not the service, said no.
bool is_network_failure(const std::string& kind) {
  return kind == "connection" || kind == "refused" || kind == "timeout";
}

TextOutcome ask_services(const std::string& text, const std::string& src, const std::string& tgt,
                         const std::stop_token& stop) {
  const SubtitleTranslator::ServiceBaseUrls urls = SubtitleTranslator::service_base_urls();
  const std::string encoded = percent_encode(text);

  struct Service {
    const char* name;
    const std::string& base;
    ServiceAnswer (*ask)(const std::string&, const std::string&, const std::string&, const std::string&,
                         const std::stop_token&);
  };
  const Service services[] = {
      {SubtitleTranslator::MYMEMORY, urls.mymemory, &ask_mymemory},
      {SubtitleTranslator::LINGVA, urls.lingva, &ask_lingva},
      {SubtitleTranslator::GOOGLE_GTX, urls.gtx, &ask_gtx},
  };

  TextOutcome outcome;
  outcome.unanswered = true;
  for (const Service& service : services) {
    if (stop.stop_requested()) throw TranslationCancelled();
    const ServiceAnswer answer = service.ask(service.base, encoded, src, tgt, stop);
    if (answer.error == "cancelled" || stop.stop_requested()) throw TranslationCancelled();
    if (answer.accepted()) {
      outcome.text = answer.text;
      outcome.service = service.name;
      outcome.unanswered = false;
      return outcome;
    }
    if (!is_network_failure(answer.error)) outcome.unanswered = false;
    if (!answer.error.empty()) outcome.attempts.push_back(std::string(service.name) + ":" + answer.error);
  }
  outcome.text = text;
  return outcome;
}

std::string checked_base(const std::string& url) {
  std::string base = url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!HttpClient::is_allowed_url(base) || base.find_first_of("?#") != std::string::npos) {
    throw std::invalid_argument("URL base de serviço de tradução não permitida: " + url);
  }
  return base;
}

int percentage(std::size_t done, std::size_t total) {
  return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

}  // namespace

void SubtitleTranslator::set_service_base_urls(const ServiceBaseUrls& urls) {
  ServiceBaseUrls checked;
  checked.mymemory = checked_base(urls.mymemory);
  checked.lingva = checked_base(urls.lingva);
  checked.gtx = checked_base(urls.gtx);
  std::lock_guard lock(g_bases_mutex);
  bases() = std::move(checked);
}

void SubtitleTranslator::reset_service_base_urls() { set_service_base_urls(ServiceBaseUrls{}); }

SubtitleTranslator::ServiceBaseUrls SubtitleTranslator::service_base_urls() {
  std::lock_guard lock(g_bases_mutex);
  return bases();
}

std::tuple<std::string, std::optional<std::string>, std::vector<std::string>>
SubtitleTranslator::_translate_single_text_with_status(const std::string& text, const std::string& source_lang,
                                                       const std::string& target_lang) {
  TextOutcome outcome = ask_services(text, source_code(source_lang), target_code(target_lang), {});
  return {std::move(outcome.text), std::move(outcome.service), std::move(outcome.attempts)};
}

std::pair<std::string, std::string> SubtitleTranslator::_read_service_answer(std::string_view service,
                                                                             const std::string& body) {
  ServiceAnswer answer;
  if (service == MYMEMORY) {
    answer = read_mymemory(body);
  } else if (service == LINGVA) {
    answer = read_lingva(body);
  } else if (service == GOOGLE_GTX) {
    answer = read_gtx(body);
  } else {
    throw std::invalid_argument("Serviço de tradução desconhecido: " + std::string(service));
  }
  return {std::move(answer.text), std::move(answer.error)};
}

std::string SubtitleTranslator::_translate_single_text(const std::string& text, const std::string& source_lang,
                                                       const std::string& target_lang) {
  return std::get<0>(_translate_single_text_with_status(text, source_lang, target_lang));
}

std::vector<Segment> SubtitleTranslator::translate_segments(const std::vector<Segment>& segments,
                                                            const std::string& target_lang,
                                                            const std::string& source_lang,
                                                            const ProgressCallback& progress_callback) {
  return translate_segments(segments, target_lang, source_lang, progress_callback, return_report).first;
}

std::pair<std::vector<Segment>, TranslationReport> SubtitleTranslator::translate_segments(
    const std::vector<Segment>& segments, const std::string& target_lang, const std::string& source_lang,
    const ProgressCallback& progress_callback, ReturnReport, std::stop_token stop) {
  TranslationReport report;
  if (segments.empty()) return {{}, report};

  const int total = static_cast<int>(segments.size());
  if (source_lang == target_lang) {
    report.total = total;
    report.translated = total;
    report.providers.emplace_back("identity", total);
    return {segments, report};
  }

  const std::string src = source_code(source_lang);
  const std::string tgt = target_code(target_lang);
  report.total = total;

  std::vector<Segment> translated;
  translated.reserve(segments.size());
  bool sent_before = false;   // an earlier segment went to the services
  bool network_down = false;  // no service answered the last segment sent: nothing more is sent
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (stop.stop_requested()) throw TranslationCancelled();
    const Segment& segment = segments[i];
    const std::string text = trim(segment.text);
    if (text.empty()) {
      translated.push_back(segment);
      if (progress_callback) progress_callback(percentage(i + 1, segments.size()));
      continue;
    }
    if (network_down) {
      ++report.failed;
      report.errors.push_back({static_cast<int>(i + 1), {}});
      translated.push_back(Segment{segment.start, segment.end, " " + text});
      continue;
    }

    TextOutcome outcome = ask_services(text, src, tgt, stop);
    if (outcome.unanswered && sent_before) {
      // The services answered before: one more request each rides out a short outage.
      TextOutcome again = ask_services(text, src, tgt, stop);
      again.attempts.insert(again.attempts.begin(), outcome.attempts.begin(), outcome.attempts.end());
      outcome = std::move(again);
    }
    sent_before = true;
    if (outcome.service) {
      ++report.translated;
      report.count_provider(*outcome.service);
    } else {
      ++report.failed;
      report.errors.push_back({static_cast<int>(i + 1), std::move(outcome.attempts)});
      if (outcome.unanswered) {
        network_down = true;
        translator_logger()->warn("Tradução interrompida no segmento {} de {}: nenhum serviço respondeu.", i + 1,
                                  report.total);
      }
    }
    translated.push_back(Segment{segment.start, segment.end, " " + outcome.text, {}});

    if (progress_callback) progress_callback(percentage(i + 1, segments.size()));
    std::this_thread::sleep_for(kPauseBetweenSegments);
  }
  if (network_down && progress_callback) progress_callback(100);

  if (report.failed != 0) {
    translator_logger()->warn("Tradução terminou com {} falha(s) em {} segmento(s); conteúdo não é registrado no log.",
                              report.failed, report.total);
  }
  return {std::move(translated), std::move(report)};
}

}  // namespace kelvaro_pro::core
