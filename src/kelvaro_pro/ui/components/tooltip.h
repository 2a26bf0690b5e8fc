#pragma once
// A hover help box for any widget: shown after the pointer has rested on the
// widget for `delay` ms, hidden when the pointer leaves or a button is pressed.
//
// The tooltip is a child object of its widget (its event filter), so the caller
// need not keep it.

#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QTimer;
class QWidget;

namespace kelvaro_pro::ui {

class CTkToolTip : public QObject {
  Q_OBJECT
 public:
  static constexpr int DEFAULT_DELAY_MS = 500;

  CTkToolTip(QWidget* widget, const QString& text, int delay = DEFAULT_DELAY_MS);
  ~CTkToolTip() override;

  // A box already shown keeps its old text until it is shown again.
  void update_text(const QString& new_text);

  QWidget* widget() const { return _widget; }
  const QString& text() const { return _text; }
  int delay() const { return _delay; }
  // The box while it is shown, else null.
  QWidget* tooltip_window() const { return _tooltip_window; }
  // The pending show, if any.
  bool is_scheduled() const;
  QTimer* scheduled_timer() const { return _scheduled; }

  void _schedule();
  void _unschedule();
  void _show_tip();
  void _hide_tip();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> _widget;
  QString _text;
  int _delay;
  QTimer* _scheduled = nullptr;
  QPointer<QWidget> _tooltip_window;
};

}  // namespace kelvaro_pro::ui
