// The attached folder's check without a window: the folder shown for one or several records, the
// track files found, missing or unreadable, the size text on both sides of a mebibyte and above
// 4 GiB, label-form folders over a machine's mounted media, and the folder's profile.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "sheets/folder_check.h"
#include "sheets/misc_page.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;
namespace fs = std::filesystem;

namespace {

// Builds small folder trees in a test's own temporary environment, runs the folder check over them
// and compares the shown folder, the flags and the status text. Many tests go through Checked,
// which fills a FolderScanState, lets CheckFolderFiles write its results into that same state and
// returns it. Media are handed in as a function that lists drives, so the tests decide what counts
// as mounted. Later tests cover the profile file kept inside a folder, the character set list and
// the media type codes. Expected texts are read from the string resources, which therefore have to
// be loaded before a fixture test starts.
class FolderCheckTest : public vlmtest::IsolatedTest {
 protected:
  // A fatal failure here keeps the test body from running, so no comparison is made against texts
  // that were not loaded.
  void SetUp() override { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()); }

  // A folder under the test's own with files of the given sizes.
  std::string Folder(const std::string& name, const std::vector<std::pair<std::string, std::size_t>>& files) {
    // The folder is created even when the file list is empty, which the tests use for bare mount
    // points. The returned path has no trailing slash, and the tests that expect one add it
    // themselves.
    const fs::path folder = env_.path(name);
    fs::create_directories(folder);
    for (const auto& [file, size] : files) vlmtest::WriteFile(folder / file, std::string(size, 'a'));
    return folder.string();
  }
  // A state over snapshot records {path, track files}, checked in a mode.
  static FolderScanState Checked(std::vector<RecordFolderSnapshot> records, int mode = kFolderCheckOpening,
                                 const std::string& newFolder = {}, const std::string& current = {}) {
    FolderScanState state;
    // The marker is the text shown in place of a folder when the records have no common one.
    state.marker = "(various)";
    state.snapshot = std::move(records);
    state.mode = mode;
    state.newFolder = newFolder;
    state.current = current;
    // With an empty drive list the result does not depend on the media mounted on the machine that
    // runs the test.
    state.drives = [] { return std::vector<MediaDrive>{}; };
    CheckFolderFiles(state);
    return state;
  }
  // Puts a bare size such as "3 KB" into the localized status sentence, so the cases only spell
  // out the size itself.
  static std::string SizeStatus(const std::string& size) {
    return plat::FormatPlaceholders(plat::LoadString(IDS_FOLDER_STATUS_SIZE), size);
  }
};

TEST_F(FolderCheckTest, SizeTextTurnsFromKilobytesToMegabytesJustAboveOneMebibyteAndCountsPastFourGibibytes) {
  struct Case {
    std::uint64_t bytes;
    const char* shown;
  } cases[] = {
      {0, "0 KB"},
      {1023, "0 KB"},
      {1048576, "1024 KB"},
      {1048577, "1.00 MB"},
      {(std::uint64_t{5} << 30), "5120.00 MB"},  // a 32-bit total would have wrapped to 1 GiB
      {(std::uint64_t{4} << 30) + 1048576, "4097.00 MB"},
  };
  // Kilobytes are cut, not rounded: 1023 bytes give 0 KB. Exactly 1048576 bytes still read 1024
  // KB, and one byte more switches to megabytes with two decimals. 5 x 1024 MB gives 5120.00 MB.
  for (const Case& c : cases) EXPECT_EQ(FolderSizeText(c.bytes), c.shown) << c.bytes;
}

TEST_F(FolderCheckTest, CommonParentIsCutBackToAWholeFolder) {
  struct Case {
    const char* a;
    const char* b;
    const char* parent;
  } cases[] = {
      {"/music/A", "/music/B", "/music/"},
      {"/music/Abba", "/music/Abc", "/music/"},
      {"/music/A", "/music/A/B", "/music/"},
      {"/a/x", "/b/y", "/"},
      {"%DISC1%/x", "%DISC2%/x", ""},
      {"relative", "other", ""},
  };
  // The shared text is cut back to its last slash: "/music/Abba" and "/music/Abc" share
  // "/music/Ab", which becomes "/music/". A folder that contains the other is cut back too, so
  // "/music/A" is not its own parent here. Without a shared slash, as with "%DISC", the result is
  // empty.
  for (const Case& c : cases) EXPECT_EQ(CommonParentFolder(c.a, c.b), c.parent) << c.a << " " << c.b;
}

TEST_F(FolderCheckTest, OneRecordWithAllItsFilesShowsItsFolderAndTheirTotal) {
  // 600000 + 448576 = 1048576 bytes, the largest total still shown in kilobytes.
  const std::string folder = Folder("Album", {{"01.wav", 600000}, {"02.wav", 448576}});
  const auto state = Checked({{folder, {"01.wav", "02.wav"}}});
  EXPECT_EQ(state.shown, folder);
  EXPECT_EQ(state.current, folder);
  EXPECT_TRUE(state.known);
  EXPECT_FALSE(state.missing);
  EXPECT_EQ(state.status, SizeStatus("1024 KB")) << "exactly 1 MiB is still shown in kilobytes";

  // The second file grows by one byte, so the total of 1048577 crosses into megabytes.
  vlmtest::WriteFile(fs::path(folder) / "02.wav", std::string(448577, 'b'));
  EXPECT_EQ(Checked({{folder, {"01.wav", "02.wav"}}}).status, SizeStatus("1.00 MB"));
}

TEST_F(FolderCheckTest, MissingFilesAreToldApartFromNoFileAtAll) {
  const std::string folder = Folder("Album", {{"01.wav", 10}, {"Track Two.WAV", 20}});
  struct Case {
    const char* what;
    // The missing flag is set as soon as one named file is absent. The text then depends on
    // whether at least one other file was found.
    std::vector<std::string> tracks;
    bool missing;
    plat::UINT status;  // 0: the size text
  } cases[] = {
      {"all there", {"01.wav"}, false, 0},
      {"one of two gone", {"01.wav", "03.wav"}, true, IDS_FOLDER_SOME_FILES_MISSING},
      {"none there", {"05.wav", "06.wav"}, true, IDS_FOLDER_NO_FILES_FOUND},
      {"another case of its name counts and adds nothing", {"track two.wav"}, false, 0},
      {"same name, other extension", {"01.mp3"}, true, IDS_FOLDER_NO_FILES_FOUND},
      {"empty names are skipped", {"", "01.wav", ""}, false, 0},
  };
  for (const Case& c : cases) {
    const auto state = Checked({{folder, c.tracks}});
    EXPECT_EQ(state.missing, c.missing) << c.what;
    // The files here hold 10 and 20 bytes, so a complete set is cut to 0 KB.
    EXPECT_EQ(state.status, c.status ? plat::LoadString(c.status) : SizeStatus("0 KB")) << c.what;
  }
}

TEST_F(FolderCheckTest, SymlinkLoopsAndFilesThatCannotBeReadAreNeverCountedAsPresentSizes) {
  const std::string folder = Folder("Album", {{"01.wav", 10}});
  // A link to itself: neither the stored name nor another case of it is a file.
  ASSERT_EQ(::symlink("loop.wav", (fs::path(folder) / "loop.wav").c_str()), 0);
  // The two names differ only in case and point at each other. A track called "Loop2.wav" equals
  // neither, so on a case-sensitive file system it can only be matched by ignoring case, and that
  // match leads into the loop.
  ASSERT_EQ(::symlink("LOOP2.wav", (fs::path(folder) / "loop2.wav").c_str()), 0);
  ASSERT_EQ(::symlink("loop2.wav", (fs::path(folder) / "LOOP2.wav").c_str()), 0);
  auto state = Checked({{folder, {"01.wav", "loop.wav"}}});
  EXPECT_TRUE(state.missing);
  // 01.wav is still found, so the text speaks of some files, not of none.
  EXPECT_EQ(state.status, plat::LoadString(IDS_FOLDER_SOME_FILES_MISSING));
  EXPECT_TRUE(Checked({{folder, {"Loop2.wav"}}}).missing) << "a case match that is a looping link";

  // A FIFO exists but cannot be measured as a file: the sum stops, no size and no warning.
  ASSERT_EQ(::mkfifo((fs::path(folder) / "02.wav").c_str(), 0600), 0);
  // Being present and being measurable are separate results: the FIFO counts as there, so missing
  // stays false, but the 10 bytes of 01.wav are not shown as a partial total either.
  state = Checked({{folder, {"01.wav", "02.wav"}}});
  EXPECT_FALSE(state.missing);
  EXPECT_EQ(state.status, "");
  if (::geteuid() != 0) {  // root reads a file of mode 000 all the same
    Folder("Locked", {{"01.wav", 10}});
    ::chmod(env_.path("Locked/01.wav").c_str(), 0);
    // An unreadable file gives the same outcome as the FIFO: present, but without a size.
    state = Checked({{env_.path("Locked").string(), {"01.wav"}}});
    EXPECT_FALSE(state.missing);
    EXPECT_EQ(state.status, "");
  }
}

TEST_F(FolderCheckTest, SeveralRecordsShowTheirCommonParentOrTheMarker) {
  const std::string a = Folder("Music/A", {{"1.wav", 1024}});
  const std::string b = Folder("Music/B", {{"1.wav", 2048}});
  // 1024 + 2048 = 3072 bytes make 3 KB. The third record has an empty folder, which neither spoils
  // the common parent of the other two nor makes its track count as missing.
  auto state = Checked({{a, {"1.wav"}}, {b, {"1.wav"}}, {"", {"x.wav"}}});
  EXPECT_EQ(state.shown, env_.path("Music").string() + "/");
  EXPECT_TRUE(state.partial);
  EXPECT_EQ(state.status, SizeStatus("3 KB")) << "the files of every record count; a record without folder adds none";

  // An absolute path and a label form share no leading folder, so the marker is shown and no size
  // is given.
  state = Checked({{a, {"1.wav"}}, {"%DISC%/B", {"1.wav"}}});
  EXPECT_EQ(state.shown, "(various)");
  EXPECT_FALSE(state.known);
  EXPECT_EQ(state.status, "");

  state = Checked({{a, {"1.wav"}}, {a, {"1.wav"}}});
  EXPECT_EQ(state.shown, a) << "records in one folder show that folder";
  // The partial flag marks a shown folder that is only a shared parent; identical folders are
  // shown whole and leave it off.
  EXPECT_FALSE(state.partial);

  // Every folder lies under "/": sharing only the root is sharing none.
  state = Checked({{"/srv/one/A", {"1.wav"}}, {"/home/x/B", {"1.wav"}}});
  EXPECT_EQ(state.shown, "(various)");
  EXPECT_FALSE(state.known);
  // The marker is display text only: it goes into shown, while current stays empty.
  EXPECT_EQ(state.current, "");
  // The first two records alone would share "/srv/". The third reduces that to "/", which counts
  // as nothing shared.
  state = Checked({{"/srv/one/A", {"1.wav"}}, {"/srv/two/B", {"1.wav"}}, {"/home/x/C", {"1.wav"}}});
  EXPECT_EQ(state.shown, "(various)") << "a third record under another top folder";
}

TEST_F(FolderCheckTest, ANewAttachmentIsCheckedFromItsListedFilesAndAMoveRebasesTheStoredFolders) {
  const std::string fresh = Folder("New", {{"a.wav", 100}, {"b.wav", 200}});
  FolderScanState state;
  state.mode = kFolderCheckChanged;
  state.newFolder = fresh;
  // Listed files belong to tracks by position: a.wav to track 1, b.wav to track 2. The record
  // below has three tracks with empty names, so the third has no counterpart.
  state.newFiles = {{"a.wav", 0, 0}, {"b.wav", 0, 0}};
  state.snapshot = {{"", {"", "", ""}}};
  CheckFolderFiles(state);
  // The check writes the trailing slash back into newFolder, so callers must expect their input
  // field to change.
  EXPECT_EQ(state.newFolder, fresh + "/");
  EXPECT_EQ(state.shown, fresh + "/");
  EXPECT_FALSE(state.missing) << "track 3 has no listed file and is skipped";

  const std::string moved = Folder("Moved/Album", {{"1.wav", 5}});
  // The old base "/old/place/" is passed as current. The part of the stored path after it,
  // "Album", is appended to the new base, which leads to the folder just created.
  state = Checked({{"/old/place/Album", {"1.wav"}}}, kFolderCheckChanged, env_.path("Moved").string() + "/",
                  "/old/place/");
  // Checked has already run the check once. It runs again on the same state with known set, and
  // the expectations below look at this second result.
  state.known = true;
  CheckFolderFiles(state);
  EXPECT_EQ(state.shown, moved);
  EXPECT_FALSE(state.missing);
}

TEST_F(FolderCheckTest, LabelFormResolvesOverTheMountedMediaAndSaysWhichDiscIsAway) {
  // The first call creates the bare mount point and keeps its path; the second fills the album
  // beneath it.
  const std::string mount = Folder("media/AUDIO1", {});
  Folder("media/AUDIO1/Rips/Album", {{"1.wav", 2048}});
  const std::string other = Folder("media/OTHER", {});
  int labelReads = 0;
  // Returns a function that builds the drive list when it is called. The media pairs and the
  // labels are captured by value, so they outlive the call that named them; the counter is
  // captured by reference and must live as long as the drives do.
  auto drivesOf = [&](std::vector<std::pair<std::string, std::string>> media) {
    return [media, &labelReads] {
      std::vector<MediaDrive> drives;
      for (const auto& [point, label] : media)
        drives.push_back({point, [label, &labelReads] {
                            ++labelReads;
                            return label;
                          }});
      return drives;
    };
  };
  FolderScanState state;
  state.marker = "(various)";
  state.snapshot = {{"%AUDIO1%/Rips/Album", {"1.wav"}}, {"%AUDIO1%/Rips/Album", {"1.wav"}}};
  // The other disc comes first in the list, so the search has to pass over a label that does not
  // match.
  state.drives = drivesOf({{other, "OTHER"}, {mount, "AUDIO1"}});
  CheckFolderFiles(state);
  EXPECT_EQ(state.shown, "/Rips/Album") << "the label is not shown";
  EXPECT_FALSE(state.missing);
  // Both records name the same 2048-byte file, and it is added once for each record: 4096 bytes, 4
  // KB.
  EXPECT_EQ(state.status, SizeStatus("4 KB")) << "the mount found for the first record serves the second";

  struct Case {
    const char* what;
    std::string stored;
    int mode;
    bool missing;
    std::string status;
  } cases[] = {
      {"disc away, opening", "%AWAY%/Rips/Album", kFolderCheckOpening, false,
       plat::FormatPlaceholders(plat::LoadString(IDS_FOLDER_LABEL_NOT_MOUNTED), "AWAY")},
      {"no label, opening", "%%/Rips/Album", kFolderCheckOpening, false,
       plat::LoadString(IDS_FOLDER_NO_LABEL_NOT_MOUNTED)},
      {"label mounted without the folder", "%other%/Rips/Album", kFolderCheckOpening, true,
       plat::LoadString(IDS_FOLDER_NO_FILES_FOUND)},
  };
  // A medium that is not mounted is reported by its own text and is not a missing folder, since
  // its files cannot be judged. Once the label is found but the folder is not on it, the files do
  // count as missing. "%other%" finds "OTHER", so labels match regardless of case.
  for (const Case& c : cases) {
    state = FolderScanState{};
    state.snapshot = {{c.stored, {"1.wav"}}};
    state.mode = c.mode;
    state.drives = drivesOf({{other, "OTHER"}});
    CheckFolderFiles(state);
    EXPECT_EQ(state.missing, c.missing) << c.what;
    EXPECT_EQ(state.status, c.status) << c.what;
  }
}

TEST_F(FolderCheckTest, AFolderOnAMountedDiscLabelledAudio1TakesTheLabelForm) {
  // A machine with a fixed root, an optical disc and a removable stick without a label.
  const std::string table =
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "40 22 11:0 / /media/user/AUDIO1 ro - iso9660 /dev/sr0 ro\n"
      "41 22 8:17 / /media/user/STICK rw - vfat /dev/sdb1 rw\n";
  const auto mounts = plat::drives::ParseMountInfo(table);
  // This stands in for the system's device tree. Only 8:17, the stick, has an entry, and its
  // removable file contains 1; the disc is accepted without one.
  const std::string sys = Folder("sys", {});
  Folder("sys/dev/block/8:17", {});
  vlmtest::WriteFile(env_.path("sys/dev/block/8:17/removable"), "1\n");
  // The label reader is asked by device source and knows only the optical disc, so the stick is a
  // medium whose label is empty.
  const auto drives = MediaDrivesOf(mounts, sys, [](const std::string& source) {
    return source == "/dev/sr0" ? std::string("AUDIO1") : std::string();
  });
  ASSERT_EQ(drives.size(), 2u) << "the fixed root is no medium";
  struct Case {
    const char* folder;
    const char* form;
  } cases[] = {
      {"/media/user/AUDIO1/Rips/Album", "%AUDIO1%/Rips/Album"},
      {"/media/user/AUDIO1", "%AUDIO1%/"},
      {"/media/user/STICK/Album", "/media/user/STICK/Album"},  // no label: the path itself
      {"/home/user/Album", "/home/user/Album"},
      {"/media/user/AUDIO10/x", "/media/user/AUDIO10/x"},
  };
  // A mount point has to match a whole path component: "/media/user/AUDIO10/x" begins with the
  // text of the AUDIO1 mount but stays as it is. The mount point itself becomes "%AUDIO1%/" with a
  // slash.
  for (const Case& c : cases) EXPECT_EQ(FolderLabelForm(c.folder, drives), c.form) << c.folder;
  const std::vector<MediaDrive> percent{{"/mnt", [] { return std::string("50%OFF"); }}};
  // Percent signs delimit the label in this form, so one inside the label is replaced by a space:
  // "50%OFF" becomes "50 OFF".
  EXPECT_EQ(FolderLabelForm("/mnt/a", percent), "%50 OFF%/a");
}

TEST_F(FolderCheckTest, ASnapshotForTheWorkerChecksLikeTheLiveRecordsAndAFolderGoneMeanwhileIsMissing) {
  const std::string folder = Folder("Album", {{"1.wav", 4096}});
  FolderScanState page;
  page.snapshot = {{folder, {"1.wav"}}};
  page.drives = [] { return std::vector<MediaDrive>{}; };
  // The worker's copy is made before the folder goes; the check runs after.
  FolderScanState copy = page;
  // The folder is removed after the copy was made, so the check has to look at the disk as it is
  // now and cannot rely on anything gathered earlier.
  fs::remove_all(folder);
  CheckFolderFiles(copy);
  EXPECT_TRUE(copy.missing);
  EXPECT_EQ(copy.status, plat::LoadString(IDS_FOLDER_NO_FILES_FOUND));
  // The page state has not been checked itself. Its shown folder and its missing and known flags
  // arrive from the worker's copy through this call.
  page.TakeResults(copy);
  EXPECT_EQ(page.shown, folder);
  EXPECT_TRUE(page.missing);
  EXPECT_TRUE(page.known);
}

TEST_F(FolderCheckTest, TheFolderProfileNamesOneRecordPerCatalogAndForgetsOnlyItsOwn) {
  const std::string folder = Folder("Album", {});
  // A folder without a profile gives an empty optional, not a zero id.
  EXPECT_FALSE(ReadFolderIniId(folder, "AB").has_value());
  ASSERT_TRUE(WriteFolderIniId(folder, "0123456789ABCDEF", 0x00120065));
  // Each catalog has its own entry in the same file, so the second write must leave the first one
  // intact.
  ASSERT_TRUE(WriteFolderIniId(folder, "FEDCBA9876543210", 0x00340066));
  // The id is stored as eight hexadecimal digits with leading zeros: 0x00120065 is written as
  // 00120065.
  EXPECT_NE(vlmtest::ReadFile(fs::path(folder) / "velmorin.ini").find("ID=00120065"), std::string::npos);
  // The catalog is found although its name is asked for in lower case.
  EXPECT_EQ(ReadFolderIniId(folder, "0123456789abcdef"), 0x00120065u);
  // Removal needs the catalog and the stored id to agree. A record that no longer owns the entry
  // therefore cannot delete the one that replaced it.
  EXPECT_FALSE(RemoveFolderIniId(folder, "0123456789ABCDEF", 0x00340066)) << "another record's key stays";
  EXPECT_TRUE(RemoveFolderIniId(folder, "0123456789ABCDEF", 0x00120065));
  EXPECT_FALSE(ReadFolderIniId(folder, "0123456789ABCDEF").has_value());
  EXPECT_EQ(ReadFolderIniId(folder, "FEDCBA9876543210"), 0x00340066u);

  EXPECT_FALSE(WriteFolderIniId("%AUDIO1%/Rips", "AB", 1)) << "a label form names no folder here";
  // Writing does not create the folder: a path that is not there makes the call return false.
  EXPECT_FALSE(WriteFolderIniId(env_.path("gone").string(), "AB", 1));
}

TEST_F(FolderCheckTest, AProfileWithMegabyteLinesIsReadWithoutHarm) {
  const std::string folder = Folder("Album", {});
  struct Case {
    const char* what;
    std::string text;
    std::optional<plat::DWORD> id;
  } cases[] = {
      {"a megabyte comment before the key", "[S]\n;" + std::string(1000000, 'x') + "\nID=000a0066\n", 0x000a0066u},
      {"a megabyte value reads its first eight digits", "[S]\nID=" + std::string(1000000, 'f') + "\n", 0xffffffffu},
      {"a megabyte line of no key", "[S]\n" + std::string(1000000, '[') + "\n", std::nullopt},
      {"longer than a profile may be", "[S]\nID=00000066\n" + std::string(1u << 20, ';'), std::nullopt},
      {"not hexadecimal", "[S]\nID=zz\n", std::nullopt},
  };
  // The million-byte texts are still parsed, while 16 + 1048576 = 1048592 bytes is refused as a
  // whole, even though a valid key stands at its start. Eight digits fill 32 bits, which is why a
  // long run of f reads as 0xffffffff.
  for (const Case& c : cases) {
    vlmtest::WriteFile(fs::path(folder) / "velmorin.ini", c.text);
    EXPECT_EQ(ReadFolderIniId(folder, "S"), c.id) << c.what;
  }
}

}  // namespace

namespace {

// Derives from the folder fixture for its SetUp, because the expected default entry is built from
// a loaded string.
class MiscCharsetListTest : public FolderCheckTest {};

TEST_F(MiscCharsetListTest, ListsTheDefaultThenWindowsSetsAndTheRecordsOwnRow) {
  // Rows in the results count from 1, so row 1 is the first entry here; row 0 stands for the
  // default entry at the top of the list.
  const vlmimg::HtmlCharset table[] = {
      {"Western European (Windows)", "windows-1252", 1252, vlmimg::kCharsetWindows},
      {"Central European (ISO)", "iso-8859-2", 28592, 0},
      {"Cyrillic (Windows)", "windows-1251", 1251, vlmimg::kCharsetWindows},
      {"US-ASCII", "us-ascii", 20127, vlmimg::kCharsetSevenBit},
  };
  // The text has a placeholder for the name of the default set, filled in with the same short or
  // full name that the rest of the list uses.
  const std::string defaultOf = plat::LoadString(IDS_MISC_DEFAULT_CHARSET);
  struct Case {
    const char* what;
    bool displayAll;
    int defaultRow;
    int stored;
    std::vector<std::pair<std::string, int>> items;
    // The value -1 selects nothing. It is expected when the records differ, given as stored -1,
    // and when the stored row lies beyond the table.
    int selection;
  } cases[] = {
      {"no value: the default", false, 1, 0,
       {{plat::FormatPlaceholders(defaultOf, "Western European"), 0}, {"Western European", 1}, {"Cyrillic", 3}}, 0},
      {"the records' own row joins", false, 3, 2,
       {{plat::FormatPlaceholders(defaultOf, "Cyrillic"), 0}, {"Western European", 1}, {"Central European (ISO)", 2},
        {"Cyrillic", 3}},
       2},
      {"records that differ select nothing", false, 99, -1,
       {{plat::FormatPlaceholders(defaultOf, "Western European"), 0}, {"Western European", 1}, {"Cyrillic", 3}}, -1},
      {"all rows with full names", true, 2, 4,
       {{plat::FormatPlaceholders(defaultOf, "Central European (ISO)"), 0}, {"Western European (Windows)", 1},
        {"Central European (ISO)", 2}, {"Cyrillic (Windows)", 3}, {"US-ASCII", 4}},
       4},
      {"a stored row beyond the table", false, 1, 9,
       {{plat::FormatPlaceholders(defaultOf, "Western European"), 0}, {"Western European", 1}, {"Cyrillic", 3}}, -1},
  };
  for (const Case& c : cases) {
    // No case expects -7, so a call that leaves the selection unset fails.
    int selection = -7;
    std::vector<std::pair<std::string, int>> items;
    // The short list keeps the rows flagged as Windows sets and drops " (Windows)" from their
    // names; the stored row joins in table order under its full name. Showing all lists every row
    // unshortened. A default row outside the table, such as 99, falls back to row 1.
    for (const auto& item : MiscCharsetList(table, 4, c.displayAll, c.defaultRow, c.stored, &selection))
      items.emplace_back(item.text, item.row);
    EXPECT_EQ(items, c.items) << c.what;
    EXPECT_EQ(selection, c.selection) << c.what;
  }
}

}  // namespace

namespace {

// Menu positions and stored codes are different numbers, for example code 10 sits at index 7, so
// neither may be used in place of the other.
TEST(MiscMediaType, StoredCodesMapToTheMenuAndDefaultsStoreAsZero) {
  constexpr plat::DWORD kCd = 0x4F0A3B0C;      // a disc of the drive: default code 1
  constexpr plat::DWORD kAlias = 0x4F0A3B65;   // a drive alias: default 1
  constexpr plat::DWORD kFolder = 0x00A10066;  // a media-folder album: default 4
  constexpr plat::DWORD kByHand = 0x00A10000;  // entered by hand: default 3
  struct IndexCase {
    plat::DWORD id;
    int stored;
    int index;
  } indexes[] = {
      {kCd, 0, 0}, {kFolder, 0, 6}, {kByHand, 0, 5}, {kCd, 10, 7}, {kCd, 6, 1}, {kCd, 2, -1}, {kCd, 99, -1},
  };
  // A stored 0 stands for the default that the id implies, so the same 0 gives index 0 for the
  // disc, 6 for the folder album and 5 for the one entered by hand. Codes without a menu entry,
  // such as 2 and 99, give -1.
  for (const IndexCase& c : indexes) EXPECT_EQ(MiscMediaTypeIndex(c.id, c.stored), c.index) << c.id << " " << c.stored;

  EXPECT_EQ(MiscMediaDefaultChoice({kCd, kAlias}), 0) << "one default for both: code 1";
  EXPECT_EQ(MiscMediaDefaultChoice({kFolder}), 6);
  // Defaults that disagree cannot be shown as one menu entry, so the general default choice is
  // returned instead.
  EXPECT_EQ(MiscMediaDefaultChoice({kCd, kFolder}), kMiscMediaDefault);

  struct StoreCase {
    plat::DWORD id;
    int selection;
    int stored;
  } stores[] = {
      {kCd, 0, 0}, {kFolder, 0, 1}, {kFolder, 6, 0}, {kByHand, 5, 0}, {kCd, 7, 10}, {kCd, 8, 0},
  };
  // Choosing the entry that equals the id's own default stores 0, so index 6 on a folder album
  // gives 0. Index 0 on the same album differs from its default and is stored explicitly as code
  // 1.
  for (const StoreCase& c : stores)
    EXPECT_EQ(MiscMediaCodeToStore(c.id, c.selection), c.stored) << c.id << " " << c.selection;
}

}  // namespace
