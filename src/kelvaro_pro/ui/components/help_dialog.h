#pragma once
// The quick guide to the three tabs (Help menu, F1).

#include "kelvaro_pro/ui/components/info_window.h"

namespace kelvaro_pro::ui {

class HelpDialog : public InfoWindow {
  Q_OBJECT

 public:
  static constexpr QSize SIZE{520, 420};

  explicit HelpDialog(QWidget* parent);
};

}  // namespace kelvaro_pro::ui
