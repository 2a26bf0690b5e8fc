#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvaro_pro/core/exporters.h"
#include "kelvaro_pro/core/subtitle_cue_text.h"
#include "test_support.h"

namespace kp = kelvaro_pro::core;
using vp_test::quote;
using vp_test::read_file;
using vp_test::run_command;
using vp_test::ScratchDir;

namespace {

struct CueCase {
  const char* name;
  std::string text;      // the segment's text
  std::string srt;       // its cue text in the SRT file
  std::string vtt;       // its cue text in the WebVTT file
  std::string vtt_read;  // the text FFmpeg reads back from the WebVTT file ("\N" between lines)
  std::string srt_read;  // the same from the SRT file
};

// Line breaks, blank lines and arrows inside one segment's text. FFmpeg's SRT reader starts a
// cue at any timing line, with or without a blank line before it; its WebVTT reader at the
// blank line.
const std::vector<CueCase>& cases() {
  static const std::vector<CueCase> table = {
      {"InjectedCues",
       "hello\n\n99\n01:00:00,000 --> 01:00:05,000\nINJECTED\n\n100\n01:00:00.000 --> 01:00:05.000\nCUE",
       "hello\n99\n01:00:00,000 \u2192 01:00:05,000\nINJECTED\n100\n01:00:00.000 \u2192 01:00:05.000\nCUE",
       "hello\n99\n01:00:00,000 --&gt; 01:00:05,000\nINJECTED\n100\n01:00:00.000 --&gt; 01:00:05.000\nCUE",
       "hello\\N99\\N01:00:00,000 --> 01:00:05,000\\NINJECTED\\N100\\N01:00:00.000 --> 01:00:05.000\\NCUE",
       "hello\\N99\\N01:00:00,000 \u2192 01:00:05,000\\NINJECTED\\N100\\N01:00:00.000 \u2192 01:00:05.000\\NCUE"},
      {"ArrowInsideALine", "a --> b", "a \u2192 b", "a --&gt; b", "a --> b", "a \u2192 b"},
      {"LongerArrow", "x--->y-->z", "x-\u2192y\u2192z", "x---&gt;y--&gt;z", "x--->y-->z", "x-\u2192y\u2192z"},
      {"CarriageReturns", "one\r\n\r\ntwo\rthree", "one\ntwo\nthree", "one\ntwo\nthree", "one\\Ntwo\\Nthree",
       "one\\Ntwo\\Nthree"},
      {"LinesOfOnlyBlanks", "first\n \t\n\u00a0\nsecond", "first\nsecond", "first\nsecond", "first\\Nsecond",
       "first\\Nsecond"},
      {"SingleLineBreaksStay", "line one\nline two", "line one\nline two", "line one\nline two", "line one\\Nline two",
       "line one\\Nline two"},
  };
  return table;
}

// The dialogue lines FFmpeg reads from a subtitle file, converted to ASS.
std::vector<std::string> ffmpeg_dialogues(const std::filesystem::path& file) {
  const auto r = run_command("ffmpeg -nostdin -v error -i " + quote(file.string()) + " -f ass - 2>&1");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < r.out.size()) {
    std::size_t end = r.out.find('\n', start);
    if (end == std::string::npos) end = r.out.size();
    std::string line = r.out.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();  // ASS lines end in CR LF
    if (line.rfind("Dialogue:", 0) == 0) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

TEST(SubtitleCueText, NoCueTextHoldsAnEmptyLineOrAnArrow) {
  for (const CueCase& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kp::subtitle_cue_text(c.text, kp::SRT_ARROW), c.srt);
    EXPECT_EQ(kp::subtitle_cue_text(c.text, kp::VTT_ARROW), c.vtt);
  }
  // Texts without breaks or arrows are written as they were.
  for (const std::string plain : {"", "Ação & <teste> \"aspas\"", "a -> b", "a - -> b", "meio\u2028fim"}) {
    EXPECT_EQ(kp::subtitle_cue_text(plain, kp::SRT_ARROW), plain);
    EXPECT_EQ(kp::subtitle_cue_text(plain, kp::VTT_ARROW), plain);
  }
}

TEST(SubtitleCueText, FilesReadBackAsOneCuePerSegment) {
  if (!vp_test::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  for (const CueCase& c : cases()) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::vector<kp::Segment> segs = {{0.0, 2.0, " " + c.text}, {3.0, 4.0, " end"}};
    const auto paths = kp::export_transcription_files(segs, dir / "talk.mp3", std::vector<std::string>{"srt", "vtt"});
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(read_file(paths[0]),
              "1\n00:00:00,000 --> 00:00:02,000\n" + c.srt + "\n\n2\n00:00:03,000 --> 00:00:04,000\nend\n\n");
    EXPECT_EQ(read_file(paths[1]),
              "WEBVTT\n\n1\n00:00:00.000 --> 00:00:02.000\n" + c.vtt + "\n\n2\n00:00:03.000 --> 00:00:04.000\nend\n\n");
    for (const auto& [path, text] : {std::pair{paths[0], c.srt_read}, std::pair{paths[1], c.vtt_read}}) {
      SCOPED_TRACE(path.filename().string());
      const auto dialogues = ffmpeg_dialogues(path);
      ASSERT_EQ(dialogues.size(), 2u);
      EXPECT_EQ(dialogues[0], "Dialogue: 0,0:00:00.00,0:00:02.00,Default,,0,0,0,," + text);
      EXPECT_EQ(dialogues[1], "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,end");
    }
  }
}
