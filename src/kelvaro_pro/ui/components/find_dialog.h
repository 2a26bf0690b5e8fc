#pragma once
// The find-and-replace window: finds, replaces once or replaces everywhere a
// literal, case-sensitive term in the editor's text box. Not modal, fixed size,
// kept on top; each opening is a new window with its own search state, freed
// when it is closed.
//
//   auto* dlg = new FindReplaceDialog(main_window, editor->txt_editor,
//                                     [app] { app->mark_editor_dirty(); },
//                                     [&dialogs](const QString& t, const QString& m) {
//                                         dialogs.show_info(t.toStdString(), m.toStdString()); });
//   dlg->show();

#include <QDialog>
#include <QString>

#include <functional>

#include "kelvaro_pro/ui/components/editor_text_box.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;

namespace kelvaro_pro::ui {

class FindReplaceDialog : public QDialog {
  Q_OBJECT

 public:
  // Called after every change that the window makes to the text.
  using ChangeCallback = std::function<void()>;
  // Shows an information message (title, text); by default a QMessageBox.
  using MessageCallback = std::function<void(const QString& title, const QString& text)>;

  static constexpr int WIDTH = 380;
  static constexpr int HEIGHT = 210;

  FindReplaceDialog(QWidget* parent, QPlainTextEdit* text_widget, ChangeCallback on_change = {},
                    MessageCallback show_message = {});
  FindReplaceDialog(QWidget* parent, QTextEdit* text_widget, ChangeCallback on_change = {},
                    MessageCallback show_message = {});

  const QString& last_search_term() const { return _last_search_term; }
  int last_search_index() const { return _last_search_index; }

  QLineEdit* entry_find = nullptr;
  QLineEdit* entry_replace = nullptr;
  QPushButton* btn_find_next = nullptr;
  QPushButton* btn_replace = nullptr;
  QPushButton* btn_replace_all = nullptr;

 protected:
  // The first time: centred on the main window, inside the screen.
  void showEvent(QShowEvent* event) override;

 private:
  FindReplaceDialog(QWidget* parent, EditorTextBox text_widget, ChangeCallback on_change, MessageCallback show_message);

  void _build();
  void _find_next();
  void _replace_one();
  void _replace_all();
  void _show_not_found(const QString& term);
  void _show_message(const QString& text);

  EditorTextBox text_widget;
  ChangeCallback on_change;
  MessageCallback show_message;
  QString _last_search_term;
  int _last_search_index = 0;
  bool _placed = false;
};

}  // namespace kelvaro_pro::ui
