/*
 * Performs one HTTP GET or HEAD with libcurl, without following redirects or retrying. perform
 * shares an Exchange with three callbacks that run inside curl_easy_perform: on_header fills the
 * response, on_body hands bytes to the sink or keeps the start of an error body, and on_progress
 * watches for stalls and calls the tick. Transfer failures are returned in Response::failure,
 * while an exception from the sink or tick is parked in the Exchange and rethrown by perform.
 */
#include "asr/store/http_exchange.h"

#include "asr/store/hub_answers.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

#include "asr/store/cache_locations.h"

namespace asr {

namespace {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// call_once makes concurrent first callers wait for the one initialisation. Its result is kept, so
// a failure lasts for the whole process.
bool global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result == CURLE_OK;
}

constexpr std::size_t kMaxKeptBody = 64 * 1024;

using Clock = std::chrono::steady_clock;

// Lives on perform's stack for one transfer; sink and tick are borrowed from its caller.
struct Exchange {
  CURL* handle = nullptr;
  Clock::time_point last_activity = Clock::now();
  std::chrono::milliseconds stall_timeout{};
  bool stalled = false;
  const HttpExchange::BodySink* sink = nullptr;
  const HttpExchange::Tick* tick = nullptr;
  HttpExchange::Response response;
  std::exception_ptr error;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  ex->last_activity = Clock::now();
  add_http_header_line(ex->response, std::string_view(data, size * count));
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  ex->last_activity = Clock::now();
  const long status = ex->response.status;
  // Only 200 and 206 carry file bytes. Bodies of redirects and errors must not reach the sink, or
  // they would end up in the download.
  if (ex->sink && *ex->sink && (status == 200 || status == 206)) {
    try {
      (*ex->sink)(ex->response, data, n);
    } catch (...) {
      // Kept and rethrown once curl has returned: no exception may cross its C frames.
      ex->error = std::current_exception();
      return CURL_WRITEFUNC_ERROR;
    }
    return n;
  }
  if (ex->response.body.size() < kMaxKeptBody)
    ex->response.body.append(data, std::min(n, kMaxKeptBody - ex->response.body.size()));
  // Bytes beyond the kept part are dropped but still reported as consumed, since a smaller count
  // would make curl abort.
  return n;
}

// A nonzero return aborts the transfer. curl also calls this while no data flows, which is what
// lets a silent server be noticed.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(user);
  if (Clock::now() - ex->last_activity >= ex->stall_timeout) {
    // curl reports this abort as a callback abort, which failure_of would turn into kOther; the
    // flag lets perform report kTimeout.
    ex->stalled = true;
    return 1;
  }
  if (!ex->tick || !*ex->tick) return 0;
  try {
    (*ex->tick)();
  } catch (...) {
    // Kept and rethrown once curl has returned, as in on_body.
    ex->error = std::current_exception();
    return 1;
  }
  return 0;
}

HttpExchange::Failure failure_of(CURLcode code) {
  switch (code) {
    case CURLE_OK: return HttpExchange::Failure::kNone;
    case CURLE_OPERATION_TIMEDOUT: return HttpExchange::Failure::kTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return HttpExchange::Failure::kConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED: return HttpExchange::Failure::kTls;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return HttpExchange::Failure::kTransfer;
    default: return HttpExchange::Failure::kOther;
  }
}

}  // namespace

HttpExchange::Response HttpExchange::perform(const Request& request, const Options& options, const BodySink& sink,
                                             const Tick& tick) {
  Response failed;
  failed.failure = Failure::kOther;
  // A refused address or failed setup returns kOther before any connection is made.
  if (!request.url.is_allowed() || !global_init()) return failed;
  std::unique_ptr<CURL, CurlEasyDeleter> handle(curl_easy_init());
  if (!handle) return failed;
  std::unique_ptr<curl_slist, CurlSlistDeleter> headers;
  for (const auto& line : request.headers) {
    // Appending returns the list's head: the first append creates it, later ones keep it.
    curl_slist* head = curl_slist_append(headers.get(), line.c_str());
    if (!head) return failed;
    // Taken once only: resetting to the same head again would free the list still in use.
    if (!headers) headers.reset(head);
  }

  Exchange ex;
  ex.handle = handle.get();
  ex.sink = &sink;
  ex.tick = &tick;
  const std::string url = request.url.text();
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  if (request.method == "HEAD")
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  else
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A 3xx comes back as an ordinary response, so the caller can check the target and decide about
  // credentials before asking again.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // The first variable set wins; with none, curl's built-in certificate file stays in effect.
  std::string ca_file = environment_text("REQUESTS_CA_BUNDLE");
  if (ca_file.empty()) ca_file = environment_text("CURL_CA_BUNDLE");
  if (ca_file.empty()) ca_file = environment_text("SSL_CERT_FILE");
  if (!ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
  const std::string ca_dir = environment_text("SSL_CERT_DIR");
  if (!ca_dir.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, ca_dir.c_str());
  // Keeps curl from using signals for timeouts, which is unsuitable in a multi-threaded program.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  ex.stall_timeout = options.stall_timeout;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex);
  // Without this curl never calls on_progress, and both stall detection and ticks would stop.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  // Loopback requests bypass any proxy set in the environment.
  if (request.url.is_loopback()) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");

  ex.last_activity = Clock::now();
  const CURLcode code = curl_easy_perform(h);
  // Comes before the code is examined, because the curl error is then only the result of the
  // callback's abort.
  if (ex.error) std::rethrow_exception(ex.error);
  ex.response.failure = ex.stalled ? Failure::kTimeout : failure_of(code);
  if (code == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &ex.response.status);
  return std::move(ex.response);
}

}  // namespace asr
