/*
 * Writes DOCX and PDF files into a scratch directory, then reads them back with outside tools and
 * compares what those tools see with the expected text. The helpers run unzip, pdftotext and
 * pdfinfo through the shell and turn their output into strings and counts, so a tool that fails
 * shows up as text not found. One mixed-script text goes through both formats. The LibreOffice,
 * xmllint and Chinese-font checks run only where those are installed; the rest count on their
 * tools being there.
 */
#include <gtest/gtest.h>

#include <regex>

#include "kelvaro_pro/core/exporters.h"
#include "kelvaro_pro/core/pdf_document.h"
#include "test_support.h"

namespace kp = kelvaro_pro::core;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using vp_test::have_tool;
using vp_test::list_dir;
using vp_test::quote;
using vp_test::run_command;
using vp_test::ScratchDir;

namespace {

// unzip reads member names as wildcards: "[" must be given as "[[]".
std::string member(const std::string& part) {
  std::string out;
  for (char c : part) out += (c == '[') ? std::string("[[]") : std::string(1, c);
  // Quoting comes last, so the shell hands the brackets on to unzip untouched:
  // "[Content_Types].xml" arrives as "[[]Content_Types].xml".
  return quote(out);
}

std::string unzip_part(const fs::path& docx, const std::string& part) {
  return run_command("unzip -p " + quote(docx.string()) + " " + member(part)).out;
}

// The final "-" sends the text to standard output. Wrapped lines come back with a line feed
// between them and each page ends in a form feed, so callers that compare whole text drop both.
std::string pdf_text(const fs::path& pdf) {
  return run_command("pdftotext -enc UTF-8 " + quote(pdf.string()) + " -").out;
}

int pdf_pages(const fs::path& pdf) {
  const std::string info = run_command("pdfinfo " + quote(pdf.string())).out;
  std::smatch m;
  // Without a "Pages:" line the result is -1, which fails the callers' exact counts and lower
  // bounds.
  if (!std::regex_search(info, m, std::regex(R"(Pages:\s+(\d+))"))) return -1;
  return std::stoi(m[1]);
}

// The search resumes one byte after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

bool have_cjk_font() { return !run_command("fc-list :lang=zh family").out.empty(); }

// Four lines: accents with XML special characters, an empty line, Greek ended by CR LF, and
// Chinese with a tab. The last also holds U+0001 and U+FFFE, which XML 1.0 does not allow in a
// document.
const char* kMixedText =
    "Olá, ação e coração & <marcas> \"aspas\" 'apóstrofo'\n"
    "\n"
    "Καλημέρα κόσμε\r\n"
    "你好世界\tcom tab\x01\xEF\xBF\xBE controle\n";

}  // namespace

TEST(DocxExport, WordDocumentWithTitleAndOneParagraphPerLine) {
  ScratchDir dir;
  const fs::path docx = kp::export_single_docx(kMixedText, dir / "doc.docx");
  // An exact match of the directory also shows that no temporary file stays beside the document.
  EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"doc.docx"}));

  const std::string list = run_command("unzip -Z1 " + quote(docx.string())).out;
  for (const char* part :
       {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/styles.xml", "word/_rels/document.xml.rels"}) {
    EXPECT_NE(list.find(part), std::string::npos) << part;
  }
  const std::string xml = unzip_part(docx, "word/document.xml");
  EXPECT_NE(
      xml.find(
          R"(<w:p><w:pPr><w:pStyle w:val="Title"/></w:pPr><w:r><w:t xml:space="preserve">Transcrição - Vocalune Pro</w:t></w:r></w:p>)"),
      std::string::npos);
  EXPECT_NE(xml.find("Olá, ação e coração &amp; &lt;marcas&gt; &quot;aspas&quot; 'apóstrofo'"), std::string::npos);
  EXPECT_NE(xml.find("<w:p/>"), std::string::npos);  // the empty line
  EXPECT_NE(xml.find(">Καλημέρα κόσμε<"), std::string::npos);
  // The tab becomes an element of its own between two text runs, and the two forbidden characters
  // vanish, leaving "com tab controle".
  EXPECT_NE(xml.find(">你好世界</w:t><w:tab/><w:t xml:space=\"preserve\">com tab controle<"), std::string::npos);
  // "<w:p>" with its closing bracket does not match "<w:pPr>". The title and three lines with text
  // give four, the empty line's "<w:p/>" the fifth.
  EXPECT_EQ(count(xml, "<w:p>") + count(xml, "<w:p/>"), 5u);  // title + four lines
  EXPECT_NE(unzip_part(docx, "word/styles.xml").find(R"(w:styleId="Title")"), std::string::npos);

  if (have_tool("xmllint")) {
    for (const char* part :
         {"word/document.xml", "word/styles.xml", "[Content_Types].xml", "_rels/.rels", "docProps/core.xml"}) {
      // The exit code of a pipe is that of its last command, so this is xmllint's verdict; a part
      // that comes out empty fails as well, since it is not a document.
      EXPECT_EQ(
          run_command("unzip -p " + quote(docx.string()) + " " + member(part) + " | xmllint --noout - 2>&1").exit_code,
          0)
          << part;
    }
  }
}

// The literal is broken after its hex escapes because such an escape takes in every hex digit that
// follows: "\x0bb" would be read as one character.
TEST(DocxExport, EveryLineBoundarySplitsParagraphs) {
  ScratchDir dir;
  // VT, FF, FS, GS, RS, NEL, LS, PS, CR, CR LF; the final boundary starts no empty line.
  const std::string text =
      "a\x0b"
      "b\x0c"
      "c\x1c"
      "d\x1d"
      "e\x1e"
      "f\u0085g\u2028h\u2029i\rj\r\nk\x1f"
      "l\n";
  const std::string xml = unzip_part(kp::export_single_docx(text, dir / "l.docx"), "word/document.xml");
  EXPECT_EQ(count(xml, "<w:p>"), 12u);  // title + a..j + "k l" (U+001F is no boundary, and is dropped)
  for (const char* p : {">a<", ">e<", ">g<", ">i<", ">j<", ">kl<"}) EXPECT_NE(xml.find(p), std::string::npos) << p;
}

TEST(DocxExport, EmptyTextHoldsOnlyTheTitle) {
  ScratchDir dir;
  const std::string xml = unzip_part(kp::export_single_docx("", dir / "e.docx"), "word/document.xml");
  // Both paragraph forms are counted, so an empty text may not leave even an empty paragraph after
  // the title.
  EXPECT_EQ(count(xml, "<w:p>") + count(xml, "<w:p/>"), 1u);
}

TEST(DocxExport, LibreOfficeOpensIt) {
  const std::string office = have_tool("soffice") ? "soffice" : (have_tool("libreoffice") ? "libreoffice" : "");
  if (office.empty()) GTEST_SKIP() << "LibreOffice is not installed";
  ScratchDir dir;
  const fs::path docx = kp::export_single_docx(kMixedText, dir / "doc.docx");
  // HOME points into the scratch directory because LibreOffice keeps its user profile there; the
  // run neither reads nor changes the real one.
  const auto r =
      run_command("HOME=" + quote(dir.path().string()) + " " + office + " --headless --convert-to pdf --outdir " +
                  quote((dir / "out").string()) + " " + quote(docx.string()) + " 2>&1");
  ASSERT_TRUE(fs::exists(dir / "out" / "doc.pdf")) << r.out;
  const std::string text = pdf_text(dir / "out" / "doc.pdf");
  EXPECT_NE(text.find("Transcrição - Vocalune Pro"), std::string::npos) << text;
  EXPECT_NE(text.find("Καλημέρα κόσμε"), std::string::npos) << text;
}

TEST(PdfExport, SelectableUnicodeTextOnA4WithBoldTitle) {
  ScratchDir dir;
  const fs::path pdf = kp::export_single_pdf(kMixedText, dir / "doc.pdf");
  EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"doc.pdf"}));
  const std::string text = pdf_text(pdf);
  EXPECT_NE(text.find("Transcrição - Vocalune Pro"), std::string::npos) << text;
  EXPECT_NE(text.find("Olá, ação e coração & <marcas> \"aspas\" 'apóstrofo'"), std::string::npos) << text;
  EXPECT_NE(text.find("Καλημέρα κόσμε"), std::string::npos) << text;
  if (have_cjk_font()) EXPECT_NE(text.find("你好世界"), std::string::npos) << text;
  EXPECT_EQ(pdf_pages(pdf), 1);
  EXPECT_NE(run_command("pdfinfo " + quote(pdf.string())).out.find("(A4)"), std::string::npos);
  EXPECT_NE(run_command("pdffonts " + quote(pdf.string())).out.find("Bold"), std::string::npos);
}

TEST(PdfExport, LongTextFlowsOntoMorePagesInOrder) {
  ScratchDir dir;
  std::string text;
  for (int i = 1; i <= 300; ++i) text += "Linha número " + std::to_string(i) + " da transcrição.\n";
  text += std::string(3000, 'w') + "\n";  // one word wider than the page: wrapped, not cut
  text += "Última linha.";
  const fs::path pdf = kp::export_single_pdf(text, dir / "long.pdf");
  const int pages = pdf_pages(pdf);
  // The range is wide because line height and wrapping depend on the fonts installed.
  EXPECT_GE(pages, 6);
  EXPECT_LE(pages, 12);
  const std::string out = pdf_text(pdf);
  const auto first = out.find("Linha número 1 da transcrição.");
  const auto middle = out.find("Linha número 150 da transcrição.");
  const auto last = out.find("Última linha.");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(middle, std::string::npos);
  ASSERT_NE(last, std::string::npos);
  EXPECT_LT(first, middle);
  EXPECT_LT(middle, last);
  // Wrapping puts line breaks inside the long word, so its letters are counted instead of
  // searching for it in one piece.
  EXPECT_GE(count(out, "w"), 3000u);
}

// A pasted line without a single blank (a log, a hash, a URL list): laid out in time that grows
// with its length, wrapped over many lines and pages, every character kept in order. (Laid out
// at once, a million characters kept the layout engine busy for about half an hour.)
TEST(PdfExport, AnUnbrokenWordOfAMillionCharactersWrapsWhole) {
  ScratchDir dir;
  std::string word;
  word.reserve(1000000);
  // The loop counts bytes, and "ç" takes two: 19,607 rounds of 51 bytes plus 43 single letters
  // make exactly 1,000,000. A cut through the middle of a "ç" would show in the comparison below.
  for (std::size_t i = 0; word.size() < 1000000; ++i) {
    word +=
        (i % 50 == 49) ? std::string("\xC3\xA7") : std::string(1, static_cast<char>('a' + i % 26));  // "ç" now and then
  }
  const std::string text = "antes\n" + word + "\ndepois";
  const fs::path pdf = kp::export_single_pdf(text, dir / "word.pdf");
  EXPECT_GE(pdf_pages(pdf), 100);
  std::string out = pdf_text(pdf);
  const auto first = out.find("antes\n");
  const auto last = out.find("depois");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(last, std::string::npos);
  std::string joined;
  // Starts past the six bytes of "antes\n" and skips the breaks that wrapping and paging put in,
  // which rebuilds the word.
  for (std::size_t i = first + 6; i < last; ++i) {
    if (out[i] != '\n' && out[i] != '\f') joined.push_back(out[i]);
  }
  EXPECT_EQ(joined.size(), word.size());
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of a million bytes.
  EXPECT_TRUE(joined == word) << "the word comes back whole, in order";
}

// Text beyond the PDF's limit (a 100 MB segment would be 30,000 pages and many minutes of
// layout) is refused before anything is laid out or written, with a message that says what
// to do; the formats before it in the selection are written.
TEST(PdfExport, TextBeyondTheLimitIsRefusedAtOnce) {
  ScratchDir dir;
  struct Case {
    std::size_t bytes;
    const char* size;
  };
  // The first size is one byte over the limit and still rounds to "8,0"; the second is 104,857,600
  // bytes, shown as "100,0", so a MB here is 1,048,576 bytes.
  for (const Case c : {Case{kp::kMaxPdfTextBytes + 1, "8,0"}, Case{std::size_t{100} << 20, "100,0"}}) {
    SCOPED_TRACE(c.size);
    const nlohmann::ordered_json segments = {{{"start", 0}, {"end", 1}, {"text", std::string(c.bytes, 'a')}}};
    // Stays in place if nothing is thrown, so a PDF that was accepted fails the comparison with a
    // readable value.
    std::string message = "(written)";
    try {
      kp::export_transcription_files(segments, dir / "talk.mp3", {"txt", "pdf"}, false, true);
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    EXPECT_EQ(message, "Texto grande demais para PDF: " + std::string(c.size) +
                           " MB (o limite é 8 MB); exporte-o em TXT ou DOCX.");
    // "txt" comes before "pdf" in the selection and is kept; the refused PDF leaves neither a
    // partial nor a temporary file.
    EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"talk.txt"}));
  }
}

TEST(PdfExport, CharactersWithoutGlyphsDoNotAbort) {
  ScratchDir dir;
  // Private-use, Linear B and an unassigned code point: no font here has them.
  const fs::path pdf = kp::export_single_pdf(
      "antes \xF4\x8F\xBF\xBD \xF0\x90\x80\x80 \xF0\xB0\x80\x80 depois\n"
      "bytes \xff\xfe inválidos",
      dir / "glyphs.pdf");
  // Only the words around the odd characters and the invalid bytes are checked; what is drawn in
  // their place is left open.
  const std::string text = pdf_text(pdf);
  EXPECT_NE(text.find("antes"), std::string::npos);
  EXPECT_NE(text.find("depois"), std::string::npos);
  EXPECT_NE(text.find("inválidos"), std::string::npos);
}

TEST(PdfExport, BlankSegmentKeepsItsLineAndTimestampsShow) {
  ScratchDir dir;
  const Json segs = Json::parse(R"([
    {"start": 0, "end": 1, "text": " primeira"},
    {"start": 1, "end": 2, "text": "   "},
    {"start": 3700, "end": 3701, "text": " terceira"}
  ])");
  const auto paths = kp::export_transcription_files(segs, dir / "talk.mp3", {"pdf", "docx"});
  const std::string text = pdf_text(paths.at(0));
  EXPECT_NE(text.find("[00:00 - 00:01] primeira"), std::string::npos) << text;
  // 3700 seconds are 1 h 1 min 40 s. The hours field appears here but not in the stamps below one
  // hour.
  EXPECT_NE(text.find("[01:01:40 - 01:01:41] terceira"), std::string::npos) << text;
  const std::string xml = unzip_part(paths.at(1), "word/document.xml");
  EXPECT_NE(xml.find(">[00:00 - 00:01] primeira<"), std::string::npos);
  // The three blanks are trimmed away, but the paragraph keeps its stamp and the space after it.
  EXPECT_NE(xml.find(">[00:01 - 00:02] <"), std::string::npos);
}

TEST(PdfExport, EmptyTextHoldsOnlyTheTitle) {
  ScratchDir dir;
  const fs::path pdf = kp::export_single_pdf("", dir / "e.pdf");
  std::string text = pdf_text(pdf);
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\f'; }), text.end());
  EXPECT_EQ(text, "Transcrição - Vocalune Pro");
  EXPECT_EQ(pdf_pages(pdf), 1);
}
