#pragma once
// One row of the media queue: name, size, coloured status, remove button and a
// thin progress bar. The row holds no queue logic; removal is handed back.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QFrame>

#include "kelvaro_pro/ui/components/elided_label.h"

class QLabel;
class QPushButton;
class QProgressBar;

namespace kelvaro_pro::ui {

struct QueueEntry;

// The size of a file for the row: "12.3 KB" below 1 MiB, "4.5 MB" from there
// on, "N/A" when it cannot be read.
std::string get_file_size_str(const std::string& filepath);

class QueueItemWidget : public QFrame {
  Q_OBJECT
 public:
  using RemoveCallback = std::function<void(const std::string& path)>;

  QueueItemWidget(QWidget* parent, std::shared_ptr<const QueueEntry> file_info, RemoveCallback on_remove_callback = {});

  // Colour given as "#rrggbb"; an absent colour or progress keeps the previous one.
  void update_status(const std::string& text, std::optional<int> progress = std::nullopt,
                     std::optional<std::string> color = std::nullopt);
  // Shows a status word with its text and colour (and ": error" when given).
  void show_internal_status(const std::string& status, int progress = 0,
                            const std::optional<std::string>& error = std::nullopt);
  void _remove();

  // The colour the status label shows now.
  const std::string& status_color() const { return _color; }

  std::shared_ptr<const QueueEntry> file_info;
  RemoveCallback on_remove_callback;

  // Name and status give way to a narrow row ("…", whole text in a tooltip),
  // so a long one never pushes the remove button or the status out of sight.
  ElidedLabel* lbl_name = nullptr;
  QLabel* lbl_size = nullptr;
  ElidedLabel* lbl_status = nullptr;
  QPushButton* btn_remove = nullptr;
  QProgressBar* pbar = nullptr;

 private:
  std::string _color;
};

}  // namespace kelvaro_pro::ui
