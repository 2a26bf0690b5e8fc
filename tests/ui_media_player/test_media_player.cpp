// The media panel against real FFmpeg conversions and SDL's dummy audio driver.
// Media is made with ffmpeg at start in a private folder; the player's
// temporary WAV files go to a private TMPDIR so that they can be counted.

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/ui/components/media_player.h"
#include "kelvaro_pro/audio/mixer_music.h"
#include "kelvaro_pro/audio/wav_conversion.h"
#include "kelvaro_pro/audio/wav_header_reader.h"

using kelvaro_pro::audio::WavConversion;
using kelvaro_pro::audio::WavHeaderReader;
using kelvaro_pro::config::fill_placeholders;
using kelvaro_pro::config::i18n;
using kelvaro_pro::ui::MediaPlayerWidget;

namespace {

// An upper bound, not a delay: the waiting macros return as soon as their condition holds, so this
// time is spent in full just when a conversion hangs.
constexpr int CONVERSION_TIMEOUT_MS = 30000;

QString tr_text(const char* key) { return QString::fromStdString(i18n.get(key)); }

// Fills the name into the translated text. The lookup uses the language current at the call, so an
// expected title built before a language change differs from one built after it.
QString named(const char* key, const QString& name) {
  return QString::fromStdString(fill_placeholders(i18n.get(key), {{"name", name.toStdString()}}));
}

QString ready_title(const QString& name) { return QStringLiteral("🎵 ") + named("media_ready", name); }
QString failed_title(const QString& name) { return QStringLiteral("⚠️ ") + named("media_failed", name); }

// Children of this process whose command is "ffmpeg", zombies included.
int ffmpeg_children() {
  // Counts through /proc, so this works on Linux alone. Since zombies count too, a result of 0
  // means that the processes were not just killed but also waited for.
  int count = 0;
  const QString self = QString::number(::getpid());
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool numeric = false;
    entry.toInt(&numeric);
    // Entries such as "self" or "meminfo" are not process ids.
    if (!numeric) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
    // A process may end between the listing and this open; it is then simply not counted.
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QString line = QString::fromUtf8(stat.readAll());
    // The command stands in parentheses and may itself hold spaces or parentheses, so the
    // outermost pair is taken. For "812 (ffmpeg) S 790 ..." comm is "ffmpeg" and the rest, from
    // two characters after the closing one, is "S 790 ...".
    const auto open = line.indexOf(QLatin1Char('('));
    const auto close = line.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < 0) continue;
    const QString comm = line.mid(open + 1, close - open - 1);
    const QStringList rest = line.mid(close + 2).split(QLatin1Char(' '));
    // Behind the command come the state at index 0 and the parent's process id at index 1.
    // Grandchildren are not counted.
    if (rest.size() > 1 && rest[1] == self && comm == QLatin1String("ffmpeg")) ++count;
  }
  return count;
}

// Replaces an existing file. Binary mode and the explicit size keep zero bytes as they are, which
// the WAV headers made below depend on.
void write_bytes(const QString& path, const std::string& bytes) {
  std::ofstream out(path.toStdString(), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Little-endian, as RIFF stores its numbers: le32(1600) gives the bytes 40 06 00 00 in hex. The
// brace list makes a string of exactly that many characters, zero bytes included.
std::string le16(unsigned v) { return {char(v & 0xff), char((v >> 8) & 0xff)}; }
std::string le32(unsigned v) {
  return {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
}

// RIFF/WAVE with a "fmt " chunk (PCM), optional extra chunks before "data".
std::string wav_bytes(unsigned rate, unsigned channels, unsigned data_bytes, unsigned declared_data,
                      const std::string& extra_chunks = {}, bool with_fmt = true) {
  // The body is built first because the RIFF size field counts all that follows it, "WAVE"
  // included.
  std::string body("WAVE");
  if (with_fmt) {
    body.append("fmt ").append(le32(16)).append(le16(1)).append(le16(channels)).append(le32(rate));
    // Bytes per second, bytes per frame and bits per sample, for 16-bit samples. At 8000 frames/s
    // and one channel they are 16000, 2 and 16.
    body.append(le32(rate * channels * 2)).append(le16(channels * 2)).append(le16(16));
  }
  // The size in the header and the number of zero bytes written are separate parameters, so a test
  // can make the header disagree with the file.
  body.append(extra_chunks).append("data").append(le32(declared_data)).append(data_bytes, '\0');
  std::string riff("RIFF");
  // With a "fmt " chunk, no extra chunks and 1600 data bytes the size is 4 + 24 + 8 + 1600 = 1636.
  riff.append(le32(static_cast<unsigned>(body.size()))).append(body);
  return riff;
}

}  // namespace

// Qt Test calls the private slots in the order of their declaration, and runs a test once for each
// row of the slot of the same name ending in _data. initTestCase makes the media and redirects
// PATH and TMPDIR once; cleanup then checks after each run that no temporary WAV and no FFmpeg
// process is left. The environment, the log and the translations are shared by the whole process,
// so a test that changes one of them has to put it back or leave that to cleanup.
class TestMediaPlayer : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir _media;
  QTemporaryDir _tmp;
  QTemporaryDir _bin;
  // The search path as found at the start, which use_slow_ffmpeg() extends or restores.
  QByteArray _path_env;
  QString _ffmpeg;
  // Receives the log lines through a sink that refers to this stream. It is not emptied between
  // tests, so a message found in it may stem from an earlier test unless it holds a name used just
  // once.
  std::ostringstream _log;

  QString media(const QString& name) const { return _media.filePath(name); }

  void make_media(const QStringList& args) {
    // -nostdin keeps FFmpeg from reading the terminal, and -y from asking before it overwrites a
    // file.
    QStringList full{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                     QStringLiteral("error")};
    full += args;
    // A failing check in a helper returns from the helper alone: the test is marked as failed, but
    // its caller goes on.
    QCOMPARE(QProcess::execute(_ffmpeg, full), 0);
  }

  // A mono 440 Hz sine from FFmpeg's generator input. The extension of the name selects the output
  // format.
  void make_tone(const QString& name, double seconds) {
    make_media({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), QStringLiteral("-ac"),
                QStringLiteral("1"), media(name)});
  }

  // Counts files that are still being written as well as finished ones.
  int temp_wavs() const {
    return static_cast<int>(QDir(_tmp.path()).entryList({QStringLiteral("vocalune_*.wav")}, QDir::Files).size());
  }

  // Loads and waits for the end of the conversion.
  static void load_and_wait(MediaPlayerWidget& player, const QString& path) {
    // The path has to exist. load_file() ignores a missing one, and the check for a running load
    // right after it would fail.
    player.load_file(path);
    QVERIFY(player.is_loading());
    // The wait runs the event loop, without which the player could not pick up the result of its
    // conversion.
    QTRY_VERIFY_WITH_TIMEOUT(!player.is_loading(), CONVERSION_TIMEOUT_MS);
  }

  // Acts on conversions started afterwards. The folder goes in front of the old path, so its
  // "ffmpeg" is found before the real one while other programs stay reachable.
  void use_slow_ffmpeg(bool slow) { qputenv("PATH", slow ? _bin.path().toLocal8Bit() + ":" + _path_env : _path_env); }

 private slots:
  void initTestCase() {
    QVERIFY(_media.isValid() && _tmp.isValid() && _bin.isValid());
    // Has to be looked up while the search path is still the original one.
    _ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    QVERIFY2(!_ffmpeg.isEmpty(), "ffmpeg is needed on the search path");
    _path_env = qgetenv("PATH");
    // Every temporary WAV of the player lands here, away from other programs' files.
    qputenv("TMPDIR", _tmp.path().toLocal8Bit());
    // Added before the first player exists, since one test expects a message that is logged during
    // construction.
    kelvaro_pro::config::add_root_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(_log));

    // The lengths matter to the tests: 2.0 s becomes a slider range of 2000, 0.5 s lies below the
    // shortest range, and 8 s at playback speed leaves time to interrupt a conversion.
    make_tone(QStringLiteral("tone.wav"), 2.0);
    make_tone(QStringLiteral("short.mp3"), 0.5);
    make_tone(QStringLiteral("slow_a.wav"), 8.0);
    make_tone(QStringLiteral("slow_b.wav"), 8.0);
    // A valid video without an audio stream, so FFmpeg can read it but has nothing to write to a
    // WAV file.
    make_media({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("color=c=blue:s=64x64:d=1"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
                media(QStringLiteral("silent_video.mp4"))});
    // File names that FFmpeg would read as an option or a protocol if given bare.
    for (const char* name : {"-x.wav", "concat:a|b", "http:x.wav", "-i"}) {
      // Copies of tone.wav, so each has to load with its length of 2 s. Linux forbids just the
      // slash and the zero byte in a file name.
      QVERIFY(QFile::copy(media(QStringLiteral("tone.wav")), media(QString::fromUtf8(name))));
    }
    QVERIFY(QFile::copy(QStringLiteral(VP_SHARED_DIR "/media/jfk.flac"), media(QStringLiteral("speech.flac"))));
    write_bytes(media(QStringLiteral("notes.txt")), "not a media file\n");

    // A stand-in on the search path that converts files with "slow" in their
    // name at playback speed (-re), so that their FFmpeg is still running
    // when a newer load supersedes it.
    const QString wrapper = _bin.filePath(QStringLiteral("ffmpeg"));
    // "$*" joins the arguments for the name test, while "$@" hands them on unchanged, spaces
    // included. -re applies to the input that follows it and so comes before the player's own
    // arguments. exec replaces the shell by FFmpeg under the same process id; otherwise ending the
    // child would end the shell and could leave FFmpeg running.
    write_bytes(wrapper, "#!/bin/sh\ncase \"$*\" in *slow*) exec '" + _ffmpeg.toStdString() +
                             "' -re \"$@\";; esac\nexec '" + _ffmpeg.toStdString() + "' \"$@\"\n");
    // A script without the execute permission would be passed over in the search path.
    QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  // Runs after each test and each data row, when the players local to the test are already gone.
  // The path is restored first, so a test that failed half-way does not leave its search path to
  // the next one.
  void cleanup() {
    use_slow_ffmpeg(false);
    QTRY_COMPARE(temp_wavs(), 0);
    QCOMPARE(ffmpeg_children(), 0);
  }

  // Runs first, before any player has opened the audio device of this process.
  void without_audio_device_loads_fail() {
    // Kept so that the later tests get the driver they were started with.
    const QByteArray driver = qgetenv("SDL_AUDIODRIVER");
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    {
      MediaPlayerWidget player;
      // Checked before any load: the device is opened by the constructor, and its failure is
      // logged but does not stop the player from being built.
      QVERIFY(_log.str().find("Falha ao abrir o dispositivo de áudio do mixer") != std::string::npos);
      // The conversion itself needs no audio device. It is the loading of the finished WAV into
      // the mixer that fails, which has to end in the failed title and the removal of that WAV.
      load_and_wait(player, media(QStringLiteral("tone.wav")));
      QCOMPARE(player.lbl_title->text(), failed_title(QStringLiteral("tone.wav")));
      QVERIFY(_log.str().find("Falha ao carregar no mixer a prévia de tone.wav") != std::string::npos);
      QVERIFY(!player.preview_wav_path());
      QTRY_COMPARE(temp_wavs(), 0);
      player.play_from(0.0);
      QVERIFY(!player.is_playing());
    }
    // The next player opens the device.
    qputenv("SDL_AUDIODRIVER", driver);
    // Shows that a failed opening is not remembered: a new player tries the device again.
    MediaPlayerWidget player;
    load_and_wait(player, media(QStringLiteral("tone.wav")));
    QCOMPARE(player.lbl_title->text(), ready_title(QStringLiteral("tone.wav")));
  }

  void empty_player_does_nothing() {
    MediaPlayerWidget player;
    QCOMPARE(player.lbl_title->text(), QStringLiteral("🎵 ") + tr_text("media_player"));
    QCOMPARE(player.lbl_time->text(), QStringLiteral("00:00 / 00:00"));
    QCOMPARE(player.btn_play->text(), QStringLiteral("▶️ ") + tr_text("play"));
    QCOMPARE(player.btn_stop->text(), QStringLiteral("⏹️ ") + tr_text("stop"));
    // Before a load the slider spans 100 s; a loaded file sets the range from its own length.
    QCOMPARE(player.slider_seek->maximum(), 100 * MediaPlayerWidget::SEEK_STEPS_PER_SECOND);
    QCOMPARE(player.slider_vol->value(), 80);
    // Without a file neither way of starting may begin playback or move the position.
    player.toggle_play_pause();
    player.play_from(1.0);
    QVERIFY(!player.is_playing());
    QCOMPARE(player.get_current_seconds(), 0.0);
    // Nothing exists at these paths: ignored, no title change.
    player.load_file(QString());
    player.load_file(media(QStringLiteral("missing.wav")));
    QVERIFY(!player.is_loading());
    // An ignored path is not recorded as the current file either.
    QVERIFY(!player.current_filepath());
    QCOMPARE(player.lbl_title->text(), QStringLiteral("🎵 ") + tr_text("media_player"));
  }

  void load_outcome_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<double>("duration");  // < 0: not checked
    QTest::addColumn<int>("slider_max");   // < 0: not checked
    QTest::addColumn<bool>("relative");    // loaded by a path relative to the working directory
    QTest::newRow("wav") << "tone.wav" << true << 2.0 << 2000 << false;
    // The recording is decoded to about 11 s; its exact slider range is left open.
    QTest::newRow("flac speech") << "speech.flac" << true << 11.0 << -1 << false;
    // 0.5 s would give a range of 500, but the slider keeps at least 1000. The length is left open
    // because MP3 encoding pads the sound.
    QTest::newRow("under one second") << "short.mp3" << true << -1.0 << 1000 << false;
    QTest::newRow("name like an option") << "-x.wav" << true << 2.0 << 2000 << false;
    QTest::newRow("name like the input option") << "-i" << true << 2.0 << 2000 << false;
    QTest::newRow("name like the concat protocol") << "concat:a|b" << true << 2.0 << 2000 << false;
    QTest::newRow("name like a URL") << "http:x.wav" << true << 2.0 << 2000 << false;
    // A relative path reaches the player bare, so it begins with "-", "concat:" or "http:". The
    // same names in the rows above come behind an absolute path, which starts with a slash.
    QTest::newRow("relative, like an option") << "-x.wav" << true << 2.0 << 2000 << true;
    QTest::newRow("relative, like the concat protocol") << "concat:a|b" << true << 2.0 << 2000 << true;
    QTest::newRow("relative, like a URL") << "http:x.wav" << true << 2.0 << 2000 << true;
    // For the failing rows load_outcome() does not read the duration, so its 0.0 has no meaning.
    QTest::newRow("text file") << "notes.txt" << false << 0.0 << -1 << false;
    QTest::newRow("video without sound") << "silent_video.mp4" << false << 0.0 << -1 << false;
  }

  void load_outcome() {
    QFETCH(QString, name);
    QFETCH(bool, ready);
    QFETCH(double, duration);
    QFETCH(int, slider_max);
    QFETCH(bool, relative);

    // The working directory stays the media folder until the conversion is over, so that a
    // relative path still resolves while FFmpeg starts, and is put back before the outcome is
    // checked.
    const QString cwd = QDir::currentPath();
    if (relative) QVERIFY(QDir::setCurrent(_media.path()));
    MediaPlayerWidget player;
    player.load_file(relative ? name : media(name));
    // The event loop has not run since load_file(), so this title has to be set within the call
    // itself.
    QCOMPARE(player.lbl_title->text(), QStringLiteral("⏳ ") + named("loading_media", name));
    QTRY_VERIFY_WITH_TIMEOUT(!player.is_loading(), CONVERSION_TIMEOUT_MS);
    QVERIFY(QDir::setCurrent(cwd));

    if (ready) {
      QCOMPARE(player.lbl_title->text(), ready_title(name));
      QVERIFY(player.preview_wav_path());
      const QFileInfo wav(QString::fromStdString(player.preview_wav_path()->string()));
      QVERIFY(wav.exists());
      QCOMPARE(wav.absolutePath(), QDir(_tmp.path()).absolutePath());
      QVERIFY(wav.fileName().startsWith(QLatin1String("vocalune_")));
      QVERIFY(wav.fileName().endsWith(QLatin1String(".wav")));
      // The tolerance of 0.05 s allows for rounding to whole frames and for differences in
      // decoding.
      if (duration >= 0)
        QVERIFY2(std::abs(player.total_duration_sec() - duration) < 0.05,
                 qPrintable(QString::number(player.total_duration_sec())));
      if (slider_max >= 0) QCOMPARE(player.slider_seek->maximum(), slider_max);
      QCOMPARE(player.slider_seek->value(), 0);
      QVERIFY(player.lbl_time->text().startsWith(QLatin1String("00:00 / 00:")));
      // Just the WAV of the accepted load may exist.
      QCOMPARE(temp_wavs(), 1);
    } else {
      QCOMPARE(player.lbl_title->text(), failed_title(name));
      QVERIFY(!player.preview_wav_path());
      // The text ends before the exit code, whose value is left open. The file name ties the
      // message to this row.
      QVERIFY(_log.str().find("Falha do FFmpeg ao preparar " + name.toStdString() + ": FFmpeg terminou com código ") !=
              std::string::npos);
      // The WAV of a failed load may be removed a little later than the title changes, hence the
      // wait.
      QTRY_COMPARE(temp_wavs(), 0);
      // A failed load is not playable.
      player.toggle_play_pause();
      player.play_from(0.0);
      QVERIFY(!player.is_playing());
    }
    player.destroy();
    // No wait here: destroy() has to delete the WAV before it returns.
    QCOMPARE(temp_wavs(), 0);
  }

  // A file that cannot be played, loaded after one that could, shows no length or position of
  // the earlier file.
  void failed_load_keeps_nothing_of_the_previous_file() {
    MediaPlayerWidget player;
    load_and_wait(player, media(QStringLiteral("tone.wav")));
    QCOMPARE(player.lbl_title->text(), ready_title(QStringLiteral("tone.wav")));
    QCOMPARE(player.lbl_time->text(), QStringLiteral("00:00 / 00:02"));
    // Moves the slider to 1000 of 2000. Had it stayed at 0, the check for 0 after the failed load
    // would prove nothing.
    player.slider_seek->setValue(player.slider_seek->maximum() / 2);

    load_and_wait(player, media(QStringLiteral("notes.txt")));
    QCOMPARE(player.lbl_title->text(), failed_title(QStringLiteral("notes.txt")));
    QCOMPARE(player.lbl_time->text(), QStringLiteral("00:00 / 00:00"));
    QCOMPARE(player.slider_seek->value(), 0);
    QCOMPARE(player.total_duration_sec(), 0.0);
    player.destroy();
  }

  void newest_load_wins_data() {
    QTest::addColumn<bool>("slow");
    QTest::addColumn<bool>("same_file");
    // The slow rows test the stopping of running conversions, the racing row results that may
    // already be finished, and the last row loads that cannot be told apart by their path.
    QTest::newRow("earlier conversions still running") << true << false;
    QTest::newRow("earlier conversions racing") << false << false;
    QTest::newRow("the same file three times") << false << true;
  }

  void newest_load_wins() {
    QFETCH(bool, slow);
    QFETCH(bool, same_file);
    use_slow_ffmpeg(slow);
    const QString first = same_file ? QStringLiteral("tone.wav")
                          : slow    ? QStringLiteral("slow_a.wav")
                                    : QStringLiteral("speech.flac");
    const QString second = same_file ? QStringLiteral("tone.wav")
                           : slow    ? QStringLiteral("slow_b.wav")
                                     : QStringLiteral("short.mp3");
    const QString third = QStringLiteral("tone.wav");

    // On the heap because destroy() also has the widget deleted later by the event loop, which the
    // guard observes at the end. Tests with a player on the stack therefore leave its scope after
    // destroy() without running the event loop again.
    auto* player = new MediaPlayerWidget();
    QPointer<MediaPlayerWidget> guard(player);
    player->load_file(media(first));
    // Waits until the first FFmpeg really runs; otherwise the next load could replace it before it
    // had started.
    if (slow) QTRY_COMPARE_WITH_TIMEOUT(ffmpeg_children(), 1, CONVERSION_TIMEOUT_MS);
    player->load_file(media(second));
    // At least one, not exactly one: the superseded FFmpeg may still be ending while the new one
    // starts.
    if (slow) QTRY_VERIFY_WITH_TIMEOUT(ffmpeg_children() >= 1, CONVERSION_TIMEOUT_MS);
    player->load_file(media(third));
    QTRY_VERIFY_WITH_TIMEOUT(!player->is_loading(), CONVERSION_TIMEOUT_MS);

    QCOMPARE(player->lbl_title->text(), ready_title(third));
    QCOMPARE(QString::fromStdString(player->current_filepath()->string()), media(third));
    // The length shows whose result was taken: the other files last 8, 11 and 0.5 s.
    QVERIFY(std::abs(player->total_duration_sec() - 2.0) < 0.05);
    // The superseded FFmpegs were ended (the slow ones would run for 8 s)
    // and their WAV files deleted; only the accepted one is left.
    QTRY_COMPARE(ffmpeg_children(), 0);
    QTRY_COMPARE(temp_wavs(), 1);
    // Later polls never replace the accepted result.
    QTest::qWait(3 * MediaPlayerWidget::RESULT_POLL_MS);
    QCOMPARE(player->lbl_title->text(), ready_title(third));

    player->destroy();
    QCOMPARE(temp_wavs(), 0);
    QCOMPARE(ffmpeg_children(), 0);
    QTRY_VERIFY(guard.isNull());
  }

  void destroy_during_conversion() {
    use_slow_ffmpeg(true);
    {
      MediaPlayerWidget player;
      player.load_file(media(QStringLiteral("slow_a.wav")));
      // destroy() has to meet a running FFmpeg, not one about to start.
      QTRY_COMPARE_WITH_TIMEOUT(ffmpeg_children(), 1, CONVERSION_TIMEOUT_MS);
      player.destroy();
      QVERIFY(player.is_destroyed());
      // Checked at once, without a wait: destroy() returns after the process has ended and been
      // collected, and its WAV is gone.
      QCOMPARE(ffmpeg_children(), 0);
      QCOMPARE(temp_wavs(), 0);
      player.load_file(media(QStringLiteral("tone.wav")));  // ignored once destroyed
      // The path of the interrupted load stays after destroy(), which proves that the later load
      // changed nothing.
      QCOMPARE(QString::fromStdString(player.current_filepath()->string()), media(QStringLiteral("slow_a.wav")));
      QCOMPARE(ffmpeg_children(), 0);
    }
    // Deleting a player that was never destroyed explicitly cleans up as well.
    {
      MediaPlayerWidget player;
      player.load_file(media(QStringLiteral("slow_b.wav")));
      // Leaving the scope here runs the destructor in the middle of the conversion, with no
      // destroy() before it.
      QTRY_COMPARE_WITH_TIMEOUT(ffmpeg_children(), 1, CONVERSION_TIMEOUT_MS);
    }
    QCOMPARE(ffmpeg_children(), 0);
    QCOMPARE(temp_wavs(), 0);
  }

  void ffmpeg_missing_fails_the_load() {
    QTemporaryDir empty;
    // The search path consists of one empty folder, so starting "ffmpeg" fails.
    qputenv("PATH", empty.path().toLocal8Bit());
    MediaPlayerWidget player;
    player.load_file(media(QStringLiteral("tone.wav")));
    QTRY_VERIFY_WITH_TIMEOUT(!player.is_loading(), CONVERSION_TIMEOUT_MS);
    // Restored only after the load has ended, since FFmpeg may be looked up after load_file() has
    // returned. If the wait above fails, cleanup() restores the path instead.
    use_slow_ffmpeg(false);
    QCOMPARE(player.lbl_title->text(), failed_title(QStringLiteral("tone.wav")));
    QVERIFY(_log.str().find("Falha do FFmpeg ao preparar tone.wav: ffmpeg: No such file or directory") !=
            std::string::npos);
    QTRY_COMPARE(temp_wavs(), 0);
  }

  void play_from_is_clamped_data() {
    QTest::addColumn<double>("requested");
    QTest::addColumn<double>("offset");
    QTest::newRow("negative") << -5.0 << 0.0;
    QTest::newRow("inside") << 0.5 << 0.5;
    QTest::newRow("beyond the end") << 100.0 << -1.0;  // -1: the duration
  }

  void play_from_is_clamped() {
    QFETCH(double, requested);
    QFETCH(double, offset);
    MediaPlayerWidget player;
    load_and_wait(player, media(QStringLiteral("tone.wav")));
    // The true length is known only once the file is loaded, so the row marks it by -1 and it is
    // filled in here.
    const double expected = offset < 0 ? player.total_duration_sec() : offset;

    player.play_from(requested);
    QVERIFY(player.is_playing());
    QCOMPARE(player.offset_start_sec(), expected);
    // The slider counts milliseconds: an offset of 0.5 s stands at 500.
    QCOMPARE(player.slider_seek->value(), static_cast<int>(std::lround(expected * 1000)));
    QCOMPARE(player.btn_play->text(), QStringLiteral("⏸️ ") + tr_text("pause"));
    const double now = player.get_current_seconds();
    // Time already runs while the checks above execute, so a range is tested. A start beyond the
    // end must not read past the length either.
    QVERIFY2(now >= expected - 0.01 && now <= player.total_duration_sec() + 0.01, qPrintable(QString::number(now)));
    if (offset < 0) {
      // From the very end, playback ends at once and the player is stopped at 0.
      QTRY_VERIFY_WITH_TIMEOUT(!player.is_playing(), 5000);
      QCOMPARE(player.offset_start_sec(), 0.0);
      QCOMPARE(player.btn_play->text(), QStringLiteral("▶️ ") + tr_text("play"));
    }
    player.destroy();
  }

  void playback_reports_time_and_reaches_the_end() {
    // Declared before the player, so it is destroyed after it; the callback holds a reference to
    // it.
    std::vector<double> reported;
    MediaPlayerWidget player(nullptr, [&reported](double sec) { reported.push_back(sec); });
    QSignalSpy spy(&player, &MediaPlayerWidget::time_updated);
    load_and_wait(player, media(QStringLiteral("short.mp3")));

    player.toggle_play_pause();  // starts at 0
    QVERIFY(player.is_playing());
    QCOMPARE(player.btn_play->text(), QStringLiteral("⏸️ ") + tr_text("pause"));
    QTRY_VERIFY_WITH_TIMEOUT(!player.is_playing(), 5000);
    QCOMPARE(player.btn_play->text(), QStringLiteral("▶️ ") + tr_text("play"));
    QCOMPARE(player.offset_start_sec(), 0.0);
    QCOMPARE(player.get_current_seconds(), 0.0);
    // The callback and the signal have to report the same number of updates.
    QCOMPARE(static_cast<std::size_t>(spy.count()), reported.size());
    for (std::size_t i = 0; i < reported.size(); ++i) {
      // The last report may lie slightly beyond the length, as the end is noticed only after it
      // has passed.
      QVERIFY(reported[i] >= 0.0 && reported[i] <= player.total_duration_sec() + 0.1);
      // The times may not run backwards. A report of 0 for the return to the start would fail here
      // once playback has moved on.
      if (i > 0) QVERIFY(reported[i] >= reported[i - 1]);
    }

    // The next play starts at 0 again.
    player.toggle_play_pause();
    QVERIFY(player.is_playing());
    // Allows for a short start-up but not for the old end position of about 0.5 s.
    QVERIFY(player.get_current_seconds() < 0.3);
    player.destroy();
  }

  void pause_and_resume_continue_where_paused() {
    std::vector<double> reported;
    MediaPlayerWidget player(nullptr, [&reported](double sec) { reported.push_back(sec); });
    load_and_wait(player, media(QStringLiteral("speech.flac")));
    player.play_from(2.0);
    // Lets playback move well away from its start, so that resuming at 2.0 instead of the paused
    // position would be noticed.
    QTRY_VERIFY_WITH_TIMEOUT(player.get_current_seconds() > 2.4, 5000);

    const double resumed_at = player.get_current_seconds();
    player.toggle_play_pause();
    QVERIFY(!player.is_playing());
    QCOMPARE(player.btn_play->text(), QStringLiteral("▶️ ") + tr_text("play"));
    // Paused time is not counted.
    const std::size_t reports = reported.size();
    // Longer than the 0.45 s allowed below, so counted pause time would show. Paused at 2.45 s,
    // the position may read up to 2.90 s after resuming, while a clock that ran on would read
    // about 3.05 s.
    QTest::qWait(600);
    QCOMPARE(reported.size(), reports);  // no updates while paused
    player.toggle_play_pause();
    QVERIFY(player.is_playing());
    const double after_pause = player.get_current_seconds();
    QVERIFY2(after_pause >= resumed_at - 0.05 && after_pause < resumed_at + 0.45,
             qPrintable(QStringLiteral("%1 vs %2").arg(after_pause).arg(resumed_at)));
    // Updates have to begin again after resuming, and from the paused position rather than from
    // the start.
    QTRY_VERIFY_WITH_TIMEOUT(reported.size() > reports, 5000);
    QVERIFY(reported.back() >= resumed_at - 0.05);

    player.stop();
    QVERIFY(!player.is_playing());
    QCOMPARE(player.offset_start_sec(), 0.0);
    QCOMPARE(player.slider_seek->value(), 0);
    // Stopping returns the position to 0 but keeps the length of the loaded file.
    QCOMPARE(player.lbl_time->text(), QStringLiteral("00:00 / 00:11"));
    player.destroy();
  }

  // A drag of the seek slider to 1.5 s, released: playback goes on from there; paused or stopped,
  // only the position moves, and the next play starts from it.
  void seek_drag_then_release_data() {
    QTest::addColumn<QString>("before");
    QTest::newRow("playing") << "playing";
    QTest::newRow("paused") << "paused";
    QTest::newRow("stopped") << "stopped";
  }
  void seek_drag_then_release() {
    QFETCH(QString, before);
    std::vector<double> reported;
    MediaPlayerWidget player(nullptr, [&reported](double sec) { reported.push_back(sec); });
    load_and_wait(player, media(QStringLiteral("speech.flac")));
    // Each row starts from playback, so the paused and stopped states are reached the way a user
    // reaches them.
    player.play_from(0.0);
    if (before == "paused") player.toggle_play_pause();
    if (before == "stopped") player.stop();
    const bool playing = before == "playing";
    QCOMPARE(player.is_playing(), playing);
    // Stands for pressing the handle; while the slider is down, a position change counts as
    // dragging.
    player.slider_seek->setSliderDown(true);
    player.slider_seek->setSliderPosition(1500);  // a drag to 1.5 s
    QVERIFY(player.is_user_seeking());
    // The label cuts 1.5 s down to whole seconds.
    QCOMPARE(player.lbl_time->text(), QStringLiteral("00:01 / 00:11"));
    QCOMPARE(player.is_playing(), playing);  // dragging alone changes nothing
    QTest::mouseRelease(player.slider_seek, Qt::LeftButton);
    // The release event had no press before it, so the slider is also let go explicitly, which
    // ends the drag.
    player.slider_seek->setSliderDown(false);
    QVERIFY(!player.is_user_seeking());
    QCOMPARE(player.is_playing(), playing);
    QCOMPARE(player.offset_start_sec(), 1.5);
    if (!playing) {
      // the position stays, and the editor hears of it
      QTest::qWait(2 * MediaPlayerWidget::MONITOR_MS);
      QCOMPARE(player.get_current_seconds(), 1.5);
      QCOMPARE(player.slider_seek->value(), 1500);
      QVERIFY(!reported.empty());
      QCOMPARE(reported.back(), 1.5);
      player.toggle_play_pause();  // plays from there
      QVERIFY(player.is_playing());
    }
    QVERIFY(player.get_current_seconds() >= 1.5);
    QTRY_VERIFY_WITH_TIMEOUT(player.get_current_seconds() > 1.6, 5000);
    // The upper limit catches a jump far past the released position, which the wait above would
    // accept.
    QVERIFY(player.get_current_seconds() < 3.5);
    player.destroy();
  }

  // A left click on the slider's track puts the position where the click is (not a page step
  // towards it); playing, the playback goes on from there, stopped, the next play starts there.
  void click_on_the_track_goes_there_data() {
    QTest::addColumn<double>("fraction");
    QTest::addColumn<bool>("playing");
    QTest::newRow("a quarter, stopped") << 0.25 << false;
    QTest::newRow("four fifths, stopped") << 0.8 << false;
    QTest::newRow("two thirds, playing") << 0.67 << true;
  }
  void click_on_the_track_goes_there() {
    QFETCH(double, fraction);
    QFETCH(bool, playing);
    MediaPlayerWidget player;
    // The click is placed by the slider's width, which is settled only when the widget has been
    // laid out and shown.
    player.resize(700, player.sizeHint().height());
    player.show();
    QVERIFY(QTest::qWaitForWindowExposed(&player));
    load_and_wait(player, media(QStringLiteral("speech.flac")));
    if (playing) player.play_from(0.0);
    QSlider* slider = player.slider_seek;
    const QPoint at(static_cast<int>(slider->width() * fraction), slider->height() / 2);
    QTest::mouseClick(slider, Qt::LeftButton, {}, at);
    const double wanted = fraction * player.total_duration_sec();
    // The handle takes up part of the track, so pixels and time do not match exactly. A click at a
    // quarter of 11 s aims at 2.75 s and is accepted from about 2.15 to 3.35 s.
    QVERIFY2(std::abs(player.offset_start_sec() - wanted) < 0.6,
             qPrintable(QStringLiteral("%1 s for a click at %2 s").arg(player.offset_start_sec()).arg(wanted)));
    QCOMPARE(player.is_playing(), playing);
    QVERIFY(!player.is_user_seeking());
    if (!playing) player.toggle_play_pause();
    QVERIFY(player.is_playing());
    QVERIFY(player.get_current_seconds() >= player.offset_start_sec() - 0.05);
    player.destroy();
  }

  // Unloading ends playback and a running conversion and leaves no file behind; the panel looks
  // as before its first load.
  void unload_lets_go_of_the_file() {
    MediaPlayerWidget player;
    load_and_wait(player, media(QStringLiteral("speech.flac")));
    player.play_from(3.0);
    QVERIFY(player.is_playing());
    QCOMPARE(temp_wavs(), 1);
    player.unload();
    QVERIFY(!player.is_playing());
    // Asks the mixer itself, since the player's own state could say stopped while the sound goes
    // on.
    QVERIFY(!kelvaro_pro::audio::MixerMusic::active());
    QVERIFY(!player.current_filepath());
    QVERIFY(!player.preview_wav_path());
    QCOMPARE(player.total_duration_sec(), 0.0);
    QCOMPARE(player.lbl_title->text(), QStringLiteral("🎵 ") + tr_text("media_player"));
    QCOMPARE(player.lbl_time->text(), QStringLiteral("00:00 / 00:00"));
    QCOMPARE(player.slider_seek->value(), 0);
    // Like destroy(), unload() has to delete the WAV of a loaded file before it returns.
    QCOMPARE(temp_wavs(), 0);
    player.toggle_play_pause();  // nothing to play
    player.play_from(1.0);
    QVERIFY(!player.is_playing());

    // during a conversion: FFmpeg is stopped and its result never shows
    use_slow_ffmpeg(true);
    // This also shows that an unloaded player, unlike a destroyed one, accepts new files.
    player.load_file(media(QStringLiteral("slow_a.wav")));
    QTRY_COMPARE_WITH_TIMEOUT(ffmpeg_children(), 1, CONVERSION_TIMEOUT_MS);
    player.unload();
    QVERIFY(!player.is_loading());
    // Here a wait is allowed: unload() may return before the stopped FFmpeg has ended.
    QTRY_COMPARE(ffmpeg_children(), 0);
    QTest::qWait(3 * MediaPlayerWidget::RESULT_POLL_MS);
    QCOMPARE(player.lbl_title->text(), QStringLiteral("🎵 ") + tr_text("media_player"));
    QVERIFY(!player.preview_wav_path());
    player.destroy();
  }

  void missing_path_keeps_current_file_playing() {
    MediaPlayerWidget player;
    load_and_wait(player, media(QStringLiteral("speech.flac")));
    player.play_from(1.0);
    // The title is compared as it was, so even a brief change to the loading text that stayed
    // would be noticed.
    const QString title = player.lbl_title->text();
    player.load_file(media(QStringLiteral("gone.wav")));
    QVERIFY(player.is_playing());
    QVERIFY(!player.is_loading());
    QCOMPARE(player.lbl_title->text(), title);
    player.destroy();
  }

  void language_change_keeps_ready_title() {
    // The translations are shared by the whole process, so the language is put back at the end for
    // the tests that follow.
    const std::string before = i18n.current_lang;
    MediaPlayerWidget player;
    load_and_wait(player, media(QStringLiteral("tone.wav")));
    const QString title = player.lbl_title->text();
    const QString play = player.btn_play->text();
    // Picks a language other than the current one, whichever that is; otherwise the button text
    // could not change.
    i18n.set_language(before == "en" ? "de" : "en");
    player.update_i18n();
    // The title keeps the wording it got when the file was loaded, while the buttons are
    // translated anew.
    QCOMPARE(player.lbl_title->text(), title);
    QVERIFY(player.btn_play->text() != play);
    QCOMPARE(player.btn_play->text(), QStringLiteral("▶️ ") + tr_text("play"));
    QCOMPARE(player.btn_stop->text(), QStringLiteral("⏹️ ") + tr_text("stop"));
    i18n.set_language(before);
    player.destroy();
  }

  void ffmpeg_source_argument_is_a_file_url() {
    // Given bare, FFmpeg would take these for an option, protocols or, with "pipe:0" and "-", its
    // standard input.
    const std::vector<std::string> names{"-i", "concat:a|b", "http:x", "pipe:0", "-"};
    for (const auto& name : names) {
      const auto args = WavConversion::ffmpeg_arguments(name, "/tmp/out.wav");
      // The value follows the option. The file named "-i" is not mistaken for it, as its argument
      // begins with "file:".
      const auto input = std::find(args.begin(), args.end(), std::string("-i")) + 1;
      QVERIFY(input < args.end());
      // The prefix fixes the protocol and the absolute path keeps the name from standing first:
      // "-i" becomes "file:" followed by the working directory and "/-i".
      const std::string expected = "file:" + (std::filesystem::current_path() / name).string();
      QCOMPARE(QString::fromStdString(*input), QString::fromStdString(expected));
      QCOMPARE(QString::fromStdString(args.back()), QStringLiteral("file:/tmp/out.wav"));
    }
  }

  void wav_header_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("duration");  // < 0: unreadable
    auto row = [](const char* name, const std::string& bytes, double duration) {
      QTest::newRow(name) << QByteArray::fromStdString(bytes) << duration;
    };
    // 8000 frames/s, 1 channel, 16 bit: 1,600 bytes are 0.1 s.
    row("plain", wav_bytes(8000, 1, 1600, 1600), 0.1);
    // Two channels double the frame size: 3200 bytes at 32000 bytes/s are again 0.1 s.
    row("stereo", wav_bytes(8000, 2, 3200, 3200), 0.1);
    // Chunks start at even offsets, so the 3 bytes of text are followed by a padding byte that
    // their size does not count. A reader that skipped 3 bytes would miss the next chunk.
    row("extra chunk of odd size first",
        wav_bytes(8000, 1, 1600, 1600, "LIST" + le32(3) + "abc" + std::string(1, '\0')), 0.1);
    // A writer that cannot go back to its header leaves such a size. The length has to come from
    // the 800 bytes present: 800 / 16000 = 0.05 s.
    row("size never finalised", wav_bytes(8000, 1, 800, 0xFFFFFFFFu), 0.05);
    row("data shorter than declared", wav_bytes(8000, 1, 800, 1600), 0.05);
    // Without the format the number of bytes per second is unknown, so no length can be given.
    row("no fmt chunk", wav_bytes(8000, 1, 1600, 1600, {}, false), -1.0);
    row("not RIFF", "RIFX" + wav_bytes(8000, 1, 16, 16).substr(4), -1.0);
    row("empty", std::string(), -1.0);
  }

  void wav_header() {
    QFETCH(QByteArray, bytes);
    QFETCH(double, duration);
    // One file serves all rows, as write_bytes() replaces it for each of them.
    const QString path = _media.filePath(QStringLiteral("header.wav"));
    write_bytes(path, bytes.toStdString());
    if (duration < 0) {
      QVERIFY_THROWS_EXCEPTION(std::runtime_error, WavHeaderReader::read(path.toStdString()));
    } else {
      QCOMPARE(WavHeaderReader::read(path.toStdString()).duration_sec(), duration);
    }
  }
};

// Supplies main() with a Qt application object. The moc file is included below because the class
// with Q_OBJECT is defined in a source file, not a header.
QTEST_MAIN(TestMediaPlayer)
#include "test_media_player.moc"
