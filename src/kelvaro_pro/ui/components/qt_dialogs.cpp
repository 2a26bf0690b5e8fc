/*
 * Answers the Dialogs calls with ModalMessageBox and QFileDialog, converting std::string to
 * QString on the way in and back on the way out. The file choosers share filter_string for their
 * type lists, and each dialog opens with the current _parent. Cancelling is not an error: it comes
 * back as an empty vector, an empty optional or false.
 */
#include "kelvaro_pro/ui/components/qt_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

#include "kelvaro_pro/ui/components/modal_message_box.h"

namespace kelvaro_pro::ui {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// A filter's patterns are one string separated by spaces, so "Audio" with "*.mp3 *.wav" becomes
// "Audio (*.mp3 *.wav)". The two-argument arg() fills both places in one pass, so a "%2" inside a
// label stays as it is. No filters give an empty string.
QString QtDialogs::filter_string(const std::vector<FileFilter>& filters) {
  QStringList parts;
  for (const auto& [label, patterns] : filters) parts << QStringLiteral("%1 (%2)").arg(q(label), q(patterns));
  return parts.join(QStringLiteral(";;"));
}

void QtDialogs::show_info(const std::string& title, const std::string& message) {
  ModalMessageBox::exec(QMessageBox::Information, q(title), q(message), QMessageBox::Ok, QMessageBox::NoButton,
                        _parent);
}

void QtDialogs::show_warning(const std::string& title, const std::string& message) {
  ModalMessageBox::exec(QMessageBox::Warning, q(title), q(message), QMessageBox::Ok, QMessageBox::NoButton, _parent);
}

void QtDialogs::show_error(const std::string& title, const std::string& message) {
  ModalMessageBox::exec(QMessageBox::Critical, q(title), q(message), QMessageBox::Ok, QMessageBox::NoButton, _parent);
}

// Only a pressed Yes returns true. No is the default button, so confirming without choosing
// declines.
bool QtDialogs::ask_yes_no(const std::string& title, const std::string& message) {
  return ModalMessageBox::exec(QMessageBox::Question, q(title), q(message), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No, _parent) == QMessageBox::Yes;
}

std::vector<std::string> QtDialogs::open_files(const std::string& title, const std::vector<FileFilter>& filters) {
  std::vector<std::string> chosen;
  for (const QString& path : QFileDialog::getOpenFileNames(_parent, q(title), QString(), filter_string(filters)))
    chosen.push_back(path.toStdString());
  return chosen;
}

std::optional<std::string> QtDialogs::open_file(const std::string& title, const std::vector<FileFilter>& filters) {
  const QString path = QFileDialog::getOpenFileName(_parent, q(title), QString(), filter_string(filters));
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

std::optional<std::string> QtDialogs::open_folder(const std::string& title) {
  const QString path = QFileDialog::getExistingDirectory(_parent, q(title));
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

std::optional<std::string> QtDialogs::save_file(const std::string& title, const std::vector<FileFilter>& filters,
                                                const std::string& default_suffix, const std::string& initial_name) {
  // A dialog object is used because the static getSaveFileName has no parameter for a default
  // suffix.
  QFileDialog dialog(_parent, q(title), q(initial_name), filter_string(filters));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Qt adds the suffix only to a name typed without one: "talk" with suffix "srt" is returned as
  // "talk.srt".
  if (!default_suffix.empty()) dialog.setDefaultSuffix(q(default_suffix));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

}  // namespace kelvaro_pro::ui
