#pragma once
// Name, version, author credit, terms of use and technologies (Help menu),
// with the terms-of-use badge under the subtitle and a button to the credits
// and licences.

#include <QPixmap>
#include <QString>

#include "kelvaro_pro/ui/components/info_window.h"

class QLabel;
class QPushButton;

namespace kelvaro_pro::ui {

class CreditsDialog;

struct AboutDialogOptions {
  // Qt resource path of the badge picture.
  QString badge_resource = QStringLiteral(":/kelvaro_pro/assets/badge.png");
};

class AboutDialog : public InfoWindow {
  Q_OBJECT

 public:
  static constexpr QSize SIZE{520, 460};
  static constexpr QSize BADGE_SIZE{160, 56};

  explicit AboutDialog(QWidget* parent, const AboutDialogOptions& options = {});

  // "🎙️ Vocalune Pro v1.0.0"
  static QString heading_text();

  QLabel* lbl_subtitle = nullptr;
  // Absent when the picture could not be loaded.
  QLabel* lbl_badge = nullptr;
  // Beside Close: opens the Credits window with every component's licence.
  QPushButton* btn_credits = nullptr;
  CreditsDialog* open_credits();
  // The picture shown, held while the window is open; null when not loaded.
  const QPixmap& badge() const { return _badge; }

 private:
  void _load_badge(const QString& resource);

  QPixmap _badge;
};

}  // namespace kelvaro_pro::ui
