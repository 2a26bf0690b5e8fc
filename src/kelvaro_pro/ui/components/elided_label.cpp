/*
 * Draws plain text shortened to the contents width and tells the layout how far the label may
 * shrink. Drawing, is_elided() and the tooltip all go through shown_text(), so they agree at any
 * width.
 */
#include "kelvaro_pro/ui/components/elided_label.h"

#include <algorithm>

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace kelvaro_pro::ui {

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, int minimum_width, QWidget* parent)
    : QLabel(text, parent), _mode(mode), _minimum_width(minimum_width) {
  // With automatic format detection, text that looks like HTML would be measured as rich text
  // although paintEvent() draws its characters literally.
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
}

QString ElidedLabel::shown_text() const { return fontMetrics().elidedText(text(), _mode, contentsRect().width()); }

void ElidedLabel::set_preferred_limit(int width) {
  _preferred_limit = width;
  // Layouts cache size hints, so a new limit takes effect only once they are told to ask again.
  updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
  const QSize whole = QLabel::sizeHint();
  // With a limit of 300, a 500-pixel text asks for 300 and a 120-pixel text still asks for 120.
  return {std::min(whole.width(), _preferred_limit), whole.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  const QSize whole = QLabel::minimumSizeHint();
  return {std::min(whole.width(), _minimum_width), whole.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                        isEnabled(), shown_text(), foregroundRole());
}

bool ElidedLabel::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    const auto* help = static_cast<QHelpEvent*>(event);
    if (is_elided())
      QToolTip::showText(help->globalPos(), text(), this);
    else
      QToolTip::hideText();
    return true;
  }
  return QLabel::event(event);
}

}  // namespace kelvaro_pro::ui
