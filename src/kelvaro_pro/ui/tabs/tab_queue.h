#pragma once
// The queue view: buttons that fill and empty the media queue, the list of
// queue rows, the start/cancel button and the overall progress line.
// The main window owns the queue and creates the rows in `scroll_queue`; the
// tab reads the project state and asks for the commands with its signals.

#include <QFrame>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kelvaro_pro::ui {

class ProjectState;
class ScrollFrame;

class TabQueue : public QFrame {
  Q_OBJECT
 public:
  TabQueue(QWidget* parent, ProjectState* state);

  // Start (green) or cancel (red) look and command of `btn_start`.
  void set_processing(bool processing);
  bool is_processing_look() const { return _processing_look; }
  // Opens the folder of the first result, else of the first queued file,
  // else the working directory, in the system's file manager.
  void open_output_folder();
  // The folder open_output_folder opens.
  std::string output_folder() const;
  // The folder as the opener's one argument: an empty folder part is the
  // working directory, and a name that starts with "-" is made absolute so
  // that the opener cannot take it for an option.
  static std::string opener_argument(const std::string& folder);
  void update_i18n();

  QPushButton* btn_add_files = nullptr;
  QPushButton* btn_add_folder = nullptr;
  QPushButton* btn_clear = nullptr;
  QPushButton* btn_open_folder = nullptr;
  ScrollFrame* scroll_queue = nullptr;
  QPushButton* btn_start = nullptr;
  QLabel* lbl_batch_progress = nullptr;
  QProgressBar* pbar_global = nullptr;

 signals:
  void addFilesRequested();
  void addFolderRequested();
  void clearRequested();
  void startRequested();
  void cancelRequested();
  // A command of the tab itself failed; the message is for an error box.
  void failed(const QString& message);

 private:
  void _on_start_clicked();
  ProjectState* _state = nullptr;
  bool _processing_look = false;
};

}  // namespace kelvaro_pro::ui
