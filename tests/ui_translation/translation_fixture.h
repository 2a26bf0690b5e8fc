#pragma once
// Results to translate and the translation windows, for the tests of the
// editor's translation workflow.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QString>
#include <QTest>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/core/segment.h"
#include "kelvaro_pro/core/transcription_result.h"
#include "kelvaro_pro/ui/main_window.h"
#include "kelvaro_pro/ui/tabs/translation_progress_window.h"
#include "kelvaro_pro/ui/tabs/translation_window.h"
#include "kelvaro_pro/ui/tabs/translation_workflow.h"
#include "window_fixture.h"

namespace translation_test {

constexpr int kWaitMs = 60000;  // a bound on a hang, not a timing

inline kelvaro_pro::core::TranscriptionResult make_result(const std::string& id,
                                                          std::vector<kelvaro_pro::core::Segment> segments,
                                                          const std::string& language = "pt") {
  kelvaro_pro::core::TranscriptionResult result;
  result.id = id;
  result.display_name = "talk.mp3 (/media/talks)";
  result.segments = std::move(segments);
  result.language = language;
  result.original_path = "/nonexistent/media/talks/talk.mp3";
  result.exported_paths = std::vector<std::string>{"/nonexistent/media/talks/talk.txt"};
  return result;
}

inline void store(kelvaro_pro::ui::KelvaroProApp& app, const kelvaro_pro::core::TranscriptionResult& result) {
  app.state().store_result(result.id, result, false);
}

inline std::string text_of(const std::string& key) { return kelvaro_pro::config::i18n.get(key); }

// The windows of one kind that are on screen.
template <class Window>
std::vector<Window*> visible_windows() {
  std::vector<Window*> found;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible()) found.push_back(window);
  return found;
}

inline std::vector<kelvaro_pro::ui::TranslationWindow*> open_consent_windows() {
  return visible_windows<kelvaro_pro::ui::TranslationWindow>();
}

inline std::vector<kelvaro_pro::ui::TranslationProgressWindow*> open_progress_windows() {
  return visible_windows<kelvaro_pro::ui::TranslationProgressWindow>();
}

// Ticks (or not) the consent box, types the target and presses start.
inline void press_start(kelvaro_pro::ui::TranslationWindow* window, const std::string& target, bool consent = true) {
  window->chk_privacy_consent->setChecked(consent);
  window->cb_target_language->setCurrentText(QString::fromStdString(target));
  QTest::mouseClick(window->btn_start_translation, Qt::LeftButton);
}

// The message boxes shown after the first `from` ones.
inline std::vector<kp_test::DialogCall> boxes_after(const kp_test::WindowUnderTest& w, std::size_t from) {
  return {w.dialogs->calls.begin() + static_cast<std::ptrdiff_t>(std::min(from, w.dialogs->calls.size())),
          w.dialogs->calls.end()};
}

// Opens the consent window for the selected result, consents, chooses
// `target` and waits until the translation has shown its outcome.
inline bool translate_selected(kp_test::WindowUnderTest& w, const std::string& target) {
  const std::size_t before = w.dialogs->calls.size();
  kelvaro_pro::ui::TranslationWindow* window = kelvaro_pro::ui::_open_translation_dialog(*w.window);
  if (!window) return false;
  press_start(window, target);
  return QTest::qWaitFor([&] { return w.dialogs->calls.size() > before; }, kWaitMs);
}

}  // namespace translation_test
