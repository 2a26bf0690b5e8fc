#pragma once
// The window that shows how far a running translation is: a percentage label
// over a progress bar. An ordinary top-level window (resizable, not kept on
// top), freed when closed; closing it only hides the progress, the
// translation goes on.

#include <QWidget>

class QLabel;
class QProgressBar;

namespace kelvaro_pro::ui {

class TranslationProgressWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int WIDTH = 380;
  static constexpr int HEIGHT = 150;

  explicit TranslationProgressWindow(QWidget* parent);

  // Shows a whole percentage (0..100) on the bar and as "<p>%".
  void set_progress(int percent);

  QLabel* lbl_percent = nullptr;
  QProgressBar* pbar_progress = nullptr;
};

}  // namespace kelvaro_pro::ui
