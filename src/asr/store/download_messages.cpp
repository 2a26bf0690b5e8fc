#include "asr/store/download_messages.h"

#include <cmath>

namespace asr::download_messages {

namespace {

std::string megabytes(std::uint64_t bytes) {
  return std::to_string(static_cast<std::uint64_t>(std::ceil(static_cast<double>(bytes) / 1e6))) + " MB";
}

}  // namespace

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

ModelDownloadError needs_token(const std::string& model, const std::string& repository) {
  return {DownloadFailure::kNeedsToken,
          "O repositório " + repository + " do modelo \"" + model +
              "\" exige autenticação. Defina a variável HF_TOKEN com um token do Hugging Face que tenha "
              "acesso a ele e tente de novo."};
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
                               const std::string& repository) {
  if (status == 401 || status == 403) return needs_token(model, repository);
  if (status == 404) return not_found(model, host + " (" + repository + ")");
  return {DownloadFailure::kServer, "O servidor " + host + " respondeu com o erro " + std::to_string(status) +
                                        " ao baixar o modelo \"" + model + "\". Tente de novo mais tarde."};
}

}  // namespace asr::download_messages
