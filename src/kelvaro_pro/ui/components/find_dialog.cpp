/*
 * Finds and replaces text in the editor through EditorTextBox, so both kinds of text box share one
 * path. Searches are case-sensitive and go on from _last_search_index, not from the text cursor; a
 * new term starts again at 0. Replacing one occurrence acts on the current selection and then
 * searches for the next, while replacing all gathers every match first and edits them in one step.
 * The change callback runs after an edit, and messages go to a supplied callback or to a modal
 * box.
 */
#include "kelvaro_pro/ui/components/find_dialog.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/ui/components/caption_button.h"
#include "kelvaro_pro/ui/components/modal_message_box.h"
#include "kelvaro_pro/ui/components/owner_placement.h"

namespace kelvaro_pro::ui {
namespace {

using kelvaro_pro::config::fill_placeholders;
using kelvaro_pro::config::i18n;

QString text(const std::string& key) { return QString::fromStdString(i18n.get(key)); }

// Fills the {term} placeholder of a translated message, so each language can put the term where
// its grammar needs it.
QString term_text(const std::string& key, const QString& term) {
  return QString::fromStdString(fill_placeholders(i18n.get(key), {{"term", term.toStdString()}}));
}

}  // namespace

FindReplaceDialog::FindReplaceDialog(QWidget* parent, QPlainTextEdit* text_widget, ChangeCallback on_change,
                                     MessageCallback show_message)
    : FindReplaceDialog(parent, EditorTextBox(text_widget), std::move(on_change), std::move(show_message)) {}

FindReplaceDialog::FindReplaceDialog(QWidget* parent, QTextEdit* text_widget, ChangeCallback on_change,
                                     MessageCallback show_message)
    : FindReplaceDialog(parent, EditorTextBox(text_widget), std::move(on_change), std::move(show_message)) {}

// Both public constructors end up here. Inside the body the parameter names hide the members of
// the same name and have already been moved from, so code that needs those members belongs in
// _build() or another method.
FindReplaceDialog::FindReplaceDialog(QWidget* parent, EditorTextBox text_widget, ChangeCallback on_change,
                                     MessageCallback show_message)
    : QDialog(parent),
      text_widget(std::move(text_widget)),
      on_change(std::move(on_change)),
      show_message(std::move(show_message)) {
  // Closing destroys the dialog, so a plain pointer to it must not be used afterwards.
  setAttribute(Qt::WA_DeleteOnClose, true);
  setModal(false);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowTitle(text("find_replace_title"));
  // Has to run before the size is set: layout() is null until _build() has created it.
  _build();
  // Wider than designed only when the buttons' captions need it.
  setFixedSize(std::max(WIDTH, layout()->totalMinimumSize().width()), HEIGHT);
}

void FindReplaceDialog::_build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(15, 12, 15, 5);
  layout->setSpacing(0);

  QFont label_font = font();
  label_font.setPixelSize(12);

  auto* lbl_find = new QLabel(text("find_label"), this);
  lbl_find->setFont(label_font);
  lbl_find->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  layout->addWidget(lbl_find);
  layout->addSpacing(2);

  entry_find = new QLineEdit(this);
  entry_find->setFixedWidth(340);
  layout->addWidget(entry_find, 0, Qt::AlignLeft);
  layout->addSpacing(6 + 2);

  auto* lbl_replace = new QLabel(text("replace_label"), this);
  lbl_replace->setFont(label_font);
  lbl_replace->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  layout->addWidget(lbl_replace);
  layout->addSpacing(2);

  entry_replace = new QLineEdit(this);
  entry_replace->setFixedWidth(340);
  layout->addWidget(entry_replace, 0, Qt::AlignLeft);
  layout->addSpacing(10 + 5);

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(8);
  btn_find_next = new CaptionButton(text("find_next"), 90, this);
  btn_replace = new CaptionButton(text("replace"), 90, this);
  btn_replace_all = new CaptionButton(text("replace_all"), 110, this);
  // The style sheet below selects the button by this name; renaming one without the other loses
  // the shape.
  btn_replace_all->setObjectName(QStringLiteral("btn_replace_all"));
  // The application style's green button (its colours follow the appearance), in this window's shape.
  btn_replace_all->setProperty("kpButton", "success");
  btn_replace_all->setStyleSheet(
      QStringLiteral("QPushButton#btn_replace_all { border: none; border-radius: 6px; padding: 5px; }"));
  // With no default button, Enter in either entry field does not start a search or a replacement.
  for (QPushButton* b : {btn_find_next, btn_replace, btn_replace_all}) {
    b->setAutoDefault(false);
    b->setDefault(false);
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  layout->addLayout(buttons);
  layout->addStretch(1);

  connect(btn_find_next, &QPushButton::clicked, this, [this] { _find_next(); });
  connect(btn_replace, &QPushButton::clicked, this, [this] { _replace_one(); });
  connect(btn_replace_all, &QPushButton::clicked, this, [this] { _replace_all(); });
}

void FindReplaceDialog::_show_message(const QString& message) {
  const QString title = text("find_replace_title");
  // A supplied callback takes the place of the modal box, which lets the dialog run without anyone
  // to close it.
  if (show_message) {
    show_message(title, message);
  } else {
    ModalMessageBox::exec(QMessageBox::Information, title, message, QMessageBox::Ok, QMessageBox::NoButton, this);
  }
}

void FindReplaceDialog::_show_not_found(const QString& term) { _show_message(term_text("not_found", term)); }

void FindReplaceDialog::_find_next() {
  const QString term = entry_find->text();
  if (term.isEmpty() || !text_widget.valid()) return;
  const QString content = text_widget.text();
  // An index left by another term would skip matches that lie before it.
  if (term != _last_search_term) {
    _last_search_term = term;
    _last_search_index = 0;
  }
  qsizetype found = content.indexOf(term, _last_search_index, Qt::CaseSensitive);
  // Wraps round once. With "ab" in "ab ab", the first search selects 0 to 2, the second 3 to 5,
  // and the third finds nothing from 5 and starts again at 0. An index of 0 needs no second pass,
  // as the whole text has just been searched.
  if (found < 0 && _last_search_index != 0) {
    _last_search_index = 0;
    found = content.indexOf(term, 0, Qt::CaseSensitive);
  }
  if (found < 0) {
    _show_not_found(term);
    return;
  }
  const int start = static_cast<int>(found);
  const int end = start + static_cast<int>(term.size());
  text_widget.select(start, end);
  // Going on from the end of the match keeps matches from overlapping and makes the next click
  // move forward.
  _last_search_index = end;
}

void FindReplaceDialog::_replace_one() {
  const QString term = entry_find->text();
  const QString replacement = entry_replace->text();
  if (term.isEmpty()) return;
  try {
    if (const auto sel = text_widget.selection()) {
      const auto [start, end] = *sel;
      // Only a selection that equals the term exactly, case included, is replaced. With no
      // selection or a different one, the click merely finds the next occurrence.
      if (text_widget.text().mid(start, end - start) == term) {
        text_widget.replace_range(start, end, replacement);
        // Skips the inserted text: replacing "cat" at 4 to 7 by "tiger" gives 4 + 5 = 9, so a
        // replacement that contains the term is not matched again when the search for that term
        // goes on.
        _last_search_index = start + static_cast<int>(replacement.size());
        if (on_change) on_change();
      }
    }
  } catch (const std::exception&) {
    // A failed replacement still moves on to the next occurrence.
  }
  _find_next();
}

void FindReplaceDialog::_replace_all() {
  const QString term = entry_find->text();
  const QString replacement = entry_replace->text();
  if (term.isEmpty() || !text_widget.valid()) return;
  const QString content = text_widget.text();

  std::vector<std::pair<int, int>> ranges;
  // Each search starts after the previous match, so the ranges are in increasing order and do not
  // overlap, as replace_ranges requires: "aa" in "aaaaa" gives 0 to 2 and 2 to 4. All offsets
  // refer to the text before any edit, and inserted text is never searched, so a replacement
  // containing the term cannot loop.
  for (qsizetype at = content.indexOf(term, 0, Qt::CaseSensitive); at >= 0;
       at = content.indexOf(term, at + term.size(), Qt::CaseSensitive)) {
    ranges.emplace_back(static_cast<int>(at), static_cast<int>(at + term.size()));
  }
  if (ranges.empty()) {
    _show_not_found(term);
    return;
  }
  text_widget.replace_ranges(ranges, replacement);
  // The old index belongs to the text before the edit, so the next search starts from the top.
  _last_search_index = 0;
  if (on_change) on_change();
  _show_message(term_text("replaced_all", term));
}

void FindReplaceDialog::showEvent(QShowEvent* event) {
  // Show events come again when a hidden window reappears; placing it only the first time leaves
  // it where the user has moved it.
  if (!_placed) centre_on_owner(this);
  _placed = true;
  QDialog::showEvent(event);
}

}  // namespace kelvaro_pro::ui
