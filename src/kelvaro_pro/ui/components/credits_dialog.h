#pragma once
// Acknowledgements of the libraries used (Help menu).

#include "kelvaro_pro/ui/components/info_window.h"

namespace kelvaro_pro::ui {

class CreditsDialog : public InfoWindow {
  Q_OBJECT

 public:
  static constexpr QSize SIZE{480, 380};

  explicit CreditsDialog(QWidget* parent);
};

}  // namespace kelvaro_pro::ui
