#pragma once
// Common frame of the read-only information windows (Help, Credits, About):
// a heading, a scrolling read-only text box with the body text and a Close
// button. Not modal, fixed size, kept on top, freed when closed. The texts are
// those of the language at the moment the window is built.

#include <QDialog>
#include <QSize>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace kelvaro_pro::ui {

class InfoWindow : public QDialog {
  Q_OBJECT

 public:
  QLabel* lbl_heading = nullptr;
  QPlainTextEdit* txt_body = nullptr;
  QPushButton* btn_close = nullptr;

 protected:
  // The first time: centred on the main window, inside the screen.
  void showEvent(QShowEvent* event) override;

  // Builds the window up to the heading and the space below it.
  InfoWindow(QWidget* parent, const QString& window_title, QSize size, const QString& heading, int heading_pixel_size,
             int space_below_heading);

  // Where a subclass puts what goes between the heading and the body.
  QVBoxLayout* content_layout() const { return _layout; }

  // Adds the body text box and the Close button; called once, after what goes above the body.
  void add_body(const QString& body);
  // Between the body and the buttons, once add_body has run.
  QVBoxLayout* below_body_layout() const { return _below_body; }
  // A further button in the bottom row, left of Close, once add_body has run.
  void add_button_before_close(QPushButton* button);

 private:
  QVBoxLayout* _layout = nullptr;
  bool _placed = false;
  QVBoxLayout* _below_body = nullptr;
  QHBoxLayout* _buttons = nullptr;
};

}  // namespace kelvaro_pro::ui
