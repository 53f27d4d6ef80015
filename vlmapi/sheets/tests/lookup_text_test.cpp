// The completion rules of lookup combo boxes: prefix search in a sorted list, and keeping what the
// user typed in step with the edit. Letters are compared by code point: "É" and "é" are one
// letter in two cases, which a comparison of UTF-8 bytes would miss.
#include <gtest/gtest.h>

#include <QStringList>
#include <vector>

#include "vlmapi/lookup_text.h"

using namespace vlmapi;

namespace {

int Find(const QStringList& items, const QString& text) {
  return LookupText::FindPrefix(static_cast<int>(items.size()), [&](int i) { return items.at(i); }, text);
}

TEST(LookupTextTest, FindPrefixMatchesExactlyAndGivesUpPastTheTextIgnoringCase) {
  struct Case {
    const char* what;
    QStringList items;
    QString text;
    int found;
  } cases[] = {
      {"an item in another case is passed over", {"Abba", "abc"}, "ab", 1},
      {"the first exact beginning wins", {"abc", "abcd"}, "abc", 0},
      {"a whole item is its own beginning", {"Abba", "ab"}, "ab", 1},
      {"the search stops at an item that sorts after the text", {"Abba", "Bee", "abc"}, "ab", -1},
      {"an item equal to the text ignoring case does not stop it", {"AB", "ABx", "ab"}, "ab", 2},
      {"an empty list", {}, "a", -1},
      {"an empty text matches the first item", {"x", "y"}, "", 0},
      // In UTF-8 "é" (C3 A9) sorts after "É" (C3 89) even ignoring ASCII case; by code point,
      // folded, "éa" sorts before "Éb" and the search goes on to find it.
      {"a letter beyond ASCII is folded, not compared by byte", {"éa", "Éb"}, "Éb", 1},
      {"a folded letter beyond ASCII stops where it belongs", {"éa", "Éc", "éb"}, "Éb", -1},
      // One code point outside the basic plane is one letter, two UTF-16 units.
      {"a letter outside the basic plane", {"𝄞a", "𝄞b"}, "𝄞b", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(c.items, c.text), c.found) << c.what;
}

TEST(LookupTextTest, TypedTextFollowsTheEditInTheUsersCase) {
  struct Case {
    const char* what;
    QString typed, text, expected;
  } cases[] = {
      {"a new letter is added", "a", "ab", "ab"},
      {"letters the edit adds keep the user's case before them", "Ab", "abc", "Abc"},
      {"the edit cut short cuts the typed text", "abc", "AB", "ab"},
      {"a text that is no continuation replaces it", "abc", "xy", "xy"},
      {"the same length in another case is replaced", "ab", "AB", "AB"},
      {"from nothing", "", "a", "a"},
      {"an accented capital is the same letter as the small one", "É", "éa", "Éa"},
      {"and cut short the same way", "Éab", "éa", "Éa"},
      {"a letter outside the basic plane counts once", "𝄞", "𝄞x", "𝄞x"},
      {"a different accented letter is no continuation", "É", "èa", "èa"},
  };
  for (const Case& c : cases) EXPECT_EQ(LookupText::UpdateTyped(c.typed, c.text), c.expected) << c.what;
}

TEST(LookupTextTest, ADeletionCutsTheTypedTextOrTakesTheEditsText) {
  struct Case {
    const char* what;
    QString typed, text, expected;
  } cases[] = {
      {"backspace after a completion: three typed, two shown", "abc", "ab", "ab"},
      {"the user's case survives the cut", "ABC", "ab", "AB"},
      {"an accented capital survives the cut", "Éab", "éa", "Éa"},
      {"a text that does not begin the typed one replaces it", "abc", "xb", "xb"},
      {"a longer text replaces it", "ab", "abcd", "abcd"},
      {"an emptied edit empties it", "ab", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LookupText::SyncAfterDelete(c.typed, c.text), c.expected) << c.what;
}

TEST(LookupTextTest, CaseInsensitiveComparisonCountsCodePoints) {
  struct Case {
    const char* what;
    QString a, b;
    int count;
    int sign;
  } cases[] = {
      {"equal ignoring case", "ÉLAN", "élan", -1, 0},
      {"by code point after folding", "éa", "Éb", -1, -1},
      {"a shorter text sorts first", "ab", "abc", -1, -1},
      {"only the first letters count", "abX", "ABy", 2, 0},
      {"a letter outside the basic plane is one letter", "𝄞a", "𝄞b", 1, 0},
  };
  for (const Case& c : cases) {
    const int r = LookupText::CompareNoCase(c.a, c.b, c.count);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.what;
  }
  EXPECT_EQ(LookupText::Length(QString::fromUtf8("𝄞é")), 2);
  EXPECT_EQ(LookupText::Left(QString::fromUtf8("𝄞éa"), 2), QString::fromUtf8("𝄞é"));
  EXPECT_EQ(LookupText::Mid(QString::fromUtf8("𝄞éa"), 1), QString::fromUtf8("éa"));
}

}  // namespace
