// The serialized record against hand-written bytes: the three value types, texts around the
// 31/32-byte boundary and the escaped lengths, unknown field types, the UTF-16 string form,
// damaged records and skipping.
#include <algorithm>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "catalog_record.h"
#include "fake_record_host.h"
#include "field_codes.h"
#include "plat/archive/archive.h"
#include "plat/archive/archive_error.h"
#include "plat/archive/memory_file.h"
#include "plat/com/vlm_codes.h"
#include "record_test_support.h"

namespace tarvik::testing {
namespace {

// Checks the stored form of a record in both directions. Tests build records through setters and
// compare the bytes, or append bytes by hand and load them into a new record. The form they rely
// on is a 32-bit field count, then for each field a 32-bit code, a 16-bit type and the value, all
// little-endian. Type 3 is a 32-bit number, 8 a text with an escaped length, 0x2011 a blob with a
// 32-bit length.
class RecordSerialize : public ::testing::Test {
 protected:
  plat::ComPtr<CCatalogRecord> NewRecord() { return CCatalogRecord::Create(kRecordKindRecord, 0x0A312B0C, &host_); }
  // Each record is given this object's address, so the host has to outlive them. It does: the
  // tests hold their records in locals, which go before the fixture's members.
  FakeRecordHost host_;
};

// With no fields, only the 32-bit count is left, and it is zero.
TEST_F(RecordSerialize, EmptyRecordIsFourZeroBytes) {
  auto record = NewRecord();
  EXPECT_EQ(SerializeRecord(*record), (Bytes{0, 0, 0, 0}));
}

// Fields are written in the order they were set, so the expected bytes follow the three calls
// below.
TEST_F(RecordSerialize, WritesTheHandWrittenLayout) {
  auto record = NewRecord();
  ASSERT_EQ(SetNumber(*record, kFieldTrackCount, 0, -2), S_OK);
  ASSERT_EQ(SetText(*record, kFieldTitle, 3, "Blue"), S_OK);
  ASSERT_EQ(SetBytes(*record, kFieldProductionCredits, 0, Bytes{1, 2, 3}), S_OK);
  // Setting stamped the modification date; take it out to compare fixed bytes.
  ASSERT_EQ(record->DeleteField(kFieldModDate, 0), S_OK);

  Bytes expected;
  AppendLe32(expected, 3);
  AppendLe32(expected, 0x7B2C5C9E);
  AppendLe16(expected, 3);
  // -2 as a 32-bit two's complement number.
  AppendLe32(expected, 0xFFFFFFFEu);
  AppendLe32(expected, 0xCB9ED655);  // Title extended by 3
  AppendLe16(expected, 8);
  PutStr(expected, "Blue");
  AppendLe32(expected, 0xCCB979B5);
  // Unlike a text, a blob has a plain 32-bit length with no escapes, even for three bytes.
  AppendLe16(expected, 0x2011);
  AppendLe32(expected, 3);
  expected.insert(expected.end(), {1, 2, 3});
  EXPECT_EQ(SerializeRecord(*record), expected);
}

TEST_F(RecordSerialize, TextsOfEveryLengthFormComeBackUnchanged) {
  // The lengths sit on both sides of each change of form: up to 254 in one byte, from 255 as 0xFF
  // and a word, from 0xFFFE as 0xFF, 0xFFFF and a 32-bit length. 0xFFFE cannot be a word length,
  // because 0xFF followed by that word marks a UTF-16 text.
  const std::size_t lengths[] = {0, 1, 31, 32, 254, 255, 0xFFFD, 0xFFFE, 0xFFFF, 70000};
  auto record = NewRecord();
  for (std::size_t i = 0; i < std::size(lengths); ++i) {
    // Each text has a letter and an extended code of its own, so a length read wrongly or a text
    // under the wrong code shows up in the comparison.
    std::string text(lengths[i], static_cast<char>('a' + i));
    StoreText(*record, kFieldComment, static_cast<int>(i) + 1, text);
  }
  const Bytes bytes = SerializeRecord(*record);
  auto loaded = NewRecord();
  LoadRecord(*loaded, bytes);
  for (std::size_t i = 0; i < std::size(lengths); ++i) {
    const FieldEntry* entry = loaded->Fields().Find(ExtendFieldCode(kFieldComment, static_cast<std::uint32_t>(i) + 1));
    ASSERT_NE(entry, nullptr) << lengths[i];
    ASSERT_NE(entry->Text(), nullptr);
    EXPECT_EQ(*entry->Text(), std::string(lengths[i], static_cast<char>('a' + i))) << lengths[i];
  }
}

// Saves build a record's bytes without the archive writer; they must be its bytes exactly, at
// every length escape of a text and for numbers, blobs and an empty record alike.
TEST_F(RecordSerialize, StoredBytesAreTheArchiveWritersBytes) {
  const std::size_t lengths[] = {0, 1, 254, 255, 256, 0xFFFD, 0xFFFE, 0xFFFF, 0x10000, 70000};
  EXPECT_EQ(NewRecord()->StoredBytes(), SerializeRecord(*NewRecord())) << "empty";
  for (std::size_t length : lengths) {
    auto record = NewRecord();
    ASSERT_EQ(SetNumber(*record, kFieldTrackCount, 0, -2), S_OK);
    StoreText(*record, kFieldComment, 1, std::string(length, 'x'));
    // The blob's size varies with the text's: 0 gives an empty blob, 256 gives 256 bytes, 70000
    // gives 100.
    ASSERT_EQ(SetBytes(*record, kFieldProductionCredits, 0, Bytes(length % 300, 7)), S_OK);
    // A field after the blob shows that the blob's length and bytes ended where they should.
    StoreText(*record, kFieldTitle, 0, "after");
    // Both sides come from the same record, so a modification date in it is the same in both and
    // need not be removed.
    EXPECT_EQ(record->StoredBytes(), SerializeRecord(*record)) << length;
  }
}

TEST_F(RecordSerialize, ThirtyOneAndThirtyTwoByteTextsThroughTheInterface) {
  const std::string t31(31, 'x'), t32 = "0123456789abcdef0123456789ABCDEF";
  ASSERT_EQ(t32.size(), 32u);
  auto record = NewRecord();
  ASSERT_EQ(SetText(*record, kFieldTitle, 0, t31), S_OK);
  ASSERT_EQ(SetText(*record, kFieldArtist, 0, t32), S_OK);
  auto loaded = NewRecord();
  LoadRecord(*loaded, SerializeRecord(*record));
  EXPECT_EQ(GetValue(*loaded, kFieldTitle, 0).Text(), t31);
  EXPECT_EQ(GetValue(*loaded, kFieldArtist, 0).Text(), t32);
  // Both are written with a one-byte length (0x1F, 0x20) followed by their bytes.
  const Bytes bytes = SerializeRecord(*loaded);
  Bytes title = {0xE2, 0x99, 0x2B, 0x06, 8, 0, 0x1F};
  title.insert(title.end(), t31.begin(), t31.end());
  Bytes artist = {0x37, 0xA4, 0xEF, 0x9F, 8, 0, 0x20};
  artist.insert(artist.end(), t32.begin(), t32.end());
  // The two fields are searched for, not compared as a whole record, because the setters also
  // stamped a modification date, whose value varies.
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), title.begin(), title.end()), bytes.end());
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), artist.begin(), artist.end()), bytes.end());
}

TEST_F(RecordSerialize, LongTextUsesTheWordLength) {
  auto record = NewRecord();
  StoreText(*record, kFieldComment, 0, std::string(300, 'z'));
  // The count of 1 expected below holds only without a modification date in the record.
  ASSERT_EQ(record->DeleteField(kFieldModDate, 0), S_OK);
  Bytes expected;
  AppendLe32(expected, 1);
  AppendLe32(expected, kFieldComment);
  AppendLe16(expected, 8);
  // 300 does not fit the one-byte form, so the length is 0xFF and then the word 300, bytes 2C 01.
  expected.push_back(0xFF);
  AppendLe16(expected, 300);
  expected.insert(expected.end(), 300, 'z');
  EXPECT_EQ(SerializeRecord(*record), expected);
}

// A record of three fields: a number, a field of type 11 (no value bytes), a text.
Bytes RecordWithUnknownType() {
  Bytes b;
  AppendLe32(b, 3);
  AppendLe32(b, kFieldRating);
  AppendLe16(b, 3);
  AppendLe32(b, 7);
  AppendLe32(b, 0x12345678);
  // The title's code follows this type directly. A reader that took value bytes for type 11 would
  // start the next field in the wrong place.
  AppendLe16(b, 11);
  AppendLe32(b, kFieldTitle);
  AppendLe16(b, 8);
  PutStr(b, "After");
  return b;
}

TEST_F(RecordSerialize, UnknownTypeIsDroppedAndTheFollowingFieldsKept) {
  auto record = NewRecord();
  LoadRecord(*record, RecordWithUnknownType());
  ASSERT_EQ(record->Fields().Size(), 2u);
  EXPECT_EQ(record->Fields().Find(0x12345678), nullptr);
  EXPECT_EQ(GetValue(*record, kFieldRating, 0).value.lVal, 7);
  EXPECT_EQ(GetValue(*record, kFieldTitle, 0).Text(), "After");
}

TEST_F(RecordSerialize, Utf16StringsAreReadAsText) {
  Bytes b;
  AppendLe32(b, 1);
  AppendLe32(b, kFieldTitle);
  AppendLe16(b, 8);
  // The count after the marker is in UTF-16 units, not bytes: 3 units take 6 bytes here and become
  // 4 bytes of UTF-8, since U+00EB needs two.
  b.insert(b.end(), {0xFF, 0xFE, 0xFF, 3});  // UTF-16 marker, 3 units
  for (char16_t c : std::u16string(u"Zo\u00EB")) AppendLe16(b, static_cast<std::uint16_t>(c));
  auto record = NewRecord();
  LoadRecord(*record, b);
  EXPECT_EQ(GetValue(*record, kFieldTitle, 0).Text(), "Zo\xC3\xAB");
}

TEST_F(RecordSerialize, LoadingReplacesTheOldFields) {
  auto record = NewRecord();
  ASSERT_EQ(SetText(*record, kFieldArtist, 0, "Old"), S_OK);
  LoadRecord(*record, RecordWithUnknownType());
  // The loaded bytes hold no artist, so a value found here could only be left over from before the
  // load.
  EXPECT_EQ(GetValue(*record, kFieldArtist, 0).hr, plat::VLM_E_NO_VALUE);
}

TEST_F(RecordSerialize, RepeatedCodesInAStreamKeepOneEntry) {
  Bytes b;
  AppendLe32(b, 3);
  for (std::int32_t v : {1, 2}) {
    AppendLe32(b, kFieldRating);
    AppendLe16(b, 3);
    AppendLe32(b, static_cast<std::uint32_t>(v));
  }
  AppendLe32(b, kFieldTitle);
  AppendLe16(b, 8);
  PutStr(b, "T");
  auto record = NewRecord();
  LoadRecord(*record, b);
  // The stream announces three fields but two codes. The second rating replaces the value of the
  // first and keeps its place, so the rating is still entry 0, now with 2.
  ASSERT_EQ(record->Fields().Size(), 2u);
  EXPECT_EQ(record->Fields().Entries()[0].code, kFieldRating);
  EXPECT_EQ(GetValue(*record, kFieldRating, 0).value.lVal, 2);
}

TEST_F(RecordSerialize, DamagedRecordsRaiseArchiveErrors) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  Bytes count;
  // A count of 0x40000000 with no field behind it.
  AppendLe32(count, 0x40000000);
  cases.push_back({"field count beyond the data", count});
  Bytes blob;
  AppendLe32(blob, 1);
  AppendLe32(blob, kFieldProductionCredits);
  AppendLe16(blob, 0x2011);
  AppendLe32(blob, 0xFFFFFF00u);
  cases.push_back({"blob length beyond the data", blob});
  Bytes text;
  AppendLe32(text, 1);
  AppendLe32(text, kFieldTitle);
  AppendLe16(text, 8);
  // 0xFF and the word 0xFFFF lead to the 32-bit length 0x7FFFFFFF, with no text after it.
  text.insert(text.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
  cases.push_back({"text length beyond the data", text});
  Bytes cut = RecordWithUnknownType();
  // The length byte still says 5, but only "Aft" is left.
  cut.resize(cut.size() - 2);
  cases.push_back({"cut inside a text", cut});
  cases.push_back({"cut inside the count", Bytes{1, 0}});
  for (const Case& c : cases) {
    auto record = NewRecord();
    EXPECT_THROW(LoadRecord(*record, c.bytes), plat::ArchiveError) << c.what;
    plat::MemoryFile file{std::span<const std::uint8_t>(c.bytes)};
    plat::Archive ar(file, plat::Archive::Mode::kLoad);
    // Skipping has to check the same lengths as loading, though it keeps no values.
    EXPECT_THROW(CCatalogRecord::Skip(ar), plat::ArchiveError) << c.what;
  }
}

// Records in buckets are decoded from their bytes directly; the archive reader is the reference.
// Whatever the bytes (cut anywhere, any byte changed), both give the same fields or both fail.
TEST_F(RecordSerialize, DirectDecodingAgreesWithTheArchiveReaderOnAnyBytes) {
  std::vector<Bytes> records;
  {
    auto r = NewRecord();
    StoreText(*r, kFieldTitle, 0, "Northern Lights");
    StoreText(*r, kFieldComment, 0, std::string(300, 'q'));  // the word length
    StoreNumber(*r, kFieldRating, 0, -7);
    ASSERT_EQ(SetBytes(*r, kFieldAuthorCredits, 0, Bytes(40, 7)), S_OK);
    records.push_back(SerializeRecord(*r));
  }
  records.push_back(RecordWithUnknownType());
  Bytes wide;
  AppendLe32(wide, 2);
  AppendLe32(wide, kFieldTitle);
  AppendLe16(wide, 8);
  wide.insert(wide.end(), {0xFF, 0xFE, 0xFF, 3, 'h', 0, 0xE9, 0, 0x3D, 0xD8});  // ends in a lone surrogate
  AppendLe32(wide, kFieldTitle);  // the same code again
  AppendLe16(wide, 3);
  AppendLe32(wide, 5);
  records.push_back(wide);

  struct Outcome {
    bool failed = false;
    std::vector<std::pair<std::uint32_t, FieldValue>> fields;
    // Compares the fields in order with their codes and values. A failed load returns before its
    // fields are collected, so what it had read by then does not count.
    bool operator==(const Outcome&) const = default;
  };
  auto viaArchive = [&](const Bytes& bytes) {
    Outcome out;
    auto record = NewRecord();
    try {
      plat::MemoryFile file{std::span<const std::uint8_t>(bytes)};
      plat::Archive ar(file, plat::Archive::Mode::kLoad);
      record->Serialize(ar);
    } catch (const plat::ArchiveError&) {
      out.failed = true;
      return out;
    }
    for (const FieldEntry& e : record->Fields().Entries()) out.fields.emplace_back(e.code, e.value);
    return out;
  };
  auto direct = [&](const Bytes& bytes) {
    Outcome out;
    auto record = NewRecord();
    try {
      record->LoadBytes(bytes);
    } catch (const plat::ArchiveError&) {
      out.failed = true;
      return out;
    }
    for (const FieldEntry& e : record->Fields().Entries()) out.fields.emplace_back(e.code, e.value);
    return out;
  };

  // The fixed seed gives the same changed bytes on every run, so a failing round can be repeated.
  std::mt19937 random(11);
  int failures = 0, loads = 0;
  for (const Bytes& whole : records) {
    // The uncut record must load, or two failures would pass for agreement.
    ASSERT_FALSE(viaArchive(whole).failed);
    // Runs from no bytes at all up to the whole record, which is the one cut that loses nothing.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
      const Bytes bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
      const Outcome a = viaArchive(bytes), b = direct(bytes);
      EXPECT_TRUE(a == b) << "cut at " << cut << " of " << whole.size();
      (a.failed ? failures : loads)++;
    }
    for (int round = 0; round < 2000; ++round) {
      Bytes bytes = whole;
      // One to three bytes are overwritten. Fewer may really differ, since a position can be drawn
      // twice or get the value it had.
      const int changes = 1 + static_cast<int>(random() % 3);
      for (int i = 0; i < changes; ++i) bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
      const Outcome a = viaArchive(bytes), b = direct(bytes);
      EXPECT_TRUE(a == b) << "changed bytes, round " << round;
      (a.failed ? failures : loads)++;
    }
  }
  // Both kinds of outcome were compared, not only failures.
  EXPECT_GT(failures, 100);
  EXPECT_GT(loads, 100);
}

TEST_F(RecordSerialize, SkipStopsWhereTheNextRecordStarts) {
  auto first = NewRecord();
  StoreText(*first, kFieldTitle, 0, std::string(300, 'q'));
  StoreNumber(*first, kFieldRating, 0, 9);
  ASSERT_EQ(SetBytes(*first, kFieldAuthorCredits, 0, Bytes(40, 7)), S_OK);
  // Three records stand back to back with nothing between them: one with a word-length text, a
  // number and a blob, one with the valueless type 11, and one with a UTF-16 text.
  Bytes stream = SerializeRecord(*first);
  const Bytes unknown = RecordWithUnknownType();
  Bytes wide;
  AppendLe32(wide, 1);
  AppendLe32(wide, kFieldTitle);
  AppendLe16(wide, 8);
  wide.insert(wide.end(), {0xFF, 0xFE, 0xFF, 2, 'h', 0, 'i', 0});
  stream.insert(stream.end(), unknown.begin(), unknown.end());
  stream.insert(stream.end(), wide.begin(), wide.end());

  plat::MemoryFile file{std::span<const std::uint8_t>(stream)};
  plat::Archive ar(file, plat::Archive::Mode::kLoad);
  // Both skips and the load share one archive, so each starts where the one before stopped. A skip
  // that ended a byte off would make the next record's count wrong.
  CCatalogRecord::Skip(ar);
  CCatalogRecord::Skip(ar);
  auto last = NewRecord();
  last->Serialize(ar);
  EXPECT_EQ(GetValue(*last, kFieldTitle, 0).Text(), "hi");
  // The last record ends the stream, so nothing may remain once it is loaded.
  EXPECT_EQ(file.Remaining(), 0u);
}

}  // namespace
}  // namespace tarvik::testing
