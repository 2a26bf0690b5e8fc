#pragma once
// A framed, vertically scrolling list with a caption on top. Children are
// stacked from the top; the free space stays below them.

#include <QFrame>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kelvaro_pro::ui {

class ScrollFrame : public QFrame {
  Q_OBJECT
 public:
  explicit ScrollFrame(const QString& caption, QWidget* parent = nullptr);

  void set_caption(const QString& caption);
  QString caption() const;

  // The widget that the stacked children belong to.
  QWidget* content() const { return _content; }
  // Adds a child below the others, across the full width, with the given
  // outer spacing.
  void add_widget(QWidget* widget, int padx = 0, int pady = 0);
  // Hides the child at once and destroys it (with its spacing) on the next
  // turn of the event loop, so a child may ask for its own removal.
  void remove_widget(QWidget* widget);
  // Children in stacking order.
  QList<QWidget*> stacked_widgets() const;

  QLabel* lbl_caption = nullptr;
  QScrollArea* scroll_area = nullptr;

 private:
  QWidget* _content = nullptr;
  QVBoxLayout* _layout = nullptr;
};

}  // namespace kelvaro_pro::ui
