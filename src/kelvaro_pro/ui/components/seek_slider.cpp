#include "kelvaro_pro/ui/components/seek_slider.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

namespace kelvaro_pro::ui {

SeekSlider::SeekSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}

int SeekSlider::value_at(const QPoint& point) const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  const bool horizontal = orientation() == Qt::Horizontal;
  // The handle's centre follows the value over the track less the handle's own length.
  const int length = horizontal ? handle.width() : handle.height();
  const int span = (horizontal ? groove.width() : groove.height()) - length;
  const int offset = (horizontal ? point.x() - groove.x() : point.y() - groove.y()) - length / 2;
  return QStyle::sliderValueFromPosition(minimum(), maximum(), offset, span, option.upsideDown);
}

void SeekSlider::mousePressEvent(QMouseEvent* event) {
  bool jumped = false;
  if (event->button() == Qt::LeftButton && isEnabled()) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const QPoint at = event->position().toPoint();
    if (!handle.contains(at)) {
      // The handle comes to the click first, so that the press below takes hold of it.
      setSliderPosition(value_at(at));
      jumped = true;
    }
  }
  QSlider::mousePressEvent(event);
  if (jumped && isSliderDown()) emit sliderMoved(sliderPosition());
}

}  // namespace kelvaro_pro::ui
