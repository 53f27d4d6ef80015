// Field values of the pages, read from records of a real catalog: bit-rate summaries, set values,
// volume names, track numbers of records that span discs, ratings, sizes, credit groups, the
// charset line, custom labels, view defaults and the page file that leaves unchanged files alone.
#include "settings_page_writer.h"
#include "views/field_values.h"

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/field_codes.h"
#include "plat/archive/byte_stream.h"
#include "plat/com/variant.h"
#include "plat/text/charset.h"
#include "plat/text/text.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "report_catalog.h"
#include "views/catalog_request.h"
#include "vlmimg/date_format.h"
#include "vlmimg/error_codes.h"
#include "vlmimg/text_utils.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"
#include "vlmtest/umask_watch.h"

namespace tarvik {
namespace {

using plat::ComPtr;
using viewstest::AlbumSpec;
using viewstest::FieldSet;

// Checks the functions that turn catalog records into the texts and numbers of a page, and the
// file object that writes the finished page. Make saves records into a real catalog, and Reader
// loads one of them and keeps it open, so tests can gather several readers into the arrays that
// the set functions take. The English library is loaded first because words such as yes, no and
// the disc names come from its strings. The later suites need no catalog: they cover page
// encoding, title text, the language library, style defaults and page output, where the target
// file changes at Commit and not at Write.
class FieldValuesTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()); }

  void Make(const std::vector<AlbumSpec>& albums) { db_ = viewstest::MakeCatalog(env_.path("values.tkb"), albums); }

  // A reader over an album of the catalog; the record stays open for the test.
  const CFieldReader& Reader(std::uint32_t id) {
    ComPtr<ICatalogRecord> record;
    EXPECT_EQ(db_->LoadRecord(id, record.ReleaseAndGetAddressOf()), plat::S_OK) << id;
    records_.push_back(record);
    // Readers are held by pointer, so a reference handed out earlier stays valid when the vector
    // grows. Tests rely on this when they call Reader several times for one array.
    readers_.push_back(std::make_unique<CFieldReader>(record.Get(), id));
    return *readers_.back();
  }

  std::string SetValue(std::initializer_list<std::uint32_t> ids, std::uint32_t code, const char* fallback = "") {
    std::vector<const CFieldReader*> discs;
    for (std::uint32_t id : ids) discs.push_back(&Reader(id));
    // The preset text shows up in a failure if the function returns without writing its result.
    std::string out = "unchanged";
    FormatSetFieldValue(&out, static_cast<int>(discs.size()), discs.data(), code, fallback);
    return out;
  }

  ComPtr<CTKDatabase> db_;
  std::vector<ComPtr<ICatalogRecord>> records_;
  // Declared after records_ and db_, so it is destroyed before them: the readers go first, then
  // the records, then the catalog.
  std::vector<std::unique_ptr<CFieldReader>> readers_;
};

// An album whose tracks carry one number per track in a field.
AlbumSpec TrackValues(std::uint32_t id, std::uint32_t code, const std::vector<int>& values) {
  AlbumSpec album;
  album.id = id;
  // Slot 0 is the title, slot 1 the track count, and the rest hold one value per track. For {192,
  // 128} that makes four slots.
  album.fields.resize(values.size() + 2);
  const auto set = [&album](std::size_t slot, std::uint32_t field, int index, std::int32_t value) {
    album.fields[slot].code = field;
    album.fields[slot].index = index;
    album.fields[slot].value.emplace<std::int32_t>(value);
  };
  album.fields[0].code = kFieldTitle;
  album.fields[0].value.emplace<std::string>("T");
  set(1, kFieldTrackCount, 0, static_cast<std::int32_t>(values.size()));
  // Track fields are indexed from 1, since index 0 is used for values of the whole album:
  // values[0] goes to index 1.
  for (std::size_t i = 0; i < values.size(); ++i) set(i + 2, code, static_cast<int>(i + 1), values[i]);
  // With no values the last slot is the track count, so the record ends up without the field, not
  // with a count of 0.
  if (values.empty()) album.fields.pop_back();
  return album;
}

TEST_F(FieldValuesTest, BitrateSummariesOfDiscsAndTracks) {
  const struct {
    const char* what;
    std::vector<int> rates;
    // Tracks are counted from 0 here although their fields start at index 1: track 1 of {192,
    // -200} is the field at index 2, a variable rate of 200.
    int track;  // -1 the whole disc
    int summary;
    // A negative stored rate is a variable one, and 0 is an unknown one that is passed over. The
    // averages are (200 + 100) / 2 = 150 and (100 + 101 + 102 + 102) / 4 = 101.25, cut to 101.
    int kbps;
  } cases[] = {
      {"one constant rate with an unknown track", {192, 0, 192}, -1, kBitrateConstant, 192},
      {"two constant rates are mixed", {192, 128}, -1, kBitrateMixed, 0},
      {"variable rates average", {-200, -100}, -1, kBitrateVariable, 150},
      {"the average truncates", {-100, -101, -102, -102}, -1, kBitrateVariable, 101},
      {"constant then variable is mixed", {192, -200}, -1, kBitrateMixed, 0},
      {"variable then constant is mixed", {-200, 192}, -1, kBitrateMixed, 0},
      {"no track count is unknown", {}, -1, kBitrateUnknown, 0},
      {"only unknown tracks", {0, 0}, -1, kBitrateUnknown, 0},
      {"one constant track", {192, -200}, 0, kBitrateConstant, 192},
      {"one variable track", {192, -200}, 1, kBitrateVariable, 200},
      {"one unknown track", {0}, 0, kBitrateUnknown, 0},
  };
  std::vector<AlbumSpec> albums;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    albums.push_back(TrackValues(static_cast<std::uint32_t>(i + 1), kFieldBitrate, cases[i].rates));
  Make(albums);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Starts at -1 so that the cases expecting 0, mixed and unknown, prove that the function
    // writes the value itself.
    int kbps = -1;
    EXPECT_EQ(SummarizeBitrate(Reader(static_cast<std::uint32_t>(i + 1)), cases[i].track, &kbps), cases[i].summary)
        << cases[i].what;
    EXPECT_EQ(kbps, cases[i].kbps) << cases[i].what;
  }
}

TEST_F(FieldValuesTest, SetValuesFollowTheirFieldsRules) {
  const std::uint32_t released = vlmimg::PackDate(14, 5, 1999);
  // Track times are stored in 75ths of a second, as the factor 75 shows, and prices in cents.
  // Record 1 is well filled, record 2 leaves out many fields to reach their defaults, and record 3
  // has a track whose time is 0.
  Make({
      {1, {{kFieldTitle, 0, std::string("Blue <b>")}, {kFieldPrice, 0, 1999}, {kFieldOrigPrice, 0, 5},
           {kFieldArtist, 0, std::string("Kestrel")}, {kFieldGenre, 0, std::string("Rock")},
           {kFieldGenre2, 0, std::string("Blues")}, {kFieldQuantity, 0, 2}, {kFieldFormat, 0, std::string("LP")},
           {kFieldLive, 1, 1}, {kFieldLive, 2, 0}, {kFieldReleaseDate, 0, static_cast<std::int32_t>(released)},
           {kFieldRecordingDate, 1, static_cast<std::int32_t>(released)}, {kFieldRecordingDate, 2, 1999},
           {kFieldTrackCount, 0, 2}, {kFieldTrackTime, 1, 75 * 3600}, {kFieldTrackTime, 2, 75 * 61},
           {kFieldBitrate, 1, -200}, {kFieldBitrate, 2, -100}}},
      {2, {{kFieldTitle, 0, std::string("Various")}, {kFieldVariousArtists, 0, 1}, {kFieldArtist, 0, std::string("X")},
           {kFieldGenre2, 0, std::string("Blues")}, {kFieldTrackCount, 0, 3}, {kFieldTrackTime, 1, 75 * 10},
           {kFieldTrackTime, 2, -1}, {kFieldTrackTime, 3, 75 * 5}, {kFieldBitrate, 1, 192}, {kFieldBitrate, 2, 128}}},
      {3, {{kFieldTitle, 0, std::string("Gap")}, {kFieldTrackCount, 0, 2}, {kFieldTrackTime, 1, 750},
           {kFieldTrackTime, 2, 0}, {kFieldPrice, 0, -250}}},
  });
  std::string packed;
  // The expected date comes from the same formatter the pages use, so the test does not depend on
  // how a date is written.
  vlmimg::FormatPackedDate(released, packed);
  ASSERT_FALSE(packed.empty());
  const std::string yes = LoadPageString(kStrYes);
  const std::string no = LoadPageString(kStrNo);
  const std::string various = LoadPageString(kStrVarious);
  EXPECT_EQ(yes.find('&'), std::string::npos) << "the dialog mnemonic is not page text";

  const struct {
    const char* what;
    // The discs of the set. For {1, 2} the time is 3600 + 61 seconds plus 10 + 5 seconds, with the
    // -1 skipped: 3676 seconds, or 1:01:16. A time of 0 is not skipped like -1 but turns the whole
    // total into 0:00, as {1, 3} shows.
    std::initializer_list<std::uint32_t> ids;
    std::uint32_t code;
    // A stored quantity counts the copies beyond the first: 2 gives "3", and none gives "1".
    std::string text;
  } cases[] = {
      {"the record id", {1}, 0, "00000001"},
      {"a price in cents", {1}, kFieldPrice, "19.99"},
      {"a price under one", {1}, kFieldOrigPrice, "0.05"},
      {"a negative price", {3}, kFieldPrice, "-2.50"},
      {"no price", {2}, kFieldPrice, "0.00"},
      {"the title as stored", {1}, kFieldTitle, "Blue <b>"},
      {"the artist", {1}, kFieldArtist, "Kestrel"},
      {"various artists whatever the field holds", {2}, kFieldArtist, LoadPageString(kStrVariousArtists)},
      {"two genres", {1}, kFieldGenre, "Rock; Blues"},
      {"the second genre alone", {2}, kFieldGenre, "Blues"},
      {"a stored quantity counts the copies", {1}, kFieldQuantity, "3"},
      {"no quantity is one copy", {2}, kFieldQuantity, "1"},
      {"a stored format", {1}, kFieldFormat, "LP"},
      {"no format is a CD", {2}, kFieldFormat, "CD"},
      {"incollection absent is yes", {2}, kFieldInCollection, yes},
      {"another yes/no absent is no", {2}, kFieldMono, no},
      {"a yes/no that differs between tracks", {1}, kFieldLive, various},
      {"a packed date", {1}, kFieldReleaseDate, packed},
      {"a date that differs between tracks reads 1", {1}, kFieldRecordingDate, various},
      {"no date", {2}, kFieldReleaseDate, ""},
      {"no time stamp", {2}, kFieldDateAdded, ""},
      {"variable bit rates", {1}, kFieldBitrate, "~150"},
      {"mixed bit rates", {2}, kFieldBitrate, various},
      {"the time of a set past an hour", {1, 2}, kFieldAlbumTime, "1:01:16"},
      {"unknown times are skipped", {2}, kFieldAlbumTime, "0:15"},
      {"one missing time makes the total 0:00", {1, 3}, kFieldAlbumTime, "0:00"},
      {"a text field missing gives the default", {2}, kFieldLabel, "fallback"},
  };
  // Each case passes a fallback, but only the missing label shows it. Fields with a default of
  // their own, such as "CD" for the format or "0.00" for a price, ignore it.
  for (const auto& c : cases) EXPECT_EQ(SetValue(c.ids, c.code, "fallback"), c.text) << c.what;

  std::string out = "x";
  // With no discs the array may be null, and the fallback is the result.
  FormatSetFieldValue(&out, 0, nullptr, kFieldTitle, "none");
  EXPECT_EQ(out, "none");
  EXPECT_EQ(GetFieldKind(kFieldMono), kKindFlag);
  EXPECT_EQ(GetFieldKind(kFieldPrice), kKindNumber);
  // A code that the table does not hold counts as text.
  EXPECT_EQ(GetFieldKind(0x12345678), kKindText);
  // Every code of the table answers the kind of its first row.
  for (const DiscFieldRow& row : DiscFields()) {
    const auto first = std::find_if(DiscFields().begin(), DiscFields().end(),
                                    [&](const DiscFieldRow& r) { return r.code == row.code; });
    EXPECT_EQ(GetFieldKind(row.code), first->kind) << std::hex << row.code;
  }
}

// The shape a condition takes without formatting must be what the formatted text shows: over
// every field of the table and the fields with rules of their own, on records holding values,
// zeros and blanks, nothing at all, and values that differ between tracks.
TEST_F(FieldValuesTest, SetValueShapesAgreeWithTheFormattedText) {
  const std::uint32_t released = vlmimg::PackDate(14, 5, 1999);
  Make({
      {1, {{kFieldTitle, 0, std::string("Blue")}, {kFieldPrice, 0, 1999}, {kFieldArtist, 0, std::string("Kestrel")},
           {kFieldGenre, 0, std::string("Rock")}, {kFieldQuantity, 0, 2}, {kFieldFormat, 0, std::string("LP")},
           {kFieldReleaseDate, 0, static_cast<std::int32_t>(released)}, {kFieldDateAdded, 0, 1700000000},
           {kFieldLabel, 0, std::string("Ink")}, {kFieldTrackCount, 0, 2}, {kFieldTrackTime, 1, 750},
           {kFieldTrackTime, 2, 750}, {kFieldBitrate, 1, 192}, {kFieldBitrate, 2, 192}}},
      {2, {{kFieldTitle, 0, std::string("")}, {kFieldLabel, 0, std::string("")}, {kFieldPrice, 0, 0},
           {kFieldQuantity, 0, -5}, {kFieldReleaseDate, 0, 0}, {kFieldDateAdded, 0, 0}, {kFieldTrackCount, 0, 2},
           {kFieldBitrate, 1, 0}, {kFieldBitrate, 2, 0}}},
      {3, {}},
      {4, {{kFieldTitle, 0, std::string("Mixed")}, {kFieldTrackCount, 0, 2}, {kFieldBitrate, 1, 192},
           {kFieldBitrate, 2, 128}, {kFieldLive, 1, 1}, {kFieldLive, 2, 0}, {kFieldRecordingDate, 1, 1999},
           {kFieldRecordingDate, 2, 2000}}},
      {5, {{kFieldTitle, 0, std::string("VBR")}, {kFieldTrackCount, 0, 1}, {kFieldBitrate, 1, -200}}},
  });
  const auto shapeOf = [this](std::uint32_t id, std::uint32_t code) {
    // The function takes an array of readers, so the address of this one pointer serves as an
    // array of length 1.
    const CFieldReader* reader = &Reader(id);
    std::string text;
    return SetFieldValueShape(1, &reader, code, &text);
  };
  // Fields whose rule answers: the test above fails if they are not answered without the text.
  const struct {
    const char* what;
    std::uint32_t id;
    std::uint32_t code;
    // kPrintable and kEmpty are answers given without formatting; kUnknown means that the text
    // itself has to be looked at. Quantity -5 is one copy more, so -4, and a number below no
    // copies shows nothing: kEmpty.
    SetValueShape shape;
  } answered[] = {
      {"the record id", 3, 0, SetValueShape::kPrintable},
      {"a price, even none", 3, kFieldPrice, SetValueShape::kPrintable},
      {"an album time, even unknown", 3, kFieldAlbumTime, SetValueShape::kPrintable},
      {"a constant bit rate", 1, kFieldBitrate, SetValueShape::kPrintable},
      {"a variable bit rate", 5, kFieldBitrate, SetValueShape::kPrintable},
      {"unknown bit rates", 2, kFieldBitrate, SetValueShape::kEmpty},
      {"mixed bit rates need the language's text", 4, kFieldBitrate, SetValueShape::kUnknown},
      {"a quantity", 1, kFieldQuantity, SetValueShape::kPrintable},
      {"a damaged quantity below no copies", 2, kFieldQuantity, SetValueShape::kEmpty},
      {"no time stamp", 3, kFieldDateAdded, SetValueShape::kEmpty},
      {"a time stamp goes through the date picture", 1, kFieldDateAdded, SetValueShape::kUnknown},
      {"no packed date", 2, kFieldReleaseDate, SetValueShape::kEmpty},
      {"a packed date", 1, kFieldReleaseDate, SetValueShape::kUnknown},
      {"a text", 1, kFieldLabel, SetValueShape::kUnknown},
  };
  for (const auto& c : answered) EXPECT_EQ(shapeOf(c.id, c.code), c.shape) << c.what;
  std::string none;
  // No discs means no text, even for a price, which is printable for any record.
  EXPECT_EQ(SetFieldValueShape(0, nullptr, kFieldPrice, &none), SetValueShape::kEmpty);

  // Adds codes with rules of their own and one unknown code to those of the table. A code listed
  // twice is only checked twice.
  std::vector<std::uint32_t> codes = {0, kFieldAlbumTime, kFieldPrice, kFieldOrigPrice, kFieldBitrate,
                                      kFieldQuantity, kFieldJoinedArtists, kFieldDateAdded, kFieldLastPlayed,
                                      kFieldModDate, 0x12345678};
  for (const DiscFieldRow& row : DiscFields()) codes.push_back(row.code);
  int answeredCount = 0;
  for (std::uint32_t id = 1; id <= 5; ++id) {
    for (const std::uint32_t code : codes) {
      const CFieldReader* reader = &Reader(id);
      std::string shapeText = "unchanged";
      const SetValueShape shape = SetFieldValueShape(1, &reader, code, &shapeText);
      std::string text;
      FormatSetFieldValue(&text, 1, &reader, code, "");
      // When the shape is not known the function hands back the text it had to format. It must
      // equal the text of FormatSetFieldValue, or a condition and the page would disagree.
      if (shape == SetValueShape::kUnknown) {
        EXPECT_EQ(shapeText, text) << "record " << id << " field " << std::hex << code;
        continue;
      }
      ++answeredCount;
      // Printable asks for at least one visible ASCII character or blank, 0x20 to 0x7E; the rest
      // of the text may be anything.
      const bool printable = std::any_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
      if (shape == SetValueShape::kEmpty) EXPECT_EQ(text, "") << "record " << id << " field " << std::hex << code;
      else EXPECT_TRUE(printable) << "record " << id << " field " << std::hex << code << ": " << text;
    }
  }
  // Guards the loop above: a function that answered kUnknown for every field would pass it without
  // proving anything.
  EXPECT_GT(answeredCount, 20);
}

TEST_F(FieldValuesTest, SizesAreSummedInSixtyFourBits) {
  // 0xF0000000 does not fit a signed 32-bit field and is stored as a negative number, so the sum
  // has to read it back as unsigned.
  Make({TrackValues(1, kFieldTrackSize, {static_cast<int>(0xF0000000u), static_cast<int>(0xF0000000u)}),
        TrackValues(2, kFieldTrackSize, {3500000})});
  const CFieldReader* big[] = {&Reader(1), &Reader(2)};
  // Two such tracks alone make 8053063680, which is past 32 bits and comes to exactly 7680
  // megabytes of 1048576 bytes.
  EXPECT_EQ(SumTrackFileSizes(2, big), 2 * 0xF0000000ull + 3500000);
  EXPECT_EQ(FormatMegabytesExact(3500000), "3.337860107421875");
  EXPECT_EQ(FormatMegabytesTenths(3500000), "3.3");
  // Kilobytes are cut, not rounded: 3500000 / 1024 is 3417.97.
  EXPECT_EQ(FormatKilobytes(3500000), "3417");
  EXPECT_EQ(FormatMegabytesTenths(2 * 0xF0000000ull), "7680.0");
  EXPECT_EQ(FormatMegabytesExact(0), "0");
}

TEST_F(FieldValuesTest, VolumeNamesBySubtitleAndFormat) {
  Make({{1, {{kFieldSubtitle, 0, std::string("Live in <Oslo>")}, {kFieldNumInSet, 0, 2}}},
        {2, {{kFieldFormat, 0, std::string("Vinyl")}, {kFieldNumInSet, 0, 2}}},
        {3, {{kFieldFormat, 0, std::string("MP3")}, {kFieldNumInSet, 0, 3}}},
        {4, {{kFieldFormat, 0, std::string("CD-R")}}},
        {5, {{kFieldNumInSet, 0, 4}}}});
  const std::string disc = plat::LoadString(kStrDiscNumber);
  const std::string volume = plat::LoadString(kStrVolumeNumber);
  // If both texts were the same, the vinyl case could not tell a volume from a disc.
  ASSERT_NE(disc, volume);
  const struct {
    const char* what;
    std::uint32_t id;  // 0: no reader
    // Counted from 0 and used only when there is no reader: 2 gives number 3. With a reader the
    // stored number in the set counts, and a missing one is taken as 1, so the CD-R case ignores
    // its 5.
    int volumeIndex;
    // A subtitle wins over the number and is returned raw, with its angle brackets unescaped.
    std::string name;
  } cases[] = {
      {"a subtitle names the disc", 1, 0, "Live in <Oslo>"},
      {"vinyl is a volume", 2, 0, plat::FormatPlaceholders(volume, "2")},
      {"MP3 is a disc", 3, 0, plat::FormatPlaceholders(disc, "3")},
      {"CD-R is a disc", 4, 5, plat::FormatPlaceholders(disc, "1")},
      {"no format is a CD", 5, 0, plat::FormatPlaceholders(disc, "4")},
      {"without a reader the position counts", 0, 2, plat::FormatPlaceholders(disc, "3")},
  };
  for (const auto& c : cases) {
    std::string name;
    FormatVolumeName(&name, c.id ? &Reader(c.id) : nullptr, c.volumeIndex);
    EXPECT_EQ(name, c.name) << c.what;
  }
}

TEST_F(FieldValuesTest, TrackNumbersLetterTheDiscsOfARecord) {
  // A 1 marks a track that starts a disc. In record 1 the marks at tracks 1 and 5 make a disc of
  // four and a disc of one, and the second is shown as "B" without a number.
  Make({TrackValues(1, kFieldTrackDiscStart, {1, 0, 0, 0, 1}), TrackValues(2, kFieldTrackDiscStart, {1, 0, 1, 0}),
        TrackValues(3, kFieldTrackDiscStart, {0, 0, 1})});
  const struct {
    const char* what;
    std::uint32_t id;
    // Letters are used only if the first track carries a mark. Record 3 has one on its third track
    // alone, so all three are numbered plainly.
    std::vector<std::string> numbers;
  } cases[] = {
      {"a last disc of one track shows its letter", 1, {"A1", "A2", "A3", "A4", "B"}},
      {"two discs of two", 2, {"A1", "A2", "B1", "B2"}},
      {"a first track that starts no disc numbers plainly", 3, {"1", "2", "3"}},
  };
  for (const auto& c : cases) {
    CTrackLayout layout(&Reader(c.id));
    const int count = layout.GetTrackCount();
    ASSERT_EQ(count, static_cast<int>(c.numbers.size())) << c.what;
    for (int i = 0; i < count; ++i)
      EXPECT_EQ(FormatTrackDisplayNumber(&layout, i, count), c.numbers[static_cast<std::size_t>(i)]) << c.what << i;
  }
  // Without a layout the number is simply the index plus one.
  EXPECT_EQ(FormatTrackDisplayNumber(nullptr, 6, 9), "7");
  // One layout moved to another record starts over.
  CTrackLayout layout(&Reader(1));
  // The index counts from 0, so 4 is the fifth track, the one that starts the second disc of
  // record 1.
  EXPECT_TRUE(layout.IsDiscStart(4));
  // SetReader must drop what was worked out for the old record; otherwise the marks and the five
  // tracks of record 1 would answer for record 3.
  layout.SetReader(&Reader(3));
  EXPECT_FALSE(layout.IsDiscStart(0));
  EXPECT_EQ(layout.GetTrackCount(), 3);
}

TEST(RatingStarsTest, HalfStarsFromTheRating) {
  const struct {
    int rating;
    // Each star stands for 20 points. A rating of 10 gives half of the first star and 11 a whole
    // one; 50 fills two stars and has 10 left for half of the third. A negative rating counts as
    // 0.
    std::vector<std::string> stars;
  } cases[] = {
      {50, {"fullstar", "fullstar", "halfstar", "nostar", "nostar"}},
      {0, {"nostar", "nostar", "nostar", "nostar", "nostar"}},
      {10, {"halfstar", "nostar", "nostar", "nostar", "nostar"}},
      {11, {"fullstar", "nostar", "nostar", "nostar", "nostar"}},
      {100, {"fullstar", "fullstar", "fullstar", "fullstar", "fullstar"}},
      {-5, {"nostar", "nostar", "nostar", "nostar", "nostar"}},
  };
  for (const auto& c : cases)
    for (int k = 0; k < 5; ++k) EXPECT_EQ(RatingStarImage(c.rating, k), c.stars[static_cast<std::size_t>(k)]) << c.rating;
}

// Tracks are counted from 0. An empty track list with allTracks set is a credit for the whole
// disc; with allTracks off it is kept apart, as the tests below show.
vlmimg::CCredit Credit(const char* name, int role, const char* customRole, std::vector<plat::WORD> tracks,
                       bool allTracks = true) {
  vlmimg::CCredit credit;
  credit.name = name;
  credit.role = role;
  credit.customRole = customRole;
  credit.tracks = std::move(tracks);
  credit.allTracks = allTracks ? 1 : 0;
  return credit;
}

TEST_F(FieldValuesTest, CreditGroupsGatherTracksAcrossTheDiscsOfASet) {
  Make({TrackValues(1, kFieldTrackTime, {750, 750, 750}), TrackValues(2, kFieldTrackTime, {750, 750})});
  const CFieldReader* set[] = {&Reader(1), &Reader(2)};
  std::string disc1, disc2;
  // The expected names come from the function the group text is checked against, so the test holds
  // in whatever words the library uses.
  FormatVolumeName(&disc1, set[0], 0);
  FormatVolumeName(&disc2, set[1], 1);

  CCreditGroupList list;
  // The second argument is the position of the disc in the set. The two Oboe credits merge into
  // one group although they lie on different discs, while Flute opens a group of its own.
  list.AddCredit(Credit("Ann", 0, "Oboe", {0, 1}), 0);
  list.AddCredit(Credit("Ann", 0, "Oboe", {}), 1);
  list.AddCredit(Credit("Ann", 0, "Flute", {}), 0);
  list.AddCredit(Credit("Bo", 0, "Drums", {}), 0);
  list.AddCredit(Credit("Bo", 0, "Drums", {}), 1);
  list.AddCredit(Credit("Cy", 0, "Bass", {}, false), 1);
  ASSERT_EQ(list.Count(), 4u) << "groups are unique by name and role";

  const CCreditGroup& ann = list.At(0);
  // Two items for tracks 0 and 1 of the first disc and one for the whole second disc, whose track
  // part is -1.
  EXPECT_EQ(ann.Items().size(), 3u);
  EXPECT_EQ(CCreditGroup::TrackPart(ann.Items()[2]), -1);
  EXPECT_EQ(CCreditGroup::VolumePart(ann.Items()[2]), 1);
  EXPECT_TRUE(ann.HasSpecificTracks(2));
  std::string tracks;
  ann.FormatTracks(&tracks, set, 2);
  // The parts of different discs are joined by " / ", and each begins with its disc's name and a
  // colon.
  const std::size_t split = tracks.find(" / ");
  ASSERT_NE(split, std::string::npos) << tracks;
  EXPECT_EQ(tracks.substr(0, disc1.size() + 1), disc1 + ":") << tracks;
  EXPECT_EQ(tracks.substr(split + 3, disc2.size() + 1), disc2 + ":") << tracks;
  EXPECT_NE(tracks.find('1', disc1.size()), std::string::npos) << tracks;

  const CCreditGroup& bo = list.At(2);
  // Bo has whole-disc credits on both discs, so no tracks need naming and the text is just the two
  // disc names with a comma between them.
  EXPECT_FALSE(bo.HasSpecificTracks(2)) << "every disc of the set as a whole";
  EXPECT_TRUE(bo.IsWholeDiscsOnly());
  bo.FormatTracks(&tracks, set, 2);
  EXPECT_EQ(tracks, disc1 + "," + disc2);
  // Cy names no track, but a credit on one disc of a set of two still has to say where it applies.
  // Its track part is -2, which tells it from a whole-disc credit added with allTracks set.
  EXPECT_TRUE(list.At(3).HasSpecificTracks(2)) << "one disc of two";
  EXPECT_EQ(CCreditGroup::TrackPart(list.At(3).Items()[0]), -2);

  // In the first two checks the track list decides, whatever the last argument is. With an empty
  // list and allTracks off, the last argument decides: 1 covers the track and 0 does not.
  EXPECT_TRUE(CreditCoversTrack(Credit("x", 0, "", {2}), 2, 0));
  EXPECT_FALSE(CreditCoversTrack(Credit("x", 0, "", {2}), 1, 1));
  EXPECT_TRUE(CreditCoversTrack(Credit("x", 0, "", {}, false), 5, 1));
  EXPECT_FALSE(CreditCoversTrack(Credit("x", 0, "", {}, false), 5, 0));

  vlmimg::CCreditArray credits{Credit("a", 0, "", {}), Credit("b", 0, "", {})};
  FreeCreditList(&credits);
  EXPECT_TRUE(credits.empty());
}

TEST_F(FieldValuesTest, CharsetLineFromTheRowOrTheCatalogDefault) {
  Make({});
  int count = 0;
  const vlmimg::HtmlCharset* table = vlmimg::GetHtmlCharsets(&count);
  int sevenBit = 0;
  // Finds the first 7-bit row and keeps its number counted from 1, so 0 still means that none was
  // found.
  for (int i = 0; i < count && !sevenBit; ++i)
    if (table[i].flags & vlmimg::kCharsetSevenBit) sevenBit = i + 1;
  ASSERT_GT(sevenBit, 0);
  const auto meta = [](const char* charset) {
    return plat::FormatPlaceholders(plat::LoadString(kStrCharsetMeta), std::string_view(charset));
  };
  std::string out;
  // Rows are numbered from 1, so 3 is table[2].
  FormatCharsetMeta(&out, db_.Get(), 3);
  EXPECT_EQ(out, meta(table[2].mimeName));
  FormatCharsetMeta(&out, db_.Get(), sevenBit);
  EXPECT_EQ(out, meta("Windows-1252")) << "a 7-bit set is written as Windows-1252";
  // Rows 999 and 0 below both end at row 1. This check explains why they read Windows-1252: row 1
  // is itself a 7-bit set.
  ASSERT_TRUE(table[0].flags & vlmimg::kCharsetSevenBit) << "row 1 is US-ASCII";
  FormatCharsetMeta(&out, db_.Get(), 999);
  EXPECT_EQ(out, meta("Windows-1252")) << "a row outside the table counts as row 1";
  // Row 0 asks for the catalog's default, which is not set yet.
  FormatCharsetMeta(&out, db_.Get(), 0);
  EXPECT_EQ(out, meta("Windows-1252")) << "no catalog default: row 1";

  ComPtr<ICatalogRecord> settings;
  ASSERT_EQ(db_->GetRecord(1, 0, 0, settings.ReleaseAndGetAddressOf()), plat::S_OK);
  plat::Variant row(plat::LONG(5));
  // The default row is stored in the settings record under the hash of its path. The record has to
  // be saved before FormatCharsetMeta, which is given only the catalog, is asked again.
  ASSERT_EQ(settings->SetField(HashFieldName("db_opts\\def_charset"), 0, &row), plat::S_OK);
  ASSERT_EQ(settings->Save(), plat::S_OK);
  FormatCharsetMeta(&out, db_.Get(), 0);
  // The same call with row 0 now follows the stored 5, which is table[4].
  EXPECT_EQ(out, meta(table[4].mimeName));
  EXPECT_NE(out.find("charset="), std::string::npos) << out;
}

TEST(PageCharsetTest, PagesAreWrittenInTheSetTheirHeadNames) {
  const struct {
    const char* what;
    // The page in UTF-8. A literal is split after a hex escape when the next character, such as b
    // or 5, would be read as one more hex digit.
    std::string page;
    std::string charset;
    // Windows-1252 has bytes for the umlaut (F6) and the euro (80), while ISO-8859-1 has none for
    // the euro, so that becomes a decimal reference. A four-byte UTF-8 character gives one
    // reference to its whole code point, 128512, not two to its UTF-16 halves.
    std::string bytes;
  } cases[] = {
      {"letters of the set", "Bj\xC3\xB6rk \xE2\x82\xAC", "Windows-1252", "Bj\xF6rk \x80"},
      {"a letter outside the set", "\xE6\xBC\xA2!", "Windows-1252", "&#28450;!"},
      {"a character beyond 16 bits", "a\xF0\x9F\x98\x80" "b", "ISO-8859-1", "a&#128512;b"},
      {"the euro outside Latin-1", "\xE2\x82\xAC" "5", "ISO-8859-1", "&#8364;5"},
      {"UTF-8 stays", "\xE6\xBC\xA2", "UTF-8", "\xE6\xBC\xA2"},
      {"an unknown set leaves the page", "\xE6\xBC\xA2", "no-such-set", "\xE6\xBC\xA2"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodePageForCharset(c.page, c.charset), c.bytes) << c.what;
  // Long pages with many foreign letters come through whole.
  std::string page;
  for (int i = 0; i < 3000; ++i) page += "a\xE6\xBC\xA2";
  const std::string bytes = EncodePageForCharset(page, "Windows-1252");
  // Each round is one letter plus the eight characters of "&#28450;", nine bytes in all.
  EXPECT_EQ(bytes.size(), 3000u * 9);
}

// A page is left as written only when the set writes it byte for byte: all ASCII, in a set that
// keeps ASCII as it is; a foreign byte anywhere (also past the last whole eight) or a set with
// other bytes for ASCII (UTF-16) or of its own rules (windows-1255) sends it through the encoder.
TEST(PageCharsetTest, OnlyAllAsciiPagesInAsciiKeepingSetsKeepTheirBytes) {
  const std::string markup = "<html><head><title>A &amp; B</title></head><body>1234567</body></html>";
  const struct {
    std::string page;
    std::string charset;
    // Whether the page may skip the encoder. False does not mean that the bytes would change: an
    // unknown set is refused here, although the encoder leaves such a page alone too.
    bool kept;
  } cases[] = {
      {markup, "Windows-1252", true},
      {markup, "UTF-8", true},
      {markup, "iso-8859-15", true},
      {markup, "us-ascii", true},
      {"", "UTF-8", true},
      {markup, "UTF-16", false},
      {markup, "windows-1255", false},
      {markup, "no-such-set", false},
      {markup + "\xC3\xA9", "UTF-8", false},
      {"\xC3\xA9" + markup, "Windows-1252", false},
      {markup.substr(0, 16) + "\xE2\x82\xAC" + markup.substr(16), "Windows-1252", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PageKeepsItsBytes(c.page, c.charset), c.kept) << c.charset << ": " << c.page;
    // Only the kept cases are encoded, to show that skipping the encoder gives the same bytes as
    // running it.
    if (c.kept) {
      EXPECT_EQ(EncodePageForCharset(c.page, c.charset), c.page) << c.charset;
    }
  }
  // Every length around a word's eight bytes, with the one foreign byte last.
  for (std::size_t length = 1; length <= 17; ++length) {
    // The lone 0xE9 is not valid UTF-8, but any byte above 0x7F must be noticed. Lengths 1 to 17
    // put it at every place of the first two groups of eight and just after them.
    const std::string page = std::string(length - 1, 'a') + "\xE9";
    EXPECT_FALSE(PageKeepsItsBytes(page, "Windows-1252")) << length;
  }
}

// A record text's line ends are "<br />" in element content; inside a title element, where
// markup shows as it stands, each becomes a blank. Everything else stays as written.
TEST(PageTitleTest, LineBreaksInTitleElementsBecomeBlanks) {
  // The cases fix what counts as a title: letter case does not matter, attributes are allowed, a
  // title inside svg counts and "titles" does not. Each break becomes one blank, so two in a row
  // leave two blanks.
  const struct {
    const char* page;
    const char* joined;  // null: nothing to change
  } cases[] = {
      {"<title>One<br />Two</title><p>One<br />Two</p>", "<title>One Two</title><p>One<br />Two</p>"},
      {"<TITLE lang=\"en\">A<br /><br />B</TITLE>", "<TITLE lang=\"en\">A  B</TITLE>"},
      {"<head><title>A<br />B</title></head><svg><title>C<br />D</title></svg>E<br />F",
       "<head><title>A B</title></head><svg><title>C D</title></svg>E<br />F"},
      {"<title>A<br />B", "<title>A B"},  // a title left open runs to the end
      {"<title>Plain</title><p>A<br />B</p>", nullptr},
      {"<titles>A<br />B</titles>", nullptr},
      {"<p>A<br />B</p><title>C</title>", nullptr},
      {"no markup at all", nullptr},
  };
  for (const auto& c : cases) {
    // When nothing has to change the function returns false and must leave the output string
    // alone, so the caller has to go on with its own page.
    std::string joined = "untouched";
    EXPECT_EQ(tarvik::JoinTitleLines(c.page, &joined), c.joined != nullptr) << c.page;
    EXPECT_EQ(joined, c.joined ? c.joined : "untouched") << c.page;
  }
}

TEST(PageCharsetTest, EveryCharacterIsWrittenInTheSetOrAsAReference) {
  // Markup with letters of several scripts, beside each other and between tags.
  const std::string page =
      "<p class=\"x\">Caf\xC3\xA9 \xD0\x96\xD0\xB8\xD0\xB2 \xC5\x81\xC3\xB3" "d\xC5\xBA</p>\r\n<b>\xD7\xA9\xD7\x9C"
      "\xD7\x95\xD7\x9D \xE2\x82\xAC" "5 \xCE\xA9 \xE6\xBC\xA2</b><i>\xC3\xA0\xCC\x81</i>";
  for (const char* charset : {"windows-1250", "windows-1251", "windows-1252", "windows-1255",
                              "ISO-8859-2", "iso-8859-7", "iso-8859-15", "us-ascii", "koi8-r", "UTF-8"}) {
    // What the page must become: each character on its own, in the set or as a reference.
    std::string expected;
    // Steps through the page one UTF-8 character at a time: a lead byte and the bytes of the form
    // 10xxxxxx that follow it.
    for (std::size_t i = 0; i < page.size();) {
      std::size_t length = 1;
      while (i + length < page.size() && (static_cast<unsigned char>(page[i + length]) & 0xC0) == 0x80) ++length;
      const std::string character = page.substr(i, length);
      // Converting the character alone shows whether the set holds it. The encoder sees the whole
      // page at once and must come to the same result, also for the accent mark that follows a
      // letter near the end.
      const plat::CharsetResult one = plat::Utf8ToCharset(character, charset, "");
      const std::u16string wide = plat::Utf8ToUtf16(character);
      // The first UTF-16 unit is the whole code point here, because every character of this page
      // lies below 0x10000. A character beyond that would need both units.
      expected += one.ok() ? one.text : "&#" + std::to_string(static_cast<unsigned>(wide[0])) + ";";
      i += length;
    }
    EXPECT_EQ(EncodePageForCharset(page, charset), expected) << charset;
  }
}

TEST_F(FieldValuesTest, ADamagedTrackCountIsCapped) {
  // A damaged count of 0x7FFFFFFF would otherwise drive every loop over the tracks; it is cut to
  // kMaxTrackNumber, and a negative count becomes 0.
  Make({{1, {{kFieldTrackCount, 0, 0x7FFFFFFF}, {kFieldTrackTime, 1, 750}, {kFieldTrackSize, 1, 10}}},
        {2, {{kFieldTrackCount, 0, -5}}}});
  EXPECT_EQ(ReadTrackCount(Reader(1)), static_cast<int>(kMaxTrackNumber));
  EXPECT_EQ(ReadTrackCount(Reader(2)), 0);
  const CFieldReader* disc[] = {&Reader(1)};
  // Tracks without a stored size add nothing, so the sum is the 10 bytes of track 1.
  EXPECT_EQ(SumTrackFileSizes(1, disc), 10u);
  // Track 1 has 750 / 75 = 10 seconds, but one track without a time makes the whole total 0.
  EXPECT_EQ(SumTrackSeconds(1, disc), 0) << "the tracks past the first have no time";
  CTrackLayout layout(&Reader(1));
  EXPECT_EQ(layout.GetTrackCount(), static_cast<int>(kMaxTrackNumber));
}

TEST_F(FieldValuesTest, CustomLabelsComeFromTheCatalogsPages) {
  Make({});
  std::string defaultLabel;
  // Without a slot the pages are read from the catalog for this call alone. An empty catalog has
  // none, so the default caption is the result.
  GetCustomFieldName(&defaultLabel, 0, db_.Get(), nullptr);
  EXPECT_FALSE(defaultLabel.empty());

  ComPtr<ICatalogRecord> settings;
  ASSERT_EQ(db_->GetRecord(1, 0, 0, settings.ReleaseAndGetAddressOf()), plat::S_OK);
  vlmimg::CCustomPageSet pages(6814, 6815, 6922, 6923);
  vlmimg::CustomPageDef def;
  def.count = 1;
  def.fieldIndexes[0] = 0;
  // The ampersand is a dialog mnemonic and is dropped from the label, so the page shows "Mood".
  def.labels[0] = "&Mood";
  pages.SetPage(0, def);
  tarviktest::SettingsPageWriter writer(settings.Get());
  // The writer puts the pages into the settings record; the Save of that record below brings them
  // into the catalog, where the label functions look. The writer's result is checked in between.
  pages.Save(&writer);
  ASSERT_EQ(writer.result, plat::S_OK);
  ASSERT_EQ(settings->Save(), plat::S_OK);

  CustomPageSetSlot slot;
  std::string label;
  // A negative number stands for a custom field, and -1 is the one at index 0. The call also fills
  // the slot, which the later checks rely on.
  GetViewFieldLabel(&label, -1, db_.Get(), &slot);
  EXPECT_EQ(label, "Mood");
  ASSERT_TRUE(slot);
  std::string second;
  GetCustomFieldName(&second, 1, db_.Get(), nullptr);
  EXPECT_NE(second, "Mood");
  EXPECT_FALSE(second.empty()) << "an unlisted field keeps its default caption";

  // The slot keeps the pages it loaded; a call without one reads them again.
  def.labels[0] = "Tempo";
  pages.SetPage(0, def);
  pages.Save(&writer);
  ASSERT_EQ(settings->Save(), plat::S_OK);
  // The catalog now says "Tempo", yet the filled slot still answers with the pages it read before.
  // A caller that changes labels needs a fresh slot.
  GetCustomFieldName(&label, 0, db_.Get(), &slot);
  EXPECT_EQ(label, "Mood");
  GetCustomFieldName(&label, 0, db_.Get(), nullptr);
  EXPECT_EQ(label, "Tempo");
  // A positive number is the id of a page string and has nothing to do with the custom pages.
  GetViewFieldLabel(&label, 5383, db_.Get(), &slot);
  EXPECT_EQ(label, LoadPageString(5383));
}

// Page texts are kept from page to page; they go with the language library and come back with it.
TEST(PageStringTest, PageTextsFollowTheLanguageLibrary) {
  // The chain keeps the library while anyone holds it: every hold earlier tests of this process
  // took is let go for the test and taken back after it.
  const plat::HMODULE english = plat::LoadResourceLibrary(vlmtest::EnglishLibraryPath().c_str());
  ASSERT_NE(english, nullptr);
  int holds = 0;
  while (plat::RemoveResourceModule(english)) ++holds;
  std::string loaded, without, again;
  {
    // Hides the handle of the same name inside this block and makes the library available until
    // the block ends.
    const vlmtest::EnglishLibrary english;
    loaded = LoadPageString(kStrYes);
  }
  // No library is loaded at this point. A text kept from the block above would show up here
  // instead of the empty string.
  without = LoadPageString(kStrYes);
  {
    const vlmtest::EnglishLibrary english;
    again = LoadPageString(kStrYes);
  }
  // Puts back as many holds as were taken away, and does so before the checks, so later tests find
  // the library as it was. The name means the outer handle again.
  for (int i = 0; i < holds; ++i) plat::AddResourceModule(english);
  plat::FreeResourceLibrary(english);
  EXPECT_FALSE(loaded.empty());
  EXPECT_EQ(without, "");
  EXPECT_EQ(again, loaded);
  // Later tests of the program take the library as loaded.
  ASSERT_NE(plat::LoadResourceLibrary(vlmtest::EnglishLibraryPath().c_str()), nullptr);
}

TEST(ViewStyleDefaultsTest, SixOptionsWithTheirDefaults) {
  ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  const vlmimg::StyleModelPtr chain(CreateViewStyleDefaults());
  const struct {
    const char* name;
    int type;
    plat::DWORD value;
    const char* text;
    unsigned caption;
  } expected[] = {
      {"v4_thumbsize", vlmimg::kStyleInt, 64, nullptr, 5596},  {"v4_coversize", vlmimg::kStyleInt, 170, nullptr, 5597},
      {"v4_realsizecover", vlmimg::kStyleBool, 0, nullptr, 5598}, {"v4_groupfield", vlmimg::kStyleField, 0, "artistsort", 5654},
      {"v4_sortfield1", vlmimg::kStyleField, 0, "artistsort", 5655}, {"v4_sortfield2", vlmimg::kStyleField, 0, "title", 5656},
  };
  // The walk follows the order of the chain, so the test fixes the order of the options as well as
  // their values.
  const vlmimg::StyleNode* node = chain.get();
  for (const auto& e : expected) {
    // Ends the test if the chain is shorter than the list, before node is used. The null check
    // after the loop catches one that is longer.
    ASSERT_NE(node, nullptr) << e.name;
    EXPECT_STREQ(node->name, e.name);
    EXPECT_EQ(node->type, e.type) << e.name;
    EXPECT_EQ(node->value, e.value) << e.name;
    // A new chain starts with every option at its default, so value and default are compared with
    // the same number.
    EXPECT_EQ(node->defaultValue, e.value) << e.name;
    // Only the field options carry a text; for the others the text is not checked.
    if (e.text) {
      EXPECT_STREQ(node->text, e.text);
      EXPECT_STREQ(node->defaultText, e.text);
    }
    EXPECT_EQ(node->caption, plat::LoadString(e.caption)) << e.name;
    EXPECT_FALSE(plat::LoadString(e.caption).empty()) << e.name;
    node = node->next;
  }
  EXPECT_EQ(node, nullptr);
  // The name is given in capitals to show that the lookup ignores case; 12 is its length.
  EXPECT_NE(vlmimg::FindStyleVariable("V4_COVERSIZE", 12, chain.get()), nullptr);
}

// Every page of these tests that uses Target goes to one path, so a test can commit several pages
// over the same file and compare what each commit did.
class PageOutputFileTest : public vlmtest::IsolatedTest {
 protected:
  std::filesystem::path Target() const { return env_.path("page.html"); }
  static void Render(CPageOutputFile& file, std::string_view text) { file.Write(text.data(), text.size()); }
  // Puts the file's time stamps an hour into the past.
  void AgeTarget() const {
    struct utimbuf old{};
    // The stamps are compared in whole seconds. Without the hour's difference a rewrite within the
    // same second would look like an untouched file.
    old.actime = old.modtime = time(nullptr) - 3600;
    ASSERT_EQ(utime(Target().c_str(), &old), 0);
  }
  std::time_t ModTime() const {
    struct stat info{};
    EXPECT_EQ(stat(Target().c_str(), &info), 0);
    return info.st_mtime;
  }
};

TEST_F(PageOutputFileTest, CommitRewritesOnlyChangedPages) {
  CPageOutputFile first(Target().string());
  Render(first, "<p>one</p>");
  first.Commit();
  EXPECT_TRUE(first.Committed());
  EXPECT_EQ(vlmtest::ReadFile(Target()), "<p>one</p>");

  AgeTarget();
  const std::time_t aged = ModTime();
  CPageOutputFile same(Target().string());
  Render(same, "<p>one</p>");
  same.Commit();
  // Commit compares the new bytes with the file and writes nothing when they are equal, so the old
  // time stamp survives.
  EXPECT_EQ(ModTime(), aged) << "identical bytes leave the file alone";

  CPageOutputFile changed(Target().string());
  Render(changed, "<p>two</p>");
  changed.Commit();
  EXPECT_EQ(vlmtest::ReadFile(Target()), "<p>two</p>");
  EXPECT_NE(ModTime(), aged);

  CPageOutputFile shorter(Target().string());
  // These five bytes match the start of the old page. A comparison that stopped at the end of the
  // new text would call them equal and leave the longer file in place.
  Render(shorter, "<p>tw");
  shorter.Commit();
  EXPECT_EQ(vlmtest::ReadFile(Target()), "<p>tw") << "a prefix of the old content is a change";
  // Looks for names that begin with the page's own name and a further dot, as left behind by a
  // commit that did not clean up.
  for (const auto& entry : std::filesystem::directory_iterator(env_.root()))
    EXPECT_EQ(entry.path().filename().string().find("page.html."), std::string::npos) << "a temporary file was left";
}

TEST_F(PageOutputFileTest, PagesGetTheModeOfTheUsersFilesWithoutTheUmaskBeingSet) {
  // A mask of 0 set even for a moment would make any file another thread creates meanwhile
  // writable by everybody; the page's mode is set explicitly instead.
  ASSERT_TRUE(vlmtest::UmaskWatched());
  // With a mask of 027 a new file asked for as 0666 becomes 0640, the mode the first case expects.
  const mode_t oldMask = ::umask(027);
  struct Case {
    const char* what;
    const char* name;
    int oldMode;  // -1: a new page
    // The second case expects 0604 as it was; applying the mask to it would give 0600, so the kept
    // mode shows that it comes from the old file.
    mode_t mode;
  } cases[] = {
      {"a new page", "new.html", -1, 0640},
      {"a page rewritten keeps its mode", "old.html", 0604, 0604},
  };
  for (const Case& c : cases) {
    const std::string path = env_.path(c.name).string();
    if (c.oldMode >= 0) {
      vlmtest::WriteFile(path, "old");
      // Sets the mode after the file exists, because chmod, unlike creating a file, is not cut by
      // the umask.
      ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.oldMode)), 0);
    }
    // Taken after the test's own umask call, so any difference later comes from writing the page.
    const int calls = vlmtest::UmaskCalls();
    CPageOutputFile page(path);
    Render(page, "<p>new</p>");
    page.Commit();
    EXPECT_EQ(vlmtest::UmaskCalls(), calls) << c.what << ": the process's umask was set";
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask 07777 takes the file type off the mode and leaves the permission bits.
    EXPECT_EQ(info.st_mode & 07777, c.mode) << c.what << ": mode " << std::oct << (info.st_mode & 07777);
    EXPECT_EQ(vlmtest::ReadFile(path), "<p>new</p>") << c.what;
  }
  ::umask(oldMask);
}

TEST_F(PageOutputFileTest, IndentationIsStrippedWhenAsked) {
  CPageOutputFile file(Target().string(), true);
  // Blanks and tabs at the start of a line go, and lines with nothing else on them go with their
  // line ends. The two blanks inside "a  b" and the CR LF of the first line stay.
  Render(file, "  <ul>\r\n\t\t<li>a  b</li>\n\n   \n  </ul>\n");
  file.Commit();
  EXPECT_EQ(vlmtest::ReadFile(Target()), "<ul>\r\n<li>a  b</li>\n</ul>\n");
}

TEST_F(PageOutputFileTest, SeekAndOverwriteLikeAMemoryFile) {
  CPageOutputFile file(Target().string());
  Render(file, "abcdef");
  EXPECT_EQ(file.Seek(2, plat::SeekOrigin::kBegin), 2u);
  // Writing in the middle replaces bytes and does not insert: "cd" becomes "XY" and the length
  // stays 6.
  Render(file, "XY");
  EXPECT_EQ(file.Seek(0, plat::SeekOrigin::kEnd), 6u);
  EXPECT_EQ(file.Length(), 6u);
  file.Seek(0, plat::SeekOrigin::kBegin);
  char back[6];
  EXPECT_EQ(file.Read(back, 6), 6u);
  EXPECT_EQ(std::string(back, 6), "abXYef");
  // A position before the start raises an exception instead of being moved to 0.
  EXPECT_THROW(file.Seek(-1, plat::SeekOrigin::kBegin), vlmimg::CFileException);
}

TEST_F(PageOutputFileTest, AnUnwritableTargetRaisesAndKeepsNothing) {
  // The directory does not exist, but neither making the object nor writing to it raises. The
  // error comes from Commit, so callers have to expect it there.
  CPageOutputFile file((env_.path("missing") / "page.html").string());
  Render(file, "x");
  EXPECT_THROW(file.Commit(), vlmimg::CFileException);
  EXPECT_FALSE(file.Committed());
}

}  // namespace
}  // namespace tarvik
