#include "kelvaro_pro/ui/main_window.h"

#include "kelvaro_pro/ui/main_window_support.h"

#include <atomic>
#include <cmath>
#include <thread>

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
#include "kelvaro_pro/ui/components/nav_bar.h"
#include "kelvaro_pro/ui/components/qt_dialogs.h"
#include "kelvaro_pro/ui/qt_translations.h"
#include "kelvaro_pro/ui/tabs/tab_config.h"
#include "kelvaro_pro/ui/tabs/tab_editor.h"
#include "kelvaro_pro/ui/tabs/tab_queue.h"
#include "kelvaro_pro/ui/theme/appearance.h"
#include "kelvaro_pro/ui/ui_text.h"

namespace kelvaro_pro::ui {

using kelvaro_pro::config::i18n;

namespace {

std::atomic<int> g_background_threads{0};

using main_window_support::logger;

using main_window_support::qtext;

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
    QtTranslations::use_language(i18n.current_lang);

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

void KelvaroProApp::_run_user_action(const char* log_message, const std::function<void()>& action) {
    try {
        action();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        config::log_exception(logger(), log_message, failure);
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
    const std::string next = Appearance::resolved_mode() == "Light" ? "Dark" : "Light";
    Appearance::set_appearance_mode(next);
    tab_config_view->show_theme_choice(next);
    project_dirty = true;
}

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
        // Teardown must reach its end (cancellation, cache, timers) whatever fails on the way;
        // the window is closing, and the process with it.
        config::log_ignored_exception(logger(), "Falha ao remover o ouvinte de idioma");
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
    for (QTimer* timer : findChildren<QTimer*>()) timer->stop();  // reports no failure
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

// Queue: main_window_queue.cpp
// Batch: main_window_batch.cpp
// Results in the editor: main_window_results.cpp
// Project commands: main_window_project.cpp

}  // namespace kelvaro_pro::ui
