#include "kelvaro_pro/ui/tabs/translation_workflow.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/config/settings.h"
#include "kelvaro_pro/core/transcription_result.h"
#include "kelvaro_pro/core/translator.h"
#include "kelvaro_pro/core/uuid.h"
#include "kelvaro_pro/ui/components/dialogs.h"
#include "kelvaro_pro/ui/main_window.h"
#include "kelvaro_pro/ui/tabs/tab_editor.h"
#include "kelvaro_pro/ui/tabs/translation_progress_window.h"
#include "kelvaro_pro/ui/tabs/translation_segments.h"
#include "kelvaro_pro/ui/tabs/translation_window.h"

namespace kelvaro_pro::ui {

namespace {

using kelvaro_pro::config::fill_placeholders;
using kelvaro_pro::config::i18n;

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto log = config::get_logger("kelvaro_pro.ui.tabs.tab_editor");
    return log;
}

// The secondary windows of the workflow belong to the editor tab.
QWidget* window_owner(KelvaroProApp& app) {
    if (app.tab_editor_view) return app.tab_editor_view;
    return &app;
}

void close_if_open(const QPointer<TranslationProgressWindow>& progress) {
    if (progress) progress->close();
}

}  // namespace

TranslationWindow* _open_translation_dialog(KelvaroProApp& app) {
    const std::optional<std::string> selected = app.current_selected_key;
    if (!selected || !app.transcriptions_results.count(*selected)) {
        app.dialogs().show_info(i18n.get("notice"), i18n.get("select_transcription_first"));
        return nullptr;
    }
    auto* window = new TranslationWindow(window_owner(app), app, *selected);
    window->show();
    window->raise();
    return window;
}

std::string target_code_for(const std::string& target_name) {
    for (const auto& [code, name] : config::SUPPORTED_LANGUAGES)
        if (name == target_name) return std::string(code);
    return "en";
}

std::vector<core::Segment> _segments_for_translation(KelvaroProApp& app, const std::string& result_id) {
    auto found = app.transcriptions_results.find(result_id);
    if (found == app.transcriptions_results.end()) return {};
    if (!found->second.edited_text && !app.editor_is_dirty) return found->second.segments;

    app._sync_current_editor_state();
    found = app.transcriptions_results.find(result_id);
    if (found == app.transcriptions_results.end()) return {};
    const core::TranscriptionResult& result = found->second;
    if (!result.edited_text) return result.segments;
    return segments_from_edited_text(*result.edited_text, result.segments);
}

TranslationProgressWindow* _start_translation_worker(KelvaroProApp& app, const std::string& result_id,
                                                     const std::string& target_code,
                                                     const std::string& target_name) {
    std::vector<core::Segment> segments = _segments_for_translation(app, result_id);
    std::string source_lang = "pt";
    if (auto found = app.transcriptions_results.find(result_id); found != app.transcriptions_results.end())
        if (!found->second.language.empty()) source_lang = found->second.language;

    auto* window = new TranslationProgressWindow(window_owner(app));
    window->show();
    const QPointer<TranslationProgressWindow> progress(window);

    // Counted with the other background work, so that the end of the process
    // never tears down what a running request still uses.
    KelvaroProApp::_start_background([context = app._worker_context(), progress,
                                      segments = std::move(segments), source_lang = std::move(source_lang),
                                      source_id = result_id, target_code, target_name] {
        // Runs on this thread: only posts, never touches a widget or the window.
        const core::SubtitleTranslator::ProgressCallback on_progress = [&context, &progress](int percent) {
            context.post([progress, percent] {
                if (progress) progress->set_progress(percent);
            });
        };
        try {
            auto [translated, report] = core::SubtitleTranslator::translate_segments(
                segments, target_code, source_lang, on_progress, core::SubtitleTranslator::return_report);
            context.post([app = context.app, progress, source_id, translated = std::move(translated),
                          report = std::move(report), target_code, target_name]() mutable {
                _finish_translation(*app, progress, source_id, std::move(translated), report, target_code,
                                    target_name);
            });
        } catch (const std::exception& error) {
            config::log_exception(logger(), "Falha na tradução", error);
            context.post([app = context.app, progress, message = std::string(error.what())] {
                _translation_error(*app, progress, message);
            });
        } catch (...) {
            config::log_exception(logger(), "Falha na tradução", std::current_exception());
            context.post([app = context.app, progress] {
                _translation_error(*app, progress, "Erro desconhecido na tradução.");
            });
        }
    });
    return window;
}

void _translation_error(KelvaroProApp& app, const QPointer<TranslationProgressWindow>& progress,
                        const std::string& error) {
    close_if_open(progress);
    app.dialogs().show_error(i18n.get("error"), error);
}

void _finish_translation(KelvaroProApp& app, const QPointer<TranslationProgressWindow>& progress,
                         const std::string& source_id, std::vector<core::Segment> translated,
                         const core::TranslationReport& report, const std::string& target_code,
                         const std::string& target_name) {
    close_if_open(progress);
    if (report.translated == 0 && report.failed > 0) {
        app.dialogs().show_error(
            i18n.get("error"),
            fill_placeholders(i18n.get("translation_failed"), {{"count", std::to_string(report.failed)}}));
        return;
    }
    auto source = app.transcriptions_results.find(source_id);
    if (source == app.transcriptions_results.end()) {
        logger()->info("Tradução descartada: o resultado de origem não existe mais.");
        return;
    }

    core::TranscriptionResult record;
    record.id = core::new_uuid_hex();
    const std::string source_name = source->second.display_name.empty() ? source_id : source->second.display_name;
    record.display_name = source_name + " [" + target_name + "]";
    record.segments = std::move(translated);
    record.language = target_code;
    record.original_path = source->second.original_path;
    record.variant = "translation";
    record.source_result_id = source_id;
    record.translation_report = report.to_json();
    const std::string new_id = record.id;
    app.transcriptions_results[new_id] = std::move(record);
    app.project_dirty = true;
    app.select_result(new_id);

    if (report.failed > 0) {
        app.dialogs().show_warning(
            i18n.get("notice"), fill_placeholders(i18n.get("translation_partial"),
                                                  {{"translated", std::to_string(report.translated)},
                                                   {"failed", std::to_string(report.failed)}}));
    } else {
        app.dialogs().show_info(i18n.get("success"),
                                fill_placeholders(i18n.get("translation_done"), {{"language", target_name}}));
    }
}

}  // namespace kelvaro_pro::ui
