#pragma once
// Interface texts as Qt strings.

#include <QString>

#include "kelvaro_pro/config/i18n.h"

namespace kelvaro_pro::ui {

// The text of a key in the current interface language.
inline QString ui_text(const char* key) { return QString::fromStdString(kelvaro_pro::config::i18n.get(key)); }

// For captions that Qt reads for keyboard mnemonics (buttons, tabs, check
// boxes): a literal "&" ("Queue & Transcription") must be doubled to show.
inline QString caption_text(const QString& text) {
  QString escaped = text;
  return escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
}
inline QString caption_text(const char* key) { return caption_text(ui_text(key)); }

// The text a caption shows, with doubled "&" undone.
inline QString shown_caption(const QString& caption) {
  QString shown = caption;
  return shown.replace(QLatin1String("&&"), QLatin1String("&"));
}

}  // namespace kelvaro_pro::ui
