// The program dialog and the About box: the program's model (adding without duplicates, removing,
// moving, reset, which buttons are live, the total time with the English texts), then both
// dialogs run modally on the offscreen platform as a user drives them.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "about_dlg.h"
#include "popup_menu.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "vlmapi/components_dlg.h"
#include "program_dlg.h"
#include "vlmimg/version_info.h"
#include "vlmtest/ui_support.h"

namespace player {
namespace {

// Tests the program dialog in two layers, then the About box and the dialog titles. The model is
// tested by itself, through selections, edits and the texts it produces; the dialogs are then run
// modally, with a callback that clicks buttons and reads controls while the dialog is open. Values
// read in the callback are mostly kept in locals and compared after the dialog has closed. The
// expected texts are English, so the fixture loads the English library before each test.
VLM_USE_QT_APPLICATION();

// Lengths are in frames throughout, so the tests write them as minutes and seconds and let these
// constants convert them.
constexpr int kMinute = 60 * kFramesPerSecond;

// Serves the model tests as well, since the total time text comes from the string library too.
// When loading fails, the ASSERT in SetUp keeps the test body from running.
class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()); }
};

// Five tracks of 1..5 minutes.
std::vector<ProgramModel::Track> FiveTracks() {
  // The track at index i lasts i + 1 minutes, so a sum of lengths shows which tracks were counted.
  std::vector<ProgramModel::Track> tracks;
  for (int i = 0; i < 5; ++i) tracks.push_back({(i + 1) * kMinute, "Song " + std::to_string(i + 1)});
  return tracks;
}

// Adds to the selection without clearing what was selected before. Positions are places in the
// program, not track indexes.
void SelectEntries(ProgramModel& m, std::initializer_list<int> positions) {
  for (int p : positions) m.SetEntrySelected(p, true);
}

// ---- Model --------------------------------------------------------------------------------------

using ProgramModelTest = DialogsTest;

// Indexes 2, 0, 2 last 3 + 1 + 3 = 7 minutes. A program given to the constructor may repeat a
// track, which adding does not allow, and starts with nothing selected.
TEST_F(ProgramModelTest, AStoredProgramWithARepeatedTrackCountsItTwice) {
  ProgramModel m(FiveTracks(), {2, 0, 2});
  EXPECT_EQ(m.Program(), (std::vector<int>{2, 0, 2}));
  EXPECT_EQ(m.TotalFrames(), 7 * kMinute);
  EXPECT_FALSE(m.IsEntrySelected(0) || m.IsEntrySelected(1) || m.IsEntrySelected(2));
}

// Valid indexes go from 0 to 4, so 5 is the first one too large. The bad entries are left out one
// by one and the others keep their order; the program is not refused as a whole.
TEST_F(ProgramModelTest, EntriesOutsideTheDiscAreDropped) {
  ProgramModel m(FiveTracks(), {4, 5, -1, 1, 99});
  EXPECT_EQ(m.Program(), (std::vector<int>{4, 1}));
}

// With all five tracks selected and {3, 1} in the program, 0, 2 and 4 are appended. The result is
// false because 3 and 1 were refused, not because nothing was added. The selection moves to the
// new entries, and entry 0 loses its own.
TEST_F(ProgramModelTest, AddingAppendsTheNewTracksSelectedAndRefusesTheOnesAlreadyThere) {
  ProgramModel m(FiveTracks(), {3, 1});
  SelectEntries(m, {0});
  for (int i = 0; i < 5; ++i) m.SetTrackSelected(i, true);
  EXPECT_FALSE(m.Add()) << "two of the tracks were already in the program";
  EXPECT_EQ(m.Program(), (std::vector<int>{3, 1, 0, 2, 4}));
  const bool expectedSelection[] = {false, false, true, true, true};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(m.IsEntrySelected(i), expectedSelection[i]) << "entry " << i;
}

// Track 4 is selected before track 2, yet 2 is added first: tracks are appended in disc order, not
// in the order they were selected.
TEST_F(ProgramModelTest, AddingOnlyNewTracksReportsSuccess) {
  ProgramModel m(FiveTracks(), {0});
  m.SetTrackSelected(4, true);
  m.SetTrackSelected(2, true);
  EXPECT_TRUE(m.Add());
  EXPECT_EQ(m.Program(), (std::vector<int>{0, 2, 4}));
}

// Adding depends only on the track selection, and removing needs at least one selected entry.
// Moving needs exactly one, with a neighbour on that side, so a lone entry can go neither way. OK
// needs a program that is not empty, whatever is selected.
TEST_F(ProgramModelTest, ButtonsFollowTheSelections) {
  struct Case {
    const char* what;
    std::vector<int> program;
    std::vector<int> selectedEntries;
    bool trackSelected;
    bool add, remove, up, down, ok;
  };
  const Case cases[] = {
      {"nothing selected", {0, 1, 2}, {}, false, false, false, false, false, true},
      {"a track selected", {0, 1, 2}, {}, true, true, false, false, false, true},
      {"the first entry", {0, 1, 2}, {0}, false, false, true, false, true, true},
      {"a middle entry", {0, 1, 2}, {1}, false, false, true, true, true, true},
      {"the last entry", {0, 1, 2}, {2}, false, false, true, true, false, true},
      {"two entries", {0, 1, 2}, {0, 1}, false, false, true, false, false, true},
      {"the only entry", {3}, {0}, false, false, true, false, false, true},
      {"an empty program", {}, {}, true, true, false, false, false, false},
  };
  for (const Case& c : cases) {
    // A fresh model for each case, since selections would otherwise carry over from one row to the
    // next.
    ProgramModel m(FiveTracks(), c.program);
    for (int p : c.selectedEntries) m.SetEntrySelected(p, true);
    m.SetTrackSelected(1, c.trackSelected);
    EXPECT_EQ(m.CanAdd(), c.add) << c.what;
    EXPECT_EQ(m.CanRemove(), c.remove) << c.what;
    EXPECT_EQ(m.CanMoveUp(), c.up) << c.what;
    EXPECT_EQ(m.CanMoveDown(), c.down) << c.what;
    EXPECT_EQ(m.CanOk(), c.ok) << c.what;
  }
}

// The selection follows the entry and not the position: track 1 goes from place 1 to 0, then down
// twice to place 2, selected all the way. A move past either end leaves the program as it is.
TEST_F(ProgramModelTest, MovingTradesPlacesWithTheNeighbourAndKeepsTheSelection) {
  ProgramModel m(FiveTracks(), {0, 1, 2});
  SelectEntries(m, {1});
  m.MoveUp();
  EXPECT_EQ(m.Program(), (std::vector<int>{1, 0, 2}));
  EXPECT_TRUE(m.IsEntrySelected(0));
  EXPECT_FALSE(m.IsEntrySelected(1));
  m.MoveUp();  // already first
  EXPECT_EQ(m.Program(), (std::vector<int>{1, 0, 2}));
  m.MoveDown();
  m.MoveDown();
  EXPECT_EQ(m.Program(), (std::vector<int>{0, 2, 1}));
  EXPECT_TRUE(m.IsEntrySelected(2));
  m.MoveDown();  // already last
  EXPECT_EQ(m.Program(), (std::vector<int>{0, 2, 1}));
}

// The model refuses the move itself and does not rely on its buttons being disabled.
TEST_F(ProgramModelTest, MovingWithTwoEntriesSelectedChangesNothing) {
  ProgramModel m(FiveTracks(), {0, 1, 2});
  SelectEntries(m, {0, 1});
  m.MoveDown();
  m.MoveUp();
  EXPECT_EQ(m.Program(), (std::vector<int>{0, 1, 2}));
}

// The positions refer to the program before the removal: taking 0 and 2 out of {2, 0, 2, 4} leaves
// {0, 4}. If the later positions were not adjusted after the first deletion, the wrong entry would
// go. Nothing is selected afterwards, so remove is off until the user selects again.
TEST_F(ProgramModelTest, RemovingDeletesEverySelectedEntryAndAnEmptyProgramCannotBeConfirmed) {
  ProgramModel m(FiveTracks(), {2, 0, 2, 4});
  SelectEntries(m, {0, 2});
  m.Remove();
  EXPECT_EQ(m.Program(), (std::vector<int>{0, 4}));
  EXPECT_FALSE(m.CanRemove());
  SelectEntries(m, {0, 1});
  m.Remove();
  EXPECT_TRUE(m.Program().empty());
  EXPECT_FALSE(m.CanOk());
}

// The program is replaced, not completed: the repeated 4 is gone, and so is the selection on it.
TEST_F(ProgramModelTest, ResetRefillsEveryTrackInDiscOrderUnselected) {
  ProgramModel m(FiveTracks(), {4, 4, 3});
  SelectEntries(m, {1});
  m.Reset();
  EXPECT_EQ(m.Program(), (std::vector<int>{0, 1, 2, 3, 4}));
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(m.IsEntrySelected(i));
}

// Frames short of a whole second are dropped, not rounded, so 59:59 and 74 frames still reads
// 59:59. Exactly one hour brings the longer form with padded minutes. 100:00 and 25:07 add up to
// 125:07, shown as 2:05:07.
TEST_F(ProgramModelTest, TotalTimeSwitchesToHoursAtOneHour) {
  struct Case {
    const char* what;
    std::vector<int> frames;
    const char* text;
  };
  const Case cases[] = {
      {"an empty program", {}, "Total time: 0:00"},
      {"a short program", {9 * kMinute + 5 * kFramesPerSecond + 74}, "Total time: 9:05"},
      {"one frame short of an hour", {59 * kMinute + 59 * kFramesPerSecond + 74}, "Total time: 59:59"},
      {"two tracks that make an hour", {30 * kMinute, 30 * kMinute}, "Total time: 1:00:00"},
      {"hours, minutes and seconds", {100 * kMinute, 25 * kMinute + 7 * kFramesPerSecond}, "Total time: 2:05:07"},
  };
  for (const Case& c : cases) {
    std::vector<ProgramModel::Track> tracks;
    std::vector<int> program;
    for (int f : c.frames) {
      // The track's index is taken before the track is added, so the program plays each track
      // once, in order.
      program.push_back(static_cast<int>(tracks.size()));
      tracks.push_back({f, "x"});
    }
    EXPECT_EQ(ProgramModel(tracks, program).TotalTimeText(), c.text) << c.what;
  }
}

// The number shown is the index plus one. A single length has no hours form, unlike the total: 100
// minutes stay 100:00 here.
TEST_F(ProgramModelTest, ColumnTextsShowTheTrackNumberAndTheLength) {
  EXPECT_EQ(ProgramModel::NumberText(0), "1.");
  EXPECT_EQ(ProgramModel::NumberText(28), "29.");
  EXPECT_EQ(ProgramModel::LengthText(3 * kMinute + 5 * kFramesPerSecond + 74), "3:05");
  EXPECT_EQ(ProgramModel::LengthText(0), "0:00");
  EXPECT_EQ(ProgramModel::LengthText(100 * kMinute), "100:00");
}

// ---- The program dialog ---------------------------------------------------------------------------

struct DiscData {
  // Lengths and titles go together by index. The three lengths differ, so a row that shows the
  // wrong track's time is noticed.
  std::vector<int> lengths{3 * kMinute, 4 * kMinute, 5 * kMinute};
  std::vector<std::string> titles{"Morning", "Noon", "Night"};
};

QTreeWidget* List(plat::Dialog& dlg, int id) { return vlmtest::Control<QTreeWidget>(dlg.GetWidget(), id); }

// A control that does not exist counts as disabled, so the pointer is not followed when it is
// null.
bool Enabled(plat::Dialog& dlg, int id) {
  QWidget* w = dlg.GetDlgItem(id);
  return w && w->isEnabled();
}

// Goes through one whole edit: the stored program {2, 0, 2} is shown, removed, built anew as {1,
// 0} and put in order as {0, 1}. The shown texts are collected while the dialog is open and
// compared after it has closed; the total is 5 + 3 + 5 = 13 minutes.
TEST_F(DialogsTest, TheProgramDialogShowsTheStoredProgramAndReturnsTheEditedOne) {
  DiscData disc;
  const int program[] = {2, 0, 2};
  CProgramDlg dlg(3, disc.lengths.data(), disc.titles.data(), 3, program);
  std::vector<std::string> seen;
  // Starts as true, so the check at the end fails if the callback returns early and never gets to
  // set it.
  bool okWhileEmpty = true;
  const plat::INT_PTR result = vlmtest::RunModal(dlg, [&] {
    QTreeWidget* tracks = List(dlg, CProgramDlg::kTracksListId);
    QTreeWidget* entries = List(dlg, CProgramDlg::kProgramListId);
    // An ASSERT inside the callback leaves only the callback, not the test. It also keeps the null
    // pointers from being used below.
    ASSERT_TRUE(tracks && entries);
    EXPECT_FALSE(tracks->isWindow());
    EXPECT_EQ(tracks->topLevelItemCount(), 3);
    ASSERT_EQ(entries->topLevelItemCount(), 3);
    for (int i = 0; i < 3; ++i)
      seen.push_back((entries->topLevelItem(i)->text(0) + " " + entries->topLevelItem(i)->text(1) + " " +
                      entries->topLevelItem(i)->text(2)).toStdString());
    seen.push_back(dlg.GetDlgItemText(CProgramDlg::kTotalTimeId));
    EXPECT_FALSE(Enabled(dlg, CProgramDlg::kAddId));
    EXPECT_FALSE(Enabled(dlg, CProgramDlg::kRemoveId));

    // The user selects the whole program: remove comes alive; removing it leaves OK dead.
    entries->selectAll();
    EXPECT_TRUE(Enabled(dlg, CProgramDlg::kRemoveId));
    vlmtest::Click(dlg.GetWidget(), CProgramDlg::kRemoveId);
    EXPECT_EQ(entries->topLevelItemCount(), 0);
    // Read at this moment, because the tracks added next enable the button again.
    okWhileEmpty = Enabled(dlg, plat::IDOK);

    // Track 2 by double-click, then track 1 moved above it.
    tracks->topLevelItem(1)->setSelected(true);
    EXPECT_TRUE(Enabled(dlg, CProgramDlg::kAddId));
    // Sends the list's own signal in place of two mouse clicks. The dialog adds the selected
    // track, which is why it is selected first.
    emit tracks->itemDoubleClicked(tracks->topLevelItem(1), 0);
    // Without this, track 2 would still be selected at the next add and be refused as already in
    // the program, which brings up a message.
    tracks->clearSelection();
    tracks->topLevelItem(0)->setSelected(true);
    vlmtest::Click(dlg.GetWidget(), CProgramDlg::kAddId);
    ASSERT_EQ(entries->topLevelItemCount(), 2);
    // The up button needs exactly one selected entry, so this selection is what lets the user move
    // a new track straight away.
    EXPECT_TRUE(entries->topLevelItem(1)->isSelected()) << "an added track stays selected";
    EXPECT_TRUE(Enabled(dlg, CProgramDlg::kUpId));
    vlmtest::Click(dlg.GetWidget(), CProgramDlg::kUpId);
    vlmtest::Click(dlg.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_EQ(seen, (std::vector<std::string>{"3. Night 5:00", "1. Morning 3:00", "3. Night 5:00", "Total time: 13:00"}));
  EXPECT_FALSE(okWhileEmpty);
  EXPECT_EQ(dlg.GetProgram(), (std::vector<int>{0, 1}));
}

// All three tracks are selected while 0 and 2 are already in the program. Track 1 is still
// appended, giving {0, 2, 1}, and the two refused tracks lead to one message, not two.
TEST_F(DialogsTest, AddingTracksAlreadyInTheProgramSaysSoAfterAddingTheOthers) {
  DiscData disc;
  const int program[] = {0, 2};
  CProgramDlg dlg(3, disc.lengths.data(), disc.titles.data(), 2, program);
  // Answers message boxes with OK and records them, so the click on Add does not wait for a user.
  vlmtest::RecordingResponder boxes(plat::IDOK);
  int entriesWhenAsked = -1;
  const plat::INT_PTR result = vlmtest::RunModal(dlg, [&] {
    List(dlg, CProgramDlg::kTracksListId)->selectAll();
    vlmtest::Click(dlg.GetWidget(), CProgramDlg::kAddId);
    entriesWhenAsked = List(dlg, CProgramDlg::kProgramListId)->topLevelItemCount();
    vlmtest::Click(dlg.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(result, plat::IDOK);
  ASSERT_EQ(boxes.requests.size(), 1u);
  EXPECT_EQ(boxes.requests[0].text, plat::LoadString(CProgramDlg::kAlreadyInProgramString));
  EXPECT_EQ(entriesWhenAsked, 3);
  EXPECT_EQ(dlg.GetProgram(), (std::vector<int>{0, 2, 1}));
}

// Each title is visited in both lists, giving four tips in a fixed order: track list rows 0 and 1,
// then program rows 0 and 1. The program is {1, 0}, so its long title stands in row 0 while in the
// track list it is in row 1.
TEST_F(DialogsTest, AProgramTitleCutToItsColumnShowsWholeInATipAndAShortOneShowsNone) {
  DiscData disc;
  // The title contains tags and an ampersand because a tooltip may take its text for rich text.
  // They must appear as typed and not turn a word bold.
  disc.titles[1] = "Noon <b>and</b> the long afternoon that follows it, slowly, until the light goes & the evening comes";
  const int program[] = {1, 0};
  CProgramDlg dlg(3, disc.lengths.data(), disc.titles.data(), 2, program);
  std::vector<QString> tips;
  vlmtest::RunModal(dlg, [&] {
    for (int id : {CProgramDlg::kTracksListId, CProgramDlg::kProgramListId}) {
      QTreeWidget* list = List(dlg, id);
      ASSERT_TRUE(list);
      for (int row : {0, 1}) {
        // A tip fades out a moment after it is hidden: each rest starts from none.
        QToolTip::hideText();
        vlmtest::PumpUntil([] { return !QToolTip::isVisible(); }, 2000);
        // The middle of the title's cell.
        const QPoint at(list->header()->sectionViewportPosition(1) + list->header()->sectionSize(1) / 2,
                        list->visualItemRect(list->topLevelItem(row)).center().y());
        // The help event is sent directly, so the test need not wait out the delay a resting
        // pointer would have. It goes to the viewport, whose coordinates the point is given in.
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        // Without a tip an empty string is stored, so the results keep their places.
        tips.push_back(QToolTip::isVisible() ? QToolTip::text() : QString());
      }
    }
    QToolTip::hideText();
    vlmtest::Click(dlg.GetWidget(), plat::IDCANCEL);
  });
  ASSERT_EQ(tips.size(), 4u);
  // The same conversion the tip needs to show plain text literally: it escapes the tags and the
  // ampersand.
  const QString whole = Qt::convertFromPlainText(QString::fromStdString(disc.titles[1]));
  EXPECT_EQ(tips[0].toStdString(), "") << "Morning fits the track list";
  EXPECT_EQ(tips[1].toStdString(), whole.toStdString()) << "the long title, as its characters";
  EXPECT_EQ(tips[2].toStdString(), whole.toStdString()) << "the program's first entry is the long title";
  EXPECT_EQ(tips[3].toStdString(), "") << "Morning fits the program list";
}

TEST_F(DialogsTest, CancellingTheProgramDialogHandsBackNothing) {
  DiscData disc;
  const int program[] = {1};
  CProgramDlg dlg(3, disc.lengths.data(), disc.titles.data(), 1, program);
  const plat::INT_PTR result = vlmtest::RunModal(dlg, [&] {
    // The reset changes the program on the screen first, so the empty result shows that neither
    // the edit nor the original {1} is handed back after a cancel.
    vlmtest::Click(dlg.GetWidget(), CProgramDlg::kResetId);
    vlmtest::Click(dlg.GetWidget(), plat::IDCANCEL);
  });
  EXPECT_EQ(result, plat::IDCANCEL);
  EXPECT_TRUE(dlg.GetProgram().empty());
}

// ---- The About box --------------------------------------------------------------------------------

TEST_F(DialogsTest, AboutTextsNeedAllFourVersionNumbers) {
  struct Case {
    const char* what;
    const char* productVersion;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"four numbers", "2.5.0.118", "Version 2.5.0.118"},
      {"three numbers keep the template's text", "2.5.0", std::nullopt},
      {"an empty version", "", std::nullopt},
      {"numbers with commas do not read as the pattern", "2, 5, 0, 118", std::nullopt},
  };
  for (const Case& c : cases) {
    const AboutTexts t = AboutTexts::FromRecord(c.productVersion, "Velmorin", "(c) Somebody");
    EXPECT_EQ(t.version, c.version) << c.what;
    EXPECT_EQ(t.productName, "Velmorin") << c.what;
    EXPECT_EQ(t.legalNotice, plat::FormatPlaceholders(plat::LoadString(CPlayerAboutDlg::kLegalNoticeString), "(c) Somebody"))
        << c.what;
  }
}

// The test program carries a version record of its own, as the player does.
TEST_F(DialogsTest, TheAboutBoxShowsTheProgramsVersionRecordAndItsLinks) {
  const vlmimg::CVersionInfo info;
  ASSERT_TRUE(info.HasVersionRecord());
  CPlayerAboutDlg dlg;
  std::string version, product, legal, fixed, cleared;
  bool componentsShown = false;
  const plat::INT_PTR result = vlmtest::RunModal(dlg, [&] {
    version = dlg.GetDlgItemText(CPlayerAboutDlg::kVersionId);
    product = dlg.GetDlgItemText(CPlayerAboutDlg::kProductNameId);
    legal = dlg.GetDlgItemText(CPlayerAboutDlg::kLegalNoticeId);
    fixed = dlg.GetDlgItemText(CPlayerAboutDlg::kFixedTextId);
    cleared = dlg.GetDlgItemText(CPlayerAboutDlg::kClearedTextId);
    // The answer has to be set up before the click: the components dialog is modal, so the click
    // returns only once that dialog has been closed.
    vlmtest::AnswerNextModal([&](QWidget* components) {
      componentsShown = vlmtest::Control(components, vlmapi::CComponentsDlg::kListId) != nullptr;
      vlmtest::Click(components, plat::IDOK);
    });
    vlmtest::Click(dlg.GetWidget(), CPlayerAboutDlg::kComponentsId);
    vlmtest::Click(dlg.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_EQ(version, "Version " + info.GetCompactProductVersion());
  EXPECT_EQ(product, info.GetProductName());
  EXPECT_FALSE(product.empty());
  EXPECT_NE(legal.find(info.GetLegalCopyright()), std::string::npos);
  EXPECT_EQ(fixed, plat::LoadString(CPlayerAboutDlg::kFixedTextString));
  EXPECT_TRUE(cleared.empty());
  EXPECT_TRUE(componentsShown);
  EXPECT_EQ(dlg.WebLinkUrl(), CPlayerAboutDlg::kWebAddress);
  EXPECT_TRUE(dlg.MailLinkUrl().starts_with("mailto:"));
}

// /dev/null can be opened but holds no version record. The dialog must still come up, with the
// template's own text in the version line.
TEST_F(DialogsTest, AModuleWithoutAVersionRecordLeavesTheVersionLineAsItWas) {
  CPlayerAboutDlg dlg;
  dlg.versionRecordPath = "/dev/null";
  std::string version;
  vlmtest::RunModal(dlg, [&] {
    version = dlg.GetDlgItemText(CPlayerAboutDlg::kVersionId);
    vlmtest::Click(dlg.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(version, plat::LoadString(8732));
}

// ---- Titles -------------------------------------------------------------------------------------

TEST_F(DialogsTest, AMenuTextBecomesATitleWithoutItsMarkersAndEllipsis) {
  struct Case {
    const char* text;
    const char* title;
  } cases[] = {
      {"Play &order...", "Play order"},
      {"&About Velmorin...", "About Velmorin"},
      {"&Customize the menu...", "Customize the menu"},
      {"Rock && Roll\u2026", "Rock & Roll"},
      {"&Eject\tCtrl+E", "Eject"},
      {"E&xit", "Exit"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MenuTextAsTitle(c.text), c.title) << c.text;
}

// The titles are written out here and not derived with MenuTextAsTitle, so a fault in that
// function cannot hide itself. They are read while the dialog runs.
TEST_F(DialogsTest, EachDialogIsTitledAsTheMenuCommandThatOpensIt) {
  DiscData disc;
  const int program[] = {0};
  CProgramDlg programDlg(3, disc.lengths.data(), disc.titles.data(), 1, program);
  CPlayerAboutDlg aboutDlg;
  struct Case {
    plat::Dialog* dialog;
    const char* title;  // the menu's text as a person reads it
  } cases[] = {
      {&programDlg, "Play order"},
      {&aboutDlg, "About Velmorin"},
  };
  for (const Case& c : cases) {
    std::string title;
    vlmtest::RunModal(*c.dialog, [&] {
      title = c.dialog->GetWidget()->windowTitle().toStdString();
      c.dialog->EndDialog(plat::IDCANCEL);
    });
    EXPECT_EQ(title, c.title);
  }
}

}  // namespace
}  // namespace player
