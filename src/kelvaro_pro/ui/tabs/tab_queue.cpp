/*
 * Builds the queue view and turns clicks on its buttons into signals or, for the folder button,
 * into a started file manager. The constructor creates and wires the widgets; the add and clear
 * clicks go straight out as signals for others to act on. The start button serves two commands,
 * and the flag stored by set_processing decides which one a click asks for. Opening the folder
 * runs in three steps: output_folder picks a path from the project state, opener_argument makes it
 * fit for a command line, and a detached process receives it.
 */
#include "kelvaro_pro/ui/tabs/tab_queue.h"

#include <filesystem>
#include <system_error>

#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/ui/components/caption_button.h"
#include "kelvaro_pro/ui/components/dialogs.h"
#include "kelvaro_pro/ui/components/scroll_frame.h"
#include "kelvaro_pro/ui/components/tooltip.h"
#include "kelvaro_pro/ui/project_state.h"
#include "kelvaro_pro/ui/theme/appearance.h"
#include "kelvaro_pro/ui/ui_text.h"

namespace kelvaro_pro::ui {

using kelvaro_pro::config::i18n;
namespace fs = std::filesystem;

namespace {

QString tr_key(const char* key) { return ui_text(key); }

QPushButton* make_button(QWidget* parent, const char* key, int width, const char* role) {
  auto* button = new CaptionButton(caption_text(key), width, parent);
  // A null role leaves the property unset, as for the two add buttons.
  if (role) button->setProperty("kpButton", role);
  return button;
}

// The error_code overload reports failure without throwing, and the path then comes back
// unchanged.
fs::path absolute_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  return ec ? path : absolute;
}

}  // namespace

// The widgets get this tab or its bottom bar as parent, so Qt deletes them with the tab. The state
// pointer is only stored here; output_folder and update_i18n dereference it without a null check,
// so it must be valid whenever they run.
TabQueue::TabQueue(QWidget* parent, ProjectState* state) : QFrame(parent), _state(state) {
  setObjectName(QStringLiteral("TabQueue"));

  // 1: top bar
  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(10);
  btn_add_files = make_button(this, "add_files", 150, nullptr);
  btn_add_folder = make_button(this, "add_folder", 150, nullptr);
  btn_clear = make_button(this, "clear_queue", 130, "danger");
  btn_open_folder = make_button(this, "open_output_folder", 170, "neutral");
  top->addWidget(btn_add_files);
  top->addWidget(btn_add_folder);
  top->addStretch(1);
  top->addWidget(btn_open_folder);
  top->addWidget(btn_clear);

  // 6: the list of rows
  scroll_queue = new ScrollFrame(tr_key("queue_title"), this);

  // 7: bottom bar
  auto* bottom = new QFrame(this);
  bottom->setObjectName(QStringLiteral("QueueBottomBar"));
  bottom->setAttribute(Qt::WA_StyledBackground, true);
  btn_start = new CaptionButton(caption_text("start_transcription"), 0, bottom);
  btn_start->setFixedHeight(42);
  QFont start_font = btn_start->font();
  start_font.setPixelSize(14);
  start_font.setBold(true);
  btn_start->setFont(start_font);
  btn_start->setProperty("kpButton", "success");

  lbl_batch_progress = new QLabel(tr_key("global_progress") + QStringLiteral(": 0/0"), bottom);
  QFont progress_font = lbl_batch_progress->font();
  progress_font.setPixelSize(11);
  lbl_batch_progress->setFont(progress_font);
  pbar_global = new QProgressBar(bottom);
  // A thousand steps let the bar move in tenths of a percent: a value of 250 fills a quarter.
  pbar_global->setRange(0, 1000);
  pbar_global->setValue(0);
  pbar_global->setTextVisible(false);
  pbar_global->setFixedHeight(12);

  auto* progress_line = new QHBoxLayout;
  progress_line->setContentsMargins(0, 0, 0, 0);
  progress_line->setSpacing(0);
  progress_line->addSpacing(5);
  progress_line->addWidget(lbl_batch_progress);
  progress_line->addSpacing(5 + 10);
  progress_line->addWidget(pbar_global, 1);
  progress_line->addSpacing(10);

  auto* bottom_layout = new QVBoxLayout(bottom);
  bottom_layout->setContentsMargins(15, 10, 15, 10);
  bottom_layout->setSpacing(5);
  bottom_layout->addWidget(btn_start);
  bottom_layout->addLayout(progress_line);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 4);
  layout->setSpacing(0);
  layout->addLayout(top);
  layout->addSpacing(6 + 5);
  layout->addWidget(scroll_queue, 1);
  layout->addSpacing(5 + 6);
  layout->addWidget(bottom);

  new CTkToolTip(btn_add_files, tr_key("tt_add_files"));
  new CTkToolTip(btn_add_folder, tr_key("tt_add_folder"));
  new CTkToolTip(btn_clear, tr_key("tt_clear_queue"));
  new CTkToolTip(btn_open_folder, tr_key("tt_open_folder"));
  new CTkToolTip(btn_start, tr_key("tt_start_batch"));

  connect(btn_add_files, &QPushButton::clicked, this, &TabQueue::addFilesRequested);
  connect(btn_add_folder, &QPushButton::clicked, this, &TabQueue::addFolderRequested);
  connect(btn_clear, &QPushButton::clicked, this, &TabQueue::clearRequested);
  connect(btn_open_folder, &QPushButton::clicked, this, &TabQueue::open_output_folder);
  connect(btn_start, &QPushButton::clicked, this, &TabQueue::_on_start_clicked);
}

// Follows the look last set on the button, so the command sent matches the one the user was
// offered.
void TabQueue::_on_start_clicked() {
  if (_processing_look)
    emit cancelRequested();
  else
    emit startRequested();
}

void TabQueue::set_processing(bool processing) {
  _processing_look = processing;
  btn_start->setText(caption_text(processing ? "cancel_transcription" : "start_transcription"));
  // Enabled in both looks, so a button that was disabled in the meantime can be clicked again
  // after either switch.
  btn_start->setEnabled(true);
  btn_start->setProperty("kpButton", processing ? "danger" : "success");
  // Qt does not re-evaluate style sheet rules when a dynamic property changes, so the repolish has
  // to come after the new role is set.
  Appearance::repolish(btn_start);
}

// Results take precedence over the queue: once there is a result, only the first one counts, and
// if it has no original path the working directory is used without looking at the queue. With the
// working directory /work, a first result from media/a.mp3 gives /work/media.
std::string TabQueue::output_folder() const {
  const auto& results = _state->results();
  if (!results.empty()) {
    const auto& first = results.front().second;
    if (!first.original_path || first.original_path->empty()) return absolute_or_same(fs::current_path()).string();
    return absolute_or_same(fs::path(*first.original_path)).parent_path().string();
  }
  // The queued path is not made absolute, so a bare a.mp3 gives an empty folder here;
  // opener_argument turns that into the working directory.
  if (!_state->queue_files().empty()) return fs::path(_state->queue_files().front()->path).parent_path().string();
  return absolute_or_same(fs::current_path()).string();
}

std::string TabQueue::opener_argument(const std::string& folder) {
  if (folder.empty()) return absolute_or_same(fs::current_path()).string();
  // With the working directory /work, a folder named -clips becomes /work/-clips.
  if (folder.front() == '-') return absolute_or_same(fs::path(folder)).string();
  return folder;
}

// The path work sits inside the try as well, because fs::current_path() throws when the working
// directory cannot be read; that failure then reaches the user through the same signal as a failed
// start.
void TabQueue::open_output_folder() {
  try {
    const std::string folder = opener_argument(output_folder());
    QString program;
#if defined(Q_OS_WIN)
    program = QStringLiteral("explorer");
#elif defined(Q_OS_MACOS)
    program = QStringLiteral("open");
#else
    program = QStringLiteral("xdg-open");
#endif
    QProcess process;
    process.setProgram(program);
    // The folder is passed as one list element without a shell, so blanks in it need no quoting.
    process.setArguments({QString::fromStdString(folder)});
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    // Detached, the opener outlives the local QProcess. The result tells only whether the program
    // could be started, not whether it managed to show the folder.
    if (!process.startDetached(&pid)) throw std::runtime_error(process.errorString().toStdString());
  } catch (const std::exception& ex) {
    emit failed(QString::fromStdString(ex.what()));
  }
}

void TabQueue::update_i18n() {
  btn_add_files->setText(caption_text("add_files"));
  btn_add_folder->setText(caption_text("add_folder"));
  btn_clear->setText(caption_text("clear_queue"));
  btn_open_folder->setText(caption_text("open_output_folder"));
  scroll_queue->set_caption(tr_key("queue_title"));
  // Only the caption is renewed, chosen by the project state; the colour role and the command of
  // the button change in set_processing alone.
  btn_start->setText(caption_text(_state->is_processing() ? "cancel_transcription" : "start_transcription"));
}

}  // namespace kelvaro_pro::ui
