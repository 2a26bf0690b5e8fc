#pragma once
// The band across the top of the main window: the application's title and subtitle.

#include <QFrame>

class QLabel;

namespace kelvaro_pro::ui {

class NavBar : public QFrame {
  Q_OBJECT
 public:
  explicit NavBar(QWidget* parent = nullptr);

  // Sets both labels again from the current interface language.
  void update_i18n();

  QLabel* lbl_title = nullptr;
  QLabel* lbl_subtitle = nullptr;
};

}  // namespace kelvaro_pro::ui
