/*
 * Asks for a target language and a consent tick, then hands one result over to the translation
 * worker. The window keeps the result's id rather than the result, and asks the project state
 * about it whenever it matters, since the user can go on working while the window is open. The
 * start button follows the state's translationsChanged signal. A press checks for a running
 * translation and for consent, reads the choices, closes the window and then starts the worker,
 * which no longer needs the window.
 */
#include "kelvaro_pro/ui/tabs/translation_window.h"

#include <algorithm>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/config/settings.h"
#include "kelvaro_pro/ui/components/caption_button.h"
#include "kelvaro_pro/ui/components/dialogs.h"
#include "kelvaro_pro/ui/components/owner_placement.h"
#include "kelvaro_pro/ui/app_controller.h"
#include "kelvaro_pro/ui/project_state.h"
#include "kelvaro_pro/ui/tabs/translation_workflow.h"

namespace kelvaro_pro::ui {

namespace {

using kelvaro_pro::config::i18n;

QString text(const std::string& key) { return QString::fromStdString(i18n.get(key)); }

}  // namespace

TranslationWindow::TranslationWindow(QWidget* parent, AppController& app, std::string result_id)
    : QDialog(parent), _app(app), _result_id(std::move(result_id)) {
  setAttribute(Qt::WA_DeleteOnClose, true);
  setModal(false);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowTitle(text("translate_title"));
  // Must come before the sizing below: layout() is null until _build has installed one, and the
  // minimum height depends on the texts put in.
  _build();
  // Taller than designed only when the texts of the language need it.
  setFixedSize(WIDTH, std::max(HEIGHT, layout()->totalMinimumSize().height()));
}

void TranslationWindow::_build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 14, 0, BOTTOM_MARGIN);
  layout->setSpacing(0);

  lbl_title = new QLabel(text("translate_title"), this);
  QFont title_font = lbl_title->font();
  title_font.setPixelSize(14);
  title_font.setBold(true);
  lbl_title->setFont(title_font);
  lbl_title->setAlignment(Qt::AlignCenter);
  layout->addWidget(lbl_title, 0, Qt::AlignHCenter);
  layout->addSpacing(8 + 5);
  layout->addStretch(1);

  lbl_privacy_notice = new QLabel(text("privacy_notice"), this);
  QFont notice_font = lbl_privacy_notice->font();
  notice_font.setPixelSize(10);
  lbl_privacy_notice->setFont(notice_font);
  lbl_privacy_notice->setProperty("kpRole", "secondary");
  lbl_privacy_notice->setWordWrap(true);
  // Leaves 25 pixels on each side of the 480 wide window. The fixed width settles where the notice
  // wraps, and so how much height it asks of the layout.
  lbl_privacy_notice->setFixedWidth(430);
  lbl_privacy_notice->setAlignment(Qt::AlignCenter);
  layout->addWidget(lbl_privacy_notice, 0, Qt::AlignHCenter);
  layout->addSpacing(5 + 4);
  layout->addStretch(1);

  lbl_target = new QLabel(text("translate_target"), this);
  lbl_target->setAlignment(Qt::AlignCenter);
  layout->addWidget(lbl_target, 0, Qt::AlignHCenter);
  layout->addSpacing(4 + 4);

  cb_target_language = new QComboBox(this);
  cb_target_language->setEditable(true);
  // The field can be typed in to find a language; without this policy, Enter would add the typed
  // text to the list as a new entry.
  cb_target_language->setInsertPolicy(QComboBox::NoInsert);
  // The list holds the names alone. The code is looked up from the name again when the translation
  // starts, so the two must come from the same table.
  for (const auto& [code, name] : config::SUPPORTED_LANGUAGES)
    cb_target_language->addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  cb_target_language->setCurrentText(QStringLiteral("English"));
  cb_target_language->setFixedWidth(220);
  layout->addWidget(cb_target_language, 0, Qt::AlignHCenter);
  layout->addSpacing(4 + 10);
  layout->addStretch(1);

  chk_privacy_consent = new QCheckBox(text("privacy_consent"), this);
  chk_privacy_consent->setChecked(false);
  layout->addWidget(chk_privacy_consent, 0, Qt::AlignHCenter);
  layout->addSpacing(10 + 10);
  // The room the texts leave is shared between the groups above; the button
  // closes the content at the window's foot, with no empty band under it.
  layout->addStretch(1);

  btn_start_translation = new CaptionButton(text("start_translation"), 0, this);
  btn_start_translation->setAutoDefault(false);
  layout->addWidget(btn_start_translation, 0, Qt::AlignHCenter);

  // The clicked signal carries a bool that the method does not take, hence the lambda.
  connect(btn_start_translation, &QPushButton::clicked, this, [this] { _on_start_translation(); });
  // While a translation of this result runs, another cannot start from here.
  const auto update_start = [this] { btn_start_translation->setEnabled(!_app.state().is_translating(_result_id)); };
  // Passing this as the context ends the connection with the window, so the captured pointer is
  // not used after the window is freed.
  connect(&_app.state(), &ProjectState::translationsChanged, this, update_start);
  // The signal reports later changes only; a translation already running when the window opens has
  // to be picked up here.
  update_start();
}

void TranslationWindow::showEvent(QShowEvent* event) {
  if (!_placed) centre_on_owner(this);
  _placed = true;
  QDialog::showEvent(event);
}

void TranslationWindow::_on_start_translation() {
  // Checked here as well as on the button, because the method is public and can be called without
  // a click.
  if (_app.state().is_translating(_result_id)) return;
  // Returning before close() keeps the chosen language, so the user only has to tick the box and
  // press again.
  if (!chk_privacy_consent->isChecked()) {
    _app.dialogs().show_warning(i18n.get("notice"), i18n.get("privacy_consent"));
    return;
  }
  // Read before close(), while the widgets are certain to exist.
  const std::string target_name = cb_target_language->currentText().toStdString();
  const std::string target_code = target_code_for(target_name);
  // The window is freed later by the event loop; copy what is still needed.
  AppController& app = _app;
  const std::string result_id = _result_id;
  close();
  // The result may have been removed while this window stood open. The test comes after close(),
  // so the window goes away in either case.
  if (!app.state().has_result(result_id)) return;
  _start_translation_worker(app, result_id, target_code, target_name);
}

}  // namespace kelvaro_pro::ui
