#include "kelvaro_pro/ui/components/model_download_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/core/model_library.h"
#include "kelvaro_pro/ui/project_state.h"
#include "kelvaro_pro/ui/model_download_text.h"

namespace kelvaro_pro::ui {

using kelvaro_pro::config::i18n;

ModelDownloadPanel::ModelDownloadPanel(QWidget* parent, ProjectState* state) : QWidget(parent), _state(state) {
  lbl_model_disk = new QLabel(this);
  btn_model_download = new QPushButton(this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(lbl_model_disk);
  layout->addWidget(btn_model_download);
  layout->addStretch(1);
  connect(btn_model_download, &QPushButton::clicked, this, [this] { _on_button(); });
  _state->var_engine.add_watcher([this] { refresh(); });
  _state->var_model.add_watcher([this] { refresh(); });
  refresh();
}

void ModelDownloadPanel::refresh() {
  if (_downloading) return;
  btn_model_download->setText(QString::fromStdString(i18n.get("model_download_button")));
  const auto engine = core::ModelLibrary::engine_named(_state->var_engine.get());
  const std::string size = _state->var_model.get();
  if (!engine || !core::ModelLibrary::can_download(*engine, size)) {
    lbl_model_disk->clear();
    btn_model_download->hide();
    return;
  }
  const auto status = core::ModelLibrary::disk_state(*engine, size);
  lbl_model_disk->setText(QString::fromStdString(model_disk_text(status)));
  lbl_model_disk->setToolTip(QString::fromStdString(status.location.string()));
  btn_model_download->setVisible(!status.installed);
}

void ModelDownloadPanel::show_progress(const std::string& text) {
  // May be called again for each new progress text; the first call switches the button to
  // cancelling.
  _downloading = true;
  lbl_model_disk->setText(QString::fromStdString(text));
  btn_model_download->setText(QString::fromStdString(i18n.get("model_download_cancel")));
  btn_model_download->show();
}

void ModelDownloadPanel::finish() {
  // Cleared before refresh(), which would otherwise return at once.
  _downloading = false;
  refresh();
}

void ModelDownloadPanel::update_i18n() {
  // The progress text keeps its old language until the next show_progress.
  if (_downloading)
    btn_model_download->setText(QString::fromStdString(i18n.get("model_download_cancel")));
  else
    refresh();
}

void ModelDownloadPanel::_on_button() {
  if (_downloading) {
    // The flag stays set, so the panel shows the download until finish() is called.
    emit cancelRequested();
    return;
  }
  emit downloadRequested(QString::fromStdString(_state->var_engine.get()),
                         QString::fromStdString(_state->var_model.get()));
}

}  // namespace kelvaro_pro::ui
