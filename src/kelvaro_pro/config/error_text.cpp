#include "kelvaro_pro/config/error_text.h"

#include <cerrno>

namespace kelvaro_pro::config {

std::string system_error_text(int errnum) {
  switch (errnum) {
    case EACCES:
    case EPERM: return "permissão negada";
    case ENOENT: return "arquivo ou pasta inexistente";
    case ENOTDIR: return "uma parte do caminho não é uma pasta";
    case EISDIR: return "é uma pasta";
    case EEXIST: return "já existe";
    case EROFS: return "sistema de arquivos somente leitura";
    case ENOSPC: return "sem espaço no disco";
    case EDQUOT: return "cota de disco excedida";
    case EFBIG: return "arquivo maior que o permitido";
    case ENAMETOOLONG: return "nome longo demais";
    case ELOOP: return "links simbólicos demais";
    case EMFILE:
    case ENFILE: return "arquivos abertos demais";
    case ENOMEM: return "memória insuficiente";
    case EIO: return "erro de entrada e saída";
    case EBUSY: return "recurso ocupado";
    case ENOTEMPTY: return "a pasta não está vazia";
    case EXDEV: return "os caminhos estão em dispositivos diferentes";
    case EINVAL: return "argumento inválido";
    default: return "erro do sistema " + std::to_string(errnum);
  }
}

std::string system_error_text(const std::error_code& code) {
  if (code.category() == std::generic_category() || code.category() == std::system_category())
    return system_error_text(code.value());
  return code.message();
}

}  // namespace kelvaro_pro::config
