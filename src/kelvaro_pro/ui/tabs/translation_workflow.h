#pragma once
// Translating the editor's selected result into one of the six supported
// languages. After the user consents (TranslationWindow), the chosen segments
// are sent through SubtitleTranslator on the background worker pool while a
// TranslationProgressWindow shows the percentage; the outcome becomes a new
// result of variant "translation" beside its source, which is then selected.
//
// The background thread holds only the window's worker-event queue and hands
// every percentage and its outcome to the interface thread through it; the
// progress window's Cancel stops it (the translation is then dropped without a
// message). Translations of different results may run at once, one at a time
// for each result (ProjectState::is_translating), and each is counted with the
// window's other background work (WorkerPool).
//
//   connect(tab_editor, &TabEditor::translateRequested, this,
//           [this] { _open_translation_dialog(*this); });

#include <string>
#include <vector>

#include <QPointer>

#include "kelvaro_pro/core/segment.h"
#include "kelvaro_pro/core/translation_report.h"

namespace kelvaro_pro::ui {

class AppController;
class TranslationProgressWindow;
class TranslationWindow;

// The editor's translate command: opens a new consent window bound to the
// selected result, or shows the notice `select_transcription_first` (and
// returns null) when no stored result is selected.
TranslationWindow* _open_translation_dialog(AppController& app);

// The code of a SUPPORTED_LANGUAGES display name; "en" for any other text.
std::string target_code_for(const std::string& target_name);

// The segments to send for the stored result `result_id`: its stored segments
// when neither it nor the editor holds edits, otherwise (after the editor's
// unsaved edits are stored in the selected result) those read back from its
// edited text (segments_from_edited_text).
std::vector<core::Segment> _segments_for_translation(AppController& app, const std::string& result_id);

// Chooses the segments of `result_id`, opens the progress window and starts
// the background thread. Returns the progress window.
TranslationProgressWindow* _start_translation_worker(AppController& app, const std::string& result_id,
                                                     const std::string& target_code, const std::string& target_name);

// Outcomes, on the interface thread. `progress` is closed when it still exists.
void _translation_error(AppController& app, const QPointer<TranslationProgressWindow>& progress,
                        const std::string& error);
void _finish_translation(AppController& app, const QPointer<TranslationProgressWindow>& progress,
                         const std::string& source_id, std::vector<core::Segment> translated,
                         const core::TranslationReport& report, const std::string& target_code,
                         const std::string& target_name);

}  // namespace kelvaro_pro::ui
