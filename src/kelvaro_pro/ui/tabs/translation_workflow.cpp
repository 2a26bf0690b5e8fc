/*
 * Takes a translation from the selected result to a new stored result. The dialog is opened for a
 * selection, its start step calls _start_translation_worker, and that gathers the segments on the
 * interface thread and gives the worker its own copies. The worker calls the translator and
 * reports back by posting closures to the event queue, which touch the state, the windows and the
 * message boxes. Success, cancellation and failure each end in a posted closure that first clears
 * the result's translating mark; success goes on to _finish_translation, which stores and selects
 * the new result.
 */
#include "kelvaro_pro/ui/tabs/translation_workflow.h"

#include <exception>
#include <stop_token>
#include <stdexcept>
#include <utility>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/config/settings.h"
#include "kelvaro_pro/core/transcription_result.h"
#include "kelvaro_pro/core/translation_cancelled.h"
#include "kelvaro_pro/core/translator.h"
#include "kelvaro_pro/core/uuid.h"
#include "kelvaro_pro/ui/components/dialogs.h"
#include "kelvaro_pro/ui/app_controller.h"
#include "kelvaro_pro/ui/project_state.h"
#include "kelvaro_pro/ui/worker_event_queue.h"
#include "kelvaro_pro/ui/worker_pool.h"
#include "kelvaro_pro/ui/tabs/tab_editor.h"
#include "kelvaro_pro/ui/tabs/translation_progress_window.h"
#include "kelvaro_pro/ui/tabs/translation_segments.h"
#include "kelvaro_pro/ui/tabs/translation_window.h"

namespace kelvaro_pro::ui {

namespace {

using kelvaro_pro::config::fill_placeholders;
using kelvaro_pro::config::i18n;

// Fetched once, at the first call. The worker thread logs through here too, and the language makes
// the first initialisation of a local static safe between threads.
const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = config::get_logger("kelvaro_pro.ui.tabs.tab_editor");
  return log;
}

// The secondary windows of the workflow belong to the editor tab.
QWidget* window_owner(AppController& app) { return app.secondary_window_owner(); }

// The user may have closed the progress window while the work went on. It deletes itself then, and
// the QPointer reads as null instead of dangling.
void close_if_open(const QPointer<TranslationProgressWindow>& progress) {
  if (progress) progress->close();
}

// The message followed, on a line of its own, by why no service answered, when that is known.
std::string with_reason(const std::string& message, const core::TranslationReport& report) {
  // An empty kind means no known network cause, and the message is returned as it is. A kind other
  // than "refused" or "timeout" falls under the no-connection text.
  const std::string kind = report.network_failure();
  const char* key = kind == "refused"   ? "translation_refused"
                    : kind == "timeout" ? "translation_timeout"
                    : kind.empty()      ? nullptr
                                        : "translation_no_connection";
  return key ? message + "\n" + i18n.get(key) : message;
}

}  // namespace

TranslationWindow* _open_translation_dialog(AppController& app) {
  const std::optional<std::string> selected = app.state().current_selected_key();
  if (!selected || !app.state().has_result(*selected)) {
    app.dialogs().show_info(i18n.get("notice"), i18n.get("select_transcription_first"));
    return nullptr;
  }
  // No owner variable is needed: the window deletes itself on close, so the returned pointer is
  // good only until then.
  auto* window = new TranslationWindow(window_owner(app), app, *selected);
  window->show();
  window->raise();
  return window;
}

// The name must match the table exactly, capitals included; a name that is not found gives "en".
std::string target_code_for(const std::string& target_name) {
  for (const auto& [code, name] : config::SUPPORTED_LANGUAGES)
    if (name == target_name) return std::string(code);
  return "en";
}

std::vector<core::Segment> _segments_for_translation(AppController& app, const std::string& result_id) {
  const core::TranscriptionResult* found = app.state().find_result(result_id);
  if (!found) return {};
  // Without edits the stored segments are used directly. Going through the text would cut their
  // times to whole seconds, 5.4 becoming 5.
  if (!found->edited_text && !app.state().editor_is_dirty()) return found->segments;

  // Typing not yet stored lives in the editor alone, so it is brought into the state first. The
  // result is then looked up afresh, as the pointer from before the sync may no longer hold.
  app._sync_current_editor_state();
  found = app.state().find_result(result_id);
  if (!found) return {};
  const core::TranscriptionResult& result = *found;
  // The dirty flag belongs to the editor, not to this result, so there may still be no edited text
  // here.
  if (!result.edited_text) return result.segments;
  return segments_from_edited_text(*result.edited_text, result.segments);
}

TranslationProgressWindow* _start_translation_worker(AppController& app, const std::string& result_id,
                                                     const std::string& target_code, const std::string& target_name) {
  // Taken now, on the interface thread; edits made after the start do not reach the running
  // translation.
  std::vector<core::Segment> segments = _segments_for_translation(app, result_id);
  // The language assumed when the result has none recorded.
  std::string source_lang = "pt";
  if (const core::TranscriptionResult* found = app.state().find_result(result_id))
    if (!found->language.empty()) source_lang = found->language;

  auto* window = new TranslationProgressWindow(window_owner(app));
  window->show();
  window->raise();
  // Copied into the worker and its posts, but tested and used only inside the posts, on the thread
  // that deletes the window.
  const QPointer<TranslationProgressWindow> progress(window);
  // Cancel ends the waiting of the running request and drops the translation.
  std::stop_source stop;
  // The lambda's copy of the source shares its stop state with the token given to the worker.
  // Closing the window drops this connection without requesting a stop, so the translation goes
  // on.
  QObject::connect(window, &TranslationProgressWindow::cancelRequested, window,
                   [stop]() mutable { stop.request_stop(); });
  // Set before the worker starts, so that its closing post, which clears the mark, cannot come
  // first. A path that left without that post would keep the start button disabled for this
  // result.
  app.state().set_translating(result_id, true);

  // Counted with the other background work, so that the end of the process
  // never tears down what a running request still uses.
  // What the worker posts runs on the interface thread while the window lives; the
  // window closes the queue at teardown, and nothing posted after that runs.
  WorkerPool::instance().start([events = app.worker_events(), controller = &app, progress,
                                segments = std::move(segments), source_lang = std::move(source_lang),
                                source_id = result_id, target_code, target_name, stop = stop.get_token()] {
    // Runs on this thread: only posts, never touches a widget or the window.
    const core::SubtitleTranslator::ProgressCallback on_progress = [&events, &progress](int percent) {
      // Captures by value, since the post runs later, when the worker's own variables may be gone.
      events->post([progress, percent] {
        if (progress) progress->set_progress(percent);
      });
    };
    try {
      auto [translated, report] = core::SubtitleTranslator::translate_segments(
          segments, target_code, source_lang, on_progress, core::SubtitleTranslator::return_report, stop);
      // The segments and the report are moved into the closure, which is mutable so that the
      // segments can be moved on once more.
      events->post([controller, progress, source_id, translated = std::move(translated), report = std::move(report),
                    target_code, target_name]() mutable {
        controller->state().set_translating(source_id, false);
        _finish_translation(*controller, progress, source_id, std::move(translated), report, target_code, target_name);
      });
    } catch (const core::TranslationCancelled&) {
      // A cancellation is the user's own wish, so it closes the window without a message box.
      logger()->info("Tradução cancelada pelo usuário.");
      events->post([controller, progress, source_id] {
        controller->state().set_translating(source_id, false);
        close_if_open(progress);
      });
    } catch (const std::exception& error) {
      config::log_exception(logger(), "Falha na tradução", error);
      events->post([controller, progress, source_id, message = std::string(error.what())] {
        controller->state().set_translating(source_id, false);
        _translation_error(*controller, progress, message);
      });
    } catch (...) {
      // Catches what does not derive from std::exception; such an error would otherwise skip the
      // post that clears the mark.
      config::log_exception(logger(), "Falha na tradução", std::current_exception());
      events->post([controller, progress, source_id] {
        controller->state().set_translating(source_id, false);
        _translation_error(*controller, progress, "Erro desconhecido na tradução.");
      });
    }
  });
  return window;
}

void _translation_error(AppController& app, const QPointer<TranslationProgressWindow>& progress,
                        const std::string& error) {
  close_if_open(progress);
  app.dialogs().show_error(i18n.get("error"), error);
}

void _finish_translation(AppController& app, const QPointer<TranslationProgressWindow>& progress,
                         const std::string& source_id, std::vector<core::Segment> translated,
                         const core::TranslationReport& report, const std::string& target_code,
                         const std::string& target_name) {
  close_if_open(progress);
  // Nothing came through, for example 0 translated and 5 failed: an error is shown and no result
  // is stored. With 0 and 0 there was nothing to fail, and the flow goes on to store a result.
  if (report.translated == 0 && report.failed > 0) {
    const std::string failed = report.failed == 1 ? i18n.get("translation_failed_one")
                                                  : fill_placeholders(i18n.get("translation_failed"),
                                                                      {{"count", std::to_string(report.failed)}});
    app.dialogs().show_error(i18n.get("error"), with_reason(failed, report));
    return;
  }
  // The source can be removed while the worker runs, and the new record needs its name and path,
  // so the translation is then dropped with a log line only.
  const core::TranscriptionResult* source = app.state().find_result(source_id);
  if (!source) {
    logger()->info("Tradução descartada: o resultado de origem não existe mais.");
    return;
  }

  core::TranscriptionResult record;
  record.id = core::new_uuid_hex();
  // A source shown as "talk" and translated to English becomes "talk [English]"; a source without
  // a name lends its id.
  const std::string source_name = source->display_name.empty() ? source_id : source->display_name;
  record.display_name = source_name + " [" + target_name + "]";
  record.segments = std::move(translated);
  // The target becomes the record's language, so translating this translation again starts from
  // the right source language.
  record.language = target_code;
  record.original_path = source->original_path;
  record.variant = "translation";
  record.source_result_id = source_id;
  record.translation_report = report.to_json();
  // Copied because the record is moved away in the next call, while the id is needed again to
  // select it.
  const std::string new_id = record.id;
  app.state().store_result(new_id, std::move(record));
  // Selected only after storing, so that the id can be found.
  app.select_result(new_id);

  // A partial outcome, say 8 translated and 2 failed, is kept and selected like a full one; only
  // the message differs, giving both counts and the network reason if known.
  if (report.failed > 0) {
    app.dialogs().show_warning(i18n.get("notice"),
                               with_reason(fill_placeholders(i18n.get("translation_partial"),
                                                             {{"translated", std::to_string(report.translated)},
                                                              {"failed", std::to_string(report.failed)}}),
                                           report));
  } else {
    app.dialogs().show_info(i18n.get("success"),
                            fill_placeholders(i18n.get("translation_done"), {{"language", target_name}}));
  }
}

}  // namespace kelvaro_pro::ui
