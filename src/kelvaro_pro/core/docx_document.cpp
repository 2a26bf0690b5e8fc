/*
 * Builds a .docx package in memory from five fixed XML parts and two generated ones, which carry
 * the title and the paragraphs. render_docx gathers the parts, adds them to a libzip archive
 * backed by a memory buffer, closes the archive so that the bytes are produced, and reads them
 * back. Caller text takes one path, to_document_text and then append_escaped, before it reaches
 * the markup. The parts refer to each other by path and style id, so a renamed part must be
 * changed in each place. RAII wrappers release the libzip handles when fail throws midway.
 */
#include "kelvaro_pro/core/docx_document.h"

#include <zip.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "kelvaro_pro/core/unicode_text.h"

namespace kelvaro_pro::core {

namespace {

// Drops one reference, not necessarily the source itself: libzip counts references, and
// render_docx relies on that to keep its buffer after the archive is gone.
struct ZipSourceFree {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};
// Abandons an archive without writing it, for the paths that leave by exception. A successful
// zip_close has already freed the handle, so the pointer must be released after it.
struct ZipDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipSourcePtr = std::unique_ptr<zip_source_t, ZipSourceFree>;
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

// Pairs init with fini because the error can own a message string; copies are forbidden since both
// would free that string.
struct ZipError {
  zip_error_t value;
  ZipError() { zip_error_init(&value); }
  ~ZipError() { zip_error_fini(&value); }
  ZipError(const ZipError&) = delete;
  ZipError& operator=(const ZipError&) = delete;
};

// The Override names must match the part names in render_docx, with a leading slash here and none
// there. The "\n" sits in an ordinary literal because a raw string would keep the backslash.
constexpr std::string_view kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
    R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
    R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)"
    R"(</Types>)";

// Targets are relative to the package root. The officeDocument relationship is how a reader finds
// the main text.
constexpr std::string_view kPackageRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>)"
    R"(</Relationships>)";

// Targets are relative to the folder word/, so "styles.xml" means word/styles.xml.
constexpr std::string_view kDocumentRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

constexpr std::string_view kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:docDefaults>)"
    R"(<w:rPrDefault><w:rPr><w:rFonts w:ascii="Calibri" w:eastAsia="Calibri" w:hAnsi="Calibri" w:cs="Calibri"/>)"
    R"(<w:sz w:val="22"/><w:szCs w:val="22"/><w:lang w:val="pt-BR" w:eastAsia="en-US" w:bidi="ar-SA"/></w:rPr></w:rPrDefault>)"
    R"(<w:pPrDefault><w:pPr><w:spacing w:after="160" w:line="259" w:lineRule="auto"/></w:pPr></w:pPrDefault>)"
    R"(</w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>)"
    R"(<w:style w:type="character" w:default="1" w:styleId="DefaultParagraphFont"><w:name w:val="Default Paragraph Font"/>)"
    R"(<w:uiPriority w:val="1"/><w:semiHidden/><w:unhideWhenUsed/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/>)"
    R"(<w:uiPriority w:val="10"/><w:qFormat/>)"
    R"(<w:pPr><w:spacing w:after="240" w:line="240" w:lineRule="auto"/><w:contextualSpacing/></w:pPr>)"
    R"(<w:rPr><w:rFonts w:ascii="Calibri Light" w:eastAsia="Calibri Light" w:hAnsi="Calibri Light" w:cs="Calibri Light"/>)"
    R"(<w:b/><w:bCs/><w:spacing w:val="-10"/><w:kern w:val="28"/><w:sz w:val="56"/><w:szCs w:val="56"/></w:rPr></w:style>)"
    R"(</w:styles>)";

constexpr std::string_view kApp =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">)"
    R"(<Application>Vocalune Pro</Application></Properties>)";

// Going byte by byte is correct for UTF-8, where no byte of a multi-byte character equals an ASCII
// one. Control characters pass through, so callers clean the text first.
void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
}

// One run holding the text; tabs become <w:tab/> and line breaks <w:br/>.
void append_run(std::string& out, std::string_view raw) {
  const std::string text = to_document_text(raw);
  out += "<w:r>";
  std::size_t start = 0;
  // Writes text[start, end) as one w:t, or nothing for an empty range, so adjacent separators
  // leave no empty elements. xml:space="preserve" keeps spaces at the ends of a piece.
  auto flush = [&](std::size_t end) {
    if (end > start) {
      out += R"(<w:t xml:space="preserve">)";
      append_escaped(out, std::string_view(text).substr(start, end - start));
      out += "</w:t>";
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\t' || c == '\n' || c == '\r') {
      flush(i);
      // A CRLF pair gives one break: in "a\r\nb" the \r at index 1 writes "a" and w:br, the \n at
      // index 2 sees the \r before it and writes nothing, and start becomes 3 for the final "b".
      if (c == '\t') {
        out += "<w:tab/>";
      } else if (!(c == '\n' && i > 0 && text[i - 1] == '\r')) {
        out += "<w:br/>";
      }
      start = i + 1;
    }
  }
  flush(text.size());
  out += "</w:r>";
}

// The title paragraph is written even for an empty title. The section properties must stay the
// last child of w:body, as the schema demands.
std::string document_xml(std::string_view title, const std::vector<std::string>& paragraphs) {
  std::string out;
  std::size_t total = 0;
  // 64 bytes a paragraph allow for its tags. This is only an estimate: heavy escaping can exceed
  // it, and the string then grows.
  for (const auto& p : paragraphs) total += p.size() + 64;
  out.reserve(total + 1024);
  out += R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         "\n"
         R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>)";
  out += R"(<w:p><w:pPr><w:pStyle w:val="Title"/></w:pPr>)";
  append_run(out, title);
  out += "</w:p>";
  for (const auto& p : paragraphs) {
    // An empty string still yields a paragraph, so blank lines keep their place.
    if (p.empty()) {
      out += "<w:p/>";
    } else {
      out += "<w:p>";
      append_run(out, p);
      out += "</w:p>";
    }
  }
  // A4 portrait, 2.5 cm margins.
  out +=
      R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>)"
      R"(<w:pgMar w:top="1417" w:right="1417" w:bottom="1417" w:left="1417" w:header="708" w:footer="708" w:gutter="0"/>)"
      R"(</w:sectPr></w:body></w:document>)";
  return out;
}

std::string core_xml(std::string_view title) {
  std::string out =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\n"
      R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
      R"(xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" )"
      R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:title>)";
  append_escaped(out, to_document_text(title));
  out += "</dc:title></cp:coreProperties>";
  return out;
}

// Copies the libzip message before unwinding frees the archive or source that owns it.
[[noreturn]] void fail(const char* what, zip_error_t* err) {
  std::string msg = std::string("DOCX: ") + what;
  if (err != nullptr) msg += std::string(": ") + zip_error_strerror(err);
  throw std::runtime_error(msg);
}

}  // namespace

// The 1 asks about compressing; 0 would ask about decompressing.
bool docx_writer_available() {
  if (!zip_compression_method_supported(ZIP_CM_DEFLATE, 1)) return false;
  ZipError err;
  ZipSourcePtr src(zip_source_buffer_create(nullptr, 0, 0, &err.value));
  return src != nullptr;
}

// The order of the locals matters: archive is destroyed before buffer, and both before parts, so
// an early throw never leaves libzip holding freed data.
std::string render_docx(std::string_view title, const std::vector<std::string>& paragraphs) {
  // Every part stays alive until the archive is closed: libzip reads them only then.
  const std::vector<std::pair<const char*, std::string>> parts = {
      {"[Content_Types].xml", std::string(kContentTypes)},
      {"_rels/.rels", std::string(kPackageRels)},
      {"docProps/core.xml", core_xml(title)},
      {"docProps/app.xml", std::string(kApp)},
      {"word/_rels/document.xml.rels", std::string(kDocumentRels)},
      {"word/styles.xml", std::string(kStyles)},
      {"word/document.xml", document_xml(title, paragraphs)},
  };

  ZipError err;
  ZipSourcePtr buffer(zip_source_buffer_create(nullptr, 0, 0, &err.value));
  if (!buffer) fail("cannot create buffer", &err.value);
  // ZIP_TRUNCATE starts a new archive instead of parsing the empty buffer as one. On success the
  // archive takes over a source reference, hence the extra one added below; on failure buffer
  // still owns its own.
  ZipPtr archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &err.value));
  if (!archive) fail("cannot open archive", &err.value);
  zip_source_keep(buffer.get());  // the archive takes a reference; we still need the bytes

  for (const auto& [name, data] : parts) {
    // The final 0 tells libzip not to free the data, which belongs to parts.
    zip_source_t* part = zip_source_buffer(archive.get(), data.data(), data.size(), 0);
    if (part == nullptr) fail("cannot add part", zip_get_error(archive.get()));
    const zip_int64_t index = zip_file_add(archive.get(), name, part, ZIP_FL_ENC_UTF_8);
    // zip_file_add takes the source over only when it succeeds.
    if (index < 0) {
      zip_source_free(part);
      fail("cannot add part", zip_get_error(archive.get()));
    }
    zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
  }
  // The parts are compressed and written here. On failure the handle stays valid and ZipPtr
  // discards it.
  if (zip_close(archive.get()) != 0) fail("cannot write archive", zip_get_error(archive.get()));
  archive.release();  // closed and freed by zip_close

  if (zip_source_open(buffer.get()) != 0) fail("cannot read archive", zip_source_error(buffer.get()));
  zip_source_seek(buffer.get(), 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(buffer.get());
  zip_source_seek(buffer.get(), 0, SEEK_SET);
  // Checked before the cast below, which would turn a negative size into a huge one.
  if (size < 0) {
    zip_source_close(buffer.get());
    fail("cannot read archive", zip_source_error(buffer.get()));
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  const zip_int64_t got = zip_source_read(buffer.get(), bytes.data(), bytes.size());
  zip_source_close(buffer.get());
  // A short read is an error, so a truncated package is never returned.
  if (got != size) fail("cannot read archive", zip_source_error(buffer.get()));
  return bytes;
}

}  // namespace kelvaro_pro::core
