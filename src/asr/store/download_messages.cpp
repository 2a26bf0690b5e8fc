#include "asr/store/download_messages.h"

#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>

namespace asr::download_messages {

namespace {

std::string megabytes(std::uint64_t bytes) {
  return std::to_string(static_cast<std::uint64_t>(std::ceil(static_cast<double>(bytes) / 1e6))) + " MB";
}

// Printable text on one line: control characters and runs of blanks become one blank, at most
// `limit` bytes (cut at a character boundary, marked by "…").
std::string one_line(std::string_view text, std::size_t limit) {
  std::string out;
  bool blank = false;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f || c == ' ') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += ch;
  }
  if (out.size() > limit) {
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xc0) == 0x80) --cut;
    out.resize(cut);
    out += "…";
  }
  return out;
}

std::string said(const std::string& server_said) {
  return server_said.empty() ? std::string() : " (o servidor disse: «" + server_said + "»)";
}

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string server_message(const HttpExchange::Response& response) {
  constexpr std::size_t kLimit = 300;
  if (auto header = one_line(response.header("x-error-message"), kLimit); !header.empty()) return header;
  const std::string& body = response.body;
  try {
    const auto json = nlohmann::json::parse(body);
    if (json.is_object() && json.contains("error") && json["error"].is_string())
      return one_line(json["error"].get<std::string>(), kLimit);
    return {};
  } catch (const nlohmann::json::exception&) {}
  // A plain-text answer; an HTML page says nothing a user can read here.
  const std::string type = lower(response.header("content-type"));
  if (type.find("html") != std::string::npos) return {};
  return one_line(std::string_view(body).substr(0, 4 * kLimit), kLimit);
}

bool asks_for_token(const HttpExchange::Response& response) {
  if (response.status == 401) return true;
  if (response.status != 403) return false;
  if (response.header("x-error-code") == "GatedRepo") return true;
  const std::string message = lower(server_message(response));
  return message.find("gated") != std::string::npos || message.find("authenticat") != std::string::npos ||
         message.find("token") != std::string::npos;
}

ModelDownloadError offline_mode(const std::string& model) {
  return {DownloadFailure::kOffline, "O modelo \"" + model +
                                         "\" não está no disco e o modo offline está ativo (HF_HUB_OFFLINE). "
                                         "Desative HF_HUB_OFFLINE e conecte-se à internet para baixá-lo."};
}

ModelDownloadError unknown_size(const std::string& model, const std::string& known_sizes) {
  return {DownloadFailure::kNotFound,
          "Tamanho de modelo desconhecido: \"" + model + "\". Tamanhos conhecidos: " + known_sizes + "."};
}

ModelDownloadError not_found(const std::string& model, const std::string& where) {
  return {DownloadFailure::kNotFound, "O modelo \"" + model + "\" não foi encontrado em " + where +
                                          ". Verifique o nome do modelo (e HF_ENDPOINT, se usar um espelho)."};
}

ModelDownloadError needs_token(const std::string& model, const std::string& repository,
                               const std::string& server_said) {
  return {DownloadFailure::kNeedsToken,
          "O repositório " + repository + " do modelo \"" + model + "\" exige autenticação" + said(server_said) +
              ". Defina a variável HF_TOKEN com um token do Hugging Face que tenha acesso a ele e tente de novo, "
              "ou escolha outro modelo."};
}

ModelDownloadError forbidden(const std::string& model, const std::string& host, const std::string& repository,
                             const std::string& server_said) {
  return {DownloadFailure::kForbidden, "O servidor " + host + " recusou o download do repositório " + repository +
                                           " do modelo \"" + model + "\" (erro 403)" + said(server_said) +
                                           ". Escolha outro modelo ou indique a pasta de um modelo já baixado."};
}

ModelDownloadError disk_full(const std::string& model, const std::filesystem::path& folder, std::uint64_t needed,
                             std::uint64_t available) {
  return {DownloadFailure::kDiskFull, "Espaço em disco insuficiente para baixar o modelo \"" + model +
                                          "\": são necessários " + megabytes(needed) + " em " + folder.string() +
                                          ", mas há apenas " + megabytes(available) +
                                          " livres. Libere espaço e tente de novo."};
}

ModelDownloadError disk_full_while_writing(const std::string& model, const std::filesystem::path& folder) {
  return {DownloadFailure::kDiskFull, "O disco encheu durante o download do modelo \"" + model + "\" em " +
                                          folder.string() +
                                          ". Libere espaço e tente de novo; o que já foi baixado será aproveitado."};
}

ModelDownloadError checksum(const std::string& model, const std::string& file) {
  return {DownloadFailure::kChecksum,
          "O arquivo " + file + " do modelo \"" + model +
              "\" chegou corrompido (a soma de verificação não confere) e foi apagado. Tente baixar de novo."};
}

ModelDownloadError refused_address(const std::string& model, const std::string& address) {
  return {DownloadFailure::kRefused, "Download do modelo \"" + model + "\" recusado: o endereço " + address +
                                         " não usa HTTPS (HTTP só é aceito para 127.0.0.1/localhost)."};
}

ModelDownloadError bad_answer(const std::string& model, const std::string& host, const std::string& what) {
  return {DownloadFailure::kServer, "Resposta inesperada de " + host + " ao baixar o modelo \"" + model +
                                        "\": " + what + ". Verifique HF_ENDPOINT ou tente de novo mais tarde."};
}

ModelDownloadError cache_not_writable(const std::string& model, const std::filesystem::path& path) {
  return {DownloadFailure::kFileSystem, "Não foi possível gravar o modelo \"" + model + "\" em " + path.string() +
                                            ". Verifique as permissões da pasta."};
}

ModelDownloadError network(const std::string& model, const std::string& host, HttpExchange::Failure failure,
                           std::chrono::milliseconds stall_timeout) {
  switch (failure) {
    case HttpExchange::Failure::kConnect:
      return {DownloadFailure::kOffline, "Não foi possível conectar a " + host + " para baixar o modelo \"" + model +
                                             "\". Verifique a conexão com a internet (ou o proxy) e tente de novo."};
    case HttpExchange::Failure::kTimeout:
      return {DownloadFailure::kTimeout,
              "O download do modelo \"" + model + "\" parou: " + host + " ficou " +
                  std::to_string((stall_timeout.count() + 999) / 1000) +
                  " s sem enviar dados. Verifique a conexão e tente de novo; o que já foi baixado será "
                  "aproveitado."};
    case HttpExchange::Failure::kTls:
      return {DownloadFailure::kTls,
              "Não foi possível verificar o certificado HTTPS de " + host + " ao baixar o modelo \"" + model +
                  "\". Se a rede usa um certificado próprio (corporativo), aponte SSL_CERT_FILE ou "
                  "REQUESTS_CA_BUNDLE para o arquivo com esse certificado."};
    default:
      return {DownloadFailure::kServer, "A conexão com " + host + " caiu durante o download do modelo \"" + model +
                                            "\". Tente de novo; o que já foi baixado será aproveitado."};
  }
}

ModelDownloadError http_status(const std::string& model, const std::string& host, long status,
                               const std::string& repository, const HttpExchange::Response& response) {
  const std::string words = server_message(response);
  if (asks_for_token(response)) return needs_token(model, repository, words);
  if (status == 403) return forbidden(model, host, repository, words);
  if (status == 404) return not_found(model, host + " (" + repository + ")");
  return {DownloadFailure::kServer, "O servidor " + host + " respondeu com o erro " + std::to_string(status) +
                                        " ao baixar o modelo \"" + model + "\"" + said(words) +
                                        ". Tente de novo mais tarde."};
}

}  // namespace asr::download_messages
