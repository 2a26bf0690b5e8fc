#pragma once
// A combo box whose entries may be longer than the box: the shown entry is
// shortened in the middle with "…" (so the beginning and the end of a label
// such as "name.wav (/a/long/folder)" stay readable), and the whole entry is
// the box's tooltip and each entry's tooltip in the list. The entries' texts
// themselves are never changed.

#include <QComboBox>

namespace kelvaro_pro::ui {

class ElidedComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit ElidedComboBox(QWidget* parent = nullptr);

  // The current entry as drawn at the current width.
  QString shown_text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void _set_item_tooltips(int first, int last);
};

}  // namespace kelvaro_pro::ui
