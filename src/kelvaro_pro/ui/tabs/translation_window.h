#pragma once
// The consent window of a translation: it says that the text will be sent to
// outside services (MyMemory, Lingva, Google GTX), lets the user choose the
// target language and starts the translation only once the consent box is
// ticked. Not modal, fixed size, kept on top, opened centred on the main
// window, freed when closed; it stays bound to the result that was selected
// when it was opened.

#include <string>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace kelvaro_pro::ui {

class AppController;

class TranslationWindow : public QDialog {
  Q_OBJECT
 public:
  static constexpr int WIDTH = 480;
  static constexpr int HEIGHT = 320;
  // Space under the start button, the foot of the content.
  static constexpr int BOTTOM_MARGIN = 20;

  TranslationWindow(QWidget* parent, AppController& app, std::string result_id);

  const std::string& result_id() const { return _result_id; }

  // The start button's step: refuses without consent (a warning, the window
  // stays open); otherwise closes the window and, when the result still
  // exists, starts the translation into the chosen language.
  void _on_start_translation();

  QLabel* lbl_title = nullptr;
  QLabel* lbl_privacy_notice = nullptr;
  QLabel* lbl_target = nullptr;
  QComboBox* cb_target_language = nullptr;
  QCheckBox* chk_privacy_consent = nullptr;
  QPushButton* btn_start_translation = nullptr;

 protected:
  // The first time: centred on the main window, inside the screen.
  void showEvent(QShowEvent* event) override;

 private:
  void _build();
  bool _placed = false;

  AppController& _app;
  std::string _result_id;
};

}  // namespace kelvaro_pro::ui
