#pragma once
// What the model box's device and precision choices will really run on, shown
// beside them: "auto → cpu: no CUDA device on this computer", "float16 →
// float32 on this processor", "int8 → float32 with openai-whisper", or a
// warning when "cuda" is chosen and there is no CUDA device (every file of a
// batch would fail). Without a CUDA device the device box's "cuda" entry is
// disabled, with the reason as its tooltip. Whether a CUDA device exists is
// asked once, when the notes are made; the notes follow every write of the
// engine, device and precision settings.

#include <QObject>
#include <QString>

class QComboBox;
class QLabel;
class QWidget;

namespace kelvaro_pro::ui {

class ProjectState;

class HardwareNotes : public QObject {
  Q_OBJECT
 public:
  // The two labels are made as children of `parent`, for the caller to place;
  // `device_box` is the combo box bound to the device setting.
  HardwareNotes(QWidget* parent, ProjectState* state, QComboBox* device_box);

  // The texts for the current settings, in the current language.
  void refresh();
  void update_i18n() { refresh(); }

  // The device note, empty when the device is taken as chosen ("cpu").
  static QString device_note(const std::string& device, bool cuda_present);
  // The precision note, empty when the runtime computes in the chosen precision.
  static QString compute_note(const std::string& engine, const std::string& device, const std::string& compute);

  QLabel* lbl_device_note = nullptr;
  QLabel* lbl_compute_note = nullptr;

 private:
  ProjectState* _state = nullptr;
  QComboBox* _device_box = nullptr;
  bool _cuda_present = false;
};

}  // namespace kelvaro_pro::ui
