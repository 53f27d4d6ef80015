// The attached-folder page in shown disc sheets over real catalogs and real folders of audio files
// (tones made by sox and lame): attaching a folder by clicking, committed and read back by another process;
// the threaded check when the sheet opens again; the questions of an attach; several records;
// Remove; and a sheet closed while its check runs.
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "settings_catalog_fixture.h"
#include "disc_sheet_fixture.h"
#include "medialib/media_scanner.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/common_dialogs.h"
#include "plat/ui/message_box.h"
#include "sheets/misc_page.h"
#include "tag_fixtures.h"
#include "vlmapi/service_host.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/child_process.h"
#include "vlmtest/ui_support.h"

using namespace sheettest;
using namespace vlmapi;
namespace fs = std::filesystem;

namespace {

VLM_USE_QT_APPLICATION();

// SetUp stores this key in the settings under kSyncDbKeyKey. The tests then pass the same text as
// the section when they read or write a folder's ini, so both sides have to use this one constant
// to meet in the same place.
constexpr char kFolderPageSection[] = "00112233AABBCCDD";

// Takes hex digits without a prefix, as Field() prints them. std::stoul throws on text that
// doesn't start with a number, which would end the child with an error instead of a wrong value.
plat::DWORD FolderPageHex(const std::string& text) { return static_cast<plat::DWORD>(std::stoul(text, nullptr, 16)); }

// <catalog> <kind><id>:<code>:<index>...: one line per field as another process reads the file;
// kind 'i' an integer, 't' a text.
VLMTEST_CHILD_ROLE(folderpage_dump) {
  // The exit codes 2 and 3 tell a database that could not be created from a catalog that could not
  // be opened. Dump() expects 0, so either one fails the calling test.
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK) return 2;
  if (db->Open(plat::Utf8ToUtf16(args.at(0)).c_str(), plat::TRUE) != plat::S_OK) return 3;
  // args[0] is the catalog, so the fields start at 1. The first character is the kind and is cut
  // off before splitting: "tA10066:<code>:2" gives id A10066, the code, and index 2. Id and code
  // are read as hex, the index as decimal.
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::stringstream parts(args[i].substr(1));
    std::string id, code, index;
    std::getline(parts, id, ':');
    std::getline(parts, code, ':');
    std::getline(parts, index, ':');
    CRecordRef ref;
    std::string value = "<missing>";
    if (db->GetRecord(kAlbumRecordKind, FolderPageHex(id), 0, ref.record.ReleaseAndGetAddressOf()) == plat::S_OK) {
      if (args[i][0] == 'i')
        value = std::to_string(ref.GetInt(FolderPageHex(code), std::stoi(index), -1));
      else
        ref.GetText(&value, FolderPageHex(code), std::stoi(index), "<none>");
    }
    // One line per field in argument order, empty values included, because the tests compare the
    // results by position.
    std::printf("%s\n", value.c_str());
  }
  return 0;
}

// Fixture that runs a whole disc sheet over a catalog. A test makes folders with Tones() and
// records with Album(), opens the sheet with Open(), acts on it, presses OK to commit, calls
// Close(), and then reads the catalog file through Dump() in a child process. Sheet, edit set and
// params are shared members, so one sheet is open at a time.
class FolderPageTest : public apitest::PageCatalogTest {
 protected:
  void SetUp() override {
    PageCatalogTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // lines below would go on with a catalog or settings that may not exist.
    if (HasFatalFailure()) return;
    settings_->SetSettingString(kDbOptionsSection, kSyncDbKeyKey, kFolderPageSection);
    settings_->Close();
    // Replaces the system's folder chooser for the whole process. The lambda reads chosen_ when it
    // is called, so a test may set it any time before the click; an empty chosen_ acts as a
    // cancelled dialog. The title is recorded in both cases.
    previousChooser_ = plat::SetCommonDialogResponder([this](const plat::CommonDialogRequest& request) {
      plat::CommonDialogAnswer answer;
      chooserTitles_.push_back(request.title);
      answer.ok = !chosen_.empty();
      if (answer.ok) answer.paths = {chosen_};
      return answer;
    });
  }
  void TearDown() override {
    // The sheet goes first because it holds raw pointers to the base fixture's database and
    // settings. The chooser has to be restored before the fixture ends, since the installed lambda
    // captures `this`.
    Close();
    plat::SetCommonDialogResponder(previousChooser_);
    PageCatalogTest::TearDown();
  }

  // An album with a title, an artist, `tracks` tracks and, when given, a folder and track files.
  void Album(plat::DWORD id, int tracks, const std::string& folder = {}, const std::vector<std::string>& files = {}) {
    std::vector<std::string> titles;
    for (int t = 1; t <= tracks; ++t) titles.push_back("Track " + std::to_string(t));
    // The ASSERTs here leave only this helper, not the calling test, which carries on and fails at
    // a later step.
    ASSERT_EQ(MakeAlbum(db_.Get(), {id, {{kFieldTitle, "Album"}, {kFieldArtist, "Artist"}}, {}, titles}), plat::S_OK);
    CRecordRef ref;
    ASSERT_EQ(db_->GetRecord(kAlbumRecordKind, id, 0, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
    // Index 0 addresses the album itself, and tracks count from 1, hence the i + 1 below. With the
    // default arguments the path is written as empty text and no track gets a file.
    ref.SetText(album_fields::kPath, 0, folder.c_str());
    for (std::size_t i = 0; i < files.size(); ++i) {
      ref.SetText(album_fields::kTrackFileName, static_cast<int>(i) + 1, files[i].c_str());
      ref.SetInt(album_fields::kTrackSize, static_cast<int>(i) + 1, 1000);
      ref.SetInt(album_fields::kTrackBitRate, static_cast<int>(i) + 1, 128);
    }
    ASSERT_EQ(ref.record->Save(), plat::S_OK);
  }
  // A folder of `count` short tones "01 Tone.mp3" ... (sox, then lame at 128 kbit/s).
  std::string Tones(const std::string& name, int count) {
    const fs::path folder = env_.path(name);
    fs::create_directories(folder);
    // With a count of 0 the loop doesn't run and the result is an existing but empty folder, which
    // the "no audio files" case uses.
    for (int i = 1; i <= count; ++i) {
      char file[32];
      std::snprintf(file, sizeof file, "%02d Tone", i);
      const fs::path wav = env_.path(std::string(file) + ".wav");
      // Each tone is 0.2 s longer than the one before (0.2, 0.4, 0.6 s), so the files differ in
      // length and swapped tracks can be noticed by their size. EXPECT is used because ASSERT
      // can't return from a function with a result.
      EXPECT_TRUE(tagtest::MakeTone(wav, 0.2 * i));
      EXPECT_TRUE(tagtest::Run({"lame", "--quiet", "-b", "128", wav.string(), (folder / file).string() + ".mp3"}));
      // The intermediate wav lies outside the folder and is deleted, so the folder holds nothing
      // but the mp3 files and sums over its entries are exact.
      fs::remove(wav);
    }
    return folder.string();
  }

  // The sheet over the albums, shown, with the folder page active; its check has reported.
  CMiscPage* Open(const std::vector<plat::DWORD>& ids, bool waitForCheck = true) {
    // The previous sheet must be closed before this line: assigning set_ destroys the old edit
    // set, to which an open sheet still points.
    set_ = std::make_unique<TestEditSet>();
    EXPECT_TRUE(set_->Open(db_.Get(), ids));
    params_.database = db_.Get();
    params_.settings = settings_.get();
    sheet_ = std::make_unique<CDiscPropSheet>(&params_, set_.get());
    EXPECT_TRUE(sheet_->CreateModeless());
    sheet_->GetWidget()->show();
    CMiscPage* page = nullptr;
    // The page is found by its type, not by a fixed position, so adding or moving pages in the
    // sheet doesn't break the tests. The search stops at the first match.
    for (int i = 0; i < sheet_->GetPageCount() && !page; ++i) page = dynamic_cast<CMiscPage*>(sheet_->GetPage(i));
    EXPECT_NE(page, nullptr);
    if (!page) return nullptr;
    EXPECT_TRUE(sheet_->SetActivePage(page));
    if (waitForCheck) {
      // A page without an attached folder starts no worker, and then there is nothing to wait for.
      // Wait() blocks this thread and its event loop, so the worker has to be able to finish
      // without any help from the window's thread.
      if (page->ScanThread().IsValid()) {
        EXPECT_EQ(page->ScanThread().Wait(plat::INFINITE), plat::WAIT_OBJECT_0);
      }
      // The end of the thread is not yet the end of the check for the page. Events are pumped
      // until the page itself reports ready, and only then may a test read its labels.
      EXPECT_TRUE(vlmtest::PumpUntil([page] { return page->IsReady(); }));
    }
    return page;
  }
  // The sheet is released before the set it points to. Calling this twice does no harm, as the
  // second call finds null pointers; TearDown relies on that after tests that have already closed
  // their sheet.
  void Close() {
    if (sheet_ && sheet_->GetWidget()) sheet_->DestroyDialog();
    sheet_.reset();
    set_.reset();
  }
  void ClickOn(int id) {
    auto* button = vlmtest::Control<QPushButton>(sheet_->GetWidget(), id);
    ASSERT_NE(button, nullptr);
    // Qt drops a mouse click on a disabled button silently, so the state is checked first.
    // Otherwise the test would fail later, at some effect that didn't happen.
    ASSERT_TRUE(button->isEnabled()) << id;
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  }
  void PressOk() { ClickOn(plat::IDOK); }
  std::string Shown(int id) const {
    auto* label = vlmtest::Control<QLabel>(sheet_->GetWidget(), id);
    // A missing label gives a text of its own, because many tests expect an empty label and would
    // otherwise pass without one.
    return label ? label->text().toStdString() : "<no label>";
  }

  // Reads what is in the catalog file, not what this process has in memory, so the change under
  // test must have been committed before. The result has one entry per requested field, in the
  // same order.
  std::vector<std::string> Dump(const std::vector<std::string>& fields) {
    std::vector<std::string> args{env_.path("catalog.tkb").string()};
    args.insert(args.end(), fields.begin(), fields.end());
    auto child = vlmtest::ChildProcess::SpawnRole("folderpage_dump", args);
    EXPECT_EQ(child.Wait(), 0) << child.output();
    std::vector<std::string> lines;
    std::stringstream out(child.output());
    // std::getline keeps empty lines, so a cleared text field comes back as "" and later fields
    // don't move up.
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
  }
  static std::string Field(char kind, plat::DWORD id, plat::DWORD code, int index) {
    // The longest result is 30 characters: the kind, 8 hex digits, a colon, 8 hex digits, a colon
    // and up to 11 characters for the index. It must stay in step with the parsing in
    // folderpage_dump.
    char text[48];
    std::snprintf(text, sizeof text, "%c%X:%08X:%d", kind, static_cast<unsigned>(id), static_cast<unsigned>(code), index);
    return text;
  }
  static std::string SizeStatus(std::uint64_t bytes) {
    // Builds the expected status from the same resource and size formatter as the program, so
    // these tests check the number of bytes and not the wording.
    return plat::FormatPlaceholders(plat::LoadString(IDS_FOLDER_STATUS_SIZE), FolderSizeText(bytes));
  }

  // Members are destroyed in reverse order, so sheet_ goes before params_ and set_, to which it
  // has pointers.
  std::unique_ptr<TestEditSet> set_;
  DiscSheetParams params_;
  std::unique_ptr<CDiscPropSheet> sheet_;
  std::string chosen_;
  std::vector<std::string> chooserTitles_;
  plat::CommonDialogResponder previousChooser_;
};

constexpr plat::DWORD kFolderAlbum = 0x00A10066;
constexpr plat::DWORD kFolderOtherAlbum = 0x00B20066;

// Follows one album through attach, commit, a second opening and the loss of a file. Each stage
// builds on what the one before left in the catalog and on disk.
TEST_F(FolderPageTest, AttachingARealFolderStoresEveryTrackFileAndARescanFindsThemAsAnotherProcessReadsThem) {
  const std::string folder = Tones("Rips/Tones", 3);
  Album(kFolderAlbum, 3);
  CMiscPage* page = Open({kFolderAlbum});
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->GetWidget()->isWindow());
  EXPECT_FALSE(page->ScanThread().IsValid()) << "nothing attached: no worker";
  EXPECT_EQ(Shown(IDC_MISC_FOLDER), "");
  EXPECT_EQ(vlmtest::Control<QPushButton>(sheet_->GetWidget(), IDC_MISC_CHOOSE_FOLDER)->text().toStdString(),
            plat::LoadString(IDS_MISC_ATTACH_CAPTION));

  chosen_ = folder;
  // Must be in place before the click, so that a message box would be recorded and answered
  // instead of waiting for a user.
  vlmtest::RecordingResponder answers(plat::IDOK);
  ClickOn(IDC_MISC_CHOOSE_FOLDER);
  EXPECT_TRUE(answers.requests.empty()) << "as many files as tracks: nothing to ask";
  ASSERT_EQ(chooserTitles_.size(), 1u);
  EXPECT_EQ(chooserTitles_[0], plat::LoadString(IDS_MISC_CHOOSER_TITLE));
  EXPECT_EQ(Shown(IDC_MISC_FOLDER), folder + "/");
  std::uint64_t total = 0;
  // Sums every entry without looking at extensions, which is right only while the folder holds
  // just the three tones.
  for (const auto& entry : fs::directory_iterator(folder)) total += entry.file_size();
  EXPECT_EQ(Shown(IDC_MISC_STATUS), SizeStatus(total));
  PressOk();
  // OK is taken as done once the sheet has hidden itself. Close() comes after that because the
  // condition still uses the sheet's widget.
  ASSERT_TRUE(vlmtest::PumpUntil([this] { return !sheet_->GetWidget()->isVisible(); }));
  Close();

  std::vector<std::string> fields{Field('t', kFolderAlbum, album_fields::kPath, 0)};
  for (int t = 1; t <= 3; ++t) {
    fields.push_back(Field('t', kFolderAlbum, album_fields::kTrackFileName, t));
    fields.push_back(Field('i', kFolderAlbum, album_fields::kTrackSize, t));
    fields.push_back(Field('i', kFolderAlbum, album_fields::kTrackBitRate, t));
  }
  const auto stored = Dump(fields);
  // One path plus three fields for each of three tracks makes 10. Track t takes the places 3t-2,
  // 3t-1 and 3t: for track 2 these are 4 (name), 5 (size) and 6 (bit rate).
  ASSERT_EQ(stored.size(), 10u);
  EXPECT_EQ(stored[0], folder) << "stored without the trailing slash";
  for (int t = 1; t <= 3; ++t) {
    char name[32];
    std::snprintf(name, sizeof name, "%02d Tone.mp3", t);
    EXPECT_EQ(stored[static_cast<std::size_t>(3 * t - 2)], name);
    EXPECT_EQ(stored[static_cast<std::size_t>(3 * t - 1)], std::to_string(fs::file_size(fs::path(folder) / name)));
    EXPECT_EQ(stored[static_cast<std::size_t>(3 * t)], "128");
  }
  // Attaching leaves a mark in the folder too: its ini names the album under the catalog's key. A
  // later attach by a different album is questioned because of this mark.
  EXPECT_EQ(ReadFolderIniId(folder, kFolderPageSection), kFolderAlbum);

  // Opened again: the worker checks the stored files.
  page = Open({kFolderAlbum});
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->ScanThread().IsValid());
  EXPECT_EQ(Shown(IDC_MISC_FOLDER), folder);
  EXPECT_EQ(Shown(IDC_MISC_STATUS), SizeStatus(total));
  // isVisibleTo asks whether the label would show if the page were shown, so the result depends on
  // the label's own state and not on its parents.
  EXPECT_FALSE(vlmtest::Control<QLabel>(sheet_->GetWidget(), IDC_MISC_WARNING)->isVisibleTo(page->GetWidget()));
  Close();

  // The file vanishes while no sheet is open and the catalog still lists it. Only the check at the
  // next opening can notice that two of three files are left.
  fs::remove(fs::path(folder) / "02 Tone.mp3");
  page = Open({kFolderAlbum});
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Shown(IDC_MISC_STATUS), plat::LoadString(IDS_FOLDER_SOME_FILES_MISSING));
  EXPECT_TRUE(vlmtest::Control<QLabel>(sheet_->GetWidget(), IDC_MISC_WARNING)->isVisibleTo(page->GetWidget()));
}

// Calls AttachFolder directly for each case and checks which questions came, in which order, and
// what the page took over. No case presses OK, so the album is still unattached with 3 tracks when
// the next case starts.
TEST_F(FolderPageTest, AttachAsksAboutFewerOrMoreFilesAndAboutAFolderOfAnotherAlbum) {
  const std::string two = Tones("Two", 2);
  const std::string five = Tones("Five", 5);
  const std::string empty = Tones("Empty", 0);
  Album(kFolderAlbum, 3);
  Album(kFolderOtherAlbum, 2);
  // Marks the folder as belonging to the other album, which brings up the extra question before
  // the file count is compared.
  ASSERT_TRUE(WriteFolderIniId(two, kFolderPageSection, kFolderOtherAlbum));
  struct Case {
    const char* what;
    std::string folder;
    // The same answer goes to every question of a case. IDCANCEL therefore shows that the first
    // question ends the attach, while IDOK leads through all of them.
    int answer;
    std::vector<plat::UINT> asked;
    plat::BOOL attached;
    std::vector<std::string> files;  // the new folder's entries, track 1 first
  } cases[] = {
      {"no audio files", empty, plat::IDOK, {IDS_MISC_NO_MEDIA_FILES}, plat::FALSE, {}},
      {"another album's folder, refused", two, plat::IDCANCEL, {IDS_MISC_OTHER_ALBUM}, plat::FALSE, {}},
      {"another album's folder, then fewer files", two, plat::IDOK, {IDS_MISC_OTHER_ALBUM, IDS_MISC_FEWER_FILES},
       plat::TRUE, {"01 Tone.mp3", "02 Tone.mp3"}},
      {"more files than tracks, refused", five, plat::IDCANCEL, {IDS_MISC_MORE_FILES}, plat::FALSE, {}},
      {"more files than tracks, reviewed", five, plat::IDOK, {IDS_MISC_MORE_FILES}, plat::TRUE,
       {"01 Tone.mp3", "02 Tone.mp3", "03 Tone.mp3"}},
  };
  // The position in this array is what `which` selects below, so the order here and the chain of
  // conditions there must change together. For two files and three tracks the numbers are files,
  // tracks and linked tracks: 2, 3, 2.
  const std::string expected[] = {
      plat::FormatPlaceholders(plat::LoadString(IDS_MISC_NO_MEDIA_FILES), empty),
      plat::FormatPlaceholders(plat::LoadString(IDS_MISC_OTHER_ALBUM), two),
      plat::FormatPlaceholders(plat::LoadString(IDS_MISC_FEWER_FILES), "2", "3", "2"),
      plat::FormatPlaceholders(plat::LoadString(IDS_MISC_MORE_FILES), "5", "3"),
  };
  for (const Case& c : cases) {
    CMiscPage* page = Open({kFolderAlbum});
    ASSERT_NE(page, nullptr);
    vlmtest::RecordingResponder answers(c.answer);
    // The review of more files than tracks offers the first ones in scan order; OK takes them.
    bool reviewed = false;
    // Has to be armed before AttachFolder, which returns only after the modal review has been
    // closed.
    auto review = vlmtest::AnswerNextModal([&reviewed](QWidget* dialog) {
      reviewed = true;
      vlmtest::Click(dialog, plat::IDOK);
    });
    EXPECT_EQ(page->AttachFolder(c.folder), c.attached) << c.what;
    // Disarms the hook. In cases without a review it hasn't fired, and it must not answer a later
    // dialog through a reference to this round's `reviewed`.
    review->answer = nullptr;
    // The review is expected only for more files than tracks, and only after the question was
    // accepted.
    EXPECT_EQ(reviewed, c.asked.back() == IDS_MISC_MORE_FILES && c.answer == plat::IDOK) << c.what;
    ASSERT_EQ(answers.requests.size(), c.asked.size()) << c.what;
    for (std::size_t i = 0; i < c.asked.size(); ++i) {
      const auto id = c.asked[i];
      const std::size_t which = id == IDS_MISC_NO_MEDIA_FILES ? 0 : id == IDS_MISC_OTHER_ALBUM ? 1
                                : id == IDS_MISC_FEWER_FILES  ? 2
                                                              : 3;
      EXPECT_EQ(answers.requests[i].text, expected[which]) << c.what;
    }
    std::vector<std::string> names;
    // With 5 files and 3 tracks the accepted review keeps the first three, so the list is as long
    // as the album and not as the folder. In refused cases it must be empty.
    for (const auto& file : page->FolderState().newFiles) {
      names.push_back(file.name);
      EXPECT_GT(file.size, 0) << c.what;
      EXPECT_EQ(file.bitRate, 128) << c.what;
    }
    EXPECT_EQ(names, c.files) << c.what;
    Close();
  }
}

// A count of one is told in the singular: never "1 audio files" or "the first 1 tracks".
TEST_F(FolderPageTest, TheAttachQuestionsSayOneFileAndOneTrackInTheSingular) {
  struct Case {
    const char* what;
    int files;
    int tracks;
    // Written out in full instead of being built from the resources, because here the wording
    // itself is under test.
    std::string question;
  } cases[] = {
      {"one file, three tracks", 1, 3,
       "The folder holds one audio file but the album has 3 tracks. Only the first track will be linked to the file. "
       "Continue?"},
      {"two files, three tracks", 2, 3,
       "The folder holds 2 audio files but the album has 3 tracks. Only the first 2 tracks will be linked to files. "
       "Continue?"},
      {"three files, one track", 3, 1,
       "The folder holds 3 audio files but the album has only one track. Continue and choose the file for it?"},
      {"three files, two tracks", 3, 2,
       "The folder holds 3 audio files but the album has only 2 tracks. Continue and choose the files' order?"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string folder = Tones("Counts" + std::to_string(++n), c.files);
    // Each case gets its own folder and album: n = 1 gives id 0x00A10166, n = 4 gives 0x00A10466.
    // Track counts of earlier cases thus can't leak into later ones.
    const plat::DWORD id = kFolderAlbum + 0x100 * static_cast<plat::DWORD>(n);
    Album(id, c.tracks);
    CMiscPage* page = Open({id});
    ASSERT_NE(page, nullptr) << c.what;
    // Refusing ends the attach at its first question, so no review dialog opens and exactly one
    // request is recorded.
    vlmtest::RecordingResponder answers(plat::IDCANCEL);
    EXPECT_EQ(page->AttachFolder(folder), plat::FALSE) << c.what;
    ASSERT_EQ(answers.requests.size(), 1u) << c.what;
    EXPECT_EQ(answers.requests[0].text, c.question) << c.what;
    Close();
  }
}

// Two albums are edited as one here. The folder label shows what their paths share, the status
// adds up the files of both, and Remove has to reach each track of each album.
TEST_F(FolderPageTest, SeveralAlbumsShowTheirCommonParentAndRemoveClearsEveryTrackAndTheFolderProfiles) {
  const std::string a = Tones("Music/A", 2);
  const std::string b = Tones("Music/B", 1);
  Album(kFolderAlbum, 2, a, {"01 Tone.mp3", "02 Tone.mp3"});
  Album(kFolderOtherAlbum, 1, b, {"01 Tone.mp3"});
  ASSERT_TRUE(WriteFolderIniId(a, kFolderPageSection, kFolderAlbum));
  ASSERT_TRUE(WriteFolderIniId(b, kFolderPageSection, 0x12345678));  // names another record: stays

  CMiscPage* page = Open({kFolderAlbum, kFolderOtherAlbum});
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Shown(IDC_MISC_FOLDER), env_.path("Music").string() + "/...");
  EXPECT_TRUE(page->FolderState().partial);
  // The tones are added up from disk and limited to .mp3, since both folders have had an ini entry
  // written by now. The catalog says 1000 bytes per track, so a match shows that the check
  // measured the files.
  std::uint64_t total = 0;
  for (const auto& folder : {a, b})
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".mp3") total += entry.file_size();
  EXPECT_EQ(Shown(IDC_MISC_STATUS), SizeStatus(total));

  ClickOn(IDC_MISC_REMOVE_FOLDER);
  // The label is cleared at the click, before anything is committed with OK.
  EXPECT_EQ(Shown(IDC_MISC_FOLDER), "");
  PressOk();
  ASSERT_TRUE(vlmtest::PumpUntil([this] { return !sheet_->GetWidget()->isVisible(); }));
  Close();

  const auto stored = Dump({Field('t', kFolderAlbum, album_fields::kPath, 0),
                            Field('t', kFolderAlbum, album_fields::kTrackFileName, 2),
                            Field('i', kFolderAlbum, album_fields::kTrackSize, 2),
                            Field('i', kFolderAlbum, album_fields::kTrackBitRate, 1),
                            Field('t', kFolderOtherAlbum, album_fields::kPath, 0),
                            Field('t', kFolderOtherAlbum, album_fields::kTrackFileName, 1)});
  EXPECT_EQ(stored, (std::vector<std::string>{"", "", "0", "0", "", ""}));
  // The entry of folder a named the album being detached and is gone; b's entry names a different
  // record and keeps its value.
  EXPECT_FALSE(ReadFolderIniId(a, kFolderPageSection).has_value());
  EXPECT_EQ(ReadFolderIniId(b, kFolderPageSection), 0x12345678u);
}

TEST_F(FolderPageTest, AlbumsWithoutACommonParentShowTheMarkerInGreyAndCannotChooseAFolder) {
  // One absolute path and one that begins with a label in percent signs have no leading folder in
  // common, so not even a parent can be shown.
  Album(kFolderAlbum, 1, "/srv/one/A", {"1.wav"});
  Album(kFolderOtherAlbum, 1, "%DISC%/B", {"1.wav"});
  CMiscPage* page = Open({kFolderAlbum, kFolderOtherAlbum});
  ASSERT_NE(page, nullptr);
  const std::string marker = set_->GetMarker();
  EXPECT_EQ(Shown(IDC_MISC_FOLDER), marker);
  auto* folder = vlmtest::Control<QLabel>(sheet_->GetWidget(), IDC_MISC_FOLDER);
  // Grey is checked against the sheet's own colour for disabled text, so the test holds under any
  // colour scheme.
  EXPECT_EQ(folder->palette().color(QPalette::WindowText),
            sheet_->GetWidget()->palette().color(QPalette::Disabled, QPalette::WindowText));
  // Choosing is blocked without a common parent, but Remove stays available because it needs no
  // shared path.
  EXPECT_FALSE(vlmtest::Control<QPushButton>(sheet_->GetWidget(), IDC_MISC_CHOOSE_FOLDER)->isEnabled());
  EXPECT_TRUE(vlmtest::Control<QPushButton>(sheet_->GetWidget(), IDC_MISC_REMOVE_FOLDER)->isEnabled());
  // The media label comes from a label-form folder: one album has one, the other none.
  EXPECT_EQ(Shown(IDC_MISC_MEDIA_LABEL), marker);
  EXPECT_EQ(vlmtest::Control<QLabel>(sheet_->GetWidget(), IDC_MISC_MEDIA_LABEL)->palette().color(QPalette::WindowText),
            sheet_->GetWidget()->palette().color(QPalette::Disabled, QPalette::WindowText));
  Close();
  Open({kFolderOtherAlbum});
  // With the second album alone there is nothing to differ from, and the label is the part between
  // the percent signs: "%DISC%/B" gives "DISC".
  EXPECT_EQ(Shown(IDC_MISC_MEDIA_LABEL), "DISC");
}

// Closes the sheet without waiting for the check, in five rounds, to vary how far the worker has
// got. It must end normally even though its page is gone.
TEST_F(FolderPageTest, ASheetClosedWhileItsCheckRunsLetsTheWorkerFinishAlone) {
  const std::string folder = Tones("Album", 2);
  Album(kFolderAlbum, 2, folder, {"01 Tone.mp3", "02 Tone.mp3"});
  for (int round = 0; round < 5; ++round) {
    CMiscPage* page = Open({kFolderAlbum}, false);
    ASSERT_NE(page, nullptr);
    // A handle of the test's own, taken before Close(). The page is destroyed there, so `page`
    // must not be used afterwards, while the thread can still be waited for.
    const plat::ThreadHandle worker = page->ScanThread();
    ASSERT_TRUE(worker.IsValid());
    // Rounds 1 and 3 delete the folder as well; the end of the loop makes it again, so that the
    // next round starts with real files.
    if (round % 2) fs::remove_all(folder);  // the folder may vanish under the worker too
    Close();
    EXPECT_EQ(worker.Wait(plat::INFINITE), plat::WAIT_OBJECT_0);
    // Starts at 1 so that a call that leaves the value alone can't pass for the expected exit code
    // 0.
    plat::DWORD code = 1;
    EXPECT_TRUE(worker.GetExitCode(&code));
    EXPECT_EQ(code, 0u);
    if (round % 2) Tones("Album", 2);
  }
}

TEST_F(FolderPageTest, TheCharacterSetIsChosenFromTheListAndLeftAloneWhereTheAlbumsDiffer) {
  Album(kFolderAlbum, 1);
  Album(kFolderOtherAlbum, 1);
  // Gives the albums different values, 3 and 5, so that the combo box has no common value to show.
  for (auto [id, row] : {std::pair{kFolderAlbum, 3}, std::pair{kFolderOtherAlbum, 5}}) {
    CRecordRef ref;
    ASSERT_EQ(db_->GetRecord(kAlbumRecordKind, id, 0, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
    ref.SetInt(kMiscFieldCharSet, 0, row);
    ASSERT_EQ(ref.record->Save(), plat::S_OK);
  }
  CMiscPage* page = Open({kFolderAlbum, kFolderOtherAlbum});
  ASSERT_NE(page, nullptr);
  auto* combo = vlmtest::Control<QComboBox>(sheet_->GetWidget(), IDC_MISC_CHARSET);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->currentIndex(), -1) << "the albums differ";
  PressOk();
  ASSERT_TRUE(vlmtest::PumpUntil([this] { return !sheet_->GetWidget()->isVisible(); }));
  Close();
  // OK with no selection must write nothing: a page that stored the index -1, or one value for
  // both, would show up here.
  EXPECT_EQ(Dump({Field('i', kFolderAlbum, kMiscFieldCharSet, 0), Field('i', kFolderOtherAlbum, kMiscFieldCharSet, 0)}),
            (std::vector<std::string>{"3", "5"}));

  page = Open({kFolderAlbum});
  ASSERT_NE(page, nullptr);
  combo = vlmtest::Control<QComboBox>(sheet_->GetWidget(), IDC_MISC_CHARSET);
  EXPECT_EQ(combo->currentData().toInt(), 3);
  combo->setFocus(Qt::TabFocusReason);
  // Chosen by keyboard as a user would do it: Home moves to the first entry, whose data is 0.
  // Focus is set first so that the combo box is ready for the key.
  QTest::keyClick(combo, Qt::Key_Home);
  EXPECT_EQ(combo->currentData().toInt(), 0) << "the catalog's default";
  PressOk();
  ASSERT_TRUE(vlmtest::PumpUntil([this] { return !sheet_->GetWidget()->isVisible(); }));
  Close();
  EXPECT_EQ(Dump({Field('i', kFolderAlbum, kMiscFieldCharSet, 0)}), (std::vector<std::string>{"0"}));
}

// Checks how a menu choice turns into a stored code. An album whose own default is the chosen type
// gets 0, and any other gets the code itself.
TEST_F(FolderPageTest, TheMediaTypeMenuStoresZeroForEachAlbumsOwnDefault) {
  constexpr plat::DWORD kCdAlbum = 0x4F0A3B0C;  // its kind's default is code 1, the first entry
  Album(kCdAlbum, 1);
  Album(kFolderAlbum, 1);  // a media-folder album: code 4
  CMiscPage* page = Open({kCdAlbum});
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->MediaTypeSelection(), 0) << "no media type stored: the kind's default, code 1";
  EXPECT_FALSE(vlmtest::Control<QLabel>(sheet_->GetWidget(), IDC_MISC_MEDIA_PICTURE)->pixmap().isNull());
  Close();

  struct Case {
    const char* what;
    std::vector<plat::DWORD> ids;
    // The menu's answer counts from 1 and the selection from 0, so answer 7 gives selection 6. An
    // answer of 0 stands for a dismissed menu.
    plat::UINT answer;
    int selection;
    std::vector<std::string> stored;  // per album, in `ids` order
  } cases[] = {
      {"vinyl for both", {kCdAlbum, kFolderAlbum}, 2, 1, {"6", "6"}},
      {"the folder's own default", {kCdAlbum, kFolderAlbum}, 7, 6, {"4", "0"}},
      {"the CD's own default", {kCdAlbum, kFolderAlbum}, 1, 0, {"0", "1"}},
      {"each its own default", {kCdAlbum, kFolderAlbum}, kMiscMediaMenuDefault, kMiscMediaDefault, {"0", "0"}},
      // Their stored defaults differ in the menu: nothing is selected, and nothing written.
      {"a dismissed menu changes nothing", {kCdAlbum, kFolderAlbum}, 0, kMiscMediaNone, {"0", "0"}},
  };
  // The cases share the same two albums and each commits, so their order matters. The last one
  // expects "0" twice because the case before it left both albums at their defaults.
  for (const Case& c : cases) {
    page = Open(c.ids);
    ASSERT_NE(page, nullptr) << c.what;
    page->ChooseMediaType(c.answer);
    EXPECT_EQ(page->MediaTypeSelection(), c.selection) << c.what;
    PressOk();
    ASSERT_TRUE(vlmtest::PumpUntil([this] { return !sheet_->GetWidget()->isVisible(); })) << c.what;
    Close();
    std::vector<std::string> fields;
    // For answer 7, code 4, the CD album stores "4" while the folder album, whose default that is,
    // stores "0".
    for (plat::DWORD id : c.ids) fields.push_back(Field('i', id, kMiscFieldMediaType, 0));
    EXPECT_EQ(Dump(fields), c.stored) << c.what;
  }
}

}  // namespace
