#pragma once
// Modal message boxes that open above the window that caused them.
//
// The find, translation and information windows stay above the main window;
// a box parented to the main window alone would open behind them and leave
// the program looking frozen. A box therefore belongs to the active window of
// the application (the one the user just worked in), and it is kept on top
// itself while any window of the application is.
//
//   ModalMessageBox::exec(QMessageBox::Information, title, text, QMessageBox::Ok,
//                    QMessageBox::NoButton, main_window);

#include <QMessageBox>
#include <QString>

class QWidget;

namespace kelvaro_pro::ui {

class ModalMessageBox {
 public:
  // The window a box belongs to: the application's active window when there
  // is one, else `fallback`.
  static QWidget* owner(QWidget* fallback);

  // Whether a visible top-level window of the application other than
  // `except` is kept on top.
  static bool any_window_on_top(const QWidget* except = nullptr);

  // Shows the box and waits until it is closed; returns the button pressed.
  static QMessageBox::StandardButton exec(QMessageBox::Icon icon, const QString& title, const QString& text,
                                          QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton default_button, QWidget* fallback_owner);
};

}  // namespace kelvaro_pro::ui
