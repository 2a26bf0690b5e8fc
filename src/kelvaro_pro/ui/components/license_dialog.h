#pragma once
// One component's copyright notice and the full texts of its licences, read
// only, opened from the Credits window.

#include "kelvaro_pro/ui/components/info_window.h"

namespace kelvaro_pro::ui {

struct ThirdPartyNotice;

class LicenseDialog : public InfoWindow {
  Q_OBJECT

 public:
  static constexpr QSize SIZE{600, 520};

  // A notice that cannot be read is logged and shown as its error message.
  LicenseDialog(QWidget* parent, const ThirdPartyNotice& notice);
};

}  // namespace kelvaro_pro::ui
