/*
 * Runs a message box after choosing its owner and whether it must stay on top, both from the
 * application's windows at that moment.
 */
#include "kelvaro_pro/ui/components/modal_message_box.h"

#include <QApplication>
#include <QWidget>

namespace kelvaro_pro::ui {

QWidget* ModalMessageBox::owner(QWidget* fallback) {
  QWidget* active = QApplication::activeWindow();
  // A hidden active window is passed over, as a box owned by it could lack a visible parent.
  if (active != nullptr && active->isVisible()) return active;
  return fallback;
}

bool ModalMessageBox::any_window_on_top(const QWidget* except) {
  for (const QWidget* window : QApplication::topLevelWidgets()) {
    if (window == except || !window->isVisible()) continue;
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return true;
  }
  return false;
}

QMessageBox::StandardButton ModalMessageBox::exec(QMessageBox::Icon icon, const QString& title, const QString& text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton default_button, QWidget* fallback_owner) {
  QMessageBox box(icon, title, text, buttons, owner(fallback_owner));
  // NoButton leaves the choice of default to Qt.
  if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
  // Set before exec(), because changing the window flags of a shown widget hides it.
  if (any_window_on_top(&box)) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace kelvaro_pro::ui
