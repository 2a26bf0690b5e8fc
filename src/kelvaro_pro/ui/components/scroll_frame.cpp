/*
 * Stacks widgets in a scrolling column, each inside a small holder that carries its outer spacing.
 * The column's layout ends in a stretch that keeps the children at the top, and new holders go in
 * just before it. Removal hides the holder at once and deletes it later, together with its child.
 */
#include "kelvaro_pro/ui/components/scroll_frame.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kelvaro_pro::ui {

ScrollFrame::ScrollFrame(const QString& caption, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("ScrollFrame"));
  setAttribute(Qt::WA_StyledBackground, true);

  lbl_caption = new QLabel(caption, this);
  lbl_caption->setObjectName(QStringLiteral("ScrollCaption"));
  lbl_caption->setAlignment(Qt::AlignCenter);

  scroll_area = new QScrollArea(this);
  // The content follows the width of the viewport, which is why the horizontal scroll bar can stay
  // off.
  scroll_area->setWidgetResizable(true);
  scroll_area->setFrameShape(QFrame::NoFrame);
  scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  // Created without a parent because setWidget below passes ownership to the scroll area.
  _content = new QWidget;
  _content->setObjectName(QStringLiteral("ScrollContent"));
  _layout = new QVBoxLayout(_content);
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(0);
  _layout->addStretch(1);
  scroll_area->setWidget(_content);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 6);
  outer->setSpacing(4);
  outer->addWidget(lbl_caption);
  outer->addWidget(scroll_area, 1);
}

void ScrollFrame::set_caption(const QString& caption) { lbl_caption->setText(caption); }

QString ScrollFrame::caption() const { return lbl_caption->text(); }

void ScrollFrame::add_widget(QWidget* widget, int padx, int pady) {
  // Wrap in a layout item with margins: a small holder keeps the spacing.
  auto* holder = new QWidget(_content);
  holder->setObjectName(QStringLiteral("ScrollHolder"));
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(padx, pady, padx, pady);
  layout->setSpacing(0);
  widget->setParent(holder);
  layout->addWidget(widget);
  // A holder goes away with its child.
  QObject::connect(widget, &QObject::destroyed, holder, &QObject::deleteLater);
  // The last item is the stretch, so with two holders the count is 3 and the new one goes in at
  // index 2.
  _layout->insertWidget(_layout->count() - 1, holder);
}

// Null is ignored. A widget that is not inside one of this list's holders is still hidden and
// deleted, only without a holder to take out.
void ScrollFrame::remove_widget(QWidget* widget) {
  if (!widget) return;
  QWidget* holder = widget->parentWidget();
  if (holder && holder->parentWidget() == _content) {
    holder->hide();
    _layout->removeWidget(holder);
    holder->deleteLater();
  } else {
    widget->hide();
    widget->deleteLater();
  }
}

QList<QWidget*> ScrollFrame::stacked_widgets() const {
  QList<QWidget*> result;
  for (int i = 0; i < _layout->count(); ++i) {
    // The stretch has no widget, so this is null for it and the loop passes over it.
    QWidget* holder = _layout->itemAt(i)->widget();
    if (!holder || holder->isHidden()) continue;
    for (QObject* child : holder->children())
      if (auto* w = qobject_cast<QWidget*>(child)) result << w;
  }
  return result;
}

}  // namespace kelvaro_pro::ui
