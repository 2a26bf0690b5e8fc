#pragma once
// The editor view: a chooser of finished results and the text box that shows
// the chosen one. The media player and the editor's command buttons are
// attached here as they are built.

#include <string>

#include <QFrame>

class QComboBox;
class QLabel;
class QPlainTextEdit;

namespace kelvaro_pro::ui {

class KelvaroProApp;

class TabEditor : public QFrame {
    Q_OBJECT
public:
    TabEditor(QWidget* parent, KelvaroProApp* app_controller);

    // Replaces the whole text and the undo history; not a user edit.
    void set_editor_text(const std::string& text);
    // The whole text as shown.
    std::string editor_text() const;
    // Hands a media file to the player, once there is one.
    void load_media(const std::string& path);
    const std::string& last_loaded_media() const { return _last_loaded_media; }

    void update_i18n();

    KelvaroProApp* app = nullptr;
    QLabel* lbl_select = nullptr;
    QComboBox* cb_editor_files = nullptr;
    QPlainTextEdit* txt_editor = nullptr;

private:
    bool _setting_text = false;
    std::string _last_loaded_media;
};

}  // namespace kelvaro_pro::ui
