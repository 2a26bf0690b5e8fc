/*
 * Builds a main window with scripted dialogs and a replaceable batch backend, and takes it down at
 * the end of the scope. The constructor wraps the backend's cache clearing in a counter before it
 * hands the backend over. The test and the window share the dialogs object, so scripts can be
 * added and calls read while the window lives.
 */
#pragma once
// Creating and tearing down a main window in a test.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/ui/main_window.h"
#include "scripted_dialogs.h"

namespace kp_test {

struct WindowUnderTest {
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  QPointer<kelvaro_pro::ui::KelvaroProApp> window;
  int cache_clears = 0;

  explicit WindowUnderTest(kelvaro_pro::ui::BatchBackend backend = fake_backend()) {
    // Copied before the member is overwritten; the new function would otherwise call itself.
    auto user_clear = backend.clear_cache;
    // Captures `this`, so the object must stay at its address while the window can call back.
    backend.clear_cache = [this, user_clear] {
      ++cache_clears;
      if (user_clear) user_clear();
    };
    window = new kelvaro_pro::ui::KelvaroProApp(dialogs, std::move(backend));
  }
  ~WindowUnderTest() {
    if (window) window->destroy();
    // Runs pending deferred deletions now, while `dialogs` and `cache_clears` still exist, instead
    // of leaving them to a later event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  kelvaro_pro::ui::KelvaroProApp* operator->() const { return window.data(); }

  // A backend whose engine and export always fail: tests that run no batch.
  static kelvaro_pro::ui::BatchBackend fake_backend() {
    kelvaro_pro::ui::BatchBackend backend;
    backend.transcribe = [](auto&&...) -> std::pair<std::vector<kelvaro_pro::core::Segment>, std::string> {
      throw std::runtime_error("sem motor neste teste");
    };
    backend.export_files = [](auto&&...) -> std::vector<std::string> {
      throw std::runtime_error("sem exportação neste teste");
    };
    backend.clear_cache = [] {};
    return backend;
  }
};

inline std::string qs(const QString& text) { return text.toStdString(); }

inline void write_file(const std::filesystem::path& path, std::size_t bytes = 16) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << std::string(bytes, 'x');
}

}  // namespace kp_test
