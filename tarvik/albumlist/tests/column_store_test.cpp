// The album list's column table, row ids, item store and field texts.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string_view>

#include "albumlist_fixture.h"
#include "albumlist/column_table.h"
#include "albumlist/item_store.h"
#include "engine/field_codes.h"
#include "plat/com/variant.h"

namespace tarvik {
namespace {

using namespace albumtest::columns;

TEST(ListColumnTableTest, HoldsOneHundredEighteenColumnsWithTheirOwnCodes) {
  ASSERT_EQ(ListColumnTable().size(), 118u);
  // A set drops repeats, so its size falls below 118 as soon as two columns share a code.
  std::set<std::uint32_t> codes;
  for (const ListColumnDef& def : ListColumnTable()) codes.insert(def.code);
  // Every column is bound to a field of its own, so a layout's field code names one column.
  EXPECT_EQ(codes.size(), 118u);
}

TEST(ListColumnTableTest, RowsCarryTheirCodesLabelsWidthsAndForms) {
  struct Case {
    int index;
    std::uint32_t code;
    // Signed, because some columns carry negative labels: kFieldCustom1 has -1 and kFieldDate5 has
    // -30.
    std::int32_t label;
    std::uint32_t width, level, kind;
    // None of these can be told from the kind alone. The number columns 11 and 52 differ in
    // alignment, and the text columns 0 and 1 differ in how they hold their text: a title is kept
    // per row, an artist as an index into the store's shared text table.
    bool right, interned, rowText;
  } cases[] = {
      {0, kFieldTitle, 5329, 240, 1, kColumnKindText, false, false, true},
      {1, kFieldArtist, 5330, 120, 3, kColumnKindText, false, true, false},
      {8, kFieldComment, 5005, 240, 3, kColumnKindLongText, false, false, true},
      {11, kFieldReleaseDate, 5744, 80, 1, kColumnKindNumber, true, false, false},
      {14, kFieldMono, 5339, 40, 2, kColumnKindFlag, false, false, false},
      {19, kFieldTrackTime, 6618, 80, 3, kColumnKindNumber, true, false, false},
      {30, kFieldComposerSort, 7011, 120, 3, kColumnKindText, false, true, false},
      {43, kFieldCustom1, -1, 80, 2, kColumnKindText, false, true, false},
      {47, kFieldShelfId, 5420, 40, 1, kColumnKindText, false, false, true},
      {50, 0x34A9E5F2, 6604, 120, 2, kColumnKindText, false, true, false},
      {52, kFieldTrackSize, 5663, 80, 2, kColumnKindNumber, false, false, false},
      {81, kFieldRating, 6079, 85, 3, kColumnKindNumber, false, false, false},
      {91, kFieldDate5, -30, 40, 3, kColumnKindNumber, false, false, false},
      {114, kFieldPlayCount, 5309, 40, 1, kColumnKindNumber, true, false, false},
      {115, kColumnCodeBitrate, 5623, 80, 3, kColumnKindNumber, false, false, false},
      {116, kColumnCodeCoverSize, 5702, 80, 1, kColumnKindNumber, false, false, false},
      {117, kColumnCodeTrackPosition, 7037, 80, 2, kColumnKindNumber, false, false, false},
  };
  // The column index is streamed into each check, since a bare mismatch of two numbers would not
  // tell which row of the table is wrong.
  for (const Case& c : cases) {
    const ListColumnDef& def = ListColumn(c.index);
    EXPECT_EQ(def.code, c.code) << c.index;
    EXPECT_EQ(def.labelId, c.label) << c.index;
    EXPECT_EQ(def.width, c.width) << c.index;
    EXPECT_EQ(def.level, c.level) << c.index;
    EXPECT_EQ(def.kind, c.kind) << c.index;
    EXPECT_EQ(def.IsRightAligned(), c.right) << c.index;
    EXPECT_EQ(def.IsInterned(), c.interned) << c.index;
    EXPECT_EQ(def.HasRowText(), c.rowText) << c.index;
  }
}

// The table and the engine's disc field table describe the same fields: a column whose field the
// engine lists has the engine's label (or custom label) and its kind of value.
TEST(ListColumnTableTest, ColumnsAgreeWithTheEnginesDiscFields) {
  int compared = 0;
  for (const DiscFieldRow& field : DiscFields()) {
    const int column = ListColumnIndexOfCode(field.code);
    // A disc field that has no column in the list is passed over, not counted as a mismatch.
    if (column < 0) continue;
    ++compared;
    EXPECT_EQ(ListColumn(column).labelId, field.label) << field.name;
  }
  // Guards the loop above: if the codes stopped matching, every field would be skipped and the
  // test would pass without comparing a single label.
  EXPECT_GT(compared, 80);
}

TEST(ListColumnTableTest, CodesFindTheirColumnAndLabel) {
  EXPECT_EQ(ListColumnIndexOfCode(kFieldArtist), 1);
  EXPECT_EQ(ListColumnIndexOfCode(kColumnCodeTrackPosition), 117);
  EXPECT_EQ(ListColumnLabelOfCode(kFieldPrice), 5421);
  EXPECT_EQ(ListColumnLabelOfCode(kFieldCustom5), -5);
  // An unknown code gives -1 as its index because 0 is a real column, the title; as a label it
  // gives 0.
  EXPECT_EQ(ListColumnIndexOfCode(0x12345678), -1);
  EXPECT_EQ(ListColumnLabelOfCode(0x12345678), 0);
}

// A set row's id is 255 + 256 * n, so its low byte is 0xFF. A track row's id is (record + 1) *
// 1024 + track: record 4, track 98 gives 5 * 1024 + 98 = 5218, and record 0 starts at 1024.
TEST(ListRowIdTest, SetAndTrackRowIdsEncodeTheirParts) {
  EXPECT_EQ(GroupRowId(0), 255u);
  EXPECT_EQ(GroupRowId(1), 511u);
  EXPECT_EQ(GroupRowId(7), 255u + 256u * 7);
  EXPECT_TRUE(IsGroupRowId(GroupRowId(3)));
  EXPECT_FALSE(IsGroupRowId(0x00001A2B));
  struct Case {
    // The last case uses track 1023, the largest that fits in the low ten bits. One more would
    // carry into the record part and read back as track 0 of the next record.
    std::uint32_t record, track, id;
  } cases[] = {{0, 0, 1024}, {0, 11, 1035}, {4, 98, 5 * 1024 + 98}, {2, 1023, 3 * 1024 + 1023}};
  for (const Case& c : cases) {
    const std::uint32_t id = TrackRowId(c.record, c.track);
    EXPECT_EQ(id, c.id);
    // Taking an id apart must undo the one added to the record, so id 1035 gives record 0 and
    // track 11.
    EXPECT_EQ(TrackRowRecordIndex(id), static_cast<int>(c.record));
    EXPECT_EQ(TrackRowTrackIndex(id), static_cast<int>(c.track));
  }
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty store, no
// requested columns and no shared texts.
class ListItemStoreTest : public ::testing::Test {
 protected:
  // Wraps the count-and-pointer call for use with a brace list. The result is dropped; a test that
  // needs to know whether a new column was added calls RequestColumns itself.
  void Request(std::initializer_list<int> columns) {
    std::vector<int> list(columns);
    store_.RequestColumns(static_cast<int>(list.size()), list.data());
  }
  // The tests keep a reference to one item while they create others, so an item must stay at its
  // address when the store takes in more.
  ListItemStore store_;
};

TEST_F(ListItemStoreTest, RequestingNewColumnsMakesEveryItemReload) {
  // The complement ~c equals -c - 1, so even column 0 has a negative form of its own, which a
  // plain minus sign could not give it.
  Request({kColumnTitle, ~kColumnArtist});  // a descending sort key names its column too
  EXPECT_TRUE(store_.IsRequested(kColumnArtist));
  EXPECT_EQ(store_.RequestOrder(kColumnTitle), 0);
  EXPECT_EQ(store_.RequestOrder(kColumnArtist), 1);
  ListItem& album = store_.Create(0x11);
  ListItem& set = store_.Create(GroupRowId(0));
  set.memberIds = {0x11, 0x12};
  // Both an ordinary row and a set row are marked as loaded, so the checks below show that a new
  // column resets the two alike.
  album.flags = set.flags = kItemValuesLoaded;

  // The same two columns with their sort directions swapped. Neither is new, so the call returns
  // false and the loaded values stay valid.
  const int known[] = {~kColumnTitle, kColumnArtist};
  EXPECT_FALSE(store_.RequestColumns(2, known));
  EXPECT_TRUE(album.ValuesLoaded());
  EXPECT_FALSE(store_.RequestColumns(0, known));

  // One known and one new column: a single new one is enough to return true. The artist keeps its
  // place 1 in the request order and the price comes after it as 2.
  const int added[] = {kColumnArtist, kColumnPrice};
  EXPECT_TRUE(store_.RequestColumns(2, added));
  EXPECT_EQ(store_.RequestOrder(kColumnPrice), 2);
  EXPECT_FALSE(album.ValuesLoaded());
  EXPECT_FALSE(set.ValuesLoaded());
  // The loaders visit each requested column once, in table order, whatever the order of requests.
  const int outside[] = {kListColumnCount, ~kListColumnCount, kColumnFormat};
  // kListColumnCount is past the last column, and so is the column its complement names. Both are
  // ignored and do not appear in the list below; it is kColumnFormat that makes this call return
  // true.
  EXPECT_TRUE(store_.RequestColumns(3, outside));
  EXPECT_EQ(store_.RequestedColumns(), (std::vector<int>{kColumnTitle, kColumnArtist, kColumnFormat, kColumnPrice}));
}

TEST_F(ListItemStoreTest, RepeatedTextsAreHeldOnce) {
  Request({kColumnArtist, kColumnTitle});
  ListItem& a = store_.Create(1);
  ListItem& b = store_.Create(2);
  a.SetText(store_, kColumnArtist, "Kestrel Quartet");
  b.SetText(store_, kColumnArtist, std::string("Kestrel Quartet"));
  EXPECT_EQ(a.GetValue(kColumnArtist), b.GetValue(kColumnArtist));
  // Shared texts are numbered from 1, because 0 stands for the empty text.
  EXPECT_EQ(a.GetValue(kColumnArtist), 1);
  EXPECT_STREQ(b.GetText(store_, kColumnArtist), "Kestrel Quartet");
  // Titles are unique per row: each row keeps its own copy.
  a.SetText(store_, kColumnTitle, "Same");
  b.SetText(store_, kColumnTitle, "Same");
  EXPECT_STREQ(a.GetText(store_, kColumnTitle), "Same");
  // Still 2 after both titles were set: per-row texts take no index in the shared table.
  EXPECT_EQ(store_.NextTextIndex(), 2u);

  const std::size_t size = store_.TextTableSize();
  a.SetText(store_, kColumnArtist, "");
  EXPECT_EQ(a.GetValue(kColumnArtist), 0);
  // A null C string is stored as index 0, just like the empty text, and neither adds an entry to
  // the table.
  a.SetText(store_, kColumnArtist, static_cast<const char*>(nullptr));
  EXPECT_EQ(a.GetValue(kColumnArtist), 0);
  EXPECT_EQ(store_.TextTableSize(), size);
}

// Rows set one after the other on the same columns: a text equal to an earlier one (on this
// column or another) shares its index; a text that only begins or ends like it, or differs after a
// NUL byte, gets an index of its own.
TEST_F(ListItemStoreTest, InternedTextsShareAnIndexExactlyWhenTheirBytesAreEqual) {
  using namespace std::string_view_literals;
  // Two interned columns, to show that they draw on one table: a text first seen as an artist
  // keeps its index when it turns up as a genre.
  Request({kColumnArtist, kColumnGenre});
  struct Case {
    int column;
    // A view carries its length, so the cases written with sv keep the bytes after a NUL.
    // "Kestrel\0"sv is eight bytes long and must not be taken for the seven of "Kestrel".
    std::string_view text;
    // Indexes are given out in order of first appearance. "Kestrel Quartet" takes 1 and finds it
    // again two rows after "Kestrel" has taken 2, while "jazz" differs from "Jazz" in case and so
    // takes 7 instead of 6.
    std::uint32_t index;
  } cases[] = {
      {kColumnArtist, "Kestrel Quartet", 1},
      {kColumnArtist, "Kestrel Quartet", 1},
      {kColumnArtist, "Kestrel", 2},
      {kColumnArtist, "Kestrel Quartet", 1},
      {kColumnArtist, "Kestrel Quartets", 3},
      {kColumnArtist, "Kestrel\0Quartet"sv, 4},
      {kColumnArtist, "Kestrel\0Quartet"sv, 4},
      {kColumnArtist, "Kestrel\0"sv, 5},
      {kColumnArtist, "", 0},
      {kColumnArtist, "Kestrel", 2},
      {kColumnGenre, "Kestrel", 2},
      {kColumnGenre, "Jazz", 6},
      {kColumnArtist, "Jazz", 6},
      {kColumnGenre, "jazz", 7},
  };
  std::uint32_t row = 1;
  for (const Case& c : cases) {
    ListItem& item = store_.Create(row++);
    item.SetText(store_, c.column, c.text);
    EXPECT_EQ(static_cast<std::uint32_t>(item.GetValue(c.column)), c.index) << c.column << " " << c.text;
    if (c.index != 0) {
      // TextAt is read here as a C string and ends at the first NUL, so the expected text is cut
      // there too: "Kestrel\0Quartet" reads back as "Kestrel". Without a NUL, find returns npos
      // and substr keeps the whole text.
      EXPECT_EQ(std::string_view(store_.TextAt(c.index)), c.text.substr(0, c.text.find('\0')));
    }
  }
  EXPECT_EQ(store_.NextTextIndex(), 8u);
  // After a clear the texts are entered afresh, the columns' last texts forgotten with them.
  store_.Clear();
  ListItem& again = store_.Create(1);
  // "Jazz" had index 6 before the clear. A last text remembered across it would hand out 6 again,
  // which no longer names an entry.
  again.SetText(store_, kColumnArtist, "Jazz");
  EXPECT_EQ(again.GetValue(kColumnArtist), 1);
  EXPECT_STREQ(again.GetText(store_, kColumnArtist), "Jazz");
}

TEST_F(ListItemStoreTest, TheTextTableGrowsByAThousandTwentyFourEntries) {
  Request({kColumnGenre});
  ListItem& item = store_.Create(1);
  EXPECT_EQ(store_.TextTableSize(), 0u);
  item.SetText(store_, kColumnGenre, "text 1");
  // The first text allocates the table: 1024 entries plus the one at index 0, which is kept for
  // the empty text.
  EXPECT_EQ(store_.TextTableSize(), 1025u);
  // Texts 2 to 1024 fill the table up to its last index, 1024, so its size must not change yet.
  for (int i = 2; i <= 1024; ++i) item.SetText(store_, kColumnGenre, "text " + std::to_string(i));
  EXPECT_EQ(store_.TextTableSize(), 1025u);
  item.SetText(store_, kColumnGenre, "text 1025");
  // The 1025th text no longer fits and adds another 1024 entries: 1025 + 1024 = 2049.
  EXPECT_EQ(store_.TextTableSize(), 2049u);
  EXPECT_EQ(item.GetValue(kColumnGenre), 1025);
  EXPECT_STREQ(store_.TextAt(1024), "text 1024");
  // Every earlier text keeps its index after the table moved.
  item.SetText(store_, kColumnGenre, "text 3");
  EXPECT_EQ(item.GetValue(kColumnGenre), 3);
}

TEST_F(ListItemStoreTest, EmptyValuesReadAsEmptyTexts) {
  Request({kColumnArtist, kColumnTitle, kColumnComment});
  ListItem& item = store_.Create(7);
  EXPECT_STREQ(item.GetText(store_, kColumnArtist), "");
  EXPECT_STREQ(item.GetText(store_, kColumnTitle), "");
  item.SetText(store_, kColumnTitle, "");
  EXPECT_STREQ(item.GetText(store_, kColumnTitle), "");
  EXPECT_STREQ(store_.TextAt(0), "");
  // An index beyond the table gives the empty text, not a read outside it.
  EXPECT_STREQ(store_.TextAt(99999), "");
}

TEST_F(ListItemStoreTest, PerRowTextsAreCopiedTakenAndFreed) {
  Request({kColumnTitle, kColumnComment, kColumnArtist, kColumnPrice});
  ListItem& a = store_.Create(1);
  ListItem& b = store_.Create(2);
  std::string comment = "a long comment";
  a.TakeText(store_, kColumnComment, std::move(comment));
  a.SetText(store_, kColumnTitle, "Northern Lights");
  a.SetText(store_, kColumnArtist, "Kestrel");
  a.SetValue(kColumnPrice, 1999);
  // The four columns cover the ways a value is held: title and comment as texts of the row's own,
  // artist as a shared index, price as a plain number.
  for (int c : {kColumnTitle, kColumnComment, kColumnArtist, kColumnPrice}) b.CopyValue(c, a);
  // The title of the source row is freed and set anew after the copy. If both rows pointed at one
  // text, b would now lose its title or read "Changed".
  a.FreeValue(kColumnTitle);
  a.SetText(store_, kColumnTitle, "Changed");
  EXPECT_STREQ(b.GetText(store_, kColumnTitle), "Northern Lights");
  EXPECT_STREQ(b.GetText(store_, kColumnComment), "a long comment");
  EXPECT_STREQ(b.GetText(store_, kColumnArtist), "Kestrel");
  EXPECT_EQ(b.GetValue(kColumnPrice), 1999);
  EXPECT_STREQ(a.GetText(store_, kColumnTitle), "Changed");
  b.FreeValue(kColumnComment);
  // Freeing a per-row text also resets the value to 0, so the row keeps no reference to a text
  // that is gone.
  EXPECT_EQ(b.GetValue(kColumnComment), 0);
  EXPECT_STREQ(b.GetText(store_, kColumnComment), "");
  // Freeing a number or an interned text leaves it alone.
  b.FreeValue(kColumnPrice);
  b.FreeValue(kColumnArtist);
  EXPECT_EQ(b.GetValue(kColumnPrice), 1999);
  EXPECT_STREQ(b.GetText(store_, kColumnArtist), "Kestrel");
}

TEST_F(ListItemStoreTest, UnknownIdsAnswerTheEmptyItem) {
  // Lookup answers an unknown id with one shared empty item, so its result can be used without a
  // check; Find answers the same id with null.
  const ListItem& item = store_.Lookup(0xDEAD);
  EXPECT_EQ(&item, &EmptyListItem());
  // The empty item counts as loaded, so code that asks ValuesLoaded finds nothing to fetch for it.
  // Its disc number and count are 1, not 0.
  EXPECT_TRUE(item.ValuesLoaded());
  EXPECT_EQ(item.discNumber, 1);
  EXPECT_EQ(item.discCount, 1);
  EXPECT_EQ(item.groupId, 0u);
  EXPECT_FALSE(item.IsGroup());
  EXPECT_EQ(item.GetValue(kColumnPrice), 0);
  EXPECT_EQ(store_.Find(0xDEAD), nullptr);
}

TEST_F(ListItemStoreTest, DeleteAndClearRemoveItemsButKeepTheRequestedColumns) {
  Request({kColumnArtist});
  store_.Create(1).SetText(store_, kColumnArtist, "A");
  store_.Create(2).SetText(store_, kColumnArtist, "B");
  store_.DeleteItem(1);
  // Deleting an id that is not stored does nothing: the count below drops only by the one real
  // delete.
  store_.DeleteItem(12345);
  EXPECT_EQ(store_.ItemCount(), 1u);
  EXPECT_EQ(store_.Find(1), nullptr);
  store_.Clear();
  EXPECT_EQ(store_.ItemCount(), 0u);
  EXPECT_EQ(store_.TextTableSize(), 0u);
  // Numbering starts again at 1, not 0, because index 0 still means the empty text.
  EXPECT_EQ(store_.NextTextIndex(), 1u);
  EXPECT_TRUE(store_.IsRequested(kColumnArtist));
  ListItem& again = store_.Create(1);
  again.SetText(store_, kColumnArtist, "C");
  EXPECT_EQ(again.GetValue(kColumnArtist), 1);
  // Creating over a stored id replaces the item with a fresh one.
  EXPECT_EQ(store_.Create(1).GetValue(kColumnArtist), 0);
}

TEST_F(ListItemStoreTest, AColumnRequestedAfterTheItemsWereFilledStartsEmptyAndKeepsTheOthers) {
  Request({kColumnTitle, kColumnRating});
  ListItem& a = store_.Create(1);
  a.SetText(store_, kColumnTitle, "Northern Lights");
  a.SetValue(kColumnRating, 80);
  a.flags = kItemValuesLoaded;
  // Artist and comment lie between title and rating in the column table. Values held by their
  // place among the requested columns would shift here, so the title and rating set earlier are
  // read back at the end.
  Request({kColumnPrice, kColumnComment, kColumnArtist});
  EXPECT_FALSE(a.ValuesLoaded());
  for (int c : {kColumnPrice, kColumnComment, kColumnArtist}) EXPECT_EQ(a.GetValue(c), 0) << c;
  EXPECT_STREQ(a.GetText(store_, kColumnComment), "");
  a.SetValue(kColumnPrice, 1999);
  a.SetText(store_, kColumnComment, "later");
  a.SetText(store_, kColumnArtist, "Kestrel");
  EXPECT_STREQ(a.GetText(store_, kColumnTitle), "Northern Lights");
  EXPECT_EQ(a.GetValue(kColumnRating), 80);
  EXPECT_EQ(a.GetValue(kColumnPrice), 1999);
  EXPECT_STREQ(a.GetText(store_, kColumnComment), "later");
  EXPECT_STREQ(a.GetText(store_, kColumnArtist), "Kestrel");
  // A column never requested can still hold a value; an unset one reads 0.
  a.SetValue(kColumnDateAdded, 120);
  EXPECT_EQ(a.GetValue(kColumnDateAdded), 120);
  EXPECT_EQ(a.GetValue(kColumnLastPlayed), 0);
  // A valid column without a value reads 0, but an index past the table is an error and throws.
  EXPECT_THROW(a.GetValue(kListColumnCount), std::out_of_range);
}

TEST_F(ListItemStoreTest, ItemsMadeAloneKeepTheirValuesWhenStored) {
  Request({kColumnTitle, kColumnArtist});
  auto alone = std::make_unique<ListItem>();
  alone->SetValue(kColumnRating, 55);  // by column: the item has no store yet
  // The item belongs to no store yet, but the text is entered in store_, so its index stays right
  // once the item is inserted there.
  alone->SetText(store_, kColumnArtist, "Kestrel");
  alone->discCount = 2;
  auto bound = std::make_unique<ListItem>(store_);
  bound->SetText(store_, kColumnTitle, "Own title");
  bound->memberIds = {4, 5};
  ListItem& first = store_.Insert(1, std::move(alone));
  ListItem& second = store_.Insert(2, std::move(bound));
  EXPECT_EQ(first.GetValue(kColumnRating), 55);
  EXPECT_STREQ(first.GetText(store_, kColumnArtist), "Kestrel");
  EXPECT_EQ(first.discCount, 2);
  EXPECT_STREQ(second.GetText(store_, kColumnTitle), "Own title");
  EXPECT_EQ(second.memberIds, (std::vector<std::uint32_t>{4, 5}));
  auto late = std::make_unique<ListItem>(store_);
  late->SetText(store_, kColumnTitle, "Late");
  // Id 2 is taken, so nothing is inserted and null is returned. The pointer is passed without
  // std::move and must still own its item afterwards, and the stored item keeps its title.
  EXPECT_EQ(store_.InsertIfAbsent(2, late), nullptr);
  ASSERT_NE(late, nullptr) << "the item stays the caller's";
  EXPECT_STREQ(store_.Find(2)->GetText(store_, kColumnTitle), "Own title");
}

TEST_F(ListItemStoreTest, DeletedAndRecreatedItemsStartEmptyAndFreeTheirTexts) {
  Request({kColumnTitle, kColumnArtist});
  ListItem& a = store_.Create(10);
  a.SetText(store_, kColumnTitle, "First");
  a.SetText(store_, kColumnArtist, "Kestrel");
  a.memberIds = {1, 2};
  // The item is given a value of each sort, member ids and two flags, so that anything carried
  // over into its replacement would show.
  a.flags = kItemValuesLoaded | kItemExpanded;
  ListItem& again = store_.Create(10);
  EXPECT_EQ(again.GetValue(kColumnTitle), 0);
  EXPECT_EQ(again.flags, 0u);
  EXPECT_TRUE(again.memberIds.empty());
  EXPECT_EQ(store_.ItemCount(), 1u);
  store_.DeleteItem(10);
  EXPECT_EQ(store_.Find(10), nullptr);
  // The place of a freed text serves the next one; the other item's text is left alone.
  ListItem& b = store_.Create(11);
  b.SetText(store_, kColumnTitle, "Second");
  // For a per-row text the value is the number of its place in the store, which lets the test see
  // whether that place is used again.
  const std::int32_t placeOfSecond = b.GetValue(kColumnTitle);
  ListItem& c = store_.Create(12);
  c.SetText(store_, kColumnTitle, "Third");
  store_.DeleteItem(11);
  ListItem& d = store_.Create(13);
  d.SetText(store_, kColumnTitle, "Fourth");
  EXPECT_STREQ(c.GetText(store_, kColumnTitle), "Third");
  EXPECT_STREQ(d.GetText(store_, kColumnTitle), "Fourth");
  EXPECT_EQ(d.GetValue(kColumnTitle), placeOfSecond);
  ListItem& e = store_.Create(11);
  // Id 11 once held the place that "Fourth" now occupies. An old value left in the new item would
  // make it show another row's title.
  EXPECT_STREQ(e.GetText(store_, kColumnTitle), "");
}

TEST_F(ListItemStoreTest, EveryIdFindsItsOwnItemThroughDeletesAndGrowth) {
  Request({kColumnRating});
  // Ids at the ends of the range, ids that differ in their high bits only, and many in a row.
  std::vector<std::uint32_t> ids = {0u, 1u, 0xFFFFFFFFu, 0xFFFFFFFEu, 0x7FFFFFFFu, 0xFFu, GroupRowId(0xFFFFFE)};
  for (std::uint32_t k = 1; k < 64; ++k) ids.push_back(k << 26);
  // The low byte 0x10 keeps these 5000 ids apart from the ones above, whose low bytes are 00, 01,
  // FE or FF. The count checks need every id to be different.
  for (std::uint32_t k = 0; k < 5000; ++k) ids.push_back(0x10u | (k << 8));
  // Values start at 1, so an item that lost its value, and therefore reads 0, cannot pass for the
  // first one.
  for (std::size_t i = 0; i < ids.size(); ++i) store_.Create(ids[i]).SetValue(kColumnRating, static_cast<int>(i) + 1);
  ASSERT_EQ(store_.ItemCount(), ids.size());
  // Every other item deleted, then deleted ones made again with new values, twice over.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = round; i < ids.size(); i += 2) store_.DeleteItem(ids[i]);
    // Round 0 deletes the even positions and round 1 the odd ones; adding one before halving
    // rounds up for an odd count. With 5070 ids, 2535 are deleted and 2535 remain each time, since
    // the first round's items were made again.
    EXPECT_EQ(store_.ItemCount(), ids.size() - (ids.size() - round + 1) / 2);
    for (std::size_t i = round; i < ids.size(); i += 2) EXPECT_EQ(store_.Find(ids[i]), nullptr) << ids[i];
    for (std::size_t i = round; i < ids.size(); i += 2)
      store_.Create(ids[i]).SetValue(kColumnRating, -static_cast<int>(i) - 1);
  }
  ASSERT_EQ(store_.ItemCount(), ids.size());
  std::set<const ListItem*> distinct;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const ListItem* item = store_.Find(ids[i]);
    ASSERT_NE(item, nullptr) << ids[i];
    // The second filling used negative values, so an item left over from the first filling would
    // show by its sign.
    EXPECT_EQ(item->GetValue(kColumnRating), -static_cast<int>(i) - 1) << ids[i];
    distinct.insert(item);
  }
  // Different addresses prove that no two ids share an item, which matching values alone would not
  // show directly.
  EXPECT_EQ(distinct.size(), ids.size());
  std::size_t visited = 0;
  store_.ForEachItem([&](std::uint32_t id, ListItem& item) {
    ++visited;
    // The id passed to the callback must be the one under which that very item is found, not
    // merely one with equal contents.
    EXPECT_EQ(&item, store_.Find(id));
  });
  EXPECT_EQ(visited, ids.size());
  EXPECT_EQ(store_.Find(0x12345678u), nullptr);
}

TEST(VariantToFieldTextTest, EachValueTypeHasItsText) {
  struct Case {
    const char* what;
    // The code matters for an empty value: a rating becomes "0", while a price becomes an empty
    // text.
    std::uint32_t code;
    const plat::VARIANT* value;
    const char* text;
    // FALSE marks an empty value, even where a text such as "0" is written. A type with no text
    // form still returns TRUE, with "?" as its text.
    plat::BOOL result;
  };
  const plat::Variant empty, number(plat::LONG{-1234}), text("Kestrel \xC3\xA9");
  plat::VARIANT real{};
  real.vt = 5;  // a double: no text form here
  const Case cases[] = {
      {"empty rating", kFieldRating, &empty, "0", plat::FALSE},
      {"empty other", kFieldPrice, &empty, "", plat::FALSE},
      {"number", kFieldPrice, &number, "-1234", plat::TRUE},
      {"text", kFieldArtist, &text, "Kestrel \xC3\xA9", plat::TRUE},
      {"double", kFieldPrice, &real, "?", plat::TRUE},
  };
  for (const Case& c : cases) {
    // Filled beforehand, so the empty price case shows that the function really clears the output
    // and does not just leave it alone.
    std::string out = "unchanged";
    EXPECT_EQ(VariantToFieldText(c.code, *c.value, &out), c.result) << c.what;
    EXPECT_EQ(out, c.text) << c.what;
  }
}

}  // namespace
}  // namespace tarvik
