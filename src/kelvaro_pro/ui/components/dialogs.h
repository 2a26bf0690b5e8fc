#pragma once
// Every message box and file chooser of the main window goes through this
// interface, so that the window can be driven without a person at the screen.
// QtDialogs is the real implementation.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvaro_pro::ui {

// A chooser filter: its label and its space-separated patterns ("*.wav *.mp3").
using FileFilter = std::pair<std::string, std::string>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Message boxes; each returns when the box has been closed.
  virtual void show_info(const std::string& title, const std::string& message) = 0;
  virtual void show_warning(const std::string& title, const std::string& message) = 0;
  virtual void show_error(const std::string& title, const std::string& message) = 0;
  // True for "yes".
  virtual bool ask_yes_no(const std::string& title, const std::string& message) = 0;

  // Several existing files; empty when cancelled.
  virtual std::vector<std::string> open_files(const std::string& title, const std::vector<FileFilter>& filters) = 0;
  // One existing file; nothing when cancelled.
  virtual std::optional<std::string> open_file(const std::string& title, const std::vector<FileFilter>& filters) = 0;
  // A folder; nothing when cancelled.
  virtual std::optional<std::string> open_folder(const std::string& title) = 0;
  // A destination file; nothing when cancelled. A name chosen without an
  // extension takes the extension of the chosen filter ("*.docx" gives
  // ".docx"), or `default_suffix` ("vpro") under a filter without one.
  virtual std::optional<std::string> save_file(const std::string& title, const std::vector<FileFilter>& filters,
                                               const std::string& default_suffix, const std::string& initial_name) = 0;
};

}  // namespace kelvaro_pro::ui
