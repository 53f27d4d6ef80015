// The field index in memory and its stream body, checked against hand-written bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/field_codes.h"
#include "engine/field_index.h"
#include "plat/archive/memory_file.h"
#include "plat/bytes.h"

namespace tarvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

using plat::AppendLe16;
using plat::AppendLe32;
// Writes one length byte and the characters, with no terminator. The size is cut to a byte, so a
// text of 256 characters would claim length 0.
void PutText(Bytes* b, const std::string& s) {  // short archive string only
  b->push_back(static_cast<std::uint8_t>(s.size()));
  b->insert(b->end(), s.begin(), s.end());
}

// The tests count on this set ignoring a leading "The", which makes "The Beatles" and "beatles"
// equal.
std::shared_ptr<const IgnoredWordSet> Words() { return IgnoredWordSet::BuiltIn(); }

// Gives the entries alone: the stream header is written separately by WriteIndexHeader.
Bytes SaveBody(const CFieldIndex& index) {
  plat::MemoryFile file;
  plat::Archive ar(file, plat::Archive::Mode::kStore);
  index.Save(ar);
  // Copied out because the bytes belong to the local file.
  auto bytes = file.Bytes();
  return Bytes(bytes.begin(), bytes.end());
}

// The code matters beyond the name: Load takes from it whether integers must ascend as signed or
// unsigned numbers. The flags tell it whether to restore the groups of an initials index.
bool LoadBody(const Bytes& bytes, CFieldIndex* index, std::uint32_t code = kFieldArtist, std::uint32_t flags = 0) {
  plat::MemoryFile file{std::span<const std::uint8_t>(bytes)};
  plat::Archive ar(file, plat::Archive::Mode::kLoad);
  return index->Load(ar, code, flags);
}

// The two digits are bit 1 and bit 0 of the flags, so 2 gives "10". The code follows in lower-case
// hex without leading zeros: 0x062B99E2 becomes "62b99e2".
TEST(IndexStreamNameTest, FormatsFlagsAndCode) {
  struct Case {
    std::uint32_t code, flags;
    const char* name;
  } cases[] = {
      {kFieldArtist, 1, "index-01-9fefa437"},
      {kFieldTitle, 2, "index-10-62b99e2"},
      {kFieldGenre, 3, "index-11-ad003362"},
      {0x00000100, 0, "index-00-100"},
      {kFieldLabel, 0xFFFFFFFC, "index-00-5962560"},  // unused bits do not leak into the name
  };
  for (const Case& c : cases) EXPECT_EQ(IndexStreamName(c.code, c.flags), c.name) << c.name;
}

// With flag bit 0 set, the kind says which of the disc and track lists hold the field, possibly
// both or neither. With it clear the answer is the disc value even for a code found in neither
// list, as the two 0xBB6BF04A rows show.
TEST(IndexValueKindTest, FollowsTheFieldLists) {
  struct Case {
    std::uint32_t code, flags, kind;
  } cases[] = {
      {kFieldArtist, 1, kIndexDiscValue | kIndexTrackValues},  // in both lists
      {kFieldArtist, 0, kIndexDiscValue},
      {kFieldTrackTitle, 1, kIndexTrackValues},              // track list only
      {kFieldGenre, 1, kIndexDiscValue},                     // disc list only
      {kFieldCustom1, 1, kIndexTrackValues},                 // custom1 is only in the track list
      {0xBB6BF04A, 1, 0},                                    // in neither list
      {0xBB6BF04A, 0, kIndexDiscValue},
      {kFieldDateAddedText, 1, kIndexDiscValue},
  };
  for (const Case& c : cases) EXPECT_EQ(IndexValueKind(c.code, c.flags), c.kind) << std::hex << c.code;
}

// Empty, 0 and "" are one and the same blank and sort before everything else, even before -5.
// Texts compare without case or a leading article, and digits within them compare as numbers, so
// "Track 9" precedes "Track 10".
TEST(IndexValueOrderTest, BlanksFirstThenIntegersThenTexts) {
  const plat::Variant empty, zero(0), neg(-5), five(5), blankText(""), beatles("The Beatles"), beatles2("beatles"),
      abba("ABBA"), track9("Track 9"), track10("Track 10");
  struct Case {
    const plat::VARIANT* a;
    const plat::VARIANT* b;
    int sign;
  } cases[] = {
      {&empty, &zero, 0},      {&empty, &blankText, 0}, {&zero, &blankText, 0}, {&empty, &neg, -1},
      {&blankText, &abba, -1}, {&neg, &five, -1},       {&five, &abba, -1},     {&beatles, &beatles2, 0},
      {&abba, &beatles, -1},   {&track9, &track10, -1}, {&empty, &empty, 0},
  };
  for (const Case& c : cases) {
    const int ab = CompareIndexValues(*c.a, *c.b, Words().get());
    const int ba = CompareIndexValues(*c.b, *c.a, Words().get());
    // Reduces the result to -1, 0 or 1, as the size of a comparison result carries no meaning. The
    // swapped call must give the opposite sign, or sorting would be unreliable.
    EXPECT_EQ((ab > 0) - (ab < 0), c.sign);
    EXPECT_EQ((ba > 0) - (ba < 0), -c.sign);
  }
}

// The order is chosen per field. The packed dates and the times in seconds are unsigned; ratings,
// years and track times are signed, and so is the text form of the date added, although the date
// added itself is unsigned.
TEST(IndexValueOrderTest, DateFieldsOrderTheirIntegersUnsigned) {
  const struct {
    std::uint32_t code;
    IntegerOrder order;
  } fields[] = {
      {kFieldReleaseDate, IntegerOrder::kUnsigned}, {kFieldRecordingDate, IntegerOrder::kUnsigned},
      {kFieldReissueDate, IntegerOrder::kUnsigned}, {kFieldCheckinDate, IntegerOrder::kUnsigned},
      {kFieldCheckoutDate, IntegerOrder::kUnsigned}, {kFieldDate1, IntegerOrder::kUnsigned},
      {kFieldDate5, IntegerOrder::kUnsigned},       {kFieldTrackOrigDate, IntegerOrder::kUnsigned},
      {kFieldDateAdded, IntegerOrder::kUnsigned},   {kFieldLastPlayed, IntegerOrder::kUnsigned},
      {kFieldModDate, IntegerOrder::kUnsigned},     {kFieldRating, IntegerOrder::kSigned},
      {kFieldYear, IntegerOrder::kSigned},          {kFieldTrackTime, IntegerOrder::kSigned},
      {kFieldDateAddedText, IntegerOrder::kSigned},
  };
  for (const auto& f : fields) EXPECT_EQ(IndexIntegerOrder(f.code), f.order) << std::hex << f.code;

  // (2030 - 1900) << 24 has bit 31 set; as a signed number it would come before 2020.
  const plat::Variant y2030(static_cast<plat::LONG>(0x82000000u)), y2020(static_cast<plat::LONG>(0x78000000)),
      zero(0), text("x");
  // The unsigned order affects integers among themselves: a zero is still a blank and comes first,
  // and a text still follows even the largest date.
  const struct {
    const plat::VARIANT* a;
    const plat::VARIANT* b;
    IntegerOrder order;
    int sign;
  } cases[] = {
      {&y2020, &y2030, IntegerOrder::kUnsigned, -1}, {&y2020, &y2030, IntegerOrder::kSigned, 1},
      {&zero, &y2030, IntegerOrder::kUnsigned, -1},  {&y2030, &text, IntegerOrder::kUnsigned, -1},
      {&y2030, &y2030, IntegerOrder::kUnsigned, 0},
  };
  for (const auto& c : cases) {
    const int ab = CompareIndexValues(*c.a, *c.b, Words().get(), c.order);
    const int ba = CompareIndexValues(*c.b, *c.a, Words().get(), c.order);
    EXPECT_EQ((ab > 0) - (ab < 0), c.sign);
    EXPECT_EQ((ba > 0) - (ba < 0), -c.sign);
  }
}

TEST(FieldIndexTest, DateIndexKeepsLaterYearsLastThroughItsStream) {
  // A new index is told its integer order here. The two loaded ones below are built without it and
  // get theirs from the code passed to Load.
  CFieldIndex index(Words(), false, IndexIntegerOrder(kFieldReleaseDate));
  // 2030 goes in first as id 1 and 2020 second as id 2, so finding id 2 in entry 0 proves that the
  // dates were sorted and not left in the order added.
  index.AddValue(plat::Variant(static_cast<plat::LONG>(0x82000000u)), 0, 1);
  index.AddValue(plat::Variant(static_cast<plat::LONG>(0x78000000)), 0, 2);
  ASSERT_EQ(index.Count(), 2u);
  EXPECT_EQ(index.Entries()[0].ids, std::vector<std::uint32_t>{2});
  // The stream body read back for the release date keeps that order; read as another field's it
  // is out of order and refused.
  CFieldIndex dates(Words(), true), counts(Words(), true);
  ASSERT_TRUE(LoadBody(SaveBody(index), &dates, kFieldReleaseDate));
  EXPECT_TRUE(dates.IsEqual(index));
  // Read as signed, the second value is -2113929216 and follows a positive one, which breaks the
  // ascending order Load insists on.
  EXPECT_FALSE(LoadBody(SaveBody(index), &counts, kFieldTrackCount));
}

TEST(FieldIndexTest, BuildsInValueOrderAndSavesTheLayout) {
  // False keeps the ids in the order they are added, as a full rebuild wants; true keeps them
  // sorted and unique.
  CFieldIndex index(Words(), false);
  index.AddValue(plat::Variant("The Beatles"), 0, 7);
  index.AddValue(plat::Variant("ABBA"), 0, 9);
  index.AddValue(plat::Variant(), 0, 3);
  index.AddValue(plat::Variant("beatles"), 0, 2);  // same entry as "The Beatles": appended
  index.AddValue(plat::Variant(""), 0, 4);          // a blank shares the empty entry
  index.AddValue(plat::Variant(12), 0, 5);
  // The repeat is judged against the last id of this entry, not the last call: ids went to other
  // entries in between.
  index.AddValue(plat::Variant("ABBA"), 0, 9);      // repeat of the last id: kept once

  Bytes expected;
  // The layout is a 32-bit entry count, then for each entry a 16-bit variant type, the value, a
  // 32-bit id count and the ids. Type 0 is empty, 3 a 32-bit integer and 8 a string.
  AppendLe32(expected, 4);
  // An empty value takes no bytes after its type. The entry was opened by the empty variant, so
  // the later "" adds id 4 without changing the type.
  AppendLe16(expected, 0), AppendLe32(expected, 2), AppendLe32(expected, 3), AppendLe32(expected, 4);
  AppendLe16(expected, 3), AppendLe32(expected, 12), AppendLe32(expected, 1), AppendLe32(expected, 5);
  AppendLe16(expected, 8), PutText(&expected, "ABBA"), AppendLe32(expected, 1), AppendLe32(expected, 9);
  // The first spelling names the entry, and 7 stays before 2 because nothing has sorted the ids
  // yet.
  AppendLe16(expected, 8), PutText(&expected, "The Beatles"), AppendLe32(expected, 2), AppendLe32(expected, 7),
      AppendLe32(expected, 2);
  EXPECT_EQ(SaveBody(index), expected);

  // Unsorted ids from a full rebuild would be refused on loading; sorted, they load back equal.
  CFieldIndex unsorted(Words(), true);
  EXPECT_FALSE(LoadBody(SaveBody(index), &unsorted));
  // Needed before saving an index built with unsorted ids, since Load accepts ascending ids only.
  index.SortIds();
  CFieldIndex loaded(Words(), true);
  ASSERT_TRUE(LoadBody(SaveBody(index), &loaded));
  EXPECT_TRUE(loaded.IsEqual(index));
  EXPECT_EQ(loaded.Entries()[3].ids, (std::vector<std::uint32_t>{2, 7}));
}

// A rebuild must come out as if each value had been inserted in order: the entry named by the
// first of its equal values, its ids in the order they were added, an id repeated right after
// itself kept once. Values that compare equal but differ in case, article, type or blankness are
// the cases that matter; the model below inserts one value at a time.
TEST(FieldIndexTest, ARebuildEqualsInsertingEachValueInOrder) {
  // Thirteen values that make seven different entries: three spellings of Beatles, two each of
  // ABBA and Who, three blanks, and 12, 7 and Zappa alone.
  const std::vector<plat::Variant> pool = {
      plat::Variant("The Beatles"), plat::Variant("beatles"), plat::Variant("BEATLES"), plat::Variant("ABBA"),
      plat::Variant("abba"), plat::Variant(""), plat::Variant(), plat::Variant(0), plat::Variant(12),
      plat::Variant(7), plat::Variant("Zappa"), plat::Variant("The Who"), plat::Variant("who")};
  // The fixed seed makes a failing round come out the same on the next run.
  std::mt19937 random(11);
  for (int round = 0; round < 20; ++round) {
    // Even rounds put everything into group 0; odd rounds spread the values over groups 0 to 2,
    // where equal values in different groups must stay separate entries.
    const std::int32_t groups = round % 2 ? 3 : 1;
    struct ModelEntry {
      // Points at the first of the equal values, inside pool, which outlives the model and never
      // changes.
      const plat::Variant* value;
      std::int32_t group;
      std::vector<std::uint32_t> ids;
    };
    std::vector<ModelEntry> model;
    CFieldIndex index(Words(), false);
    for (int add = 0; add < 200; ++add) {
      const plat::Variant& value = pool[random() % pool.size()];
      const std::int32_t group = static_cast<std::int32_t>(random() % groups);
      // Six ids over 200 additions make repeats common, both right after each other and further
      // apart.
      const std::uint32_t id = 1 + random() % 6;
      index.AddValue(value, group, id);
      auto at = std::find_if(model.begin(), model.end(), [&](const ModelEntry& e) {
        return e.group == group && CompareIndexValues(*e.value, value, Words().get()) == 0;
      });
      // insert may move the elements, so at is taken from its result.
      if (at == model.end()) at = model.insert(model.end(), {&value, group, {}});
      // Looks at the last id alone: 3, 3, 5, 3 is kept as 3, 5, 3.
      if (at->ids.empty() || at->ids.back() != id) at->ids.push_back(id);
    }
    // The group decides first, then the value. Two model entries never tie, since equal values of
    // a group were merged above.
    std::stable_sort(model.begin(), model.end(), [&](const ModelEntry& a, const ModelEntry& b) {
      if (a.group != b.group) return a.group < b.group;
      return CompareIndexValues(*a.value, *b.value, Words().get()) < 0;
    });
    // Must hold before the loop indexes both sides by the same position.
    ASSERT_EQ(index.Count(), model.size()) << "round " << round;
    for (std::size_t i = 0; i < model.size(); ++i) {
      const FieldIndexEntry& e = index.Entries()[i];
      EXPECT_EQ(e.group, model[i].group) << "round " << round << " entry " << i;
      // The value comparison cannot see this: an empty variant, 0 and "" compare equal, so the
      // type shows which of them opened the entry.
      EXPECT_EQ(e.value.vt, model[i].value->vt) << "round " << round << " entry " << i;
      EXPECT_EQ(CompareIndexValues(e.value, *model[i].value, Words().get()), 0) << "round " << round;
      if (e.value.vt == plat::VT_BSTR && model[i].value->vt == plat::VT_BSTR) {
        // Compares the exact spelling, since "beatles" and "The Beatles" count as equal above.
        EXPECT_EQ(plat::Variant(e.value).ToUtf8(), model[i].value->ToUtf8()) << "round " << round << " entry " << i;
      }
      EXPECT_EQ(e.ids, model[i].ids) << "round " << round << " entry " << i;
    }
  }
}

TEST(FieldIndexTest, SortedIdsStayUniqueAndRemovalCompacts) {
  CFieldIndex index(Words(), true);
  // Ids sort as unsigned numbers: 0xFFFFFF00 ends up last, where a signed order would put it
  // first. The second 10 is dropped though it does not follow the first directly.
  for (std::uint32_t id : {50u, 10u, 0xFFFFFF00u, 30u, 10u}) index.AddValue(plat::Variant("Rock"), 0, id);
  index.AddValue(plat::Variant("Jazz"), 0, 30);
  ASSERT_EQ(index.Count(), 2u);
  EXPECT_EQ(index.Entries()[1].ids, (std::vector<std::uint32_t>{10, 30, 50, 0xFFFFFF00u}));
  // Takes the id out of both entries. Jazz had no other, so it is left empty, and Rock moves to
  // position 0 once Compact has run.
  index.RemoveId(30);
  EXPECT_EQ(index.Count(), 2u);  // an emptied entry waits for Compact
  index.Compact();
  ASSERT_EQ(index.Count(), 1u);
  EXPECT_EQ(index.Entries()[0].ids, (std::vector<std::uint32_t>{10, 50, 0xFFFFFF00u}));
  EXPECT_TRUE(index.AllIds([](std::uint32_t id) { return id != 7; }));
  // One id that fails the test, here 50, is enough for a false result.
  EXPECT_FALSE(index.AllIds([](std::uint32_t id) { return id != 50; }));
}

// The initial is taken after the ignored article and in upper case, so "The Beatles" and "Beck"
// share 'B' and "abba" goes to 'A'. Value and group both hold the character code, and an empty
// value goes under 0.
TEST(FieldIndexTest, InitialsAreGroupedByTheirCharacter) {
  CFieldIndex index(Words(), false);
  index.AddInitial(plat::Variant("The Beatles"), 1);
  index.AddInitial(plat::Variant("abba"), 2);
  index.AddInitial(plat::Variant("Beck"), 3);
  index.AddInitial(plat::Variant(), 4);
  ASSERT_EQ(index.Count(), 3u);
  EXPECT_EQ(index.Entries()[0].value.lVal, 0);
  EXPECT_EQ(index.Entries()[1].value.lVal, 'A');
  EXPECT_EQ(index.Entries()[2].group, 'B');
  EXPECT_EQ(index.Entries()[2].ids, (std::vector<std::uint32_t>{1, 3}));
  // The group is not stored: loading restores it from the value for an initials index only.
  CFieldIndex initials(Words(), true), plain(Words(), true);
  ASSERT_TRUE(LoadBody(SaveBody(index), &initials, kFieldTitle, kIndexInitials));
  EXPECT_EQ(initials.Entries()[2].group, 'B');
  EXPECT_TRUE(initials.IsEqual(index));
  // The same bytes also load as a plain index, because the character codes are ordinary ascending
  // integers; the groups then stay 0.
  ASSERT_TRUE(LoadBody(SaveBody(index), &plain, kFieldYear, 0));
  EXPECT_EQ(plain.Entries()[2].group, 0);
}

TEST(FieldIndexTest, LongTextNeverLooksLikeTheWideMarker) {
  // The lengths surround the limits of an 8-bit and a 16-bit length. 65534 is the critical one: an
  // FF escape followed by that length in little-endian order would read FF FE FF.
  for (std::size_t length : {254u, 255u, 65533u, 65534u, 65535u, 70000u}) {
    CFieldIndex index(Words(), true);
    const std::string text(length, 'x');
    index.AddValue(plat::Variant(text), 0, 1);
    const Bytes body = SaveBody(index);
    ASSERT_GT(body.size(), 10u);
    // After the count and the type: FF FE FF would announce a UTF-16 string.
    EXPECT_FALSE(body[6] == 0xFF && body[7] == 0xFE && body[8] == 0xFF) << length;
    CFieldIndex loaded(Words(), true);
    ASSERT_TRUE(LoadBody(body, &loaded)) << length;
    EXPECT_EQ(loaded.Entries()[0].value.ToUtf8(), text);
  }
}

// A valid body with two entries, for the damage cases below.
Bytes GoodBody() {
  // Offsets used by the damage cases: entry count at 0, first type at 4, text length at 6, "Blues"
  // at 7, id count at 12, ids at 16 and 20; second type at 24, length at 26, "Jazz" at 27, id
  // count at 31, id at 35. The body is 39 bytes long.
  Bytes b;
  AppendLe32(b, 2);
  AppendLe16(b, 8), PutText(&b, "Blues"), AppendLe32(b, 2), AppendLe32(b, 4), AppendLe32(b, 9);
  AppendLe16(b, 8), PutText(&b, "Jazz"), AppendLe32(b, 1), AppendLe32(b, 5);
  return b;
}

TEST(FieldIndexLoadTest, RefusesDamagedBodies) {
  CFieldIndex index(Words(), true);
  ASSERT_TRUE(LoadBody(GoodBody(), &index));
  // Tries all lengths from 0 to 38. The index still holds two entries from the good load at the
  // first cut, so the count of 0 shows that a failed load empties it.
  for (std::size_t cut = 0; cut < GoodBody().size(); ++cut) {
    Bytes b = GoodBody();
    b.resize(cut);
    EXPECT_FALSE(LoadBody(b, &index)) << "cut at " << cut;
    EXPECT_EQ(index.Count(), 0u);
  }
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t byte;
  } cases[] = {
      {"unknown value type", 4, 5},
      {"zero ids", 12, 0},
      {"ids out of order", 16, 10},
      {"entries out of order", 27, 'A'},  // "Jazz" -> "Aazz" sorts before "Blues"
      {"count too large", 0, 3},
      {"huge count", 3, 0x7F},
  };
  for (const Case& c : cases) {
    Bytes b = GoodBody();
    // One byte changes per case. Writing 10 at offset 16 makes the ids 10, 9; 0x7F at offset 3
    // turns the count of 2 into 0x7F000002, which the body cannot hold.
    b[c.at] = c.byte;
    EXPECT_FALSE(LoadBody(b, &index)) << c.what;
  }
}

TEST(IndexHeaderTest, ReadsTheLayoutAndChecksTheMagic) {
  Bytes b;
  // Four 32-bit little-endian numbers: sequence, magic, time and collation id, 16 bytes in all.
  AppendLe32(b, 17), AppendLe32(b, 0xFFFF0109), AppendLe32(b, 1700000000), AppendLe32(b, 0x6E65);
  plat::MemoryFile written;
  plat::Archive out(written, plat::Archive::Mode::kStore);
  WriteIndexHeader(out, {17, kIndexMagic, 1700000000, 0x6E65});
  EXPECT_EQ(Bytes(written.Bytes().begin(), written.Bytes().end()), b);

  IndexStreamHeader h;
  plat::MemoryFile good{std::span<const std::uint8_t>(b)};
  plat::Archive in(good, plat::Archive::Mode::kLoad);
  ASSERT_TRUE(ReadIndexHeader(in, &h));
  EXPECT_EQ(h.sequence, 17u);
  EXPECT_EQ(h.time, 1700000000u);
  EXPECT_EQ(h.collationId, 0x6E65u);

  Bytes wrongMagic = b;
  // Offset 4 is the low byte of the magic, so this turns 0xFFFF0109 into 0xFFFF0108.
  wrongMagic[4] = 0x08;
  // One byte short, so the collation id is incomplete.
  Bytes shortHeader(b.begin(), b.begin() + 15);
  for (const Bytes& bad : {wrongMagic, shortHeader}) {
    plat::MemoryFile f{std::span<const std::uint8_t>(bad)};
    plat::Archive ar(f, plat::Archive::Mode::kLoad);
    EXPECT_FALSE(ReadIndexHeader(ar, &h));
  }
}

}  // namespace
}  // namespace tarvik
