#pragma once
// The Portuguese sentence of each download failure: what happened to which model, and what the
// user can do about it. Credentials never appear in them.

#include <cstdint>
#include <filesystem>
#include <string>

#include "asr/store/download_error.h"
#include "asr/store/http_exchange.h"

namespace asr::download_messages {

ModelDownloadError offline_mode(const std::string& model);
ModelDownloadError unknown_size(const std::string& model, const std::string& known_sizes);
ModelDownloadError not_found(const std::string& model, const std::string& where);
// `server_said`: the server's own words (server_message), empty when it gave none.
ModelDownloadError needs_token(const std::string& model, const std::string& repository,
                               const std::string& server_said = {});
ModelDownloadError forbidden(const std::string& model, const std::string& host, const std::string& repository,
                             const std::string& server_said);
ModelDownloadError disk_full(const std::string& model, const std::filesystem::path& folder, std::uint64_t needed,
                             std::uint64_t available);
ModelDownloadError disk_full_while_writing(const std::string& model, const std::filesystem::path& folder);
ModelDownloadError checksum(const std::string& model, const std::string& file);
ModelDownloadError refused_address(const std::string& model, const std::string& address);
ModelDownloadError bad_answer(const std::string& model, const std::string& host, const std::string& what);
ModelDownloadError cache_not_writable(const std::string& model, const std::filesystem::path& path);
// A transfer that ended without an HTTP answer (no connection, stall, certificate, cut).
ModelDownloadError network(const std::string& model, const std::string& host, HttpExchange::Failure failure,
                           std::chrono::milliseconds stall_timeout);
// An HTTP status that ends the download (401, 403, 404, 5xx...), with what the server said.
ModelDownloadError http_status(const std::string& model, const std::string& host, long status,
                               const std::string& repository, const HttpExchange::Response& response);

// What the server said in an error answer (its X-Error-Message header, the "error" of a JSON body,
// or a short plain-text body), as one line of printable text of at most 300 characters; empty when
// it said nothing usable.
std::string server_message(const HttpExchange::Response& response);

// Whether an error answer asks for a token: 401, or a 403 for a gated repository.
bool asks_for_token(const HttpExchange::Response& response);

}  // namespace asr::download_messages
