// `vocalune transcribe --word-timestamps --subtitle-shape --karaoke` as a user runs it: the SRT
// read back keeps to the reading limits, shows every word of the JSON's transcript once and in
// order, with increasing times that never overlap; the karaoke WebVTT tags its words; ffmpeg
// reads both subtitle files without an error. jfk.flac always; more files (the 3-minute
// narration, a 20-minute recording) through VP_SUBTITLE_MEDIA, separated by ':'.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "test_support.h"

namespace {

// A file that cannot be opened reads as an empty string, so a missing output shows up in the
// checks on its content.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Climbs from the source directory towards the root and takes the first shared/media that holds
// the file; VP_SHARED_DIR is the fallback, returned without checking that the file is there.
std::filesystem::path shared(const std::string& name) {
  for (auto dir = std::filesystem::path(VP_SOURCE_DIR); dir.has_relative_path(); dir = dir.parent_path())
    if (std::filesystem::exists(dir / "shared" / "media" / name)) return dir / "shared" / "media" / name;
  return std::filesystem::path(VP_SHARED_DIR) / "media" / name;
}

// Reads fixed columns of HH:MM:SS,mmm, so "00:00:07,740" gives 7 + 740 / 1000.0 = 7.74 seconds.
double srt_time(const std::string& t) {
  return std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(3, 2)) * 60 + std::stoi(t.substr(6, 2)) +
         std::stoi(t.substr(9, 3)) / 1000.0;
}

// Splits on whitespace, so the leading blank of a word like " fellow" and the line breaks inside a
// cue do not affect the comparison.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// Columns of a line (the samples here are written without wide characters).
int columns(const std::string& line) {
  int n = 0;
  // Skips UTF-8 continuation bytes (10xxxxxx), so each code point counts once: "é" is two bytes
  // but one column.
  for (const unsigned char c : line) n += (c & 0xC0) != 0x80;
  return n;
}

// Runs while the test suite is being registered, so VP_SUBTITLE_MEDIA has to be set before the
// program starts.
std::vector<std::filesystem::path> media() {
  std::vector<std::filesystem::path> out{shared("jfk.flac")};
  if (const char* more = std::getenv("VP_SUBTITLE_MEDIA")) {
    std::string list = more, item;
    std::istringstream in(list);
    while (std::getline(in, item, ':'))
      if (!item.empty()) out.emplace_back(item);
  }
  return out;
}

class ShapedSubtitles : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(ShapedSubtitles, KeepToTheLimitsAndShowEveryWordOnce) {
  const auto model = asr_test::installed_model("tiny.en");
  if (!model) GTEST_SKIP() << "tiny.en is not installed";
  const std::filesystem::path source = GetParam();
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "no " << source;
  asr_test::TempDir tmp;
  // The copy gets the fixed stem "talk" and keeps its extension; the outputs are then read beside
  // it in the temporary directory, whatever the source was called.
  const auto input = tmp / ("talk" + source.extension().string());
  std::filesystem::copy_file(source, input);
  const int width = 37, lines = 2;
  ASSERT_TRUE(asr_test::run("'" + std::string(VOCALUNE_BIN) + "' transcribe '" + input.string() + "' --model '" +
                            model->string() +
                            "' --device cpu --formats srt,vtt,json --word-timestamps "
                            "--subtitle-shape --max-line-width " +
                            std::to_string(width) + " --max-lines " + std::to_string(lines) + " --karaoke > '" +
                            (tmp / "out.txt").string() + "' 2>&1"))
      << read(tmp / "out.txt");

  // The JSON words are split again with words_of, so both sides are compared in the same
  // whitespace-separated pieces even if one entry holds several.
  std::vector<std::string> want;
  const auto json = nlohmann::json::parse(read(tmp / "talk.json"));
  for (const auto& s : json.at("segments")) {
    ASSERT_TRUE(s.contains("words")) << s.dump();
    for (const auto& w : s.at("words"))
      for (const auto& piece : words_of(w.at("word").get<std::string>())) want.push_back(piece);
  }

  std::istringstream srt(read(tmp / "talk.srt"));
  std::string line;
  std::vector<std::string> got;
  double previous_end = 0;
  int number = 0;
  while (std::getline(srt, line)) {
    if (line.empty()) continue;
    ASSERT_EQ(line, std::to_string(++number));
    ASSERT_TRUE(std::getline(srt, line));
    // In "00:00:07,740 --> 00:00:10,740" the start fills columns 0-11, the arrow with its blanks
    // 12-16, and the end begins at 17.
    const double start = srt_time(line.substr(0, 12)), end = srt_time(line.substr(17, 12));
    // Cues may touch: equal timestamps parse to the same double, so no tolerance is needed.
    EXPECT_GE(start, previous_end) << "cue " << number << " overlaps the one before";
    EXPECT_GE(end, start);
    previous_end = end;
    int count = 0;
    std::vector<std::string> cue;
    // Reads the text up to the blank line that closes the cue, and consumes that line too.
    while (std::getline(srt, line) && !line.empty()) {
      ++count;
      const auto ws = words_of(line);
      // A single word wider than the limit is allowed, since a line break can only fall between
      // words.
      if (ws.size() > 1) EXPECT_LE(columns(line), width) << line;
      cue.insert(cue.end(), ws.begin(), ws.end());
    }
    EXPECT_LE(count, lines) << "cue " << number;
    // A cue of one word may last longer than 7 seconds; the small tolerance absorbs the error of
    // subtracting decimal fractions.
    if (cue.size() > 1) EXPECT_LE(end - start, 7.0 + 1e-9) << "cue " << number;
    got.insert(got.end(), cue.begin(), cue.end());
  }
  // Comparing the whole sequences catches a lost, repeated or reordered word, also across cue
  // borders.
  EXPECT_EQ(got, want);

  const std::string vtt = read(tmp / "talk.vtt");
  EXPECT_EQ(vtt.rfind("WEBVTT\n\n", 0), 0u);
  // A transcript of one word or none is not required to carry an inline time tag.
  if (want.size() > 1) EXPECT_NE(vtt.find("<00:"), std::string::npos) << vtt;

  // ffmpeg reads both as subtitles (and writes them again) without an error.
  for (const char* ext : {"srt", "vtt"}) {
    const auto file = tmp / (std::string("talk.") + ext);
    const auto copy = tmp / (std::string("copy.") + ext);
    EXPECT_TRUE(asr_test::run("ffmpeg -v error -xerror -i '" + file.string() + "' '" + copy.string() + "' > '" +
                              (tmp / "ffmpeg.txt").string() + "' 2>&1"))
        << ext << ": " << read(tmp / "ffmpeg.txt");
    // With -v error ffmpeg prints nothing but errors, so even one it recovers from fails here.
    EXPECT_EQ(read(tmp / "ffmpeg.txt"), "") << ext;
  }
}

INSTANTIATE_TEST_SUITE_P(Media, ShapedSubtitles, ::testing::ValuesIn(media()), [](const auto& info) {
  // The index keeps test names distinct when two files share a stem; jfk.flac, first in the list,
  // becomes "jfk_0".
  std::string name = info.param.stem().string() + "_" + std::to_string(info.index);
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

}  // namespace
