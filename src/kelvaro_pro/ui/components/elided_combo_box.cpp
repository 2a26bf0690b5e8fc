/*
 * Paints the closed box with a middle-elided copy of the current text. The shortened text is
 * worked out from the style's edit-field width on each call, so no cached string needs refreshing
 * after a resize. Entry tooltips work differently: the model's signals make _set_item_tooltips()
 * copy each text into the row's tooltip role as rows arrive or change.
 */
#include "kelvaro_pro/ui/components/elided_combo_box.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>

namespace kelvaro_pro::ui {

ElidedComboBox::ElidedComboBox(QWidget* parent) : QComboBox(parent) {
  view()->setTextElideMode(Qt::ElideMiddle);
  // Both connections go to the model present at construction, so the tooltips rely on that model
  // staying in place.
  connect(model(), &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { _set_item_tooltips(first, last); });
  connect(model(), &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
            // An empty role list means that any role may have changed. Storing a tooltip changes
            // the model too, and this filter ignores a notice that names just the tooltip role.
            if (roles.isEmpty() || roles.contains(Qt::DisplayRole)) _set_item_tooltips(from.row(), to.row());
          });
}

void ElidedComboBox::_set_item_tooltips(int first, int last) {
  for (int row = first; row <= last; ++row) {
    const QString text = itemText(row);
    // Writing only on a difference ends the cycle when a model reports the tooltip change without
    // roles.
    if (itemData(row, Qt::ToolTipRole).toString() != text) setItemData(row, text, Qt::ToolTipRole);
  }
}

QString ElidedComboBox::shown_text() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  // The style draws the label one pixel in from each side of the field.
  return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, field.width() - 2);
}

bool ElidedComboBox::event(QEvent* event) {
  // The entry shown may change with the box's signals blocked: the tooltip
  // is taken from it when asked for.
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    const auto* help = static_cast<QHelpEvent*>(event);
    if (currentText().isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), currentText(), this);
    return true;
  }
  return QComboBox::event(event);
}

void ElidedComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  // Only the option's copy is shortened; currentText() stays whole for the tooltip.
  option.currentText = shown_text();
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace kelvaro_pro::ui
