#pragma once
// A minimal Word (DOCX, Office Open XML) document: a title in the Title style followed by
// one plain paragraph per line, built in memory with libzip.

#include <string>
#include <string_view>
#include <vector>

namespace kelvaro_pro::core {

// The bytes of the .docx package. Texts are cleaned for XML (see to_document_text) and
// tabs become Word tab stops. Throws std::runtime_error when the archive cannot be built.
std::string render_docx(std::string_view title, const std::vector<std::string>& paragraphs);

// Whether this build's zip library can write a deflated archive in memory.
bool docx_writer_available();

}  // namespace kelvaro_pro::core
