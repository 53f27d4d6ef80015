// The disc property sheet over real catalogs, with fixture pages that edit one field each through
// the sheet's edit set: the page set, commit on OK (with its batch and its failures), navigation
// with F7 / F8, the tab marks on the painted tab bar, dragging files, remembered tabs and the
// lookup values.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QUrl>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "settings_catalog_fixture.h"
#include "disc_sheet_fixture.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/property_sheet.h"
#include "sheets/disc_sheet_model.h"
#include "vlmapi/artist_alias_updater.h"
#include "vlmapi/lookup_lists.h"
#include "vlmapi/lookup_value_provider.h"
#include "vlmapi/prompts.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/value_sink.h"
#include "vlmtest/forwarding_database.h"
#include "vlmtest/ui_support.h"
#include "vlmtest/write_fault.h"

using namespace sheettest;
using vlmapi::CDiscPropSheet;
using vlmapi::DiscSheetPageRole;
using vlmapi::DiscSheetParams;

namespace {

VLM_USE_QT_APPLICATION();

constexpr plat::DWORD kTitle = vlmapi::kFieldTitle;

// A sink that keeps what it is given.
class ListSink : public vlmapi::CValueSink {
 public:
  // Returns the position of the new value in `values`, so the first one added gets 0. The second
  // argument is ignored, since the tests compare texts alone.
  int AddValue(const char* text, plat::DWORD) override {
    values.emplace_back(text);
    return static_cast<int>(values.size()) - 1;
  }
  void Reset() override { values.clear(); }
  // The size hint has no use here: the vector grows as values arrive.
  void Reserve(int, int) override {}
  std::vector<std::string> values;
};

// Stands in front of a real catalog and counts (or fails) its batches.
class BatchWatch final : public vlmtest::ForwardingDatabase<BatchWatch> {
 public:
  using ForwardingDatabase::ForwardingDatabase;
  static plat::ComPtr<tarvik::ICatalogDatabase> Over(tarvik::ICatalogDatabase* real, BatchWatch** watch) {
    plat::ComPtr<tarvik::ICatalogDatabase> db;
    // The caller gets two views of one object: the returned pointer owns a reference, while
    // `watch` is a plain pointer that holds none. A test must therefore keep the returned pointer
    // for as long as it reads the log through `watch`.
    CreateObject(tarvik::IID_ICatalogDatabase, db.ReleaseAndGetVoidAddressOf(), real);
    *watch = static_cast<BatchWatch*>(db.Get());
    return db;
  }
  // Only the outermost batch is logged: each save holds one of its own too, nested in the sheet's.
  plat::HRESULT BeginBatch() override {
    // The entry is made before the outcome is known, so a refused attempt leaves a "begin" with no
    // "end" after it. The depth rises on success alone, which keeps it at 0 after a refusal and
    // lets the next attempt be logged as an outermost one.
    if (depth_ == 0) log.push_back("begin");
    const plat::HRESULT hr = plat::FAILED(beginResult) ? beginResult : ForwardingDatabase::BeginBatch();
    if (plat::SUCCEEDED(hr)) ++depth_;
    return hr;
  }
  // Counts down before it looks, so the call that brings the depth back to 0 writes the "end". It
  // has to answer a BeginBatch that succeeded, because a refused one did not raise the depth. The
  // log shows the call, not whether the real catalog's EndBatch succeeded.
  plat::HRESULT EndBatch() override {
    if (--depth_ == 0) log.push_back("end");
    return ForwardingDatabase::EndBatch();
  }

  std::vector<std::string> log;
  int depth_ = 0;
  // While this holds a failure code, BeginBatch returns it and the real catalog is not asked at
  // all. A success code lets the call through, and the real catalog's own result is returned.
  plat::HRESULT beginResult = plat::S_OK;
};

// The tests work on `db_` through the sheet and check the outcome with Stored, which goes back to
// the file. Params builds the sheet's parameters from the fixture's database and settings, and
// tests that need another database replace that member before they build the sheet.
class DiscSheetTest : public apitest::PageCatalogTest {
 protected:
  void Albums(const std::vector<AlbumValues>& albums) {
    for (const AlbumValues& a : albums) ASSERT_EQ(MakeAlbum(db_.Get(), a), plat::S_OK) << a.id;
  }

  // The defaults of -1 are what the tests over whole discs use; a sheet over tracks gets a
  // zero-based track index and the number of tracks, as in Params(2, 10) for track 3 of 10.
  DiscSheetParams Params(int track = -1, int trackCount = -1, plat::DWORD flags = 0) {
    DiscSheetParams p;
    p.database = db_.Get();
    p.settings = settings_.get();
    p.trackIndex = track;
    p.trackCount = trackCount;
    p.flags = flags;
    return p;
  }

  // Shows the sheet as a window of its own, active, so that its keys reach it.
  static void Show(CDiscPropSheet& sheet) {
    ASSERT_TRUE(sheet.CreateModeless());
    QWidget* w = sheet.GetWidget();
    w->show();
    w->activateWindow();
    // Activation is a request that the window system answers later. The wait runs the event loop
    // until the window is active, and a time-out fails here rather than at some later key press.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  }

  // What another database object reads from the catalog file.
  std::string Stored(plat::DWORD id, plat::DWORD code, int index = 0) {
    // A fresh database object is opened on each call, so the answer cannot come from values that
    // `db_` or the edit set still hold in memory. Index 0 reads the album and index n its nth
    // track. If the file cannot be opened, the text returned matches no expected value and shows
    // up in the failure message.
    auto other = OpenCatalog("catalog.tkb", plat::TRUE);
    return other ? StoredText(other.Get(), id, code, index) : "<not opened>";
  }

  static std::vector<std::string> Titles(CDiscPropSheet& sheet) {
    std::vector<std::string> titles;
    for (int i = 0; i < sheet.GetPageCount(); ++i) titles.push_back(sheet.GetPage(i)->GetTitle());
    return titles;
  }
};

// Two records are required before the flag or the set counts. One disc of a set of two gives
// false, because recordCount is 1; two discs of no set give false with flags 0 and true with
// 0x200.
bool Several(const vlmapi::DiscSheetContext& c) { return c.recordCount >= 2 && ((c.flags & 0x200) || c.volumeSet); }
// The exact opposite of Several, so a table holding one page under each condition shows one of the
// two, not both and not neither.
bool NotSeveral(const vlmapi::DiscSheetContext& c) { return !Several(c); }

}  // namespace

TEST_F(DiscSheetTest, EachModeShowsThePagesOfItsTableThatItsConditionsWantAsChildrenOfTheSheet) {
  // The first two albums share title, artist and a disc count of 2, which makes them one set. The
  // third has another title and no disc count, so pairing it with the first gives two records
  // without a set.
  Albums({{0x101, {{kTitle, "One"}, {vlmapi::kFieldArtist, "X"}}, {{vlmapi::kFieldDiscsInSet, 2}}, {"a", "b"}},
          {0x201, {{kTitle, "One"}, {vlmapi::kFieldArtist, "X"}}, {{vlmapi::kFieldDiscsInSet, 2}}, {"c"}},
          {0x301, {{kTitle, "Other"}}, {}, {}}});
  // The first list is the table for discs, the second the one for tracks. Volumes and Tracks stand
  // under opposite conditions, so a row shows which way the condition went by which of the two
  // appears.
  PageTables tables({FieldPageSpec("General", kTitle, DiscSheetPageRole::kGeneral),
                     FieldPageSpec("Volumes", kTitle, DiscSheetPageRole::kOther, Several),
                     FieldPageSpec("Tracks", kTitle, DiscSheetPageRole::kTracks, NotSeveral),
                     FieldPageSpec("Cover", kTitle, DiscSheetPageRole::kCover)},
                    {FieldPageSpec("Track", kTitle, DiscSheetPageRole::kGeneral), FieldPageSpec("Lyrics", kTitle)});
  struct Case {
    const char* what;
    std::vector<plat::DWORD> ids;
    std::vector<vlmapi::TrackRef> selection;
    int track;
    plat::DWORD flags;
    std::vector<std::string> pages;
    // Whether the sheet answers for its general and cover pages. It is false for the track row
    // although the page "Track" carries the general role: in that mode the role is not kept.
    bool rolesKept;
  };
  const Case cases[] = {
      {"one disc", {0x101}, {}, -1, 0, {"General", "Tracks", "Cover"}, true},
      {"two discs of one set", {0x101, 0x201}, {}, -1, 0, {"General", "Volumes", "Cover"}, true},
      {"two discs of no set", {0x101, 0x301}, {}, -1, 0, {"General", "Tracks", "Cover"}, true},
      {"two discs of no set, asked for the volumes page", {0x101, 0x301}, {}, -1, 0x200,
       {"General", "Volumes", "Cover"}, true},
      {"a track", {0x101}, {{0, 1}}, 1, 0, {"Track", "Lyrics"}, false},
  };
  for (const Case& c : cases) {
    TestEditSet set;
    ASSERT_TRUE(set.Open(db_.Get(), c.ids, c.selection)) << c.what;
    DiscSheetParams params = Params(c.track, 2, c.flags);
    CDiscPropSheet sheet(&params, &set);
    EXPECT_EQ(Titles(sheet), c.pages) << c.what;
    EXPECT_EQ(sheet.GetGeneralPage() != nullptr, c.rolesKept) << c.what;
    EXPECT_EQ(sheet.GetCoverPage() != nullptr, c.rolesKept) << c.what;
    Show(sheet);
    QWidget* window = sheet.GetWidget();
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
      // A page is made active before its widget is asked for, so that the widget has been created
      // by then.
      sheet.SetActivePage(i);
      QWidget* face = sheet.GetPage(i)->GetWidget();
      ASSERT_NE(face, nullptr) << c.what << " page " << i;
      // Two checks are needed. The first rules out a page that floats as a window of its own; the
      // second ties it to this sheet's window and not to some other parent.
      EXPECT_FALSE(face->isWindow()) << c.what << " page " << i;
      EXPECT_TRUE(window->isAncestorOf(face)) << c.what << " page " << i;
    }
    // The Apply button is looked up and dereferenced, so it has to exist in the window; the rule
    // is that it stays hidden.
    EXPECT_FALSE(vlmtest::Control<QWidget>(window, plat::ID_APPLY_NOW)->isVisible()) << "no Apply: " << c.what;
    sheet.DestroyDialog();
  }
}

TEST_F(DiscSheetTest, OkAppliesEveryPageAndCommitsBeforeTheSheetEnds) {
  Albums({{0x101, {{kTitle, "Old title"}, {vlmapi::kFieldArtist, "Old artist"}}, {}, {}}});
  PageTables tables({FieldPageSpec("Title", kTitle), FieldPageSpec("Artist", vlmapi::kFieldArtist)});
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {0x101}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  // The function runs while the modal loop is running, and RunModal returns once the sheet has
  // ended. The last step must therefore end the sheet, here by clicking OK.
  const plat::INT_PTR result = vlmtest::RunModal(sheet, [&] {
    FieldPageAt(sheet, 0)->Edit()->setText("New title");
    sheet.SetActivePage(1);
    FieldPageAt(sheet, 1)->Edit()->setText("New artist");
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(result, plat::IDOK);
  // Saved by the time DoModal answers: another reader of the file sees both.
  EXPECT_EQ(Stored(0x101, kTitle), "New title");
  EXPECT_EQ(Stored(0x101, vlmapi::kFieldArtist), "New artist");
  // Clean state after OK shows that the commit took both edits along and that no second save is
  // waiting.
  EXPECT_FALSE(set.IsAnyDirty()) << "committed once, nothing left to save";
}

TEST_F(DiscSheetTest, APageThatRefusesToApplyKeepsTheSheetOpenAndNothingIsSaved) {
  Albums({{0x101, {{kTitle, "Old title"}}, {}, {}}});
  PageTables tables({FieldPageSpec("Title", kTitle), FieldPageSpec("Refuses", vlmapi::kFieldArtist)});
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {0x101}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  Show(sheet);
  FieldPageAt(sheet, 0)->Edit()->setText("New title");
  sheet.SetActivePage(1);
  // The refusing page stands after the edited one on purpose. If the sheet committed page by page,
  // the new title would already be in the file when the refusal came; finding "Old title" there
  // shows that no commit starts before the pages have agreed.
  FieldPageAt(sheet, 1)->applyOk = false;
  EXPECT_FALSE(sheet.PressButton(plat::PSBTN_OK));
  EXPECT_TRUE(sheet.GetWidget()->isVisible());
  EXPECT_EQ(Stored(0x101, kTitle), "Old title");
  sheet.DestroyDialog();
}

TEST_F(DiscSheetTest, AFailedCommitSaysWhyKeepsTheSheetOpenWithItsEditsAndTheNextOkSavesThem) {
  Albums({{0x101, {{kTitle, "Old title"}}, {}, {}}, {0x201, {{kTitle, "Other"}}, {}, {}}});
  BatchWatch* watch = nullptr;
  plat::ComPtr<tarvik::ICatalogDatabase> watched = BatchWatch::Over(db_.Get(), &watch);
  // The refusal is in place before the sheet is built, and both the edit set and the parameters
  // below use the watched database. If either were given `db_` instead, its batch would go round
  // the watch and neither be refused nor logged.
  watch->beginResult = plat::E_ACCESSDENIED;
  PageTables tables({FieldPageSpec("Title", kTitle)});
  TestEditSet set;
  ASSERT_TRUE(set.Open(watched.Get(), {0x101, 0x201}));
  DiscSheetParams params = Params();
  params.database = watched.Get();
  CDiscPropSheet sheet(&params, &set);
  Show(sheet);
  FieldPageAt(sheet, 0)->Edit()->setText("Both");
  {
    // Answers message boxes with OK and keeps what they said, since nobody is there to close them.
    // The block limits it to this one press of OK.
    vlmtest::RecordingResponder boxes(plat::IDOK);
    EXPECT_FALSE(sheet.PressButton(plat::PSBTN_OK));
    // ASSERT rather than EXPECT, because the next line reads the first request and must not run on
    // an empty list.
    ASSERT_EQ(boxes.requests.size(), 1u) << "the failure is told once";
    EXPECT_NE(boxes.requests[0].text.find("could not be saved"), std::string::npos) << boxes.requests[0].text;
  }
  EXPECT_TRUE(sheet.GetWidget()->isVisible()) << "the sheet stays open";
  EXPECT_EQ(FieldPageAt(sheet, 0)->Edit()->text(), QStringLiteral("Both")) << "with the edit in place";
  // One "begin" and no "end": after the refusal the sheet neither tries again nor closes a batch
  // it did not get.
  EXPECT_EQ(watch->log, (std::vector<std::string>{"begin"}));
  EXPECT_EQ(Stored(0x101, kTitle), "Old title");

  // The cause is gone: the same OK saves what was kept.
  watch->beginResult = plat::S_OK;
  // Emptied so that the next comparison sees the second attempt alone, without the "begin" of the
  // refused one.
  watch->log.clear();
  EXPECT_TRUE(sheet.PressButton(plat::PSBTN_OK));
  // With two records the saves open batches inside the sheet's own, so the depth goes 1, 2, 1, 2,
  // 1, 0. The log is written on leaving and reaching 0 alone, which gives a single pair.
  EXPECT_EQ(watch->log, (std::vector<std::string>{"begin", "end"}));
  EXPECT_EQ(Stored(0x101, kTitle), "Both");
  EXPECT_EQ(Stored(0x201, kTitle), "Both");
  sheet.DestroyDialog();
}

// Every save holds the catalog's lock from its re-read to its write; several records or tracks are
// saved inside the one batch of the sheet.
TEST_F(DiscSheetTest, OkCommitsUnderOneHoldOfTheCatalogsLockHoweverManyRecordsOrTracksAreEdited) {
  Albums({{0x101, {{kTitle, "A"}}, {}, {"t1", "t2", "t3"}}, {0x201, {{kTitle, "B"}}, {}, {}}});
  struct Case {
    const char* what;
    std::vector<plat::DWORD> ids;
    std::vector<vlmapi::TrackRef> selection;
    std::vector<std::string> batches;
  };
  const Case cases[] = {
      {"one disc", {0x101}, {}, {"begin", "end"}},
      {"one track", {0x101}, {{0, 1}}, {"begin", "end"}},
      {"two tracks", {0x101}, {{0, 0}, {0, 2}}, {"begin", "end"}},
      {"two discs", {0x101, 0x201}, {}, {"begin", "end"}},
  };
  for (const Case& c : cases) {
    BatchWatch* watch = nullptr;
    plat::ComPtr<tarvik::ICatalogDatabase> watched = BatchWatch::Over(db_.Get(), &watch);
    // The same page stands in both tables, so rows over discs and rows over tracks can run through
    // the same steps.
    PageTables tables({FieldPageSpec("Title", kTitle)}, {FieldPageSpec("Title", kTitle)});
    TestEditSet set;
    ASSERT_TRUE(set.Open(watched.Get(), c.ids, c.selection));
    DiscSheetParams params = Params(c.selection.empty() ? -1 : c.selection[0].track, 3);
    params.database = watched.Get();
    CDiscPropSheet sheet(&params, &set);
    Show(sheet);
    // The row's own name is typed as the title. As the rows share one catalog, a distinct text in
    // each makes sure that the value read back was stored by this row and is not left over from
    // the one before.
    FieldPageAt(sheet, 0)->Edit()->setText(c.what);
    EXPECT_TRUE(sheet.PressButton(plat::PSBTN_OK)) << c.what;
    EXPECT_EQ(watch->log, c.batches) << c.what;
    // Selections count tracks from 0, while stored texts keep index 0 for the album. For the row
    // with tracks 0 and 2, the last selected track is 2 and is read at index 3; a row without a
    // selection reads the album at 0. Checking the last track shows that the save reached the end
    // of the selection.
    const int index = c.selection.empty() ? 0 : c.selection.back().track + 1;
    EXPECT_EQ(Stored(0x101, kTitle, index), c.what);
    sheet.DestroyDialog();
  }
}

// OK and the track command store the sheet's edits and the sort names its pages chose under one
// hold of the catalog's lock, for one album as for two: when the disk fills or the device fails
// from any write of that save on, the sheet says so in full, naming the cause, and stays open,
// and the file holds none of it; once writes pass, the same command stores everything. As for
// the catalog's own locks, the writes after its commit cannot take it back, and the flush of the
// commit's last write leaves the outcome in doubt (the file holds all of it, not a part).
TEST_F(DiscSheetTest, ASaveWhoseWritesFailFromAnyPointStoresNothingSaysWhyAndTheNextStoresAll) {
  // Stops at once when write faults are not available: the faulted runs below would then pass
  // without a single write having failed.
  ASSERT_TRUE(vlmtest::WriteFault::Active());
  PageTables tables({FieldPageSpec("Title", kTitle)});
  // The track command asks the user before it saves, so the prompt is answered with OK for the
  // whole test. The earlier responder is put back at the end.
  vlmapi::PromptResponder previous = vlmapi::SetPromptResponder([](vlmapi::CPromptDlg&) { return plat::IDOK; });
  struct Case {
    const char* what;
    std::vector<plat::DWORD> ids;
    bool trackCommand;  // the tracks page's play command, else OK
    int error;
    // The string resource that names the cause. Its text fills the placeholder of the commit
    // failure message, so each error must be reported with its own reason and not with a general
    // one.
    plat::UINT reason;
  } const cases[] = {
      {"OK on one album, the disk full", {0x101}, false, ENOSPC, 7619},
      {"OK on two albums, the device failing", {0x101, 0x201}, false, EIO, 7611},
      {"the track command, the disk full", {0x101}, true, ENOSPC, 7619},
      {"the track command, the device failing", {0x101}, true, EIO, 7611},
  };
  // `n` titles, then a word for the names.
  const auto expect = [](std::size_t n, const char* title, const char* names) {
    std::vector<std::string> out(n, title);
    out.push_back(names);
    return out;
  };
  // Each album's title, then whether the dictionary files the display name under the sort name,
  // as another database object reads the file.
  const auto stored = [&](const Case& c, const std::string& file) {
    auto reader = OpenCatalog(file, plat::TRUE);
    std::vector<std::string> out;
    for (plat::DWORD id : c.ids) out.push_back(StoredText(reader.Get(), id, kTitle));
    // The two outputs are needed for the call and not looked at afterwards. S_OK alone counts as
    // filed; any other result, failure or not, reads as "not filed".
    plat::DWORD artist = 0;
    plat::ComPtr<tarvik::ICatalogRecord> record;
    out.push_back(reader->FindArtist(vlmapi::kFieldArtist, u"Movers, The", 0, &artist,
                                     record.ReleaseAndGetAddressOf()) == plat::S_OK
                      ? "filed"
                      : "not filed");
    return out;
  };
  // What one try showed: whether the sheet ended, the messages, and the file afterwards.
  struct Try {
    bool ended = false;
    std::vector<std::string> told;
    std::vector<std::string> file;
  };
  // A new catalog `file` with the albums and the sheet over them, the title typed and the sort name
  // chosen; the command runs with the fault armed from write `from` on (-1: counting the writes),
  // and, when the sheet is still open, once more after the fault.
  const auto save = [&](const Case& c, const std::string& file, long from, Try* faulted, Try* again) {
    // Each run starts from a catalog of its own, so what a faulted run leaves in its file cannot
    // affect the next one.
    plat::ComPtr<tarvik::ICatalogDatabase> db = NewCatalog(file);
    for (plat::DWORD id : c.ids)
      ASSERT_EQ(MakeAlbum(db.Get(), {id, {{kTitle, "Old"}, {vlmapi::kFieldArtist, "The Movers"}}, {}, {"1", "2", "3"}}),
                plat::S_OK);
    TestEditSet set;
    ASSERT_TRUE(set.Open(db.Get(), c.ids));
    DiscSheetParams params = Params();
    params.database = db.Get();
    params.settings = nullptr;
    CDiscPropSheet sheet(&params, &set);
    Show(sheet);
    FieldPageAt(sheet, 0)->Edit()->setText("New");
    // The sort name goes in through the sheet's alias updater and not through the edit set. The
    // save thus has two sources to store, and a save that kept one and lost the other would show
    // in the file.
    sheet.GetAliasUpdater()->RecordSortName("The Movers", "Movers, The", 1);
    const auto command = [&](Try* t) {
      {
        // A new responder for each command, so `told` gets the messages of that try and none from
        // an earlier one.
        vlmtest::RecordingResponder boxes(plat::IDOK);
        if (c.trackCommand) {
          sheet.EndWithTrack(2);
        } else {
          sheet.PressButton(plat::PSBTN_OK);
        }
        for (const auto& box : boxes.requests) t->told.push_back(box.text);
      }
      // The sheet runs modeless here, so there is no result to read; a window that is no longer
      // visible is taken as ended.
      t->ended = !sheet.GetWidget()->isVisible();
    };
    // Counting stops before the file is read back, so opening another database object adds nothing
    // to the number. The count remains readable through Seen afterwards.
    if (from < 0) {
      vlmtest::WriteFault::Count();
      command(faulted);
      vlmtest::WriteFault::Off();
    } else {
      // Armed after the albums are made and the sheet is shown, so write 0 is the first write of
      // the command itself. The fault ends with this block, which lets the read below and the
      // second try run without it.
      const vlmtest::ScopedWriteFault fault(from, c.error);
      command(faulted);
    }
    // Read once the writes pass again.
    faulted->file = stored(c, file);
    // A sheet that ended has nothing left to try, and `again` then keeps its empty defaults. The
    // caller looks at it only for a sheet that stayed open.
    if (from >= 0 && !faulted->ended) {
      command(again);
      again->file = stored(c, file);
    }
    sheet.DestroyDialog();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // `c` refers into the array, so the pointer difference is the row number. The files come out
    // as "case0-count.tkb", "case0-k0.tkb", "case0-k1.tkb" and so on, without clashes between
    // rows.
    const std::string each = "case" + std::to_string(&c - cases) + "-";
    const std::vector<std::string> before = expect(c.ids.size(), "Old", "not filed");
    // For two albums this is {"New", "New", "filed"} and the state before is {"Old", "Old", "not
    // filed"}. Any mixture of the two equals neither, which is how a partial save is recognised.
    const std::vector<std::string> after = expect(c.ids.size(), "New", "filed");
    Try counted, unused;
    // A run without faults comes first. It proves that the command works when nothing fails, and
    // its number of writes sets how many failure points the loop has to try.
    save(c, each + "count.tkb", -1, &counted, &unused);
    const long writes = vlmtest::WriteFault::Seen();
    ASSERT_TRUE(counted.ended);
    ASSERT_EQ(counted.file, after);
    ASSERT_GT(writes, 0);
    const std::string said =
        plat::FormatPlaceholders(plat::LoadString(vlmapi::IDS_COMMIT_FAILED), plat::LoadString(c.reason));
    // The lowest failure point at which the save still succeeded. It starts at `writes`, meaning
    // none so far. Say there are 12 writes and the sheet ends for k = 10 and k = 11: the value
    // goes from 12 to 10 and stays there.
    long firstPassed = writes;
    std::vector<long> inDoubt;
    // For a given k the writes 0 to k - 1 pass and those from k on fail, so the loop moves the
    // start of the failure through the save one write at a time.
    for (long k = 0; k < writes; ++k) {
      SCOPED_TRACE("from write " + std::to_string(k) + " of " + std::to_string(writes));
      Try faulted, again;
      save(c, each + "k" + std::to_string(k) + ".tkb", k, &faulted, &again);
      if (faulted.ended) {
        // The text after << is evaluated only when the check fails, so front() is not called on an
        // empty list. The same holds for the similar checks below.
        EXPECT_TRUE(faulted.told.empty()) << faulted.told.front();
        EXPECT_EQ(faulted.file, after) << "stored when the sheet ended";
        firstPassed = std::min(firstPassed, k);
        continue;
      }
      // Failures have to come before successes. Once a run has ended the sheet for some k, the
      // point of no return lies before write k, and a later k that still reports a failure would
      // contradict it.
      EXPECT_LT(k, firstPassed) << "failed after a write that did not";
      EXPECT_EQ(faulted.told, std::vector<std::string>{said}) << "told once, in full";
      // A reported failure normally leaves the old state. If the file differs, it must hold the
      // complete new state, and the point is noted so that the check after the loop can judge
      // where it lies.
      if (faulted.file != before) {
        EXPECT_EQ(faulted.file, after) << "the failed save stored a part of it";
        inDoubt.push_back(k);
      }
      // The second try has to end the sheet and leave the full new state also where the first one
      // had already reached the file, so saving the same edits twice must do no harm.
      EXPECT_TRUE(again.ended) << "the command once writes pass";
      EXPECT_TRUE(again.told.empty()) << again.told.front();
      EXPECT_EQ(again.file, after);
    }
    // A value of 0 would mean that the save succeeded although its very first write failed, so the
    // failure had been swallowed.
    EXPECT_GT(firstPassed, 0) << "the first write failing failed nothing";
    // At most one point may be in doubt, and it must be the last one that reported a failure. With
    // the first success at k = 10, the only list accepted besides the empty one is {9}.
    EXPECT_TRUE(inDoubt.empty() || inDoubt == std::vector<long>{firstPassed - 1})
        << "in doubt after write " << inDoubt.front() << ", the first that passed is " << firstPassed;
  }
  vlmapi::SetPromptResponder(previous);
}

TEST_F(DiscSheetTest, SeveralRecordsShowTheMarkerWhereTheyDifferAndKeepTheirValuesWhenItComesBack) {
  // Titles "A" and "a" differ (texts compare exactly), yet the records form one set of discs.
  Albums({{0x101, {{kTitle, "A"}, {vlmapi::kFieldArtist, "Band"}}, {{vlmapi::kFieldDiscsInSet, 2}}, {}},
          {0x201, {{kTitle, "a"}, {vlmapi::kFieldArtist, "Band"}}, {{vlmapi::kFieldDiscsInSet, 2}}, {}}});
  PageTables tables({FieldPageSpec("Title", kTitle), FieldPageSpec("Artist", vlmapi::kFieldArtist)});
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {0x101, 0x201}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  Show(sheet);
  EXPECT_EQ(sheet.GetWidget()->windowTitle(), QStringLiteral("Properties of a Set of 2 Discs"));
  // The title page shows the marker because the two titles differ; the artist page below shows the
  // common value.
  EXPECT_EQ(FieldPageAt(sheet, 0)->Edit()->text(), QStringLiteral("(various)"));
  sheet.SetActivePage(1);
  EXPECT_EQ(FieldPageAt(sheet, 1)->Edit()->text(), QStringLiteral("Band"));
  FieldPageAt(sheet, 1)->Edit()->setText("Other band");
  EXPECT_TRUE(sheet.PressButton(plat::PSBTN_OK));
  // The title page was left alone, with the marker still in its field. Had OK stored that text,
  // both records would now be titled "(various)"; instead each keeps its own title while the
  // artist goes to both.
  EXPECT_EQ(Stored(0x101, kTitle), "A");
  EXPECT_EQ(Stored(0x201, kTitle), "a");
  EXPECT_EQ(Stored(0x101, vlmapi::kFieldArtist), "Other band");
  EXPECT_EQ(Stored(0x201, vlmapi::kFieldArtist), "Other band");
  sheet.DestroyDialog();
}

TEST_F(DiscSheetTest, F8OnTrackThreeOfTenCommitsItAndShowsTrackFourInThePagesInitialisedAgain) {
  std::vector<std::string> titles;
  for (int i = 1; i <= 10; ++i) titles.push_back("Song " + std::to_string(i));
  Albums({{0x101, {{kTitle, "Album"}}, {}, titles}});
  PageTables tables({}, {FieldPageSpec("Track", kTitle), FieldPageSpec("Other", vlmapi::kFieldArtist)});
  // The argument gives the edit set its navigation, without which the sheet has no previous and
  // next buttons and ignores both keys.
  TestEditSet set(true);
  ASSERT_TRUE(set.Open(db_.Get(), {0x101}, {{0, 2}}));
  DiscSheetParams params = Params(2, 10);
  CDiscPropSheet sheet(&params, &set);
  Show(sheet);
  // Both pages are visited so that both exist and have been initialised once. The counts of 2
  // after the move then stand for one start and one re-read.
  sheet.SetActivePage(1);
  sheet.SetActivePage(0);
  FieldPage* track = FieldPageAt(sheet, 0);
  FieldPage* other = FieldPageAt(sheet, 1);
  EXPECT_EQ(sheet.GetWidget()->windowTitle(), QStringLiteral("Properties of Track 3 of 10"));
  track->Edit()->setText("Song three");

  QTest::keyClick(sheet.GetWidget(), Qt::Key_F8);
  EXPECT_EQ(sheet.GetWidget()->windowTitle(), QStringLiteral("Properties of Track 4 of 10"));
  // The edit set counts from 0 and the caption from 1, so 3 here is the "Track 4 of 10" above.
  // Stored texts also count tracks from 1, so the edit to track 3 is read back at index 3.
  EXPECT_EQ(set.GetSingleTrack(), 3);
  EXPECT_EQ(Stored(0x101, kTitle, 3), "Song three") << "track 3 was committed before the move";
  EXPECT_EQ(track->inits, 2);
  EXPECT_EQ(other->inits, 2) << "every page that exists reads the new track";
  EXPECT_EQ(track->shown, "Song 4");
  EXPECT_TRUE(vlmtest::Control<QPushButton>(sheet.GetWidget(), vlmapi::ID_SHEET_PREVIOUS)->isEnabled());

  // A page that refuses stops the move, and nothing is committed.
  track->Edit()->setText("Song four");
  track->applyOk = false;
  QTest::keyClick(sheet.GetWidget(), Qt::Key_F7);
  EXPECT_EQ(set.GetSingleTrack(), 3);
  EXPECT_EQ(Stored(0x101, kTitle, 4), "Song 4");
  // The text "Song four" is still in the field from the refused move and is not typed again. The
  // next F7 has to commit that kept edit.
  track->applyOk = true;

  QTest::keyClick(sheet.GetWidget(), Qt::Key_F7);
  EXPECT_EQ(set.GetSingleTrack(), 2);
  EXPECT_EQ(Stored(0x101, kTitle, 4), "Song four");
  // Going back shows the text committed by the first move and not the original "Song 3", so the
  // page read the track anew.
  EXPECT_EQ(track->shown, "Song three");
  sheet.DestroyDialog();
}

TEST_F(DiscSheetTest, NavigationStopsAtTheEndsAndIsAbsentWithoutTheEditSetsNavigation) {
  Albums({{0x101, {{kTitle, "Album"}}, {}, {"1", "2", "3"}}});
  PageTables tables({}, {FieldPageSpec("Track", kTitle)});
  struct Case {
    const char* what;
    bool navigation;
    int track;
    Qt::Key key;
    int after;
    // Compared only when both buttons exist, so the values in the rows without navigation are
    // placeholders that no check reads.
    bool previousEnabled, nextEnabled;
  };
  const Case cases[] = {
      {"F8 on the last track", true, 2, Qt::Key_F8, 2, true, false},
      {"F7 on the first track", true, 0, Qt::Key_F7, 0, false, true},
      {"F8 without navigation", false, 1, Qt::Key_F8, 1, false, false},
      {"F7 without navigation", false, 1, Qt::Key_F7, 1, false, false},
  };
  for (const Case& c : cases) {
    TestEditSet set(c.navigation);
    ASSERT_TRUE(set.Open(db_.Get(), {0x101}, {{0, c.track}}));
    DiscSheetParams params = Params(c.track, 3);
    CDiscPropSheet sheet(&params, &set);
    Show(sheet);
    auto* previous = vlmtest::Control<QPushButton>(sheet.GetWidget(), vlmapi::ID_SHEET_PREVIOUS);
    auto* next = vlmtest::Control<QPushButton>(sheet.GetWidget(), vlmapi::ID_SHEET_NEXT);
    EXPECT_EQ(previous != nullptr, c.navigation) << c.what;
    if (previous && next) {
      EXPECT_EQ(previous->isEnabled(), c.previousEnabled) << c.what;
      EXPECT_EQ(next->isEnabled(), c.nextEnabled) << c.what;
    }
    // Taken before the key and compared after it: a stopped move must leave the pages alone, not
    // read the same track into them again and lose what was typed.
    const int inits = FieldPageAt(sheet, 0)->inits;
    QTest::keyClick(sheet.GetWidget(), c.key);
    EXPECT_EQ(set.GetSingleTrack(), c.after) << c.what;
    EXPECT_EQ(FieldPageAt(sheet, 0)->inits, inits) << c.what;
    EXPECT_TRUE(sheet.GetWidget()->isVisible()) << c.what;
    sheet.DestroyDialog();
  }
}

TEST_F(DiscSheetTest, NextInDiscModeCommitsAndMovesToTheDiscTheEditSetGoesTo) {
  Albums({{0x101, {{kTitle, "First"}}, {}, {}}, {0x201, {{kTitle, "Second"}, {vlmapi::kFieldCategory, "Classical"}}, {}, {}}});
  // The last argument asks for the kind of page that records layout changes, which the cast below
  // depends on. The empty condition puts no limit on when the page is shown.
  PageTables tables({FieldPageSpec("General", kTitle, DiscSheetPageRole::kGeneral, {}, true)});
  TestEditSet set(true);
  // The order in which the edit set moves between discs. The set opens on the first of them, so
  // one step forward takes its position from 0 to 1, which is also the last.
  set.discs = {0x101, 0x201};
  ASSERT_TRUE(set.Open(db_.Get(), {0x101}));
  DiscSheetParams params = Params(-1, -1, vlmapi::kDiscSheetLayoutLink);
  CDiscPropSheet sheet(&params, &set);
  Show(sheet);
  auto* page = dynamic_cast<LayoutPage*>(sheet.GetPage(0));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(sheet.GetFlags() & vlmapi::kDiscSheetClassical, 0u);
  auto* link = vlmtest::Control<QLabel>(sheet.GetWidget(), vlmapi::ID_SHEET_LAYOUT_LINK);
  ASSERT_NE(link, nullptr);
  // The link names the layout it would switch to, not the one in use: "Classical layout" while the
  // classical flag is off, and "Standard layout" once it is on.
  EXPECT_EQ(link->text(), QStringLiteral("Classical layout"));
  page->Edit()->setText("First, edited");

  vlmtest::Click(sheet.GetWidget(), vlmapi::ID_SHEET_NEXT);
  EXPECT_EQ(set.position, 1);
  EXPECT_EQ(Stored(0x101, kTitle), "First, edited");
  EXPECT_EQ(page->shown, "Second");
  // The second disc's category makes its layout classical: the sheet turns it on and says so.
  EXPECT_NE(sheet.GetFlags() & vlmapi::kDiscSheetClassical, 0u);
  EXPECT_EQ(link->text(), QStringLiteral("Standard layout"));
  ASSERT_FALSE(page->told.empty());
  // The last notice alone is compared, so the page may have been told other things while the sheet
  // opened.
  EXPECT_EQ(page->told.back(), std::make_pair(true, true));
  EXPECT_FALSE(vlmtest::Control<QPushButton>(sheet.GetWidget(), vlmapi::ID_SHEET_NEXT)->isEnabled());
  EXPECT_TRUE(vlmtest::Control<QPushButton>(sheet.GetWidget(), vlmapi::ID_SHEET_PREVIOUS)->isEnabled());
  sheet.DestroyDialog();
}

TEST_F(DiscSheetTest, ATrackResultCommitsOnceTheUserAgreedAndNamesTheTrack) {
  Albums({{0x101, {{kTitle, "Old"}}, {}, {"1", "2", "3"}}, {0x201, {{kTitle, "Old"}}, {}, {"1", "2", "3"}}});
  PageTables tables({FieldPageSpec("Title", kTitle)});
  struct Case {
    const char* what;
    // Each row has an album of its own with the same old title, so the "New" saved by the first
    // row cannot be mistaken for a save by the second.
    plat::DWORD id;
    int promptAnswer;
    // The track number is added to a base, so EndWithTrack(2) gives base + 2. Whoever ran the
    // sheet can tell this from OK and Cancel and take the track from it.
    plat::INT_PTR result;
    const char* stored;
  };
  const Case cases[] = {
      {"agreed: the sheet ends naming track 2, saved", 0x101, plat::IDOK, vlmapi::kTrackResultBase + 2, "New"},
      {"declined: the sheet stays (then Cancel), nothing saved", 0x201, plat::IDCANCEL, plat::IDCANCEL, "Old"},
  };
  for (const Case& c : cases) {
    TestEditSet set;
    ASSERT_TRUE(set.Open(db_.Get(), {c.id}));
    DiscSheetParams params = Params();
    CDiscPropSheet sheet(&params, &set);
    std::vector<std::string> prompts;
    // The responder refers to this row and its list of prompts, both gone after the iteration, so
    // the earlier responder is put back as soon as the modal run is over.
    vlmapi::PromptResponder previous = vlmapi::SetPromptResponder([&](vlmapi::CPromptDlg& prompt) {
      prompts.push_back(prompt.message);
      return c.promptAnswer;
    });
    const plat::INT_PTR result = vlmtest::RunModal(sheet, [&] {
      FieldPageAt(sheet, 0)->Edit()->setText("New");
      sheet.EndWithTrack(2);
      // After a declined prompt the sheet is still open and the modal loop would go on, so Cancel
      // ends it. After an agreed one the sheet may already be gone, which is why IsCreated is
      // asked before the widget is touched.
      if (sheet.IsCreated() && sheet.GetWidget()->isVisible()) vlmtest::Click(sheet.GetWidget(), plat::IDCANCEL);
    });
    vlmapi::SetPromptResponder(previous);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(prompts, (std::vector<std::string>{"Your changes are saved before the track is played."})) << c.what;
    EXPECT_EQ(Stored(c.id, kTitle), c.stored) << c.what;
  }
}

TEST_F(DiscSheetTest, TabsWithContentCarryAGreenTriangleInTheirBottomRightCorner) {
  Albums({{0x101, {{kTitle, "T"}}, {}, {}}});
  PageTables tables({FieldPageSpec("Empty one", kTitle), FieldPageSpec("Full one", kTitle),
                     FieldPageSpec("Full two", kTitle)});
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {0x101}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  Show(sheet);
  FieldPageAt(sheet, 1)->hasContent = true;
  FieldPageAt(sheet, 2)->hasContent = true;
  sheet.SetActivePage(2);
  QTabBar* tabs = sheet.GetTabControl();
  ASSERT_NE(tabs, nullptr);
  // Grabbing paints the tab bar into an image, so the content flags and the active page have to be
  // set before this line.
  const QImage image = tabs->grab().toImage();
  const QColor green(0, 192, 0);
  // An exact comparison: a pixel blended with its background does not count as green.
  auto isGreen = [&](int x, int y) { return image.pixelColor(x, y) == green; };
  for (int i = 0; i < tabs->count(); ++i) {
    const QRect item = tabs->tabRect(i);
    const bool selected = i == tabs->currentIndex();
    // Takes the expected columns from the same geometry function for selected and unselected tabs,
    // then holds the painted pixels against them.
    const auto columns = vlmapi::TabMarkColumns(item, selected);
    if (i == 0) {
      int found = 0;
      for (int y = item.top(); y <= item.bottom(); ++y)
        for (int x = item.left(); x <= item.right(); ++x) found += isGreen(x, y);
      EXPECT_EQ(found, 0) << "a page without content has no mark";
      continue;
    }
    // The selected tab has a mark of five columns, the others one of four. Tab 2 is the selected
    // one here, so tabs 1 and 2 cover both sizes.
    ASSERT_EQ(columns.size(), selected ? 5u : 4u);
    for (const auto& c : columns) {
      for (int y = c.top; y <= c.bottom; ++y) EXPECT_TRUE(isGreen(c.x, y)) << "tab " << i << " at " << c.x << "," << y;
      // The pixel above each column must be free, otherwise a solid green block would pass as a
      // triangle.
      EXPECT_FALSE(isGreen(c.x, c.top - 1)) << "tab " << i << " above column " << c.x;
    }
    // The first column is the rightmost one, so the pixel beside its foot lies just outside the
    // mark.
    EXPECT_FALSE(isGreen(columns.front().x + 1, columns.front().bottom)) << "tab " << i << " right of the mark";
  }
  sheet.DestroyDialog();
}

TEST_F(DiscSheetTest, FilesDraggedOverTheSheetOfOneDiscBringTheCoverPageForward) {
  Albums({{0x101, {{kTitle, "T"}}, {}, {}}, {0x201, {{kTitle, "U"}}, {}, {}}});
  struct Case {
    const char* what;
    std::vector<plat::DWORD> ids;
    bool coverPage;
    bool files;
    // Index 0 is the general page the sheet opens on and 1 the cover page, so 1 means that the
    // drag switched pages.
    int activeAfter;
  };
  const Case cases[] = {
      {"files over one disc", {0x101}, true, true, 1},
      {"text over one disc", {0x101}, true, false, 0},
      {"files over two discs", {0x101, 0x201}, true, true, 0},
      {"no cover page: no target", {0x101}, false, true, 0},
  };
  for (const Case& c : cases) {
    std::vector<vlmapi::DiscSheetPageSpec> pages = {FieldPageSpec("General", kTitle)};
    if (c.coverPage) pages.push_back(FieldPageSpec("Cover", kTitle, DiscSheetPageRole::kCover));
    PageTables tables(pages);
    TestEditSet set;
    ASSERT_TRUE(set.Open(db_.Get(), c.ids));
    DiscSheetParams params = Params();
    CDiscPropSheet sheet(&params, &set);
    Show(sheet);
    QWidget* window = sheet.GetWidget();
    EXPECT_EQ(window->acceptDrops(), c.coverPage) << c.what;
    QMimeData data;
    if (c.files) {
      // Only the file's address goes into the drag; the file itself is not created, as the page
      // switch depends on the kind of data.
      data.setUrls({QUrl::fromLocalFile(QString::fromStdString(env_.path("cover.jpg").string()))});
    } else {
      data.setText("text");
    }
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The event is delivered before sendEvent returns, so the active page can be checked on the
    // next line without waiting.
    QApplication::sendEvent(window, &enter);
    EXPECT_EQ(sheet.GetActiveIndex(), c.activeAfter) << c.what;
    // Either the event is not accepted, or it is accepted with the ignore action. Both leave the
    // sheet itself without a drop; it merely brings the page forward.
    EXPECT_FALSE(enter.isAccepted() && enter.dropAction() != Qt::IgnoreAction) << "the sheet takes no drop: " << c.what;
    sheet.DestroyDialog();
  }
}

TEST_F(DiscSheetTest, TheTabLastChosenIsRememberedPerModeForTheWholeProcess) {
  Albums({{0x101, {{kTitle, "T"}}, {}, {"1", "2"}}});
  PageTables tables({FieldPageSpec("A", kTitle), FieldPageSpec("B", kTitle), FieldPageSpec("C", kTitle)},
                    {FieldPageSpec("A", kTitle), FieldPageSpec("B", kTitle)});
  // The remembered tab outlives a sheet, so an earlier test may have left any value here. The disc
  // part compares with this value instead of assuming 0.
  const int trackBefore = CDiscPropSheet::GetLastTab(plat::TRUE);
  {
    TestEditSet set;
    ASSERT_TRUE(set.Open(db_.Get(), {0x101}));
    DiscSheetParams params = Params();
    CDiscPropSheet sheet(&params, &set);
    Show(sheet);
    sheet.GetTabControl()->setCurrentIndex(2);
    EXPECT_EQ(CDiscPropSheet::GetLastTab(plat::FALSE), 2);
    EXPECT_EQ(CDiscPropSheet::GetLastTab(plat::TRUE), trackBefore);
    sheet.DestroyDialog();
  }
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {0x101}, {{0, 1}}));
  DiscSheetParams params = Params(1, 2);
  CDiscPropSheet sheet(&params, &set);
  Show(sheet);
  sheet.GetTabControl()->setCurrentIndex(1);
  EXPECT_EQ(CDiscPropSheet::GetLastTab(plat::TRUE), 1);
  // Choosing a tab in the track sheet leaves the disc value at 2, although the sheet that set it
  // has been destroyed.
  EXPECT_EQ(CDiscPropSheet::GetLastTab(plat::FALSE), 2);
  sheet.DestroyDialog();
}

TEST_F(DiscSheetTest, LookupValuesComeFromTheUserListsForTheirElevenFieldsAndFromTheCatalogOtherwise) {
  Albums({{0x101, {{vlmapi::kFieldFormat, "Stored format"}, {vlmapi::kFieldArtist, "Stored artist"}}, {}, {}},
          {0x201, {{vlmapi::kFieldFormat, "Stored format"}, {vlmapi::kFieldArtist, "Second artist"}}, {}, {}}});
  // One value per line. The final line break adds no empty entry, so the list has two values, "CD"
  // and "Vinyl".
  settings_->SetSettingString(vlmapi::kLookupListSection, "user_formats", "CD\nVinyl\n");
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {0x101}));
  struct Case {
    const char* what;
    bool database;
    plat::DWORD code;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"a user list, whatever the catalog holds", true, vlmapi::kFieldFormat, {"CD", "Vinyl"}},
      {"a user list without a catalog", false, vlmapi::kFieldFormat, {"CD", "Vinyl"}},
      {"another field: the stored values", true, vlmapi::kFieldArtist, {"Second artist", "Stored artist"}},
      {"another field without a catalog: nothing", false, vlmapi::kFieldArtist, {}},
  };
  for (const Case& c : cases) {
    DiscSheetParams params = Params();
    if (!c.database) params.database = nullptr;
    // The sheet is not shown in this test: lookup values can be had from it without a window.
    CDiscPropSheet sheet(&params, &set);
    ListSink sink;
    EXPECT_EQ(sheet.FillLookupValuesNow(&sink, c.code), static_cast<int>(c.values.size())) << c.what;
    // The order in which values arrive is not part of the check, so they are sorted to match the
    // expected lists, which are written in sorted order.
    std::sort(sink.values.begin(), sink.values.end());
    EXPECT_EQ(sink.values, c.values) << c.what;
  }
}

// The lookup combo boxes of a page find their values through the widget tree: the sheet wraps its
// window rather than being it, so it registers itself there, and only while it is open.
TEST_F(DiscSheetTest, APagesControlsFindTheSheetAsTheirLookupProvider) {
  Albums({{0x101, {{vlmapi::kFieldArtist, "Stored artist"}}, {}, {}}, {0x201, {{vlmapi::kFieldArtist, "Second artist"}}, {}, {}}});
  PageTables tables({FieldPageSpec("A", kTitle)});
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {0x101}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  Show(sheet);
  auto* page = dynamic_cast<FieldPage*>(sheet.GetPage(0));
  ASSERT_NE(page, nullptr);
  vlmapi::ILookupValueProvider* provider = vlmapi::FindLookupValueProvider(page->Edit());
  // The sheet has to be converted to the interface before the comparison, since the interface part
  // of an object need not start at the same address as the object.
  ASSERT_EQ(provider, static_cast<vlmapi::ILookupValueProvider*>(&sheet));
  ListSink sink;
  int total = -1, added = -1;
  // Two values, although the edit set holds just the first album: the lookup takes in the whole
  // catalog and not only the records being edited.
  EXPECT_EQ(provider->FillLookupValues(&sink, vlmapi::kFieldArtist, nullptr, &total, &added), 2);
  std::sort(sink.values.begin(), sink.values.end());
  EXPECT_EQ(sink.values, (std::vector<std::string>{"Second artist", "Stored artist"}));
  EXPECT_EQ(vlmapi::FindLookupValueProvider(sheet.GetWidget()), nullptr) << "the sheet's own window asks above it";
  sheet.DestroyDialog();
}

TEST_F(DiscSheetTest, WithoutAnyPageTheSheetStillOpensAndEndsWithItsButtonsAndKeys) {
  Albums({{0x101, {{kTitle, "T"}}, {}, {}}});
  // Both tables are empty, so the window has nothing but its frame and buttons to work with.
  PageTables tables({}, {});
  struct Case {
    const char* what;
    std::function<void(QWidget*)> end;
    plat::INT_PTR result;
  };
  const Case cases[] = {
      {"OK", [](QWidget* w) { vlmtest::Click(w, plat::IDOK); }, plat::IDOK},
      {"Cancel", [](QWidget* w) { vlmtest::Click(w, plat::IDCANCEL); }, plat::IDCANCEL},
      {"Escape", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }, plat::IDCANCEL},
  };
  for (const Case& c : cases) {
    TestEditSet set;
    ASSERT_TRUE(set.Open(db_.Get(), {0x101}));
    DiscSheetParams params = Params();
    CDiscPropSheet sheet(&params, &set);
    bool shown = false;
    QString caption;
    const plat::INT_PTR result = vlmtest::RunModal(sheet, [&] {
      // Visibility and caption are noted while the modal loop runs and checked afterwards, when
      // the window may no longer exist.
      shown = sheet.GetWidget()->isVisible();
      caption = sheet.GetWidget()->windowTitle();
      c.end(sheet.GetWidget());
    });
    EXPECT_TRUE(shown) << c.what;
    EXPECT_EQ(caption, QStringLiteral("Disc Properties")) << c.what;
    EXPECT_EQ(result, c.result) << c.what;
  }
}
