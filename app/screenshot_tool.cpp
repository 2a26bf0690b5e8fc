// Development tool: builds the real main window with a small demo queue and
// saves a picture of each tab in the light and the dark appearance.
//
//   vocalune-pro-screenshots <output folder>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <cstdint>
#include <string>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/ui/components/queue_widget.h"
#include "kelvaro_pro/ui/main_window.h"
#include "kelvaro_pro/ui/tabs/tab_config.h"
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: vocalune-pro-screenshots <output folder>\n";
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
    window->destroy();
    settle();
    return 0;
}
