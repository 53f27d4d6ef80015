// The field vocabulary without a catalog: custom fields, template keys and kinds, the media type of
// records without one, group captions against the English language library, and the built-in
// lookup lists.
#include <gtest/gtest.h>

#include <QLocale>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "plat/com/variant.h"
#include "plat/resources/resources.h"
#include "recording_sink.h"
#include "vlmapi/field_vocabulary.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;
using plat::DWORD;

namespace {

// Stands for a code that none of the tables knows. The tests expect such a code to be no custom
// field, to have an empty key and to count as text.
constexpr DWORD kUnknownCode = 0x12345678;
// Serves as the ordinary text field: it has a key, but it is no custom field and has no lookup
// list, so it is also the negative case in several tests.
constexpr DWORD kTitle = 0x062B99E2;
constexpr DWORD kGenreCode = 0xAD003362;
constexpr DWORD kFormat = 0xAB621BC9;

// --- Custom fields ----------------------------------------------------------------------------

TEST(CustomFields, EachGroupAnswersForItsOwnCodesOnly) {
  enum Group { kNone, kText, kBool, kMemo, kDate };
  struct Case {
    const char* what;
    DWORD code;
    Group group;
    // The index runs on through all four groups: text fields take 0 to 9, check boxes 10 to 19,
    // memos 20 to 24 and dates 25 to 29.
    int index;
  } cases[] = {
      {"custom1", 0x3ECBFC6C, kText, 0},     {"custom10", 0x5E50649E, kText, 9},
      {"checkbox1", 0xF7690C29, kBool, 10},  {"checkbox10", 0xF769204E, kBool, 19},
      {"memo1", 0x92F39D68, kMemo, 20},      {"memo5", 0x92F39D5C, kMemo, 24},
      {"date1", 0x7DC20618, kDate, 25},      {"date5", 0xFE349509, kDate, 29},
      {"title", kTitle, kNone, 0},           {"no code", 0, kNone, 0},
      {"unknown", kUnknownCode, kNone, 0},
  };
  for (const Case& c : cases) {
    // The predicates' results are compared with zero first, so any nonzero answer counts as yes
    // and can be matched against a bool.
    EXPECT_EQ(IsCustomField(c.code) != 0, c.group != kNone) << c.what;
    EXPECT_EQ(IsCustomTextField(c.code) != 0, c.group == kText) << c.what;
    EXPECT_EQ(IsCustomBoolField(c.code) != 0, c.group == kBool) << c.what;
    EXPECT_EQ(IsCustomMemoField(c.code) != 0, c.group == kMemo) << c.what;
    EXPECT_EQ(IsCustomDateField(c.code) != 0, c.group == kDate) << c.what;
    // custom1 and a code that is no custom field both answer 0.
    EXPECT_EQ(GetCustomFieldIndex(c.code), c.index) << c.what;
  }
}

// Walks every valid index to its code and back. A wrong entry in either direction breaks the round
// trip, and two indexes sharing one code would leave the set smaller than 30.
TEST(CustomFields, IndexesAndCodesRoundTripAndEndAtThirty) {
  std::set<DWORD> codes;
  for (plat::UINT i = 0; i < 30; ++i) {
    const DWORD code = GetCustomFieldCode(i);
    EXPECT_NE(code, 0u) << i;
    EXPECT_EQ(GetCustomFieldIndex(code), static_cast<int>(i)) << i;
    codes.insert(code);
  }
  EXPECT_EQ(codes.size(), 30u);
  // Index 30 is the first one past the end and must give 0, the value that means no code.
  EXPECT_EQ(GetCustomFieldCode(30), 0u);
  // This is what -1 becomes as an unsigned index, so the range check has to hold at the far end
  // too.
  EXPECT_EQ(GetCustomFieldCode(0xFFFFFFFF), 0u);
}

// The number in the name is the page plus 2, so page 0 gives set 2 and page 3 gives set 5. Pages
// on either side of 0 to 3 give an empty name.
TEST(CustomFields, PageNamesStartAtTheSecondSetAndOtherPagesHaveNone) {
  const std::map<int, std::string> cases = {{0, "CustomFieldSet2"}, {1, "CustomFieldSet3"}, {2, "CustomFieldSet4"},
                                            {3, "CustomFieldSet5"}, {-1, ""}, {4, ""}};
  for (const auto& [page, name] : cases) EXPECT_EQ(GetCustomFieldSetName(page), name) << page;
}

// --- Keys and kinds ---------------------------------------------------------------------------

TEST(FieldKeys, TableHasItsFixedOrderAndTheCustomFieldsInTwoRuns) {
  // The order is pinned by position: custom1 to custom4 sit at 18 to 21, thirteen other keys
  // follow, and custom5 to custom10 sit at 35 to 40. Inserting or moving a row shifts these
  // positions and fails here.
  const auto keys = FieldKeys();
  // Has to be fatal, because the lines below index the table directly.
  ASSERT_EQ(keys.size(), 57u);
  EXPECT_STREQ(keys.front().key, "title");
  EXPECT_STREQ(keys[17].key, "composersort");
  EXPECT_STREQ(keys[18].key, "custom1");
  EXPECT_STREQ(keys[21].key, "custom4");
  EXPECT_STREQ(keys[35].key, "custom5");
  EXPECT_STREQ(keys[40].key, "custom10");
  EXPECT_STREQ(keys.back().key, "chorus");
  // Sets drop duplicates, so sizes equal to the row count prove that no key and no code occurs
  // twice.
  std::set<std::string> names;
  std::set<DWORD> codes;
  for (const FieldKey& row : keys) {
    names.insert(row.key);
    codes.insert(row.code);
  }
  EXPECT_EQ(names.size(), keys.size());
  EXPECT_EQ(codes.size(), keys.size());
}

TEST(FieldKeys, KeyOfACodeOrEmpty) {
  struct Case {
    DWORD code;
    const char* key;
  } cases[] = {
      {kTitle, "title"},          {0x1600323E, "categ"},      {0xD117E0DB, "dateadded"},
      {GetCustomFieldCode(0), "custom1"},                     {GetCustomFieldCode(9), "custom10"},
      {0xA18F6534, "chorus"},     {GetCustomFieldCode(10), ""},  // check boxes have no key
      {kUnknownCode, ""},         {0, ""},
  };
  for (const Case& c : cases) {
    // The old content shows that a code without a key clears the string instead of leaving it
    // alone.
    std::string out = "stale";
    GetFieldKey(c.code, &out);
    EXPECT_EQ(out, c.key) << std::hex << c.code;
  }
}

// The exact counts add up to 92 rows. A row of kind text would add an entry to the map and fail
// the comparison, since text is what GetFieldKind answers for a code that is not in the table.
TEST(FieldKinds, TableHoldsEveryFieldThatIsNotTextOnce) {
  std::map<int, int> perKind;
  std::set<DWORD> codes;
  for (const FieldKind& row : FieldKinds()) {
    ++perKind[row.kind];
    codes.insert(row.code);
  }
  EXPECT_EQ(codes.size(), FieldKinds().size());
  EXPECT_EQ(perKind, (std::map<int, int>{{kFieldKindNumber, 48}, {kFieldKindYesNo, 32}, {kFieldKindLongText, 4},
                                         {kFieldKindBytes, 8}}));
}

// Custom fields take their kind from their group: index 3 (text) and index 20 (memo) are text, 15
// (check box) is yes/no, and 29 (date) is a number.
TEST(FieldKinds, KindOfACode) {
  struct Case {
    const char* what;
    DWORD code;
    int kind;
  } cases[] = {
      {"title", kTitle, kFieldKindText},
      {"memo fields are plain text", GetCustomFieldCode(20), kFieldKindText},
      {"custom text", GetCustomFieldCode(3), kFieldKindText},
      {"unknown", kUnknownCode, kFieldKindText},
      {"rating", kRatingCode, kFieldKindNumber},
      {"date-added group", kDateAddedGroupCode, kFieldKindNumber},
      {"custom date", GetCustomFieldCode(29), kFieldKindNumber},
      {"custom check box", GetCustomFieldCode(15), kFieldKindYesNo},
      {"track bonus", 0xCD9F9FF4, kFieldKindYesNo},
      {"comment", 0x734D36D2, kFieldKindLongText},
      {"links list", 0x316451F7, kFieldKindBytes},
      {"last byte value", 0x0007ABA3, kFieldKindBytes},
  };
  for (const Case& c : cases) EXPECT_EQ(GetFieldKind(c.code), c.kind) << c.what;
}

// In these cases a low byte of 0x00 gives 3, 0x65 gives 1, and 0x66 and 0xFF give 4, whatever the
// flag. For 0x01, 0x0A and 0x64 the flag decides: zero gives 1, any other value gives 5. The
// higher bytes play no part, so 0x12345665 counts as 0x65.
TEST(DefaultMediaType, FollowsTheLowByteOfTheRecordId) {
  struct Case {
    DWORD id, flag;
    int type;
  } cases[] = {
      {0x00001200, 0, 3}, {0x00001200, 1, 3}, {0x12345665, 0, 1}, {0x12345665, 1, 1},
      {0x00000066, 0, 4}, {0xABCDEFFF, 1, 4}, {0x00000001, 0, 1}, {0x00000001, 7, 5},
      {0x00001264, 0, 1}, {0x00001264, 1, 5}, {0x0000010A, 1, 5},
  };
  for (const Case& c : cases) {
    // The function reads two adjacent values through one pointer, so the id must come first and
    // the flag second.
    const DWORD pair[2] = {c.id, c.flag};
    EXPECT_EQ(GetDefaultMediaType(pair), c.type) << std::hex << c.id << " " << c.flag;
  }
}

// --- Group captions ---------------------------------------------------------------------------

// The English library in the resource chain and a locale pinned for month names.
class GroupCaptions : public vlmtest::IsolatedTest {
 protected:
  // The default locale belongs to the whole process, so the previous one is kept here and put back
  // in TearDown. Otherwise the later tests would run with US English month names.
  void SetUp() override {
    ASSERT_TRUE(english_.ok());
    saved_ = QLocale();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  void TearDown() override {
    QLocale::setDefault(saved_);
  }

  struct Formatted {
    std::string text;
    plat::BOOL result;
    // The sort key comes back as a C string that the caller must release with free, so the holder
    // uses free as its deleter. It stays null when no key was given.
    std::unique_ptr<char, decltype(&std::free)> key{nullptr, &std::free};
  };
  // Calls FormatGroupValue and takes over the key it hands back. The pointer starts at the address
  // of a local static, so a call that never writes it can be told apart from one that writes null.
  // That address must not reach the holder, which would pass it to free.
  static Formatted Format(const plat::VARIANT& value, DWORD code, DWORD flags = 0) {
    Formatted f;
    static char unset;
    char* key = &unset;  // must be overwritten in every case
    f.result = FormatGroupValue(&value, &f.text, code, flags, &key);
    if (key == &unset) {
      ADD_FAILURE() << "no sort key given back";
    } else {
      f.key.reset(key);
    }
    return f;
  }

  vlmtest::EnglishLibrary english_;
  QLocale saved_;
};

TEST_F(GroupCaptions, DateAddedGroupsShowTheDayTheMonthOrAMonthName) {
  // Months count down from 100000 for January 1900, so a later month has a smaller number.
  // December 9999 is 8099 years and 11 months on: 100000 - 97188 - 11 = 2801. The next number
  // down, 2800, would be the year 10000 and is shown as unknown.
  const int lastMonth = 100000 - (9999 - 1900) * 12 - 11;
  struct Case {
    const char* what;
    plat::Variant value;
    const char* text;
    // The key is the number itself as decimal text, even when the caption is "Date unknown".
    // Values that are not numbers get 2147483647, the same key as the "no date" value, so they
    // fall in with the undated records. Null means the key's text is not checked.
    const char* key;
  } cases[] = {
      {"today", plat::Variant(0), "Added today", "0"},
      {"this month", plat::Variant(1), "Added this month", "1"},
      {"no date", plat::Variant(0x7FFFFFFF), "Date unknown", "2147483647"},
      {"1200 months after 1900", plat::Variant(100000 - 1200), "January 2000", "98800"},
      {"as the engine counts March 2024", plat::Variant(122801 - 12 * 2024 - 3), "March 2024", "98510"},
      {"the first month", plat::Variant(100000), "January 1900", "100000"},
      {"the twelfth month", plat::Variant(100000 - 11), "December 1900", "99989"},
      {"before 1900 is no month", plat::Variant(100001), "Date unknown", "100001"},
      {"far before", plat::Variant(2000000000), "Date unknown", "2000000000"},
      {"the last month", plat::Variant(lastMonth), "December 9999", nullptr},
      {"after the last month", plat::Variant(lastMonth - 1), "Date unknown", nullptr},
      {"the smallest number", plat::Variant(static_cast<plat::LONG>(0x80000000)), "Date unknown", "-2147483648"},
      {"text", plat::Variant("2000"), "Date unknown", "2147483647"},
      {"nothing", plat::Variant(), "Date unknown", "2147483647"},
  };
  // The case for March 2024 works out as 122801 - 24288 - 3 = 98510. That is 1490 months after
  // January 1900, or 124 years and 2 months, which is March 2024. The smallest 32-bit number is
  // included because subtracting it from 100000 does not fit in 32 bits.
  for (const Case& c : cases) {
    const Formatted f = Format(c.value, kDateAddedGroupCode);
    EXPECT_EQ(f.text, c.text) << c.what;
    EXPECT_TRUE(f.result) << c.what;
    ASSERT_NE(f.key, nullptr) << c.what;
    if (c.key) {
      EXPECT_STREQ(f.key.get(), c.key) << c.what;
    }
  }
}

// Changes the locale between two calls, so month names must be looked up at each call and not kept
// from an earlier one. The second value lies seven months after January 2000, hence August.
TEST_F(GroupCaptions, MonthNamesFollowTheUsersLocale) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(Format(plat::Variant(100000 - 1200), kDateAddedGroupCode).text, "Januar 2000");
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  EXPECT_EQ(Format(plat::Variant(100000 - 1200 - 7), kDateAddedGroupCode).text, "août 2000");
}

// Ratings are rounded up to tens, and each ten is half a star: 55 goes to 60, which is 3 stars,
// while 50 stays at 2½ and 11 already makes a full star. Numbers outside 0 to 100 are clamped in
// both caption and key, so 150 gives key 100 and -5 gives key 0. Text and empty values count as 0,
// even the text "55".
TEST_F(GroupCaptions, RatingsGroupByTenthsOfTheScale) {
  struct Case {
    plat::Variant value;
    const char* text;
    const char* key;
  } cases[] = {
      {plat::Variant(55), "3 stars", "55"},       {plat::Variant(1), "½ star", "1"},
      {plat::Variant(10), "½ star", "10"},        {plat::Variant(11), "1 star", "11"},
      {plat::Variant(50), "2½ stars", "50"},      {plat::Variant(81), "4½ stars", "81"},
      {plat::Variant(90), "4½ stars", "90"},      {plat::Variant(91), "5 stars", "91"},
      {plat::Variant(100), "5 stars", "100"},     {plat::Variant(150), "5 stars", "100"},
      {plat::Variant(0), "(no rating)", "0"},     {plat::Variant(-5), "(no rating)", "0"},
      {plat::Variant("55"), "(no rating)", "0"},  {plat::Variant(), "(no rating)", "0"},
  };
  for (const Case& c : cases) {
    const Formatted f = Format(c.value, kRatingCode);
    EXPECT_EQ(f.text, c.text) << c.key;
    EXPECT_TRUE(f.result);
    ASSERT_NE(f.key, nullptr);
    EXPECT_STREQ(f.key.get(), c.key);
  }
  // Every decile has a text of its own.
  std::set<std::string> texts;
  // Takes the middle of each ten, 5, 15 and so on up to 95, which makes ten calls. Two tens
  // sharing a caption would leave fewer than ten texts.
  for (int r = 5; r <= 100; r += 10) texts.insert(Format(plat::Variant(r), kRatingCode).text);
  EXPECT_EQ(texts.size(), 10u);
}

TEST_F(GroupCaptions, OtherFieldsShowTheirValueWithoutASortKey) {
  // A boolean stands for the types that are neither number nor text, which show as a question mark
  // but still count as a value.
  plat::VARIANT flag;
  plat::VariantInit(&flag);
  flag.vt = plat::VT_BOOL;
  flag.boolVal = plat::VARIANT_TRUE;
  struct Case {
    const char* what;
    plat::Variant value;
    const char* text;
    // The result tells an empty value from an empty text: both show nothing, but only the empty
    // value answers FALSE.
    plat::BOOL result;
  } cases[] = {
      {"nothing", plat::Variant(), "", plat::FALSE},
      {"number", plat::Variant(-7), "-7", plat::TRUE},
      {"text", plat::Variant("Bärenmarke"), "Bärenmarke", plat::TRUE},
      {"empty text", plat::Variant(""), "", plat::TRUE},
      {"another type", plat::Variant(flag), "?", plat::TRUE},
  };
  for (const Case& c : cases) {
    const Formatted f = Format(c.value, kGenreCode);
    EXPECT_EQ(f.text, c.text) << c.what;
    EXPECT_EQ(f.result, c.result) << c.what;
    // Null here is a value that was written, since Format reports a key pointer left untouched as
    // a failure.
    EXPECT_EQ(f.key, nullptr) << c.what;
  }
  std::string out;
  // A null value behaves like an empty one, and null is accepted in place of the key pointer by
  // callers that want no key.
  EXPECT_FALSE(FormatGroupValue(nullptr, &out, kGenreCode, 0, nullptr));
  EXPECT_EQ(out, "");
}

// With kGroupByInitial the number is a UTF-16 code unit, not a field value. Three values stand for
// whole groups: 0 for no initial, '0' for all digits and 0xFFFE for everything else. From
// 0x7FFF0041 only 0x0041 is used, which is "A".
TEST_F(GroupCaptions, InitialsNameTheirGroupWhateverTheField) {
  struct Case {
    plat::LONG value;
    DWORD code;
    const char* text;
  } cases[] = {
      {'B', kTitle, "B"},
      {0, kTitle, "(none)"},
      {'0', kTitle, "0-9"},
      {0xFFFE, kTitle, "Other"},
      {0x00E9, kTitle, "é"},
      {0x7FFF0041, kTitle, "A"},              // only the low 16 bits count
      {'Z', kDateAddedGroupCode, "Z"},        // the initial wins over the field's own rule
      {0xD800, kTitle, "\xEF\xBF\xBD"},       // half a surrogate pair cannot show as itself
  };
  for (const Case& c : cases) {
    // The date-added code yields a sort key in the other mode, but with this flag it gets none
    // either.
    const Formatted f = Format(plat::Variant(c.value), c.code, kGroupByInitial);
    EXPECT_EQ(f.text, c.text) << c.value;
    EXPECT_TRUE(f.result);
    EXPECT_EQ(f.key, nullptr);
  }
  std::string out;
  // The name can also be had directly from the code unit, without a variant or a field code.
  GetInitialGroupName(u'Ж', &out);
  EXPECT_EQ(out, "Ж");
}

// --- Built-in lookup lists --------------------------------------------------------------------

TEST(LookupLists, ElevenFieldsWithTheirKeysAndBuiltInLists) {
  struct Case {
    DWORD code;
    const char* key;
    size_t items;
    const char* first;
    const char* last;
  } cases[] = {
      {kFormat, "user_formats", 23, "CD", "LD"},
      {0x1600323E, "user_categories", 11, "blues", "soundtrack"},
      {kGenreCode, "user_genres", 149, "A Cappella", "Vocal"},
      {0x7216F2F9, "user_locations", 3, "Car", "Work"},
      {0x14197ED0, "user_stati", 8, "Borrowed", "Want"},
      {0x1451944B, "user_rsrc", 8, "AM Radio", "TV"},
      {0xEAF021A0, "user_rgen", 6, "1st Gen", "Unknown"},
      {0x11217F83, "user_rqual", 3, "Excellent", "Listenable"},
      {0xE9CF9E64, "user_spars", 4, "AAA", "DDD"},
      {0x65BE1BEE, "user_packagings", 7, "CD case", "Sleeve"},
      {0xA60A6830, "user_conditions", 5, "Acceptable", "Sealed"},
  };
  const auto lists = LookupLists();
  // Must be fatal, since the loop below uses the same index for the cases and the lists. The order
  // of the table is therefore part of the check.
  ASSERT_EQ(lists.size(), std::size(cases));
  for (size_t i = 0; i < lists.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(lists[i].code, c.code) << c.key;
    EXPECT_STREQ(lists[i].settingKey, c.key);
    // Stops before front and back are taken from a list that might be empty.
    ASSERT_EQ(lists[i].builtIn.size(), c.items) << c.key;
    EXPECT_STREQ(lists[i].builtIn.front(), c.first) << c.key;
    EXPECT_STREQ(lists[i].builtIn.back(), c.last) << c.key;
    EXPECT_TRUE(IsLookupListField(c.code));
    // Compares addresses, not contents: both functions must hand out the same table entries, so
    // LookupLists has to return a view and not a copy.
    EXPECT_EQ(FindLookupList(c.code), &lists[i]);
  }
  EXPECT_FALSE(IsLookupListField(kTitle));
  EXPECT_EQ(FindLookupList(kTitle), nullptr);
}

TEST(LookupLists, BuiltInItemsKeepTheirExactSpelling) {
  const auto formats = FindLookupList(kFormat)->builtIn;
  // The items are copied into strings so that the searches compare characters and not pointers.
  const std::vector<std::string> inches(formats.begin(), formats.end());
  for (const char* item : {"3\" CD", "5\" CD", "7\" vinyl", "10\" vinyl", "12\" vinyl"}) {
    EXPECT_NE(std::find(inches.begin(), inches.end(), item), inches.end()) << item;
  }
  const auto genres = FindLookupList(kGenreCode)->builtIn;
  const std::vector<std::string> names(genres.begin(), genres.end());
  // The trailing blank belongs to the item. Trimming it would change the text that is offered in
  // the list, so the trimmed form must not occur.
  EXPECT_EQ(std::count(names.begin(), names.end(), "Musical "), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Musical"), 0);
  // Only that one item has a blank at either end, and no item is empty or repeated.
  int padded = 0;
  // Adds one for each item with a blank at an end. The empty check comes first because front and
  // back are not allowed on an empty string.
  for (const std::string& n : names) padded += !n.empty() && (n.front() == ' ' || n.back() == ' ');
  EXPECT_EQ(padded, 1);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  EXPECT_EQ(std::count(names.begin(), names.end(), ""), 0);
}

TEST(LookupLists, WithoutSettingsTheBuiltInListIsTheText) {
  std::string text = "stale";
  // The function returns its own first argument. Items are joined with line feeds, with none after
  // the last one.
  EXPECT_EQ(GetLookupListText(&text, nullptr, 0x7216F2F9), &text);
  EXPECT_EQ(text, "Car\nHome\nWork");
  // A field without a list must still clear the text, which holds the locations from the call
  // before.
  GetLookupListText(&text, nullptr, kTitle);
  EXPECT_EQ(text, "");

  apitest::RecordingSink sink;
  EXPECT_EQ(FillLookupList(nullptr, &sink, kGenreCode), 149);
  ASSERT_EQ(sink.items.size(), 149u);
  // The blank survives the way into the sink, and the item arrives at its fixed position, counted
  // from 0.
  EXPECT_EQ(sink.items[87], "Musical ");
  EXPECT_TRUE(std::all_of(sink.itemData.begin(), sink.itemData.end(), [](DWORD d) { return d == 0; }));
  // A field without a list gives nothing, and no sink is no harm.
  EXPECT_EQ(FillLookupList(nullptr, &sink, kTitle), 0);
  // The same sink is used again, so an unchanged count shows that the call neither added to it nor
  // emptied it.
  EXPECT_EQ(sink.items.size(), 149u);
  // The result counts items delivered, not items in the list, so it is 0 here although the field
  // has 149.
  EXPECT_EQ(FillLookupList(nullptr, nullptr, kGenreCode), 0);
}

}  // namespace
