/*
 * Plays a preview of a media file: FFmpeg converts it to a temporary WAV on a worker thread, and
 * the mixer plays that WAV. load_file() starts the worker, which pushes its result into a queue; a
 * timer on the widget's own thread takes it out, so the workers never touch a widget. Loading,
 * unloading and shutdown raise a generation number, and a result with an older number is dropped
 * and its WAV deleted. is_playing_ and offset_start_sec_ hold the playback state, and a second
 * timer moves the slider and reports the time.
 */
#include "kelvaro_pro/ui/components/media_player.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/core/exporters.h"
#include "kelvaro_pro/ui/components/caption_button.h"
#include "kelvaro_pro/ui/components/seek_slider.h"
#include "kelvaro_pro/audio/child_process.h"
#include "kelvaro_pro/audio/mixer_audio_device.h"
#include "kelvaro_pro/audio/mixer_music.h"
#include "kelvaro_pro/audio/wav_conversion.h"
#include "kelvaro_pro/audio/wav_header_reader.h"

namespace kelvaro_pro::ui {
namespace {

using kelvaro_pro::config::fill_placeholders;
using kelvaro_pro::config::i18n;

// The logger is fetched on first use and kept; initialising a local static is thread-safe.
const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = kelvaro_pro::config::get_logger("kelvaro_pro.ui.components.media_player");
  return log;
}

QString text(const std::string& key) { return QString::fromStdString(i18n.get(key)); }

std::filesystem::path to_fs_path(const QString& path) {
  return std::filesystem::path(QFile::encodeName(path).toStdString());
}

std::string base_name(const std::filesystem::path& path) { return path.filename().string(); }

QString named_text(const std::string& key, const std::filesystem::path& path) {
  return QString::fromStdString(fill_placeholders(i18n.get(key), {{"name", base_name(path)}}));
}

// Deletion on a conversion thread: nothing holds the file there, and a
// failure is not worth a retry.
void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// A time that the formatter refuses is shown as "00:00", so a bad value can't break the display.
QString timestamp(double seconds) {
  try {
    return QString::fromStdString(kelvaro_pro::core::format_timestamp(seconds));
  } catch (const std::exception&) {
    return QStringLiteral("00:00");
  }
}

// Light and dark backgrounds of the panel ("gray85" / "gray18").
constexpr const char* LIGHT_BACKGROUND = "#d9d9d9";
constexpr const char* DARK_BACKGROUND = "#2e2e2e";

}  // namespace

MediaPlayerWidget::MediaPlayerWidget(QWidget* parent, TimeUpdateCallback on_time_update_callback)
    : QFrame(parent), on_time_update_callback(std::move(on_time_update_callback)) {
  // A computer without a working audio device still gets the widget; the failure is only logged.
  try {
    audio::MixerAudioDevice::ensure_open();
  } catch (const std::exception& ex) {
    kelvaro_pro::config::log_exception(logger(), "Falha ao abrir o dispositivo de áudio do mixer", ex);
  }

  _build_widgets();

  _poll_timer = new QTimer(this);
  // Both timers are single-shot and are started again at the end of their own handler, so a slow
  // run delays the next one and runs can't pile up.
  _poll_timer->setSingleShot(true);
  connect(_poll_timer, &QTimer::timeout, this, &MediaPlayerWidget::_poll_conversion_results);
  _poll_timer->start(RESULT_POLL_MS);

  _monitor_timer = new QTimer(this);
  _monitor_timer->setSingleShot(true);
  connect(_monitor_timer, &QTimer::timeout, this, &MediaPlayerWidget::_monitor_playback);
  _monitor_timer->start(MONITOR_MS);
}

// The child widgets still exist at this point, as Qt deletes them in the base destructor, so the
// stop() inside _shutdown() can still write to them.
MediaPlayerWidget::~MediaPlayerWidget() { _shutdown(); }

void MediaPlayerWidget::_build_widgets() {
  // The style sheet selects the frame by this name, so the two must stay the same.
  setObjectName(QStringLiteral("MediaPlayerWidget"));
  setAttribute(Qt::WA_StyledBackground, true);
  _apply_frame_colours();

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  lbl_title = new QLabel(this);
  QFont title_font = lbl_title->font();
  title_font.setPixelSize(12);
  title_font.setBold(true);
  lbl_title->setFont(title_font);
  lbl_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lbl_title->setContentsMargins(12, 6, 12, 2);
  outer->addWidget(lbl_title);

  auto* controls = new QWidget(this);
  auto* row = new QHBoxLayout(controls);
  row->setContentsMargins(10, 0, 10, 6);
  row->setSpacing(0);
  outer->addWidget(controls);

  btn_play = new CaptionButton(QString(), 70, controls);  // grows with longer labels
  btn_play->setFixedHeight(30);
  btn_stop = new CaptionButton(QString(), 70, controls);
  btn_stop->setFixedHeight(30);
  row->addWidget(btn_play);
  row->addSpacing(8);
  row->addWidget(btn_stop);
  row->addSpacing(12);

  slider_seek = new SeekSlider(Qt::Horizontal, controls);
  // The slider counts in fractions of a second, SEEK_STEPS_PER_SECOND to each; an empty player
  // gets a placeholder range.
  slider_seek->setRange(0, EMPTY_SEEK_RANGE_SEC * SEEK_STEPS_PER_SECOND);
  slider_seek->setValue(0);
  slider_seek->setSingleStep(SEEK_STEPS_PER_SECOND);
  slider_seek->setPageStep(5 * SEEK_STEPS_PER_SECOND);
  // Lets eventFilter() see the mouse release that ends a seek.
  slider_seek->installEventFilter(this);
  row->addWidget(slider_seek, 1);
  row->addSpacing(6);

  lbl_time = new QLabel(QStringLiteral("00:00 / 00:00"), controls);
  QFont time_font = lbl_time->font();
  time_font.setPixelSize(11);
  lbl_time->setFont(time_font);
  row->addWidget(lbl_time);
  row->addSpacing(12);

  lbl_speaker = new QLabel(QStringLiteral("🔊"), controls);
  QFont speaker_font = lbl_speaker->font();
  speaker_font.setPixelSize(12);
  lbl_speaker->setFont(speaker_font);
  row->addWidget(lbl_speaker);
  row->addSpacing(4);

  slider_vol = new QSlider(Qt::Horizontal, controls);
  slider_vol->setRange(0, 100);
  slider_vol->setValue(static_cast<int>(std::lround(DEFAULT_VOLUME * 100)));
  slider_vol->setFixedWidth(70);
  row->addWidget(slider_vol);

  // Connected after the sliders have their starting values, so building the widget doesn't call
  // the mixer. The volume is applied when a preview is loaded.
  connect(btn_play, &QPushButton::clicked, this, [this] { toggle_play_pause(); });
  connect(btn_stop, &QPushButton::clicked, this, [this] { stop(); });
  connect(slider_seek, &QSlider::sliderMoved, this, &MediaPlayerWidget::_on_seek_drag);
  connect(slider_vol, &QSlider::valueChanged, this, &MediaPlayerWidget::_on_volume_change);

  update_i18n();
}

void MediaPlayerWidget::_apply_frame_colours() {
  // Follows the application's palette, which the main window switches
  // between its light and dark appearance.
  const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
  // Naming the object in the selector keeps the rule off the child frames, such as the labels. A
  // window colour of lightness 46 gives the dark background, one of 217 the light one.
  const QString sheet = QStringLiteral("QFrame#MediaPlayerWidget { background-color: %1; border-radius: 8px; }")
                            .arg(QLatin1String(dark ? DARK_BACKGROUND : LIGHT_BACKGROUND));
  // Setting a sheet can raise further change events that lead back here; the comparison ends that
  // loop and saves needless restyling.
  if (styleSheet() != sheet) setStyleSheet(sheet);
}

void MediaPlayerWidget::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
    _apply_frame_colours();
  }
  QFrame::changeEvent(event);
}

void MediaPlayerWidget::_set_title(const QString& title) {
  if (lbl_title != nullptr) lbl_title->setText(title);
}

void MediaPlayerWidget::_show_time(double current_sec) {
  if (lbl_time == nullptr) return;
  lbl_time->setText(timestamp(current_sec) + QStringLiteral(" / ") + timestamp(total_duration_sec_));
}

void MediaPlayerWidget::_set_seek_value(double seconds) {
  if (slider_seek == nullptr) return;
  slider_seek->setValue(static_cast<int>(std::lround(seconds * SEEK_STEPS_PER_SECOND)));
}

void MediaPlayerWidget::update_i18n() {
  // Only an empty player gets the general title. Once a file is set, its loading, ready or failed
  // title is left alone.
  if (!current_filepath_) _set_title(QStringLiteral("🎵 ") + text("media_player"));
  if (btn_stop != nullptr) btn_stop->setText(QStringLiteral("⏹️ ") + text("stop"));
  if (btn_play != nullptr) {
    btn_play->setText(is_playing_ ? QStringLiteral("⏸️ ") + text("pause")
                                  : QStringLiteral("▶️ ") + text("play"));
  }
}

// ---------------------------------------------------------------- loading

void MediaPlayerWidget::load_file(const QString& path) {
  if (_destroyed.load() || path.isEmpty()) return;
  const std::filesystem::path source = to_fs_path(path);
  std::error_code ec;
  if (!std::filesystem::exists(source, ec)) return;

  // The order matters: stop() halts the mixer only while _music is held, and _cleanup_preview()
  // lets _music go.
  stop();
  _cancel_conversion();
  _cleanup_preview();

  // Nothing of the previous file stays on show while this one loads, or if it fails.
  total_duration_sec_ = 0.0;
  slider_seek->setValue(0);
  _show_time(0.0);

  // Read after _cancel_conversion() has raised the number, so this load owns the new value and
  // earlier workers are stale.
  const int generation = _load_generation.load();
  current_filepath_ = source;
  is_loading_ = true;
  _set_title(QStringLiteral("⏳ ") + named_text("loading_media", source));

  // Shared by the worker and its entry in _threads. The worker sets it as its last act, which lets
  // the poll timer join the thread without waiting for a conversion.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread worker([this, source, generation, finished] {
    _run_conversion(source, generation);
    finished->store(true);
  });
  _threads.push_back(ConversionThread{std::move(worker), std::move(finished)});
}

void MediaPlayerWidget::unload() {
  if (_destroyed.load()) return;
  stop();
  // Raises the generation first, so a conversion that ends during the unload can't bring its file
  // back.
  _cancel_conversion();
  _cleanup_preview();
  current_filepath_.reset();
  is_loading_ = false;
  total_duration_sec_ = 0.0;
  slider_seek->setRange(0, EMPTY_SEEK_RANGE_SEC * SEEK_STEPS_PER_SECOND);
  slider_seek->setValue(0);
  _show_time(0.0);
  update_i18n();  // the title of an empty player
}

// Raising the number before taking the lock closes the gap with a worker that is just starting
// FFmpeg. Either the worker has already stored its process and it is terminated here, or it takes
// the lock later, sees the new number and terminates the process itself.
void MediaPlayerWidget::_cancel_conversion() {
  _load_generation.fetch_add(1);
  std::shared_ptr<audio::ChildProcess> process;
  {
    std::lock_guard lock(_process_lock);
    // The copy keeps the process object alive after the lock is released, even if the worker
    // clears the member meanwhile.
    process = _ffmpeg_process;
  }
  if (process && process->running()) process->terminate();
}

void MediaPlayerWidget::_cleanup_preview() {
  // The music is released before its file is deleted, as an open file may refuse deletion. The
  // exchange empties the path, so a second call does nothing.
  _music.reset();
  if (auto wav = std::exchange(preview_wav_path_, std::nullopt)) _delete_wav(*wav);
}

// A file that can't be deleted yet is tried once more after DELETE_RETRY_MS, and a second failure
// is ignored. The retry holds only the path, not the widget, so it can run after the widget is
// gone. It needs an event loop, which is why the workers use remove_quietly() instead.
void MediaPlayerWidget::_delete_wav(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    QTimer::singleShot(DELETE_RETRY_MS, [path] {
      std::error_code again;
      std::filesystem::remove(path, again);
    });
  }
}

bool MediaPlayerWidget::_is_stale(int generation) const {
  return _load_generation.load() != generation || _destroyed.load();
}

// Runs on the worker thread. It ends in one of two ways: a result is pushed and the WAV passes to
// the receiver, or the load is stale and the WAV is deleted here.
void MediaPlayerWidget::_run_conversion(std::filesystem::path source, int generation) {
  // Declared outside the try block so that the handlers can delete or hand over a file that was
  // created before the failure.
  std::optional<std::filesystem::path> wav;
  try {
    wav = audio::WavConversion::create_temporary_wav();
    auto process = std::make_shared<audio::ChildProcess>(audio::WavConversion::ffmpeg_arguments(source, *wav));
    {
      std::lock_guard lock(_process_lock);
      // Checked under the same lock that _cancel_conversion() takes, so a cancelled process is
      // never stored.
      if (_load_generation.load() != generation) {
        process->terminate();
      } else {
        _ffmpeg_process = process;
      }
    }
    const int exit_code = process->wait();
    {
      std::lock_guard lock(_process_lock);
      // A newer load may have stored its own process by now; that one must stay.
      if (_ffmpeg_process == process) _ffmpeg_process.reset();
    }
    if (exit_code != 0) throw std::runtime_error("FFmpeg terminou com código " + std::to_string(exit_code));
    const double duration = audio::WavHeaderReader::read(*wav).duration_sec();

    // A load can still become stale between this check and the push; _handle_result() compares the
    // number again and deletes the WAV then.
    if (_is_stale(generation)) {
      remove_quietly(*wav);
      return;
    }
    _conversion_results.push(audio::ConversionResult{generation, source, wav, duration, std::nullopt});
  } catch (const std::exception& ex) {
    // A terminated FFmpeg normally arrives here through its exit code. The load is then stale, so
    // it ends silently and no failure is shown for a file the user has left.
    if (_is_stale(generation)) {
      if (wav) remove_quietly(*wav);
      return;
    }
    _conversion_results.push(audio::ConversionResult{generation, source, wav, 0.0, std::string(ex.what())});
  } catch (...) {
    // An exception that left the thread function would end the whole program, so unknown types are
    // turned into a result too.
    if (_is_stale(generation)) {
      if (wav) remove_quietly(*wav);
      return;
    }
    _conversion_results.push(audio::ConversionResult{generation, source, wav, 0.0, std::string("erro desconhecido")});
  }
}

void MediaPlayerWidget::_poll_conversion_results() {
  while (auto result = _conversion_results.try_pop()) _handle_result(std::move(*result));
  // Joins only the workers that have set their flag, so the interface isn't held up by a running
  // conversion.
  _join_finished_threads(false);
  if (!_destroyed.load()) _poll_timer->start(RESULT_POLL_MS);
}

void MediaPlayerWidget::_handle_result(audio::ConversionResult result) {
  // With number 4 current, a result from load 3 is dropped here. Its WAV has no other owner and is
  // deleted at once.
  if (result.generation != _load_generation.load() || !current_filepath_ || result.source_path != *current_filepath_) {
    if (result.wav_path) _delete_wav(*result.wav_path);
    return;
  }
  const std::string name = base_name(result.source_path);
  const QString failed_title = QStringLiteral("⚠️ ") + named_text("media_failed", result.source_path);

  if (result.error) {
    logger()->warn("Falha do FFmpeg ao preparar {}: {}", name, *result.error);
    // A failed conversion can leave a partial WAV, so the error result carries the path as well.
    if (result.wav_path) _delete_wav(*result.wav_path);
    is_loading_ = false;
    _set_title(failed_title);
    return;
  }

  try {
    // Stored before the mixer opens the file; if opening fails, the handler below releases the
    // music, deletes the file and empties the path again.
    preview_wav_path_ = result.wav_path;
    total_duration_sec_ = result.duration_sec;
    if (!preview_wav_path_) throw std::runtime_error("sem arquivo WAV");
    _music = std::make_unique<audio::MixerMusic>(*preview_wav_path_);
    try {
      audio::MixerMusic::set_volume(static_cast<double>(slider_vol->value()) / 100.0);
    } catch (...) {
      // The volume is a preference: the preview still plays at the mixer's volume.
      kelvaro_pro::config::log_ignored_exception(logger(), "Falha ao ajustar o volume da prévia");
    }
    // At least one second, so the slider never has an empty range: a clip of 0.4 s gets a slider
    // of 1 s, while play_from() still limits the position to 0.4.
    const double range = std::max(1.0, total_duration_sec_);
    slider_seek->setRange(0, static_cast<int>(std::lround(range * SEEK_STEPS_PER_SECOND)));
    slider_seek->setValue(0);
    _show_time(0.0);
    is_loading_ = false;
    _set_title(QStringLiteral("🎵 ") + named_text("media_ready", result.source_path));
  } catch (const std::exception& ex) {
    kelvaro_pro::config::log_exception(logger(), "Falha ao carregar no mixer a prévia de " + name, ex);
    _music.reset();
    if (result.wav_path) _delete_wav(*result.wav_path);
    preview_wav_path_.reset();
    is_loading_ = false;
    _set_title(failed_title);
  }
}

// With `all` set it waits for each worker, which must happen before the widget goes, as the
// workers use its members. Otherwise it takes only those already flagged as finished.
void MediaPlayerWidget::_join_finished_threads(bool all) {
  for (auto it = _threads.begin(); it != _threads.end();) {
    if (all || it->finished->load()) {
      if (it->thread.joinable()) it->thread.join();
      // erase() returns the next entry, so the iterator is advanced only in the other branch.
      it = _threads.erase(it);
    } else {
      ++it;
    }
  }
}

// ---------------------------------------------------------------- playback

void MediaPlayerWidget::play_from(double seconds) {
  if (is_loading_ || !preview_wav_path_ || !_music) return;
  // NaN would pass through clamp unchanged, so a value that isn't finite becomes 0. With a preview
  // of 90 s, 120 becomes 90 and -3 becomes 0.
  const double wanted = std::isfinite(seconds) ? seconds : 0.0;
  offset_start_sec_ = std::clamp(wanted, 0.0, total_duration_sec_);
  try {
    _music->play_from(offset_start_sec_);
    // Set only after the mixer call succeeded; on an exception the flag and the button keep their
    // earlier state.
    is_playing_ = true;
    _set_seek_value(offset_start_sec_);
    _show_time(offset_start_sec_);
    update_i18n();
  } catch (const std::exception& ex) {
    kelvaro_pro::config::log_exception(logger(), "Erro ao reproduzir mídia", ex);
  }
}

void MediaPlayerWidget::toggle_play_pause() {
  if (is_loading_ || !preview_wav_path_ || !_music) return;
  try {
    if (is_playing_) {
      audio::MixerMusic::pause();
      is_playing_ = false;
    } else {
      // A paused stream still counts as active and goes on where it was. After a stop, the end of
      // the media or a seek while paused there is none, so playback starts anew at
      // offset_start_sec_.
      if (audio::MixerMusic::active()) {
        audio::MixerMusic::resume();
      } else {
        _music->play_from(offset_start_sec_);
      }
      is_playing_ = true;
    }
  } catch (const std::exception& ex) {
    kelvaro_pro::config::log_exception(logger(), "Erro ao reproduzir mídia", ex);
  }
  update_i18n();
}

void MediaPlayerWidget::stop() {
  if (_music) audio::MixerMusic::halt();
  is_playing_ = false;
  // get_current_seconds() returns this offset while nothing plays, so a stopped player reports 0.
  offset_start_sec_ = 0.0;
  if (slider_seek != nullptr) {
    update_i18n();
    slider_seek->setValue(0);
    _show_time(0.0);
  }
}

double MediaPlayerWidget::get_current_seconds() const {
  if (!is_playing_ || !_music) return offset_start_sec_;
  // The music reports the offset it was started at plus the time played
  // since, paused time left out.
  const double position = _music->position_sec();
  // A negative position is no usable time, so the offset of the last start is given instead.
  if (position < 0.0) return offset_start_sec_;
  return position;
}

void MediaPlayerWidget::_on_seek_drag(int value) {
  // While this is set, _monitor_playback() leaves the slider and the time label to the user. The
  // drag only previews the time; the seek itself waits for the release.
  is_user_seeking_ = true;
  _show_time(static_cast<double>(value) / SEEK_STEPS_PER_SECOND);
}

void MediaPlayerWidget::_on_seek_release() {
  is_user_seeking_ = false;
  // sliderPosition() is where the handle is now. The event filter runs before the slider has
  // handled the release, so its value isn't relied on.
  const double seconds = static_cast<double>(slider_seek->sliderPosition()) / SEEK_STEPS_PER_SECOND;
  // A playing preview restarts at the new position; a paused or stopped one only moves its offset
  // and stays silent.
  if (is_playing_)
    play_from(seconds);
  else
    _seek_without_playing(seconds);
}

void MediaPlayerWidget::_seek_without_playing(double seconds) {
  if (is_loading_ || !preview_wav_path_ || !_music) return;
  const double wanted = std::isfinite(seconds) ? seconds : 0.0;
  offset_start_sec_ = std::clamp(wanted, 0.0, total_duration_sec_);
  // A paused stream would resume where it was paused: it is let go, and the next play starts
  // at the new position.
  if (audio::MixerMusic::active()) audio::MixerMusic::halt();
  _set_seek_value(offset_start_sec_);
  _show_time(offset_start_sec_);
  // The monitor timer reports the time only during playback, so a seek without playback has to
  // report the new position itself.
  if (on_time_update_callback) {
    try {
      on_time_update_callback(offset_start_sec_);
    } catch (const std::exception& ex) {
      kelvaro_pro::config::log_exception(logger(), "Erro ao atualizar o tempo de reprodução", ex);
    }
  }
  emit time_updated(offset_start_sec_);
}

bool MediaPlayerWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == slider_seek && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    _on_seek_release();
  }
  // The event is passed on, so the slider still ends its own drag.
  return QFrame::eventFilter(watched, event);
}

void MediaPlayerWidget::_on_volume_change(int value) {
  try {
    // The slider's 0 to 100 becomes the mixer's 0.0 to 1.0: 70 gives 0.7.
    audio::MixerMusic::set_volume(static_cast<double>(value) / 100.0);
  } catch (...) {
    // The volume is a preference: playback goes on at the volume it had.
    kelvaro_pro::config::log_ignored_exception(logger(), "Falha ao ajustar o volume da prévia");
  }
}

void MediaPlayerWidget::_monitor_playback() {
  // Pausing clears is_playing_, so a paused preview isn't taken for one that has ended.
  if (is_playing_ && !is_user_seeking_) {
    if (!audio::MixerMusic::active()) {
      // The end of the media: back to stopped; the next play starts at 0.
      is_playing_ = false;
      offset_start_sec_ = 0.0;
      update_i18n();
    } else {
      const double now = get_current_seconds();
      _set_seek_value(now);
      _show_time(now);
      if (on_time_update_callback) {
        // An exception in the callback is logged here; if it got out, the timer below would not be
        // started again and the display would freeze.
        try {
          on_time_update_callback(now);
        } catch (const std::exception& ex) {
          kelvaro_pro::config::log_exception(logger(), "Erro ao atualizar o tempo de reprodução", ex);
        }
      }
      emit time_updated(now);
    }
  }
  if (!_destroyed.load()) _monitor_timer->start(MONITOR_MS);
}

// ---------------------------------------------------------------- teardown

void MediaPlayerWidget::_shutdown() {
  // Reached from both destroy() and the destructor; the second call finds the flag set and does
  // nothing.
  if (_shut_down) return;
  _shut_down = true;
  // Set before the timers stop and the workers are cancelled: it makes their loads stale and keeps
  // load_file() from starting another.
  _destroyed.store(true);
  if (_poll_timer != nullptr) _poll_timer->stop();
  if (_monitor_timer != nullptr) _monitor_timer->stop();
  _cancel_conversion();
  stop();
  _cleanup_preview();
  // Every FFmpeg of this widget has been killed: its thread ends at once.
  _join_finished_threads(true);
  // Drained after the join, when no worker is left to push a result, so each WAV still waiting in
  // the queue is deleted.
  while (auto result = _conversion_results.try_pop()) {
    if (result->wav_path) _delete_wav(*result->wav_path);
  }
}

// Shuts down at once but leaves the deletion to the event loop, so it may be called from a handler
// of this widget. Further calls do nothing.
void MediaPlayerWidget::destroy() {
  if (_shut_down) return;
  _shutdown();
  deleteLater();
}

}  // namespace kelvaro_pro::ui
