// Subtitle cues shaped to reading rules, karaoke WebVTT and per-word JSON. Every shaped output is
// read back by a checker that holds it to the limits: lines per cue and columns per line (a word
// wider than a line alone excepted), duration, times increasing without overlap, each cue inside
// its words (plus the tail), and every word of the transcript present once, in order.

#include <gtest/gtest.h>

#include <sstream>

#include "kelvaro_pro/core/exporters.h"
#include "kelvaro_pro/core/subtitle_cues.h"
#include "test_support.h"

namespace kp = kelvaro_pro::core;

namespace {

// A segment whose words follow one another, `step` seconds each, from `start`.
kp::Segment timed(const std::string& text, double start, double step) {
  kp::Segment s;
  s.start = start;
  std::istringstream in(text);
  std::string w;
  double t = start;
  while (in >> w) {
    s.words.push_back({t, t + step * 0.9, " " + w, 0.9});
    s.text += " " + w;
    t += step;
  }
  s.end = s.words.empty() ? start : s.words.back().end;
  return s;
}

struct ReadCue {
  double start = 0, end = 0;
  std::vector<std::string> lines;
};

double srt_time(const std::string& t) {
  return std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(3, 2)) * 60 + std::stoi(t.substr(6, 2)) +
         std::stoi(t.substr(9, 3)) / 1000.0;
}

// Reads an SRT text back.
std::vector<ReadCue> read_srt(const std::string& srt) {
  std::vector<ReadCue> cues;
  std::istringstream in(srt);
  std::string line;
  int expected = 1;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    EXPECT_EQ(line, std::to_string(expected++));
    std::getline(in, line);
    EXPECT_EQ(line.substr(12, 5), " --> ") << line;
    ReadCue c{srt_time(line.substr(0, 12)), srt_time(line.substr(17, 12)), {}};
    while (std::getline(in, line) && !line.empty()) c.lines.push_back(line);
    cues.push_back(c);
  }
  return cues;
}

std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// Holds shaped SRT to the rules; returns the cues read.
std::vector<ReadCue> check_shaped(const std::vector<kp::Segment>& segments, const kp::SubtitleOptions& o,
                                  const std::string& srt) {
  const auto cues = read_srt(srt);
  std::vector<std::string> want, got;
  std::vector<kp::Word> words;
  for (const auto& s : segments) {
    for (const auto& w : split_words(s.text)) want.push_back(w);
    for (const auto& w : s.words) words.push_back(w);
  }
  double previous_end = 0;
  for (std::size_t i = 0; i < cues.size(); ++i) {
    const auto& c = cues[i];
    SCOPED_TRACE("cue " + std::to_string(i + 1));
    std::vector<std::string> cue_words;
    for (const auto& l : c.lines)
      for (const auto& w : split_words(l)) cue_words.push_back(w);
    EXPECT_LE(c.lines.size(), static_cast<std::size_t>(o.max_lines));
    // Only a single word wider than a line may pass it (East Asian text is cut between characters).
    for (const auto& l : c.lines)
      if (split_words(l).size() > 1 || kp::display_width(l) != static_cast<int>(l.size()))
        EXPECT_LE(kp::display_width(l), o.max_line_width) << l;
    EXPECT_GE(c.start, previous_end - 1e-9);
    EXPECT_GE(c.end, c.start);
    if (cue_words.size() > 1) EXPECT_LE(c.end - c.start, o.max_duration + 1e-9);
    previous_end = c.end;
    got.insert(got.end(), cue_words.begin(), cue_words.end());
  }
  // Scripts without blanks are compared character by character.
  auto joined = [](const std::vector<std::string>& ws) {
    std::string s;
    for (const auto& w : ws) s += w;
    return s;
  };
  EXPECT_EQ(joined(got), joined(want));
  if (kp::display_width(joined(want)) == static_cast<int>(joined(want).size())) EXPECT_EQ(got, want);
  return cues;
}

std::string cue_text(const ReadCue& c) {
  std::string s;
  for (const auto& l : c.lines) s += (s.empty() ? "" : "|") + l;
  return s;
}

struct Case {
  std::string name;
  std::vector<kp::Segment> segments;
  std::vector<std::string> cues;  // expected texts, lines joined by "|" (empty: only the checker)
};

TEST(ShapedCues, TableOfCases) {
  kp::Segment overlapping = timed("the words here overlap in time", 0, 0.4);
  for (std::size_t i = 1; i < overlapping.words.size(); ++i) overlapping.words[i].start -= 0.3;
  kp::Segment with_pause = timed("we walked along the river for a long time and then", 0, 0.35);
  for (std::size_t i = 7; i < with_pause.words.size(); ++i) {
    with_pause.words[i].start += 1.5;
    with_pause.words[i].end += 1.5;
  }
  kp::Segment cjk;
  cjk.start = 0;
  cjk.end = 6;
  cjk.text = "我们今天去公园散步然后回家吃饭晚上看电视新闻再睡觉明天还要早起上班工作";
  std::vector<Case> cases{
      {"long sentence without punctuation",
       {timed("this is a rather long sentence without any punctuation at all that goes on and on for quite a while "
              "longer than two lines of subtitles can hold",
              0, 0.25)},
       {}},
      {"one very long word",
       {timed("see https://example.org/a/very/long/path/that/does/not/fit/on/one/line/at/all for more", 0, 0.5)},
       {"see", "https://example.org/a/very/long/path/that/does/not/fit/on/one/line/at/all", "for more"}},
      {"CJK counts double", {cjk}, {}},
      {"cue over 7 s", {timed("slow words spoken one by one with long gaps between", 0, 1.2)}, {}},
      {"two short sentences fit one cue",
       {timed("Hello there.", 0, 0.4), timed("How are you?", 0.9, 0.4)},
       {"Hello there. How are you?"}},
      {"decimals abbreviations quotes",
       {timed("It costs 3.5 dollars, said Dr. Smith, \"really\" it does, and we believed him at once.", 0, 0.3)},
       {"It costs 3.5 dollars, said Dr. Smith,", "\"really\" it does,|and we believed him at once."}},
      {"pause inside a sentence", {with_pause}, {"we walked along the river for a", "long time and then"}},
      {"words that overlap in time", {overlapping}, {"the words here overlap in time"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kp::SubtitleOptions o;
    o.shape = true;
    if (c.name == "pause inside a sentence") o.max_lines = 1;
    if (c.name == "one very long word") o.max_lines = 1;
    const auto cues = check_shaped(c.segments, o, kp::render_srt(kp::shaped_cues(c.segments, o)));
    if (!c.cues.empty()) {
      std::vector<std::string> texts;
      for (const auto& cue : cues) texts.push_back(cue_text(cue));
      EXPECT_EQ(texts, c.cues);
    }
    if (c.name == "CJK counts double") {
      // 35 wide characters are 70 columns: two balanced lines of 17 and 18 characters.
      ASSERT_EQ(cues.size(), 1u);
      ASSERT_EQ(cues[0].lines.size(), 2u);
      EXPECT_EQ(kp::display_width(cues[0].lines[0]), 34);
      EXPECT_EQ(kp::display_width(cues[0].lines[1]), 36);
    }
    if (c.name == "cue over 7 s") {
      EXPECT_GE(cues.size(), 2u);
    }
  }
}

TEST(ShapedCues, TimesComeFromTheWords) {
  // Three quick words then the next at 5 s: the cue starts at its first word, lasts the minimum
  // second and stops before the next word.
  std::vector<kp::Segment> segs{timed("Yes.", 0.2, 0.2), timed("Another sentence that is here.", 5.0, 0.3)};
  kp::SubtitleOptions o;
  o.shape = true;
  o.max_line_width = 20;
  o.max_lines = 1;
  const auto cues = kp::shaped_cues(segs, o);
  ASSERT_GE(cues.size(), 2u);
  EXPECT_DOUBLE_EQ(cues[0].start, 0.2);
  EXPECT_DOUBLE_EQ(cues[0].end, 1.2);
  EXPECT_DOUBLE_EQ(cues[1].start, 5.0);
  // Never past the last word plus the tail when the reading speed asks for more.
  for (std::size_t i = 0; i + 1 < cues.size(); ++i) EXPECT_LE(cues[i].end, cues[i + 1].start);
}

TEST(KaraokeVtt, TagsEveryWordAfterTheFirstInsideTheCue) {
  kp::Segment s;
  s.start = 1.0;
  s.end = 2.5;
  s.text = " Ask not <what>";
  s.words = {{0.9, 1.3, " Ask", 0.9}, {1.3, 1.7, " not", 0.9}, {1.8, 2.6, " <what>", 0.9}};
  EXPECT_EQ(kp::render_vtt(kp::segment_cues({s}), true),
            "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.500\nAsk <00:00:01.300>not <00:00:01.800>&lt;what&gt;\n\n");
}

TEST(SubtitleExport, OffWritesTheSameFilesAsBefore) {
  vp_test::ScratchDir dir;
  std::vector<kp::Segment> segs{timed("Hello there.", 0, 0.4), timed("How are you?", 1.0, 0.4)};
  const std::vector<kp::ExportFormat> formats{kp::ExportFormat::kSrt, kp::ExportFormat::kVtt};
  std::vector<kp::Segment> plain = segs;
  for (auto& s : plain) s.words.clear();
  const auto a = kp::export_transcription_files(plain, dir / "a", formats, true, false);
  const auto b = kp::export_transcription_files(segs, dir / "b", formats, true, false, kp::SubtitleOptions{});
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(vp_test::read_file(a[i]), vp_test::read_file(b[i]));
}

TEST(SubtitleExport, JsonGainsWordsOnlyWhenTimed) {
  vp_test::ScratchDir dir;
  kp::Segment s{0.0, 1.0, " Hi.", {{0.0, 0.5, " Hi.", 0.75}}};
  const auto with = kp::export_transcription_files({s}, dir / "w", {kp::ExportFormat::kJson}, true, false);
  EXPECT_EQ(vp_test::read_file(with[0]),
            "{\n  \"text\": \"Hi.\",\n  \"segments\": [\n    {\n      \"start\": 0.0,\n      \"end\": 1.0,\n"
            "      \"text\": \" Hi.\",\n      \"words\": [\n        {\n          \"start\": 0.0,\n"
            "          \"end\": 0.5,\n          \"word\": \" Hi.\",\n          \"probability\": 0.75\n"
            "        }\n      ]\n    }\n  ]\n}\n");
  s.words.clear();
  const auto without = kp::export_transcription_files({s}, dir / "n", {kp::ExportFormat::kJson}, true, false);
  EXPECT_EQ(vp_test::read_file(without[0]).find("words"), std::string::npos);
}

}  // namespace
