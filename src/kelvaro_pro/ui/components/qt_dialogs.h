/*
 * Implements the Dialogs interface with Qt windows, so code that holds a Dialogs pointer needs to
 * know nothing of Qt's dialog classes. The one piece of state is the parent window, which can be
 * changed between calls.
 */
#pragma once
// Dialogs through Qt's standard message boxes and file choosers. Message
// boxes open above the window the user is working in (ModalMessageBox).

#include <QPointer>
#include <QWidget>

#include "kelvaro_pro/ui/components/dialogs.h"

namespace kelvaro_pro::ui {

class QtDialogs : public Dialogs {
 public:
  // The parent is only referred to, not owned; null is accepted and gives dialogs without a
  // parent.
  explicit QtDialogs(QWidget* parent = nullptr) : _parent(parent) {}
  void set_parent(QWidget* parent) { _parent = parent; }

  void show_info(const std::string& title, const std::string& message) override;
  void show_warning(const std::string& title, const std::string& message) override;
  void show_error(const std::string& title, const std::string& message) override;
  bool ask_yes_no(const std::string& title, const std::string& message) override;
  std::vector<std::string> open_files(const std::string& title, const std::vector<FileFilter>& filters) override;
  std::optional<std::string> open_file(const std::string& title, const std::vector<FileFilter>& filters) override;
  std::optional<std::string> open_folder(const std::string& title) override;
  std::optional<std::string> save_file(const std::string& title, const std::vector<FileFilter>& filters,
                                       const std::string& default_suffix, const std::string& initial_name) override;

  // "Label (*.a *.b);;Other (*.*)"
  static QString filter_string(const std::vector<FileFilter>& filters);

 private:
  // A QPointer becomes null when the window is destroyed, so a dialog opened afterwards has no
  // parent rather than a dangling one.
  QPointer<QWidget> _parent;
};

}  // namespace kelvaro_pro::ui
