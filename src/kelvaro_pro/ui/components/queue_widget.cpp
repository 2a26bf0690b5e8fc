/*
 * Builds one row of the media queue and keeps its status text, colour and progress bar up to date.
 * Status words go through show_internal_status, which looks up text and colour in kLooks and
 * passes them to update_status, the one place that changes the label and the bar. The last colour
 * is kept in _color so that unchanged colours cost no restyling. The remove button ends in the
 * callback given at construction, which receives the file's path.
 */
#include "kelvaro_pro/ui/components/queue_widget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/ui/components/elided_label.h"
#include "kelvaro_pro/ui/queue_entry.h"
#include "kelvaro_pro/ui/theme/appearance.h"

namespace kelvaro_pro::ui {

using kelvaro_pro::config::i18n;

namespace {

// Ties an internal status word to the i18n key of its text and to its colour.
struct StatusLook {
  const char* status;
  const char* key;
  const char* color;
};

// The colour strings are also the values of the label's kpStatus property, so a colour changed
// here must be changed in the window's style sheet too.
constexpr StatusLook kLooks[] = {
    {"PENDING", "pending", "#3b82f6"}, {"RUNNING", "transcribing", "#f59e0b"}, {"COMPLETED", "completed", "#10b981"},
    {"ERROR", "error", "#ef4444"},     {"CANCELLED", "cancelled", "#6b7280"},
};

// The narrowest a long name or status becomes in a narrow row.
constexpr int NAME_MIN_WIDTH = 200;
constexpr int STATUS_MIN_WIDTH = 140;
// A long status (an error message) asks for no more than this.
constexpr int STATUS_PREFERRED_LIMIT = 420;

std::string one_decimal(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

}  // namespace

// The error_code overloads keep file system failures from throwing. An empty path, a folder or a
// file that has gone gives "N/A".
std::string get_file_size_str(const std::string& filepath) {
  std::error_code ec;
  const std::filesystem::path path(filepath);
  if (!std::filesystem::is_regular_file(path, ec) || ec) return "N/A";
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return "N/A";
  // The limit is tested before rounding: 1048575 bytes show as "1024.0 KB", one byte more as "1.0
  // MB".
  if (size < 1048576) return one_decimal(static_cast<double>(size) / 1024.0) + " KB";
  return one_decimal(static_cast<double>(size) / 1048576.0) + " MB";
}

// A null entry is accepted: the row then has an empty name, the size "N/A" and a remove button
// that does nothing.
QueueItemWidget::QueueItemWidget(QWidget* parent, std::shared_ptr<const QueueEntry> info, RemoveCallback on_remove)
    : QFrame(parent), file_info(std::move(info)), on_remove_callback(std::move(on_remove)) {
  setObjectName(QStringLiteral("QueueRow"));
  setAttribute(Qt::WA_StyledBackground, true);

  const std::string path = file_info ? file_info->path : std::string();

  lbl_name = new ElidedLabel(QString::fromStdString(std::filesystem::path(path).filename().string()), Qt::ElideMiddle,
                             NAME_MIN_WIDTH, this);
  QFont name_font = lbl_name->font();
  name_font.setPixelSize(13);
  name_font.setBold(true);
  lbl_name->setFont(name_font);
  lbl_name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  lbl_size = new QLabel(QString::fromStdString("(" + get_file_size_str(path) + ")"), this);
  lbl_size->setObjectName(QStringLiteral("QueueRowSize"));
  QFont size_font = lbl_size->font();
  size_font.setPixelSize(11);
  lbl_size->setFont(size_font);

  lbl_status = new ElidedLabel(QString(), Qt::ElideRight, STATUS_MIN_WIDTH, this);
  lbl_status->setObjectName(QStringLiteral("QueueRowStatus"));
  lbl_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lbl_status->set_preferred_limit(STATUS_PREFERRED_LIMIT);
  QFont status_font = lbl_status->font();
  status_font.setPixelSize(11);
  status_font.setBold(true);
  lbl_status->setFont(status_font);

  btn_remove = new QPushButton(QStringLiteral("✕"), this);
  btn_remove->setProperty("kpButton", "remove");
  btn_remove->setFixedSize(26, 26);
  btn_remove->setCursor(Qt::PointingHandCursor);
  connect(btn_remove, &QPushButton::clicked, this, &QueueItemWidget::_remove);

  pbar = new QProgressBar(this);
  // Progress arrives as a percentage and is multiplied by ten for this range, so 42 sets the bar
  // to 420.
  pbar->setRange(0, 1000);
  pbar->setValue(0);
  pbar->setTextVisible(false);
  pbar->setFixedHeight(6);

  auto* line = new QHBoxLayout;
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  line->addSpacing(5);
  line->addWidget(lbl_name);
  line->addSpacing(10);
  line->addWidget(lbl_size);
  line->addSpacing(10);
  // The stretch takes the spare width, which keeps the remove button and the status at the right
  // edge.
  line->addStretch(1);
  line->addWidget(btn_remove);
  line->addSpacing(2 + 10);
  line->addWidget(lbl_status);
  line->addSpacing(10);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(10, 8, 10, 6);
  outer->setSpacing(8);
  outer->addLayout(line);
  outer->addWidget(pbar);

  // _color is still empty here, so this call also applies the first colour.
  update_status(i18n.get("pending"), std::nullopt, std::string("#3b82f6"));
}

// Text is replaced on each call, while colour and progress change only when given. Progress
// outside 0 to 100 is clamped, so 130 fills the bar and -5 empties it.
void QueueItemWidget::update_status(const std::string& text, std::optional<int> progress,
                                    std::optional<std::string> color) {
  lbl_status->setText(QString::fromStdString(text));
  if (color && *color != _color) {
    _color = *color;
    // The colours of the status table come from the window's style sheet through a
    // property (a style sheet of the label's own costs a row dearly); any other colour
    // is the label's own.
    const bool in_table =
        std::any_of(std::begin(kLooks), std::end(kLooks), [&](const StatusLook& look) { return _color == look.color; });
    // A table colour leaves this string empty, which also removes a label style sheet set earlier
    // for a colour outside the table.
    const QString own = in_table ? QString() : QStringLiteral("color: %1;").arg(QString::fromStdString(_color));
    if (lbl_status->styleSheet() != own) lbl_status->setStyleSheet(own);
    lbl_status->setProperty("kpStatus", in_table ? QString::fromStdString(_color) : QString());
    // Qt does not restyle a widget when a dynamic property changes, so a label already polished
    // needs it done by hand. One not yet polished reads the property when it first is.
    if (lbl_status->testAttribute(Qt::WA_WState_Polished)) Appearance::repolish(lbl_status);
  }
  if (progress) {
    const int clamped = std::clamp(*progress, 0, 100);
    pbar->setValue(clamped * 10);
  }
}

// A word missing from kLooks is shown as it stands, in the blue of PENDING. "ERROR" with the error
// "disk full" shows the translated word followed by ": disk full" in #ef4444.
void QueueItemWidget::show_internal_status(const std::string& status, int progress,
                                           const std::optional<std::string>& error) {
  std::string text = status;
  std::string color = "#3b82f6";
  for (const auto& look : kLooks) {
    if (status == look.status) {
      text = i18n.get(look.key);
      color = look.color;
      break;
    }
  }
  if (error && !error->empty()) text += ": " + *error;
  update_status(text, progress, color);
  // The button is blocked while the file is being processed and comes back with the next other
  // status.
  btn_remove->setEnabled(status != "RUNNING");
}

void QueueItemWidget::_remove() {
  if (!on_remove_callback || !file_info) return;
  const std::string path = file_info->path;  // the callback may destroy this row
  on_remove_callback(path);
}

}  // namespace kelvaro_pro::ui
