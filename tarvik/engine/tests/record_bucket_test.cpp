// Record buckets as bytes: names, record boundaries, damaged records and directories.
#include <gtest/gtest.h>

#include "catalog_dump.h"
#include "engine/record_bucket.h"
#include "engine/storage_io.h"
#include "plat/com/com_ptr.h"
#include "plat/storage/storage.h"
#include "engine_test_util.h"

namespace {

using enginetest::BucketEntry;

using plat::Le16Bytes;
using plat::Le32Bytes;
using tarvik::CRecordBucket;

// The span refers to the string's bytes without copying them, so the string has to outlive it.
std::span<const std::uint8_t> ByteSpan(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Layout is a u32 code, the u16 type 8, a one-byte length and the text; "abc" takes 4 + 2 + 1 + 3
// = 10 bytes. The text must be shorter than 255 bytes, because a length byte of 0xFF announces a
// longer length form.
std::string TextField(std::uint32_t code, const std::string& text) {
  return Le32Bytes(code) + Le16Bytes(8) + static_cast<char>(text.size()) + text;
}
// Type 3 carries a fixed four-byte value with no length, 10 bytes in all; negative numbers go in
// as two's complement.
std::string NumberField(std::uint32_t code, std::int32_t v) { return Le32Bytes(code) + Le16Bytes(3) + Le32Bytes(static_cast<std::uint32_t>(v)); }
// The count is written as given and not compared with the fields, which lets tests build records
// that claim more than they hold.
std::string Record(std::uint32_t count, const std::string& fields) { return Le32Bytes(count) + fields; }
// Eight bytes, the magic number and then the number of directory entries. That number is not
// checked against what follows either.
std::string Header(std::uint32_t n) { return Le32Bytes(0x19599197) + Le32Bytes(n); }

// A bucket stream is read whole, in one call when the stream says its size; a limit below the
// size is damage, and what the stream holds decides, never a size alone.
TEST(RecordBucketTest, StreamsAreReadToTheirEnd) {
  // The sizes lie on both sides of 64 KiB, where a read in blocks would go wrong first. A limit
  // equal to the size passes and one byte less is damage; a limit of 0 means no bytes allowed, not
  // unlimited.
  const struct {
    std::size_t size;
    std::uint64_t limit;
    plat::HRESULT result;
  } cases[] = {
      {0, 100, plat::S_OK},         {1, 100, plat::S_OK},          {65535, 1u << 20, plat::S_OK},
      {65536, 1u << 20, plat::S_OK}, {65537, 1u << 20, plat::S_OK}, {300000, 300000, plat::S_OK},
      {300001, 300000, plat::STG_E_DOCFILECORRUPT},                {10, 0, plat::STG_E_DOCFILECORRUPT},
  };
  for (const auto& c : cases) {
    plat::ComPtr<plat::IStream> stream;
    ASSERT_EQ(plat::CreateStreamOnHGlobal(nullptr, plat::TRUE, stream.ReleaseAndGetAddressOf()), plat::S_OK);
    std::vector<std::uint8_t> bytes(c.size);
    // i * 7 alone repeats every 256 bytes, so a block read twice or out of place could go
    // unnoticed. The i / 251 term shifts the pattern: byte 0 is 0, but byte 65536 is 261 mod 256 =
    // 5.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    ASSERT_EQ(tarvik::WriteAll(stream.Get(), bytes), plat::S_OK);
    // Writing leaves the position at the end of the stream, where a read would find nothing.
    ASSERT_EQ(stream->Seek(0, plat::STREAM_SEEK_SET, nullptr), plat::S_OK);
    std::vector<std::uint8_t> read = {1, 2, 3};  // what was there before goes
    EXPECT_EQ(tarvik::ReadToEnd(stream.Get(), &read, c.limit), c.result) << c.size << " bytes, limit " << c.limit;
    // After a failure the content of the vector is left unspecified here, so only successful reads
    // compare it.
    if (c.result == plat::S_OK) {
      EXPECT_TRUE(read == bytes) << c.size << " bytes";
    }
  }
}

// The name is the top 12 bits of the id as three upper-case hex digits plus a dash: 0x0A312B0C >>
// 20 is 0x0A3, hence "0A3-". The low 20 bits do not count, so 0x00012345 lands in "000-".
TEST(RecordBucketTest, StreamNames) {
  const struct {
    std::uint32_t id;
    std::u16string name;
  } cases[] = {{0x0A312B0C, u"0A3-"}, {0xFFFFFFFF, u"FFF-"}, {0x00012345, u"000-"}, {0xABC00064, u"ABC-"}};
  for (const auto& c : cases) {
    EXPECT_EQ(tarvik::BucketStreamName(c.id), c.name) << std::hex << c.id;
    EXPECT_TRUE(tarvik::IsBucketStreamName(c.name));
  }
  // The test for bucket names wants exactly this form, so a missing dash, trailing text and
  // picture stream names are all turned down.
  for (std::u16string other : {u"0A3", u"0A3-x", u"cover0012AB34", u"0A3_", u""})
    EXPECT_FALSE(tarvik::IsBucketStreamName(other));
}

// The expected ends are sums of record count, field header, length form and data. A length byte of
// 0xFF leads to a u16 length; there 0xFFFE marks UTF-16 text, whose length byte follows, and
// 0xFFFF leads to a u32 length. Two UTF-16 units therefore take 4 bytes for the length and 4 for
// the text.
TEST(RecordBucketTest, MeasuresEveryFieldForm) {
  const struct {
    const char* what;
    std::string bytes;
    // The offset just past the record, or no value when its fields do not fit into the bytes
    // given.
    std::optional<std::size_t> end;
  } cases[] = {
      {"no fields", Record(0, ""), 4},
      {"short text and number", Record(2, TextField(1, "abc") + NumberField(2, -5)), 4 + 10 + 10},
      {"255-byte text takes the u16 length", Record(1, Le32Bytes(1) + Le16Bytes(8) + "\xFF" + Le16Bytes(255) + std::string(255, 'x')),
       4 + 6 + 3 + 255},
      {"UTF-16 text counts units twice", Record(1, Le32Bytes(1) + Le16Bytes(8) + "\xFF" + Le16Bytes(0xFFFE) + "\x02" + std::string("a\0b\0", 4)),
       4 + 6 + 4 + 4},
      {"blob", Record(1, Le32Bytes(1) + Le16Bytes(0x2011) + Le32Bytes(3) + "xyz"), 4 + 6 + 4 + 3},
      {"unknown type carries no bytes", Record(2, Le32Bytes(1) + Le16Bytes(11) + NumberField(2, 7)), 4 + 6 + 10},
      {"absurd field count", Le32Bytes(0xFFFFFFFF) + NumberField(1, 1), std::nullopt},
      {"blob longer than the bytes", Record(1, Le32Bytes(1) + Le16Bytes(0x2011) + Le32Bytes(0x7FFFFFFF) + "xy"), std::nullopt},
      {"text cut short", Record(1, Le32Bytes(1) + Le16Bytes(8) + "\x05" + "ab"), std::nullopt},
      {"u32 text length beyond the bytes", Record(1, Le32Bytes(1) + Le16Bytes(8) + "\xFF" + Le16Bytes(0xFFFF) + Le32Bytes(0xFFFFFFF0)), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tarvik::MeasureRecord(ByteSpan(c.bytes), 0), c.end) << c.what;
}

TEST(RecordBucketTest, DirectoryAndRecordsOfAnIntactBucket) {
  const std::string r1 = Record(1, TextField(1, "one"));
  const std::string r2 = Record(0, "");
  const std::string bytes = Header(2) + BucketEntry(0x0A300001) + BucketEntry(0x0A300002, 1) + r1 + r2;
  CRecordBucket bucket;
  ASSERT_EQ(bucket.Parse(ByteSpan(bytes)), CRecordBucket::Status::kOk);
  ASSERT_EQ(bucket.Slots().size(), 2u);
  // The records start behind the 8-byte header and two directory entries of 16 bytes each, at
  // offset 40. The first one is 14 bytes long, so the second begins at 54.
  EXPECT_EQ(bucket.Slots()[0].offset, 8u + 32u);
  EXPECT_EQ(bucket.Slots()[0].size, r1.size());
  EXPECT_EQ(bucket.Slots()[1].entry.flags, 1u);
  // Find returns the slot's index, not an offset, and -1 when the id is not there.
  EXPECT_EQ(bucket.Find(0x0A300002), 1);
  EXPECT_EQ(bucket.Find(0x0A300003), -1);
  EXPECT_FALSE(bucket.HasDamage());
}

TEST(RecordBucketTest, EntriesWhoseSecondWordIsNotOneAreNotFoundById) {
  // The entry is spelled out because its second word is 2 where BucketEntry writes 1. Parse still
  // accepts the bucket; only the lookup by id passes the entry over.
  const std::string bytes = Header(1) + Le32Bytes(0x0A300001) + Le32Bytes(2) + Le32Bytes(0) + Le32Bytes(0) + Record(0, "");
  CRecordBucket bucket;
  ASSERT_EQ(bucket.Parse(ByteSpan(bytes)), CRecordBucket::Status::kOk);
  EXPECT_EQ(bucket.Find(0x0A300001), -1);
}

TEST(RecordBucketTest, BadHeadersAndDirectories) {
  // A header needs 8 bytes and each entry 16. The count 1000 calls for 16000 bytes where 32
  // follow, and 0xFFFFFFFF times 16 no longer fits into 32 bits, yet must be recognized as too
  // many. A count of 0 is a valid bucket.
  const struct {
    const char* what;
    std::string bytes;
    CRecordBucket::Status status;
  } cases[] = {
      {"wrong magic", Le32Bytes(0x19599198) + Le32Bytes(0), CRecordBucket::Status::kBadHeader},
      {"header cut short", Le32Bytes(0x19599197) + "\x01", CRecordBucket::Status::kBadHeader},
      {"count beyond the directory", Header(1000) + BucketEntry(1) + BucketEntry(2), CRecordBucket::Status::kShortDirectory},
      {"count that would overflow", Header(0xFFFFFFFF) + BucketEntry(1), CRecordBucket::Status::kShortDirectory},
      {"empty bucket", Header(0), CRecordBucket::Status::kOk},
  };
  for (const auto& c : cases) {
    CRecordBucket bucket;
    EXPECT_EQ(bucket.Parse(ByteSpan(c.bytes)), c.status) << c.what;
  }
}

TEST(RecordBucketTest, ADamagedRecordHidesNoRecordBehindIt) {
  const std::string r1 = Record(1, TextField(1, "first"));
  // A blob that claims far more bytes than the bucket holds.
  const std::string damaged = Record(1, Le32Bytes(2) + Le16Bytes(0x2011) + Le32Bytes(0x00FFFFFF) + "garbage!");
  const std::string r3 = Record(2, TextField(1, "third") + NumberField(7, 42));
  const std::string bytes = Header(3) + BucketEntry(10) + BucketEntry(11) + BucketEntry(12) + r1 + damaged + r3;
  CRecordBucket bucket;
  // Damage inside a record does not make Parse fail, since header and directory are sound. It
  // shows in the slot's intact flag and in HasDamage.
  ASSERT_EQ(bucket.Parse(ByteSpan(bytes)), CRecordBucket::Status::kOk);
  const auto& bucketSlots = bucket.Slots();
  ASSERT_EQ(bucketSlots.size(), 3u);
  EXPECT_TRUE(bucketSlots[0].intact);
  EXPECT_FALSE(bucketSlots[1].intact);
  // The length in the damaged record is useless, so its slot ends where the next readable record
  // starts: it covers offsets 72 to 94, all 22 bytes, and the third record follows at 94.
  EXPECT_EQ(bucketSlots[1].size, damaged.size());
  EXPECT_TRUE(bucketSlots[2].intact);
  EXPECT_EQ(bucketSlots[2].offset, bytes.size() - r3.size());
  EXPECT_EQ(std::string(bucket.RecordBytes(bucketSlots[2]).begin(), bucket.RecordBytes(bucketSlots[2]).end()), r3);
  EXPECT_TRUE(bucket.HasDamage());
}

TEST(RecordBucketTest, DamageOverSeveralRecordsHidesOnlyThose) {
  // A run of overwritten bytes where the second and third records were: the records behind it
  // parse up to the end and belong to the last entries; the two lost entries read as damaged.
  const std::string r1 = Record(1, TextField(1, "first"));
  // Wherever a record is tried inside this run, its first four bytes read as a field count of
  // 0xFFFFFFFF, which cannot fit, so no false record start turns up wholly within it.
  const std::string overwritten(40, '\xFF');
  const std::string r4 = Record(2, TextField(1, "fourth") + NumberField(7, 4));
  const std::string r5 = Record(1, TextField(1, "fifth"));
  std::string bytes = Header(5);
  for (std::uint32_t id = 1; id <= 5; ++id) bytes += BucketEntry(id);
  const std::size_t recordsStart = bytes.size();
  bytes += r1 + overwritten + r4 + r5;
  CRecordBucket bucket;
  ASSERT_EQ(bucket.Parse(ByteSpan(bytes)), CRecordBucket::Status::kOk);
  const auto& slots = bucket.Slots();
  ASSERT_EQ(slots.size(), 5u);
  const auto text = [&](int i) {
    const auto b = bucket.RecordBytes(slots[i]);
    return std::string(b.begin(), b.end());
  };
  EXPECT_TRUE(slots[0].intact);
  EXPECT_EQ(text(0), r1);
  EXPECT_FALSE(slots[1].intact);
  EXPECT_EQ(text(1), overwritten) << "the damaged bytes stay with the first lost entry";
  EXPECT_FALSE(slots[2].intact);
  // Where the second lost record began cannot be told. The whole run of 40 bytes went to the slot
  // before, and this one stays empty so that later records keep their own entries.
  EXPECT_EQ(slots[2].size, 0u);
  EXPECT_TRUE(slots[3].intact);
  EXPECT_EQ(text(3), r4);
  EXPECT_TRUE(slots[4].intact);
  EXPECT_EQ(text(4), r5);
  // The slots still cover every byte once, in order, so a rewrite keeps them all.
  std::size_t at = recordsStart;
  // Each slot must begin where the one before it ended; a gap would lose bytes in a rewrite and an
  // overlap would write them twice. The empty slot fits in without moving the position.
  for (const auto& slot : slots) {
    EXPECT_EQ(slot.offset, at);
    at += slot.size;
  }
  EXPECT_EQ(at, bytes.size());
  EXPECT_EQ(bucket.Find(4), 3);

  // The same bytes parsed again give the same boundaries; bytes of the same size that differ
  // (the last record's count overwritten too) give their own.
  CRecordBucket again;
  ASSERT_EQ(again.Parse(ByteSpan(bytes)), CRecordBucket::Status::kOk);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(again.Slots()[i].offset, slots[i].offset) << i;
    EXPECT_EQ(again.Slots()[i].size, slots[i].size) << i;
    EXPECT_EQ(again.Slots()[i].intact, slots[i].intact) << i;
  }
  std::string worse = bytes;
  // Index 3 is the high byte of the last record's little-endian field count, which turns 1 into
  // 0x7F000001. The total size stays the same, so boundaries found for the earlier bytes must not
  // be reused on the strength of the size.
  worse[bytes.size() - r5.size() + 3] = '\x7F';
  CRecordBucket other;
  ASSERT_EQ(other.Parse(ByteSpan(worse)), CRecordBucket::Status::kOk);
  // Nothing behind the run parses up to the end any more, so the rest reads as damaged.
  EXPECT_FALSE(other.Slots()[3].intact);
  // The fourth record's own bytes are unchanged, but it is given up as well: behind a damaged run,
  // records are accepted only if they parse one after another to the very end of the bucket.
  EXPECT_FALSE(other.Slots()[4].intact);
}

TEST(RecordBucketTest, ADamagedLastRecordKeepsItsBytes) {
  const std::string r1 = Record(0, "");
  // Claims five fields with only two bytes behind the count. No later record marks where it ends,
  // so its slot takes everything up to the end of the bucket, 6 bytes.
  const std::string damaged = Le32Bytes(5) + "xx";
  const std::string bytes = Header(2) + BucketEntry(1) + BucketEntry(2) + r1 + damaged;
  CRecordBucket bucket;
  ASSERT_EQ(bucket.Parse(ByteSpan(bytes)), CRecordBucket::Status::kOk);
  EXPECT_TRUE(bucket.Slots()[0].intact);
  EXPECT_FALSE(bucket.Slots()[1].intact);
  EXPECT_EQ(bucket.Slots()[1].size, damaged.size());
}

TEST(RecordBucketTest, WriterLaysOutHeaderDirectoryAndRecords) {
  const std::string r1 = Record(1, NumberField(3, 9));
  const std::string r2 = Record(0, "");
  tarvik::CBucketWriter writer;
  // The braces hold the four words of a directory entry in file order: id, the word that must be 1
  // for a lookup by id, flags, and a last word of 0.
  writer.Add({0x0A312B0C, 1, 0, 0}, ByteSpan(r1));
  writer.Add({0x0A3FFFFF, 1, 1, 0}, ByteSpan(r2));
  // The directory stands before the records and its length depends on how many there are, so the
  // layout can be produced only after the last Add. Entries and records both come out in the order
  // they were added.
  const auto out = writer.Finish();
  const std::string expected = Header(2) + BucketEntry(0x0A312B0C) + BucketEntry(0x0A3FFFFF, 1) + r1 + r2;
  EXPECT_EQ(std::string(out.begin(), out.end()), expected);
}

}  // namespace
