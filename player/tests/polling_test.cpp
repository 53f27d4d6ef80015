// The main window's poll over image drives: the disc id, the album record and its facts, alias
// records, the drive's states and what the player does when a disc comes, plays and goes, the
// no-disc exit, hostile tables of contents and lost devices.
#include <QBuffer>
#include <QImage>

#include "catalog_connection.h"
#include "plat/cd/cd_time.h"
#include "plat/cd/mci.h"
#include "plat/com/variant.h"
#include "plat/ui/messages.h"
#include "player_fixture.h"
#include "vlmapi/database_files.h"
#include "vlmapi/message_dialogs.h"
#include "vlmapi/record_picture.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/ui_support.h"

#include <QCheckBox>
#include <QRadioButton>

#ifdef VLM_HAVE_LIBDISCID
#include <discid/discid.h>
#endif

namespace playertest {
namespace {

using plat::DWORD;
using player::CMainDlg;

// Packs a time as MCI does: minutes in the low byte, seconds in the next, frames in the third.
// Msf(16, 39, 0) gives 0x2710. No range is checked, so a value above 255 would spill into its
// neighbour.
constexpr DWORD Msf(int m, int s, int f) { return DWORD(m) | DWORD(s) << 8 | DWORD(f) << 16; }

// libdiscid's freedb id of an image ("" where the library is not installed).
std::string LibDiscId(const discimage::Image& image) {
#ifdef VLM_HAVE_LIBDISCID
  // libdiscid wants the lead-out at index 0 and the track starts from index 1. Its offsets count
  // from the start of the disc, so each sector number gets the 150 frames (two seconds) that
  // precede sector 0.
  std::vector<int> table{int(image.leadoutLsn + 150)};
  for (long lsn : image.startLsn) table.push_back(int(lsn + 150));
  DiscId* disc = discid_new();
  std::string id;
  // A table that libdiscid refuses leaves the id empty, which callers treat like a missing
  // library. The returned text belongs to the DiscId, so it is copied into the string before
  // discid_free.
  if (discid_put(disc, 1, int(image.startLsn.size()), table.data())) id = discid_get_freedb_id(disc);
  discid_free(disc);
  return id;
#else
  (void)image;
  // An empty id tells callers to leave out the comparison, so the tests still pass where the
  // library is absent.
  return {};
#endif
}

// Eight lower-case digits with leading zeros, the form libdiscid returns, so ids compare as text
// and a failed check prints them readably: 0x020E0E01 becomes "020e0e01".
std::string Hex(DWORD v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", unsigned(v));
  return text;
}

// The media identity the drive gives an image, read by a device of the test's own.
DWORD ImageIdentity(int driveIndex) {
  CMciCdDevice* device = CreateMciCdDevice();
  DWORD identity = 0;
  char text[16] = {};
  // The identity comes as decimal text. The length of 15 leaves the zeroed sixteenth byte as a
  // terminator. If either call fails the result stays 0, so callers that need a real identity must
  // check for that.
  if (device->Open(driveIndex, "probe") == 0 && device->GetMediaIdentity(text, 15) == 0) {
    identity = DWORD(std::strtoul(text, nullptr, 10));
  }
  // Runs after a failed Open too. The device is released through its own Destroy, not with delete.
  device->Close();
  device->Destroy();
  return identity;
}

// A JPEG of one colour, width × height.
std::string Jpeg(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(200, 40, 40));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  // The copy outlives the buffer and keeps zero bytes, because the length is carried over with the
  // data.
  return bytes.toStdString();
}

// Adds a shorthand for playback settings and an album count to the player fixture. Most tests
// below set the drive and the settings first, start the window, then call Poll by hand and look at
// the window, the catalog, the tray and the message boxes.
class PollingTest : public PlayerTest {
 protected:
  void SetPlayback(const char* key, int value) { player::Settings()->SetSettingInt("playback", key, value); }

  // How many album-kind records (hidden ones included) the catalog holds.
  int AlbumCount() {
    Flush();
    // Room for 16 ids is enough here because the tests that count albums make only a few records.
    DWORD ids[16] = {};
    DWORD count = 0;
    EXPECT_EQ(player::CatalogDatabase()->ListIds(vlmapi::kAlbumRecordKind, plat::TRUE, 16, ids, &count), plat::S_OK);
    return int(count);
  }
};

// ---- The disc id ----------------------------------------------------------------------------------

TEST(DiscIdTest, TheFreedbIdOfKnownTables) {
  // The eleven-track disc whose id the freedb documentation gives.
  const int offsets[] = {150, 28615, 51027, 75835, 102620, 121460, 148977, 175697, 204322, 231082, 268002};
  // The track starts go in first and the lead-out last. With the lead-out at 3826 s and the first
  // track at 2 s, the length is 3824 s, or 0x0EF0, the middle of the expected id. The digit sums
  // of the eleven start seconds add up to 146, or 0x92, its top byte.
  std::vector<DWORD> eleven;
  for (int frames : offsets) eleven.push_back(plat::cdtime::FramesToPackedMsf(frames));
  eleven.push_back(plat::cdtime::FramesToPackedMsf(3826 * 75));

  // Each table ends with the lead-out, so it has one entry more than the disc has tracks. In the
  // first case the start at 2 s gives the digit sum 2, the length is 3600 - 2 = 3598 s or 0x0E0E,
  // and the track count is 1: together 0x020E0E01.
  struct Case {
    const char* name;
    std::vector<DWORD> msf;
    DWORD id;
  } cases[] = {
      {"one track at 00:02:00 with the lead-out at 60:00:00", {Msf(0, 2, 0), Msf(60, 0, 0)}, 0x020E0E01},
      {"frames within a second do not count", {Msf(0, 2, 74), Msf(60, 0, 12)}, 0x020E0E01},
      {"eleven tracks of 3826 s", eleven, 0x920EF00B},
      {"a digit sum above 255 wraps", {Msf(16, 39, 0), Msf(16, 39, 0), Msf(16, 39, 0), Msf(16, 39, 0),
                                      Msf(16, 39, 0), Msf(16, 39, 0), Msf(16, 39, 0), Msf(16, 39, 0),
                                      Msf(16, 39, 0), Msf(16, 39, 0), Msf(16, 39, 0), Msf(16, 39, 0),
                                      Msf(16, 39, 0), Msf(16, 39, 0), Msf(16, 39, 0), Msf(16, 39, 0),
                                      Msf(16, 39, 0), Msf(16, 39, 0), Msf(16, 39, 0), Msf(16, 39, 0),
                                      Msf(16, 39, 0), Msf(16, 39, 0), Msf(16, 39, 0), Msf(16, 39, 0),
                                      Msf(16, 39, 0), Msf(16, 39, 0), Msf(16, 39, 0), Msf(16, 39, 0),
                                      Msf(17, 0, 0)},
       // 28 starts at 999 s (digit sum 27 each): 756 % 255 = 246; 21 s of music.
       DWORD(246) << 24 | 21u << 8 | 28u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last entry is the lead-out, hence the track count of size - 1. Comparing hex text makes
    // a failure show the two ids in their usual form.
    EXPECT_EQ(Hex(player::ComputeCddbDiscId(int(c.msf.size()) - 1, c.msf.data())), Hex(c.id));
  }
}

// Checks the id the window worked out from the drive against two others: the one the fixture
// derives from the image and, where it is installed, libdiscid's.
TEST_F(PollingTest, TheDiscIdOfAnImageAgreesWithLibdiscid) {
  // Lengths are in frames, 75 to the second. Most of these are not whole seconds, so later tracks
  // start in the middle of a second and a rounding mistake could change the id.
  auto image = MakeDisc("mixed", {1301, 432, 1777, 90, 16000});
  InsertImages({image});
  // Settings are written before StartPlayer, because the start itself reads the disc and would
  // begin to play it.
  SetPlayback("auto_play", 0);
  StartPlayer();
  EXPECT_EQ(Hex(window_->disc.discId), Hex(ImageDiscId(image)));
  const std::string fromLibdiscid = LibDiscId(image);
  if (!fromLibdiscid.empty()) {
    EXPECT_EQ(Hex(window_->disc.discId), fromLibdiscid);
  } else {
    // Leaves a trace in the test output that the stronger comparison did not run, since the test
    // passes either way.
    std::printf("libdiscid is not installed: the id was checked against the table only\n");
  }
}

// ---- A new disc -----------------------------------------------------------------------------------

TEST_F(PollingTest, AHeadlessStartOnThreeTracksMakesTheHiddenRecordWithTheDiscFacts) {
  auto image = MakeDisc("three", {450, 600, 375});
  InsertImages({image});
  UseManualClock();  // auto-play starts, but nothing moves
  // Read before the player starts, so the test's own device is closed again by the time the window
  // opens the drive.
  const DWORD identity = ImageIdentity(kFirstImageDrive);
  // ImageIdentity gives 0 on failure, and the identity checks below would mean nothing with it.
  ASSERT_NE(identity, 0u);
  StartPlayer();

  const DWORD id = ImageDiscId(image);
  EXPECT_EQ(window_->disc.discId, id);
  EXPECT_EQ(window_->disc.trackCount, 3);
  EXPECT_TRUE(window_->discLoaded);
  // The first track starts at frame 150, two seconds in, as on a real disc.
  EXPECT_EQ(window_->disc.frameOffsets[0], 150);
  // The entry after the last track holds the lead-out: 150 + 450 + 600 + 375 = 1575 frames for
  // three tracks.
  EXPECT_EQ(window_->disc.frameOffsets[3], 150 + 450 + 600 + 375);
  // The new-disc message waits in the queue, and the cache was committed before it was posted.
  EXPECT_TRUE(window_->discIsNew);
  EXPECT_TRUE(HasQueued(player::VLM_MSG_NEW_DISC));
  EXPECT_EQ(player::CachedDiscRecordCount(), 0);

  EXPECT_EQ(RecordFlags(id), int(tarvik::kRecordFlagHidden));
  EXPECT_EQ(RecordInt(id, player::kFieldTrackCount), 3);
  EXPECT_EQ(DWORD(RecordInt(id, player::kFieldMciId)), identity);
  EXPECT_EQ(RecordInt(id, player::kFieldFirstTrackOffset), 150);
  // Track fields in a record are indexed from 1, and the time is the track's length in frames: 450
  // frames are 6 s.
  EXPECT_EQ(RecordInt(id, player::kFieldTime, 1), 450);
  EXPECT_EQ(RecordInt(id, player::kFieldTime, 2), 600);
  EXPECT_EQ(RecordInt(id, player::kFieldTime, 3), 375);
  // The date is the test clock's start time, so it can be compared exactly.
  EXPECT_EQ(RecordInt(id, player::kFieldDateAdded), int(TestEnv::kStartTime));
  EXPECT_EQ(RecordInt(id, player::kFieldUpdate), player::kUpdateFactsStored);

  // The alias record ties the drive's identity to the disc id, for catalogs of older programs.
  const DWORD aliasId = vlmapi::MciAliasRecordId(identity);
  EXPECT_EQ(RecordFlags(aliasId), int(tarvik::kRecordFlagHidden));
  EXPECT_EQ(DWORD(RecordInt(aliasId, player::kFieldCddbId)), id);
  EXPECT_EQ(DWORD(RecordInt(aliasId, player::kFieldMciId)), identity);
  EXPECT_EQ(RecordInt(aliasId, player::kFieldTrackCount), 3);

  // Names fall back to the language library's texts and numbered tracks.
  EXPECT_EQ(window_->disc.artist, Text(5277));
  EXPECT_EQ(window_->disc.title, Text(5278));
  // The window's title array counts from 0 while the numbered names count from 1, so entry 0 is
  // "Track 01".
  EXPECT_EQ(window_->disc.trackTitles[0], "Track 01");
  EXPECT_EQ(window_->disc.trackTitles[2], "Track 03");
  // The disc's arrival shows in the tray, with a tip.
  EXPECT_NE(tray.CurrentIcon(), 0u);
  EXPECT_EQ(tray.tips.size(), 1u);
  EXPECT_NE(window_->state, player::kNoDisc);

  // The message is handled once the loop runs; "do nothing" keeps it quiet.
  player::Settings()->SetSettingInt("internet2", "NewCDAction", 2);
  // The setting is read when the message is handled, not when it is posted, so setting it after
  // the start still takes effect here.
  PumpMessages();
  EXPECT_FALSE(window_->discIsNew);
  EXPECT_TRUE(boxes_.empty());
}

// Seeds the album record before the player sees the disc, then checks which parts of it the start
// leaves alone. The update field's bits decide: with only the stored-facts bit the disc still
// counts as new, and a looked-up bit, with or without found data, ends that.
TEST_F(PollingTest, StoredFactsAndLookupFlagsDecideWhatIsWrittenAndWhetherTheDiscIsNew) {
  auto image = MakeDisc("known", {300, 300});
  InsertImages({image});
  const DWORD id = ImageDiscId(image);
  struct Case {
    const char* name;
    int update;
    bool factsWritten;
    bool aliasMade;  // for the identity the record names
    bool isNew;
  } cases[] = {
      {"facts stored before: dateadded and identity are kept", player::kUpdateFactsStored, false, true, true},
      {"looked up but not found: no alias step, not new", player::kUpdateFactsStored | player::kUpdateLookedUp, false,
       false, false},
      {"data found before: not new", player::kUpdateFactsStored | player::kUpdateDataFound | player::kUpdateLookedUp,
       false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The seeding record lives in its own block, so it is closed and gone before the player
      // opens the same one.
      vlmapi::CDiscRecord record(player::CatalogDatabase(), id, plat::FALSE);
      record.SetFieldInt(player::kFieldUpdate, 0, c.update);
      record.SetFieldInt(player::kFieldDateAdded, 0, 12345);
      // A made-up identity, not the drive's. An alias record found under 777 later shows that the
      // player went by the identity stored in the album and did not ask for the drive's again.
      record.SetFieldInt(player::kFieldMciId, 0, 777);
      record.SetFieldString(player::kFieldTitle, 0, "Already Here");
      record.MakeVisible();
      record.Close();
    }
    // The arguments are the drive, the start track (-1 for none) and whether to initialise the
    // window at once. Tests that swap in a scripted device pass false and call Initialize
    // themselves.
    StartPlayer(kFirstImageDrive, -1, true);
    EXPECT_EQ(window_->disc.title, "Already Here");
    EXPECT_EQ(window_->discIsNew, c.isNew);
    EXPECT_EQ(HasQueued(player::VLM_MSG_NEW_DISC), c.isNew);
    EXPECT_EQ(RecordInt(id, player::kFieldDateAdded), 12345);
    // The seeded record has no track count, and RecordInt gives -1 for a missing field. A value of
    // 2 would mean the facts had been stored a second time.
    EXPECT_EQ(RecordInt(id, player::kFieldTrackCount), -1) << "facts written again";
    EXPECT_EQ(RecordInt(id, player::kFieldUpdate), c.update);
    // No flag is set, so the record made visible above was not hidden again.
    EXPECT_EQ(RecordFlags(id), 0);
    EXPECT_EQ(RecordExists(vlmapi::MciAliasRecordId(777)), c.aliasMade);
    StopPlayer();
    PumpMessages();
    Flush();
    player::CatalogDatabase()->DeleteRecord(vlmapi::kAlbumRecordKind, id);
    // The first case makes this alias record. Left in place, it would fail the later cases, which
    // expect that none exists.
    player::CatalogDatabase()->DeleteRecord(vlmapi::kAlbumRecordKind, vlmapi::MciAliasRecordId(777));
  }
}

// The alias record's cover moves into the album however the catalog keeps covers, a cover too
// small for a thumbnail included: that one is stored without a thumbnail, and leaves the alias
// record as every other does.
TEST_F(PollingTest, AnAliasRecordFromAnEarlierCatalogGivesTheDiscItsDataAndCover) {
  auto image = MakeDisc("earlier", {300, 450, 200});
  InsertImages({image});
  const DWORD identity = ImageIdentity(kFirstImageDrive);
  const DWORD aliasId = vlmapi::MciAliasRecordId(identity);
  const DWORD id = ImageDiscId(image);
  // One cover lies below the thumbnail limit on both sides, the other reaches it on both. Both are
  // real JPEGs, since the program has to decode a cover to make its thumbnail.
  const std::string small = Jpeg(24, 16), large = Jpeg(vlmapi::kThumbnailMinSide + 40, vlmapi::kThumbnailMinSide);
  ASSERT_LT(16, vlmapi::kThumbnailMinSide) << "the small cover is below the thumbnail's size";
  struct Case {
    const char* what;
    int inFiles;      // Imaging\CoverInFiles
    int leaveThumbs;  // Imaging\LeaveThumbs
    // Refers to small or large above, which outlive the table, so the image bytes are not copied
    // for each case.
    const std::string& cover;
  } const cases[] = {
      {"a cover kept in the record", 0, 0, small},
      {"a cover file without a thumbnail", 1, 0, small},
      {"a cover file with its thumbnail", 1, 1, large},
      {"a cover file too small for a thumbnail", 1, 1, small},
  };
  UseManualClock();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty string would mean that Qt could not write a JPEG, and the comparison of covers
    // below would then prove nothing.
    ASSERT_FALSE(c.cover.empty());
    SetInt("Imaging", "CoverInFiles", c.inFiles);
    SetInt("Imaging", "LeaveThumbs", c.leaveThumbs);
    {
      // The block releases the alias record before the player starts and changes it.
      plat::ComPtr<tarvik::ICatalogRecord> alias;
      ASSERT_EQ(player::CatalogDatabase()->CreateRecord(vlmapi::kAlbumRecordKind, aliasId, alias.ReleaseAndGetAddressOf()),
                plat::S_OK);
      vlmapi::CRecordRef ref{alias, aliasId};
      ref.SetInt(player::kFieldMciId, 0, int(identity));
      ref.SetInt(player::kFieldTrackCount, 0, 3);
      // An id that is not this disc's. The later check that the field holds the real id therefore
      // shows that the player rewrote it.
      ref.SetInt(player::kFieldCddbId, 0, 0x12345603);
      ref.SetText(player::kFieldArtist, 0, "Earlier Artist");
      ref.SetText(player::kFieldTitle, 0, "Earlier Title");
      // Only the second track gets a title. It is index 2 in the record and index 1 in the
      // window's array.
      ref.SetText(player::kFieldTrack, 2, "The Second");
      const tarvik::RecordHeader header{aliasId, tarvik::kRecordFlagHidden, 0};
      ASSERT_EQ(alias->SetHeader(&header), plat::S_OK);
      ASSERT_EQ(alias->Save(), plat::S_OK);
      ASSERT_EQ(alias->SetPicture(u"cover", 0, reinterpret_cast<const plat::BYTE*>(c.cover.data()),
                                  plat::ULONG(c.cover.size())),
                plat::S_OK);
    }
    StartPlayer();

    EXPECT_EQ(RecordText(id, player::kFieldArtist), "Earlier Artist");
    EXPECT_EQ(RecordText(id, player::kFieldTitle), "Earlier Title");
    EXPECT_EQ(RecordText(id, player::kFieldTrack, 2), "The Second");
    // Data taken over from the alias record counts as found, yet the looked-up bit stays clear
    // because no lookup took place.
    EXPECT_EQ(RecordInt(id, player::kFieldUpdate), player::kUpdateFactsStored | player::kUpdateDataFound);
    EXPECT_EQ(window_->disc.artist, "Earlier Artist");
    EXPECT_EQ(window_->disc.trackTitles[1], "The Second");
    // Found data needs no lookup.
    EXPECT_FALSE(window_->discIsNew);
    EXPECT_FALSE(HasQueued(player::VLM_MSG_NEW_DISC));

    // The cover itself, from the covers folder where it went there (beside it a thumbnail may be
    // in the record).
    constexpr plat::DWORD kFilePreferred = 2;
    auto album = Record(id);
    ASSERT_TRUE(album);
    plat::ULONG size = 0;
    plat::BYTE* bytes = nullptr;
    ASSERT_EQ(album->GetPicture(u"cover", kFilePreferred, &size, &bytes), plat::S_OK);
    // Compared inside EXPECT_TRUE, so that a failure prints the two sizes and not the binary
    // contents of both pictures.
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(bytes), size) == c.cover)
        << size << " bytes, not the " << c.cover.size() << " of the alias record's cover";
    // GetPicture hands out memory that the caller must free with CoTaskMemFree.
    plat::CoTaskMemFree(bytes);

    // What moved is gone from the alias record, which now points at the disc.
    EXPECT_EQ(RecordText(aliasId, player::kFieldArtist, 0, "<moved>"), "<moved>");
    EXPECT_EQ(RecordText(aliasId, player::kFieldTrack, 2, "<moved>"), "<moved>");
    EXPECT_EQ(DWORD(RecordInt(aliasId, player::kFieldCddbId)), id);
    EXPECT_EQ(RecordFlags(aliasId), int(tarvik::kRecordFlagHidden));
    auto aliasRecord = Record(aliasId);
    // Cleared before the next call. If that call leaves the pointer untouched, the free below gets
    // null, which CoTaskMemFree ignores, and not the album cover's block a second time.
    bytes = nullptr;
    size = 0;
    // Either outcome will do: no picture at all, or one of zero bytes.
    EXPECT_FALSE(aliasRecord->GetPicture(u"cover", 0, &size, &bytes) == plat::S_OK && size > 0)
        << "the alias record keeps a cover of " << size << " bytes";
    plat::CoTaskMemFree(bytes);

    // The window goes first, then whatever it left in the queue is handled and the cache flushed.
    // Only then are the records deleted, so that no late write brings them back for the next case.
    StopPlayer();
    PumpMessages();
    Flush();
    player::CatalogDatabase()->DeleteRecord(vlmapi::kAlbumRecordKind, id);
    player::CatalogDatabase()->DeleteRecord(vlmapi::kAlbumRecordKind, aliasId);
  }
}

// Identity 0 stands for "none". Were it used like any other, all discs without an identity would
// share one alias record and take each other's data.
TEST_F(PollingTest, WithoutAMediaIdentityNoAliasRecordIsUsedOrMade) {
  auto image = MakeDisc("anonymous", {300, 300});
  struct Case {
    const char* name;
    std::string text;
    DWORD error;
  } cases[] = {
      {"the drive answers 0", "0", 0},
      {"the drive has no identity", "", plat::MCIERR_UNSUPPORTED_FUNCTION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InsertImages({image});
    // Left by some other program: every disc without an identity would take its data.
    {
      vlmapi::CDiscRecord shared(player::CatalogDatabase(), vlmapi::MciAliasRecordId(0), plat::FALSE);
      shared.SetFieldString(player::kFieldTitle, 0, "Not This Disc");
      shared.Close();
    }
    // The window is made but not initialised, which leaves time to put the scripted device in
    // place before the first read of the disc.
    StartPlayer(kFirstImageDrive, -1, false);
    ScriptedCdDevice* device = UseScriptedDevice();
    device->scriptedIdentity = true;
    device->identityText = c.text;
    // One case answers the text "0" without an error, the other fails with an error. The player
    // must treat both as no identity.
    device->identityError = c.error;
    SetPlayback("auto_play", 0);
    ASSERT_TRUE(window_->Initialize());
    const DWORD id = ImageDiscId(image);
    EXPECT_EQ(RecordInt(id, player::kFieldMciId), 0);
    // The fallback title, not the one in the shared record, shows that nothing was taken from it.
    EXPECT_EQ(window_->disc.title, Text(5278));
    EXPECT_EQ(RecordText(vlmapi::MciAliasRecordId(0), player::kFieldTitle), "Not This Disc");
    // -1 means that the field is missing: the player did not point the shared record at this disc
    // either.
    EXPECT_EQ(RecordInt(vlmapi::MciAliasRecordId(0), player::kFieldCddbId), -1);
    EXPECT_TRUE(window_->discIsNew);
    StopPlayer();
    PumpMessages();
    Flush();
    // Only the album is deleted. The shared record stays, and the next round opens it and sets the
    // same title.
    player::CatalogDatabase()->DeleteRecord(vlmapi::kAlbumRecordKind, id);
  }
}

// The new-disc message leads to nothing, to the disc sheet or to a dialog that asks. The dialogs
// are modal and run inside PumpMessages, so their answers are set up beforehand.
TEST_F(PollingTest, ANewDiscActionFollowsTheSettingOrTheUsersChoice) {
  auto image = MakeDisc("action", {300, 300});
  InsertImages({image});
  const DWORD identity = ImageIdentity(kFirstImageDrive);
  struct Case {
    const char* name;
    int setting;             // -1: not set (the dialog asks)
    int dialogChoice;        // -1: the dialog is cancelled
    bool remember;
    int settingAfter;
  } cases[] = {
      {"do nothing", 2, -1, false, 2},
      {"disc properties: the sheet, no question", 1, -1, false, 1},
      {"the dialog cancelled changes nothing", -1, -1, false, -1},
      {"the dialog's choice remembered", -1, 1, true, 1},
      {"the dialog's choice not remembered", -1, 1, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InsertImages({image});
    SetPlayback("auto_play", 0);
    // A negative setting stands for "not set" and is not written. The end of each round puts -1
    // back, which reads the same as a missing setting, so a remembered choice does not reach the
    // next case.
    if (c.setting >= 0) {
      player::Settings()->SetSettingInt("internet2", "NewCDAction", c.setting);
    }
    StartPlayer();
    bool dialogShown = false;
    int sheets = 0;
    // Declared outside the callback, so that the handle outlives the dialog and the answer can be
    // withdrawn after the messages are pumped.
    std::shared_ptr<vlmtest::PendingAnswer> sheetAnswer;
    // The disc sheet (action 1, or the dialog's choice 1) is cancelled when it shows.
    auto answerSheet = [&](QWidget* sheet) {
      if (sheet->windowTitle() == QStringLiteral("Disc Properties")) ++sheets;
      vlmtest::Click(sheet, plat::IDCANCEL);
    };
    auto pending = vlmtest::AnswerNextModal([&](QWidget* dialog) {
      // With the setting at 1 no question is asked, so the first modal window to appear is already
      // the disc sheet.
      if (c.setting == 1) {
        answerSheet(dialog);
        return;
      }
      dialogShown = true;
      if (c.dialogChoice < 0) {
        vlmtest::Click(dialog, plat::IDCANCEL);
        return;
      }
      vlmtest::Control<QRadioButton>(dialog, c.dialogChoice == 0 ? vlmapi::IDC_NEW_CD_LOOKUP
                                                                   : vlmapi::IDC_NEW_CD_PROPERTIES)->click();
      if (c.remember) vlmtest::Control<QCheckBox>(dialog, vlmapi::IDC_NEW_CD_REMEMBER)->click();
      // Set up before OK is clicked, because the sheet opens once the dialog has closed and this
      // callback gets no further turn.
      if (c.dialogChoice == 1) sheetAnswer = vlmtest::AnswerNextModal(answerSheet);
      vlmtest::Click(dialog, plat::IDOK);
    });
    ASSERT_TRUE(HasQueued(player::VLM_MSG_NEW_DISC));
    PumpMessages();
    // In the "do nothing" case no window came to use the answer. The callbacks refer to locals of
    // this round, so they are dropped before those go out of scope.
    pending->answer = nullptr;
    if (sheetAnswer) sheetAnswer->answer = nullptr;
    // Exactly one sheet is expected when the setting or the dialog's choice is 1. Counting shows a
    // sheet that opened twice, which a flag would hide.
    EXPECT_EQ(sheets, (c.setting == 1 || c.dialogChoice == 1) ? 1 : 0) << "the disc sheet opened";
    EXPECT_EQ(dialogShown, c.setting < 0);
    EXPECT_FALSE(window_->discIsNew);
    EXPECT_EQ(player::Settings()->GetSettingInt("internet2", "NewCDAction", -1), c.settingAfter);
    EXPECT_TRUE(boxes_.empty());
    StopPlayer();
    PumpMessages();
    Flush();
    // Both records go, or the alias record would give the next round's disc its data.
    player::CatalogDatabase()->DeleteRecord(vlmapi::kAlbumRecordKind, ImageDiscId(image));
    player::CatalogDatabase()->DeleteRecord(vlmapi::kAlbumRecordKind, vlmapi::MciAliasRecordId(identity));
    player::Settings()->SetSettingInt("internet2", "NewCDAction", -1);
  }
}

// ---- Discs that are not audio CDs -----------------------------------------------------------------

TEST_F(PollingTest, ADataOnlyDiscShowsTheDataStateAndMakesNoRecord) {
  // A single data track of 600 frames, so the drive holds a readable disc that has no audio.
  discimage::Disc disc;
  discimage::Track dataTrack;
  dataTrack.frames = 600;
  dataTrack.data = true;
  disc.tracks.push_back(dataTrack);
  InsertImages({MakeDisc("data", disc)});
  StartPlayer();
  // Checked after the start and again after further polls: the state must stay as it is, with no
  // record made on a later pass.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(window_->state, player::kNoDisc);
    EXPECT_TRUE(window_->dataTrack);
    EXPECT_FALSE(window_->discLoaded);
    EXPECT_EQ(tray.CurrentIcon(), player::IDI_TRAY_DATA);
    Poll();
  }
  EXPECT_EQ(AlbumCount(), 0);
  EXPECT_FALSE(HasQueued(player::VLM_MSG_NEW_DISC));
  EXPECT_TRUE(tray.tips.empty());
  EXPECT_TRUE(boxes_.empty());
}

// The scripted device reports tables that no proper disc has. After the start and three more polls
// the window must still exist, and a refused table must leave the number of records unchanged.
TEST_F(PollingTest, HostileTablesOfContentsKeepThePlayerRunning) {
  auto image = MakeDisc("host", {300, 300, 300});
  std::vector<DWORD> hundred;
  // A hundred starts one second apart: frames 150, 225 and so on up to 7575.
  for (int i = 0; i < 100; ++i) hundred.push_back(plat::cdtime::FramesToPackedMsf(150 + 75 * i));
  struct Case {
    const char* name;
    // The count the drive claims, kept apart from the number of entries it can deliver. One case
    // claims 120 tracks with a list of 100 times.
    int count;
    std::vector<DWORD> msf;
    std::vector<DWORD> types;
    bool loaded;
    std::vector<int> times;  // Time of each track when loaded
  } cases[] = {
      {"no audio track", 2, {Msf(0, 2, 0), Msf(0, 6, 0), Msf(0, 10, 0)}, {plat::MCI_CDA_TRACK_OTHER, plat::MCI_CDA_TRACK_OTHER},
       false, {}},
      {"more tracks than the frame table holds", 120, hundred, std::vector<DWORD>(120, plat::MCI_CDA_TRACK_AUDIO), false,
       {}},
      {"a zero-length track", 3, {Msf(0, 2, 0), Msf(0, 6, 0), Msf(0, 6, 0), Msf(0, 10, 0)},
       std::vector<DWORD>(3, plat::MCI_CDA_TRACK_AUDIO), true, {300, 0, 300}},
      {"no tracks at all", 0, {Msf(0, 2, 0)}, {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InsertImages({image});
    SetPlayback("auto_play", 0);
    // Counted afresh in each round, so records that an earlier case left behind do not matter.
    const int albumsBefore = AlbumCount();
    StartPlayer(kFirstImageDrive, -1, false);
    ScriptedCdDevice* device = UseScriptedDevice();
    device->scriptedToc = true;
    device->tocCount = c.count;
    device->tocMsf = c.msf;
    // The case without tracks has no types to give, so the script gets one audio entry and its
    // list is not empty.
    device->trackTypes = c.types.empty() ? std::vector<DWORD>{plat::MCI_CDA_TRACK_AUDIO} : c.types;
    ASSERT_TRUE(window_->Initialize());
    for (int i = 0; i < 3; ++i) Poll();
    ASSERT_TRUE(window_->GetSafeHwnd());
    EXPECT_EQ(window_->discLoaded, c.loaded);
    EXPECT_EQ(window_->state != player::kNoDisc, c.loaded);
    if (c.loaded) {
      const DWORD id = window_->disc.discId;
      // For the zero-length track the starts are 2, 6 and 6 s with the lead-out at 10 s, which
      // gives 300, 0 and 300 frames. An empty track is stored with time 0 and does not spoil the
      // one after it.
      for (size_t t = 0; t < c.times.size(); ++t) EXPECT_EQ(RecordInt(id, player::kFieldTime, int(t) + 1), c.times[t]);
      Flush();
      player::CatalogDatabase()->DeleteRecord(vlmapi::kAlbumRecordKind, id);
    } else {
      EXPECT_EQ(AlbumCount(), albumsBefore);
    }
    EXPECT_TRUE(boxes_.empty());
    StopPlayer();
    PumpMessages();
  }
}

// 99 tracks are the most an audio CD can have. Together with the lead-out they need 100 offsets.
TEST_F(PollingTest, NinetyNineTracksFillTheFrameTable) {
  std::vector<long> lengths;
  // Gives uneven lengths between 20 and 80 frames: 20, 57, 33 and so on. Tracks this short keep
  // the image small, and many of them start within the same second as another.
  for (int t = 0; t < 99; ++t) lengths.push_back(20 + (t * 37) % 61);
  auto image = MakeDisc("many", lengths);
  InsertImages({image});
  SetPlayback("auto_play", 0);
  StartPlayer();
  ASSERT_TRUE(window_->discLoaded);
  EXPECT_EQ(window_->disc.trackCount, 99);
  EXPECT_EQ(window_->disc.discId, ImageDiscId(image));
  const std::string fromLibdiscid = LibDiscId(image);
  if (!fromLibdiscid.empty()) {
    EXPECT_EQ(Hex(window_->disc.discId), fromLibdiscid);
  }
  const DWORD id = window_->disc.discId;
  EXPECT_EQ(RecordInt(id, player::kFieldTrackCount), 99);
  EXPECT_EQ(RecordInt(id, player::kFieldTime, 1), lengths[0]);
  EXPECT_EQ(RecordInt(id, player::kFieldTime, 99), lengths[98]);
  // Index 98 is the last track, so the names reach the end of the array.
  EXPECT_EQ(window_->disc.trackTitles[98], "Track 99");
}

// ---- States ---------------------------------------------------------------------------------------

TEST_F(PollingTest, OpeningTheDoorWhilePlayingStoresWhereAndHowLongItPlayed) {
  auto image = MakeDisc("door", {1500, 1500});
  InsertImages({image});
  UseManualClock();
  StartPlayer();  // auto-play starts track 1
  Poll();
  ASSERT_EQ(window_->state, player::kPlaying);
  ASSERT_TRUE(window_->playPeriodOpen);
  // Kept now, because the period is closed once the door opens and the total has to be checked
  // against its start.
  const std::time_t periodStart = window_->playPeriodStart;
  // 3 × 75 + 10 = 235 frames, which puts the position at track 1, 0 min, 3 s and 10 frames.
  Grant(3 * 75 + 10);
  // The granted frames are played elsewhere, so the test waits until they are used up. Polling
  // sooner could read a position on the way.
  ASSERT_TRUE(clock_->WaitUntilIdle());
  clock.AdvanceSeconds(40);
  Poll();
  const DWORD position = window_->currentPosition;
  EXPECT_EQ(position, plat::cdtime::PackTmsf(1, 0, 3, 10));

  ASSERT_EQ(window_->device->OpenDoor(), 0u);
  Poll();
  EXPECT_EQ(window_->state, player::kNoDisc);
  EXPECT_FALSE(window_->discLoaded);
  EXPECT_FALSE(window_->playPeriodOpen);
  const DWORD id = ImageDiscId(image);
  EXPECT_EQ(DWORD(RecordInt(id, player::kFieldPosition)), position);
  // The record keeps the state from before the door opened. The window's own state is already "no
  // disc", and storing that would lose the fact that the disc was playing.
  EXPECT_EQ(RecordInt(id, player::kFieldStatus), player::kPlaying);
  EXPECT_EQ(RecordInt(id, player::kFieldTimeStamp), int(clock.now));
  EXPECT_EQ(RecordInt(id, player::kFieldLastPlayed), int(clock.now));
  EXPECT_EQ(RecordInt(id, player::kFieldPlayCount), 1);
  // The total is time by the clock, not music played: the clock moved on by 40 s or more while
  // only 235 frames, about 3 s, were granted.
  EXPECT_EQ(RecordInt(id, player::kFieldTotalPlayed), int(clock.now - periodStart));
  EXPECT_EQ(tray.CurrentIcon(), player::IDI_TRAY_NO_DISC);
}

TEST_F(PollingTest, ADiscFoundPlayingStartsAPlayPeriodWithoutAutoPlay) {
  InsertImages({MakeDisc("busy", {600, 600})});
  StartPlayer(kFirstImageDrive, -1, false);
  ScriptedCdDevice* device = UseScriptedDevice();
  // The drive reports that it is already playing track 2 at 1 s, as if something else had started
  // it.
  device->status = [](DWORD* mode, DWORD* position, DWORD*) -> DWORD {
    *mode = plat::MCI_MODE_PLAY;
    *position = plat::cdtime::PackTmsf(2, 0, 1, 0);
    return 0;
  };
  ASSERT_TRUE(window_->Initialize());
  EXPECT_EQ(window_->state, player::kPlaying);
  EXPECT_EQ(window_->currentPosition, plat::cdtime::PackTmsf(2, 0, 1, 0));
  EXPECT_TRUE(window_->playPeriodOpen);
  EXPECT_EQ(window_->playPeriodStart, clock.now);
  // The player took over the running playback and sent no play command of its own.
  EXPECT_EQ(device->plays, 0);
  // There are two playing icons, and the test accepts either one.
  EXPECT_EQ(tray.CurrentIcon() == player::IDI_TRAY_PLAYING_1 || tray.CurrentIcon() == player::IDI_TRAY_PLAYING_2, true);
}

// The start track counts from 0 while the position names tracks from 1, so 1 plays track 2. A
// number beyond the disc's last track plays nothing and shows one message.
TEST_F(PollingTest, AStartTrackPlaysThatTrackOrSaysItIsNotThere) {
  auto image = MakeDisc("start", {300, 300, 300});
  struct Case {
    const char* name;
    int startTrack;
    int playingTrack;  // 0: not playing
    // Text ids of the expected message boxes, in the order in which they appear.
    std::vector<plat::UINT> boxes;
  } cases[] = {
      {"track 2 of 3", 1, 2, {}},
      {"track 7 of 3", 6, 0, {5206}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InsertImages({image});
    UseManualClock();
    SetPlayback("auto_play", 0);
    // Each case starts afresh: the disc does not resume where the case before left it.
    SetPlayback("recall_pos", 0);
    boxes_.clear();
    StartPlayer(kFirstImageDrive, c.startTrack);
    Poll();
    EXPECT_EQ(window_->state == player::kPlaying, c.playingTrack != 0);
    if (c.playingTrack) {
      EXPECT_EQ(plat::cdtime::TmsfTrack(window_->currentPosition), c.playingTrack);
    }
    // Asserted, not just expected, because the loop below reads boxes_ by the same index.
    ASSERT_EQ(boxes_.size(), c.boxes.size());
    for (size_t i = 0; i < c.boxes.size(); ++i) EXPECT_EQ(boxes_[i].text, Text(c.boxes[i]));
    StopPlayer();
    PumpMessages();
  }
}

// ---- Drives and devices -----------------------------------------------------------------------------

TEST_F(PollingTest, WithoutAUsableDriveTheStartEndsWithItsMessage) {
  struct Case {
    const char* name;
    bool image;
    int drive;
    DWORD openError;
  } cases[] = {
      {"no CD drive at all", false, -1, 0},
      {"the drive cannot be opened", true, kFirstImageDrive, plat::MCIERR_HARDWARE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InsertImages(c.image ? std::vector<discimage::Image>{MakeDisc("x", {300})} : std::vector<discimage::Image>{});
    boxes_.clear();
    StartPlayer(c.drive, -1, false);
    // In the first case the error is 0 and the start fails because there is no drive. In the
    // second the drive exists but refuses to open. Both end in the same single message.
    UseScriptedDevice()->openError = c.openError;
    EXPECT_FALSE(window_->Initialize());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, Text(5204));
    StopPlayer();
  }
}

// Drive indexes count from A: as 0, so D: is 3 and E: is 4. The configured letter is taken in
// either case of letter, but only if such a drive exists. Otherwise the first CD drive is used, as
// with "F:" and "Q:" here.
TEST_F(PollingTest, FindCdDrivePrefersTheConfiguredDrive) {
  auto image = MakeDisc("any", {300});
  struct Case {
    const char* name;
    int drives;
    const char* setting;
    int found;
  } cases[] = {
      {"one drive", 1, "F:", 3},
      {"several, the configured one", 3, "e:", 4},
      {"several, a configured drive that is not there", 3, "Q:", 3},
      {"several, none configured", 3, "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InsertImages(std::vector<discimage::Image>(size_t(c.drives), image));
    player::Settings()->SetSettingString("System", "Drive", c.setting);
    // The window is not initialised, so FindCdDrive can be called alone, without opening a drive
    // or reading a disc.
    StartPlayer(-1, -1, false);
    EXPECT_EQ(window_->FindCdDrive(), c.found);
    StopPlayer();
  }
}

// A failed status call makes the player close the device and open it again within the same poll.
// If that fails too, the player ends on the following poll, not at once.
TEST_F(PollingTest, ALostDeviceIsOpenedAgainOncePerPoll) {
  auto image = MakeDisc("lost", {300, 300});
  InsertImages({image});
  SetPlayback("auto_play", 0);
  StartPlayer(kFirstImageDrive, -1, false);
  ScriptedCdDevice* device = UseScriptedDevice();
  int failures = 1;
  CMciCdDevice* inner = device->inner;
  // Fails as many times as failures says, then passes the call on to the device behind the script.
  // The counter is captured by reference, so the test can cause another loss later on.
  device->status = [&](DWORD* mode, DWORD* position, DWORD* length) -> DWORD {
    if (failures > 0) {
      --failures;
      return plat::MCIERR_HARDWARE;
    }
    return inner->GetStatus(mode, position, length);
  };
  ASSERT_TRUE(window_->Initialize());
  // The first open succeeds, the status call fails, the device is closed once and opened a second
  // time. The status then comes through and the disc loads as usual.
  EXPECT_EQ(device->opens, 2);
  EXPECT_EQ(device->closes, 1);
  EXPECT_TRUE(window_->discLoaded);
  EXPECT_EQ(window_->state, player::kStopped);

  // Lost again, and this time the drive will not open: no disc for this poll, then the end.
  failures = 1;
  device->openError = plat::MCIERR_HARDWARE;
  // The status call fails and the reopening does as well. This poll only shows "no disc", with the
  // window still there and no message yet.
  Poll();
  EXPECT_EQ(window_->state, player::kNoDisc);
  EXPECT_TRUE(window_->GetSafeHwnd());
  EXPECT_TRUE(boxes_.empty());
  // The drive still will not open, so the player now shows its message and closes the window.
  Poll();
  EXPECT_FALSE(window_->GetSafeHwnd());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, Text(5204));
}

// With ReleaseDevice on, an empty drive is held only for the length of a poll, so the device is
// closed between polls.
TEST_F(PollingTest, ReleaseDeviceClosesTheDriveWhileItIsEmpty) {
  // The path names a file that does not exist, which gives a drive without a disc.
  InsertImagePaths({(env_.root() / "discs" / "none.cue").string()});
  player::Settings()->SetSettingInt("System", "ReleaseDevice", 1);
  StartPlayer(kFirstImageDrive, -1, false);
  ScriptedCdDevice* device = UseScriptedDevice();
  ASSERT_TRUE(window_->Initialize());
  EXPECT_FALSE(window_->deviceOpen);
  EXPECT_EQ(device->closes, 1);
  Poll();
  // One more open and one more close than after the start: the poll opened the drive, found it
  // empty and let it go again.
  EXPECT_EQ(device->opens, 2);
  EXPECT_EQ(device->closes, 2);
  EXPECT_TRUE(window_->GetSafeHwnd());
}

TEST_F(PollingTest, ChangingTheDriveKeepsTheOldDiscsStateButIsNoExit) {
  auto first = MakeDisc("first", {1500, 600});
  auto second = MakeDisc("second", {450, 450, 450});
  InsertImages({first, second});
  // Both exit settings are on, so that a change of drive that took the way out through the exit
  // would show itself by an open door.
  SetPlayback("eject_on_exit", 1);
  SetPlayback("stop_on_exit", 1);
  UseManualClock();
  StartPlayer();
  Poll();
  ASSERT_EQ(window_->state, player::kPlaying);
  Grant(150);
  ASSERT_TRUE(clock_->WaitUntilIdle());
  clock.AdvanceSeconds(30);
  Poll();
  // Read before the change, since afterwards the window holds the second disc's position.
  const DWORD position = window_->currentPosition;

  window_->ChangeDrive(kFirstImageDrive + 1);
  const DWORD firstId = ImageDiscId(first);
  EXPECT_EQ(DWORD(RecordInt(firstId, player::kFieldPosition)), position);
  EXPECT_EQ(RecordInt(firstId, player::kFieldStatus), player::kPlaying);
  EXPECT_EQ(RecordInt(firstId, player::kFieldPlayCount), 1);
  EXPECT_EQ(window_->driveIndex, kFirstImageDrive + 1);
  EXPECT_EQ(window_->disc.discId, ImageDiscId(second));
  EXPECT_TRUE(RecordExists(ImageDiscId(second)));

  // The disc left behind was neither ejected nor stopped by the exit settings.
  CMciCdDevice* look = CreateMciCdDevice();
  // The window's device has moved to the second drive, so the first is looked at through a device
  // of the test's own.
  ASSERT_EQ(look->Open(kFirstImageDrive, "look"), 0u);
  DWORD mode = 0, where = 0, length = 0;
  EXPECT_EQ(look->GetStatus(&mode, &where, &length), 0u);
  // An ejected disc would leave the door open, and the drive would report this mode.
  EXPECT_NE(mode, plat::MCI_MODE_OPEN);
  look->Close();
  look->Destroy();
}

// The countdown needs a disc to have been there first. A player started on an empty drive waits
// without limit, and the delay runs only from the moment a disc is gone.
TEST_F(PollingTest, ExitIfNoCdWaitsForADiscToComeAndGoThenForTheDelay) {
  const auto later = env_.root() / "discs" / "later.cue";
  InsertImagePaths({later.string()});
  player::Settings()->SetSettingInt("playback", "exit_if_no_cd", 1);
  player::Settings()->SetSettingInt("playback", "exit_if_no_cd_secs", 5);
  SetPlayback("auto_play", 0);
  StartPlayer();
  // No disc yet: however long that lasts, the player stays.
  for (int i = 0; i < 20; ++i) Poll();
  ASSERT_TRUE(window_->GetSafeHwnd());
  EXPECT_EQ(window_->state, player::kNoDisc);

  // Writes the file at the path the drive was given at the start, so the disc appears without the
  // drives being set up again.
  MakeDisc("later", {300, 300});
  Poll();
  ASSERT_EQ(window_->state, player::kStopped);
  // Ten polls are longer than the delay of 5 s, which shows that no countdown runs while a disc is
  // in.
  for (int i = 0; i < 10; ++i) Poll();
  ASSERT_TRUE(window_->GetSafeHwnd());

  ASSERT_EQ(window_->device->OpenDoor(), 0u);
  // This poll notices the empty drive and shows "no disc". The four polls that follow must leave
  // the window open, and the fifth closes it.
  Poll();
  ASSERT_EQ(window_->state, player::kNoDisc);
  for (int second = 1; second < 5; ++second) {
    Poll();
    ASSERT_TRUE(window_->GetSafeHwnd()) << "closed after " << second << " s";
  }
  Poll();
  EXPECT_FALSE(window_->GetSafeHwnd());
}

// The two polls with the door open leave the delay of 3 s unfinished. The ten after the disc is
// back would go well past it if the count went on.
TEST_F(PollingTest, TheNoDiscCountdownStopsWhenADiscReturns) {
  auto image = MakeDisc("back", {300, 300});
  InsertImages({image});
  player::Settings()->SetSettingInt("playback", "exit_if_no_cd", 1);
  player::Settings()->SetSettingInt("playback", "exit_if_no_cd_secs", 3);
  SetPlayback("auto_play", 0);
  StartPlayer();
  ASSERT_EQ(window_->device->OpenDoor(), 0u);
  Poll();
  Poll();
  ASSERT_EQ(window_->device->CloseDoor(), 0u);
  Poll();
  ASSERT_EQ(window_->state, player::kStopped);
  for (int i = 0; i < 10; ++i) Poll();
  EXPECT_TRUE(window_->GetSafeHwnd());
}

// ---- Ending -----------------------------------------------------------------------------------------

TEST_F(PollingTest, TheSessionsEndStoresAPausedDiscAndCommitsItWithoutClosing) {
  auto image = MakeDisc("session", {1500, 600});
  InsertImages({image});
  UseManualClock();
  StartPlayer();
  Poll();
  ASSERT_EQ(window_->state, player::kPlaying);
  Grant(75 * 2);
  ASSERT_TRUE(clock_->WaitUntilIdle());
  window_->OnPlayPause();
  ASSERT_EQ(window_->state, player::kPaused);
  // Kept before the session ends, to be compared with what the file holds.
  const DWORD paused = window_->pausedPosition;
  window_->OnEndSession();
  EXPECT_TRUE(window_->GetSafeHwnd());
  EXPECT_TRUE(window_->deviceOpen);
  // An empty cache means that the changed records were written out, although the window and the
  // device stay open: the system may still call off the end of the session.
  EXPECT_EQ(player::CachedDiscRecordCount(), 0);
  // Another reader of the file sees it: the records were committed.
  auto other = OpenCatalog("player.tkb", plat::TRUE);
  plat::ComPtr<tarvik::ICatalogRecord> record;
  const DWORD id = ImageDiscId(image);
  ASSERT_EQ(other->GetRecord(vlmapi::kAlbumRecordKind, id, 0, record.ReleaseAndGetAddressOf()), plat::S_OK);
  vlmapi::CRecordRef ref{record, id};
  // The default is 0, which no real position equals because the track number is at least 1. A
  // missing field would therefore fail the check.
  EXPECT_EQ(DWORD(ref.GetInt(player::kFieldPosition, 0, 0)), paused);
  EXPECT_EQ(ref.GetInt(player::kFieldStatus, 0, 0), player::kPaused);
}

TEST_F(PollingTest, ClosingTheWindowRemovesTheIconClosesTheDeviceAndEndsTheProgram) {
  InsertImages({MakeDisc("close", {300, 300})});
  SetPlayback("auto_play", 0);
  StartPlayer();
  ASSERT_TRUE(window_->deviceOpen);
  EXPECT_EQ(tray.removals, 0);
  window_->DestroyWindow();
  EXPECT_EQ(tray.removals, 1);
  EXPECT_FALSE(window_->deviceOpen);
  // The end of the program is a posted message, so it is seen only after the loop has run.
  PumpMessages();
  EXPECT_TRUE(quitPosted_);
}

}  // namespace
}  // namespace playertest
