// Model downloads seen from the window: a batch's download in the row of its file and the status
// line; a download started from the settings tab on a background thread of its own, reported in
// the tab and the status line, cancelled by its button or by teardown (not by a batch's Cancel).

#include <atomic>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/core/model_library.h"
#include "kelvaro_pro/ui/components/dialogs.h"
#include "kelvaro_pro/ui/components/model_download_panel.h"
#include "kelvaro_pro/ui/components/queue_widget.h"
#include "kelvaro_pro/ui/main_window.h"
#include "kelvaro_pro/ui/model_download_text.h"
#include "kelvaro_pro/ui/tabs/tab_config.h"

namespace kelvaro_pro::ui {

namespace {

using kelvaro_pro::config::fill_placeholders;
using kelvaro_pro::config::i18n;

// One download from the settings tab at a time in the process; its own cancel request.
std::atomic<bool> g_settings_download{false};
std::atomic<bool> g_settings_cancel{false};

ModelDownloadPanel* settings_panel(KelvaroProApp* app) {
  return app->tab_config_view ? app->tab_config_view->model_download_panel : nullptr;
}

}  // namespace

void KelvaroProApp::_show_model_download(const std::string& entry_id, const core::ModelDownloadProgress& progress) {
  const std::string text = model_download_text(progress);
  if (QueueEntry* entry = _queue_item_by_id(entry_id); entry && entry->widget)
    entry->widget->update_status(text, model_download_percent(progress));
  _set_status(text);
  _download_status_entry = entry_id;
}

void KelvaroProApp::download_model(const std::string& engine_name, const std::string& size) {
  const auto engine = core::ModelLibrary::engine_named(engine_name);
  if (!engine || !core::ModelLibrary::can_download(*engine, size)) return;
  if (g_settings_download.exchange(true)) return;
  g_settings_cancel = false;
  if (auto* panel = settings_panel(this)) {
    asr::DownloadProgress starting;
    starting.model = size;
    panel->show_progress(model_download_text(starting));
  }
  const WorkerContext context = _worker_context();
  _start_background([context, engine = *engine, engine_name, size] {
    std::optional<std::string> error;
    const core::ModelDownloadCallback progress = [&context](const core::ModelDownloadProgress& p) {
      // Its own button cancels it, and teardown (the event queue closes); not a batch's Cancel.
      if (g_settings_cancel || context.queue->closed()) throw TranscriptionCancelled();
      context.post([app = context.app, p] { app->_show_settings_download(p); });
    };
    try {
      core::ModelLibrary::download(engine, size, progress);
    } catch (const TranscriptionCancelled&) {
      error = std::string();
    } catch (const std::exception& e) {
      config::get_logger("kelvaro_pro.ui.main_window")->error("Falha ao baixar o modelo {}: {}", size, e.what());
      error = e.what();
    }
    g_settings_download = false;
    context.post(
        [app = context.app, engine_name, size, error] { app->_finish_settings_download(engine_name, size, error); });
  });
}

void KelvaroProApp::cancel_model_download() { g_settings_cancel = true; }

void KelvaroProApp::_show_settings_download(const core::ModelDownloadProgress& progress) {
  const std::string text = model_download_text(progress);
  if (auto* panel = settings_panel(this)) panel->show_progress(text);
  _set_status(text);
}

void KelvaroProApp::_finish_settings_download(const std::string& engine_name, const std::string& size,
                                              const std::optional<std::string>& error) {
  if (auto* panel = settings_panel(this)) panel->finish();
  if (!error) {
    _set_status(fill_placeholders(i18n.get("model_downloaded"), {{"model", size}}));
  } else if (error->empty()) {
    _set_status(i18n.get("cancelled"));
  } else {
    _set_status("");
    dialogs().show_error(i18n.get("model_download_failed"), *error);
  }
  (void)engine_name;
}

}  // namespace kelvaro_pro::ui
