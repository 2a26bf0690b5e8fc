/*
 * Builds the About window on top of InfoWindow: subtitle, optional badge, body text and a button
 * leading to the credits. The constructor adds the parts from top to bottom and loads the badge
 * first, since its label is created only when a picture is there. A picture that fails to load is
 * logged and leaves the window complete but for the badge.
 */
#include "kelvaro_pro/ui/components/about_dialog.h"

#include <QFont>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/config/settings.h"
#include "kelvaro_pro/ui/components/caption_button.h"
#include "kelvaro_pro/ui/components/credits_dialog.h"

// Resources of a static library are registered by hand, outside any namespace.
static void init_badge_resource() {
  static bool registered = false;
  if (!registered) {
    // Without this call the linker may leave the resource out of a static library, and the ":/"
    // path of the badge would not be found.
    Q_INIT_RESOURCE(badge);
    registered = true;
  }
}

namespace kelvaro_pro::ui {

namespace {
QString text(const char* key) { return QString::fromStdString(kelvaro_pro::config::i18n.get(key)); }

// The size is passed along because a string_view need not end in a null character.
QString from_view(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

QString AboutDialog::heading_text() {
  return QStringLiteral("🎙️ ") + from_view(kelvaro_pro::config::APP_NAME) + QStringLiteral(" v") +
         from_view(kelvaro_pro::config::APP_VERSION);
}

AboutDialog::AboutDialog(QWidget* parent, const AboutDialogOptions& options)
    : InfoWindow(parent, text("about"), SIZE, heading_text(), 20, 2) {
  lbl_subtitle = new QLabel(text("app_subtitle"), this);
  QFont subtitle_font = lbl_subtitle->font();
  subtitle_font.setPixelSize(11);
  lbl_subtitle->setFont(subtitle_font);
  lbl_subtitle->setProperty("kpRole", "secondary");
  lbl_subtitle->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  content_layout()->addWidget(lbl_subtitle);
  content_layout()->addSpacing(8);

  _load_badge(options.badge_resource);
  if (!_badge.isNull()) {
    lbl_badge = new QLabel(this);
    lbl_badge->setPixmap(_badge);
    lbl_badge->setFixedSize(BADGE_SIZE);
    content_layout()->addSpacing(4);
    content_layout()->addWidget(lbl_badge, 0, Qt::AlignHCenter);
    content_layout()->addSpacing(4);
  }

  add_body(text("about_body"));
  btn_credits = new CaptionButton(text("credits_and_licenses"), 100, this);
  // Keeps the Enter key from pressing this button merely because it is an auto-default button of a
  // dialog.
  btn_credits->setAutoDefault(false);
  add_button_before_close(btn_credits);
  connect(btn_credits, &QPushButton::clicked, this, [this] { open_credits(); });
}

CreditsDialog* AboutDialog::open_credits() {
  // Owned by the main window, like the other information windows: it stays when About closes.
  auto* dialog = new CreditsDialog(parentWidget() != nullptr ? parentWidget() : this);
  // Returns at once, so the caller gets the dialog while it is still open.
  dialog->show();
  return dialog;
}

void AboutDialog::_load_badge(const QString& resource) {
  init_badge_resource();
  try {
    QImageReader reader(resource);
    QImage image = reader.read();
    // The reader signals failure by a null image, not by an exception; throwing here sends it to
    // the same handler as a failed pixmap.
    if (image.isNull()) {
      throw std::runtime_error("Imagem " + resource.toStdString() + " ilegível: " + reader.errorString().toStdString());
    }
    // Drawn at the screen's pixel density, shown at 160 × 56.
    const qreal ratio = devicePixelRatioF();
    // At a ratio of 1.5 the picture is scaled to 240 × 84 device pixels, and setting that ratio on
    // the pixmap brings it back to 160 × 56 on the layout's scale. Without the second step it
    // would be too large for its fixed-size label.
    QPixmap pixmap =
        QPixmap::fromImage(image.scaled(qRound(BADGE_SIZE.width() * ratio), qRound(BADGE_SIZE.height() * ratio),
                                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    if (pixmap.isNull()) throw std::runtime_error("Imagem " + resource.toStdString() + " sem pixmap");
    pixmap.setDevicePixelRatio(ratio);
    _badge = pixmap;
  } catch (const std::exception& ex) {
    kelvaro_pro::config::log_exception(kelvaro_pro::config::get_logger("kelvaro_pro.ui.components.dialogs"),
                                       "Erro ao carregar imagem da licença", ex);
    // A null pixmap is what the constructor tests to leave the label out.
    _badge = QPixmap();
  }
}

}  // namespace kelvaro_pro::ui
