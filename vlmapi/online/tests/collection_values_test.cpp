// Values of the collection document that need no catalog: time and price formats, the cover
// pipeline on real JPEGs, the album root of volume paths, the sync state's stored form and the
// chunk size the profile stands for.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <QImage>

#include "collection_server.h"
#include "collection_test_support.h"
#include "vlmapi/album_elements.h"
#include "vlmapi/sync_state.h"
#include "vlmapi/sync_writers.h"

namespace {

using namespace vlmapi;

// A second has 75 frames, a minute 4500 and an hour 270000. The long case is 270000 + 9000 + 225 =
// 279225 frames, or 3723 seconds: 1:02:03 with hours and 62:03 with minutes only. 149 frames are
// one second and 74 frames over, which are dropped.
TEST(CollectionValuesTest, TimesAreMinutesAndSecondsUnderAnHourAndHoursFromThenOn) {
  const struct {
    const char* what;
    plat::DWORD frames;
    bool minutesOnly;
    const char* expected;
  } cases[] = {
      {"nothing", 0, false, "0:00"},
      {"one second", 75, false, "0:01"},
      {"frames below a second are dropped", 149, false, "0:01"},
      {"just under an hour", 269999, false, "59:59"},
      {"exactly an hour", 270000, false, "1:00:00"},
      {"an hour, two minutes, three seconds", 270000 + 2 * 4500 + 3 * 75, false, "1:02:03"},
      {"a long track stays in minutes", 270000 + 2 * 4500 + 3 * 75, true, "62:03"},
      {"a short track", 4500 * 3 + 75 * 7, true, "3:07"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFrameTime(c.frames, c.minutesOnly), c.expected) << c.what;
}

// Prices come in hundredths and keep two digits after the point, so 5 becomes 0.05. Hex values are
// padded to eight upper-case digits.
TEST(CollectionValuesTest, PricesAndHexValuesKeepTheirWidths) {
  EXPECT_EQ(FormatPrice(1999), "19.99");
  EXPECT_EQ(FormatPrice(5), "0.05");
  EXPECT_EQ(FormatPrice(100), "1.00");
  EXPECT_EQ(FormatHex32(0x1A), "0000001A");
  EXPECT_EQ(FormatHex32(0xFFFFFFFF), "FFFFFFFF");
}

// The longer side is brought down to 160, smaller pictures are left alone, and the other side is
// rounded down: 20 * 160 / 161 is 19.9 and gives 19. A side that would come to 0, such as 1 * 160
// / 1000, stays at 1.
TEST(CollectionValuesTest, CoversAreFittedIntoTheirBoxWithTheAspectKept) {
  const struct {
    const char* what;
    int width, height, expectedWidth, expectedHeight;
  } cases[] = {
      {"landscape", 400, 300, 160, 120},
      {"portrait", 300, 400, 120, 160},
      {"square within the box", 150, 150, 150, 150},
      {"exactly the box", 160, 160, 160, 160},
      {"one pixel too wide", 161, 20, 160, 19},
      {"a sliver keeps one pixel", 1000, 1, 160, 1},
      {"tall sliver", 1, 1000, 1, 160},
  };
  for (const auto& c : cases) {
    int w = 0;
    int h = 0;
    FitCoverSize(c.width, c.height, kCoverSide, &w, &h);
    EXPECT_EQ(w, c.expectedWidth) << c.what;
    EXPECT_EQ(h, c.expectedHeight) << c.what;
  }
}

TEST(CollectionValuesTest, ALargeCoverIsSentShrunkAndItsHashIsThatOfTheBytesSent) {
  const std::vector<plat::BYTE> stored = colltest::MakeJpeg(400, 300);
  PreparedCover cover;
  ASSERT_TRUE(PrepareCover(stored.data(), stored.size(), &cover));
  EXPECT_TRUE(cover.reencoded);
  EXPECT_EQ(cover.width, 160);
  EXPECT_EQ(cover.height, 120);
  // An independent decoder reads the size from the bytes themselves.
  const QImage image = QImage::fromData(cover.jpeg.data(), static_cast<int>(cover.jpeg.size()), "JPEG");
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(160, 120));
  // The hash is computed again from the shrunk bytes. A hash of the stored picture would fail
  // here.
  EXPECT_EQ(cover.hash, vlmtest::Md5Hex(std::string(cover.jpeg.begin(), cover.jpeg.end())));
  EXPECT_EQ(cover.hash.size(), 32u);
}

// None of these sizes exceeds the box, and 160x90 touches it with one side. Encoding such a
// picture again would change its bytes, so equality with the stored ones is required.
TEST(CollectionValuesTest, ASmallCoverIsSentAsStoredByteForByte) {
  for (auto [w, h] : {std::pair{150, 150}, std::pair{160, 90}, std::pair{7, 3}}) {
    const std::vector<plat::BYTE> stored = colltest::MakeJpeg(w, h);
    PreparedCover cover;
    ASSERT_TRUE(PrepareCover(stored.data(), stored.size(), &cover)) << w << "x" << h;
    EXPECT_FALSE(cover.reencoded) << w << "x" << h;
    EXPECT_EQ(cover.jpeg, stored) << w << "x" << h;
    EXPECT_EQ(cover.hash, vlmtest::Md5Hex(std::string(stored.begin(), stored.end())));
  }
}

TEST(CollectionValuesTest, BytesThatAreNoPictureGiveNoCover) {
  const std::string junk = "not a jpeg at all";
  std::vector<plat::BYTE> truncated = colltest::MakeJpeg(400, 300);
  // Forty bytes keep the marker a JPEG begins with, so looking at the first bytes alone would not
  // be enough to refuse this one.
  truncated.resize(40);
  // One object serves all three refused calls, so the empty hash at the end shows that none of
  // them filled it.
  PreparedCover cover;
  EXPECT_FALSE(PrepareCover(reinterpret_cast<const plat::BYTE*>(junk.data()), junk.size(), &cover));
  EXPECT_FALSE(PrepareCover(truncated.data(), truncated.size(), &cover));
  EXPECT_FALSE(PrepareCover(nullptr, 0, &cover));
  EXPECT_TRUE(cover.hash.empty());
}

// When no folder covers all volumes, the root is the first volume's path and complete is false.
// The plain text prefix of Disc1 and Disc10 is "C:\Music\Set\Disc1", a folder that doesn't hold
// the second volume, so the result goes back to "C:\Music\Set".
TEST(CollectionValuesTest, TheAlbumRootIsTheCommonFolderOfTheVolumes) {
  const struct {
    const char* what;
    std::vector<std::string> paths;
    const char* root;
    bool complete;
  } cases[] = {
      {"two discs of a set", {"C:\\Music\\Set\\Disc1", "C:\\Music\\Set\\Disc2"}, "C:\\Music\\Set", true},
      {"a trailing backslash goes", {"C:\\Music\\Album\\"}, "C:\\Music\\Album", true},
      {"a common prefix is cut back to a whole folder", {"C:\\Music\\Set\\Disc1", "C:\\Music\\Set\\Disc10"},
       "C:\\Music\\Set", true},
      {"the second lies inside the first", {"C:\\Music\\Set", "C:\\Music\\Set\\Bonus"}, "C:\\Music\\Set", true},
      {"case counts", {"C:\\Music\\Set\\A", "c:\\music\\Set\\B"}, "C:\\Music\\Set\\A", false},
      {"a later volume without a path", {"C:\\Music\\Set\\Disc1", ""}, "C:\\Music\\Set\\Disc1", false},
      {"no path at all", {""}, "", false},
      {"folders of this system", {"/home/u/Music/Set/Disc1", "/home/u/Music/Set/Disc2"}, "/home/u/Music/Set", true},
      {"nothing shared below the top", {"/a/x", "/b/y"}, "/a/x", false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so a call that never sets it fails.
    bool complete = !c.complete;
    EXPECT_EQ(AlbumRootOf(c.paths, &complete), c.root) << c.what;
    EXPECT_EQ(complete, c.complete) << c.what;
  }
}

// Four bytes of version (256, low byte first), one terminator for the empty key, and four each for
// the count, the time and the reserved part: 4 + 1 + 4 + 4 + 4 = 17.
TEST(CollectionValuesTest, AnEmptySyncStateIsSeventeenBytes) {
  ServiceSyncState state;
  const std::vector<std::uint8_t> bytes = state.Serialize();
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(CollectionValuesTest, ASyncStateReadsBackAsWrittenButNeverItsToken) {
  ServiceSyncState state;
  AssignServiceText(&state.key, "K-2026");
  AssignServiceText(&state.token, "secret token");
  const std::string a = "00000000000000AA";
  const std::string b = "00000000000000BB";
  state.AddDeleted(&a);
  state.AddDeleted(&b);
  // A repeated id is stored once, so the size below counts two ids of 16 digits and a terminator
  // each.
  state.AddDeleted(&a);
  state.dictionaryTime = 0x12345678;
  const auto bytes = state.Serialize();
  // version, key, count, two ids, time, reserved
  EXPECT_EQ(bytes.size(), 4u + 1 + 6 + 4 + 2 * 17 + 4 + 4);

  ServiceSyncState back;
  // Deserialize has to leave this token alone, since the stored form carries none.
  AssignServiceText(&back.token, "kept");
  ASSERT_TRUE(back.Deserialize(bytes.data(), bytes.size()));
  EXPECT_EQ(back.key, "K-2026");
  EXPECT_EQ(back.token, "kept");
  EXPECT_EQ(back.deleted, (std::vector<std::string>{a, b}));
  EXPECT_EQ(back.dictionaryTime, 0x12345678u);
}

TEST(CollectionValuesTest, ADamagedOrForeignStateIsRefusedWithoutChangingAnything) {
  ServiceSyncState written;
  AssignServiceText(&written.key, "K");
  const std::string id = "0123456789ABCDEF";
  written.AddDeleted(&id);
  std::vector<std::uint8_t> good = written.Serialize();

  std::vector<std::uint8_t> otherVersion = good;
  otherVersion[0] = 1;  // 257
  // Takes off the four reserved bytes and the last byte of the time.
  std::vector<std::uint8_t> cut(good.begin(), good.end() - 5);
  std::vector<std::uint8_t> hugeCount = ServiceSyncState().Serialize();
  // With an empty key the count sits at offsets 5 to 8, after the version and the key's
  // terminator. It now claims 4294967295 ids with only eight bytes behind it.
  hugeCount[5] = hugeCount[6] = hugeCount[7] = hugeCount[8] = 0xFF;
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {{"another version", otherVersion}, {"cut short", cut}, {"a count beyond the bytes", hugeCount}};
  for (const auto& c : cases) {
    ServiceSyncState state;
    // Values set beforehand show that a refused read leaves the state untouched, even where the
    // damage comes after the key.
    AssignServiceText(&state.key, "before");
    state.dictionaryTime = 7;
    EXPECT_FALSE(state.Deserialize(c.bytes.data(), c.bytes.size())) << c.what;
    EXPECT_EQ(state.key, "before") << c.what;
    EXPECT_EQ(state.dictionaryTime, 7u) << c.what;
  }
}

// Ids are compared with their case, and RemoveDeleted tells whether the id was there, so the
// second removal gives false.
TEST(CollectionValuesTest, DeletedIdsAreKeptOnceAndRemovedByExactText) {
  ServiceSyncState state;
  const std::string upper = "ABCDEF0123456789";
  state.AddDeleted(&upper);
  EXPECT_FALSE(state.RemoveDeleted("abcdef0123456789"));
  EXPECT_TRUE(state.RemoveDeleted(upper.c_str()));
  EXPECT_FALSE(state.RemoveDeleted(upper.c_str()));
  EXPECT_TRUE(state.deleted.empty());
}

// An empty key matches nothing, not even the empty text, and null differs from any key. A set key
// is compared with its case.
TEST(CollectionValuesTest, AKeyDiffersFromEveryTextWhileItIsEmpty) {
  ServiceSyncState state;
  EXPECT_TRUE(state.DiffersFrom(""));
  EXPECT_TRUE(state.DiffersFrom(nullptr));
  AssignServiceText(&state.key, "K");
  EXPECT_FALSE(state.DiffersFrom("K"));
  EXPECT_TRUE(state.DiffersFrom("k"));
  EXPECT_TRUE(state.DiffersFrom(nullptr));
}

// 20 to 200 are taken as they are, both ends included, and 19 and 201 show the edges. 0xFFFFFFFF
// is what a profile value of -1 becomes when read as unsigned.
TEST(CollectionValuesTest, ChunkSizesOutsideTheirRangeFallBackToSixtyFourKilobytes) {
  const struct {
    plat::UINT profile;
    int expected;
  } cases[] = {{10, 64}, {500, 64}, {19, 64}, {201, 64}, {0, 64}, {0xFFFFFFFF, 64}, {20, 20}, {200, 200}, {64, 64}};
  for (const auto& c : cases) EXPECT_EQ(ChunkSizeFromProfile(c.profile), c.expected) << c.profile;
}

TEST(CollectionValuesTest, OnlyExactlySixteenHexDigitsAreAnOnlineId) {
  const struct {
    const char* id;
    bool ok;
  } cases[] = {{"0123456789ABCDEF", true}, {"0123456789abcdef", true}, {"0123456789ABCDE", false},
               {"0123456789ABCDEF0", false}, {"0123456789ABCDEG", false}, {"", false}, {nullptr, false}};
  for (const auto& c : cases) EXPECT_EQ(IsWellFormedOnlineId(c.id), c.ok) << (c.id ? c.id : "null");
}

// The ids a run gave are held as numbers: each must come back with its digits and their case, and
// only an id given (in the same case) counts as given, among many whose bits the filter shares.
TEST(CollectionValues, GivenIdsComeBackAsGivenAndOnlyThoseCountAsGiven) {
  auto idText = [](const std::string& text) {
    OnlineIdText id;
    id = text;
    return id;
  };
  // The lowest and highest 64-bit values have to work like any other id, and mixed case such as
  // "aB" can't be rebuilt from the number alone.
  const std::vector<std::string> kept = {"0123456789ABCDEF", "fedcba9876543210", "00000000000000aB",
                                         "FFFFFFFFFFFFFFFF", "0000000000000000"};
  GivenOnlineIds given;
  given.Reserve(16);  // far fewer than given: the filter answers "maybe" often, the search decides
  for (std::size_t i = 0; i < kept.size(); ++i) given.Add(static_cast<plat::DWORD>(0x100 + i), idText(kept[i]));
  char made[17];
  // The wrapping multiplication spreads the first eight digits, and n in the last eight keeps the
  // made ids apart. At n = 0 the text is sixteen zeros, which is already in kept; the size checked
  // below counts both entries.
  for (unsigned n = 0; n < 4000; ++n) {
    std::snprintf(made, sizeof made, "%08X%08X", n * 2654435761u, n);
    given.Add(0x1000 + n, idText(made));
  }
  ASSERT_EQ(given.size(), kept.size() + 4000);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(given.RecordId(i), 0x100 + i) << kept[i];
    EXPECT_STREQ(given.Id(i).c_str(), kept[i].c_str());
    EXPECT_TRUE(given.Contains(kept[i])) << kept[i];
  }
  // Rebuilds the id made for n = 3999, which was added last. Entries are read back in the order
  // they were added.
  std::snprintf(made, sizeof made, "%08X%08X", 3999u * 2654435761u, 3999u);
  EXPECT_STREQ(given.Id(given.size() - 1).c_str(), made);
  EXPECT_TRUE(given.Contains(made));
  const struct {
    const char* id;
    const char* what;
  } absent[] = {{"0123456789abcdef", "a given id in another case"},
                {"FEDCBA9876543210", "a given id in another case"},
                {"00000000000000AB", "a given id in another case"},
                {"0123456789ABCDEE", "one digit off"},
                {"0123456789ABCDE", "not well formed"}};
  for (const auto& c : absent) EXPECT_FALSE(given.Contains(c.id)) << c.what << ": " << c.id;
  EXPECT_THROW(given.Add(1, idText("XYZ")), std::exception) << "only well-formed ids are given";
  // Contains has to give false afterwards, so clearing covers what the search and the filter know
  // as well as the list.
  given.clear();
  EXPECT_TRUE(given.empty());
  EXPECT_FALSE(given.Contains(kept[0]));
}

}  // namespace
