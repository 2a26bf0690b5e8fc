// Development tool: builds the real main window with a small demo queue and
// saves a picture of each tab in the light and the dark appearance, then of
// the editor with a timed transcription playing (one line highlighted), and
// of the translation, find-and-replace and About windows over the editor.
//
//   vocalune-pro-screenshots <output folder> [speech sample]
//
// The speech sample is a recording of the sentence transcribed below ("And so
// my fellow Americans, ..."); without it the editor shows the transcript with
// an empty player.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <cstdint>
#include <string>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QTemporaryDir>
#include <QThread>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/ui/components/about_dialog.h"
#include "kelvaro_pro/ui/components/find_dialog.h"
#include "kelvaro_pro/ui/components/media_player.h"
#include "kelvaro_pro/ui/components/menu_bar.h"
#include "kelvaro_pro/ui/components/queue_widget.h"
#include "kelvaro_pro/ui/main_window.h"
#include "kelvaro_pro/ui/tabs/tab_config.h"
#include "kelvaro_pro/ui/tabs/tab_editor.h"
#include "kelvaro_pro/ui/tabs/translation_window.h"
#include "kelvaro_pro/ui/tabs/translation_workflow.h"
#include "kelvaro_pro/ui/theme/appearance.h"

namespace fs = std::filesystem;
using kelvaro_pro::config::i18n;
using namespace kelvaro_pro;

namespace {

void settle() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

void demo_file(const fs::path& path, std::size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    out << std::string(bytes, '\0');
}

// A playable file: 16 kHz mono 16-bit PCM silence of the given total size.
void demo_wav(const fs::path& path, std::uint32_t bytes) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t data = bytes - 44;
    out << "RIFF";
    u32(36 + data);
    out << "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    out << "data";
    u32(data);
    out << std::string(data, '\0');
}

bool save(const QPixmap& picture, const QString& out_dir, const char* name, const std::string& theme) {
    const QString file = QStringLiteral("%1/%2-%3.png")
                             .arg(out_dir, QString::fromLatin1(name), QString::fromStdString(theme).toLower());
    if (!picture.save(file)) {
        std::cerr << "could not save " << file.toStdString() << "\n";
        return false;
    }
    std::cout << file.toStdString() << "\n";
    return true;
}

// The main window with a top-level window drawn over it where it stands. The
// virtual X server has no window manager, so a plain title bar with the
// window's title and a soft shadow stand in for the frame it would draw.
QPixmap with_window_over(QWidget* main_window, QWidget* top) {
    QPixmap base = main_window->grab();
    const QPixmap inner = top->grab();
    constexpr int kTitle = 28;
    const QSize framed(inner.width(), inner.height() + kTitle);
    QPoint at = top->geometry().topLeft() - main_window->geometry().topLeft() - QPoint(0, kTitle);
    at.setX(std::clamp(at.x(), 12, std::max(12, base.width() - framed.width() - 12)));
    at.setY(std::clamp(at.y(), 12, std::max(12, base.height() - framed.height() - 12)));

    const bool dark = ui::Appearance::is_dark();
    QPainter painter(&base);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 10; i > 0; --i) {  // shadow
        QPainterPath path;
        path.addRoundedRect(QRectF(QRect(at, framed)).adjusted(-i, -i + 4, i, i + 4), 8 + i, 8 + i);
        painter.fillPath(path, QColor(0, 0, 0, dark ? 14 : 7));
    }
    const QRect title_bar(at, QSize(framed.width(), kTitle));
    painter.fillRect(title_bar, dark ? QColor("#1f1f1f") : QColor("#e4e4e7"));
    painter.setPen(dark ? QColor("#e5e5e5") : QColor("#27272a"));
    QFont title_font = top->font();
    title_font.setPixelSize(13);
    title_font.setBold(true);
    painter.setFont(title_font);
    painter.drawText(title_bar, Qt::AlignCenter, top->windowTitle());
    painter.drawPixmap(at + QPoint(0, kTitle), inner);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(dark ? QColor("#52525b") : QColor("#a1a1aa"));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(at, framed).adjusted(0, 0, -1, -1));
    return base;
}

template <typename Window>
Window* newest_child(QWidget* owner) {
    const auto found = owner->findChildren<Window*>();
    return found.isEmpty() ? nullptr : found.back();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: vocalune-pro-screenshots <output folder> [speech sample]\n";
        return 2;
    }
    const QString out_dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out_dir);
    QApplication app(argc, argv);
    i18n.set_language("en");

    QTemporaryDir tmp;
    const fs::path media = fs::path(tmp.path().toStdString()) / "Interviews";
    fs::create_directories(media);
    const std::pair<const char*, std::size_t> files[] = {
        {"podcast_episode_12.mp3", 18'400'000}, {"team_meeting.m4a", 6'200'000},
        {"lecture_intro.mp4", 48'900'000},      {"voice_memo.wav", 730'000},
        {"customer_call.ogg", 2'100'000}};
    for (const auto& [name, size] : files) demo_file(media / name, size);
    demo_wav(media / files[0].first, static_cast<std::uint32_t>(files[0].second));

    auto* window = new ui::KelvaroProApp();
    window->resize(1040, 760);
    window->show();
    settle();

    std::vector<std::shared_ptr<ui::QueueEntry>> entries;
    for (const auto& [name, size] : files) entries.push_back(window->add_file_to_queue((media / name).string()));
    window->_set_item_state(*entries[0]->id, "COMPLETED");
    window->_set_item_running(*entries[1]->id, 2, 5);
    window->_set_item_progress(*entries[1]->id, 42);
    window->_set_item_state(*entries[3]->id, "ERROR", "Não foi possível decodificar o arquivo de mídia.",
                            "transcription");

    core::TranscriptionResult result;
    result.id = "0123456789abcdef0123456789abcdef";
    result.display_name = "podcast_episode_12.mp3 (" + media.string() + ")";
    result.segments = {{0.0, 4.2, " Welcome back to the show."},
                       {4.2, 9.8, " Today we talk about local speech recognition."},
                       {9.8, 15.1, " Everything runs on your own computer."},
                       {15.1, 21.4, " No audio ever leaves the machine."}};
    result.language = "en";
    result.original_path = (media / "podcast_episode_12.mp3").string();
    window->transcriptions_results[result.id] = result;
    window->select_result(result.id);
    window->project_dirty = false;
    for (int i = 0; i < 10; ++i) settle();  // the player prepares its preview
    window->lbl_global_status->setText(QString::fromStdString(i18n.get("ready")));

    const char* tab_names[] = {"queue", "editor", "settings"};
    for (const char* theme : {"Light", "Dark"}) {
        ui::Appearance::set_appearance_mode(theme);
        window->tab_config_view->show_theme_choice(theme);
        for (int tab = 0; tab < 3; ++tab) {
            window->tabview->setCurrentIndex(tab);
            settle();
            const QString file = QStringLiteral("%1/%2-%3.png")
                                     .arg(out_dir, QString::fromLatin1(tab_names[tab]),
                                          QString::fromLatin1(theme).toLower());
            if (!window->grab().save(file)) {
                std::cerr << "could not save " << file.toStdString() << "\n";
                return 1;
            }
            std::cout << file.toStdString() << "\n";
        }
    }
    // ---- the editor with a timed transcription of the speech sample ----
    fs::path sample = argc >= 3 ? fs::path(argv[2]) : fs::path("jfk.flac");
    std::error_code ec;
    const bool have_sample = argc >= 3 && fs::exists(sample, ec);
    if (have_sample) {
        const fs::path copy = media / sample.filename();
        fs::copy_file(sample, copy, fs::copy_options::overwrite_existing, ec);
        if (!ec) sample = copy;
    } else {
        std::cerr << "no sample media at " << sample << "; the player stays empty\n";
    }
    core::TranscriptionResult speech;
    speech.id = "fedcba9876543210fedcba9876543210";
    speech.display_name = sample.filename().string() + " (" + sample.parent_path().string() + ")";
    speech.segments = {{0.0, 3.0, " And so my fellow Americans,"},
                       {3.0, 7.9, " ask not what your country can do for you,"},
                       {7.9, 11.0, " ask what you can do for your country."}};
    speech.language = "en";
    speech.original_path = sample.string();
    window->transcriptions_results[speech.id] = speech;
    window->tabview->setCurrentIndex(1);
    window->select_result(speech.id);
    window->project_dirty = false;
    ui::TabEditor* editor = window->tab_editor_view;
    ui::MediaPlayerWidget* player = editor->media_player;
    QElapsedTimer waited;
    waited.start();
    while (have_sample && (player->is_loading() || player->total_duration_sec() <= 0.0) &&
           waited.elapsed() < 15000)
        settle();
    constexpr double kInsideSecondLine = 5.4;
    if (player->total_duration_sec() > 0.0) {
        // Play a moment inside the second line, then pause there.
        player->play_from(kInsideSecondLine);
        for (int i = 0; i < 3; ++i) settle();
        if (player->is_playing()) player->toggle_play_pause();
        settle();
    }
    editor->_on_player_time_update(std::max(kInsideSecondLine, player->get_current_seconds()));
    window->lbl_global_status->setText(QString::fromStdString(i18n.get("ready")));
    if (editor->active_line_number() != 2)
        std::cerr << "warning: the highlighted line is not the second one\n";

    for (const char* theme : {"Light", "Dark"}) {
        ui::Appearance::set_appearance_mode(theme);
        window->tab_config_view->show_theme_choice(theme);
        window->tabview->setCurrentIndex(1);
        settle();
        if (!save(window->grab(), out_dir, "editor-transcript", theme)) return 1;

        if (ui::TranslationWindow* dialog = ui::_open_translation_dialog(*window)) {
            settle();
            const bool ok = save(with_window_over(window, dialog), out_dir, "translation", theme);
            dialog->close();
            settle();
            if (!ok) return 1;
        }

        window->app_menu_bar->_open_find();
        settle();
        if (auto* find = newest_child<ui::FindReplaceDialog>(window)) {
            find->entry_find->setText(QStringLiteral("country"));
            find->entry_replace->setText(QStringLiteral("nation"));
            find->btn_find_next->click();
            settle();
            const bool ok = save(with_window_over(window, find), out_dir, "find-replace", theme);
            find->close();
            QTextCursor cursor = editor->txt_editor->textCursor();
            cursor.clearSelection();
            editor->txt_editor->setTextCursor(cursor);
            settle();
            if (!ok) return 1;
        }

        window->app_menu_bar->_open_about();
        settle();
        if (auto* about = newest_child<ui::AboutDialog>(window)) {
            const bool ok = save(with_window_over(window, about), out_dir, "about", theme);
            about->close();
            settle();
            if (!ok) return 1;
        }
    }

    window->destroy();
    settle();
    return 0;
}
