#pragma once
// Acknowledgements of the libraries used (Help menu), and under them every
// component with its licence: the chosen one's notice and licence texts open
// in a window of their own.

#include "kelvaro_pro/ui/components/info_window.h"

class QComboBox;

namespace kelvaro_pro::ui {

class LicenseDialog;

class CreditsDialog : public InfoWindow {
  Q_OBJECT

 public:
  static constexpr QSize SIZE{480, 380};

  explicit CreditsDialog(QWidget* parent);

  // Opens the notice of the component chosen in cb_license; returns the window.
  LicenseDialog* open_license();

  // "FFmpeg · LGPL-2.1+ / GPL-2+", one entry per component, in third_party_notices() order.
  QComboBox* cb_license = nullptr;
  QPushButton* btn_license = nullptr;
};

}  // namespace kelvaro_pro::ui
