#include "kelvaro_pro/ui/components/qt_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

#include "kelvaro_pro/ui/components/modal_message_box.h"

namespace kelvaro_pro::ui {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// The extension of a filter whose first pattern names one ("*.docx" gives "docx"); empty for
// patterns such as "*" or "*.*".
QString extension_of(const FileFilter& filter) {
  const QString first = q(filter.second).section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
  if (!first.startsWith(QStringLiteral("*.")) || first.size() < 3) return {};
  const QString extension = first.mid(2);
  for (const QChar c : extension)
    if (!c.isLetterOrNumber()) return {};
  return extension;
}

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
  QFileDialog dialog(_parent, q(title), q(initial_name), filter_string(filters));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // A name typed without an extension takes the chosen filter's one ("export" saved as Word is
  // "export.docx", and the chooser asks before replacing that file); a filter that names no single
  // extension leaves `default_suffix`.
  const auto suffix_for = [&](const QString& chosen_filter) {
    for (const FileFilter& filter : filters) {
      if (filter_string({filter}) != chosen_filter) continue;
      const QString extension = extension_of(filter);
      if (!extension.isEmpty()) return extension;
    }
    return q(default_suffix);
  };
  dialog.setDefaultSuffix(suffix_for(dialog.selectedNameFilter()));
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                   [&](const QString& chosen_filter) { dialog.setDefaultSuffix(suffix_for(chosen_filter)); });
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

}  // namespace kelvaro_pro::ui
