// The custom page set: captions from a language library, field names, and the page blobs against
// bytes written by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "plat/bytes.h"
#include "plat/resources/resources.h"
#include "vlmimg/custom_page_set.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace vlmimg;
using Bytes = std::vector<unsigned char>;

namespace {

// Page blobs in memory, as the settings record would keep them.
class MapStore : public ICustomPageStore {
 public:
  // Keyed by page number. A page with no entry and a page with an empty blob are different states
  // here, though both read back with size 0.
  std::map<int, Bytes> pages;
  void ReadPage(int page, int* size, void** data) override {
    *size = 0;
    *data = nullptr;
    // For an absent page the outputs stay at 0 and null, which is how the tests present a store
    // without that page. For a present one the bytes are copied into a malloc block that this
    // store keeps no pointer to, so the receiver has to release it with free.
    const auto it = pages.find(page);
    if (it == pages.end()) return;
    *data = std::malloc(it->second.size() + 1);
    std::memcpy(*data, it->second.data(), it->second.size());
    *size = int(it->second.size());
  }
  void WritePage(int page, int size, const void* data) override {
    const auto* p = static_cast<const unsigned char*>(data);
    // A null pointer or a size of zero or less still creates an entry, so pages.size() counts
    // every page number that was written.
    pages[page] = size > 0 && p ? Bytes(p, p + size) : Bytes();
  }
};

// The archive string's short form: a length below 255.
void Str(Bytes& b, const std::string& s) {
  // One length byte, then the characters without a terminator: "Mood" becomes 04 4D 6F 6F 64.
  b.push_back(static_cast<unsigned char>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

class CustomPageSetTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    // The set_ member is constructed before SetUp runs, so the library is loaded only after the
    // set already holds its four numbers.
    library_ = plat::LoadResourceLibrary((vlmtest::BinDir() / "libvlmimg_fixture_res.so").c_str());
    ASSERT_NE(library_, nullptr);
  }
  void TearDown() override { plat::FreeResourceLibrary(library_); }
  plat::HMODULE library_ = nullptr;
  CCustomPageSet set_{6814, 6815, 6922, 6923};
};

// Indexes 0-9 are text fields, 10-19 check boxes, 20-24 memos and 25-29 dates; the number shown is
// the index minus the group's first index, plus 1. The menu form puts the ampersand before the
// last digit, so field 9 gives "1&0" and the ten entries of a group get different mnemonics.
TEST_F(CustomPageSetTest, DefaultCaptionsNumberTheFieldsOfEachGroup) {
  struct Case {
    int index;
    BOOL menu;
    const char* caption;
  } cases[] = {
      {0, 0, "Text field 1"},  {9, 0, "Text field 10"}, {9, 1, "Text field 1&0"}, {3, 1, "Text field &4"},
      {10, 0, "Check box 1"},  {19, 1, "Check box 1&0"}, {20, 0, "Memo 1"},        {24, 0, "Memo 5"},
      {24, 1, "Memo &5"},      {25, 1, "Date &1"},       {29, 0, "Date 5"},        {30, 0, ""},
      {-1, 1, ""},
  };
  for (const Case& c : cases) {
    // A non-empty start value proves that the call overwrites the string even for indexes 30 and
    // -1, where the result must be empty.
    std::string out = "stale";
    set_.GetDefaultCaption(c.index, out, c.menu);
    EXPECT_EQ(out, c.caption) << c.index << (c.menu ? " menu" : "");
  }
}

// The same set over the English library that ships with the program.
class CustomPageSetEnglish : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override { ASSERT_TRUE(english_.ok()); }
  vlmtest::EnglishLibrary english_;
  CCustomPageSet set_{6814, 6815, 6922, 6923};
};

TEST_F(CustomPageSetEnglish, UnlabelledFieldsReadAsTheirGroupAndNumber) {
  struct Case {
    int index;
    BOOL menu;
    const char* caption;
  } cases[] = {
      {0, 0, "Text 1"},       {9, 1, "Text 1&0"},   {10, 1, "Check box &1"}, {19, 0, "Check box 10"},
      {20, 0, "Memo 1"},      {24, 1, "Memo &5"},   {25, 0, "Date 1"},       {29, 0, "Date 5"},
  };
  for (const Case& c : cases) {
    std::string out;
    set_.GetDefaultCaption(c.index, out, c.menu);
    EXPECT_EQ(out, c.caption) << c.index << (c.menu ? " menu" : "");
  }
  std::string name;
  // The fallback caption carries no ampersand although the menu flag is set: 12 - 10 + 1 gives
  // "Check box 3", not "Check box &3".
  set_.GetFieldName(12, name, plat::TRUE);  // listed on no page
  EXPECT_EQ(name, "Check box 3");
}

TEST_F(CustomPageSetTest, FieldNamesComeFromTheFirstPageThatListsTheField) {
  CustomPageDef one;
  one.count = 3;
  // The menu form returns a label as stored, while the plain form resolves the ampersands: "A&&B"
  // reads "A&B" and "&Genre" reads "Genre".
  one.fieldIndexes[0] = 5, one.labels[0] = "A&&B";
  one.fieldIndexes[1] = 12, one.labels[1] = "&Genre";
  one.fieldIndexes[2] = 26;  // no label
  CustomPageDef two;
  two.count = 1;
  // Field 5 is also on page 1, so this label must never be returned.
  two.fieldIndexes[0] = 5, two.labels[0] = "Other";
  set_.SetPage(1, one);
  set_.SetPage(2, two);

  struct Case {
    int index;
    BOOL menu;
    const char* name;
  } cases[] = {
      {5, 0, "A&B"},    {5, 1, "A&&B"},   {12, 0, "Genre"}, {12, 1, "&Genre"},
      {26, 1, "Date 2"}, {7, 1, "Text field 8"},
  };
  for (const Case& c : cases) {
    std::string out;
    set_.GetFieldName(c.index, out, c.menu);
    EXPECT_EQ(out, c.name) << c.index;
  }
  const CustomPageDef* page = nullptr;
  int position = -1;
  ASSERT_TRUE(set_.FindField(12, &page, &position));
  // Comparing addresses shows that FindField points into the set itself rather than at a copy.
  EXPECT_EQ(page, &set_.GetPage(1));
  EXPECT_EQ(position, 1);
  EXPECT_FALSE(set_.FindField(13, &page, &position));
}

TEST_F(CustomPageSetTest, SavesEachPageAsAVersion257Blob) {
  CustomPageDef def;
  def.count = 2;
  def.hideMask = 2;
  def.caption = "Extra";
  def.fieldIndexes[0] = 3, def.fieldValues[0] = 1, def.labels[0] = "Mood";
  def.fieldIndexes[1] = 27, def.fieldValues[1] = 0x14, def.labels[1] = "";
  set_.SetPage(0, def);
  MapStore store;
  set_.Save(&store);

  Bytes expected;
  // Layout, all integers little-endian 32-bit: version, field count, then index, value and label
  // for each field, and last the mask and the caption.
  plat::AppendLe32(expected, 257), plat::AppendLe32(expected, 2);
  plat::AppendLe32(expected, 3), plat::AppendLe32(expected, 1), Str(expected, "Mood");
  plat::AppendLe32(expected, 27), plat::AppendLe32(expected, 0x14), Str(expected, "");
  plat::AppendLe32(expected, 2), Str(expected, "Extra");
  // Only page 0 was set, yet Save writes all four pages.
  ASSERT_EQ(store.pages.size(), 4u);
  EXPECT_EQ(store.pages[0], expected);
  Bytes empty;
  // A page never set nor loaded is saved with mask 0, unlike the mask 3 that Load gives to pages 1
  // to 3 when they have no blob.
  plat::AppendLe32(empty, 257), plat::AppendLe32(empty, 0), plat::AppendLe32(empty, 0), Str(empty, "");
  EXPECT_EQ(store.pages[3], empty);

  CCustomPageSet again(6814, 6815, 6922, 6923);
  again.Load(&store);
  const CustomPageDef& back = again.GetPage(0);
  EXPECT_EQ(back.count, 2);
  EXPECT_EQ(back.hideMask, 2);
  EXPECT_EQ(back.caption, "Extra");
  EXPECT_EQ(back.fieldIndexes[1], 27);
  EXPECT_EQ(back.fieldValues[1], 0x14);
  EXPECT_EQ(back.labels[0], "Mood");
}

TEST_F(CustomPageSetTest, AnEmptyStoreShowsOnlyTheFirstPage) {
  MapStore store;
  set_.Load(&store);
  for (int page = 0; page < 4; ++page) {
    EXPECT_EQ(set_.GetPage(page).count, 0);
    EXPECT_EQ(set_.GetPage(page).hideMask, page == 0 ? 0 : 3);
  }
}

TEST_F(CustomPageSetTest, Version256BlobsLoadWithoutMaskAndCaption) {
  Bytes v256;
  plat::AppendLe32(v256, 256), plat::AppendLe32(v256, 1);
  plat::AppendLe32(v256, 20), plat::AppendLe32(v256, 7), Str(v256, "Notes");
  MapStore store;
  store.pages[1] = v256;
  set_.Load(&store);
  const CustomPageDef& page = set_.GetPage(1);
  EXPECT_EQ(page.count, 1);
  EXPECT_EQ(page.fieldIndexes[0], 20);
  EXPECT_EQ(page.fieldValues[0], 7);
  EXPECT_EQ(page.labels[0], "Notes");
  // A version-256 page that loads gets mask 0, not the 3 of an absent page.
  EXPECT_EQ(page.hideMask, 0);
  EXPECT_EQ(page.caption, "");
  set_.Save(&store);
  // 257 is 0x0101, stored as 01 01 00 00, while 256 starts with 00 01; the first byte tells the
  // two apart.
  EXPECT_EQ(store.pages[1][0], 0x01);
  EXPECT_EQ(store.pages[1][1], 0x01) << "saved again as version 257";
}

TEST_F(CustomPageSetTest, DamagedBlobsResetTheirPage) {
  auto blob = [](std::int32_t version, std::int32_t count, std::int32_t index) {
    Bytes b;
    plat::AppendLe32(b, version), plat::AppendLe32(b, count);
    // A negative count writes no fields, so blob(257, -1, 4) is just the header, mask and caption.
    for (int i = 0; i < count; ++i) plat::AppendLe32(b, index), plat::AppendLe32(b, 0), Str(b, "L");
    plat::AppendLe32(b, 0), Str(b, "C");
    return b;
  };
  Bytes truncated = blob(257, 2, 4);
  // The mask and the caption "C" take the last 4 + 2 bytes, so cutting 3 leaves the mask one byte
  // short.
  truncated.resize(truncated.size() - 3);
  const Bytes cases[] = {blob(258, 1, 4), blob(257, 31, 4), blob(257, -1, 4), truncated,
                         blob(257, 1, 30), blob(257, 1, -5), Bytes{1, 1}};
  for (const Bytes& bad : cases) {
    // The page starts with old content so that a load which merely skipped the bad blob would fail
    // the checks below.
    CustomPageDef previous;
    previous.count = 1;
    previous.caption = "old";
    set_.SetPage(2, previous);
    MapStore store;
    store.pages[2] = bad;
    store.pages[0] = blob(257, 1, 4);
    set_.Load(&store);
    EXPECT_EQ(set_.GetPage(2).count, 0);
    EXPECT_EQ(set_.GetPage(2).caption, "");
    EXPECT_EQ(set_.GetPage(2).hideMask, 3);
    EXPECT_EQ(set_.GetPage(0).count, 1) << "the good page beside it still loads";
  }
}

// A page blob as a catalog of another program wrote it: three fields, a mask and a caption.
Bytes CustomSetSampleBlob(std::int32_t version) {
  Bytes b;
  plat::AppendLe32(b, version), plat::AppendLe32(b, 3);
  plat::AppendLe32(b, 2), plat::AppendLe32(b, 1), Str(b, "Mood");
  plat::AppendLe32(b, 14), plat::AppendLe32(b, 0), Str(b, "&Signed");
  plat::AppendLe32(b, 28), plat::AppendLe32(b, 0x15), Str(b, "");
  // Version 256 ends after the last field.
  if (version == 257) plat::AppendLe32(b, 6), Str(b, "Collector");
  return b;
}

TEST_F(CustomPageSetTest, AVersion257BlobRoundTripsByteForByteAndA256OneIsSavedAs257) {
  MapStore store;
  store.pages[1] = CustomSetSampleBlob(257);
  set_.Load(&store);
  MapStore saved;
  set_.Save(&saved);
  EXPECT_EQ(saved.pages[1], CustomSetSampleBlob(257));

  MapStore old;
  old.pages[2] = CustomSetSampleBlob(256);
  set_.Load(&old);
  set_.Save(&saved);
  // The same fields, then the mask and caption a version-256 page lacks: 0 and empty.
  Bytes expected = CustomSetSampleBlob(257);
  expected[0] = 0x01, expected[1] = 0x01;
  // Drops the 4-byte mask and the 10 bytes of "Collector", its length byte plus nine characters.
  expected.resize(expected.size() - 4 - 10);
  plat::AppendLe32(expected, 0), Str(expected, "");
  EXPECT_EQ(saved.pages[2], expected);
}

TEST_F(CustomPageSetTest, ABlobCutAtAnyLengthOrGrownByTrailingBytesIsTakenOnlyWhole) {
  const Bytes whole = CustomSetSampleBlob(257);
  // The whole blob is 60 bytes. A cut at 46 ends exactly after the last field, which would be
  // complete for version 256 but must still be refused under 257.
  for (size_t length = 1; length < whole.size(); ++length) {
    MapStore store;
    store.pages[0] = Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    set_.Load(&store);
    EXPECT_EQ(set_.GetPage(0).count, 0) << length << " of " << whole.size() << " bytes";
    EXPECT_EQ(set_.GetPage(0).caption, "") << length;
  }
  for (const Bytes& tail : {Bytes{0}, Bytes{1, 2, 3, 4}, Bytes(300, 0xAB)}) {
    MapStore store;
    store.pages[0] = whole;
    store.pages[0].insert(store.pages[0].end(), tail.begin(), tail.end());
    set_.Load(&store);
    EXPECT_EQ(set_.GetPage(0).count, 0) << tail.size() << " bytes after the end";
  }
  // The same set_ takes the intact blob after all those refusals, so a failed load leaves nothing
  // behind that blocks a later one.
  MapStore store;
  store.pages[0] = whole;
  set_.Load(&store);
  EXPECT_EQ(set_.GetPage(0).count, 3);
  EXPECT_EQ(set_.GetPage(0).caption, "Collector");
}

TEST_F(CustomPageSetTest, FieldIndexesOutsideTheThirtyFieldsResetThePage) {
  for (std::int32_t index : {30, 31, -1, 1000, INT32_MIN, INT32_MAX}) {
    Bytes b;
    plat::AppendLe32(b, 257), plat::AppendLe32(b, 2);
    // A valid field comes first, so the bad index is met only after one field has been read.
    plat::AppendLe32(b, 4), plat::AppendLe32(b, 1), Str(b, "Good");
    plat::AppendLe32(b, static_cast<std::uint32_t>(index)), plat::AppendLe32(b, 1), Str(b, "Bad");
    plat::AppendLe32(b, 0), Str(b, "");
    MapStore store;
    store.pages[3] = b;
    set_.Load(&store);
    EXPECT_EQ(set_.GetPage(3).count, 0) << index;
    EXPECT_EQ(set_.GetPage(3).hideMask, 3) << index;
    // Field 4 must not be found either: one bad index discards the whole page, including the
    // fields before it.
    EXPECT_FALSE(set_.FindField(4, nullptr, nullptr)) << index;
  }
}

}  // namespace
