// Development tool: pictures of the real main window for the documentation,
// in Portuguese (the default) and in English, in the light and the dark
// appearance. Every state shown is one the program reaches itself: the
// window is driven as a user drives it, through a real batch over a small
// demo queue, and only the recogniser is scripted (it answers with fixed
// texts, fails on an undecodable file with the decoder's own message, and
// holds one file at 42 % while the queue is photographed).
//
//   vocalune-pro-screenshots <output folder> [speech sample]
//
// Per language: the queue during the batch, the editor and the settings after
// it, the editor with the transcript of the speech sample ("And so my fellow
// Americans, ...") paused inside its second line, and the translation (its
// consent and its progress), find-and-replace, About and Credits windows over
// it; in Portuguese also the window as it opens. English pictures are named
// "<view>-<theme>.png", Portuguese ones "<view>-pt-<theme>.png". Without the
// sample the pictures of its transcript show the first transcription of the
// batch instead.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QThread>

#include "asr/audio/audio_decoder.h"
#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/ui/components/about_dialog.h"
#include "kelvaro_pro/ui/components/credits_dialog.h"
#include "kelvaro_pro/ui/components/dialogs.h"
#include "kelvaro_pro/ui/components/find_dialog.h"
#include "kelvaro_pro/ui/components/media_player.h"
#include "kelvaro_pro/ui/components/menu_bar.h"
#include "kelvaro_pro/ui/main_window.h"
#include "kelvaro_pro/ui/queue_entry.h"
#include "kelvaro_pro/ui/tabs/tab_config.h"
#include "kelvaro_pro/ui/tabs/tab_editor.h"
#include "kelvaro_pro/ui/tabs/translation_progress_window.h"
#include "kelvaro_pro/ui/tabs/translation_window.h"
#include "kelvaro_pro/ui/tabs/translation_workflow.h"
#include "kelvaro_pro/ui/theme/appearance.h"

namespace fs = std::filesystem;
using kelvaro_pro::config::i18n;
using namespace kelvaro_pro;

namespace {

constexpr const char* kThemes[] = {"Light", "Dark"};
constexpr int kHeldPercent = 42;
constexpr double kInsideSecondLine = 5.4;

void settle() {
  for (int i = 0; i < 10; ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(20);
  }
}

// Runs the event loop until the condition holds (or 20 s pass).
bool settle_until(const std::function<bool()>& condition) {
  QElapsedTimer waited;
  waited.start();
  while (!condition()) {
    if (waited.elapsed() > 20000) return false;
    settle();
  }
  settle();
  return true;
}

// A file of the given size without writing its bytes (sizes show in the rows).
void demo_file(const fs::path& path, std::uintmax_t bytes) {
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, bytes);
}

// A playable file: 16 kHz mono 16-bit PCM silence of the given total size.
void demo_wav(const fs::path& path, std::uint32_t bytes) {
  {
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
  }
  fs::resize_file(path, bytes);
}

// Message boxes are answered at once (the summary of the batch among them);
// the pictures show the window, not a box.
class QuietDialogs : public ui::Dialogs {
 public:
  void show_info(const std::string&, const std::string&) override {}
  void show_warning(const std::string&, const std::string&) override {}
  void show_error(const std::string& title, const std::string& message) override {
    std::cerr << "error box: " << title << ": " << message << "\n";
  }
  bool ask_yes_no(const std::string&, const std::string&) override { return true; }
  std::vector<std::string> open_files(const std::string&, const std::vector<ui::FileFilter>&) override { return {}; }
  std::optional<std::string> open_file(const std::string&, const std::vector<ui::FileFilter>&) override {
    return std::nullopt;
  }
  std::optional<std::string> open_folder(const std::string&) override { return std::nullopt; }
  std::optional<std::string> save_file(const std::string&, const std::vector<ui::FileFilter>&, const std::string&,
                                       const std::string&) override {
    return std::nullopt;
  }
};

// Holds the recogniser inside one file until the pictures of the queue are taken.
struct Hold {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;

  void wait() {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return open; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> guard(lock);
      open = true;
    }
    changed.notify_all();
  }
};

using Segments = std::vector<core::Segment>;

Segments texts_for(const std::string& name) {
  if (name == "jfk.flac")
    return {{0.0, 3.0, " And so my fellow Americans,"},
            {3.0, 7.9, " ask not what your country can do for you,"},
            {7.9, 11.0, " ask what you can do for your country."}};
  if (name == "podcast_episode_12.mp3")
    return {{0.0, 4.2, " Welcome back to the show."},
            {4.2, 9.8, " Today we talk about local speech recognition."},
            {9.8, 15.1, " Everything runs on your own computer."},
            {15.1, 21.4, " No audio ever leaves the machine."}};
  return {{0.0, 3.5, " Good morning, everyone."}, {3.5, 8.0, " Let us begin."}};
}

// The real batch with a scripted recogniser; the export is the real one and
// writes beside the demo files.
ui::BatchBackend scripted_backend(Hold& hold, const std::string& held_name) {
  ui::BatchBackend backend;
  backend.transcribe = [&hold, held_name](const core::TranscriptionRequest&, const std::string& path,
                                          const ui::BatchBackend::ProgressCallback& progress) {
    const std::string name = fs::path(path).filename().string();
    if (name == "voice_memo.wav") asr::decode_audio(path);  // throws the decoder's message
    for (int percent : {12, 27, kHeldPercent}) progress(percent);
    if (name == held_name) hold.wait();
    for (int percent : {63, 90}) progress(percent);
    return std::make_pair(texts_for(name), std::string("en"));
  };
  return backend;
}

QString picture_name(const QString& out_dir, const char* view, const std::string& language, const char* theme) {
  const QString suffix = language == "en" ? QString() : QStringLiteral("-%1").arg(QString::fromStdString(language));
  return QStringLiteral("%1/%2%3-%4.png")
      .arg(out_dir, QString::fromLatin1(view), suffix, QString::fromLatin1(theme).toLower());
}

bool save(const QPixmap& picture, const QString& file) {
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

void use_theme(ui::KelvaroProApp* window, const char* theme) {
  ui::Appearance::set_appearance_mode(theme);
  window->tab_config_view->show_theme_choice(theme);
}

// A picture shows only what the program shows itself: a row transcribes
// exactly while a batch runs, and Start is Cancel then.
bool consistent(ui::KelvaroProApp* window) {
  bool running_row = false;
  for (const auto& entry : window->state().queue_files()) running_row = running_row || entry->status == "RUNNING";
  return running_row == window->state().is_processing();
}

// One tab in both appearances.
bool shoot_tab(ui::KelvaroProApp* window, const QString& out_dir, const std::string& language, int tab,
               const char* view) {
  if (!consistent(window)) {
    std::cerr << "inconsistent state for " << view << ": a running row without a batch, or the reverse\n";
    return false;
  }
  for (const char* theme : kThemes) {
    use_theme(window, theme);
    window->tabview->setCurrentIndex(tab);
    settle();
    if (!save(window->grab(), picture_name(out_dir, view, language, theme))) return false;
  }
  return true;
}

bool wait_for_player(ui::MediaPlayerWidget* player) {
  return settle_until([player] { return !player->is_loading(); });
}

// One language: a fresh window driven from its start to the secondary windows.
bool shoot_language(const std::string& language, const QString& out_dir, const fs::path& media,
                    const std::optional<fs::path>& sample) {
  i18n.set_language(language);
  Hold hold;
  auto* window = new ui::KelvaroProApp(std::make_shared<QuietDialogs>(), scripted_backend(hold, "team_meeting.m4a"));
  window->resize(1040, 760);
  use_theme(window, "Light");
  window->show();
  settle();
  if (language != "en" && !save(window->grab(), picture_name(out_dir, "window", language, "Light"))) return false;

  // ---- the queue while the batch holds the third file at 42 % ----
  std::vector<fs::path> files{media / "podcast_episode_12.mp3", media / "voice_memo.wav", media / "team_meeting.m4a"};
  if (sample) files.push_back(*sample);
  files.push_back(media / "lecture_intro.mp4");
  files.push_back(media / "customer_call.ogg");
  std::shared_ptr<ui::QueueEntry> held;
  for (const fs::path& file : files) {
    auto entry = window->add_file_to_queue(file.string());
    if (file.filename() == "team_meeting.m4a") held = entry;
  }
  window->start_batch_transcription();
  if (!held || !settle_until([&] { return held->progress == kHeldPercent; })) {
    std::cerr << "the batch did not reach the held file\n";
    hold.release();
    return false;
  }
  const bool queue_ok = shoot_tab(window, out_dir, language, 0, "queue");
  hold.release();
  if (!queue_ok || !settle_until([window] { return !window->state().is_processing(); })) return false;

  // ---- after the batch: the first new transcription is open in the editor ----
  ui::TabEditor* editor = window->tab_editor_view;
  ui::MediaPlayerWidget* player = editor->media_player;
  wait_for_player(player);
  if (!shoot_tab(window, out_dir, language, 1, "editor")) return false;
  if (!shoot_tab(window, out_dir, language, 2, "settings")) return false;

  // ---- the speech sample chosen in the editor, paused inside its second line ----
  if (sample) {
    QComboBox* chooser = editor->cb_editor_files;
    for (int i = 0; i < chooser->count(); ++i) {
      if (!chooser->itemText(i).startsWith(QString::fromStdString(sample->filename().string()))) continue;
      chooser->setCurrentIndex(i);
      emit chooser->textActivated(chooser->itemText(i));
    }
    wait_for_player(player);
    if (player->total_duration_sec() > 0.0) {
      player->play_from(kInsideSecondLine);
      for (int i = 0; i < 3; ++i) settle();
      if (player->is_playing()) player->toggle_play_pause();
      settle();
      editor->_on_player_time_update(player->get_current_seconds());
    }
    if (editor->active_line_number() != 2) std::cerr << "warning: the highlighted line is not the second one\n";
  }

  for (const char* theme : kThemes) {
    use_theme(window, theme);
    window->tabview->setCurrentIndex(1);
    settle();
    if (!save(window->grab(), picture_name(out_dir, "editor-transcript", language, theme))) return false;

    if (ui::TranslationWindow* dialog = ui::_open_translation_dialog(*window)) {
      settle();
      const bool ok = save(with_window_over(window, dialog), picture_name(out_dir, "translation", language, theme));
      dialog->close();
      settle();
      if (!ok) return false;
    }
    {
      auto* progress = new ui::TranslationProgressWindow(window->secondary_window_owner());
      progress->set_progress(42);
      progress->show();
      settle();
      const bool ok =
          save(with_window_over(window, progress), picture_name(out_dir, "translation-progress", language, theme));
      progress->close();
      settle();
      if (!ok) return false;
    }

    window->app_menu_bar->_open_find();
    settle();
    if (auto* find = newest_child<ui::FindReplaceDialog>(window)) {
      find->entry_find->setText(QStringLiteral("country"));
      find->entry_replace->setText(QStringLiteral("nation"));
      find->btn_find_next->click();
      settle();
      const bool ok = save(with_window_over(window, find), picture_name(out_dir, "find-replace", language, theme));
      find->close();
      QTextCursor cursor = editor->txt_editor->textCursor();
      cursor.clearSelection();
      editor->txt_editor->setTextCursor(cursor);
      settle();
      if (!ok) return false;
    }

    window->app_menu_bar->_open_about();
    settle();
    if (auto* about = newest_child<ui::AboutDialog>(window)) {
      const bool ok = save(with_window_over(window, about), picture_name(out_dir, "about", language, theme));
      about->close();
      settle();
      if (!ok) return false;
    }

    window->app_menu_bar->_open_credits();
    settle();
    if (auto* credits = newest_child<ui::CreditsDialog>(window)) {
      const bool ok = save(with_window_over(window, credits), picture_name(out_dir, "credits", language, theme));
      credits->close();
      settle();
      if (!ok) return false;
    }
  }
  window->state().set_project_dirty(false);
  window->state().set_editor_dirty(false);
  window->destroy();
  settle();
  return true;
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

  bool ok = true;
  for (const std::string language : {"pt", "en"}) {
    // Each language writes its outputs into a folder of its own.
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/Vocalune-XXXXXX"));
    const fs::path media = fs::path(tmp.path().toStdString()) / "Interviews";
    fs::create_directories(media);
    demo_wav(media / "podcast_episode_12.mp3", 44 + 32000 * 22);  // 22 s, as its transcript
    demo_file(media / "voice_memo.wav", 730'000);
    demo_file(media / "team_meeting.m4a", 6'200'000);
    demo_file(media / "lecture_intro.mp4", 48'900'000);
    demo_file(media / "customer_call.ogg", 2'100'000);

    std::optional<fs::path> sample;
    std::error_code ec;
    if (argc >= 3 && fs::exists(argv[2], ec)) {
      sample = media / "jfk.flac";
      fs::copy_file(argv[2], *sample, fs::copy_options::overwrite_existing, ec);
      if (ec) sample.reset();
    }
    if (!sample) std::cerr << "no speech sample; its pictures show the first transcription\n";
    ok = shoot_language(language, out_dir, media, sample) && ok;
  }
  return ok ? 0 : 1;
}
