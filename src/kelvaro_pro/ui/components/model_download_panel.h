#pragma once
// Beside the model size in the settings tab: whether the chosen size of the chosen engine is on
// disk (and how big it is) or how big its download is, with a button that downloads it without
// a batch (and cancels that download while it runs).

#include <string>

#include <QWidget>

class QLabel;
class QPushButton;

namespace kelvaro_pro::ui {

class ProjectState;

class ModelDownloadPanel : public QWidget {
  Q_OBJECT
 public:
  // Shows the state's chosen engine and size; the button asks with the signals below.
  ModelDownloadPanel(QWidget* parent, ProjectState* state);

  // Reads the disk again for the chosen engine and size (not while a download runs).
  void refresh();
  // A download of this panel is under way: its text replaces the disk state.
  void show_progress(const std::string& text);
  // The download ended (done, failed or cancelled).
  void finish();
  void update_i18n();

  QLabel* lbl_model_disk = nullptr;
  QPushButton* btn_model_download = nullptr;

 signals:
  // Download this size of this engine (the chosen ones when the button was pressed).
  void downloadRequested(const QString& engine, const QString& size);
  // Cancel the download this panel shows.
  void cancelRequested();

 private:
  void _on_button();

  ProjectState* _state = nullptr;
  bool _downloading = false;
};

}  // namespace kelvaro_pro::ui
