// Column layouts: the named-layout blob the host keeps, the registry values of the view families,
// and reading a stored layout back (validation, defaults, width fitting, sort keys).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "albumlist_fixture.h"
#include "albumlist/column_layout.h"
#include "albumlist/column_table.h"
#include "plat/bytes.h"
#include "plat/registry/registry.h"
#include "vlmtest/temp_env.h"

namespace tarvik {
namespace {

using namespace albumtest::columns;

// Builds column layouts from column indexes, passes them through the blob, the registry or the
// capture function, and compares what comes back. Codes, Widths and Keys write the little-endian
// 32-bit entries of the stored form, so they serve both as input and as the expected bytes. Stored
// blobs name a column by the code ListColumn gives for it, not by its index. Layout joins three
// such blobs with a view, and ColumnsOf and WidthsOf reduce the columns read back to plain lists.
// The registry tests run on a fixture with a registry of its own, so each begins with nothing
// stored.
std::vector<std::uint8_t> Codes(std::initializer_list<int> columns) {
  std::vector<std::uint8_t> b;
  for (int c : columns) plat::AppendLe32(b, ListColumn(c).code);
  return b;
}

// Four bytes per column. A width belongs to the code at the same place in the codes blob, so both
// blobs must have the same number of entries.
std::vector<std::uint8_t> Widths(std::initializer_list<int> widths) {
  std::vector<std::uint8_t> b;
  for (int w : widths) plat::AppendLe32(b, static_cast<std::uint32_t>(w));
  return b;
}

// Eight bytes per key: the column's code, then its direction, where 0 is ascending and any other
// value descending.
std::vector<std::uint8_t> Keys(std::initializer_list<std::pair<int, std::uint32_t>> keys) {
  std::vector<std::uint8_t> b;
  for (auto [column, direction] : keys) {
    plat::AppendLe32(b, ListColumn(column).code);
    plat::AppendLe32(b, direction);
  }
  return b;
}

std::vector<int> ColumnsOf(const std::vector<ShownColumn>& shown) {
  std::vector<int> v;
  for (const ShownColumn& c : shown) v.push_back(c.column);
  return v;
}

std::vector<int> WidthsOf(const std::vector<ShownColumn>& shown) {
  std::vector<int> v;
  for (const ShownColumn& c : shown) v.push_back(c.width);
  return v;
}

// Leaves the name unset; tests that need one set it on the result. Without keys the layout has an
// empty sort.
ColumnLayout Layout(int view, std::vector<std::uint8_t> codes, std::vector<std::uint8_t> widths,
                    std::vector<std::uint8_t> keys = {}) {
  ColumnLayout l;
  l.view = view;
  l.codes = std::move(codes);
  l.widths = std::move(widths);
  l.sortKeys = std::move(keys);
  return l;
}

// What LayoutColumns falls back to in views 0, 1 and 3, in display order. Tests of damaged input
// compare against it to see that nothing of the bad layout was used.
const std::vector<int> kAlbumDefaults = {0, 1, kColumnYear, kColumnCategory, kColumnRating};
// The fallback of view 2. It has no rating column, which changes how its widths are fitted.
const std::vector<int> kTrackDefaults = {1, kColumnTrackTitle, 0, kColumnYear, kColumnTrackTime};

// ---- The named-layout blob ----

TEST(ColumnLayoutBlobTest, OneEntryIsWrittenFieldByFieldInTheStoredOrder) {
  ColumnLayoutList list;
  auto layout = std::make_unique<ColumnLayout>(Layout(2, Codes({1}), Widths({99}), Keys({{1, 1}})));
  layout->name = "Mine";
  list.InsertByName(std::move(layout));
  const auto bytes = list.Store();
  // The result is dereferenced below, so a failed Store has to stop the test here.
  ASSERT_TRUE(bytes);
  // The layout of the bytes: the number of entries, then for each entry its view, its name after a
  // length, and the widths, codes and sort keys, each after its length in bytes. Widths come
  // before codes. This single entry takes 4 + 4 + 5 + 8 + 8 + 12 = 41 bytes.
  std::string expected = plat::Le32Bytes(1) + plat::Le32Bytes(2) + "\x04Mine" + plat::Le32Bytes(4) +
                         plat::Le32Bytes(99) + plat::Le32Bytes(4) + plat::Le32Bytes(ListColumn(1).code) +
                         plat::Le32Bytes(8) + plat::Le32Bytes(ListColumn(1).code) + plat::Le32Bytes(1);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), expected);
}

TEST(ColumnLayoutBlobTest, LayoutsComeBackWholeWithLongEmptyAndMissingNames) {
  ColumnLayoutList list;
  const std::string longName(300, 'x');  // past the one-byte length form
  struct Entry {
    // Covers three kinds of name: one too long for a single length byte, an empty one, and none at
    // all.
    std::optional<std::string> name;
    ColumnLayout layout;
  } entries[] = {
      {longName, Layout(1, Codes({0, 1, kColumnYear}), Widths({10, 20, 30}), Keys({{kColumnYear, 0}, {1, 1}}))},
      {std::string(), Layout(0, {}, {}, Keys({{kColumnDateAdded, 1}}))},
      {std::nullopt, Layout(3, Codes({kColumnCustom1}), Widths({80}))},
  };
  for (Entry& e : entries) {
    auto layout = std::make_unique<ColumnLayout>(e.layout);
    layout->name = e.name;
    list.InsertByName(std::move(layout));
  }
  const auto bytes = list.Store();
  ASSERT_TRUE(bytes);
  ColumnLayoutList back;
  ASSERT_TRUE(back.Load(bytes->data(), bytes->size()));
  ASSERT_EQ(back.Count(), 3u);
  // InsertByName sorts the entries, so the result is compared with the list that was stored and
  // not with the order of the array above.
  for (std::size_t i = 0; i < back.Count(); ++i) {
    EXPECT_TRUE(back.At(i).IsSameLayout(list.At(i))) << i;
    // A missing name is stored as the empty one and always reads back as a name.
    ASSERT_TRUE(back.At(i).name.has_value()) << i;
    EXPECT_EQ(*back.At(i).name, list.At(i).name.value_or("")) << i;
  }
}

TEST(ColumnLayoutBlobTest, EveryShortenedBlobLoadsAsAnEmptyList) {
  ColumnLayoutList list;
  // Two entries, so that some of the cuts fall after a complete first one.
  for (const char* name : {"alpha", "beta"}) {
    auto layout = std::make_unique<ColumnLayout>(Layout(1, Codes({0, 1}), Widths({5, 6}), Keys({{0, 0}})));
    layout->name = name;
    list.InsertByName(std::move(layout));
  }
  const auto bytes = list.Store();
  ASSERT_TRUE(bytes);
  // Stops one byte short of the full size, where loading has to succeed.
  for (std::size_t length = 1; length < bytes->size(); ++length) {
    ColumnLayoutList back;
    EXPECT_FALSE(back.Load(bytes->data(), length)) << length;
    // Loading is all or nothing: a first entry that was read whole must not stay in the list when
    // the second is cut off.
    EXPECT_EQ(back.Count(), 0u) << length;
  }
}

TEST(ColumnLayoutBlobTest, DamagedCountsAndLengthsLoadAsAnEmptyList) {
  // A well-formed entry named "n" with three empty blobs, so that in the first two cases only the
  // count is wrong.
  const std::string entry = plat::Le32Bytes(1) + std::string("\x01n") + plat::Le32Bytes(0) + plat::Le32Bytes(0) +
                            plat::Le32Bytes(0);
  struct Case {
    const char* what;
    // The huge widths length is close to the 32-bit limit, where adding it to a position in 32
    // bits would wrap round and seem to fit. In the last case "abc" is a literal of its own
    // because its letters are hex digits and would be read into the escape before it.
    std::string blob;
  } cases[] = {
      {"a negative count", plat::Le32Bytes(0xFFFFFFFF) + entry},
      {"a count far beyond the entries there", plat::Le32Bytes(0x7FFFFFFF) + entry},
      {"a widths length beyond the blob",
       plat::Le32Bytes(1) + plat::Le32Bytes(1) + "\x01n" + plat::Le32Bytes(0xFFFFFFF0) + plat::Le32Bytes(0)},
      {"a name length beyond the blob", plat::Le32Bytes(1) + plat::Le32Bytes(1) + "\xFF\xFD\xFF" + "abc"},
  };
  for (const Case& c : cases) {
    ColumnLayoutList list;
    EXPECT_FALSE(list.Load(reinterpret_cast<const std::uint8_t*>(c.blob.data()), c.blob.size())) << c.what;
    EXPECT_EQ(list.Count(), 0u) << c.what;
  }
  ColumnLayoutList none;
  const std::string zero = plat::Le32Bytes(0);
  // A count of zero is a valid blob: Load succeeds, so a caller can tell an empty list from a
  // damaged one, although both leave no entries.
  EXPECT_TRUE(none.Load(reinterpret_cast<const std::uint8_t*>(zero.data()), zero.size()));
  EXPECT_EQ(none.Count(), 0u);
}

TEST(ColumnLayoutListTest, NamesGoInCaseInsensitiveOrderWithEqualNamesFirst) {
  ColumnLayoutList list;
  auto add = [&](const char* name, int view) {
    auto layout = std::make_unique<ColumnLayout>();
    layout->name = name;
    layout->view = view;
    return list.InsertByName(std::move(layout));
  };
  add("beta", 1);
  add("Delta", 1);
  EXPECT_EQ(add("alpha", 1), 0u);
  // The list is alpha, beta, Delta at this point. Comparing bytes would put the capital C in front
  // of alpha at 0; ignoring case puts it between beta and Delta at 2.
  EXPECT_EQ(add("Charlie", 1), 2u);
  EXPECT_EQ(add("BETA", 2), 1u);  // an equal name goes before the one there
  std::vector<std::string> names;
  for (std::size_t i = 0; i < list.Count(); ++i) names.push_back(*list.At(i).name);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "BETA", "beta", "Charlie", "Delta"}));
}

TEST(ColumnLayoutTest, SameLayoutComparesViewAndBlobsButNotNames) {
  const ColumnLayout base = Layout(1, Codes({0, 1}), Widths({5, 6}), Keys({{0, 0}}));
  struct Case {
    const char* what;
    ColumnLayout other;
    bool same;
  } cases[] = {
      {"a copy under another name", base, true},
      {"another view", Layout(3, Codes({0, 1}), Widths({5, 6}), Keys({{0, 0}})), false},
      {"another width", Layout(1, Codes({0, 1}), Widths({5, 7}), Keys({{0, 0}})), false},
      {"another column order", Layout(1, Codes({1, 0}), Widths({5, 6}), Keys({{0, 0}})), false},
      {"another direction", Layout(1, Codes({0, 1}), Widths({5, 6}), Keys({{0, 1}})), false},
      {"no sort keys", Layout(1, Codes({0, 1}), Widths({5, 6})), false},
  };
  for (Case& c : cases) {
    // The base has no name, so each layout compared with it differs in name, including the one
    // that must count as the same.
    c.other.name = "other";
    EXPECT_EQ(base.IsSameLayout(c.other), c.same) << c.what;
  }
}

// ---- Reading a layout back ----

TEST(LayoutColumnsTest, StoredColumnsAreUsedOnlyWhenTheBlobsAreWhole) {
  std::vector<std::uint8_t> all, allWidths, tooMany, tooManyWidths;
  // Uses every column once: 118 codes of four bytes make the 472 bytes of the largest layout
  // accepted.
  for (int c = 0; c < kListColumnCount; ++c) {
    plat::AppendLe32(all, ListColumn(c).code);
    plat::AppendLe32(allWidths, 50);
  }
  tooMany = all;
  // Repeats a valid code and adds a matching width, so that the number of entries is the only
  // thing wrong.
  plat::AppendLe32(tooMany, ListColumn(0).code);
  tooManyWidths = allWidths;
  plat::AppendLe32(tooManyWidths, 50);
  std::vector<std::uint8_t> ragged = Codes({0, 1});
  // Leaves seven bytes, one whole code and three bytes of the next.
  ragged.pop_back();
  std::vector<std::uint8_t> unknown = Codes({0});
  // Follows a good code, so the test shows that one unknown code rejects the whole layout and not
  // just its own column.
  plat::AppendLe32(unknown, 0x12345678);
  struct Case {
    const char* what;
    ColumnLayout layout;
    bool stored;
  } cases[] = {
      {"118 columns, 472 bytes", Layout(1, all, allWidths), true},
      {"119 columns, 476 bytes", Layout(1, tooMany, tooManyWidths), false},
      {"two columns", Layout(1, Codes({kColumnGenre, 1}), Widths({70, 90})), true},
      {"no codes", Layout(1, {}, {}), false},
      {"codes that are not whole entries", Layout(1, ragged, Widths({1, 2})), false},
      {"widths one entry short", Layout(1, Codes({0, 1}), Widths({1})), false},
      {"no widths", Layout(1, Codes({0, 1}), {}), false},
      {"a code no column carries", Layout(1, unknown, Widths({1, 2})), false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a LayoutColumns that never writes it
    // fails.
    bool stored = !c.stored;
    const std::vector<ShownColumn> shown = LayoutColumns(c.layout, 0, &stored);
    EXPECT_EQ(stored, c.stored) << c.what;
    if (!c.stored) {
      EXPECT_EQ(ColumnsOf(shown), kAlbumDefaults) << c.what;
    }
  }
  // The flag can be left out. With a list width of 0 nothing is fitted, and the widths come back
  // as stored.
  const std::vector<ShownColumn> two = LayoutColumns(Layout(1, Codes({kColumnGenre, 1}), Widths({70, 90})), 0);
  EXPECT_EQ(ColumnsOf(two), (std::vector<int>{kColumnGenre, 1}));
  EXPECT_EQ(WidthsOf(two), (std::vector<int>{70, 90}));
}

TEST(LayoutColumnsTest, DefaultsFollowTheViewAndFitListsWiderThanTwoHundredPixels) {
  struct Case {
    int view;
    // At 200 and below, 0 included, the default widths stay as they are; fitting starts at 201.
    int listWidth;
    std::vector<int> columns;
    // In the album views the rating column gets a fixed 92 pixels and the others share the rest in
    // proportion to their defaults, 240 + 220 + 80 + 120 = 660. For a list of 1000 that leaves
    // 908: 240 * 908 / 660 is 330, then 302, 110 and 165. The division rounds down, so with the 92
    // they come to 999 and never exceed the list.
    std::vector<int> widths;
  } cases[] = {
      {1, 200, kAlbumDefaults, {240, 220, 80, 120, 120}},
      {0, 0, kAlbumDefaults, {240, 220, 80, 120, 120}},
      {3, 200, kAlbumDefaults, {240, 220, 80, 120, 120}},
      // 201 - 92 for the rating = 109 pixels for 660 pixels of defaults.
      {1, 201, kAlbumDefaults, {240 * 109 / 660, 220 * 109 / 660, 80 * 109 / 660, 120 * 109 / 660, 92}},
      {1, 1000, kAlbumDefaults, {240 * 908 / 660, 220 * 908 / 660, 80 * 908 / 660, 120 * 908 / 660, 92}},
      {2, 200, kTrackDefaults, {180, 180, 180, 80, 80}},
      // The track view has no rating column: all 700 pixels of defaults share the width.
      {2, 700 * 2, kTrackDefaults, {360, 360, 360, 160, 160}},
  };
  for (const Case& c : cases) {
    const std::vector<ShownColumn> shown = LayoutColumns(Layout(c.view, {}, {}), c.listWidth);
    EXPECT_EQ(ColumnsOf(shown), c.columns) << "view " << c.view << " width " << c.listWidth;
    EXPECT_EQ(WidthsOf(shown), c.widths) << "view " << c.view << " width " << c.listWidth;
  }
}

TEST(LayoutSortKeysTest, KeysAreTakenOnlyWhenEveryOneIsValid) {
  std::vector<std::uint8_t> tooMany;
  // Runs one past the column count for 119 keys. The remainder brings the last one back to column
  // 0, so each code is valid and only the number of keys is wrong.
  for (int i = 0; i <= kListColumnCount; ++i) {
    plat::AppendLe32(tooMany, ListColumn(i % kListColumnCount).code);
    plat::AppendLe32(tooMany, 0);
  }
  std::vector<std::uint8_t> unknown = Keys({{1, 0}});
  plat::AppendLe32(unknown, 0x12345678);
  plat::AppendLe32(unknown, 0);
  std::vector<std::uint8_t> ragged = Keys({{1, 0}});
  // Nine bytes: one whole key and the first byte of another. The whole key must not be used
  // either.
  ragged.push_back(0);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> blob;
    // A descending key is the bitwise complement of its column, so year, column 3, becomes -4.
    // Negation would not do, as it could not tell the two directions of column 0 apart.
    std::vector<int> keys;
  } cases[] = {
      {"ascending and descending", Keys({{1, 0}, {kColumnYear, 1}}), {1, ~kColumnYear}},
      {"any non-zero direction descends", Keys({{kColumnDateAdded, 7}}), {~kColumnDateAdded}},
      {"a custom field", Keys({{kColumnCustom1, 0}}), {kColumnCustom1}},
      {"none", {}, {}},
      {"a piece of a key", ragged, {}},
      {"119 keys", tooMany, {}},
      {"one key naming no column", unknown, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(LayoutSortKeys(Layout(1, {}, {}, c.blob)), c.keys) << c.what;
}

// ---- Capturing the current state ----

TEST(CaptureLayoutTest, ColumnsOfWidthZeroAreLeftOutOfBothBlobs) {
  // Column 1 is hidden by its zero width and genre by its negative one, yet column 1 is also the
  // first sort key.
  const ColumnLayout layout = CaptureLayout(1, {{0, 100}, {1, 0}, {kColumnYear, 60}, {kColumnGenre, -3}}, {~1, kColumnYear});
  EXPECT_EQ(layout.codes, Codes({0, kColumnYear}));
  EXPECT_EQ(layout.widths, Widths({100, 60}));
  // A hidden column still sorts: key ~1 is written as column 1 with direction 1.
  EXPECT_EQ(layout.sortKeys, Keys({{1, 1}, {kColumnYear, 0}}));
  EXPECT_EQ(layout.view, 1);
}

TEST(CaptureLayoutTest, TheThumbnailViewKeepsItsSortKeysAndReadsBackAsTheAlbumDefaults) {
  // View 0 has no columns to keep, so even the one passed with a width of 100 is dropped.
  const ColumnLayout layout = CaptureLayout(0, {{0, 100}}, {kColumnYear});
  EXPECT_TRUE(layout.codes.empty());
  EXPECT_TRUE(layout.widths.empty());
  EXPECT_EQ(LayoutSortKeys(layout), std::vector<int>{kColumnYear});
  EXPECT_EQ(ColumnsOf(LayoutColumns(layout, 0)), kAlbumDefaults);
  EXPECT_TRUE(CaptureLayout(1, {}, {}).sortKeys.empty());
}

// ---- Registry ----

class LayoutRegistryTest : public vlmtest::IsolatedTest {
 protected:
  // The raw value, or nullopt when it is missing.
  static std::optional<std::vector<std::uint8_t>> Value(const char* name) {
    // A missing key and a missing value both end as nullopt, while a value stored with no bytes
    // gives an empty vector. The test of the cleared sort depends on that difference.
    plat::HKEY key = nullptr;
    if (plat::RegOpenKeyEx(plat::HKEY_CURRENT_USER, "SOFTWARE\\Halvorne\\Tarvik\\AlbumList", plat::KEY_READ, &key) !=
        plat::ERROR_SUCCESS)
      return std::nullopt;
    plat::DWORD type = 0, size = 0;
    std::optional<std::vector<std::uint8_t>> out;
    // The first query passes no buffer and only learns the size; the second fetches the bytes.
    if (plat::RegQueryValueEx(key, name, &type, nullptr, &size) == plat::ERROR_SUCCESS) {
      // The extra byte keeps the buffer from being empty for a value of size 0, where data() may
      // be null and the second call would again ask only for the size. The resize below removes
      // it.
      std::vector<std::uint8_t> bytes(size + 1);
      plat::RegQueryValueEx(key, name, &type, bytes.data(), &size);
      bytes.resize(size);
      out = bytes;
    }
    plat::RegCloseKey(key);
    return out;
  }
  static void Put(const char* name, const std::vector<std::uint8_t>& bytes) {
    plat::HKEY key = nullptr;
    // Creates the key when it is not there yet, so a test can plant a value before anything was
    // saved.
    ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, "SOFTWARE\\Halvorne\\Tarvik\\AlbumList",
                                   plat::KEY_READ | plat::KEY_WRITE, &key),
              plat::ERROR_SUCCESS);
    // data() of an empty vector may be null, so an empty value is written from this byte with a
    // size of 0.
    static const std::uint8_t kNothing = 0;
    plat::RegSetValueEx(key, name, plat::REG_BINARY, bytes.empty() ? &kNothing : bytes.data(),
                        static_cast<plat::DWORD>(bytes.size()));
    plat::RegCloseKey(key);
  }
};

TEST_F(LayoutRegistryTest, EachViewFamilyKeepsItsOwnValues) {
  SaveColumnLayout(Layout(1, Codes({0, 1}), Widths({10, 20}), Keys({{1, 0}})));
  // View 2 keeps its values under names starting with "Tracks_", so this save leaves the three
  // values of the first one alone.
  SaveColumnLayout(Layout(2, Codes({kColumnTrackTitle}), Widths({30}), Keys({{kColumnTrackTitle, 1}})));
  EXPECT_EQ(Value("ColumnIDs"), Codes({0, 1}));
  EXPECT_EQ(Value("ColumnSizes"), Widths({10, 20}));
  EXPECT_EQ(Value("SortFields"), Keys({{1, 0}}));
  EXPECT_EQ(Value("Tracks_ColumnIDs"), Codes({kColumnTrackTitle}));
  EXPECT_EQ(Value("Tracks_ColumnSizes"), Widths({30}));
  EXPECT_EQ(Value("Tracks_SortFields"), Keys({{kColumnTrackTitle, 1}}));
  // The three other views share one set of values. What was saved from view 1 loads for each of
  // them, and the result carries the view that was asked for, not the one that saved it.
  for (int view : {0, 1, 3}) {
    const ColumnLayout album = LoadColumnLayout(view);
    EXPECT_EQ(album.view, view);
    EXPECT_EQ(album.codes, Codes({0, 1})) << view;
    EXPECT_EQ(LayoutSortKeys(album), std::vector<int>{1}) << view;
  }
  EXPECT_EQ(LoadColumnLayout(2).widths, Widths({30}));
}

TEST_F(LayoutRegistryTest, NothingStoredReadsAsTheDefaults) {
  const ColumnLayout layout = LoadColumnLayout(2);
  // Loading does not fill in defaults itself: it returns empty blobs, which LayoutColumns then
  // replaces with the defaults of the view.
  EXPECT_TRUE(layout.codes.empty() && layout.widths.empty() && layout.sortKeys.empty());
  EXPECT_EQ(ColumnsOf(LayoutColumns(layout, 0)), kTrackDefaults);
  EXPECT_TRUE(LayoutSortKeys(layout).empty());
}

TEST_F(LayoutRegistryTest, AbsentColumnsKeepTheStoredOnesAndHalvesAreWrittenApart) {
  SaveColumnLayout(Layout(1, Codes({kColumnGenre}), Widths({44}), Keys({{kColumnGenre, 0}})));
  // Empty column blobs leave the stored columns alone, so sorting in the thumbnail view does not
  // wipe the columns of the list views. The sort keys are written as usual.
  SaveColumnLayout(Layout(0, {}, {}, Keys({{1, 1}})));  // the thumbnail view has no columns
  EXPECT_EQ(Value("ColumnIDs"), Codes({kColumnGenre}));
  EXPECT_EQ(Value("SortFields"), Keys({{1, 1}}));
  // With kLayoutColumns only the column values are written; the year key passed along is ignored,
  // and the stored keys stay at column 1 descending.
  SaveColumnLayout(Layout(1, Codes({0}), Widths({1}), Keys({{kColumnYear, 0}})), kLayoutColumns);
  EXPECT_EQ(Value("ColumnIDs"), Codes({0}));
  EXPECT_EQ(Value("SortFields"), Keys({{1, 1}}));
  SaveColumnLayout(Layout(1, Codes({kColumnYear}), Widths({2}), Keys({{kColumnYear, 0}})), kLayoutSortKeys);
  EXPECT_EQ(Value("ColumnIDs"), Codes({0}));
  EXPECT_EQ(Value("SortFields"), Keys({{kColumnYear, 0}}));
}

TEST_F(LayoutRegistryTest, AClearedSortIsSavedAsClearedAndStaysCleared) {
  SaveColumnLayout(Layout(1, Codes({0}), Widths({1}), Keys({{1, 0}})));
  // Empty sort keys do overwrite the stored ones, unlike empty columns, because having no sort is
  // a choice the user can make.
  SaveColumnLayout(Layout(1, {}, {}, {}), kLayoutSortKeys);
  // The value must exist and be empty; a missing one would read as nullopt and fail here.
  EXPECT_EQ(Value("SortFields"), std::vector<std::uint8_t>{});
  EXPECT_TRUE(LayoutSortKeys(LoadColumnLayout(1)).empty());
  EXPECT_EQ(Value("ColumnIDs"), Codes({0}));
}

TEST_F(LayoutRegistryTest, DamagedValuesGiveTheDefaults) {
  // 4096 bytes is well past the longest valid blobs, 472 bytes for columns and 118 * 8 = 944 for
  // sort keys. It divides evenly by four and by eight, so it is not rejected as a piece of an
  // entry.
  std::vector<std::uint8_t> huge(4096, 0);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> codes, widths;
  } cases[] = {
      {"sizes one entry shorter than the ids", Codes({0, 1, kColumnYear}), Widths({1, 2})},
      {"a value far too long", huge, huge},
      {"ids of a piece of an entry", std::vector<std::uint8_t>{1, 2, 3}, std::vector<std::uint8_t>{1, 2, 3}},
  };
  for (const Case& c : cases) {
    // Each case replaces both values, so nothing carries over from the one before.
    Put("ColumnIDs", c.codes);
    Put("ColumnSizes", c.widths);
    EXPECT_EQ(ColumnsOf(LayoutColumns(LoadColumnLayout(1), 0)), kAlbumDefaults) << c.what;
  }
  Put("SortFields", huge);
  EXPECT_TRUE(LayoutSortKeys(LoadColumnLayout(1)).empty());
}

}  // namespace
}  // namespace tarvik
