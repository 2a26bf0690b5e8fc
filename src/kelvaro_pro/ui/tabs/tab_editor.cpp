#include "kelvaro_pro/ui/tabs/tab_editor.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/ui/main_window.h"

namespace kelvaro_pro::ui {

using kelvaro_pro::config::i18n;

TabEditor::TabEditor(QWidget* parent, KelvaroProApp* app_controller)
    : QFrame(parent), app(app_controller) {
    setObjectName(QStringLiteral("TabEditor"));

    lbl_select = new QLabel(QString::fromStdString(i18n.get("select_file")), this);
    cb_editor_files = new QComboBox(this);
    cb_editor_files->setMinimumWidth(360);
    cb_editor_files->addItem(QString::fromStdString(i18n.get("no_file")));

    txt_editor = new QPlainTextEdit(this);
    QFont editor_font = txt_editor->font();
    editor_font.setPixelSize(12);
    txt_editor->setFont(editor_font);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(lbl_select);
    top->addWidget(cb_editor_files, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    layout->addLayout(top);
    layout->addWidget(txt_editor, 1);

    connect(cb_editor_files, &QComboBox::textActivated, this,
            [this](const QString& label) { app->on_select_editor_file(label.toStdString()); });
    connect(txt_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (!_setting_text) app->mark_editor_dirty();
    });
}

void TabEditor::set_editor_text(const std::string& text) {
    _setting_text = true;
    txt_editor->setPlainText(QString::fromStdString(text));  // also resets undo/redo
    _setting_text = false;
}

std::string TabEditor::editor_text() const { return txt_editor->toPlainText().toStdString(); }

void TabEditor::load_media(const std::string& path) { _last_loaded_media = path; }

void TabEditor::update_i18n() {
    lbl_select->setText(QString::fromStdString(i18n.get("select_file")));
}

}  // namespace kelvaro_pro::ui
