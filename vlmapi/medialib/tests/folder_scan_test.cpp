// The media scanner over real folders and a real catalog: the folder listing (extensions in any
// case, each file once, one order whatever the file system gives, FIFOs and link loops left
// out), the file-based album id, the ini file's skip and exclude tests, the album record a scan
// writes and a rescan that writes nothing, a copied folder that gets its own record, covers and
// notes from the folder, and the attached-folder scanner that never writes a record.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "medialib/media_scanner.h"
#include "medialib/record_updater.h"
#include "plat/com/hresult.h"
#include "plat/ini/ini_file.h"
#include "plat/resources/resources.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmimg/trace_log.h"
#include "vlmtest/ui_support.h"
#include "scan_catalog_fixture.h"
#include "scan_test_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace af = vlmapi::album_fields;
using vlmapi::MediaFileEntry;
using vlmapi::MediaFileInfo;

// Sets access and modification time alike, and on a link the time of the link itself rather than
// its target. The ASSERT leaves only this helper, so a test that calls it runs on after a failure.
void SetTimes(const fs::path& path, std::time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Answers the scanner's calls and counts them, so a test can tell a scan that wrote from one that
// only looked. The listing tests leave the database null, since listing a folder needs no catalog.
struct Host : vlmapi::IMediaScanHost {
  tarvik::ICatalogDatabase* database = nullptr;
  vlmimg::CTraceLog log;
  int created = 0, changed = 0, finished = 0, searches = 0, newRecords = 0;
  std::vector<std::vector<std::uint8_t>> covers;
  std::vector<std::pair<std::string, plat::DWORD>> folderErrors;

  tarvik::ICatalogDatabase* GetDatabase() override { return database; }
  void OnFolderFinished() override { ++finished; }
  void SetTrackText(vlmapi::CRecordUpdater* updater, plat::DWORD code, int track, const char* text) override {
    // Passes the text on unchanged, so the track titles the tests read back are the ones the
    // scanner worked out.
    updater->SetText(code, track, text);
  }
  void OnAlbumCreated(plat::DWORD, tarvik::ICatalogRecord*) override { ++created; }
  void OnAlbumChanged(plat::DWORD) override { ++changed; }
  plat::BOOL SkipNotesAndCovers() override { return plat::FALSE; }
  void BeginRecordSearch() override { ++searches; }
  void EnsureWmaReader() override {}
  void OnCoverStored(tarvik::ICatalogRecord*, const plat::BYTE* jpeg, plat::DWORD size) override {
    // Copies the bytes, as the call hands over only a pointer and a size. Nothing is put into the
    // record here, so a test that needs a stored cover must call SetPicture itself.
    covers.emplace_back(jpeg, jpeg + size);
  }
  vlmimg::CTraceLog* GetTraceLog() override { return &log; }
  void ReportFolderError(const char* folder, plat::DWORD error) override { folderErrors.emplace_back(folder, error); }
  void OnNewAlbumRecord(vlmapi::CRecordUpdater*) override { ++newRecords; }
  void OnArtistSortNames(const std::map<std::string, std::string>*) override {}
};

// Holds the settings as plain fields that a test changes between scans. The same object can serve
// several scans, so a flag set for one stays set until the test clears it.
struct Options : vlmapi::IMediaScanOptions {
  // The first album test reads this default back from the record as 153, so a change to the
  // default flags must change that number too.
  plat::DWORD flags = vlmapi::kDefaultScanFlags;
  int pattern = 0;
  int maxCover = 0;
  // Names the ini section that holds the folder's record id. Tests that leave it alone find their
  // id under [ScanOptions].
  std::string section;
  std::vector<std::string> keywords;
  void GetIniSection(std::string* out) override { *out = section; }
  plat::DWORD GetScanFlags() override { return flags; }
  int GetNamePattern() override { return pattern; }
  plat::UINT GetCodePage() override { return 0; }
  int GetJpegQuality() override { return 85; }
  int GetMaxCoverSize() override { return maxCover; }
  plat::BOOL GetCropDoubleCovers() override { return plat::FALSE; }
  int GetReservedOption() override { return 0; }
  void GetCoverKeywords(std::vector<std::string>* out, plat::BOOL*) override { *out = keywords; }
};

// ---- listing and album id (no catalog) ----

class FolderListing : public vlmtest::IsolatedTest {
 protected:
  fs::path Folder() const { return env_.path("music"); }
  void Put(const std::string& name, const std::string& bytes = medialibtest::SilentWave(160)) {
    vlmtest::WriteFile(Folder() / name, bytes);
  }
  // Lists the folder with error reporting on and returns just the names. On the way it checks two
  // rules for each entry: the short and the long name are equal, and the order is still -1,
  // because listing alone gives no track order.
  std::vector<std::string> List(vlmapi::CMediaScanner& scanner, plat::DWORD* stamp = nullptr) {
    std::vector<MediaFileEntry> entries;
    // Takes the stamp for callers that did not ask for one, so the scanner is handed a real
    // address either way.
    plat::DWORD ignored = 0;
    scanner.ListFolderFiles(Folder().c_str(), &entries, stamp ? stamp : &ignored, plat::TRUE);
    std::vector<std::string> names;
    for (const auto& entry : entries) {
      EXPECT_EQ(entry.shortName, entry.longName);
      EXPECT_EQ(entry.order, -1);
      names.push_back(entry.longName);
    }
    return names;
  }

  Host host_;
};

// Only the last extension counts, so d.mp3.txt and e.ogg.bak are left out. The result is grouped
// by the extension list first and by name second: B.wav comes after c.Mp3 because mp3 stands
// before wav in that list.
TEST_F(FolderListing, ExtensionsMatchInAnyCaseInListOrderAndNameOrderWithEachFileOnce) {
  for (const char* name : {"c.Mp3", "B.wav", "a.MP3", "d.mp3.txt", "e.ogg.bak", "noext"}) Put(name);
  vlmapi::CMediaScanner scanner(&host_);
  EXPECT_EQ(List(scanner), (std::vector<std::string>{"a.MP3", "c.Mp3", "B.wav"}));
  EXPECT_EQ(scanner.Extensions().front(), "mp3");
}

TEST_F(FolderListing, HiddenFilesFoldersFifosAndLinkLoopsAreLeftOutWithoutHanging) {
  Put("track.mp3");
  Put(".hidden.mp3");
  fs::create_directories(Folder() / "folder.mp3");
  // Opening a FIFO for reading normally blocks until a writer appears, so a listing that opened
  // this one would hang the test.
  ASSERT_EQ(::mkfifo((Folder() / "pipe.mp3").c_str(), 0600), 0);
  // The first link points to itself and the second to a name that does not exist; neither leads to
  // a file. The third reaches a real file and is listed under its own name.
  fs::create_symlink("loop.mp3", Folder() / "loop.mp3");
  fs::create_symlink("gone.mp3", Folder() / "dangling.mp3");
  fs::create_symlink("track.mp3", Folder() / "link.mp3");
  vlmapi::CMediaScanner scanner(&host_);
  EXPECT_EQ(List(scanner), (std::vector<std::string>{"link.mp3", "track.mp3"}));
  EXPECT_TRUE(host_.folderErrors.empty());
}

// A run of separators makes one split, so the doubled semicolon gives no blank entry. Repeats and
// case stay as typed; the listing itself matches in any case.
TEST_F(FolderListing, TheExtensionSettingSplitsAtBlanksAndPunctuationAndEmptyMeansTheDefaults) {
  struct Case {
    const char* what;
    const char* setting;
    std::vector<std::string> extensions;
  } cases[] = {
      {"comma and blank", "mp3, wma", {"mp3", "wma"}},
      {"repeats and case are kept", "mp3;MP3;;mp3", {"mp3", "MP3", "mp3"}},
      {"empty", "", {"mp3", "wma", "wav", "ogg", "m4a", "shn", "flac", "ape", "aac", "mp4", "m4p"}},
  };
  for (const Case& c : cases) EXPECT_EQ(vlmapi::CMediaScanner::SplitExtensions(c.setting), c.extensions) << c.what;
}

TEST_F(FolderListing, TheStampFollowsMediaNotesAndCoverFilesButNotOthers) {
  Put("01.wav");
  Put("notes.txt", "notes");
  Put("cover.jpg", "jpg");
  Put("other.doc", "doc");
  // One common time for the four files gives a known starting stamp, so a later difference can
  // come only from the file a case touches.
  for (const char* name : {"01.wav", "notes.txt", "cover.jpg", "other.doc"}) SetTimes(Folder() / name, 1000000000);
  vlmapi::CMediaScanner scanner(&host_);
  plat::DWORD before = 0;
  List(scanner, &before);
  struct Case {
    const char* what;
    const char* file;
    bool changes;
  } cases[] = {{"media file", "01.wav", true}, {"notes", "notes.txt", true}, {"cover", "cover.jpg", true},
               {"unrelated file", "other.doc", false}};
  for (const Case& c : cases) {
    SetTimes(Folder() / c.file, 1000000007);
    plat::DWORD after = 0;
    List(scanner, &after);
    EXPECT_EQ(after != before, c.changes) << c.what;
    // Puts the old time back. Without this the next case would still carry this change, and the
    // unrelated file would seem to alter the stamp.
    SetTimes(Folder() / c.file, 1000000000);
  }
}

TEST_F(FolderListing, AFolderThatCannotBeReadIsReportedOnlyWhenAsked) {
  vlmapi::CMediaScanner scanner(&host_);
  std::vector<MediaFileEntry> entries;
  // Starts at a value other than 0, so the later check proves that a failed listing resets the
  // stamp.
  plat::DWORD stamp = 1;
  EXPECT_FALSE(scanner.ListFolderFiles(env_.path("missing").c_str(), &entries, &stamp, plat::FALSE));
  EXPECT_TRUE(host_.folderErrors.empty());
  EXPECT_EQ(stamp, 0u);
  EXPECT_FALSE(scanner.ListFolderFiles(env_.path("missing").c_str(), &entries, &stamp, plat::TRUE));
  ASSERT_EQ(host_.folderErrors.size(), 1u);
  EXPECT_EQ(host_.folderErrors[0].second, 3u) << "path not found";
}

// The id has three parts: a digit sum from bit 24 up, the total size from bit 8 up, and 101 plus
// the file count in the low byte. For two files that is 21 + 22 = 43, 1000 + 2000 = 3000 and 101 +
// 2 = 103.
TEST(AlbumId, SumsTheDigitsOfTheRunningOffsetAndTheSizesAndCountsFilesUpTo99) {
  vlmapi::CAlbumIdSums two;
  two.Add(1000);  // offset 777: digits 21
  two.Add(2000);  // offset 1777: digits 22
  EXPECT_EQ(two.AlbumId(), (43u << 24) | (3000u << 8) | 103u);

  vlmapi::CAlbumIdSums many;
  // With the cap the low byte is 101 + 99 = 200. Without a cap, 155 files would give 256, which no
  // longer fits in one byte.
  for (int i = 0; i < 150; ++i) many.Add(1);
  EXPECT_EQ(many.AlbumId() & 0xFF, 200u) << "150 files count as 99";
}

// ---- scans into a real catalog ----

class FolderScan : public medialibtest::ScanCatalogTest<Host> {
 protected:

  fs::path Album(const std::string& relative) { return env_.path("music") / relative; }

  // A folder of WAV files with the given names and data sizes, all with one time stamp.
  void MakeAlbum(const fs::path& folder, const std::vector<std::pair<std::string, std::uint32_t>>& files) {
    // Writes only the named files and leaves others in the folder alone, so a second call adds to
    // an album. The fixed time keeps the folder stamp the same from one listing to the next.
    for (const auto& [name, size] : files) {
      vlmtest::WriteFile(folder / name, medialibtest::SilentWave(size));
      SetTimes(folder / name, 1200000000);
    }
  }

  // Runs the two steps a scan needs in their order: the listing yields the files and the stamp,
  // and ScanFolder takes both. TRUE does not prove that a record was written; a folder attached to
  // an audio CD and a closed catalog give TRUE as well. A given record names the one to update.
  plat::BOOL Scan(vlmapi::CMediaScanner& scanner, const fs::path& folder, Options& options,
                  const vlmapi::CRecordRef* given = nullptr) {
    std::vector<MediaFileEntry> entries;
    plat::DWORD stamp = 0;
    scanner.ListFolderFiles(folder.c_str(), &entries, &stamp, plat::TRUE);
    return scanner.ScanFolder(&options, folder.c_str(), &entries, stamp, given);
  }

  // Reads the id as the hex text in the folder's ini file. A missing entry gives an empty string,
  // which the tests use to show that no id was written.
  std::string IniId(const fs::path& folder, const std::string& section = "ScanOptions") {
    return plat::ini::GetProfileString((folder / "velmorin.ini").string(), section, "ID", "");
  }

  // Fetches the record from the catalog on each call, so a test that calls it after a scan looks
  // at the result of that scan. A failed lookup is reported, but the reference is still returned.
  vlmapi::CRecordRef Record(plat::DWORD id) {
    vlmapi::CRecordRef ref;
    ref.id = id;
    EXPECT_EQ(db_->GetRecord(2, id, 0, ref.record.ReleaseAndGetAddressOf()), plat::S_OK) << std::hex << id;
    return ref;
  }
  vlmapi::CRecordRef RecordOf(const fs::path& folder) {
    // Needs a folder that already has an id in [ScanOptions]: std::stoul throws on empty text,
    // which ends the test as a failure.
    return Record(static_cast<plat::DWORD>(std::stoul(IniId(folder), nullptr, 16)));
  }
  static std::string Text(const vlmapi::CRecordRef& ref, plat::DWORD code, int index = 0) {
    std::string out;
    // The default marks a field that is not there, so a test can check that a scan left it out.
    return ref.GetText(&out, code, index, "<none>");
  }

  // Every field the scan writes, as text, for comparing a record before and after a rescan.
  static std::map<std::string, std::string> Snapshot(const vlmapi::CRecordRef& ref) {
    // Album fields use the code as key and track fields use code/track, so the two kinds cannot
    // collide in the map.
    std::map<std::string, std::string> values;
    const plat::DWORD albumCodes[] = {af::kPath, af::kFormat, af::kArtist, af::kTitle, af::kReleaseDate,
                                      af::kDiscCount, af::kDiscNumber, af::kTrackCount, af::kFolderStamp,
                                      af::kScanFlags, af::kNamePattern, af::kDateAdded, af::kComment,
                                      af::kCoverFileName};
    // Takes each album field both as text and as a number, since a field such as the folder stamp
    // may be readable in only one way. The odd default -7 makes a missing number stand apart from
    // a stored 0.
    for (const plat::DWORD code : albumCodes)
      values[std::to_string(code)] = Text(ref, code) + "|" + std::to_string(ref.GetInt(code, 0, -7));
    // The track count comes from the record, so a rescan that adds or drops a track changes the
    // number of map entries and the comparison fails.
    const int tracks = ref.GetInt(af::kTrackCount, 0, 0);
    const plat::DWORD trackCodes[] = {af::kTrackTitle, af::kTrackTime, af::kTrackSize, af::kTrackFileName};
    for (int t = 1; t <= tracks; ++t)
      for (const plat::DWORD code : trackCodes) values[std::to_string(code) + "/" + std::to_string(t)] = Text(ref, code, t);
    return values;
  }

  // Gives the write time of the catalog file on disk, which catches a save even when the saved
  // values are the same as before.
  fs::file_time_type CatalogTime() { return fs::last_write_time(env_.path("catalog.tkb")); }
};

TEST_F(FolderScan, AFolderBecomesOneAlbumRecordWithNamesFromFoldersAndFiles) {
  const fs::path folder = Album("Night Owls/Moonlight (1999)");
  // The files are created out of order on purpose: the track numbers must come from the names, not
  // from the order of creation.
  MakeAlbum(folder, {{"02 - Second Song.wav", 32000}, {"01 - First Song.wav", 16000}, {"03 - Third.wav", 8000}});
  vlmapi::CMediaScanner scanner(&host_);
  Options options;
  ASSERT_TRUE(Scan(scanner, folder, options));
  EXPECT_EQ(host_.created, 1);
  EXPECT_EQ(host_.newRecords, 1);
  EXPECT_EQ(host_.finished, 1);
  const std::string id = IniId(folder);
  ASSERT_EQ(id.size(), 8u) << "the ini file names the record";
  const vlmapi::CRecordRef ref = RecordOf(folder);
  EXPECT_GT(ref.id & 0xFF, 101u);
  // The low byte is 101 + 3 files. Ids of scanned folders lie above 101 in this byte, which keeps
  // them apart from audio-CD records.
  EXPECT_EQ(ref.id & 0xFF, 104u) << "three files";

  struct Case {
    const char* what;
    plat::DWORD code;
    int index;
    std::string value;
  } cases[] = {
      {"album artist from the parent folder", af::kArtist, 0, "Night Owls"},
      {"album title from the folder", af::kTitle, 0, "Moonlight"},
      {"format", af::kFormat, 0, "WAV"},
      {"location", af::kPath, 0, folder.string()},
      {"track 1 title without its number", af::kTrackTitle, 1, "First Song"},
      {"track 2 title", af::kTrackTitle, 2, "Second Song"},
      {"track 3 file name", af::kTrackFileName, 3, "03 - Third.wav"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(ref, c.code, c.index), c.value) << c.what;
  EXPECT_EQ(ref.GetInt(af::kTrackCount, 0, 0), 3);
  // Track times count 75ths of a second: 16000 bytes make 1 second, so 75, and the 32000 bytes of
  // track 2 make 150.
  EXPECT_EQ(ref.GetInt(af::kTrackTime, 1, 0), 75) << "16000 bytes at 16000 bytes per second";
  EXPECT_EQ(ref.GetInt(af::kTrackTime, 2, 0), 150);
  // The year sits in the top byte, counted from 1900: 1999 gives 99, or 0x63000000. The folder
  // name gives no month or day, so the lower bits stay 0.
  EXPECT_EQ(ref.GetInt(af::kReleaseDate, 0, 0), (1999 - 1900) << 24) << "the year from the folder name";
  EXPECT_EQ(ref.GetInt(af::kScanFlags, 0, 0), 153);
  EXPECT_EQ(ref.GetInt(af::kNamePattern, 0, -1), 0);
  EXPECT_EQ(ref.GetInt(af::kDiscCount, 0, 0), 1);
}

TEST_F(FolderScan, WithoutFileNamesUntaggedTracksAreNumberedAndTheAlbumGetsTheFallbackTexts) {
  const fs::path folder = Album("Somebody/Something");
  MakeAlbum(folder, {{"b.wav", 800}, {"a.wav", 1600}});
  vlmapi::CMediaScanner scanner(&host_);
  Options options;
  // Leaves only the tag sources on. The WAV files carry no tags, so neither the folder nor the
  // file names may supply a text and the fallbacks must appear.
  options.flags = vlmapi::SCAN_ID3V1 | vlmapi::SCAN_ID3V2;
  ASSERT_TRUE(Scan(scanner, folder, options));
  const vlmapi::CRecordRef ref = RecordOf(folder);
  EXPECT_EQ(Text(ref, af::kTrackTitle, 1), "Track 01");
  EXPECT_EQ(Text(ref, af::kTrackTitle, 2), "Track 02");
  EXPECT_EQ(Text(ref, af::kArtist), plat::LoadString(5622));
  EXPECT_EQ(Text(ref, af::kTitle), plat::LoadString(5661));
  // Guards the two checks above: if the resource text were empty, an empty artist would match it
  // and the test would prove nothing.
  EXPECT_FALSE(plat::LoadString(5622).empty());
}

TEST_F(FolderScan, ARescanOfAnUnchangedFolderIsSkippedAndAForcedOneWritesNothing) {
  const fs::path folder = Album("Artist/Album");
  MakeAlbum(folder, {{"01 - One.wav", 1600}, {"02 - Two.wav", 3200}});
  vlmtest::WriteFile(folder / "notes.txt", "Liner notes\nsecond line\n");
  // The notes file takes part in the folder stamp, so it needs a fixed time like the media files.
  SetTimes(folder / "notes.txt", 1200000000);
  vlmapi::CMediaScanner scanner(&host_);
  Options options;
  options.flags |= vlmapi::SCAN_NOTES;
  ASSERT_TRUE(Scan(scanner, folder, options));
  const auto before = Snapshot(RecordOf(folder));
  // Notes are stored with CR LF line ends, and the line break at the end of the file is dropped.
  EXPECT_EQ(Text(RecordOf(folder), af::kComment), "Liner notes\r\nsecond line");
  const auto catalogTime = CatalogTime();

  // The first of these two scans stops at the unchanged stamp. SCAN_FORCE takes the second past
  // that test, so it compares the whole folder with the record and must still find nothing to
  // save.
  ASSERT_TRUE(Scan(scanner, folder, options));
  options.flags |= vlmapi::SCAN_FORCE;
  ASSERT_TRUE(Scan(scanner, folder, options));
  EXPECT_EQ(host_.created, 1);
  EXPECT_EQ(host_.changed, 0) << "nothing differed, so nothing was saved";
  EXPECT_EQ(CatalogTime(), catalogTime) << "the catalog file was not written";
  // The snapshot includes the stored scan flags, so this also shows that SCAN_FORCE is not kept in
  // the record.
  EXPECT_EQ(Snapshot(RecordOf(folder)), before);

  // A touched file changes the stamp: the folder is scanned again and the record keeps its id.
  const std::string id = IniId(folder);
  SetTimes(folder / "02 - Two.wav", 1300000000);
  // Takes the force flag off again, so that the new stamp alone has to bring about this scan.
  options.flags &= ~vlmapi::SCAN_FORCE;
  ASSERT_TRUE(Scan(scanner, folder, options));
  EXPECT_EQ(IniId(folder), id);
  EXPECT_EQ(host_.changed, 1);
  EXPECT_EQ(host_.created, 1);
}

TEST_F(FolderScan, ACopiedFolderGetsARecordOfItsOwnAndTheOriginalKeepsItsRecord) {
  const fs::path original = Album("Artist/Album");
  MakeAlbum(original, {{"01 - One.wav", 1600}, {"02 - Two.wav", 3200}});
  vlmapi::CMediaScanner scanner(&host_);
  Options options;
  ASSERT_TRUE(Scan(scanner, original, options));
  const std::string originalId = IniId(original);
  const auto originalRecord = Snapshot(RecordOf(original));

  // A copy that keeps the times and the ini file: same files, same stamp, same computed id.
  const fs::path copy = Album("Backup/Album");
  fs::create_directories(copy);
  for (const auto& entry : fs::directory_iterator(original)) {
    fs::copy_file(entry.path(), copy / entry.path().filename());
    // copy_file gives the copy a new write time. Setting it back makes the stamp equal to the
    // original's, so the stamp cannot tell the two folders apart.
    SetTimes(copy / entry.path().filename(), 1200000000);
  }
  ASSERT_EQ(IniId(copy), originalId);
  // The ini file in the copy names the record of a folder that still exists under another path. In
  // the rename test that old path is gone, and there the same kind of ini id keeps its record.
  ASSERT_TRUE(Scan(scanner, copy, options));
  const std::string copyId = IniId(copy);
  EXPECT_NE(copyId, originalId);
  // Adding 256 raises the size part of the id by one and leaves the low byte, and with it the file
  // count, as it was.
  EXPECT_EQ(std::stoul(copyId, nullptr, 16), std::stoul(originalId, nullptr, 16) + 256) << "the next free id";
  EXPECT_EQ(Text(RecordOf(copy), af::kPath), copy.string());
  EXPECT_EQ(Snapshot(RecordOf(original)), originalRecord);
  EXPECT_EQ(host_.created, 2);

  // Each keeps its own record afterwards.
  options.flags |= vlmapi::SCAN_FORCE;
  // Forced scans go past the stamp test, so each folder has to find its own record again through
  // its ini file, and neither may make a third one.
  ASSERT_TRUE(Scan(scanner, original, options));
  ASSERT_TRUE(Scan(scanner, copy, options));
  EXPECT_EQ(IniId(original), originalId);
  EXPECT_EQ(IniId(copy), copyId);
  EXPECT_EQ(host_.created, 2);
}

TEST_F(FolderScan, ARenamedOrMovedFolderKeepsTheRecordItsIniFileNames) {
  struct Case {
    const char* what;
    const char* to;  // relative to the music folder
  } cases[] = {
      {"renamed", "Artist/Album (remaster)"},
      {"moved to another parent", "Archive/Artist - Album"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path original = Album("Case" + std::to_string(++n) + "/Album");
    // The first file has 1760 data bytes in case 1 and 1920 in case 2, so the two cases differ in
    // total size and do not compete for one computed id.
    MakeAlbum(original, {{"01 - One.wav", 1600 + 160 * n}, {"02 - Two.wav", 3200}});
    vlmapi::CMediaScanner scanner(&host_);
    Options options;
    ASSERT_TRUE(Scan(scanner, original, options)) << c.what;
    const std::string id = IniId(original);
    // The host is shared by the cases, so its count goes on rising. What matters is that the
    // second scan adds nothing to it.
    const int created = host_.created;
    const fs::path moved = Album(std::string("Case") + std::to_string(n) + "/" + c.to);
    // The rename needs the target's parent folder, and Archive does not exist yet.
    fs::create_directories(moved.parent_path());
    fs::rename(original, moved);
    ASSERT_TRUE(Scan(scanner, moved, options)) << c.what;
    EXPECT_EQ(IniId(moved), id) << c.what;
    EXPECT_EQ(host_.created, created) << c.what << ": no second record";
    EXPECT_EQ(Text(RecordOf(moved), af::kPath), moved.string()) << c.what << ": the record follows the folder";
    // Looks at the id where a second record would land, which is where the copied folder in the
    // test above gets its own.
    plat::ComPtr<tarvik::ICatalogRecord> second;
    EXPECT_FALSE(plat::SUCCEEDED(db_->GetRecord(2, static_cast<plat::DWORD>(std::stoul(id, nullptr, 16)) + 256, 0,
                                                second.ReleaseAndGetAddressOf())))
        << c.what;
  }
}

TEST_F(FolderScan, StoredTrackNumbersSurviveARescanUntilATrackLosesItsFileName) {
  const fs::path folder = Album("Artist/Album");
  MakeAlbum(folder, {{"01 - One.wav", 1600}, {"02 - Two.wav", 3200}});
  vlmapi::CMediaScanner scanner(&host_);
  Options options;
  ASSERT_TRUE(Scan(scanner, folder, options));
  vlmapi::CRecordRef ref = RecordOf(folder);
  // The user swapped the two tracks in the catalog.
  ref.SetText(af::kTrackFileName, 1, "02 - Two.wav");
  ref.SetText(af::kTrackFileName, 2, "01 - One.wav");
  ASSERT_TRUE(plat::SUCCEEDED(ref.record->Save()));
  MakeAlbum(folder, {{"03 - New.wav", 800}});
  // Without the force flag a scan may stop at the stamp test; the test wants the stored file names
  // compared with the folder in any case.
  options.flags |= vlmapi::SCAN_FORCE;
  ASSERT_TRUE(Scan(scanner, folder, options));
  // The old reference was fetched before the scan, so the record is fetched again to see what the
  // scan saved.
  ref = RecordOf(folder);
  EXPECT_EQ(ref.GetInt(af::kTrackCount, 0, 0), 2) << "a new file is not added";
  EXPECT_EQ(Text(ref, af::kTrackFileName, 1), "02 - Two.wav");
  // Track 1 now names the second file, so its size must be that file's. The stored size is that of
  // the whole file, not just the 3200 data bytes.
  EXPECT_EQ(ref.GetInt(af::kTrackSize, 1, 0), static_cast<int>(medialibtest::SilentWave(3200).size()));

  // One track without a file name is enough to give up the stored order. The tracks are then
  // numbered afresh from the files, which also lets in the third file and undoes the swap.
  ref.SetText(af::kTrackFileName, 2, "");
  ASSERT_TRUE(plat::SUCCEEDED(ref.record->Save()));
  ASSERT_TRUE(Scan(scanner, folder, options));
  ref = RecordOf(folder);
  EXPECT_EQ(ref.GetInt(af::kTrackCount, 0, 0), 3) << "renumbered from the files";
  EXPECT_EQ(Text(ref, af::kTrackFileName, 1), "01 - One.wav");
  EXPECT_EQ(Text(ref, af::kTrackFileName, 3), "03 - New.wav");
}

TEST_F(FolderScan, RenamingTheFirstTrackFileWithoutAnIniIdGivesANewRecord) {
  const fs::path folder = Album("Artist/Album");
  MakeAlbum(folder, {{"01 - One.wav", 1600}, {"02 - Two.wav", 3200}});
  vlmapi::CMediaScanner scanner(&host_);
  Options options;
  ASSERT_TRUE(Scan(scanner, folder, options));
  const std::string firstId = IniId(folder);
  // Without the ini file only the computed id is left to find the record. A rename does not change
  // the sizes, so the same id comes out, but the record there names a different first file and the
  // scan moves on by 256.
  fs::remove(folder / "velmorin.ini");
  fs::rename(folder / "01 - One.wav", folder / "01 - Uno.wav");
  ASSERT_TRUE(Scan(scanner, folder, options));
  EXPECT_EQ(std::stoul(IniId(folder), nullptr, 16), std::stoul(firstId, nullptr, 16) + 256);
  EXPECT_EQ(host_.created, 2);
}

TEST_F(FolderScan, TheIniFileExcludesAFolderOrKeepsOneAttachedToAnAudioCd) {
  const fs::path excluded = Album("Excluded");
  MakeAlbum(excluded, {{"a.wav", 160}});
  vlmtest::WriteFile(excluded / "velmorin.ini", "[ScanOptions]\nExclude=1\n");
  const fs::path attached = Album("Attached");
  MakeAlbum(attached, {{"a.wav", 160}});
  // The low byte of this hex id is 0x65, which is 101. A folder with one file already gives 102,
  // so the value tests the upper edge of the audio-CD range.
  vlmtest::WriteFile(attached / "velmorin.ini", "[ScanOptions]\nID=12345665\n");
  vlmapi::CMediaScanner scanner(&host_);
  Options options;
  // An excluded folder gives FALSE and an attached one TRUE. Neither gets as far as a record
  // search, as the sum of the three counters shows.
  EXPECT_FALSE(Scan(scanner, excluded, options));
  EXPECT_TRUE(Scan(scanner, attached, options));
  EXPECT_EQ(host_.created + host_.changed + host_.searches, 0);
  EXPECT_EQ(IniId(attached), "12345665");
  std::vector<MediaFileEntry> none;
  // This folder gave TRUE a moment ago with its files, so here the empty list alone makes the call
  // fail.
  EXPECT_FALSE(scanner.ScanFolder(&options, attached.c_str(), &none, 0, nullptr));
}

TEST_F(FolderScan, EachCatalogKeepsItsOwnIdInItsOwnIniSection) {
  const fs::path folder = Album("Artist/Album");
  MakeAlbum(folder, {{"a.wav", 160}});
  vlmapi::CMediaScanner scanner(&host_);
  Options options;
  options.section = "catalog-key";
  ASSERT_TRUE(Scan(scanner, folder, options));
  EXPECT_EQ(IniId(folder, "catalog-key").size(), 8u);
  // The id goes only into the section the options name, so a second catalog with another section
  // can keep a different id in the same ini file.
  EXPECT_EQ(IniId(folder), "");
}

TEST_F(FolderScan, FifosAndLinkLoopsInAFolderDoNotStopTheScan) {
  const fs::path folder = Album("Artist/Odd Files");
  MakeAlbum(folder, {{"01 - Real.wav", 1600}});
  ASSERT_EQ(::mkfifo((folder / "02 - Pipe.wav").c_str(), 0600), 0);
  fs::create_symlink("03 - Loop.wav", folder / "03 - Loop.wav");
  // The notes and cover names are FIFOs too, so the readers for these files must also pass over
  // anything that is not a regular file; otherwise the scan would wait for a writer.
  ASSERT_EQ(::mkfifo((folder / "notes.txt").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((folder / "cover.jpg").c_str(), 0600), 0);
  vlmapi::CMediaScanner scanner(&host_);
  Options options;
  options.flags |= vlmapi::SCAN_NOTES | vlmapi::SCAN_COVERS;
  ASSERT_TRUE(Scan(scanner, folder, options));
  const vlmapi::CRecordRef ref = RecordOf(folder);
  EXPECT_EQ(ref.GetInt(af::kTrackCount, 0, 0), 1);
  EXPECT_EQ(Text(ref, af::kComment), "<none>");
  EXPECT_TRUE(host_.covers.empty());
}

TEST_F(FolderScan, ABmpCoverIsStoredAsJpegAndAnUnchangedCoverIsNotStoredAgain) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  const fs::path folder = Album("Artist/Covered");
  MakeAlbum(folder, {{"a.wav", 160}});
  // The BMP3: prefix makes ImageMagick write the version 3 form of the BMP header.
  ASSERT_EQ(std::system(("convert -size 60x40 xc:navy 'BMP3:" + (folder / "Front.bmp").string() + "'").c_str()), 0);
  ASSERT_EQ(std::system(("convert -size 60x40 xc:red '" + (folder / "back.png").string() + "'").c_str()), 0);
  SetTimes(folder / "Front.bmp", 1200000000);
  SetTimes(folder / "back.png", 1200000000);
  vlmapi::CMediaScanner scanner(&host_);
  Options options;
  // The folder does not change between the two scans, so without SCAN_FORCE the second would be
  // skipped at the stamp and would say nothing about the cover comparison.
  options.flags |= vlmapi::SCAN_COVERS | vlmapi::SCAN_FORCE;
  options.keywords = {"front"};
  ASSERT_TRUE(Scan(scanner, folder, options));
  ASSERT_EQ(host_.covers.size(), 1u) << "the BMP was chosen by its keyword and not dropped";
  int width = 0, height = 0;
  // Reading a size with the JPEG reader proves that the BMP was converted. The 60 by 40 pixels
  // show that a maximum cover size of 0 does not shrink it.
  ASSERT_TRUE(vlmimg::GetJpegSize(host_.covers[0].data(), host_.covers[0].size(), &width, &height));
  EXPECT_EQ(width, 60);
  EXPECT_EQ(height, 40);
  const vlmapi::CRecordRef ref = RecordOf(folder);
  EXPECT_EQ(Text(ref, af::kCoverFileName), "Front.bmp");
  // The test's host only keeps a copy of the cover, so the test stores it in the record itself.
  // The next scan then has a picture to compare with.
  ASSERT_EQ(ref.record->SetPicture(u"cover", 0, host_.covers[0].data(), static_cast<plat::ULONG>(host_.covers[0].size())),
            plat::S_OK);
  ASSERT_TRUE(plat::SUCCEEDED(ref.record->Save()));

  ASSERT_TRUE(Scan(scanner, folder, options));
  EXPECT_EQ(host_.covers.size(), 1u) << "the stored cover has the same bytes";
}

TEST_F(FolderScan, NotesSavedAsUtf16GiveNoNotes) {
  const fs::path folder = Album("Artist/Wide Notes");
  MakeAlbum(folder, {{"a.wav", 160}});
  // The text holds zero bytes, so the length 12 is given: 2 bytes of byte order mark and 5
  // characters of 2 bytes each. A plain literal would end at the first zero.
  vlmtest::WriteFile(folder / "notes.txt", std::string("\xFF\xFEn\0o\0t\0e\0s\0", 12));
  vlmapi::CMediaScanner scanner(&host_);
  Options options;
  options.flags |= vlmapi::SCAN_NOTES;
  ASSERT_TRUE(Scan(scanner, folder, options));
  EXPECT_EQ(Text(RecordOf(folder), af::kComment), "<none>");
}

TEST_F(FolderScan, TheRecordSearchEndsAtTheFirstFailureThatIsNoForeignRecord) {
  const fs::path folder = Album("Artist/Album");
  MakeAlbum(folder, {{"a.wav", 160}});
  // With the catalog closed no record can be looked up. A search that took such a failure for a
  // record of another folder would go on from id to id; this one begins once and ends, and the
  // scan still returns TRUE.
  ASSERT_EQ(db_->Close(), plat::S_OK);
  vlmapi::CMediaScanner scanner(&host_);
  Options options;
  ASSERT_TRUE(Scan(scanner, folder, options));
  EXPECT_EQ(host_.searches, 1);
  EXPECT_EQ(host_.created, 0);
  EXPECT_EQ(IniId(folder), "") << "no record, so no ini entry";
}

TEST_F(FolderScan, ANamedRecordIsUpdatedAndAnAudioCdRecordIsNeverTouched) {
  const fs::path folder = Album("Artist/Album");
  MakeAlbum(folder, {{"01 - One.wav", 1600}});
  vlmapi::CRecordRef named;
  // The low byte is 0x80, or 128, which is above 101 and so marks a folder record that a scan may
  // fill.
  named.id = 0x00ABCD80;
  ASSERT_EQ(db_->CreateRecord(2, named.id, named.record.ReleaseAndGetAddressOf()), plat::S_OK);
  ASSERT_EQ(named.record->Save(), plat::S_OK);
  vlmapi::CMediaScanner scanner(&host_);
  Options options;
  ASSERT_TRUE(Scan(scanner, folder, options, &named));
  // A record handed in by the caller counts as changed, not created, though the scan fills its
  // tracks for the first time.
  EXPECT_EQ(host_.changed, 1);
  EXPECT_EQ(Text(Record(named.id), af::kTrackFileName, 1), "01 - One.wav");
  EXPECT_EQ(Text(Record(named.id), af::kTitle), "<none>") << "album texts only with SCAN_UPDATE_TEXTS";

  vlmapi::CRecordRef cd;
  cd.id = 0x00ABCD60;  // low byte 96: an audio-CD record
  ASSERT_EQ(db_->CreateRecord(2, cd.id, cd.record.ReleaseAndGetAddressOf()), plat::S_OK);
  // The scan returns TRUE here as well, so the unchanged counter and the missing track name are
  // what show that the record was left alone.
  ASSERT_TRUE(Scan(scanner, folder, options, &cd));
  EXPECT_EQ(host_.changed, 1);
  EXPECT_EQ(Text(cd, af::kTrackFileName, 1), "<none>");
}

// Receives the result of the attached-folder scanner. It copies index and name out of the array,
// in the order given, because the call passes only a pointer and a count.
struct Owner : vlmapi::IMediaScanOwner {
  tarvik::ICatalogDatabase* database = nullptr;
  std::vector<std::pair<int, std::string>> order;  // index in the listing, file name
  tarvik::ICatalogDatabase* GetDatabase() override { return database; }
  void SetFileOrder(const MediaFileInfo* files, int count) override {
    for (int i = 0; i < count; ++i) order.emplace_back(files[i].index, files[i].fileName);
  }
};

TEST_F(FolderScan, TheAttachedFolderScannerHandsBackTheOrderedFilesAndWritesNoRecord) {
  const fs::path folder = Album("Artist/Attached");
  MakeAlbum(folder, {{"track10.wav", 160}, {"track2.wav", 160}, {"track1.wav", 160}});
  // This entry makes the catalog scanner return FALSE, so a successful scan here proves that the
  // other scanner does not heed it.
  vlmtest::WriteFile(folder / "velmorin.ini", "[ScanOptions]\nExclude=1\n");
  Owner owner;
  owner.database = db_.Get();
  vlmapi::CFolderMediaScanner scanner(&owner);
  Options options;
  ASSERT_TRUE(Scan(scanner, folder, options)) << "the attached-folder scanner ignores the ini file";
  ASSERT_EQ(owner.order.size(), 3u);
  // Listed in name order (track1, track10, track2); put in track order by the numbers after
  // the common beginning.
  EXPECT_EQ(owner.order[0], (std::pair<int, std::string>{0, "track1.wav"}));
  EXPECT_EQ(owner.order[1], (std::pair<int, std::string>{2, "track2.wav"}));
  EXPECT_EQ(owner.order[2], (std::pair<int, std::string>{1, "track10.wav"}));
  EXPECT_EQ(plat::ini::GetProfileString((folder / "velmorin.ini").string(), "ScanOptions", "ID", ""), "");
  EXPECT_FALSE(scanner.GetTraceLog()->enabled);
}

TEST_F(FolderScan, TheFolderListIsStoredUpToItsEndMarkAndReadBack) {
  vlmapi::CSettingsRecord settings(db_.Get(), plat::FALSE);
  vlmapi::CMediaFolderList list;
  list.entries = {{"/music/a", 0}, {"/music/b", 1700000000}, {"/music/c", 5}};
  vlmapi::SaveMediaFolderList(&list, &settings);
  list.entries.pop_back();
  // Marks the shorter list as changed by hand, since editing the entries directly does not do it.
  // The check after the save shows that saving clears the mark.
  list.modified = true;
  vlmapi::SaveMediaFolderList(&list, &settings);
  EXPECT_FALSE(list.modified);
  vlmapi::CMediaFolderList loaded;
  // Set beforehand, so the check at the end proves that loading clears the mark.
  loaded.modified = true;
  vlmapi::LoadMediaFolderList(&loaded, &settings);
  // The reader has to stop after two folders, even if an entry from the longer list were still
  // stored behind them.
  ASSERT_EQ(loaded.entries.size(), 2u);
  EXPECT_EQ(loaded.entries[1].path, "/music/b");
  EXPECT_EQ(loaded.entries[1].time, 1700000000);
  EXPECT_FALSE(loaded.modified);
  std::string beyond;
  EXPECT_EQ(settings.GetSettingString(&beyond, "medialib", "f3", ""), "") << "never written";
  // Entries count from f0, so two folders fill f0 and f1 and the end mark is f2. A missing key
  // would give back the default x, so any other answer shows that the mark is really stored.
  EXPECT_EQ(settings.GetSettingString(&beyond, "medialib", "f2", "x"), "") << "the end mark";
}

}  // namespace

namespace {

// MP3 files made by sox and lame with ID3 tags: album values common to all files, the various
// flag from differing artists, the genre vote and the track order from the tags.
class TaggedFolderScan : public FolderScan {
 protected:
  void SetUp() override {
    // The base class comes first because the paths below depend on it. A skip or a failed ASSERT
    // in SetUp keeps the test body from running, so no test starts without its tone file.
    FolderScan::SetUp();
    if (std::system("command -v sox >/dev/null 2>&1 && command -v lame >/dev/null 2>&1 && "
                    "command -v oggenc >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "sox, lame or oggenc is not installed";
    tone_ = env_.path("tone.wav");
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 '" + tone_.string() + "' synth 1.5 sine 440 2>/dev/null").c_str()), 0);
  }
  // The tags go into the shell command as they are, so the caller must quote values that hold
  // blanks. The paths are put in single quotes and so must not contain one.
  void Mp3(const fs::path& path, const std::string& tags) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(std::system(("lame --quiet --add-id3v2 " + tags + " '" + tone_.string() + "' '" + path.string() + "'").c_str()), 0)
        << path;
  }
  // An Ogg Vorbis file of the tone made by oggenc, with Vorbis comments ("DATE=2030", ...).
  void Ogg(const fs::path& path, const std::vector<std::string>& comments) {
    fs::create_directories(path.parent_path());
    std::string command = "oggenc -Q";
    // Each comment becomes one quoted -c argument, so it may hold blanks but no single quote.
    for (const std::string& comment : comments) command += " -c '" + comment + "'";
    ASSERT_EQ(std::system((command + " -o '" + path.string() + "' '" + tone_.string() + "'").c_str()), 0) << path;
  }
  fs::path tone_;
};

TEST_F(TaggedFolderScan, DifferentArtistsMakeAVariousArtistsAlbumAndTracksKeepTheirOwnArtists) {
  const fs::path folder = Album("Compilations/Summer Mix");
  // The files are made in another order than their track numbers. Two say Rock and one says Jazz,
  // so the vote puts Rock first and keeps Jazz as the second genre.
  Mp3(folder / "b.mp3", "--tt 'Second' --ta 'Blue Band' --tl 'Summer Mix' --tn 2 --ty 2004 --tg Rock");
  Mp3(folder / "a.mp3", "--tt 'First' --ta 'Red Band' --tl 'Summer Mix' --tn 1 --ty 2004 --tg Jazz");
  Mp3(folder / "c.mp3", "--tt 'Third' --ta 'Red Band' --tl 'Summer Mix' --tn 3 --ty 2004 --tg Rock");
  vlmapi::CMediaScanner scanner(&host_);
  Options options;
  ASSERT_TRUE(Scan(scanner, folder, options));
  const vlmapi::CRecordRef ref = RecordOf(folder);
  struct Case {
    const char* what;
    plat::DWORD code;
    int index;
    std::string value;
  } cases[] = {
      {"album artist", af::kArtist, 0, plat::LoadString(5383)},
      {"album title from the tags", af::kTitle, 0, "Summer Mix"},
      {"genre by vote", af::kGenre, 0, "Rock"},
      {"second genre", af::kGenre2, 0, "Jazz"},
      {"format", af::kFormat, 0, "MP3"},
      {"track 1 in tag order", af::kTrackTitle, 1, "First"},
      {"track 1 keeps its artist", af::kTrackArtist, 1, "Red Band"},
      {"track 2 keeps its artist", af::kTrackArtist, 2, "Blue Band"},
      {"track 3 file", af::kTrackFileName, 3, "c.mp3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(ref, c.code, c.index), c.value) << c.what;
  EXPECT_EQ(ref.GetInt(af::kVarious, 0, 0), 1);
  EXPECT_EQ(ref.GetInt(af::kReleaseDate, 0, 0), (2004 - 1900) << 24);
  // The tone lasts 1.5 seconds, and for MP3 files only the full second counts: 1 * 75. The Ogg
  // test gets 112 from the same tone.
  EXPECT_EQ(ref.GetInt(af::kTrackTime, 1, 0), 75) << "lengths count whole seconds";
}

TEST_F(TaggedFolderScan, AnOggAlbumGetsTheTrackTimesOfItsFiles) {
  const fs::path folder = Album("Vorbis Band/Long Tones");
  Ogg(folder / "1.ogg", {"TITLE=First", "TRACKNUMBER=1"});
  Ogg(folder / "2.ogg", {"TITLE=Second", "TRACKNUMBER=2"});
  vlmapi::CMediaScanner scanner(&host_);
  Options options;
  ASSERT_TRUE(Scan(scanner, folder, options));
  const vlmapi::CRecordRef ref = RecordOf(folder);
  ASSERT_EQ(ref.GetInt(af::kTrackCount, 0, 0), 2);
  // The tone holds 1.5 s of samples at 44100 Hz: 66150 samples, 112.5 seventy-fifths of a second.
  for (int t = 1; t <= 2; ++t) EXPECT_EQ(ref.GetInt(af::kTrackTime, t, 0), 66150 * 75 / 44100) << "track " << t;
  EXPECT_EQ(Text(ref, af::kFormat), "OGG");
}

TEST_F(TaggedFolderScan, ReleaseDatesOfEveryYearAPackedDateHoldsAreKept) {
  // Years from 2028 on fill bit 31 of the packed date.
  const struct {
    const char* date;
    plat::DWORD packed;  // 0: no release date
  } cases[] = {
      {"1999-03-15", 0x63478000},
      {"2027", 0x7F000000},
      {"2028-01-01", 0x80108000},
      {"2030", 0x82000000},
      {"2155-12-31", 0xFFFF8000},
      {"2156", 0},
      {"1900", 0},
  };
  vlmapi::CMediaScanner scanner(&host_);
  Options options;
  for (const auto& c : cases) {
    // Each date gets a folder of its own, so no case meets the ini file or the stamp of the one
    // before.
    const fs::path folder = Album(std::string("Dated/") + c.date);
    Ogg(folder / "one.ogg", {"TITLE=One", "ARTIST=Dated Ensemble", std::string("DATE=") + c.date});
    ASSERT_TRUE(Scan(scanner, folder, options)) << c.date;
    const vlmapi::CRecordRef ref = RecordOf(folder);
    // GetInt returns a signed number, which is negative once bit 31 is set. The cast brings back
    // the unsigned pattern, so 2028 and later compare correctly with the table.
    EXPECT_EQ(static_cast<plat::DWORD>(ref.GetInt(af::kReleaseDate, 0, 0)), c.packed) << c.date;
  }
}

}  // namespace
