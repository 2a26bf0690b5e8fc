// The queue of the main window: adding files and folders (the folder is
// scanned on a background thread), the rows of the queue, removing and
// clearing, and the overall progress under the list.

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/config/settings.h"
#include "kelvaro_pro/core/uuid.h"
#include "kelvaro_pro/ui/components/dialogs.h"
#include "kelvaro_pro/ui/components/queue_widget.h"
#include "kelvaro_pro/ui/components/scroll_frame.h"
#include "kelvaro_pro/ui/main_window.h"
#include "kelvaro_pro/ui/main_window_support.h"
#include "kelvaro_pro/ui/tabs/tab_queue.h"

namespace kelvaro_pro::ui {

using kelvaro_pro::config::fill_placeholders;
using kelvaro_pro::config::i18n;
namespace fs = std::filesystem;

namespace {

using main_window_support::absolute_form;
using main_window_support::qtext;

}  // namespace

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
    // The overall progress is counted once, after the last row, and the list is laid out once.
    // Each new row posts events of its own, and Qt looks through all pending events on many
    // posts: they are delivered every few hundred rows so that they never pile up.
    QLayout* list_layout = tab_queue_view->scroll_queue->content()->layout();
    _adding_many = true;
    list_layout->setEnabled(false);
    std::size_t added = 0;
    for (const std::string& path : paths) {
        add_file_to_queue(path);
        if (++added % 250 == 0) QCoreApplication::sendPostedEvents();
    }
    list_layout->setEnabled(true);
    list_layout->invalidate();
    _adding_many = false;
    _update_global_progress_label();
    _set_status(fill_placeholders(i18n.get("files_added"), {{"count", std::to_string(paths.size())}}));
}

std::shared_ptr<QueueEntry> KelvaroProApp::add_file_to_queue(
    const std::string& path, const std::optional<core::SavedQueueEntry>& restored, bool mark_dirty) {
    std::string absolute = absolute_form(path);
    if (_queued_absolute_paths.count(absolute) != 0) return nullptr;

    auto entry = std::make_shared<QueueEntry>();
    if (restored) static_cast<core::SavedQueueEntry&>(*entry) = *restored;
    entry->path = path;
    if (!entry->id || entry->id->empty()) entry->id = core::new_uuid_hex();
    if (entry->status.empty()) entry->status = "PENDING";
    if (!entry->progress) entry->progress = entry->status == "COMPLETED" ? 100 : 0;

    // Made without a parent: the list takes it into its holder, and the list's own layout is
    // never told of a child leaving it (which it answers by going over every row).
    auto* row = new QueueItemWidget(nullptr, entry, [this](const std::string& p) { remove_file_from_queue(p); });
    tab_queue_view->scroll_queue->add_widget(row, 5, 4);
    entry->widget = row;
    queue_files.push_back(entry);
    _queued_absolute_paths.insert(std::move(absolute));
    row->show_internal_status(entry->status, *entry->progress, entry->error);
    if (!_adding_many) _update_global_progress_label();
    if (mark_dirty) project_dirty = true;
    return entry;
}

void KelvaroProApp::remove_file_from_queue(const std::string& path) {
    if (is_processing) return;
    auto found = std::find_if(queue_files.begin(), queue_files.end(),
                              [&](const auto& entry) { return entry->path == path; });
    if (found == queue_files.end()) return;
    tab_queue_view->scroll_queue->remove_widget((*found)->widget);
    _queued_absolute_paths.erase(absolute_form((*found)->path));
    queue_files.erase(found);
    project_dirty = true;
    _update_global_progress_label();
}

void KelvaroProApp::clear_queue(bool mark_dirty) {
    if (is_processing) return;
    for (const auto& entry : queue_files) tab_queue_view->scroll_queue->remove_widget(entry->widget);
    queue_files.clear();
    _queued_absolute_paths.clear();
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

}  // namespace kelvaro_pro::ui
