#pragma once
// The three translation services, played by one HTTP server on 127.0.0.1
// that the translator is pointed at for the lifetime of a ScriptedServices.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvaro_pro/core/translator.h"
#include "test_http_server.h"

namespace translation_test {

using kelvaro_pro::testing::TestHttpServer;

inline std::string percent_decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The text MyMemory was asked for, or nothing for another service.
inline std::optional<std::string> mymemory_text(const std::string& target) {
  if (target.rfind("/mm/get?q=", 0) != 0) return std::nullopt;
  const auto begin = std::string("/mm/get?q=").size();
  return percent_decoded(target.substr(begin, target.find("&langpair=") - begin));
}

inline std::string langpair(const std::string& target) {
  const auto at = target.find("&langpair=");
  return at == std::string::npos ? std::string() : target.substr(at + 10);
}

inline TestHttpServer::Reply json_reply(const nlohmann::ordered_json& body, int status = 200) {
  TestHttpServer::Reply reply;
  reply.status = status;
  reply.body = body.dump();
  return reply;
}

// How the services behave in a test.
enum class Services {
  translate,          // MyMemory answers "<text>" for every text
  fail_marked_texts,  // like translate, but every service fails texts containing "FAIL"
  fail_all,           // every service answers 500
};

inline TestHttpServer::Handler services(Services mode) {
  return [mode](const TestHttpServer::Request& request) {
    const std::optional<std::string> text = mymemory_text(request.target);
    const bool fails = mode == Services::fail_all ||
                       (mode == Services::fail_marked_texts && (!text || text->find("FAIL") != std::string::npos));
    if (fails || !text) return json_reply({{"error", "scripted"}}, 500);
    return json_reply({{"responseData", {{"translatedText", "<" + *text + ">"}}}});
  };
}

inline std::vector<std::string> texts_sent(const TestHttpServer& server) {
  std::vector<std::string> texts;
  for (const auto& request : server.requests())
    if (auto text = mymemory_text(request.target)) texts.push_back(*text);
  return texts;
}

class ScriptedServices {
 public:
  ScriptedServices() {
    kelvaro_pro::core::SubtitleTranslator::set_service_base_urls(
        {_server.base_url("/mm"), _server.base_url("/lingva"), _server.base_url("/gtx")});
  }
  ~ScriptedServices() { kelvaro_pro::core::SubtitleTranslator::reset_service_base_urls(); }
  ScriptedServices(const ScriptedServices&) = delete;
  ScriptedServices& operator=(const ScriptedServices&) = delete;

  TestHttpServer& server() { return _server; }

  // Before each test: every text translated, no request seen yet.
  void reset() {
    _server.set_handler(services(Services::translate));
    _server.clear_requests();
  }

 private:
  TestHttpServer _server;
};

}  // namespace translation_test
