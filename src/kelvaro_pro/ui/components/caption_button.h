#pragma once
// A push button that always shows its whole caption: its width is the larger
// of a designed width and what its caption needs with the style's padding, in
// whatever language and font it carries. Layouts never squeeze it below that.

#include <QPushButton>

namespace kelvaro_pro::ui {

class CaptionButton : public QPushButton {
  Q_OBJECT
 public:
  CaptionButton(const QString& caption, int designed_width, QWidget* parent = nullptr);

  // The width the button keeps at least, even for a short caption.
  int designed_width() const { return _designed_width; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  int _designed_width;
};

}  // namespace kelvaro_pro::ui
