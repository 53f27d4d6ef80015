// The disc and track properties from the player: commands 32029 and 32139 open the disc sheet on
// the current disc or track through the player's edit set, one at a time, and what the sheet
// saved shows in the tip at once. A page of this test takes the place of the real pages in the
// sheet's page table, the way they join it, and edits the record through the sheet's edit set as
// a page does in its apply step: what is checked is the player's part, whatever the pages show.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <utility>
#include <vector>

#include "catalog_connection.h"
#include "main_dlg.h"
#include "player_fixture.h"
#include "player_ids.h"
#include "player_services.h"
#include "sheets/track_general_page.h"
#include "vlmapi/artist_alias_updater.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/disc_prop_sheet.h"
#include "plat/com/com.h"
#include "plat/text/format.h"
#include "plat/text/text.h"
#include "plat/ui/message_box.h"
#include "vlmapi/prompts.h"
#include "vlmapi/record_picture.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/child_process.h"
#include "vlmtest/save_fault.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using playertest::ImageDiscId;

constexpr plat::DWORD kFieldLabel = 0x05962560;
constexpr plat::DWORD kFieldNumber = 0xBE7507A9;

// <catalog> <id in hex> delete | <catalog> <id in hex> <code in hex> <text>...: another program
// deletes an album, or sets texts of it.
VLMTEST_CHILD_ROLE(player_other_writer) {
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK) return 2;
  if (db->Open(plat::Utf8ToUtf16(args.at(0)).c_str(), plat::FALSE) != plat::S_OK) return 3;
  const auto id = static_cast<plat::DWORD>(std::stoul(args.at(1), nullptr, 16));
  if (args.at(2) == "delete") return db->DeleteRecord(vlmapi::kAlbumRecordKind, id) == plat::S_OK ? 0 : 4;
  vlmapi::CRecordRef ref;
  if (db->GetRecord(vlmapi::kAlbumRecordKind, id, 0, ref.record.ReleaseAndGetAddressOf()) != plat::S_OK) return 5;
  for (std::size_t i = 2; i + 1 < args.size(); i += 2)
    ref.SetText(static_cast<plat::DWORD>(std::stoul(args[i], nullptr, 16)), 0, args[i + 1].c_str());
  return ref.record->Save() == plat::S_OK ? 0 : 6;
}

void OtherWriter(const std::vector<std::string>& args) {
  auto child = vlmtest::ChildProcess::SpawnRole("player_other_writer", args);
  EXPECT_EQ(child.Wait(), 0) << child.output();
}

std::string Hex(plat::DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
  return text;
}

// What the pages of one test saw, in the order they were made.
struct Seen {
  std::string caption;      // the sheet's caption when the page initialised
  int singleTrack = -2;     // the edit set's single track then
  std::string title;        // the title the edit set showed
};

// Writes `newTitle` (when set) into the edit set when it applies, as a general page would; may
// ask the sheet to end for a track instead of waiting for OK.
class TitlePage : public vlmapi::CVPropertyPage {
 public:
  TitlePage(vlmapi::CDiscPropSheet& sheet, std::vector<Seen>& seen, std::string newTitle)
      : vlmapi::CVPropertyPage(0), sheet_(sheet), seen_(seen), newTitle_(std::move(newTitle)) {
    SetTitle("Title");
  }
  plat::BOOL OnInitDialog() override {
    Seen s;
    s.caption = sheet_.ComputeCaption();
    s.singleTrack = sheet_.GetEditSet()->GetSingleTrack();
    sheet_.GetEditSet()->GetText(&s.title, vlmapi::kFieldTitle, "");
    seen_.push_back(s);
    return plat::TRUE;
  }
  plat::BOOL OnApply() override {
    if (!newTitle_.empty()) sheet_.GetEditSet()->SetText(vlmapi::kFieldTitle, newTitle_.c_str());
    // A sort name chosen for the artist, as the general page records it.
    if (!sortName_.empty()) sheet_.GetAliasUpdater()->RecordSortName(displayName_.c_str(), sortName_.c_str(), 1);
    return plat::TRUE;
  }
  void ChooseSortName(std::string display, std::string sort) {
    displayName_ = std::move(display);
    sortName_ = std::move(sort);
  }

 private:
  vlmapi::CDiscPropSheet& sheet_;
  std::vector<Seen>& seen_;
  std::string newTitle_;
  std::string displayName_;
  std::string sortName_;
};

class DiscPropertiesTest : public playertest::PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    if (HasFatalFailure()) return;
    QuietPlayback();
    for (bool trackMode : {false, true}) {
      vlmapi::DiscSheetPageSpec spec;
      spec.make = [this, trackMode](vlmapi::CDiscPropSheet& sheet) -> std::unique_ptr<vlmapi::CVPropertyPage> {
        ++made_;
        lastSheet_ = &sheet;
        auto page = std::make_unique<TitlePage>(sheet, seen_, trackMode ? trackTitle_ : discTitle_);
        page->ChooseSortName(displayName_, sortName_);
        return page;
      };
      saved_[trackMode ? 1 : 0] = std::exchange(vlmapi::DiscSheetPages(trackMode), {spec});
    }
  }
  void TearDown() override {
    vlmapi::DiscSheetPages(false) = std::move(saved_[0]);
    vlmapi::DiscSheetPages(true) = std::move(saved_[1]);
    PlayerTest::TearDown();
  }

  // The built-in page tables, put back after the test.
  std::vector<vlmapi::DiscSheetPageSpec> saved_[2];

  // Three tracks on D:, the player stopped on them.
  void StartOnThree() {
    UseManualClock();
    image_ = MakeDisc("three", {400, 500, 450});
    InsertImages({image_});
    StartPlayer(kFirstImageDrive);
    ASSERT_EQ(window_->state, player::kStopped);
  }
  // Sends a command; `answer` runs on the sheet it opens (which must be answered there).
  void Command(plat::UINT id, std::function<void(QWidget* sheet)> answer) {
    auto pending = vlmtest::AnswerNextModal(std::move(answer));
    window_->SendMessage(plat::WM_COMMAND, id, 0);
    pending->answer = nullptr;
  }

  discimage::Image image_;
  std::vector<Seen> seen_;
  int made_ = 0;
  vlmapi::CDiscPropSheet* lastSheet_ = nullptr;
  std::string discTitle_;
  std::string trackTitle_;
  std::string displayName_;  // with a sort name: the pair the page records when it applies
  std::string sortName_;

  // Whether the catalog files the display name under the sort name (any of its names).
  bool Filed(const std::string& sortName) {
    plat::DWORD artist = 0;
    plat::ComPtr<tarvik::ICatalogRecord> record;
    Flush();
    return player::CatalogDatabase()->FindArtist(vlmapi::kFieldArtist, plat::Utf8ToUtf16(sortName).c_str(), 0, &artist,
                                                 record.ReleaseAndGetAddressOf()) == plat::S_OK;
  }
};

}  // namespace

TEST_F(DiscPropertiesTest, DiscPropertiesEditTheCurrentDiscAndTheTipShowsTheEditAtOnce) {
  StartOnThree();
  discTitle_ = "Edited in the sheet";
  EXPECT_EQ(tray.CurrentTip().find(discTitle_), std::string::npos);
  bool shown = false;
  Command(player::ID_DISC_PROPERTIES, [&](QWidget* sheet) {
    shown = sheet->windowTitle() == QStringLiteral("Disc Properties");
    vlmtest::Click(sheet, plat::IDOK);
  });
  EXPECT_TRUE(shown);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].singleTrack, -1) << "disc mode";
  // Saved when the sheet ended, and read again for the tip before anything else happened.
  EXPECT_EQ(RecordText(ImageDiscId(image_), vlmapi::kFieldTitle), discTitle_);
  EXPECT_NE(tray.CurrentTip().find(discTitle_), std::string::npos) << tray.CurrentTip();
  EXPECT_EQ(window_->disc.title, discTitle_);
}

TEST_F(DiscPropertiesTest, CancelSavesNothingAndASecondCommandWhileTheSheetIsOpenOpensNoOther) {
  StartOnThree();
  discTitle_ = "Not to be kept";
  Command(player::ID_DISC_PROPERTIES, [&](QWidget* sheet) {
    // From the tray menu again, while this one is open: the guard lets nothing through.
    window_->SendMessage(plat::WM_COMMAND, player::ID_DISC_PROPERTIES, 0);
    vlmtest::Click(sheet, plat::IDCANCEL);
  });
  EXPECT_EQ(made_, 1) << "one sheet only";
  EXPECT_NE(RecordText(ImageDiscId(image_), vlmapi::kFieldTitle), discTitle_);
  // The guard is free again afterwards.
  Command(player::ID_DISC_PROPERTIES, [&](QWidget* sheet) { vlmtest::Click(sheet, plat::IDCANCEL); });
  EXPECT_EQ(made_, 2);
}

TEST_F(DiscPropertiesTest, TrackPropertiesOpenTheTrackModeOnTheTrackThatPlays) {
  StartOnThree();
  trackTitle_ = "Second song";
  struct Case {
    const char* what;
    int playTrack;  // -1: stay stopped
    int expected;
    const char* caption;
  };
  const Case cases[] = {
      {"stopped: the first track", -1, 0, "Properties of Track 1 of 3"},
      {"playing the second track", 1, 1, "Properties of Track 2 of 3"},
  };
  for (const Case& c : cases) {
    seen_.clear();
    if (c.playTrack >= 0) {
      window_->SendMessage(player::VLM_MSG_PLAY_REQUEST, plat::WPARAM(kFirstImageDrive), plat::LPARAM(c.playTrack));
      Poll();
      ASSERT_EQ(window_->state, player::kPlaying) << c.what;
    }
    Command(player::ID_TRACK_PROPERTIES, [&](QWidget* sheet) { vlmtest::Click(sheet, plat::IDOK); });
    ASSERT_EQ(seen_.size(), 1u) << c.what;
    EXPECT_EQ(seen_[0].singleTrack, c.expected) << c.what;
    EXPECT_EQ(seen_[0].caption, c.caption) << c.what;
    EXPECT_EQ(RecordText(ImageDiscId(image_), vlmapi::kFieldTitle, c.expected + 1), trackTitle_) << c.what;
  }
}

TEST_F(DiscPropertiesTest, ATitleTypedOnTheTrackSheetsGeneralPageIsTheTrackNameThePlayerShowsAfterOk) {
  StartOnThree();
  // The real pages of track mode, in place of this test's page (TearDown puts its tables back).
  vlmapi::DiscSheetPages(true) = saved_[1];
  const QString renamed = QString::fromUtf8("Renamed \xC3\x89tude");
  Command(player::ID_TRACK_PROPERTIES, [&](QWidget* sheet) {
    auto* title = vlmtest::Control<QLineEdit>(sheet, vlmapi::IDC_TRACK_TITLE);
    auto* ok = vlmtest::Control<QPushButton>(sheet, plat::IDOK);
    if (!title || !ok) {
      vlmtest::Click(sheet, plat::IDCANCEL);
      return;
    }
    title->setFocus(Qt::TabFocusReason);
    QTest::keyClick(title, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(title, renamed);
    QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
  });
  EXPECT_EQ(window_->disc.trackTitles[0], renamed.toStdString()) << "read again when the sheet ended";
  EXPECT_EQ(RecordText(ImageDiscId(image_), vlmapi::kFieldTrackTitle, 1), renamed.toStdString());
}

TEST_F(DiscPropertiesTest, ASheetThatEndsForATrackOpensThatTracksSheet) {
  StartOnThree();
  vlmapi::PromptResponder previous = vlmapi::SetPromptResponder([](vlmapi::CPromptDlg&) { return plat::IDOK; });
  std::shared_ptr<vlmtest::PendingAnswer> trackSheet;
  std::string trackCaption;
  Command(player::ID_DISC_PROPERTIES, [&](QWidget* sheet) {
    vlmapi::CDiscPropSheet* disc = lastSheet_;
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(disc->GetWidget(), sheet);
    // What the tracks page does for its play-track command; the track's sheet that follows is
    // answered once this one has gone.
    vlmtest::Later([&, disc] {
      trackSheet = vlmtest::AnswerNextModal([&](QWidget* second) {
        trackCaption = second->windowTitle().toStdString();
        vlmtest::Click(second, plat::IDCANCEL);
      });
      disc->EndWithTrack(2);
    });
  });
  vlmapi::SetPromptResponder(previous);
  if (trackSheet) trackSheet->answer = nullptr;
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].singleTrack, -1);
  EXPECT_EQ(seen_[1].singleTrack, 2);
  EXPECT_EQ(trackCaption, "Properties of Track 3 of 3");
}

// A disc the player found unknown is stored hidden until it has data; what the user saves for it
// in the sheet makes it an album of the catalog, and it stays one after the player lets it go.
// A play the player notes while the sheet is open is stored after OK without hiding the album again.
TEST_F(DiscPropertiesTest, AnUnknownDiscSavedInTheSheetStaysVisibleAfterThePlayerEnds) {
  for (bool playedWhileOpen : {false, true}) {
    SCOPED_TRACE(playedWhileOpen ? "played while the sheet is open" : "only the sheet");
    StartOnThree();
    const plat::DWORD id = ImageDiscId(image_);
    ASSERT_EQ(RecordFlags(id), int(tarvik::kRecordFlagHidden));
    discTitle_ = "Named by the user";
    Command(player::ID_DISC_PROPERTIES, [&](QWidget* sheet) {
      if (playedWhileOpen) {
        window_->SendMessage(player::VLM_MSG_PLAY_REQUEST, plat::WPARAM(kFirstImageDrive), plat::LPARAM(0));
        Poll();
        window_->SendMessage(plat::WM_COMMAND, player::ID_STOP, 0);
      }
      vlmtest::Click(sheet, plat::IDOK);
    });
    EXPECT_EQ(RecordFlags(id), 0);
    StopPlayer();
    PumpMessages();  // the window's end asked the program to end: not the next case's sheet
    EXPECT_EQ(RecordFlags(id), 0);
    EXPECT_EQ(RecordText(id, vlmapi::kFieldTitle), discTitle_);
    EXPECT_EQ(RecordInt(id, player::kFieldPlayCount, 0, 0), playedWhileOpen ? 1 : 0);
    // The next case starts on a disc new to the catalog again.
    ASSERT_EQ(player::CatalogDatabase()->DeleteRecord(vlmapi::kAlbumRecordKind, id), plat::S_OK);
  }
}

// The sheet edits a copy of the player's record: an OK that the catalog refuses (the album was
// deleted by another program meanwhile) keeps the sheet open, and Cancel then leaves the player's
// title, tip and record as they were; nothing of the sheet reaches the catalog afterwards.
TEST_F(DiscPropertiesTest, CancelAfterAnOkThatFailedLeavesThePlayersRecordAndTheCatalogAsTheyWere) {
  StartOnThree();
  const plat::DWORD id = ImageDiscId(image_);
  discTitle_ = "Kept title";
  Command(player::ID_DISC_PROPERTIES, [&](QWidget* sheet) { vlmtest::Click(sheet, plat::IDOK); });
  ASSERT_EQ(window_->disc.title, discTitle_);

  discTitle_ = "Typed after the delete";
  std::vector<plat::MessageBoxRequest> told;
  plat::MessageBoxResponder previous = plat::SetMessageBoxResponder([&](const plat::MessageBoxRequest& request) {
    told.push_back(request);
    return plat::IDOK;
  });
  bool stayedOpen = false;
  Command(player::ID_DISC_PROPERTIES, [&](QWidget* sheet) {
    OtherWriter({catalogPath_, Hex(id), "delete"});
    vlmtest::Click(sheet, plat::IDOK);
    stayedOpen = sheet->isVisible();
    vlmtest::Click(sheet, plat::IDCANCEL);
  });
  plat::SetMessageBoxResponder(previous);
  EXPECT_TRUE(stayedOpen) << "a failed save keeps the sheet open";
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].text.find(Hex(id)), std::string::npos) << told[0].text;

  EXPECT_EQ(window_->disc.title, "Kept title");
  EXPECT_EQ(tray.CurrentTip().find(discTitle_), std::string::npos) << tray.CurrentTip();
  vlmapi::CDiscRecord* cached = player::GetCachedDiscRecord(id, plat::FALSE);
  ASSERT_NE(cached, nullptr);
  std::string cachedTitle;
  EXPECT_EQ(cached->GetFieldString(&cachedTitle, vlmapi::kFieldTitle, 0, ""), "Kept title");
  // The player's next commit of its records brings nothing back.
  EXPECT_FALSE(RecordExists(id)) << "the deleted album came back with " << RecordText(id, vlmapi::kFieldTitle);
}

// A full disk, a catalog file that refuses writing, and a device that fails: OK says so and why
// with the sheet's message and the sheet stays open; once the cause is gone, OK in the same sheet
// stores the edit, without a restart of the player, and the catalog held the old title in between.
class DiscSheetSaveFaultTest : public DiscPropertiesTest,
                               public ::testing::WithParamInterface<playertest::SaveCause::Kind> {};

TEST_P(DiscSheetSaveFaultTest, AnOkThatCannotBeSavedCanBeTriedAgainOnceTheCauseIsGone) {
  const std::string folder = GetParam() == playertest::SaveCause::Kind::kFullDisk     ? "full"
                             : GetParam() == playertest::SaveCause::Kind::kWriteError ? "failing"
                                                                                       : "refused";
  playertest::SaveCause fault(GetParam(), env_.path(folder));
  if (!fault.Usable()) GTEST_SKIP() << "cannot make " << fault.What() << " here (a full disk needs root)";
  player::CloseCatalogDatabase();
  catalogPath_ = MakeCatalogFile(folder + "/player.tkb");
  ASSERT_TRUE(player::OpenCatalogDatabase(player::kOpenQuiet, catalogPath_.c_str()));
  QuietPlayback();
  StartOnThree();
  const plat::DWORD id = ImageDiscId(image_);
  discTitle_ = "Before";
  Command(player::ID_DISC_PROPERTIES, [&](QWidget* sheet) { vlmtest::Click(sheet, plat::IDOK); });
  Flush();
  ASSERT_EQ(RecordText(id, vlmapi::kFieldTitle), "Before");
  // Large enough that no save of it fits into what a full disk has left of the file; the sort name
  // chosen with it goes with it.
  discTitle_ = "After " + std::string(300000, 'a');
  displayName_ = "The Movers";
  sortName_ = "Movers, The";
  fault.Start(catalogPath_);
  boxes_.clear();
  bool stayedOpen = false, closedAfter = false, filedBetween = true;
  std::string between;
  Command(player::ID_DISC_PROPERTIES, [&](QWidget* sheet) {
    vlmtest::Click(sheet, plat::IDOK);
    stayedOpen = sheet->isVisible();
    between = RecordText(id, vlmapi::kFieldTitle);
    filedBetween = Filed(sortName_);
    fault.End();
    vlmtest::Click(sheet, plat::IDOK);
    closedAfter = !sheet->isVisible();
    if (!closedAfter) vlmtest::Click(sheet, plat::IDCANCEL);
  });
  EXPECT_TRUE(stayedOpen) << "a failed save keeps the sheet open";
  EXPECT_TRUE(closedAfter) << "the second OK saved";
  ASSERT_GE(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, plat::FormatPlaceholders(Text(vlmapi::IDS_COMMIT_FAILED), Text(fault.ReasonText())))
      << "the whole sentence, naming the cause";
  EXPECT_EQ(between, "Before") << "nothing was saved by the failed OK";
  EXPECT_FALSE(filedBetween) << "nor the sort name";
  Flush();
  EXPECT_TRUE(RecordText(id, vlmapi::kFieldTitle) == discTitle_);
  EXPECT_TRUE(Filed(sortName_)) << "the second OK stored the sort name";
  // The catalog goes before its file system does.
  StopPlayer();
  player::CloseCatalogDatabase();
}

namespace {

// The title page, and a cover the user chose stored into every album of the sheet at the page's
// first Apply, as the cover page stores it (a page is no longer modified after its Apply).
class TitleAndCoverPage : public TitlePage {
 public:
  TitleAndCoverPage(vlmapi::CDiscPropSheet& sheet, std::vector<Seen>& seen, std::string newTitle, std::string cover)
      : TitlePage(sheet, seen, std::move(newTitle)), sheet_(sheet), cover_(std::move(cover)) {}
  plat::BOOL OnApply() override {
    if (!TitlePage::OnApply()) return plat::FALSE;
    if (stored_) return plat::TRUE;
    stored_ = true;
    vlmapi::CDiscEditSet* set = sheet_.GetEditSet();
    for (int i = 0; i < set->GetRecordCount(); ++i) {
      const vlmapi::CRecordRef* record = set->GetRecord(i);
      if (!record || !record->record) continue;
      if (plat::SUCCEEDED(vlmapi::StoreRecordPicture(record->record.Get(), sheet_.GetSettings(), cover_.data(),
                                                     static_cast<plat::UINT>(cover_.size()), nullptr, u"cover"))) {
        set->SetDirty(i);
        set->SetModified(plat::TRUE);
      }
    }
    return plat::TRUE;
  }

 private:
  vlmapi::CDiscPropSheet& sheet_;
  std::string cover_;
  bool stored_ = false;
};

}  // namespace

// The cover goes with the rest of the sheet's save: an OK that cannot be saved stores no cover
// either, so Cancel leaves the album's old cover file, which every reader gets; an OK once the
// cause is gone stores the cover chosen in that sheet, though its page stored it at the first OK.
TEST_P(DiscSheetSaveFaultTest, CancelAfterAFailedOkLeavesTheOldCoverAndAnOkOnceTheCauseIsGoneStoresTheNew) {
  const std::string folder = GetParam() == playertest::SaveCause::Kind::kFullDisk ? "full" : "refused";
  playertest::SaveCause fault(GetParam(), env_.path(folder));
  if (!fault.Usable()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  player::CloseCatalogDatabase();
  catalogPath_ = MakeCatalogFile(folder + "/player.tkb");
  ASSERT_TRUE(player::OpenCatalogDatabase(player::kOpenQuiet, catalogPath_.c_str()));
  QuietPlayback();
  StartOnThree();
  const plat::DWORD id = ImageDiscId(image_);
  std::string cover;
  vlmapi::DiscSheetPageSpec spec;
  spec.make = [&](vlmapi::CDiscPropSheet& sheet) -> std::unique_ptr<vlmapi::CVPropertyPage> {
    return std::make_unique<TitleAndCoverPage>(sheet, seen_, discTitle_, cover);
  };
  vlmapi::DiscSheetPages(false) = {spec};
  char name[16];
  std::snprintf(name, sizeof name, "%08x.jpg", static_cast<unsigned>(id));
  const std::filesystem::path coverFile = env_.path(folder) / "player_covers" / name;
  auto coverRead = [&] {
    plat::ComPtr<tarvik::ICatalogRecord> record = Record(id);
    plat::ULONG size = 0;
    plat::BYTE* bytes = nullptr;
    if (!record || plat::FAILED(record->GetPicture(u"cover", 2, &size, &bytes)) || !bytes) return std::string("<none>");
    std::string read(reinterpret_cast<const char*>(bytes), size);
    plat::CoTaskMemFree(bytes);
    return read;
  };

  const std::string old(3000, 'O'), fresh(5000, 'N');
  discTitle_ = "Before";
  cover = old;
  Command(player::ID_DISC_PROPERTIES, [&](QWidget* sheet) { vlmtest::Click(sheet, plat::IDOK); });
  Flush();
  ASSERT_EQ(RecordText(id, vlmapi::kFieldTitle), "Before");
  ASSERT_EQ(vlmtest::ReadFile(coverFile), old);

  // Large enough that no save of it fits into what a full disk has left of the file.
  discTitle_ = "After " + std::string(300000, 'a');
  cover = fresh;
  fault.Start(catalogPath_);
  bool stayedOpen = false;
  std::string coverBetween;
  Command(player::ID_DISC_PROPERTIES, [&](QWidget* sheet) {
    vlmtest::Click(sheet, plat::IDOK);
    stayedOpen = sheet->isVisible();
    coverBetween = vlmtest::ReadFile(coverFile);
    vlmtest::Click(sheet, plat::IDCANCEL);
  });
  EXPECT_TRUE(stayedOpen) << "a failed save keeps the sheet open";
  EXPECT_EQ(coverBetween, old) << "the failed OK stored no cover";
  EXPECT_EQ(vlmtest::ReadFile(coverFile), old) << "Cancel left the old cover";
  EXPECT_EQ(coverRead(), old);
  EXPECT_EQ(RecordText(id, vlmapi::kFieldTitle), "Before");

  bool closedAfter = false;
  Command(player::ID_DISC_PROPERTIES, [&](QWidget* sheet) {
    vlmtest::Click(sheet, plat::IDOK);
    fault.End();
    vlmtest::Click(sheet, plat::IDOK);
    closedAfter = !sheet->isVisible();
    if (!closedAfter) vlmtest::Click(sheet, plat::IDCANCEL);
  });
  EXPECT_TRUE(closedAfter) << "the second OK saved";
  Flush();
  EXPECT_TRUE(RecordText(id, vlmapi::kFieldTitle) == discTitle_);
  EXPECT_EQ(vlmtest::ReadFile(coverFile), fresh) << "the cover chosen in the sheet was stored with it";
  EXPECT_EQ(coverRead(), fresh);
  // The catalog goes before its file system does.
  StopPlayer();
  player::CloseCatalogDatabase();
}

// The player kept play statistics that its background saves could not store; the cause goes
// before the disc sheet opens, or while it is open, and the disc may be played while the sheet is
// open. OK stores the sheet's edit and everything the player kept or noted meanwhile; the sheet's
// value wins where both wrote the same field, and the album stays as visible as the sheet made it.
TEST_P(DiscSheetSaveFaultTest, OkAfterTheCauseWentStoresWhatThePlayerKeptBesideTheSheetsEdit) {
  const std::string folder = GetParam() == playertest::SaveCause::Kind::kFullDisk ? "full" : "refused";
  playertest::SaveCause fault(GetParam(), env_.path(folder));
  if (!fault.Usable()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  struct Case {
    const char* what;
    bool goneWhileOpen;  // else gone before the sheet opens
    int playsWhileOpen;  // after the cause went
  } const cases[] = {
      {"the cause goes before the sheet opens", false, 0},
      {"the cause goes while the sheet is open", true, 0},
      {"the disc is played while the sheet is open", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    player::CloseCatalogDatabase();
    catalogPath_ = MakeCatalogFile(folder + "/player-" + std::to_string(&c - cases) + ".tkb");
    ASSERT_TRUE(player::OpenCatalogDatabase(player::kOpenQuiet, catalogPath_.c_str()));
    QuietPlayback();
    StartOnThree();
    const plat::DWORD id = ImageDiscId(image_);
    const auto playAndStop = [&] {
      window_->SendMessage(player::VLM_MSG_PLAY_REQUEST, plat::WPARAM(kFirstImageDrive), plat::LPARAM(0));
      Poll();
      ASSERT_EQ(window_->state, player::kPlaying);
      window_->SendMessage(plat::WM_COMMAND, player::ID_STOP, 0);
    };
    playAndStop();
    ASSERT_EQ(RecordInt(id, player::kFieldPlayCount), 1);

    fault.Start(catalogPath_);
    boxes_.clear();
    // What the player learned of the album (a lookup's long notes, a title the sheet replaces)
    // and two more plays, none of which a save can store now.
    vlmapi::CDiscRecord* cached = player::GetCachedDiscRecord(id, plat::FALSE);
    const std::string notes(300000, 'n');
    cached->SetFieldString(kFieldLabel, 0, notes.c_str());
    cached->SetFieldString(vlmapi::kFieldTitle, 0, "Looked up");
    playAndStop();
    playAndStop();
    Flush();
    ASSERT_EQ(player::GetCachedDiscRecord(id, plat::FALSE)->GetFieldInt(player::kFieldPlayCount, 0, 0), 3);

    if (!c.goneWhileOpen) fault.End();
    discTitle_ = "Typed in the sheet";
    bool closed = false;
    Command(player::ID_DISC_PROPERTIES, [&](QWidget* sheet) {
      if (c.goneWhileOpen) fault.End();
      for (int i = 0; i < c.playsWhileOpen; ++i) playAndStop();
      vlmtest::Click(sheet, plat::IDOK);
      closed = !sheet->isVisible();
      if (!closed) vlmtest::Click(sheet, plat::IDCANCEL);
    });
    EXPECT_TRUE(closed) << "OK saved";
    EXPECT_EQ(window_->disc.title, discTitle_);
    EXPECT_EQ(RecordInt(id, player::kFieldPlayCount), 3 + c.playsWhileOpen);
    EXPECT_EQ(RecordText(id, vlmapi::kFieldTitle), discTitle_);
    EXPECT_EQ(RecordFlags(id), 0) << "the sheet's OK made the album visible";
    EXPECT_TRUE(RecordText(id, kFieldLabel) == notes) << "the player's notes are stored";
    StopPlayer();
    PumpMessages();  // the window's end asked the program to end: not the next sheet's loop
    player::CloseCatalogDatabase();
  }
}

INSTANTIATE_TEST_SUITE_P(Causes, DiscSheetSaveFaultTest,
                         ::testing::Values(playertest::SaveCause::Kind::kRefusedWrite,
                                           playertest::SaveCause::Kind::kFullDisk,
                                           playertest::SaveCause::Kind::kWriteError),
                         [](const auto& info) {
                           return info.param == playertest::SaveCause::Kind::kFullDisk     ? "FullDisk"
                                  : info.param == playertest::SaveCause::Kind::kWriteError ? "WriteError"
                                                                                           : "RefusedWrite";
                         });

// What another program stores in other fields of the album while the sheet is open stands after
// OK, also once the player has committed its own records; the player shows the sheet's title.
TEST_F(DiscPropertiesTest, OkKeepsWhatAnotherProgramStoredInOtherFieldsWhileTheSheetWasOpen) {
  StartOnThree();
  const plat::DWORD id = ImageDiscId(image_);
  discTitle_ = "First title";
  Command(player::ID_DISC_PROPERTIES, [&](QWidget* sheet) { vlmtest::Click(sheet, plat::IDOK); });

  discTitle_ = "Second title";
  Command(player::ID_DISC_PROPERTIES, [&](QWidget* sheet) {
    OtherWriter({catalogPath_, Hex(id), Hex(kFieldLabel), "Harbour Records", Hex(kFieldNumber), "HR-0042"});
    vlmtest::Click(sheet, plat::IDOK);
  });
  EXPECT_EQ(window_->disc.title, discTitle_);
  EXPECT_NE(tray.CurrentTip().find(discTitle_), std::string::npos) << tray.CurrentTip();
  player::FlushDiscRecords();
  EXPECT_EQ(RecordText(id, vlmapi::kFieldTitle), discTitle_);
  EXPECT_EQ(RecordText(id, kFieldLabel), "Harbour Records");
  EXPECT_EQ(RecordText(id, kFieldNumber), "HR-0042");
}
