// The folder sheet's rules without a window: the name list its names page hands the host, what a
// typed or imported link becomes, the name an imported file gives, shortcut files (good, empty,
// huge) and the link a browser hands over.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sheets/folder_sheet_rules.h"
#include "vlmtest/temp_env.h"

namespace {

using vlmapi::FolderNameEntry;

// The list is built in a fixed order: sort name, display name, then aliases in typed order. An
// alias that repeats any earlier entry is dropped, even if that entry is one of the two leading
// names, as "The Beacons" is here.
TEST(FolderNameList, SortAndDisplayNamesLeadThenTheAliasesOnceEachWithoutBlankLines) {
  using vlmapi::kArtistNameDisplay;
  using vlmapi::kArtistNameSort;
  struct Case {
    const char* what;
    const char* sort;
    const char* display;
    const char* aliases;
    // The last case writes the flags as 3, which is both of them together, because sort and
    // display name are the same "A". Aliases carry 0.
    std::vector<FolderNameEntry> expected;
  } cases[] = {
      {"equal names are one entry with both flags", "Wren", "Wren", "", {{"Wren", kArtistNameSort | kArtistNameDisplay}}},
      {"names differing in case are two", "wren", "Wren", "", {{"wren", kArtistNameSort}, {"Wren", kArtistNameDisplay}}},
      {"aliases trimmed, blank lines and repeats dropped",
       "Beacons, The",
       "The Beacons",
       "  Beacons  \r\n\r\n   \r\nThe Beacons\r\nBeacons\r\nBcns",
       {{"Beacons, The", kArtistNameSort}, {"The Beacons", kArtistNameDisplay}, {"Beacons", 0}, {"Bcns", 0}}},
      {"bare line feeds end lines too", "A", "A", "x\ny\n", {{"A", 3}, {"x", 0}, {"y", 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(vlmapi::BuildFolderNameList(c.sort, c.display, c.aliases), c.expected) << c.what;
}

TEST(FolderNameList, ElevenHundredAliasesKeepOnlyWhatFitsIntoTheList) {
  std::string aliases;
  for (int i = 0; i < 1100; ++i) aliases += "alias " + std::to_string(i) + "\r\n";
  const auto list = vlmapi::BuildFolderNameList("Sort", "Shown", aliases);
  // The two names take the first places, so alias k stands at position k + 2. The last one kept,
  // alias 1021, is at position 1023, which makes 1024 entries; the remaining 78 aliases are cut
  // from the end.
  ASSERT_EQ(list.size(), vlmapi::kMaxArtistNames);
  EXPECT_EQ(list.back().name, "alias 1021");
}

TEST(FolderLinks, ATypedLinkKeepsAKnownSchemeAndOtherwiseBecomesAWebAddress) {
  struct Case {
    const char* typed;
    const char* stored;
  } cases[] = {
      {"www.example.org", "http://www.example.org"},
      {"HTTPS://Example.org/Band", "HTTPS://Example.org/Band"},
      {"http://example.org", "http://example.org"},
      {"ftp://files.example.org/a", "ftp://files.example.org/a"},
      {"file:///home/me/band.html", "file:///home/me/band.html"},
      {"mailto:band@example.org", "mailto:band@example.org"},
      {"localhost:8080/band", "http://localhost:8080/band"},
      {"/home/me/My Band/notes.txt", "file:///home/me/My%20Band/notes.txt"},
      {"", "http://"},
  };
  for (const Case& c : cases) EXPECT_EQ(vlmapi::NormalizeLinkUrl(c.typed), c.stored) << c.typed;
}

TEST(FolderLinks, OnlyFileLinksCountAsFiles) {
  EXPECT_TRUE(vlmapi::IsFileLink("FILE:///etc/passwd"));
  EXPECT_TRUE(vlmapi::IsFileLink("file:///home/me/x.desktop"));
  // The word must stand at the start as the scheme; "file" inside a host name doesn't count. The
  // text "fil" is shorter than the scheme and must simply give false.
  EXPECT_FALSE(vlmapi::IsFileLink("http://file.example.org"));
  EXPECT_FALSE(vlmapi::IsFileLink("fil"));
}

// Three outcomes: web and mail schemes open at once, text without a scheme or with "file" counts
// as a file, and any other scheme asks as well. The scheme is compared as a whole, so "http-evil"
// is not "http".
TEST(FolderLinks, OnlyWebAndMailAddressesOpenWithoutAskingWhateverTheSpellingOfTheRest) {
  using Ask = vlmapi::LinkToOpen::Ask;
  struct Case {
    const char* stored;
    Ask ask;
    const char* target;
  } cases[] = {
      {"http://example.org/band", Ask::kNo, "http://example.org/band"},
      {"https://example.org", Ask::kNo, "https://example.org"},
      {"HTTP://Example.org/Band", Ask::kNo, "http://Example.org/Band"},
      {"mailto:band@example.org", Ask::kNo, "mailto:band@example.org"},
      {"  https://example.org \t", Ask::kNo, "https://example.org"},
      {"file:///home/me/run.desktop", Ask::kFile, "file:///home/me/run.desktop"},
      {"FILE:///home/me/run.desktop", Ask::kFile, "file:///home/me/run.desktop"},
      {"/home/me/run.desktop", Ask::kFile, "/home/me/run.desktop"},
      {"  /home/me/run.desktop\n", Ask::kFile, "/home/me/run.desktop"},
      {"scripts/run.sh", Ask::kFile, "scripts/run.sh"},
      {"~/run.desktop", Ask::kFile, "~/run.desktop"},
      {"run.desktop", Ask::kFile, "run.desktop"},
      {" file:/etc/passwd", Ask::kFile, "file:/etc/passwd"},
      {"javascript:alert(1)", Ask::kOther, "javascript:alert(1)"},
      {"ftp://files.example.org/a", Ask::kOther, "ftp://files.example.org/a"},
      {"smb://server/share/run.exe", Ask::kOther, "smb://server/share/run.exe"},
      {"http-evil:x", Ask::kOther, "http-evil:x"},
      {"", Ask::kFile, ""},
  };
  for (const Case& c : cases) {
    const vlmapi::LinkToOpen link = vlmapi::PrepareLinkToOpen(c.stored);
    EXPECT_EQ(link.ask, c.ask) << c.stored;
    EXPECT_EQ(link.target, c.target) << c.stored;
  }
}

// The opener would get the line break inside its argument: a web or mail address with a control
// character anywhere inside is no plain address and waits for the user's yes. Blanks around the
// link are still only trimmed.
TEST(FolderLinks, AWebOrMailAddressWithALineBreakOrAControlCharacterInsideAsksFirst) {
  using Ask = vlmapi::LinkToOpen::Ask;
  struct Case {
    const char* what;
    std::string stored;
    Ask ask;
  } cases[] = {
      {"line feed", "https://example.org/\nrm -rf ~", Ask::kOther},
      {"carriage return and line feed", "http://example.org\r\n--new-window", Ask::kOther},
      {"tab", "http://example.org/a\tb", Ask::kOther},
      {"NUL", std::string("http://example.org/a\0b", 22), Ask::kOther},
      {"escape", "https://example.org/\x1b[2J", Ask::kOther},
      {"delete", "http://example.org/\x7f", Ask::kOther},
      {"C1 next line (U+0085)", "https://example.org/\xc2\x85x", Ask::kOther},
      {"line separator (U+2028)", "https://example.org/\xe2\x80\xa8x", Ask::kOther},
      {"paragraph separator (U+2029)", "mailto:band@example.org\xe2\x80\xa9x", Ask::kOther},
      {"mail address with a line break", "mailto:band@example.org\nbcc:all@example.org", Ask::kOther},
      {"file link with a line break stays a file", "file:///tmp/a\nb", Ask::kFile},
      {"blanks around only", " \t https://example.org/band \r\n", Ask::kNo},
      {"letters beyond ASCII", "https://example.org/M\xc3\xbcnster", Ask::kNo},
  };
  // The test has to look at characters and not at bytes: U+0085 is stored as C2 85 and asks, while
  // the letter in "M\xc3\xbcnster" also has bytes above 7F and doesn't. A file link stays kFile
  // whatever it contains, as it asks anyway.
  for (const Case& c : cases) EXPECT_EQ(vlmapi::PrepareLinkToOpen(c.stored).ask, c.ask) << c.what;
}

// Only the last dot of the last path part starts an extension: "site.backup.url" loses just
// ".url", and the dot in the folder "v1.2 links" is ignored. A dot at the very start belongs to
// the name, so ".hidden" stays whole.
TEST(FolderLinks, AnImportedFileIsNamedByItsOwnNameWithoutItsExtension) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"/home/me/links/Band site.url", "Band site"},
      {"/home/me/v1.2 links/readme", "readme"},
      {"/home/me/site.backup.url", "site.backup"},
      {"/home/me/.hidden", ".hidden"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(vlmapi::LinkNameFromPath(c.path), c.name) << c.path;
}

class FolderShortcutTest : public vlmtest::IsolatedTest {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = env_.path(name).string();
    // Binary mode keeps the CR LF pairs of the cases as they are. The stream is a temporary, so
    // the file is closed before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

TEST_F(FolderShortcutTest, AShortcutGivesItsUrlAndFilesWithoutOneOrTooLargeGiveNothing) {
  // 19 characters of address and 5000 more make 5019, too long for a link; such a URL is refused
  // as a whole and not cut short. hugeLine has 1,048,576 characters.
  const std::string longUrl = "http://example.org/" + std::string(5000, 'a');
  const std::string hugeLine(1 << 20, 'x');
  struct Case {
    const char* what;
    std::string text;
    bool found;
    const char* url;
  } cases[] = {
      {"a shortcut", "[InternetShortcut]\r\nURL=http://example.org/band\r\nIconIndex=0\r\n", true,
       "http://example.org/band"},
      {"keys ignore case", "[internetshortcut]\nurl=https://example.org\n", true, "https://example.org"},
      {"no URL value", "[InternetShortcut]\nIconIndex=0\n", false, ""},
      {"an empty URL", "[InternetShortcut]\nURL=\n", false, ""},
      {"another section", "[Other]\nURL=http://example.org\n", false, ""},
      {"a URL longer than a link may be", "[InternetShortcut]\nURL=" + longUrl + "\n", false, ""},
      {"1 MB lines", "[InternetShortcut]\n" + hugeLine + "\nURL=http://example.org\n" + hugeLine + "\n", false, ""},
      {"1 MB URL", "[InternetShortcut]\nURL=" + hugeLine + "\n", false, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Filled beforehand to check that a failed read returns false and also leaves the caller's
    // string alone.
    std::string url = "<untouched>";
    EXPECT_EQ(vlmapi::ReadShortcutUrl(Write("s" + std::to_string(n++) + ".url", c.text), &url), c.found) << c.what;
    EXPECT_EQ(url, c.found ? c.url : "<untouched>") << c.what;
  }
  std::string url;
  EXPECT_FALSE(vlmapi::ReadShortcutUrl(env_.path("missing.url").string(), &url));
  // A folder may carry the name of a shortcut too; reading it must fail just like a missing file.
  std::filesystem::create_directory(env_.path("folder.url"));
  EXPECT_FALSE(vlmapi::ReadShortcutUrl(env_.path("folder.url").string(), &url));
}

// Writes each UTF-16 unit with its low byte first, the order in which ParseMozUrl is given its
// data here: the dash U+2013 becomes the bytes 13 20.
std::vector<std::uint8_t> FolderUtf16(const std::u16string& text) {
  std::vector<std::uint8_t> bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

// The first line is the URL and the second the title. CR LF, a closing NUL and a title of blanks
// must leave no trace in the results, and empty data gives two empty strings.
TEST(FolderLinks, ABrowsersLinkGivesItsUrlAndPageTitle) {
  struct Case {
    const char* what;
    std::u16string bytes;
    const char* url;
    const char* title;
  } cases[] = {
      {"url and title", u"https://example.org/band\nThe Beacons \u2013 Home", "https://example.org/band",
       "The Beacons \u2013 Home"},
      {"a closing NUL and CR LF", u"https://example.org\r\nHome\r\n" + std::u16string(1, u'\0'), "https://example.org",
       "Home"},
      {"no title", u"https://example.org", "https://example.org", ""},
      {"a blank title", u"https://example.org\n   ", "https://example.org", ""},
      {"nothing", u"", "", ""},
  };
  for (const Case& c : cases) {
    const vlmapi::DroppedLink link = vlmapi::ParseMozUrl(FolderUtf16(c.bytes));
    EXPECT_EQ(link.url, c.url) << c.what;
    EXPECT_EQ(link.title, c.title) << c.what;
  }
  // An odd byte at the end is no character.
  std::vector<std::uint8_t> odd = FolderUtf16(u"http://a");
  odd.push_back('x');
  EXPECT_EQ(vlmapi::ParseMozUrl(odd).url, "http://a");
}

}  // namespace
