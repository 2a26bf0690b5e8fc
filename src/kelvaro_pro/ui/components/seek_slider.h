#pragma once
// The media panel's position slider: a left click on its track puts the
// handle where the click is and goes on as a drag of the handle from there
// (sliderPressed, sliderMoved, and sliderReleased when the button is let go),
// instead of stepping a page towards the click.

#include <QSlider>

namespace kelvaro_pro::ui {

class SeekSlider : public QSlider {
  Q_OBJECT
 public:
  explicit SeekSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

  // The value under a point of the widget, by the style's own geometry of the
  // track and the handle.
  int value_at(const QPoint& point) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace kelvaro_pro::ui
