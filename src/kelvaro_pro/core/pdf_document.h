#pragma once
// A simple PDF document laid out with Pango on Cairo: A4 pages, 72 pt margins, a bold
// heading, then one body paragraph per line, flowing onto as many pages as needed.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro_pro::core {

struct PdfLayoutOptions {
  double page_width_pt = 595.2755905511812;   // A4
  double page_height_pt = 841.8897637795277;  // A4
  double margin_pt = 72.0;
  const char* font_family = "Sans";
  double title_size_pt = 18.0;
  double title_space_after_pt = 6.0;
  double title_spacer_pt = 12.0;  // spacer after the title
  double body_size_pt = 10.0;
  double body_spacer_pt = 6.0;  // spacer after every body paragraph
};

// The most text a PDF is laid out for: 8 MiB, about 2,500 pages (or 150 hours of speech). The
// layout takes time in proportion to the text, but a second or more per MiB, and several for
// text without blanks; beyond this the plain formats are the ones that serve.
inline constexpr std::size_t kMaxPdfTextBytes = std::size_t{8} << 20;

// The bytes of the PDF. Each line is shown literally (no markup), wrapped at the margins;
// an empty line keeps its height (it is shown as one no-break space). Text is real,
// selectable text with the fonts embedded; a character no font has is drawn as a box.
// Throws std::runtime_error when Cairo reports a failure, and before any layout when the
// lines hold more than kMaxPdfTextBytes ("Texto grande demais para PDF: ...").
std::string render_pdf(std::string_view title, const std::vector<std::string>& lines,
                       const PdfLayoutOptions& options = {});

// Whether Cairo can make PDF surfaces here and Pango finds a font to lay text out with.
bool pdf_engine_available();

}  // namespace kelvaro_pro::core
