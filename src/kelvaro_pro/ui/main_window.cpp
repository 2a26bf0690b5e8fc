#include "kelvaro_pro/ui/main_window.h"

#include "kelvaro_pro/ui/main_window_support.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <thread>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/config/settings.h"
#include "kelvaro_pro/core/exporters.h"
#include "kelvaro_pro/core/uuid.h"
#include "kelvaro_pro/ui/components/menu_bar.h"
#include "kelvaro_pro/ui/components/nav_bar.h"
#include "kelvaro_pro/ui/components/qt_dialogs.h"
#include "kelvaro_pro/ui/components/queue_widget.h"
#include "kelvaro_pro/ui/components/scroll_frame.h"
#include "kelvaro_pro/ui/tabs/tab_config.h"
#include "kelvaro_pro/ui/tabs/tab_editor.h"
#include "kelvaro_pro/ui/tabs/tab_queue.h"
#include "kelvaro_pro/ui/theme/appearance.h"
#include "kelvaro_pro/ui/ui_text.h"

namespace kelvaro_pro::ui {

using kelvaro_pro::config::fill_placeholders;
using kelvaro_pro::config::i18n;
namespace fs = std::filesystem;

namespace {

std::atomic<int> g_background_threads{0};

using main_window_support::logger;

using main_window_support::qtext;

std::string absolute_form(const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(path), ec);
    if (ec) absolute = fs::path(path);
    return absolute.lexically_normal().string();
}

}  // namespace

// ===================================================================
// Construction
// ===================================================================

KelvaroProApp::KelvaroProApp(std::shared_ptr<Dialogs> dialogs, BatchBackend backend)
    : QMainWindow(nullptr),
      var_engine(config::HAS_FASTER_WHISPER ? "faster-whisper" : "openai-whisper"),
      var_fmt_docx(BatchBackend::export_has_docx()),
      _dialogs(std::move(dialogs)),
      _backend(std::move(backend)) {
    if (!_dialogs) _dialogs = std::make_shared<QtDialogs>(this);

    // 2-4: title, size, appearance
    setWindowTitle(qtext(i18n.get("app_title")));
    resize(1040, 760);
    setMinimumSize(880, 640);
    Appearance::set_appearance_mode(std::string(config::DEFAULT_THEME));

    // 5-7: state (declared above), settings variables, model signature
    _event_queue = std::make_shared<WorkerEventQueue>();
    _cancel_event = std::make_shared<CancellationEvent>();
    _last_model_config = _model_config_signature();

    // 8: language listener
    i18n.add_listener(this, [this] { _on_language_changed(); });

    // 9-10: interface and menu bar
    _build_ui();
    app_menu_bar = new AppMenuBar(this, this);

    // 11: the close button goes through closeEvent -> request_exit

    // 12: watch every settings variable
    for (const ConfigVariable& variable : _config_variables())
        std::visit([this](auto* var) { var->add_watcher([this] { _on_config_changed(); }); },
                   variable);

    // 13-14
    _initializing = false;
    _pump_timer = new QTimer(this);
    _pump_timer->setSingleShot(true);
    connect(_pump_timer, &QTimer::timeout, this, &KelvaroProApp::_drain_worker_events);
    _pump_timer->start(PUMP_INTERVAL_MS);
}

KelvaroProApp::~KelvaroProApp() {
    _closing = true;
    _release_resources();
}

void KelvaroProApp::set_dialogs(std::shared_ptr<Dialogs> dialogs) {
    if (dialogs) _dialogs = std::move(dialogs);
}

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
    tab_queue_view = new TabQueue(nullptr, this);
    tabview->addTab(tab_queue_view, caption_text("tab_queue"));
    tab_editor_view = new TabEditor(nullptr, this);
    tabview->addTab(tab_editor_view, caption_text("tab_editor"));
    tab_config_view = new TabConfig(nullptr, this);
    tabview->addTab(tab_config_view, caption_text("tab_config"));

    auto* tab_holder = new QVBoxLayout;
    tab_holder->setContentsMargins(15, 10, 15, 10);
    tab_holder->addWidget(tabview);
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

void KelvaroProApp::_set_status(const std::string& text) { lbl_global_status->setText(qtext(text)); }

// ===================================================================
// Settings variables and change tracking
// ===================================================================

std::vector<KelvaroProApp::ConfigVariable> KelvaroProApp::_config_variables() {
    return {&var_engine,     &var_model,   &var_device,  &var_compute,
            &var_language,   &var_timestamps, &var_fmt_txt, &var_fmt_docx,
            &var_fmt_pdf,    &var_fmt_srt, &var_fmt_vtt, &var_fmt_json};
}

std::vector<std::string> KelvaroProApp::_model_config_signature() const {
    return {var_engine.get(), var_model.get(), var_device.get(), var_compute.get()};
}

void KelvaroProApp::_on_config_changed() {
    if (_initializing) return;
    auto signature = _model_config_signature();
    if (signature != _last_model_config) {
        if (_backend.clear_cache) _backend.clear_cache();
        _last_model_config = std::move(signature);
    }
    project_dirty = true;
}

std::vector<std::pair<std::string, KelvaroProApp::BoolVar*>> KelvaroProApp::_format_variables() {
    return {{"txt", &var_fmt_txt}, {"docx", &var_fmt_docx}, {"pdf", &var_fmt_pdf},
            {"srt", &var_fmt_srt}, {"vtt", &var_fmt_vtt},   {"json", &var_fmt_json}};
}

core::ProjectConfig KelvaroProApp::_project_config() {
    core::ProjectConfig config;
    config.engine = var_engine.get();
    config.model = var_model.get();
    config.device = var_device.get();
    config.compute = var_compute.get();
    config.language = var_language.get();
    config.timestamps = var_timestamps.get();
    config.formats.clear();
    for (const auto& [name, var] : _format_variables())
        if (var->get()) config.formats.push_back(name);
    config.theme = Appearance::resolved_mode();
    config.ui_language = i18n.current_lang;
    return config;
}

void KelvaroProApp::mark_editor_dirty() {
    if (!current_selected_key) return;
    editor_is_dirty = true;
    project_dirty = true;
}

void KelvaroProApp::_sync_current_editor_state() {
    if (!current_selected_key || !editor_is_dirty) return;
    auto found = transcriptions_results.find(*current_selected_key);
    if (found == transcriptions_results.end()) return;
    found->second.edited_text = tab_editor_view->editor_text();
    found->second.edited_mode_timestamps = var_timestamps.get();
    editor_is_dirty = false;
}

bool KelvaroProApp::_confirm_discard_changes() {
    _sync_current_editor_state();
    if (!project_dirty) return true;
    return _dialogs->ask_yes_no(i18n.get("unsaved_title"), i18n.get("unsaved_confirm"));
}

// ===================================================================
// Worker-event queue
// ===================================================================

void KelvaroProApp::_safe_call(std::function<void()> callable) {
    if (_closing) return;
    _event_queue->post(std::move(callable));
}

void KelvaroProApp::_drain_worker_events() {
    if (_closing) return;
    for (int taken = 0; taken < PUMP_MAX_PER_TURN && !_closing; ++taken) {
        auto callable = _event_queue->try_take();
        if (!callable) break;
        try {
            (*callable)();
        } catch (...) {
            config::log_exception(logger(), "Falha ao processar evento da thread de trabalho",
                                  std::current_exception());
        }
    }
    if (_closing) return;
    _pump_timer->start(PUMP_INTERVAL_MS);
}

KelvaroProApp::WorkerContext KelvaroProApp::_worker_context() const {
    return WorkerContext{_event_queue, _cancel_event, _backend, const_cast<KelvaroProApp*>(this)};
}

int KelvaroProApp::running_background_threads() { return g_background_threads.load(); }

void KelvaroProApp::_start_background(std::function<void()> work) {
    ++g_background_threads;
    std::thread([work = std::move(work)] {
        try {
            work();
        } catch (...) {
            config::log_exception(logger(), "Falha inesperada em thread de trabalho",
                                  std::current_exception());
        }
        --g_background_threads;
    }).detach();
}

// ===================================================================
// Appearance, language, exit, teardown
// ===================================================================

void KelvaroProApp::toggle_theme() {
    const std::string next = Appearance::resolved_mode() == "Light" ? "Dark" : "Light";
    Appearance::set_appearance_mode(next);
    tab_config_view->show_theme_choice(next);
    project_dirty = true;
}

void KelvaroProApp::_on_language_changed() {
    if (_closing) return;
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
    if (!_initializing) project_dirty = true;
}

void KelvaroProApp::request_exit() {
    if (_closing) return;
    if (is_processing) {
        if (!_dialogs->ask_yes_no(i18n.get("confirm_title"), i18n.get("exit_processing_confirm")))
            return;
        _cancel_event->set();
    } else if (!_confirm_discard_changes()) {
        return;
    }
    destroy();
}

void KelvaroProApp::_release_resources() {
    if (_resources_released) return;
    _resources_released = true;
    _cancel_event->set();
    _event_queue->close();
    try {
        i18n.remove_listener(this);
    } catch (...) {
    }
    try {
        if (_backend.clear_cache) _backend.clear_cache();
    } catch (...) {
        config::log_exception(logger(), "Falha ao liberar o cache de modelos",
                              std::current_exception());
    }
}

void KelvaroProApp::destroy() {
    const bool first = !_closing;
    _closing = true;
    _release_resources();
    // Every timer of this window and its children: the pump, tooltips, the
    // media player's polls.
    for (QTimer* timer : findChildren<QTimer*>()) {
        try {
            timer->stop();
        } catch (...) {
        }
    }
    if (!first) return;
    if (!_in_close_event) close();
    hide();
    deleteLater();
}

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

// ===================================================================
// Queue
// ===================================================================

void KelvaroProApp::add_files_dialog() {
    const std::vector<FileFilter> filters{
        {i18n.get("media_files"),
         "*.wav *.mp3 *.m4a *.ogg *.flac *.aac *.wma *.mp4 *.mkv *.avi *.mov *.webm *.wmv"},
        {i18n.get("all_files"), "*.*"}};
    for (const std::string& path : _dialogs->open_files(i18n.get("select_media"), filters))
        if (config::is_media_file(path)) add_file_to_queue(path);
}

void KelvaroProApp::add_folder_dialog() {
    const auto folder = _dialogs->open_folder(i18n.get("select_media_folder"));
    if (!folder) return;
    _cancel_event->clear();
    _set_status(i18n.get("scanning_folder"));
    WorkerContext context = _worker_context();
    std::string chosen = *folder;
    _start_background([context = std::move(context), chosen = std::move(chosen)]() mutable {
        _worker_scan_folder(std::move(context), std::move(chosen));
    });
}

void KelvaroProApp::_worker_scan_folder(WorkerContext context, std::string folder) {
    std::vector<std::string> found;
    std::vector<fs::path> pending{fs::path(folder)};
    while (!pending.empty()) {
        const fs::path directory = std::move(pending.back());
        pending.pop_back();
        if (context.cancel->is_set()) return;  // findings are dropped
        std::error_code ec;
        fs::directory_iterator it(directory, fs::directory_options::skip_permission_denied, ec);
        if (ec) continue;
        std::vector<fs::path> subdirectories;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const fs::directory_entry& entry = *it;
            std::error_code status_ec;
            const fs::file_status own = entry.symlink_status(status_ec);
            if (status_ec) continue;
            if (fs::is_directory(own)) {
                subdirectories.push_back(entry.path());
                continue;
            }
            if (fs::is_symlink(own) && fs::is_directory(entry.status(status_ec)))
                continue;  // links to directories are not followed
            if (config::is_media_file(entry.path().filename()))
                found.push_back((directory / entry.path().filename()).string());
        }
        // Visit in listing order: push in reverse onto the stack.
        for (auto sub = subdirectories.rbegin(); sub != subdirectories.rend(); ++sub)
            pending.push_back(*sub);
    }
    std::sort(found.begin(), found.end());
    KelvaroProApp* app = context.app;
    context.post([app, found = std::move(found)] { app->_finish_folder_scan(found); });
}

void KelvaroProApp::_finish_folder_scan(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) add_file_to_queue(path);
    _set_status(fill_placeholders(i18n.get("files_added"), {{"count", std::to_string(paths.size())}}));
}

std::shared_ptr<QueueEntry> KelvaroProApp::add_file_to_queue(
    const std::string& path, const std::optional<core::SavedQueueEntry>& restored, bool mark_dirty) {
    const std::string absolute = absolute_form(path);
    for (const auto& entry : queue_files)
        if (absolute_form(entry->path) == absolute) return nullptr;

    auto entry = std::make_shared<QueueEntry>();
    if (restored) static_cast<core::SavedQueueEntry&>(*entry) = *restored;
    entry->path = path;
    if (!entry->id || entry->id->empty()) entry->id = core::new_uuid_hex();
    if (entry->status.empty()) entry->status = "PENDING";
    if (!entry->progress) entry->progress = entry->status == "COMPLETED" ? 100 : 0;

    auto* row = new QueueItemWidget(tab_queue_view->scroll_queue->content(), entry,
                                    [this](const std::string& p) { remove_file_from_queue(p); });
    tab_queue_view->scroll_queue->add_widget(row, 5, 4);
    entry->widget = row;
    queue_files.push_back(entry);
    row->show_internal_status(entry->status, *entry->progress, entry->error);
    _update_global_progress_label();
    if (mark_dirty) project_dirty = true;
    return entry;
}

void KelvaroProApp::remove_file_from_queue(const std::string& path) {
    if (is_processing) return;
    auto found = std::find_if(queue_files.begin(), queue_files.end(),
                              [&](const auto& entry) { return entry->path == path; });
    if (found == queue_files.end()) return;
    tab_queue_view->scroll_queue->remove_widget((*found)->widget);
    queue_files.erase(found);
    project_dirty = true;
    _update_global_progress_label();
}

void KelvaroProApp::clear_queue(bool mark_dirty) {
    if (is_processing) return;
    for (const auto& entry : queue_files) tab_queue_view->scroll_queue->remove_widget(entry->widget);
    queue_files.clear();
    if (mark_dirty) project_dirty = true;
    _update_global_progress_label();
}

void KelvaroProApp::_update_global_progress_label() {
    const auto total = queue_files.size();
    const auto completed = static_cast<std::size_t>(std::count_if(
        queue_files.begin(), queue_files.end(),
        [](const auto& entry) { return entry->status == "COMPLETED"; }));
    tab_queue_view->lbl_batch_progress->setText(
        qtext(i18n.get("global_progress") + ": " + std::to_string(completed) + "/" +
              std::to_string(total)));
    tab_queue_view->pbar_global->setValue(
        total == 0 ? 0 : static_cast<int>(1000.0 * static_cast<double>(completed) /
                                          static_cast<double>(total)));
}

// Batch: main_window_batch.cpp
// Results in the editor: main_window_results.cpp
// Project commands: main_window_project.cpp

}  // namespace kelvaro_pro::ui
