#include "kelvaro_pro/ui/components/owner_placement.h"

#include <algorithm>

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace kelvaro_pro::ui {

void centre_on_owner(QWidget* window) {
  QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
  const QPoint owner_centre = owner ? owner->frameGeometry().center() : QPoint();
  QScreen* screen = owner ? QGuiApplication::screenAt(owner_centre) : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();

  QRect placed(QPoint(0, 0), window->frameGeometry().size());
  placed.moveCenter(owner ? owner_centre : area.center());
  const int x = std::clamp(placed.x(), area.left(), std::max(area.left(), area.right() + 1 - placed.width()));
  const int y = std::clamp(placed.y(), area.top(), std::max(area.top(), area.bottom() + 1 - placed.height()));
  window->move(x, y);
}

}  // namespace kelvaro_pro::ui
