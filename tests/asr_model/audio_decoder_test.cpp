// Media decoding: every container the program accepts, channel mixing, and broken inputs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "asr/audio/audio_decoder.h"
#include "asr/audio/media_log.h"
#include "test_support.h"

namespace {

// The message names the file and speaks Portuguese only: no wording of FFmpeg's or the C
// library's own in the line (`detail`, when given, is part of it).
void expect_error_naming(const std::filesystem::path& file, const std::string& detail = "") {
  try {
    asr::decode_audio(file);
    ADD_FAILURE() << "decoded " << file;
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.rfind("Não foi possível decodificar o áudio de " + file.string() + ": ", 0), 0u) << what;
    EXPECT_NE(what.find(detail), std::string::npos) << what;
    for (const char* english : {"No such file", "Invalid data", "End of file", "found when", "directory"})
      EXPECT_EQ(what.find(english), std::string::npos) << what;
  }
}

double rms(const std::vector<float>& x, std::size_t begin, std::size_t end) {
  double s = 0;
  for (std::size_t i = begin; i < end; ++i) s += double(x[i]) * x[i];
  return std::sqrt(s / double(end - begin));
}

}  // namespace

// jfk.flac re-encoded into every accepted extension (video containers carry a video track too):
// each decodes to ~11 s of 16 kHz audio about as loud as the lossless original.
TEST(AudioDecoder, DecodesEveryAcceptedContainer) {
  if (!asr_test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg command not available";
  const auto source = asr_test::shared_media("jfk.flac");
  const auto reference = asr::decode_audio(source);
  ASSERT_NEAR(reference.size(), 11.0 * 16000, 16000 * 0.01);
  const double reference_rms = rms(reference, 0, reference.size());
  ASSERT_GT(reference_rms, 0.01);

  struct Case {
    const char* ext;
    const char* options;  // encoder options
    bool video;
  };
  const std::vector<Case> cases = {
      {"wav", "-c:a pcm_s16le", false},
      {"flac", "-c:a flac", false},
      {"mp3", "-c:a libmp3lame", false},
      {"m4a", "-c:a aac", false},
      {"aac", "-c:a aac", false},
      {"ogg", "-c:a libvorbis", false},
      {"wma", "-c:a wmav2", false},
      {"mp4", "-c:v libx264 -c:a aac", true},
      {"mkv", "-c:v libx264 -c:a libopus", true},
      {"webm", "-c:v libvpx -c:a libopus", true},
      {"avi", "-c:v mpeg4 -c:a libmp3lame", true},
      {"mov", "-c:v mpeg4 -c:a aac", true},
      {"wmv", "-c:v wmv2 -c:a wmav2", true},
  };
  asr_test::TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    const auto out = tmp / (std::string("sample.") + c.ext);
    std::string cmd = "ffmpeg -nostdin -loglevel error -y ";
    if (c.video) cmd += "-f lavfi -i color=c=blue:s=64x64:r=5 ";
    cmd += "-i '" + source.string() + "' ";
    if (c.video) cmd += "-map 0:v -map 1:a -shortest ";
    cmd += std::string(c.options) + " '" + out.string() + "'";
    ASSERT_TRUE(asr_test::run(cmd)) << cmd;
    const auto audio = asr::decode_audio(out);
    // Lossy codecs add priming/padding samples; the duration stays within a tenth of a second.
    EXPECT_NEAR(double(audio.size()), double(reference.size()), 1600.0);
    EXPECT_NEAR(rms(audio, 0, audio.size()) / reference_rms, 1.0, 0.1);
  }
}

// Stereo is mixed down by averaging the channels (16 kHz in, so no resampling is involved).
TEST(AudioDecoder, AveragesStereoChannels) {
  if (!asr_test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg command not available";
  const auto wav = asr_test::shared_media("stereo_diarization.wav");
  asr_test::TempDir tmp;
  const auto raw = tmp / "stereo.s16";
  ASSERT_TRUE(asr_test::run("ffmpeg -nostdin -loglevel error -y -i '" + wav.string() + "' -f s16le -ac 2 '" +
                            raw.string() + "'"));
  const std::string bytes = asr_test::read_text(raw);
  const std::size_t frames = bytes.size() / 4;
  std::vector<std::int16_t> pcm(frames * 2);
  std::memcpy(pcm.data(), bytes.data(), frames * 4);

  const auto mono = asr::decode_audio(wav);
  ASSERT_EQ(mono.size(), frames);
  double left_energy = 0, right_energy = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double l = pcm[2 * i] / 32768.0, r = pcm[2 * i + 1] / 32768.0;
    left_energy += l * l;
    right_energy += r * r;
    ASSERT_NEAR(mono[i], (l + r) / 2, 1.01 / 32768) << "sample " << i;
  }
  // The two channels really differ, so averaging is what is being checked.
  EXPECT_GT(std::abs(left_energy - right_energy), 0.01 * (left_energy + right_energy));
}

TEST(AudioDecoder, RejectsWhatIsNotPlayableAudio) {
  asr_test::TempDir tmp;
  const auto text = tmp / "notes.mp3";
  std::ofstream(text) << "this is a text file, not audio\n";
  expect_error_naming(text);
  expect_error_naming(tmp / "missing.wav", "não foi possível abrir (arquivo ou pasta inexistente)");
  expect_error_naming(tmp.path(), "não foi possível abrir (é uma pasta)");

  const auto empty = tmp / "empty.m4a";
  std::ofstream(empty).flush();
  expect_error_naming(empty);

  // A file cut right after its first bytes: the header cannot be parsed.
  const std::string flac = asr_test::read_text(asr_test::shared_media("jfk.flac"));
  const auto cut = tmp / "cut.flac";
  std::ofstream(cut, std::ios::binary).write(flac.data(), 20);
  expect_error_naming(cut);

  if (asr_test::have_program("ffmpeg")) {
    const auto silent_video = tmp / "video_only.mp4";
    ASSERT_TRUE(
        asr_test::run("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                      "color=c=red:s=64x64:r=5:d=1 -c:v mpeg4 '" +
                      silent_video.string() + "'"));
    expect_error_naming(silent_video);
  }
}

// FFmpeg's complaints about a damaged file ("Header missing", once for every damaged frame) go
// to the program's sink, never to standard error: the first one of each file, naming it.
TEST(MediaLog, FfmpegsComplaintsGoToTheSinkOncePerFile) {
  if (!asr_test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  asr_test::TempDir tmp;
  const auto mp3 = tmp / "jfk.mp3";
  ASSERT_TRUE(asr_test::run("ffmpeg -v error -y -i '" + asr_test::shared_media("jfk.flac").string() +
                            "' -ar 16000 -ac 1 '" + mp3.string() + "'"));
  std::string bytes = asr_test::read_text(mp3);
  std::uint32_t state = 7;
  for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 4000 && i < bytes.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(state >> 24);
  }
  const auto damaged = tmp / "damaged.mp3";
  std::ofstream(damaged, std::ios::binary) << bytes;

  std::vector<std::pair<std::string, std::string>> heard;
  asr::set_media_log_sink(
      [&](const std::string& file, const std::string& message) { heard.emplace_back(file, message); });
  ::testing::internal::CaptureStderr();
  asr::decode_audio(damaged);
  asr::decode_audio(damaged);  // the same file again, as a transcription reads it twice
  const auto after_damaged = heard.size();
  asr::decode_audio(mp3);
  asr::decode_audio(damaged);  // after another file: its own message again
  const std::string on_stderr = ::testing::internal::GetCapturedStderr();
  asr::set_media_log_sink(nullptr);

  EXPECT_EQ(on_stderr, "");
  ASSERT_EQ(after_damaged, 1u);
  ASSERT_EQ(heard.size(), 2u);
  for (const auto& [file, message] : heard) {
    EXPECT_EQ(file, damaged.string());
    EXPECT_NE(message.find("Header missing"), std::string::npos) << message;
    EXPECT_EQ(message.find(" @ 0x"), std::string::npos) << message;
  }
}

namespace {

// A 16-bit mono PCM WAV file: the header's rate and data size as given, then `samples`.
std::string wav_bytes(std::uint32_t rate, const std::vector<std::int16_t>& samples,
                      std::optional<std::uint32_t> claimed_data_bytes = std::nullopt) {
  auto u32 = [](std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [](std::string& s, std::uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
  };
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  const std::uint32_t claimed = claimed_data_bytes.value_or(data_bytes);
  std::string s = "RIFF";
  u32(s, 36 + claimed);
  s += "WAVEfmt ";
  u32(s, 16);
  u16(s, 1);  // PCM
  u16(s, 1);  // mono
  u32(s, rate);
  u32(s, rate * 2);  // bytes per second
  u16(s, 2);         // block align
  u16(s, 16);        // bits per sample
  s += "data";
  u32(s, claimed);
  s.append(reinterpret_cast<const char*>(samples.data()), data_bytes);
  return s;
}

}  // namespace

// A WAV header that lies about its rate or its length: a rate below 1000 Hz is refused at once
// with a message (20 s claimed at 1 Hz used to be resampled into 44 hours of audio), and the
// samples are decoded as many as the file really holds, whatever length the header announces.
TEST(AudioDecoder, HeadersThatLieAboutRateOrLength) {
  std::vector<std::int16_t> tone(16000);  // 1 s at 16 kHz
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * double(i) / 16000));
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::size_t> samples;  // decoded samples; nullopt: refused
    std::string detail;                  // part of the refusal
  };
  const std::vector<Case> cases = {
      {"1 Hz", wav_bytes(1, tone), std::nullopt, "taxa de amostragem de 1 Hz (o mínimo é 1000 Hz)"},
      {"999 Hz", wav_bytes(999, tone), std::nullopt, "taxa de amostragem de 999 Hz (o mínimo é 1000 Hz)"},
      {"1000 Hz: 16 s once resampled", wav_bytes(1000, tone), 16 * 16000, ""},
      {"16 kHz, 100 MB of data announced", wav_bytes(16000, tone, 100u << 20), 16000, ""},
      {"16 kHz, the largest data size announced", wav_bytes(16000, tone, 0xFFFFFFFFu), 16000, ""},
  };
  asr_test::TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = tmp / "lying.wav";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
    if (!c.samples) {
      expect_error_naming(file, c.detail);
      continue;
    }
    const auto audio = asr::decode_audio(file);
    // The resampler's delay costs a few samples at the end at most.
    EXPECT_NEAR(double(audio.size()), double(*c.samples), 64.0);
  }
}
