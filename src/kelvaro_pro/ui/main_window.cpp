/*
 * Builds the main window, routes the views' signals to commands, runs what background threads
 * post, and takes the window down in a fixed order. Construction creates the state first, then the
 * views that read it, then the connections, and sets the queue's wake-up last. Posted callables go
 * through the queue to _drain_worker_events, which runs them in limited turns. Leaving goes from
 * closeEvent or a command to request_exit, which may ask the user, and then to destroy. The
 * _closing flag is shared by these paths: once it is set, language changes, posts and drains do
 * nothing.
 */
#include "kelvaro_pro/ui/main_window.h"

#include "kelvaro_pro/ui/main_window_support.h"

#include <cmath>

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/config/settings.h"
#include "kelvaro_pro/core/exporters.h"
#include "kelvaro_pro/ui/components/menu_bar.h"
#include "kelvaro_pro/ui/components/model_download_panel.h"
#include "kelvaro_pro/ui/components/nav_bar.h"
#include "kelvaro_pro/ui/components/qt_dialogs.h"
#include "kelvaro_pro/ui/qt_translations.h"
#include "kelvaro_pro/ui/tabs/tab_config.h"
#include "kelvaro_pro/ui/tabs/tab_editor.h"
#include "kelvaro_pro/ui/tabs/tab_queue.h"
#include "kelvaro_pro/ui/tabs/translation_workflow.h"
#include "kelvaro_pro/ui/theme/appearance.h"
#include "kelvaro_pro/ui/ui_text.h"
#include "kelvaro_pro/ui/worker_pool.h"

namespace kelvaro_pro::ui {

using kelvaro_pro::config::i18n;

namespace {

using main_window_support::logger;

using main_window_support::qtext;

}  // namespace

// ===================================================================
// Construction
// ===================================================================

KelvaroProApp::KelvaroProApp(std::shared_ptr<Dialogs> dialogs, BatchBackend backend)
    : QMainWindow(nullptr), _dialogs(std::move(dialogs)), _backend(std::move(backend)) {
  // Later code uses _dialogs without testing it, so a null argument is replaced before anything
  // can show a message.
  if (!_dialogs) _dialogs = std::make_shared<QtDialogs>(this);

  // 2-4: title, size, appearance
  setWindowTitle(qtext(i18n.get("app_title")));
  resize(1040, 760);
  setMinimumSize(880, 640);
  Appearance::set_appearance_mode(std::string(config::DEFAULT_THEME));
  QtTranslations::use_language(i18n.current_lang);

  // 5-7: state, settings variables, model signature
  _state = new ProjectState(config::HAS_FASTER_WHISPER ? "faster-whisper" : "openai-whisper",
                            BatchBackend::export_has_docx(), this);
  _event_queue = std::make_shared<WorkerEventQueue>();
  _cancel_event = std::make_shared<CancellationEvent>();
  // The starting signature to compare with: without it the first change of any setting would look
  // like a change of model and clear the cache.
  _last_model_config = _model_config_signature();

  // 8: language listener
  i18n.add_listener(this, [this] { _on_language_changed(); });

  // 9-10: interface and menu bar
  _build_ui();
  app_menu_bar = new AppMenuBar(this, this);
  _connect_views();

  // 11: the close button goes through closeEvent -> request_exit

  // 12: watch every settings variable
  for (const ConfigVariable& variable : _config_variables())
    std::visit([this](auto* var) { var->add_watcher([this] { _on_config_changed(); }); }, variable);

  // 13-14: from now on, what background threads post is run on this thread soon after
  // it arrives: the queue's first post asks for a queued invocation of the drain. The
  // queue is closed (and its wake-up removed) before the window goes.
  _initializing = false;
  // The wake-up may come from a worker thread. The queued connection moves the drain to the
  // window's thread and also keeps a callable from running inside the post that queued it; with
  // the window as context, Qt drops the invocation if the window is gone.
  _event_queue->set_wake([this] {
    QMetaObject::invokeMethod(
        this, [this] { _on_worker_events_posted(); }, Qt::QueuedConnection);
  });
}

// Also covers a window deleted without destroy(). When destroy() has already run,
// _release_resources returns at once.
KelvaroProApp::~KelvaroProApp() {
  _closing = true;
  _release_resources();
  // The views go before the project state they read and write: Qt would delete the
  // state first, as the window's oldest child.
  delete takeCentralWidget();
}

// A null pointer is ignored, so dialogs() can go on returning a reference.
void KelvaroProApp::set_dialogs(std::shared_ptr<Dialogs> dialogs) {
  if (dialogs) _dialogs = std::move(dialogs);
}

// Needs _state, which the views are given here, and must run before _connect_views, which uses the
// view pointers set here.
void KelvaroProApp::_build_ui() {
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("Central"));
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  nav_bar = new NavBar(central);
  layout->addWidget(nav_bar);

  tabview = new QTabWidget(central);
  tabview->setDocumentMode(false);
  tabview->setObjectName(QStringLiteral("MainTabs"));
  // The tabs are made without a parent because addTab takes them over. The order in which they are
  // added gives them the indexes 0, 1 and 2, which _on_language_changed relies on to rename them.
  tab_queue_view = new TabQueue(nullptr, _state);
  tabview->addTab(tab_queue_view, caption_text("tab_queue"));
  tab_editor_view = new TabEditor(nullptr, _state);
  tabview->addTab(tab_editor_view, caption_text("tab_editor"));
  tab_config_view = new TabConfig(nullptr, _state);
  tabview->addTab(tab_config_view, caption_text("tab_config"));

  auto* tab_holder = new QVBoxLayout;
  tab_holder->setContentsMargins(15, 10, 15, 10);
  tab_holder->addWidget(tabview);
  // The stretch of 1 gives the tabs the spare height when the window grows; the footer stays at
  // its fixed 30 pixels.
  layout->addLayout(tab_holder, 1);

  auto* footer = new QFrame(central);
  footer->setObjectName(QStringLiteral("Footer"));
  footer->setAttribute(Qt::WA_StyledBackground, true);
  footer->setFixedHeight(30);
  lbl_global_status = new QLabel(qtext(i18n.get("ready")), footer);
  lbl_global_status->setObjectName(QStringLiteral("FooterStatus"));
  QFont status_font = lbl_global_status->font();
  status_font.setPixelSize(11);
  lbl_global_status->setFont(status_font);
  lbl_dev = new QLabel(footer);
  lbl_dev->setObjectName(QStringLiteral("FooterCredit"));
  QFont credit_font = lbl_dev->font();
  credit_font.setPixelSize(10);
  credit_font.setItalic(true);
  lbl_dev->setFont(credit_font);
  lbl_dev->setText(qtext(i18n.get("developed_by") + " " + std::string(config::APP_AUTHOR)));
  auto* footer_layout = new QHBoxLayout(footer);
  footer_layout->setContentsMargins(15, 4, 15, 4);
  footer_layout->addWidget(lbl_global_status);
  footer_layout->addStretch(1);
  footer_layout->addWidget(lbl_dev);
  layout->addWidget(footer);

  setCentralWidget(central);
}

void KelvaroProApp::_connect_views() {
  auto show_failure = [this](const QString& message) {
    _dialogs->show_error(i18n.get("error"), message.toStdString());
  };
  // queue tab
  connect(tab_queue_view, &TabQueue::addFilesRequested, this, [this] { add_files_dialog(); });
  connect(tab_queue_view, &TabQueue::addFolderRequested, this, [this] { add_folder_dialog(); });
  connect(tab_queue_view, &TabQueue::clearRequested, this, [this] { clear_queue(); });
  connect(tab_queue_view, &TabQueue::startRequested, this, [this] { start_batch_transcription(); });
  connect(tab_queue_view, &TabQueue::cancelRequested, this, [this] { cancel_batch(); });
  connect(tab_queue_view, &TabQueue::failed, this, show_failure);
  // editor tab
  connect(tab_editor_view, &TabEditor::resultChosen, this, [this](const QString& label) {
    // Capturing the label by reference works because _run_user_action calls the action before it
    // returns.
    _run_user_action("Erro ao escolher resultado", [this, &label] { on_select_editor_file(label.toStdString()); });
  });
  connect(tab_editor_view, &TabEditor::timestampsToggleRequested, this, [this] {
    _run_user_action("Erro ao alternar os tempos", [this] {
      // When the user keeps the edit the switch doesn't take place, and the button must go on
      // showing the mode still in use.
      if (toggle_editor_timestamps()) tab_editor_view->_update_timestamp_button();
    });
  });
  connect(tab_editor_view, &TabEditor::translateRequested, this, [this] { _open_translation_dialog(*this); });
  connect(tab_editor_view, &TabEditor::copyRequested, this, [this] { copy_editor_text(); });
  connect(tab_editor_view, &TabEditor::saveRequested, this, [this] { save_edited_file(); });
  connect(tab_editor_view, &TabEditor::exportRequested, this, [this] { export_custom_dialog(); });
  connect(tab_editor_view, &TabEditor::failed, this, show_failure);
  // settings tab
  connect(tab_config_view, &TabConfig::themeChosen, this, [this] {
    if (!_initializing) _state->set_project_dirty(true);
  });
  ModelDownloadPanel* panel = tab_config_view->model_download_panel;
  connect(panel, &ModelDownloadPanel::downloadRequested, this, [this](const QString& engine, const QString& size) {
    download_model(engine.toStdString(), size.toStdString());
  });
  connect(panel, &ModelDownloadPanel::cancelRequested, this, [this] { cancel_model_download(); });
}

// The window itself stands in until _build_ui has made the editor tab.
QWidget* KelvaroProApp::secondary_window_owner() {
  if (tab_editor_view) return tab_editor_view;
  return this;
}

QPlainTextEdit* KelvaroProApp::editor_text_box() { return tab_editor_view ? tab_editor_view->txt_editor : nullptr; }

void KelvaroProApp::_set_status(const std::string& text) { lbl_global_status->setText(qtext(text)); }

// ===================================================================
// Settings variables and change tracking
// ===================================================================

std::vector<KelvaroProApp::ConfigVariable> KelvaroProApp::_config_variables() { return _state->config_variables(); }

std::vector<std::string> KelvaroProApp::_model_config_signature() const { return _state->model_config_signature(); }

// Called by the watcher of each settings variable. A change that leaves the model signature as it
// was only marks the project dirty; one that alters it also clears the model cache.
void KelvaroProApp::_on_config_changed() {
  if (_initializing) return;
  auto signature = _model_config_signature();
  if (signature != _last_model_config) {
    if (_backend.clear_cache) _backend.clear_cache();
    // Stored after the cache is cleared: if clearing throws, the old signature remains and a later
    // change can try again.
    _last_model_config = std::move(signature);
  }
  _state->set_project_dirty(true);
}

std::vector<std::pair<std::string, KelvaroProApp::BoolVar*>> KelvaroProApp::_format_variables() {
  return _state->format_variables();
}

// The theme and the language are kept outside ProjectState, so they are passed in to become part
// of the configuration.
core::ProjectConfig KelvaroProApp::_project_config() {
  return _state->project_config(Appearance::resolved_mode(), i18n.current_lang);
}

void KelvaroProApp::mark_editor_dirty() { _state->mark_editor_dirty(); }

// Copies the editor's text into the selected result, with the timestamp mode it was edited in.
// Does nothing when no result is selected, the text is unedited or the result no longer exists; in
// that last case the dirty flag stays set, as nothing was stored.
void KelvaroProApp::_sync_current_editor_state() {
  const auto& selected = _state->current_selected_key();
  if (!selected || !_state->editor_is_dirty()) return;
  core::TranscriptionResult* result = _state->find_result(*selected);
  if (!result) return;
  result->edited_text = tab_editor_view->editor_text();
  result->edited_mode_timestamps = _state->var_timestamps.get();
  _state->set_editor_dirty(false);
}

// True means the caller may go on. The editor's text is stored in its result before the question,
// so after a "no" the edit is held there too. A project without changes is not asked about.
bool KelvaroProApp::_confirm_discard_changes() {
  _sync_current_editor_state();
  if (!_state->project_dirty()) return true;
  return _dialogs->ask_yes_no(i18n.get("unsaved_title"), i18n.get("unsaved_confirm"));
}

// ===================================================================
// Worker-event queue
// ===================================================================

void KelvaroProApp::_safe_call(std::function<void()> callable) {
  // Work that arrives once the window is closing is dropped, since its callable may use widgets
  // about to go.
  if (_closing) return;
  _event_queue->post(std::move(callable));
}

void KelvaroProApp::_on_worker_events_posted() {
  // A callable of the running turn opened a modal box: this turn waits for that one.
  if (_draining) return;
  _drain_worker_events();
}

// With 450 callables waiting and none added, three turns run 200, 200 and 50, and the interface
// handles its own events in between. A callable may open a modal box whose event loop calls back
// in here, so only the outermost call clears _draining.
void KelvaroProApp::_drain_worker_events() {
  if (_closing) return;
  const bool outer = !_draining;
  _draining = true;
  // _closing is tested before each callable because the one just run may have closed the window;
  // the rest are then left unrun.
  for (int taken = 0; taken < PUMP_MAX_PER_TURN && !_closing; ++taken) {
    auto callable = _event_queue->try_take();
    if (!callable) break;
    // A callable that throws is logged and the next one still runs. The exception must not reach
    // Qt's event loop, which can't carry it.
    try {
      (*callable)();
    } catch (...) {
      config::log_exception(logger(), "Falha ao processar evento da thread de trabalho", std::current_exception());
    }
  }
  if (outer) _draining = false;
  if (_closing) return;
  // What is left (or came while a modal box was open) waits for the next turn.
  _event_queue->end_turn();
}

KelvaroProApp::WorkerContext KelvaroProApp::_worker_context() const {
  // The shared pointers keep the queue and the cancellation event alive for a worker that outlasts
  // the window. The const_cast is needed because posted callables change the window through this
  // pointer.
  return WorkerContext{_event_queue, _cancel_event, _backend, const_cast<KelvaroProApp*>(this)};
}

int KelvaroProApp::running_background_threads() { return WorkerPool::instance().running(); }

void KelvaroProApp::_start_background(std::function<void()> work) { WorkerPool::instance().start(std::move(work)); }

bool KelvaroProApp::wait_for_background(int msecs) { return WorkerPool::instance().wait_for_done(msecs); }

void KelvaroProApp::_run_user_action(const char* log_message, const std::function<void()>& action) {
  try {
    action();
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    config::log_exception(logger(), log_message, failure);
    // Making or showing the message can fail too. That second failure is only logged, so nothing
    // escapes into the calling slot.
    try {
      _dialogs->show_error(i18n.get("error"), main_window_support::message_of(failure));
    } catch (...) {
      config::log_exception(logger(), "Falha ao mostrar uma mensagem de erro", std::current_exception());
    }
  }
}

// ===================================================================
// Appearance, language, exit, teardown
// ===================================================================

void KelvaroProApp::toggle_theme() {
  // Starts from the resolved mode: "Light" gives "Dark", and any other value gives "Light".
  const std::string next = Appearance::resolved_mode() == "Light" ? "Dark" : "Light";
  Appearance::set_appearance_mode(next);
  tab_config_view->show_theme_choice(next);
  _state->set_project_dirty(true);
}

// The listener is registered before the interface is built, so the menu bar, made last, is tested
// for null. Qt's own translations are switched before the captions are set again.
void KelvaroProApp::_on_language_changed() {
  if (_closing) return;
  QtTranslations::use_language(i18n.current_lang);
  setWindowTitle(qtext(i18n.get("app_title")));
  nav_bar->update_i18n();
  if (app_menu_bar) app_menu_bar->update_i18n();
  tabview->setTabText(0, caption_text("tab_queue"));
  tabview->setTabText(1, caption_text("tab_editor"));
  tabview->setTabText(2, caption_text("tab_config"));
  tab_queue_view->update_i18n();
  tab_editor_view->update_i18n();
  tab_config_view->update_i18n();
  _set_status(i18n.get("ready"));
  lbl_dev->setText(qtext(i18n.get("developed_by") + " " + std::string(config::APP_AUTHOR)));
  if (!_initializing) _state->set_project_dirty(true);
}

// Can ask two questions, first about a running batch and then about unsaved changes; a "no" to
// either leaves _closing unset, which is how closeEvent learns that the window stays.
void KelvaroProApp::request_exit() {
  if (_closing) return;
  if (_state->is_processing() && !_dialogs->ask_yes_no(i18n.get("confirm_title"), i18n.get("exit_processing_confirm")))
    return;
  // Also after "yes" to ending a batch: the edits and results of an unsaved project are not
  // thrown away unasked. Answering "no" here keeps the window, and the batch, running.
  if (!_confirm_discard_changes()) return;
  if (_state->is_processing()) _cancel_event->set();
  destroy();
}

// Reached from both destroy() and the destructor, and done once. Cancellation is signalled before
// the queue closes, and each later step catches its own failure so that the next one still runs.
void KelvaroProApp::_release_resources() {
  if (_resources_released) return;
  _resources_released = true;
  _cancel_event->set();
  _event_queue->close();
  try {
    i18n.remove_listener(this);
  } catch (...) {
    // Teardown must reach its end (cancellation, cache, timers) whatever fails on the way;
    // the window is closing, and the process with it.
    config::log_ignored_exception(logger(), "Falha ao remover o ouvinte de idioma");
  }
  try {
    if (_backend.clear_cache) _backend.clear_cache();
  } catch (...) {
    config::log_exception(logger(), "Falha ao liberar o cache de modelos", std::current_exception());
  }
}

// A second call stops the timers again but returns before close() and deleteLater(), so the window
// is closed and scheduled for deletion once.
void KelvaroProApp::destroy() {
  const bool first = !_closing;
  _closing = true;
  _release_resources();
  // Every timer of this window and its children: tooltips, the media player's
  // polls, the rows still to be made.
  for (QTimer* timer : findChildren<QTimer*>()) timer->stop();  // reports no failure
  if (!first) return;
  // From a menu command, close() sends a close event that closeEvent accepts at once because
  // _closing is set. Inside closeEvent that call is left out, as the event being handled is
  // accepted there.
  if (!_in_close_event) close();
  hide();
  // Deletion waits for the event loop, because the callers, such as closeEvent, still read members
  // after this returns.
  deleteLater();
}

// With _closing already set the event is accepted without questions. Otherwise request_exit
// decides, and _closing tells afterwards whether the user agreed; an ignored event keeps the
// window open.
void KelvaroProApp::closeEvent(QCloseEvent* event) {
  if (_closing) {
    event->accept();
    return;
  }
  _in_close_event = true;
  request_exit();
  _in_close_event = false;
  if (_closing)
    event->accept();
  else
    event->ignore();
}

// Queue: main_window_queue.cpp
// Batch: main_window_batch.cpp
// Results in the editor: main_window_results.cpp
// Project commands: main_window_project.cpp

}  // namespace kelvaro_pro::ui
