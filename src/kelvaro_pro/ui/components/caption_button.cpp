#include "kelvaro_pro/ui/components/caption_button.h"

#include <algorithm>

namespace kelvaro_pro::ui {

CaptionButton::CaptionButton(const QString& caption, int designed_width, QWidget* parent)
    : QPushButton(caption, parent), _designed_width(designed_width) {
  setCursor(Qt::PointingHandCursor);
}

QSize CaptionButton::sizeHint() const {
  // QPushButton's own hint measures the caption (emoji included) and adds
  // the padding and border of the style sheet in effect.
  const QSize needed = QPushButton::sizeHint();
  return {std::max(needed.width(), _designed_width), needed.height()};
}

QSize CaptionButton::minimumSizeHint() const { return {sizeHint().width(), QPushButton::minimumSizeHint().height()}; }

}  // namespace kelvaro_pro::ui
