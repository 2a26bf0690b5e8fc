/*
 * Builds a small dialog that shows a percentage above a bar and offers a cancel button. Values
 * come in through set_progress, and a press of the button goes out as cancelRequested. The dialog
 * does not stop any work or close itself on that press: the receiver of the signal does the
 * stopping, and close() from outside also deletes the object, so whoever keeps a pointer to it
 * needs a guarded one.
 */
#include "kelvaro_pro/ui/tabs/translation_progress_window.h"

#include <algorithm>

#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/ui/components/caption_button.h"
#include "kelvaro_pro/ui/components/owner_placement.h"

namespace kelvaro_pro::ui {

namespace {

QString text(const char* key) { return QString::fromStdString(config::i18n.get(key)); }

}  // namespace

TranslationProgressWindow::TranslationProgressWindow(QWidget* parent) : QDialog(parent) {
  // A dialog of its owner's window: the window manager keeps it above that window.
  setAttribute(Qt::WA_DeleteOnClose, true);
  setModal(false);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowTitle(text("translate_title"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 25, 0, 16);
  layout->setSpacing(0);

  lbl_percent = new QLabel(QStringLiteral("0%"), this);
  QFont percent_font = lbl_percent->font();
  percent_font.setPixelSize(13);
  percent_font.setBold(true);
  lbl_percent->setFont(percent_font);
  lbl_percent->setAlignment(Qt::AlignCenter);
  layout->addWidget(lbl_percent, 0, Qt::AlignHCenter);
  layout->addSpacing(10 + 10);

  pbar_progress = new QProgressBar(this);
  pbar_progress->setRange(0, 100);
  pbar_progress->setValue(0);
  pbar_progress->setTextVisible(false);
  pbar_progress->setFixedWidth(300);
  layout->addWidget(pbar_progress, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  layout->addSpacing(16);

  btn_cancel = new CaptionButton(text("cancel_translation"), 0, this);
  btn_cancel->setAutoDefault(false);
  btn_cancel->setProperty("kpButton", "danger");
  layout->addWidget(btn_cancel, 0, Qt::AlignHCenter);
  // Disabled before the signal goes out, so a second press cannot ask again.
  connect(btn_cancel, &QPushButton::clicked, this, [this] {
    btn_cancel->setEnabled(false);
    btn_cancel->setText(text("cancelling"));
    emit cancelRequested();
  });

  // Measured after the texts are set: a layout needing 170 opens 170 high, one needing 120 keeps
  // HEIGHT.
  resize(WIDTH, std::max(HEIGHT, layout->totalMinimumSize().height()));
}

void TranslationProgressWindow::showEvent(QShowEvent* event) {
  // A later show keeps the place the user moved the dialog to.
  if (!_placed) centre_on_owner(this);
  _placed = true;
  QDialog::showEvent(event);
}

// QProgressBar ignores a value outside its range while the label would print it, so callers keep
// to 0..100.
void TranslationProgressWindow::set_progress(int percent) {
  pbar_progress->setValue(percent);
  lbl_percent->setText(QString::number(percent) + QStringLiteral("%"));
}

}  // namespace kelvaro_pro::ui
