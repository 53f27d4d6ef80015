// The cover page's rules without a window: the booklet pages as typed and as shown, and the folder
// the file dialogs open in for the albums' paths.
#include <gtest/gtest.h>

#include "sheets/cover_page.h"

namespace {

using vlmapi::CoverPageRules::BookletPagesText;
using vlmapi::CoverPageRules::CommonFolder;
using vlmapi::CoverPageRules::ReadBookletPages;

constexpr char kCoverRulesMarker[] = "<different values>";

TEST(CoverRules, BookletPagesReadAsTypedAndClampedToTheSpinsRange) {
  struct Case {
    const char* typed;
    int stored;
  } cases[] = {
      {"12", 12},          {"1500", 999},      {"999", 999},      {"-3", 0},     {"", 0},
      {"   7", 7},         {"+8", 8},          {"24 pages", 24},  {"abc", 0},    {"0", 0},
      {"99999999999999999999", 999},           {kCoverRulesMarker, -1},           {"- 5", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadBookletPages(c.typed, kCoverRulesMarker), c.stored) << '"' << c.typed << '"';
}

TEST(CoverRules, BookletPagesShowTheMarkerTheNumberOrNothing) {
  EXPECT_EQ(BookletPagesText(-1, kCoverRulesMarker), kCoverRulesMarker);
  EXPECT_EQ(BookletPagesText(0, kCoverRulesMarker), "");
  EXPECT_EQ(BookletPagesText(16, kCoverRulesMarker), "16");
  // What shows reads back as the same value.
  for (int pages : {-1, 0, 1, 16, 999})
    EXPECT_EQ(ReadBookletPages(BookletPagesText(pages, kCoverRulesMarker), kCoverRulesMarker), pages);
}

TEST(CoverRules, TheInitialFolderIsTheAlbumsCommonFolder) {
  struct Case {
    std::vector<std::string> paths;
    std::string folder;
  } cases[] = {
      {{}, ""},
      {{"", ""}, ""},
      {{"/music/rock/Album"}, "/music/rock/Album"},  // one album: its path as stored
      {{"", "/music/rock/Album", ""}, "/music/rock/Album"},
      {{"/music/rock/Album One", "/music/rock/Album Two"}, "/music/rock/"},
      {{"/music/rock/a", "/music/rock/b", "/music/jazz/c"}, "/music/"},
      // A common prefix that ends inside a name goes back to the folder above.
      {{"/music/rockabilly/x", "/music/rock/y"}, "/music/"},
      {{"/music/a", "/music/a"}, "/music/"},
      {{"music/a", "tunes/b"}, ""},  // nothing in common
      {{"abc/x", "abd/y"}, ""},      // a prefix without a separator
      {{"/a/x", "/b/y"}, "/"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& p : c.paths) joined += "[" + p + "]";
    EXPECT_EQ(CommonFolder(c.paths), c.folder) << joined;
  }
}

}  // namespace
