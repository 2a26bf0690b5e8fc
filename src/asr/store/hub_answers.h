#pragma once
// Reading the hub's answers: the revision information of a repository (its commit and the files
// a model needs) and the head of a file's answer (its ETag, size and redirect). Everything in them
// comes from the network, so every field is checked before it names a path or a size.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "asr/store/http_exchange.h"

namespace asr {

// An answer that cannot be used; what() is a short Portuguese reason ("ETag ausente ou inválido
// para model.bin") for the download error that names the model and host.
class HubAnswerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HubRevision {
  std::string commit;              // a safe path component
  std::vector<std::string> files;  // the repository's top-level files, each a safe path component
};

struct HubFileHead {
  std::string etag;        // 40 or 64 lower-case hex digits
  std::uint64_t size = 0;  // 0 when the answer does not say
  bool redirect = false;   // a 3xx answer; its Location is `location`
  std::string location;
};

// The body of /api/models/<repo>/revision/<revision>. The files keep the hub's order; names in
// sub-folders or otherwise unsafe as a path component are left out (no form needs them).
HubRevision read_hub_revision(std::string_view body);

// The head of a HEAD answer for one file (`name` only appears in the reason of an error).
HubFileHead read_hub_file_head(const HttpExchange::Response& response, const std::string& name);

// One header line as the transfer delivers it ("HTTP/1.1 200 OK\r\n" starts a new answer,
// "Name: value\r\n" adds a header; anything else is ignored).
void add_http_header_line(HttpExchange::Response& response, std::string_view line);

// Letters, digits, '.', '_' and '-', and neither "." nor "..".
bool is_safe_path_component(std::string_view text);

}  // namespace asr
