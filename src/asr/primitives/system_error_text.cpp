/*
 * Turns errno values and FFmpeg error codes into short Portuguese phrases, with the number kept in
 * the fallback text; FFmpeg's own codes are matched first, and codes that wrap an errno value are
 * passed on to the errno function so both kinds read alike.
 */
#include "asr/primitives/system_error_text.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace asr {

std::string system_error_text(int errnum) {
  switch (errnum) {
    case EACCES:
    case EPERM: return "permissão negada";
    case ENOENT: return "arquivo ou pasta inexistente";
    case ENOTDIR: return "uma parte do caminho não é uma pasta";
    case EISDIR: return "é uma pasta";
    case ENAMETOOLONG: return "nome longo demais";
    case ELOOP: return "links simbólicos demais";
    case EMFILE:
    case ENFILE: return "arquivos abertos demais";
    case ENOMEM: return "memória insuficiente";
    case EIO: return "erro de entrada e saída";
    case EINVAL: return "argumento inválido";
    case ENODEV: return "o arquivo não pode ser mapeado na memória";
    default: return "erro do sistema " + std::to_string(errnum);
  }
}

std::string media_error_text(int averror) {
  switch (averror) {
    case AVERROR_INVALIDDATA: return "dados inválidos: não é uma mídia reconhecida";
    case AVERROR_EOF: return "fim inesperado do arquivo";
    case AVERROR_DECODER_NOT_FOUND: return "decodificador não disponível";
    case AVERROR_DEMUXER_NOT_FOUND: return "formato de arquivo não suportado";
    case AVERROR_STREAM_NOT_FOUND: return "faixa não encontrada";
    case AVERROR_PATCHWELCOME:
    case AVERROR(ENOSYS): return "recurso não suportado";
    default: break;
  }
  // FFmpeg's own codes are large negative numbers well below this range, so what remains is a
  // negated errno: -2 becomes 2 (ENOENT) and reads "arquivo ou pasta inexistente".
  if (averror < 0 && averror > -4096) return system_error_text(-averror);  // AVERROR(errno)
  return "erro do FFmpeg " + std::to_string(averror);
}

}  // namespace asr
