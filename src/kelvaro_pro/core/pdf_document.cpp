#include "kelvaro_pro/core/pdf_document.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/core/unicode_text.h"

namespace kelvaro_pro::core {

namespace {

struct SurfaceDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDestroy {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct GObjectUnref {
  void operator()(void* o) const { g_object_unref(o); }
};
struct FontDescriptionFree {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
struct FontOptionsDestroy {
  void operator()(cairo_font_options_t* o) const { cairo_font_options_destroy(o); }
};
struct LayoutIterFree {
  void operator()(PangoLayoutIter* i) const { pango_layout_iter_free(i); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;
using CairoPtr = std::unique_ptr<cairo_t, CairoDestroy>;
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionFree>;
using FontOptionsPtr = std::unique_ptr<cairo_font_options_t, FontOptionsDestroy>;
using LayoutIterPtr = std::unique_ptr<PangoLayoutIter, LayoutIterFree>;

cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::string*>(closure);
  try {
    out->append(reinterpret_cast<const char*>(data), length);
  } catch (...) {
    // No exception may cross cairo's C frames: the failure goes back as a write error, which
    // the surface's status reports to render_pdf's caller.
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t discard_bytes(void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }

void check(cairo_status_t status, const char* what) {
  if (status != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error(std::string("PDF: ") + what + ": " + cairo_status_to_string(status));
  }
}

// A layout measured in points (72 dpi) with unhinted metrics, as a PDF wants.
LayoutPtr make_layout(cairo_t* cr, const PdfLayoutOptions& o, double size_pt, bool bold) {
  LayoutPtr layout(pango_cairo_create_layout(cr));
  PangoContext* ctx = pango_layout_get_context(layout.get());
  pango_cairo_context_set_resolution(ctx, 72.0);
  FontOptionsPtr fopts(cairo_font_options_create());
  cairo_font_options_set_hint_metrics(fopts.get(), CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(fopts.get(), CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(ctx, fopts.get());
  pango_layout_context_changed(layout.get());

  FontDescriptionPtr desc(pango_font_description_new());
  pango_font_description_set_family(desc.get(), o.font_family);
  pango_font_description_set_weight(desc.get(), bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_size(desc.get(), static_cast<gint>(size_pt * PANGO_SCALE));
  pango_layout_set_font_description(layout.get(), desc.get());
  pango_layout_set_width(layout.get(), static_cast<int>((o.page_width_pt - 2 * o.margin_pt) * PANGO_SCALE));
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  return layout;
}

// Bytes of a paragraph laid out at once: several lines of any script, few enough that the
// layout engine's quadratic cost stays small.
constexpr std::size_t kPieceBytes = 2048;

// Where a piece of a long paragraph that starts at `pos` ends: after the last blank of its
// second half when there is one, else at a character boundary.
std::size_t piece_end(std::string_view text, std::size_t pos) {
  std::size_t end = pos + kPieceBytes;
  for (std::size_t i = end; i > pos + kPieceBytes / 2; --i) {
    if (text[i - 1] == ' ') return i;
  }
  while (end > pos + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

// Places paragraphs top to bottom, line by line, starting a new page when a line would
// cross the bottom margin.
class PageFlow {
 public:
  PageFlow(cairo_t* cr, const PdfLayoutOptions& o) : cr_(cr), o_(o), y_(o.margin_pt) {}

  // The layout engine's cost grows with the square of a paragraph's length (every line break
  // shapes the rest of the run again), so a long paragraph is laid out a piece at a time: each
  // piece's lines are placed except its last, which starts the next piece. The lines come out
  // as one layout of the whole paragraph would break them, in time linear in its length.
  void paragraph(PangoLayout* layout, std::string_view text) {
    std::size_t pos = 0;
    for (;;) {
      std::size_t end = text.size();
      const bool last_piece = end - pos <= kPieceBytes;
      if (!last_piece) end = piece_end(text, pos);
      pango_layout_set_text(layout, text.data() + pos, static_cast<int>(end - pos));
      const int line_count = pango_layout_get_line_count(layout);
      std::size_t carried = end - pos;  // bytes laid out again with the next piece
      LayoutIterPtr iter(pango_layout_get_iter(layout));
      int index = 0;
      do {
        if (!last_piece && index == line_count - 1 && line_count > 1) {
          carried = static_cast<std::size_t>(pango_layout_iter_get_line_readonly(iter.get())->start_index);
          break;
        }
        place_line(iter.get());
        ++index;
      } while (pango_layout_iter_next_line(iter.get()));
      if (last_piece) return;
      pos += carried;
    }
  }

  void place_line(PangoLayoutIter* iter) {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    const double top = static_cast<double>(logical.y) / PANGO_SCALE;
    const double height = static_cast<double>(logical.height) / PANGO_SCALE;
    const double baseline = static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
    if (y_ + height > bottom() && y_ > o_.margin_pt) new_page();
    cairo_move_to(cr_, o_.margin_pt + static_cast<double>(logical.x) / PANGO_SCALE, y_ + (baseline - top));
    pango_cairo_show_layout_line(cr_, pango_layout_iter_get_line_readonly(iter));
    y_ += height;
  }

  // Vertical space; at the foot of a page it is simply used up.
  void space(double pt) { y_ = std::min(y_ + pt, bottom()); }

 private:
  double bottom() const { return o_.page_height_pt - o_.margin_pt; }
  void new_page() {
    cairo_show_page(cr_);
    y_ = o_.margin_pt;
  }

  cairo_t* cr_;
  const PdfLayoutOptions& o_;
  double y_;
};

}  // namespace

bool pdf_engine_available() {
  try {
    SurfacePtr surface(cairo_pdf_surface_create_for_stream(discard_bytes, nullptr, 595.0, 842.0));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    CairoPtr cr(cairo_create(surface.get()));
    PdfLayoutOptions o;
    LayoutPtr layout = make_layout(cr.get(), o, o.body_size_pt, false);
    PangoFontMap* map = pango_context_get_font_map(pango_layout_get_context(layout.get()));
    PangoFontFamily** families = nullptr;
    int n_families = 0;
    pango_font_map_list_families(map, &families, &n_families);
    g_free(families);
    if (n_families == 0) return false;
    pango_layout_set_text(layout.get(), "Aa", -1);
    int w = 0, h = 0;
    pango_layout_get_size(layout.get(), &w, &h);
    pango_cairo_show_layout(cr.get(), layout.get());
    cairo_surface_finish(surface.get());
    return w > 0 && h > 0 && cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS;
  } catch (...) {
    // A probe: any failure means the PDF engine is not usable here, which the caller reports
    // by its own message when a PDF is asked for.
    config::log_ignored_exception("kelvaro_pro.core.exporters", "O motor de PDF não pôde ser testado");
    return false;
  }
}

std::string render_pdf(std::string_view title, const std::vector<std::string>& lines, const PdfLayoutOptions& options) {
  std::size_t text_bytes = title.size();
  for (const auto& line : lines) text_bytes += line.size();
  if (text_bytes > kMaxPdfTextBytes) {
    // Megabytes with one decimal, written with a decimal comma.
    const auto tenths = [](std::size_t n) {
      const std::size_t t = (n * 10 + (std::size_t{1} << 19)) >> 20;
      return std::to_string(t / 10) + "," + std::to_string(t % 10);
    };
    throw std::runtime_error("Texto grande demais para PDF: " + tenths(text_bytes) + " MB (o limite é " +
                             std::to_string(kMaxPdfTextBytes >> 20) + " MB); exporte-o em TXT ou DOCX.");
  }
  std::string bytes;
  SurfacePtr surface(
      cairo_pdf_surface_create_for_stream(append_to_string, &bytes, options.page_width_pt, options.page_height_pt));
  check(cairo_surface_status(surface.get()), "cannot create surface");
  const std::string clean_title = to_document_text(title);
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, clean_title.c_str());
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "Vocalune Pro");

  {
    CairoPtr cr(cairo_create(surface.get()));
    check(cairo_status(cr.get()), "cannot create context");
    cairo_set_source_rgb(cr.get(), 0, 0, 0);

    LayoutPtr heading = make_layout(cr.get(), options, options.title_size_pt, true);
    LayoutPtr body = make_layout(cr.get(), options, options.body_size_pt, false);
    PageFlow flow(cr.get(), options);

    flow.paragraph(heading.get(), clean_title);
    flow.space(options.title_space_after_pt);
    flow.space(options.title_spacer_pt);
    for (const auto& line : lines) {
      if (line.empty()) {
        flow.paragraph(body.get(), "\u00A0");
      } else {
        flow.paragraph(body.get(), to_document_text(line));
      }
      flow.space(options.body_spacer_pt);
    }
    check(cairo_status(cr.get()), "drawing failed");
  }
  cairo_surface_finish(surface.get());
  check(cairo_surface_status(surface.get()), "cannot write document");
  return bytes;
}

}  // namespace kelvaro_pro::core
