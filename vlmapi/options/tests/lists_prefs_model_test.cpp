// The lookup-lists page's model over a real catalog, without a window: the built-in lists as
// shown, what Apply stores and stamps, and the ignored words as the engine keeps them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings_catalog_fixture.h"
#include "plat/text/text.h"
#include "vlmapi/list_manager_dlg.h"
#include "vlmapi/lists_prefs_page.h"
#include "vlmapi/settings_record.h"

namespace vlmapi {
namespace {

// Takes the page's model through Load, SetText and its two apply calls over real settings and a
// real database. Edited lists go through ApplyLists into the settings, with the given time as a
// stamp beside them; the ignored words go through ApplyIgnoredWords into the database. The
// fixture's helpers read both places directly, past the model, and a second model loaded from them
// shows what a later session would see.
constexpr int kListsGenresKind = 0;
constexpr int kListsFormatsKind = 2;
constexpr int kListsConditionsKind = 11;

class ListsModelTest : public apitest::SettingsCatalogTest {
 protected:
  std::string Stored(const char* key) {
    std::string text;
    settings_->GetSettingString(&text, kListsSection, key, "<none>");
    return text;
  }
  std::vector<std::string> CatalogWords() {
    plat::DWORD count = 0;
    plat::BSTR* words = nullptr;
    EXPECT_EQ(db_->GetIgnoredWords(0, &count, &words), plat::S_OK);
    std::vector<std::string> out;
    for (plat::DWORD i = 0; i < count; ++i) {
      out.push_back(plat::Utf16ToUtf8(std::u16string(words[i], plat::SysStringLen(words[i]))));
      // The caller owns both the strings and the array: each string is freed first, then the array
      // that holds the pointers.
      plat::SysFreeString(words[i]);
    }
    plat::CoTaskMemFree(words);
    return out;
  }
};

TEST_F(ListsModelTest, AnEmptyCatalogShowsTheBuiltInListsExactly) {
  ListsPrefsModel model;
  ASSERT_TRUE(model.Load(settings_.get(), db_.Get()));
  const std::vector<std::string> genres = SplitListText(model.Text(kListsGenresKind).c_str());
  ASSERT_EQ(genres.size(), 149u);
  EXPECT_EQ(genres.front(), "A Cappella");
  EXPECT_EQ(genres.back(), "Vocal");
  // The blank belongs to the item, so splitting the text must not trim it.
  EXPECT_NE(std::find(genres.begin(), genres.end(), "Musical "), genres.end()) << "with its trailing blank";
  const std::vector<std::string> formats = SplitListText(model.Text(kListsFormatsKind).c_str());
  ASSERT_EQ(formats.size(), 23u);
  EXPECT_EQ(formats[1], "3\" CD");
  EXPECT_EQ(model.Text(kListsConditionsKind), "Acceptable\nGood\nExcellent\nMint\nSealed");
  for (int kind = 0; kind < kListKindCount; ++kind) {
    EXPECT_EQ(model.Text(kind), model.BuiltInText(kind)) << kind;
    // The ignored words come from the database and not from a stored list; their exact text is
    // checked below.
    if (kind != kIgnoredWordsKind) {
      EXPECT_FALSE(model.Text(kind).empty()) << kind;
    }
  }
  EXPECT_EQ(model.Text(kIgnoredWordsKind), "a\nan\nthe");
}

TEST_F(ListsModelTest, ApplyStoresChangedListsAndStampsOnlyThose) {
  ListsPrefsModel model;
  model.Load(settings_.get(), db_.Get());
  EXPECT_EQ(model.ApplyLists(settings_.get(), 1000), 0) << "an unchanged page stamps nothing";
  for (int kind = 0; kind < kListKindCount; ++kind) {
    // A kind with a null key has no entry in the settings to look up.
    if (ListKinds()[kind].key) {
      EXPECT_EQ(Stored(ListKinds()[kind].key), "<none>") << "nothing written for " << kind;
    }
  }

  EXPECT_FALSE(model.SetText(kListsFormatsKind, model.Text(kListsFormatsKind))) << "the same text is no change";
  ASSERT_TRUE(model.SetText(kListsFormatsKind, "CD\nLP\nBlu-ray"));
  EXPECT_EQ(model.ApplyLists(settings_.get(), 1000), 1);
  EXPECT_EQ(Stored("user_formats"), "CD\nLP\nBlu-ray");
  EXPECT_EQ(Stored("t_user_formats"), "1000");
  EXPECT_EQ(Stored("t_user_genres"), "<none>");
  // The first apply made the new text the stored state, so the second finds no difference and the
  // stamp stays at 1000 instead of moving to 2000.
  EXPECT_EQ(model.ApplyLists(settings_.get(), 2000), 0) << "applying twice stamps once";
  EXPECT_EQ(Stored("t_user_formats"), "1000");

  // Back to exactly the built-in items: stored empty, and stamped, since it changed.
  ASSERT_TRUE(model.SetText(kListsFormatsKind, model.BuiltInText(kListsFormatsKind)));
  EXPECT_EQ(model.ApplyLists(settings_.get(), 3000), 1);
  EXPECT_EQ(Stored("user_formats"), "");
  EXPECT_EQ(Stored("t_user_formats"), "3000");

  // Case counts: a list that differs from the built-in one only in case is the user's.
  ASSERT_TRUE(model.SetText(kListsConditionsKind, "acceptable\nGood\nExcellent\nMint\nSealed"));
  model.ApplyLists(settings_.get(), 4000);
  EXPECT_EQ(Stored("user_conditions"), "acceptable\nGood\nExcellent\nMint\nSealed");

  // A fresh model has to turn the empty formats entry back into the built-in items, while the
  // conditions keep the user's lower-case "a".
  ListsPrefsModel reloaded;
  reloaded.Load(settings_.get(), db_.Get());
  EXPECT_EQ(reloaded.Text(kListsFormatsKind), reloaded.BuiltInText(kListsFormatsKind));
  EXPECT_EQ(reloaded.Text(kListsConditionsKind), "acceptable\nGood\nExcellent\nMint\nSealed");
}

TEST_F(ListsModelTest, AListOfAHundredThousandLinesIsStoredAndReadBack) {
  std::string text;
  for (int i = 0; i < 100000; ++i) {
    // The break goes between lines and not after the last, giving 99,999 breaks for 100,000 items,
    // so the text can be compared whole after the round trip.
    if (i > 0) text.push_back('\n');
    text += "Genre number " + std::to_string(i);
  }
  ListsPrefsModel model;
  model.Load(settings_.get(), db_.Get());
  ASSERT_TRUE(model.SetText(kListsGenresKind, text));
  EXPECT_EQ(model.ApplyLists(settings_.get(), 5), 1);
  ListsPrefsModel reloaded;
  reloaded.Load(settings_.get(), db_.Get());
  EXPECT_EQ(reloaded.Text(kListsGenresKind), text);
}

TEST_F(ListsModelTest, IgnoredWordsAreTakenLowerCasedWithoutEmptyLinesAndReachTheCatalog) {
  struct Case {
    const char* what;
    std::string typed;
    std::vector<std::string> words;
  } cases[] = {
      {"mixed case", "The\nDER\nLes", {"the", "der", "les"}},
      {"a trailing line break", "the\nle\n", {"the", "le"}},
      {"two line breaks in a row", "the\n\nle", {"the", "le"}},
      {"only line breaks", "\n\n", {}},
      {"accented capitals", "\xC3\x89L\nDIE", {"\xC3\xA9l", "die"}},
  };
  // The cases share one catalog, so each model loads the words the case before left. "the\n\nle"
  // differs as text from the loaded "the\nle", so SetText reports a change, yet it yields the same
  // two words; that is why success is tested and not S_OK. "\n\n" empties the list.
  for (const Case& c : cases) {
    ListsPrefsModel model;
    model.Load(settings_.get(), db_.Get());
    ASSERT_TRUE(model.SetText(kIgnoredWordsKind, c.typed)) << c.what;
    EXPECT_TRUE(model.IgnoredWordsChanged()) << c.what;
    EXPECT_TRUE(plat::SUCCEEDED(model.ApplyIgnoredWords(db_.Get()))) << c.what;  // S_FALSE: the same words again
    EXPECT_FALSE(model.IgnoredWordsChanged()) << c.what;
    EXPECT_EQ(CatalogWords(), c.words) << c.what;
  }
}

TEST_F(ListsModelTest, AWordTheCatalogRefusesStaysPendingAndNothingChanges) {
  ListsPrefsModel model;
  model.Load(settings_.get(), db_.Get());
  // One refused word holds back the whole list: "the" alone would be fine, but the catalog keeps
  // its three words and the edit stays pending.
  ASSERT_TRUE(model.SetText(kIgnoredWordsKind, "the\n" + std::string(70000, 'x')));
  EXPECT_TRUE(plat::FAILED(model.ApplyIgnoredWords(db_.Get())));
  EXPECT_TRUE(model.IgnoredWordsChanged()) << "still to be applied";
  EXPECT_EQ(CatalogWords(), (std::vector<std::string>{"a", "an", "the"}));
}

TEST_F(ListsModelTest, ADatabaseThatCannotGiveItsWordsLeavesBothListsEmpty) {
  // An object without an opened database makes the word query fail. Load then returns false, but
  // the lists come from the settings and are filled regardless.
  auto unopened = NewDatabaseObject();
  ListsPrefsModel model;
  EXPECT_FALSE(model.Load(settings_.get(), unopened.Get()));
  EXPECT_EQ(model.Text(kIgnoredWordsKind), "");
  EXPECT_EQ(model.BuiltInText(kIgnoredWordsKind), "");
  EXPECT_EQ(model.Text(kListsGenresKind), model.BuiltInText(kListsGenresKind)) << "the lists load all the same";
}

}  // namespace
}  // namespace vlmapi
