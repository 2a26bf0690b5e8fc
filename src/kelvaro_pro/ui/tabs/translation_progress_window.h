#pragma once
// The window that shows how far a running translation is: a percentage label
// over a progress bar, and a button that cancels the translation. A
// secondary window of the editor: centred on the main window and kept above
// it, not modal, freed when closed; closing it only hides the progress, the
// translation goes on.

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kelvaro_pro::ui {

class TranslationProgressWindow : public QDialog {
  Q_OBJECT
 public:
  static constexpr int WIDTH = 380;
  static constexpr int HEIGHT = 150;

  explicit TranslationProgressWindow(QWidget* parent);

  // Shows a whole percentage (0..100) on the bar and as "<p>%".
  void set_progress(int percent);

  QLabel* lbl_percent = nullptr;
  QProgressBar* pbar_progress = nullptr;
  QPushButton* btn_cancel = nullptr;

 signals:
  // The user pressed Cancel (once: the button then says "cancelling" and is disabled).
  void cancelRequested();

 protected:
  // The first time: centred on the main window, inside the screen.
  void showEvent(QShowEvent* event) override;

 private:
  bool _placed = false;
};

}  // namespace kelvaro_pro::ui
