// What the translator allows and keeps apart from any run: the services' base addresses (plain
// HTTP only on loopback hosts, checked before anything is sent) and the JSON form of a run's
// report.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvaro_pro/core/http_client.h"
#include "kelvaro_pro/core/translation_report.h"
#include "kelvaro_pro/core/translator.h"

namespace {

using kelvaro_pro::core::HttpClient;
using kelvaro_pro::core::SubtitleTranslator;
using kelvaro_pro::core::TranslationReport;
using Json = nlohmann::ordered_json;

// ---- service bases ---------------------------------------------------------------

TEST(TranslatorServiceBases, PlainHttpOnlyForLoopbackHosts) {
  struct Case {
    std::string url;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"https://api.mymemory.translated.net", true},
      {"https://lingva.ml/", true},
      {"https://example.org:8443/proxy/path", true},
      {"http://127.0.0.1:8080", true},
      {"http://localhost:1/x", true},
      {"HTTP://LOCALHOST", true},
      {"http://[::1]:9/", true},
      {"http://example.org", false},
      {"http://127.0.0.2", false},
      {"http://localhost.example.org", false},
      {"http://127.0.0.1@example.org", false},
      {"https://user@example.org", false},
      {"http://127.0.0.1:port", false},
      {"http://[::1", false},
      {"ftp://127.0.0.1", false},
      {"file:///etc/passwd", false},
      {"https://", false},
      {"lingva.ml", false},
      {"https://example.org/a b", false},
      {"https://example.org/?q=1", false},
      {"https://example.org/#x", false},
  };
  // Read before anything is set, so these must still be the built-in bases. They also serve below
  // as the expected value after a refusal.
  const auto defaults = SubtitleTranslator::service_base_urls();
  EXPECT_EQ(defaults.mymemory, "https://api.mymemory.translated.net");
  EXPECT_EQ(defaults.lingva, "https://lingva.ml");
  EXPECT_EQ(defaults.gtx, "https://translate.googleapis.com");

  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    SubtitleTranslator::ServiceBaseUrls urls;
    // Only the Lingva base varies; the other two members stay as default-constructed.
    urls.lingva = c.url;
    if (c.allowed) {
      EXPECT_NO_THROW(SubtitleTranslator::set_service_base_urls(urls));
      EXPECT_EQ(SubtitleTranslator::service_base_urls().lingva.back() == '/', false);
    } else {
      // An allowed case earlier in the loop leaves its URL in force, so without this reset the
      // comparison with the defaults would fail.
      SubtitleTranslator::reset_service_base_urls();
      EXPECT_THROW(SubtitleTranslator::set_service_base_urls(urls), std::invalid_argument);
      EXPECT_EQ(SubtitleTranslator::service_base_urls().lingva, defaults.lingva);  // unchanged
    }
  }
  // The bases are static and outlive this test, so they are put back for whichever test runs next.
  SubtitleTranslator::reset_service_base_urls();
}

TEST(TranslatorServiceBases, ClientRefusesDisallowedUrlsWithoutSending) {
  // Nothing listens on a public host here; the refusal happens before any traffic.
  EXPECT_EQ(HttpClient::get("http://example.org/get").error, "url");
  // A loopback host does not help here, because the scheme is refused as well.
  EXPECT_EQ(HttpClient::get("ftp://127.0.0.1/").error, "url");
}

// ---- report record -----------------------------------------------------------------

TEST(TranslationReportRecord, JsonFormKeepsFieldOrderAndReadsBack) {
  TranslationReport report;
  report.total = 4;
  report.translated = 2;
  report.failed = 1;
  // Lingva is counted first and again last, so the record must list it first with 2 and MyMemory
  // second with 1.
  report.count_provider("Lingva");
  report.count_provider("MyMemory");
  report.count_provider("Lingva");
  report.errors.push_back({3, {"MyMemory:http_429", "Lingva:timeout"}});

  EXPECT_EQ(report.provider_count("Lingva"), 2);
  // A provider that was never counted reads as zero.
  EXPECT_EQ(report.provider_count("Google GTX"), 0);
  const Json json = report.to_json();
  // The text is compared whole, so a change in member order fails too. This depends on
  // ordered_json, which keeps insertion order where plain nlohmann::json sorts the keys.
  EXPECT_EQ(json.dump(), R"({"total":4,"translated":2,"failed":1,"providers":{"Lingva":2,"MyMemory":1},)"
                         R"("errors":[{"segment":3,"attempts":["MyMemory:http_429","Lingva:timeout"]}]})");
  EXPECT_EQ(TranslationReport::from_json(json), report);

  // In turn: not an object, no errors member, a total given as text, a provider count given as
  // text, an error without attempts, and an attempt that is not text.
  for (const char* bad :
       {R"([])", R"({"total":1,"translated":0,"failed":0,"providers":{}})",
        R"({"total":"1","translated":0,"failed":0,"providers":{},"errors":[]})",
        R"({"total":1,"translated":0,"failed":0,"providers":{"x":"1"},"errors":[]})",
        R"({"total":1,"translated":0,"failed":1,"providers":{},"errors":[{"segment":1}]})",
        R"({"total":1,"translated":0,"failed":1,"providers":{},"errors":[{"segment":1,"attempts":[1]}]})"}) {
    SCOPED_TRACE(bad);
    // A typo in one of the literals cannot pass unnoticed: Json::parse throws its own exception
    // type, which is not std::invalid_argument.
    EXPECT_THROW(TranslationReport::from_json(Json::parse(bad)), std::invalid_argument);
  }
}

}  // namespace
