/*
 * Builds canned answers and turns them into a handler that picks one by the path prefix of the
 * request, so a test controls what each translation service says. The server records what was
 * asked, and the helpers reduce those records to service names or to the encoded text. The fixture
 * routes the translator to its own server and collects log records in memory. Service URLs and
 * root sinks are set through static or free functions and outlive a test object, so tear-down has
 * to undo both.
 */
#pragma once
// What the translator tests share: scripted answers of the three services (MyMemory under /mm,
// Lingva under /lingva, GTX under /gtx) on a real HTTP server on 127.0.0.1, a log capture, and
// the fixture that points the translator at that server.

#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>
#include <algorithm>
#include <atomic>
#include <memory>
#include <stop_token>
#include <thread>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>
#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/core/http_client.h"
#include "kelvaro_pro/core/translation_cancelled.h"
#include "kelvaro_pro/core/translator.h"
#include "test_http_server.h"

namespace translator_testing {

using kelvaro_pro::core::HttpClient;
using kelvaro_pro::core::Segment;
using kelvaro_pro::core::SubtitleTranslator;
using kelvaro_pro::core::TranslationCancelled;
using kelvaro_pro::core::TranslationReport;
using kelvaro_pro::testing::TestHttpServer;
using Reply = TestHttpServer::Reply;
using Json = nlohmann::ordered_json;
using Strings = std::vector<std::string>;

inline const std::string kUserAgent = "Mozilla/5.0 (X11; Linux x86_64)";

// ---- scripted answers ----------------------------------------------------

inline Reply body(std::string text, int status = 200) {
  // Fields not set here keep their defaults, so even an HTML text goes out labelled as JSON, with
  // its length announced.
  Reply reply;
  reply.status = status;
  reply.body = std::move(text);
  return reply;
}
inline Reply status(int code) { return body(R"({"error":"scripted"})", code); }
inline Reply mymemory_ok(const std::string& text) {
  // dump() throws on invalid UTF-8, so answers with broken bytes have to be written as raw text
  // through body().
  return body(Json{{"responseData", {{"translatedText", text}, {"match", 1}}}, {"responseStatus", 200}}.dump());
}
inline Reply lingva_ok(const std::string& text) { return body(Json{{"translation", text}}.dump()); }
inline Reply gtx_ok(const Strings& pieces) {
  Json entries = Json::array();
  // {"A", "B"} becomes [[["A","origem",null,null,10],["B","origem",null,null,10]],null,"pt"]; the
  // translated piece comes first in each entry.
  for (const auto& piece : pieces) entries.push_back(Json::array({piece, "origem", nullptr, nullptr, 10}));
  return body(Json::array({entries, nullptr, "pt"}).dump());
}
inline Reply stall() {
  Reply reply;
  reply.mode = Reply::Mode::stall;
  return reply;
}
inline Reply hang_up() {
  Reply reply;
  reply.mode = Reply::Mode::hang_up;
  return reply;
}

// Which service a request was meant for.
inline std::string service_of(const std::string& target) {
  if (target.rfind("/mm/", 0) == 0) return "mm";
  if (target.rfind("/lingva/", 0) == 0) return "lingva";
  if (target.rfind("/gtx/", 0) == 0) return "gtx";
  return "?";
}

// The encoded text a request carries.
inline std::string text_of(const std::string& target) {
  const std::string service = service_of(target);
  if (service == "mm") {
    // The text has its own & and = percent-encoded, so &langpair= marks its end:
    // /mm/get?q=Bom%20dia&langpair=pt|en gives Bom%20dia.
    const auto begin = target.find("q=") + 2;
    return target.substr(begin, target.find("&langpair=") - begin);
  }
  // The search starts after 20 characters, which assumes two-letter codes; the next slash precedes
  // the text, and slashes inside the text are kept.
  if (service == "lingva") return target.substr(target.find('/', std::string("/lingva/api/v1/xx/yy").size()) + 1);
  return target.substr(target.find("&q=") + 3);
}

inline Strings services_asked(const std::vector<TestHttpServer::Request>& requests) {
  Strings out;
  for (const auto& r : requests) out.push_back(service_of(r.target));
  return out;
}

// One answer per service, the same for every request.
struct Script {
  // Tests fill this by position, so the order of the three fields matters.
  Reply mm;
  Reply lingva;
  Reply gtx;
};

inline TestHttpServer::Handler scripted(const Script& script) {
  // The script is captured by value because callers pass temporaries that are gone before the
  // first request arrives.
  return [script](const TestHttpServer::Request& request) {
    const std::string service = service_of(request.target);
    if (service == "mm") return script.mm;
    if (service == "lingva") return script.lingva;
    return script.gtx;
  };
}

// ---- log capture -----------------------------------------------------------

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  struct Record {
    spdlog::level::level_enum level;
    std::string logger;
    std::string message;
  };
  std::vector<Record> records() {
    // base_sink holds this same mutex while it calls sink_it_, so the copy is consistent even if
    // another thread is logging.
    std::lock_guard lock(mutex_);
    return records_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // The name and payload are views valid during the log call, hence the copies. The mutex is
    // already held here and must not be locked again.
    records_.push_back({msg.level, std::string(msg.logger_name.begin(), msg.logger_name.end()),
                        std::string(msg.payload.begin(), msg.payload.end())});
  }
  void flush_() override {}

 private:
  std::vector<Record> records_;
};

// ---- fixture -----------------------------------------------------------------

class TranslatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SubtitleTranslator::set_service_base_urls(
        {server.base_url("/mm"), server.base_url("/lingva"), server.base_url("/gtx")});
    kelvaro_pro::config::add_root_sink(log);
  }
  void TearDown() override {
    kelvaro_pro::config::reset_root_sinks();
    SubtitleTranslator::reset_service_base_urls();
  }

  TestHttpServer server;
  std::shared_ptr<CaptureSink> log = std::make_shared<CaptureSink>();
};

}  // namespace translator_testing
