#pragma once
// The editor's media panel: plays the source file of a transcription through
// SDL_mixer, after FFmpeg has turned its audio into a temporary WAV file on a
// background thread.
//
// Every load starts a new generation. Only the result of the newest load is
// acted on; an older conversion is killed and its WAV file deleted, whenever
// its result arrives. The conversion threads touch no widget and no mixer:
// they create their WAV file, run FFmpeg, read the WAV header and post a
// ConversionResult, which the interface thread takes every 100 ms.
//
//   auto* player = new MediaPlayerWidget(parent, [](double sec) { highlight(sec); });
//   player->load_file("/media/talk.mp4");   // title: "⏳ Loading media: talk.mp4..."
//   player->play_from(12.0);                // ignored until the media is ready

#include <QFrame>
#include <QString>

#include <atomic>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "kelvaro_pro/audio/conversion_result.h"
#include "kelvaro_pro/audio/thread_safe_queue.h"

class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace kelvaro_pro::audio {
class ChildProcess;
class MixerMusic;
}  // namespace kelvaro_pro::audio

namespace kelvaro_pro::ui {

class MediaPlayerWidget : public QFrame {
  Q_OBJECT

 public:
  using TimeUpdateCallback = std::function<void(double)>;

  static constexpr int RESULT_POLL_MS = 100;
  static constexpr int MONITOR_MS = 200;
  static constexpr int DELETE_RETRY_MS = 250;
  // The seek slider counts milliseconds.
  static constexpr int SEEK_STEPS_PER_SECOND = 1000;
  // Range of the seek slider while no media is ready, in seconds.
  static constexpr int EMPTY_SEEK_RANGE_SEC = 100;
  static constexpr double DEFAULT_VOLUME = 0.8;

  // Opens the audio device unless it is open (a failure is logged and the
  // widget still works, every load then ends with the failed title), builds
  // the panel and arms the 100 ms result poll and the 200 ms playback monitor.
  // `on_time_update_callback` is told the position every 200 ms while playing.
  explicit MediaPlayerWidget(QWidget* parent = nullptr, TimeUpdateCallback on_time_update_callback = {});
  // Does what destroy() does, if it has not been called.
  ~MediaPlayerWidget() override;

  // Starts converting the file; ignored once destroyed, for an empty path or
  // a path where nothing exists (what plays then goes on playing).
  void load_file(const QString& path);
  // Plays from `seconds`, clamped to 0 … total_duration_sec(); ignored while
  // loading or with nothing loaded.
  void play_from(double seconds);
  // Pauses, resumes, or starts from the last offset; ignored while loading or
  // with nothing loaded.
  void toggle_play_pause();
  // Halts playback and returns to 0.
  void stop();
  // Lets go of the file: playback and a running conversion end, the preview
  // is deleted, and the panel shows no file, as before the first load.
  void unload();
  // The playback position in seconds.
  double get_current_seconds() const;
  // Sets the button texts again (and the title while no file was ever loaded).
  void update_i18n();
  // Stops both timers, kills a running conversion, halts playback, deletes
  // every temporary WAV file it knows of and waits for its conversion
  // threads; then schedules the widget's deletion.
  void destroy();

  // Read-only view of the player's state.
  const std::optional<std::filesystem::path>& current_filepath() const { return current_filepath_; }
  const std::optional<std::filesystem::path>& preview_wav_path() const { return preview_wav_path_; }
  double total_duration_sec() const { return total_duration_sec_; }
  double offset_start_sec() const { return offset_start_sec_; }
  bool is_playing() const { return is_playing_; }
  bool is_user_seeking() const { return is_user_seeking_; }
  bool is_loading() const { return is_loading_; }
  bool is_destroyed() const { return _destroyed.load(); }

  QLabel* lbl_title = nullptr;
  QPushButton* btn_play = nullptr;
  QPushButton* btn_stop = nullptr;
  QSlider* slider_seek = nullptr;
  QLabel* lbl_time = nullptr;
  QLabel* lbl_speaker = nullptr;
  QSlider* slider_vol = nullptr;

 signals:
  // Emitted with the position whenever the time-update callback is called.
  void time_updated(double seconds);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct ConversionThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  void _build_widgets();
  void _apply_frame_colours();
  void _set_title(const QString& text);
  void _show_time(double current_sec);
  void _set_seek_value(double seconds);
  void _on_seek_drag(int value);
  // A release of the seek slider: playback goes on from there, or, while
  // paused or stopped, only the position moves (the next play starts there).
  void _on_seek_release();
  void _seek_without_playing(double seconds);
  void _on_volume_change(int value);

  // Raises the generation and kills the FFmpeg of the current one.
  void _cancel_conversion();
  // Unloads the music and deletes the accepted WAV file.
  void _cleanup_preview();
  // Deletes a temporary WAV; a failure other than "missing" is retried once.
  static void _delete_wav(const std::filesystem::path& path);

  // Body of a conversion thread.
  void _run_conversion(std::filesystem::path source, int generation);
  bool _is_stale(int generation) const;

  void _poll_conversion_results();
  void _handle_result(audio::ConversionResult result);
  void _join_finished_threads(bool all);
  void _monitor_playback();
  void _shutdown();

  TimeUpdateCallback on_time_update_callback;
  std::optional<std::filesystem::path> current_filepath_;
  std::optional<std::filesystem::path> preview_wav_path_;
  double total_duration_sec_ = 0.0;
  double offset_start_sec_ = 0.0;
  bool is_playing_ = false;
  bool is_user_seeking_ = false;
  bool is_loading_ = false;

  std::atomic<bool> _destroyed{false};
  std::atomic<int> _load_generation{0};
  audio::ThreadSafeQueue<audio::ConversionResult> _conversion_results;
  std::mutex _process_lock;
  std::shared_ptr<audio::ChildProcess> _ffmpeg_process;  // guarded by _process_lock

  std::unique_ptr<audio::MixerMusic> _music;
  std::list<ConversionThread> _threads;
  QTimer* _poll_timer = nullptr;
  QTimer* _monitor_timer = nullptr;
  bool _shut_down = false;
};

}  // namespace kelvaro_pro::ui
