#include "kelvaro_pro/ui/tabs/tab_config.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/config/settings.h"
#include "kelvaro_pro/core/model_library.h"
#include "kelvaro_pro/ui/components/hardware_notes.h"
#include "kelvaro_pro/ui/components/model_download_panel.h"
#include "kelvaro_pro/ui/components/scroll_frame.h"
#include "kelvaro_pro/ui/project_state.h"
#include "kelvaro_pro/ui/theme/appearance.h"
#include "kelvaro_pro/ui/ui_text.h"

namespace kelvaro_pro::ui {

using kelvaro_pro::config::i18n;

namespace {

QString tr_key(const char* key) { return QString::fromStdString(i18n.get(key)); }

QLabel* box_title(QWidget* parent, const char* key) {
  auto* label = new QLabel(tr_key(key), parent);
  QFont font = label->font();
  font.setPixelSize(14);
  font.setBold(true);
  label->setFont(font);
  return label;
}

// A settings box: rounded frame with a title label and room for controls.
QFrame* make_box(QWidget* parent, QLabel*& title, const char* key, QVBoxLayout*& body) {
  auto* box = new QFrame(parent);
  box->setObjectName(QStringLiteral("SettingsBox"));
  box->setAttribute(Qt::WA_StyledBackground, true);
  title = box_title(box, key);
  body = new QVBoxLayout(box);
  body->setContentsMargins(15, 10, 15, 10);
  body->setSpacing(6);
  body->addWidget(title);
  return box;
}

QGridLayout* make_grid(QVBoxLayout* body) {
  auto* grid = new QGridLayout;
  grid->setContentsMargins(5, 0, 0, 0);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(10);
  grid->setColumnStretch(2, 1);
  body->addLayout(grid);
  return grid;
}

}  // namespace

TabConfig::TabConfig(QWidget* parent, ProjectState* state) : QFrame(parent), _state(state) {
  setObjectName(QStringLiteral("TabConfig"));
  scroll_cfg = new ScrollFrame(tr_key("model_hardware_label"), this);
  QWidget* content = scroll_cfg->content();

  // 1: appearance
  QVBoxLayout* body = nullptr;
  QFrame* box1 = make_box(content, lbl_theme_title, "theme_title", body);
  QGridLayout* grid = make_grid(body);
  lbl_theme_select = new QLabel(tr_key("theme_label"), box1);
  cb_theme = new QComboBox(box1);
  cb_theme->addItems({QStringLiteral("Light"), QStringLiteral("Dark"), QStringLiteral("System")});
  cb_theme->setCurrentText(QStringLiteral("Light"));
  cb_theme->setFixedWidth(160);
  grid->addWidget(lbl_theme_select, 0, 0, Qt::AlignLeft);
  grid->addWidget(cb_theme, 0, 1, Qt::AlignLeft);
  connect(cb_theme, &QComboBox::textActivated, this,
          [this](const QString& text) { _on_change_theme(text.toStdString()); });

  // 2: interface language
  QFrame* box2 = make_box(content, lbl_ui_lang_title, "ui_language_title", body);
  grid = make_grid(body);
  lbl_ui_lang = new QLabel(tr_key("ui_language"), box2);
  cb_ui_lang = new QComboBox(box2);
  for (const auto& [code, name] : config::SUPPORTED_LANGUAGES)
    cb_ui_lang->addItem(QString::fromUtf8(name.data(), static_cast<int>(name.size())));
  cb_ui_lang->setCurrentText(QString::fromStdString(language_name(i18n.current_lang)));
  cb_ui_lang->setFixedWidth(200);
  grid->addWidget(lbl_ui_lang, 0, 0, Qt::AlignLeft);
  grid->addWidget(cb_ui_lang, 0, 1, Qt::AlignLeft);
  connect(cb_ui_lang, &QComboBox::textActivated, this,
          [this](const QString& text) { _on_change_ui_language(text.toStdString()); });

  // 3: recognition back-end
  QFrame* box3 = make_box(content, lbl_engine, "engine_label", body);
  rb_fw = new QRadioButton(caption_text("faster_whisper_desc"), box3);
  rb_ow = new QRadioButton(caption_text("openai_whisper_desc"), box3);
  rb_fw->setEnabled(config::HAS_FASTER_WHISPER);
  rb_ow->setEnabled(config::HAS_OPENAI_WHISPER);
  body->addWidget(rb_fw);
  body->addWidget(rb_ow);
  for (QRadioButton* radio : {rb_fw, rb_ow}) radio->setContentsMargins(5, 0, 0, 0);
  _bind_engine_radios();

  // 4: model and hardware
  QFrame* box4 = make_box(content, lbl_model_hw, "model_hardware_label", body);
  grid = make_grid(body);
  lbl_m_size = new QLabel(tr_key("model_size"), box4);
  lbl_dev = new QLabel(tr_key("device"), box4);
  lbl_prec = new QLabel(tr_key("precision"), box4);
  lbl_a_lang = new QLabel(tr_key("audio_language"), box4);
  std::vector<std::string> audio_languages{"auto"};
  for (const auto& [code, name] : config::SUPPORTED_LANGUAGES) audio_languages.emplace_back(code);
  // The model box also takes a hub repository id ("org/name") or a model folder's path.
  _model_combos = {_bound_combo(box4, _state->var_model, core::ModelLibrary::offered_sizes()),
                   _bound_combo(box4, _state->var_device, {"auto", "cpu", "cuda"}),
                   _bound_combo(box4, _state->var_compute, {"int8", "float16", "float32"}),
                   _bound_combo(box4, _state->var_language, audio_languages)};
  QLabel* labels[] = {lbl_m_size, lbl_dev, lbl_prec, lbl_a_lang};
  for (int row = 0; row < 4; ++row) {
    grid->addWidget(labels[row], row, 0, Qt::AlignLeft);
    grid->addWidget(_model_combos[static_cast<std::size_t>(row)], row, 1, Qt::AlignLeft);
  }
  model_download_panel = new ModelDownloadPanel(box4, _state);
  grid->addWidget(model_download_panel, 0, 2, Qt::AlignLeft);
  hardware_notes = new HardwareNotes(box4, _state, _model_combos[1]);
  grid->addWidget(hardware_notes->lbl_device_note, 1, 2, Qt::AlignLeft);
  grid->addWidget(hardware_notes->lbl_compute_note, 2, 2, Qt::AlignLeft);

  // 5: export options
  QFrame* box5 = make_box(content, lbl_export_opts, "export_options_label", body);
  chk_ts = _bound_check(box5, "include_timestamps", _state->var_timestamps);
  body->addWidget(chk_ts);
  auto* formats = new QGridLayout;
  formats->setContentsMargins(5, 4, 0, 0);
  formats->setHorizontalSpacing(30);
  formats->setVerticalSpacing(10);
  formats->setColumnStretch(3, 1);
  chk_txt = _bound_check(box5, "fmt_txt", _state->var_fmt_txt);
  chk_docx = _bound_check(box5, "fmt_docx", _state->var_fmt_docx);
  chk_pdf = _bound_check(box5, "fmt_pdf", _state->var_fmt_pdf);
  chk_srt = _bound_check(box5, "fmt_srt", _state->var_fmt_srt);
  chk_vtt = _bound_check(box5, "fmt_vtt", _state->var_fmt_vtt);
  chk_json = _bound_check(box5, "fmt_json", _state->var_fmt_json);
  chk_docx->setEnabled(config::HAS_DOCX);
  chk_pdf->setEnabled(config::HAS_PDF_ENGINE);
  QCheckBox* checks[] = {chk_txt, chk_docx, chk_pdf, chk_srt, chk_vtt, chk_json};
  for (int i = 0; i < 6; ++i) formats->addWidget(checks[i], i / 3, i % 3, Qt::AlignLeft);
  body->addLayout(formats);

  for (QFrame* box : {box1, box2, box3, box4, box5}) scroll_cfg->add_widget(box, 10, 8);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(scroll_cfg, 1);
}

QComboBox* TabConfig::_bound_combo(QWidget* parent, ObservableVar<std::string>& var,
                                   const std::vector<std::string>& values) {
  auto* combo = new QComboBox(parent);
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setMinimumWidth(160);
  for (const auto& value : values) combo->addItem(QString::fromStdString(value));
  combo->setCurrentText(QString::fromStdString(var.get()));
  connect(combo, &QComboBox::currentTextChanged, this, [&var](const QString& text) { var.set(text.toStdString()); });
  var.add_watcher([combo, &var] {
    const QString value = QString::fromStdString(var.get());
    if (combo->currentText() == value) return;
    const QSignalBlocker block(combo);
    combo->setCurrentText(value);
  });
  return combo;
}

QCheckBox* TabConfig::_bound_check(QWidget* parent, const char* key, ObservableVar<bool>& var) {
  auto* check = new QCheckBox(caption_text(key), parent);
  check->setChecked(var.get());
  connect(check, &QCheckBox::toggled, this, [&var](bool checked) { var.set(checked); });
  var.add_watcher([check, &var] {
    if (check->isChecked() == var.get()) return;
    const QSignalBlocker block(check);
    check->setChecked(var.get());
  });
  return check;
}

void TabConfig::_bind_engine_radios() {
  _engine_group = new QButtonGroup(this);
  _engine_group->addButton(rb_fw);
  _engine_group->addButton(rb_ow);
  auto show_value = [this] {
    const std::string& value = _state->var_engine.get();
    const QSignalBlocker block_fw(rb_fw), block_ow(rb_ow);
    _engine_group->setExclusive(false);
    rb_fw->setChecked(value == "faster-whisper");
    rb_ow->setChecked(value == "openai-whisper");
    _engine_group->setExclusive(true);
  };
  show_value();
  connect(rb_fw, &QRadioButton::toggled, this, [this](bool on) {
    if (on) _state->var_engine.set("faster-whisper");
  });
  connect(rb_ow, &QRadioButton::toggled, this, [this](bool on) {
    if (on) _state->var_engine.set("openai-whisper");
  });
  _state->var_engine.add_watcher(show_value);
}

void TabConfig::_on_change_theme(const std::string& selected_theme) {
  Appearance::set_appearance_mode(selected_theme);
  emit themeChosen(QString::fromStdString(selected_theme));
}

void TabConfig::_on_change_ui_language(const std::string& selected_name) {
  const auto code = config::language_code_for_display_name(selected_name);
  i18n.set_language(code ? *code : "pt");
}

std::string TabConfig::language_name(const std::string& code) {
  if (auto name = config::language_display_name(code)) return *name;
  return *config::language_display_name("pt");
}

void TabConfig::show_theme_choice(const std::string& mode) {
  const QSignalBlocker block(cb_theme);
  cb_theme->setCurrentText(QString::fromStdString(mode));
}

void TabConfig::update_i18n() {
  scroll_cfg->set_caption(tr_key("model_hardware_label"));
  lbl_theme_title->setText(tr_key("theme_title"));
  lbl_theme_select->setText(tr_key("theme_label"));
  lbl_ui_lang_title->setText(tr_key("ui_language_title"));
  lbl_ui_lang->setText(tr_key("ui_language"));
  lbl_engine->setText(tr_key("engine_label"));
  rb_fw->setText(caption_text("faster_whisper_desc"));
  rb_ow->setText(caption_text("openai_whisper_desc"));
  lbl_model_hw->setText(tr_key("model_hardware_label"));
  lbl_m_size->setText(tr_key("model_size"));
  model_download_panel->update_i18n();
  lbl_dev->setText(tr_key("device"));
  lbl_prec->setText(tr_key("precision"));
  hardware_notes->update_i18n();
  lbl_a_lang->setText(tr_key("audio_language"));
  lbl_export_opts->setText(tr_key("export_options_label"));
  chk_ts->setText(caption_text("include_timestamps"));
  chk_txt->setText(caption_text("fmt_txt"));
  chk_docx->setText(caption_text("fmt_docx"));
  chk_pdf->setText(caption_text("fmt_pdf"));
  chk_srt->setText(caption_text("fmt_srt"));
  chk_vtt->setText(caption_text("fmt_vtt"));
  chk_json->setText(caption_text("fmt_json"));
}

}  // namespace kelvaro_pro::ui
