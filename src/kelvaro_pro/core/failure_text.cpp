#include "kelvaro_pro/core/failure_text.h"

#include <filesystem>
#include <ios>
#include <new>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "kelvaro_pro/config/error_text.h"
#include "kelvaro_pro/core/json_parse_error.h"

namespace kelvaro_pro::core {

namespace {

// The program's own messages are passed exactly as written.
std::string own_message(std::string text) { return text.empty() ? "Erro desconhecido." : text; }

// Texts of the language runtime's own exceptions: "vector::_M_default_append",
// "basic_string::_M_create", "std::bad_alloc", "map::at", "stoi".
bool is_runtime_wording(const std::string& text) {
  return text.find("::") != std::string::npos || text.rfind("std::", 0) == 0 || text.rfind("bad_", 0) == 0 ||
         text == "stoi" || text == "stod" || text == "stoll" || text.rfind("[json.exception", 0) == 0;
}

}  // namespace

std::string failure_text(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "Memória insuficiente para concluir a operação.";
  if (dynamic_cast<const nlohmann::json::exception*>(&e) != nullptr)
    return "Dados JSON com formato inesperado: um valor não tem o tipo esperado.";
  if (const auto* fs_error = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    // Of two paths (a rename, a copy) the second is where the file was going: the one the
    // user knows.
    const auto& file = fs_error->path2().empty() ? fs_error->path1() : fs_error->path2();
    std::string text = "Falha de arquivo";
    if (!file.empty()) text += " em " + file.string();
    return text + ": " + config::system_error_text(fs_error->code()) + ".";
  }
  if (dynamic_cast<const std::ios_base::failure*>(&e) != nullptr) return "Falha de leitura ou escrita de arquivo.";
  if (const auto* system_error = dynamic_cast<const std::system_error*>(&e))
    return "Falha do sistema: " + config::system_error_text(system_error->code()) + ".";
  const std::string what = e.what();
  if (dynamic_cast<const JsonParseError*>(&e) == nullptr) {
    if (dynamic_cast<const std::length_error*>(&e) != nullptr ||
        dynamic_cast<const std::out_of_range*>(&e) != nullptr || is_runtime_wording(what))
      return "Dados fora dos limites que o programa aceita.";
  }
  return own_message(what);
}

std::string failure_text(const std::exception_ptr& failure) {
  if (!failure) return "Erro desconhecido.";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return failure_text(e);
  } catch (...) {
    // Not a failure of its own: the caller shows and logs this text for the failure it holds.
    return "Erro desconhecido.";
  }
}

std::string failure_text_for_file(const std::exception_ptr& failure, const std::string& file) {
  const std::string text = failure_text(failure);
  if (file.empty()) return text;
  const std::string name = std::filesystem::path(file).filename().string();
  if (text.find(file) != std::string::npos || (!name.empty() && text.find(name) != std::string::npos)) return text;
  return file + ": " + text;
}

}  // namespace kelvaro_pro::core
