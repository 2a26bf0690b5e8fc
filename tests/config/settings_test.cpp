/*
 * Checks the settings lookups: which paths count as media by their extension, and how language
 * codes and display names map to each other. Extensions are tested from two sides, with
 * hand-written paths and by walking the listed extensions themselves, so a new entry is tried
 * automatically but also changes the expected count. The language table is pinned by order and
 * content. The tests share no state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "kelvaro_pro/config/settings.h"

namespace cfg = kelvaro_pro::config;

TEST(Settings, MediaFilesAreRecognisedByCaseInsensitiveExtension) {
  struct Case {
    const char* path;
    bool media;
  };
  const Case cases[] = {
      {"CLIP.MP4", true},
      {"talk.Mp3", true},
      {"/home/user/Recordings/interview.final.FLAC", true},
      {"show.webm", true},
      {"C.d/e.wma", true},
      {"clip.mpeg", false},  // close, but not one of the extensions
      {"notes.txt", false},
      {"README", false},  // no dot at all
      {".mp3", false},    // a name that only begins with a dot has no extension
      {"music/.wav", false},
      {"clip.", false},             // the extension is just "."
      {"clip.mp3.txt", false},      // only the last dot counts
      {"folder.mp4/notes", false},  // a dot in a folder name does not count
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cfg::is_media_file(c.path), c.media) << c.path;
  }
}

TEST(Settings, EveryListedExtensionIsAcceptedInAnyCase) {
  std::set<std::string_view> unique(cfg::SUPPORTED_MEDIA_EXTENSIONS.begin(), cfg::SUPPORTED_MEDIA_EXTENSIONS.end());
  // The set drops repeated entries, so this counts distinct extensions.
  EXPECT_EQ(unique.size(), 13u);
  for (std::string_view ext : cfg::SUPPORTED_MEDIA_EXTENSIONS) {
    // The paths below are "a" plus the extension; without its leading dot, a name like "amp3"
    // would have no extension to match.
    ASSERT_EQ(ext.front(), '.');
    std::string upper(ext);
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_TRUE(cfg::is_media_file("a" + std::string(ext))) << ext;
    EXPECT_TRUE(cfg::is_media_file("a" + upper)) << upper;
  }
}

TEST(Settings, LanguagesKeepTheirOrderAndMapBackFromDisplayNames) {
  const std::pair<const char*, const char*> expected[] = {{"pt", "Português"}, {"en", "English"}, {"es", "Español"},
                                                          {"fr", "Français"},  {"de", "Deutsch"}, {"it", "Italiano"}};
  // The loop indexes both tables with the same i, so a size mismatch has to end the test here.
  ASSERT_EQ(cfg::SUPPORTED_LANGUAGES.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(cfg::SUPPORTED_LANGUAGES[i].first, expected[i].first);
    EXPECT_EQ(cfg::SUPPORTED_LANGUAGES[i].second, expected[i].second);
    EXPECT_EQ(cfg::language_code_for_display_name(expected[i].second), expected[i].first);
    EXPECT_EQ(cfg::language_display_name(expected[i].first), expected[i].second);
  }
  EXPECT_EQ(cfg::language_code_for_display_name("English"), "en");
  // Display names match exactly, case included, unlike the extensions.
  EXPECT_EQ(cfg::language_code_for_display_name("english"), std::nullopt);
  EXPECT_EQ(cfg::language_code_for_display_name("Klingon"), std::nullopt);
  EXPECT_EQ(cfg::language_code_for_display_name(""), std::nullopt);
  EXPECT_EQ(cfg::language_display_name("auto"), std::nullopt);
}
