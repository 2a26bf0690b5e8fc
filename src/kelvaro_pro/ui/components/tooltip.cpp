/*
 * Shows a help box for one widget by listening to that widget's events. Entering starts a
 * single-shot timer, whose timeout calls _show_tip; leaving, pressing a button or hiding the
 * widget stops the timer and deletes the box. The box is built anew for each showing, and
 * _tooltip_window tells whether one is up.
 */
#include "kelvaro_pro/ui/components/tooltip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

namespace kelvaro_pro::ui {

CTkToolTip::CTkToolTip(QWidget* widget, const QString& text, int delay)
    : QObject(widget), _widget(widget), _text(text), _delay(delay) {
  _scheduled = new QTimer(this);
  _scheduled->setSingleShot(true);
  connect(_scheduled, &QTimer::timeout, this, &CTkToolTip::_show_tip);
  if (widget) widget->installEventFilter(this);
}

// The box is a child window of the widget and may already be gone with it; the QPointer is then
// null and nothing is deleted twice.
CTkToolTip::~CTkToolTip() {
  if (_tooltip_window) delete _tooltip_window.data();
}

void CTkToolTip::update_text(const QString& new_text) { _text = new_text; }

bool CTkToolTip::is_scheduled() const { return _scheduled->isActive(); }

// The events are only observed: the base class returns false, so the widget still receives them.
bool CTkToolTip::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _widget) {
    switch (event->type()) {
      case QEvent::Enter: _schedule(); break;
      case QEvent::Leave:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::Hide:
        _unschedule();
        _hide_tip();
        break;
      default: break;
    }
  }
  return QObject::eventFilter(watched, event);
}

void CTkToolTip::_schedule() {
  // A pending show is dropped first, so the delay counts from the latest entry.
  _unschedule();
  _scheduled->start(_delay);
}

void CTkToolTip::_unschedule() { _scheduled->stop(); }

void CTkToolTip::_show_tip() {
  // Nothing is shown while a box is already up, when the text is empty or once the widget has been
  // destroyed.
  if (_tooltip_window || _text.isEmpty() || !_widget) return;

  QPoint anchor = _widget->mapToGlobal(QPoint(0, 0)) + QPoint(25, 25);
  // Near the insertion cursor of a text-entry widget.
  if (qobject_cast<QLineEdit*>(_widget.data()) || qobject_cast<QPlainTextEdit*>(_widget.data()) ||
      qobject_cast<QTextEdit*>(_widget.data()))
    anchor += _widget->inputMethodQuery(Qt::ImCursorRectangle).toRect().topLeft();

  auto* box = new QWidget(_widget, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  // The box appears without taking the keyboard focus from the window being used.
  box->setAttribute(Qt::WA_ShowWithoutActivating);
  box->setObjectName(QStringLiteral("CTkToolTipWindow"));
  auto* label = new QLabel(_text, box);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setStyleSheet(
      QStringLiteral("QLabel { background: #1e293b; color: #f8fafc; border: 1px solid #475569;"
                     " padding: 4px 8px; font-family: 'Segoe UI'; font-size: 9pt; }"));
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label);
  box->adjustSize();
  box->move(anchor);
  box->show();
  _tooltip_window = box;
}

void CTkToolTip::_hide_tip() {
  if (_tooltip_window) {
    delete _tooltip_window.data();
    _tooltip_window = nullptr;
  }
}

}  // namespace kelvaro_pro::ui
