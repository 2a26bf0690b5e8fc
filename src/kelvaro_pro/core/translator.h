#pragma once
// Translation of segment texts through three free public web services, asked
// in a fixed order for every segment: MyMemory, Lingva, then Google's "gtx"
// endpoint. A service that refuses, fails or limits the rate hands the
// segment to the next one. Times stay unchanged; only texts change.
//
// Segment texts are sent to outside services (the caller asks the user
// first) and are never written to the log.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "kelvaro_pro/config/settings.h"
#include "kelvaro_pro/core/segment.h"
#include "kelvaro_pro/core/translation_report.h"

namespace kelvaro_pro::core {

class SubtitleTranslator {
 public:
  SubtitleTranslator() = delete;

  // Receives whole percentages (0..100) on the translating thread.
  using ProgressCallback = std::function<void(int)>;

  // Service names as written in reports and attempt texts.
  static constexpr const char* MYMEMORY = "MyMemory";
  static constexpr const char* LINGVA = "Lingva";
  static constexpr const char* GOOGLE_GTX = "Google GTX";

  // Where the services are reached. Each base is "scheme://host[:port][/path]"
  // without a trailing slash; https:// always, plain http:// only for a
  // loopback host (local test servers).
  struct ServiceBaseUrls {
    std::string mymemory{config::MYMEMORY_BASE_URL};
    std::string lingva{config::LINGVA_BASE_URL};
    std::string gtx{config::GTX_BASE_URL};
  };

  // Replaces the service bases for all later calls. Throws
  // std::invalid_argument, changing nothing, when a base is not allowed.
  static void set_service_base_urls(const ServiceBaseUrls& urls);
  // Restores the real services (the settings' hosts).
  static void reset_service_base_urls();
  static ServiceBaseUrls service_base_urls();

  // Selects the overload that also returns the TranslationReport.
  struct ReturnReport {
    explicit ReturnReport() = default;
  };
  static constexpr ReturnReport return_report{};

  // One translated segment per input segment, in the same order and with the
  // same times. A segment that no service translates keeps its source text
  // (trimmed, after one blank) and counts as failed; it never throws.
  //
  // The waiting is bounded when the network fails: each request waits at most
  // 10 s to connect, 4 s for each read and 20 s in all. When no service
  // answers a segment at all (no connection, time-out, refused), the
  // translation stops there, and the segments not yet sent keep their source
  // text and count as failed (without attempts); a segment after the first one
  // sent is first asked once more of each service. A stop requested through
  // `stop` ends the waiting within about a second and throws
  // TranslationCancelled.
  static std::vector<Segment> translate_segments(const std::vector<Segment>& segments,
                                                 const std::string& target_lang = "en",
                                                 const std::string& source_lang = "pt",
                                                 const ProgressCallback& progress_callback = nullptr);
  static std::pair<std::vector<Segment>, TranslationReport> translate_segments(
      const std::vector<Segment>& segments, const std::string& target_lang, const std::string& source_lang,
      const ProgressCallback& progress_callback, ReturnReport, std::stop_token stop = {});

  // Asks the three services in order for one text. Returns the accepted text,
  // the name of the service that gave it, and the attempt texts
  // ("<service>:<kind>") of the services whose request failed; when none
  // succeeds, the given text, no service, and the attempts. Language codes
  // outside the supported six are replaced by "pt" (source) and "en"
  // (target) before they reach a request.
  static std::tuple<std::string, std::optional<std::string>, std::vector<std::string>>
  _translate_single_text_with_status(const std::string& text, const std::string& source_lang,
                                     const std::string& target_lang);
  static std::string _translate_single_text(const std::string& text, const std::string& source_lang,
                                            const std::string& target_lang);

  // How the body of a service's successful (200) answer is read, as the requests above read
  // it: the text taken from it (empty when the service gave none, or when MyMemory's text is
  // its quota warning) and the failure kind ("invalid_utf8", "invalid_json",
  // "unexpected_shape"; empty when the body was read). `service` is one of the three names;
  // another throws std::invalid_argument.
  static std::pair<std::string, std::string> _read_service_answer(std::string_view service, const std::string& body);
};

}  // namespace kelvaro_pro::core
