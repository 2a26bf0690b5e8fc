#pragma once
// The settings view: appearance, interface language, recognition back-end,
// model and hardware, audio language, timestamps and output formats. Every
// control but the appearance and language choosers is bound to one of the
// project state's settings variables.

#include <string>
#include <vector>

#include <QFrame>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;

namespace kelvaro_pro::ui {

class HardwareNotes;
class ModelDownloadPanel;
class ProjectState;
class ScrollFrame;
template <typename T>
class ObservableVar;

class TabConfig : public QFrame {
  Q_OBJECT
 public:
  TabConfig(QWidget* parent, ProjectState* state);

  void _on_change_theme(const std::string& selected_theme);
  void _on_change_ui_language(const std::string& selected_name);
  // Display name of a language code; "Português" for any other code.
  static std::string language_name(const std::string& code);
  // Shows a mode in cb_theme without running its command.
  void show_theme_choice(const std::string& mode);
  void update_i18n();

  ScrollFrame* scroll_cfg = nullptr;
  QLabel* lbl_theme_title = nullptr;
  QLabel* lbl_theme_select = nullptr;
  QComboBox* cb_theme = nullptr;
  QLabel* lbl_ui_lang_title = nullptr;
  QLabel* lbl_ui_lang = nullptr;
  QComboBox* cb_ui_lang = nullptr;
  QLabel* lbl_engine = nullptr;
  QRadioButton* rb_fw = nullptr;
  QRadioButton* rb_ow = nullptr;
  QLabel* lbl_model_hw = nullptr;
  QLabel* lbl_m_size = nullptr;
  // Beside the model size: on disk or how big its download is, and the download button.
  ModelDownloadPanel* model_download_panel = nullptr;
  QLabel* lbl_dev = nullptr;
  QLabel* lbl_prec = nullptr;
  // Beside the device and the precision: what will really run.
  HardwareNotes* hardware_notes = nullptr;
  QLabel* lbl_a_lang = nullptr;
  QLabel* lbl_export_opts = nullptr;
  QCheckBox* chk_ts = nullptr;
  QCheckBox* chk_txt = nullptr;
  QCheckBox* chk_docx = nullptr;
  QCheckBox* chk_pdf = nullptr;
  QCheckBox* chk_srt = nullptr;
  QCheckBox* chk_vtt = nullptr;
  QCheckBox* chk_json = nullptr;

  // The four combo boxes of the model box, in order: model size, device,
  // precision, audio language.
  std::vector<QComboBox*> model_combos() const { return _model_combos; }

 signals:
  // The user chose an appearance (the window marks the project changed).
  void themeChosen(const QString& mode);

 private:
  QComboBox* _bound_combo(QWidget* parent, ObservableVar<std::string>& var, const std::vector<std::string>& values);
  QCheckBox* _bound_check(QWidget* parent, const char* key, ObservableVar<bool>& var);
  void _bind_engine_radios();

  ProjectState* _state = nullptr;
  QButtonGroup* _engine_group = nullptr;
  std::vector<QComboBox*> _model_combos;
};

}  // namespace kelvaro_pro::ui
