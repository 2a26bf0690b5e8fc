# Writes a header that embeds the interface text files as byte arrays.
#   cmake -DOUTPUT=<header> -DTEXT_DIR=<dir> -DLANGS=pt,en,... -P embed_i18n_texts.cmake
# Each language's texts are in <dir>/<code>.json.
if(NOT OUTPUT OR NOT TEXT_DIR OR NOT LANGS)
  message(FATAL_ERROR "embed_i18n_texts: OUTPUT, TEXT_DIR and LANGS are required")
endif()
string(REPLACE "," ";" _langs "${LANGS}")
set(INPUTS "")
foreach(_lang IN LISTS _langs)
  list(APPEND INPUTS "${TEXT_DIR}/${_lang}.json")
endforeach()

set(_body "")
set(_table "")
foreach(_file IN LISTS INPUTS)
  get_filename_component(_lang "${_file}" NAME_WE)
  file(READ "${_file}" _hex HEX)
  string(LENGTH "${_hex}" _hexlen)
  math(EXPR _size "${_hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  # Break the byte list into lines of 32 bytes.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n    " _bytes "${_bytes}")
  string(APPEND _body "inline constexpr unsigned char ${_lang}_json[${_size}] = {\n    ${_bytes}\n};\n\n")
  string(APPEND _table "    {\"${_lang}\", ${_lang}_json, ${_size}},\n")
endforeach()

set(_content "// Generated from src/kelvaro_pro/config/i18n/*.json. Do not edit.
#pragma once
#include <cstddef>

namespace kelvaro_pro::config::i18n_texts_data {

struct EmbeddedTexts {
    const char* lang;
    const unsigned char* data;
    std::size_t size;
};

${_body}inline constexpr EmbeddedTexts files[] = {
${_table}};

}  // namespace kelvaro_pro::config::i18n_texts_data
")

# Rewrite only when the content changed, so dependants are not rebuilt for nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" _old)
  if(_old STREQUAL _content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${_content}")
