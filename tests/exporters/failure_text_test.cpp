// The text a user reads for a failure: the program's own messages unchanged, the language
// runtime's and the libraries' own wording replaced by a Portuguese sentence.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvaro_pro/core/exporters.h"
#include "kelvaro_pro/core/failure_text.h"

namespace kp = kelvaro_pro::core;

namespace {

// Holds whatever f throws, even a value that is no std::exception such as the int 42 below, so
// that it can be handed on like a failure caught elsewhere. A null result means that f returned
// normally.
std::exception_ptr failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

}  // namespace

// Where it can, a case provokes the real error and does not build one by hand, so the wording that
// has to be recognised is that of the library in use. Messages the program wrote itself must come
// through letter for letter.
TEST(FailureText, InternalsBecomeSentencesOwnMessagesStay) {
  struct Case {
    const char* what;
    std::function<void()> fail;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"allocation", [] { throw std::bad_alloc(); }, "Memória insuficiente para concluir a operação."},
      {"vector length",
       [] {
         std::vector<std::string> v;
         // Half of the size_t range is far more strings than a vector can hold, so resize throws
         // std::length_error before it asks for memory.
         v.resize(static_cast<std::size_t>(-1) / 2);
       },
       "Dados fora dos limites que o programa aceita."},
      {"json type error", [] { (void)nlohmann::json("texto").get<int>(); },
       "Dados JSON com formato inesperado: um valor não tem o tipo esperado."},
      {"json null read as text", [] { (void)nlohmann::json(nullptr).get<std::string>(); },
       "Dados JSON com formato inesperado: um valor não tem o tipo esperado."},
      {"file system",
       [] {
         throw std::filesystem::filesystem_error("cannot open", std::filesystem::path("/x/talk.txt"),
                                                 std::make_error_code(std::errc::permission_denied));
       },
       "Falha de arquivo em /x/talk.txt: permissão negada."},
      {"a rename names its destination",
       [] {
         // With two paths the second one is named: the user knows talk.txt, not the temporary name
         // the rename started from.
         throw std::filesystem::filesystem_error("rename", std::filesystem::path("/x/.vocalune_tmp.txt"),
                                                 std::filesystem::path("/x/talk.txt"),
                                                 std::make_error_code(std::errc::filename_too_long));
       },
       "Falha de arquivo em /x/talk.txt: nome longo demais."},
      {"runtime wording", [] { throw std::out_of_range("map::at"); }, "Dados fora dos limites que o programa aceita."},
      {"runtime wording in a plain error", [] { throw std::runtime_error("vector::_M_default_append"); },
       "Dados fora dos limites que o programa aceita."},
      {"an export message",
       [] { kp::export_transcription_files(nlohmann::ordered_json::parse(R"([{"end": 1}])"), "/tmp/x.mp3", {"txt"}); },
       "Segmento 1 inválido: 'start'"},
      {"another export message",
       [] { kp::export_transcription_files(nlohmann::ordered_json::array(), "/tmp/x.mp3", {"doc"}); },
       "Formatos não suportados: doc"},
      {"a message that ends its sentence",
       [] { throw std::runtime_error("CUDA foi selecionado, mas nenhum dispositivo CUDA está disponível."); },
       "CUDA foi selecionado, mas nenhum dispositivo CUDA está disponível."},
      {"not an exception", [] { throw 42; }, "Erro desconhecido."},
  };
  for (const auto& c : cases) {
    const auto failure = failure_of(c.fail);
    // A case that did not throw stops the test here, before a null pointer is passed on as a
    // failure.
    ASSERT_TRUE(failure) << c.what;
    EXPECT_EQ(kp::failure_text(failure), c.text) << c.what;
  }
}

// The path goes in front only when the message does not name the file yet. The second message
// holds just "talk.json", the last component of "/m/talk.json", and that is enough to leave it
// unchanged. The third shows that the prefix is added to the translated sentence, not to the raw
// one.
TEST(FailureText, NamesTheFileOnce) {
  const auto segment = failure_of([] { throw std::invalid_argument("Segmento 3 possui tempo negativo."); });
  EXPECT_EQ(kp::failure_text_for_file(segment, "/m/talk.json"), "/m/talk.json: Segmento 3 possui tempo negativo.");
  const auto named = failure_of([] { throw std::runtime_error("Não foi possível abrir talk.json."); });
  EXPECT_EQ(kp::failure_text_for_file(named, "/m/talk.json"), "Não foi possível abrir talk.json.");
  const auto alloc = failure_of([] { throw std::bad_alloc(); });
  EXPECT_EQ(kp::failure_text_for_file(alloc, "a.wav"), "a.wav: Memória insuficiente para concluir a operação.");
}
