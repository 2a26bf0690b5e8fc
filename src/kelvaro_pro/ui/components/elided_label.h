#pragma once
// A one-line label that gives way when its row is narrow: the text that does
// not fit is replaced by "…" (in the middle or at the end), and resting the
// pointer on a shortened label shows the whole text in a tooltip. text() is
// always the whole text.

#include <QLabel>

namespace kelvaro_pro::ui {

class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  // minimum_width: the narrowest the label becomes (or its whole text, if
  // that is narrower).
  ElidedLabel(const QString& text, Qt::TextElideMode mode, int minimum_width, QWidget* parent = nullptr);

  // The text as drawn at the current width.
  QString shown_text() const;
  bool is_elided() const { return shown_text() != text(); }

  // The widest the label asks to be, however long its text (shortened beyond).
  void set_preferred_limit(int width);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  Qt::TextElideMode _mode;
  int _minimum_width;
  int _preferred_limit = QWIDGETSIZE_MAX;
};

}  // namespace kelvaro_pro::ui
