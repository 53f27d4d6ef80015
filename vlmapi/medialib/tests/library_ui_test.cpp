// The library sheet and the scan review: their models (which check edits which flag, the folder
// list's duplicate rules, the code page list, the review's selection, sort and OK) and the Qt
// faces on the offscreen platform (what OK, Cancel and an empty list do to the catalog's
// settings, the review's OK button and the caller's file list).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTreeView>

#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "medialib/library_sheet.h"
#include "medialib/library_sheet_model.h"
#include "medialib/scan_review_dlg.h"
#include "medialib/scan_review_model.h"
#include "plat/resources/resources.h"
#include "plat/text/compare.h"
#include "plat/text/format.h"
#include "plat/ui/dialog_codes.h"
#include "plat/ui/property_sheet.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmimg/text_utils.h"
#include "vlmtest/ui_support.h"

namespace {

using vlmapi::MediaFileEntry;

// ---- models ----

TEST(ScanOptionChecks, EachCheckEditsItsFlagAndTheDiscSetCheckIsInverted) {
  // flags goes in, checkedIds are the controls that must then show a check, and stored is what the
  // same checks must give when turned back into flags. 153 is 0x80 + 0x10 + 0x08 + 0x01, which
  // checks 3484, 2483, 2485 and 2561. Control 2488 is the inverted one: it is checked while 0x100
  // is clear, so it appears in the first case and even for 0x00010000, where no low bit is set.
  struct Case {
    const char* what;
    plat::DWORD flags;
    std::vector<int> checkedIds;
    plat::DWORD stored;
  } cases[] = {
      {"the default", 153, {2561, 2485, 2483, 3484, 2488}, 153},
      {"no disc sets", 0x100, {}, 0x100},
      {"covers, notes and underscores", 0x64 | 0x100, {2487, 2583, 2584}, 0x164},
      {"bits beyond the page are dropped", 0x40000000 | 153, {2561, 2485, 2483, 3484, 2488}, 153},
      {"only the low 16 bits are shown", 0x00010000, {2488}, 0},
  };
  for (const Case& c : cases) {
    bool checked[8];
    std::vector<int> ids;
    for (int i = 0; i < 8; ++i) {
      checked[i] = vlmapi::IsScanOptionChecked(vlmapi::kScanOptionChecks[i], c.flags);
      if (checked[i]) ids.push_back(vlmapi::kScanOptionChecks[i].controlId);
    }
    // The ids were gathered in the order of kScanOptionChecks and the cases list them in another,
    // so both sides are sorted before they are compared.
    std::sort(ids.begin(), ids.end());
    std::vector<int> expected = c.checkedIds;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected) << c.what;
    // The round trip starts from the eight checks alone, so a bit that no check stands for, such
    // as 0x40000000, cannot come back.
    EXPECT_EQ(vlmapi::ScanFlagsFromChecks(checked), c.stored) << c.what;
  }
}

// Add and Change both return the row that should be selected afterwards, which may be an existing
// row, and Add returns -1 when there is nothing to add. A time of 0 means never scanned, so the
// times show whether an entry was kept or replaced.
TEST(MediaFoldersModel, AFolderIsNeverListedTwiceWhateverItsLetterCase) {
  vlmapi::MediaFoldersModel model;
  model.entries = {{"/music/Rock", 1700000000}, {"/music/Jazz", 5}};
  EXPECT_EQ(model.Add("/MUSIC/rock"), 0) << "the existing row is selected";
  EXPECT_EQ(model.entries.size(), 2u);
  EXPECT_EQ(model.Add(""), -1);
  EXPECT_EQ(model.Add("/music/Blues"), 2);
  EXPECT_EQ(model.entries[2].time, 0);

  // The row matches only itself, so its path and time stay; treating this as a new folder would
  // lose the scan time 5.
  EXPECT_EQ(model.Change(1, "/music/jazz"), 1) << "the same folder in other letters changes nothing";
  EXPECT_EQ(model.entries[1].time, 5);
  // Row 2 (Blues) is renamed to what row 0 already holds. Row 2 is removed and 0 is returned, and
  // the entry that stays keeps its own time 1700000000.
  EXPECT_EQ(model.Change(2, "/Music/Rock"), 0) << "another row has it: the changed row goes";
  ASSERT_EQ(model.entries.size(), 2u);
  EXPECT_EQ(model.entries[0].time, 1700000000);
  EXPECT_EQ(model.Change(1, "/music/Soul"), 1);
  EXPECT_EQ(model.entries[1].path, "/music/Soul");
  EXPECT_EQ(model.entries[1].time, 0) << "a changed folder was never scanned";
  model.Remove(0);
  EXPECT_EQ(model.entries.size(), 1u);
}

// A choice's row is a 1-based index into the charset table, hence table[row - 1], while selected
// is a 0-based index into the returned list. The two differ as soon as pages are left out of the
// list, so they must not be exchanged.
TEST(CodePageChoices, WindowsPagesAndTheCurrentDefaultAreListedWithShortNames) {
  int count = 0;
  const vlmimg::HtmlCharset* table = vlmimg::GetHtmlCharsets(&count);
  int other = 0;
  // Finds the first row that is not a Windows page; the later check needs a default that the short
  // list would normally leave out.
  for (int row = 1; row <= count && other == 0; ++row)
    if (!(table[row - 1].flags & vlmimg::kCharsetWindows)) other = row;
  ASSERT_GT(other, 0);

  int selected = -1;
  // Row 0 lies outside the 1-based table, so this also covers a default that was never set.
  const auto windowsOnly = vlmapi::CodePageChoices(false, 0, &selected);
  ASSERT_GE(selected, 0);
  EXPECT_EQ(windowsOnly[static_cast<std::size_t>(selected)].row, 1) << "a default outside the table counts as row 1";
  for (const auto& choice : windowsOnly) {
    EXPECT_TRUE(table[choice.row - 1].flags & vlmimg::kCharsetWindows) << choice.name;
    EXPECT_FALSE(choice.name.ends_with(" (Windows)")) << choice.name;
  }
  // A current default that is no Windows page is added to the list, which makes it one longer;
  // otherwise the combo box could not show what is in force.
  const auto withCurrent = vlmapi::CodePageChoices(false, other, &selected);
  EXPECT_EQ(withCurrent.size(), windowsOnly.size() + 1);
  EXPECT_EQ(withCurrent[static_cast<std::size_t>(selected)].row, other);
  EXPECT_EQ(vlmapi::CodePageChoices(true, 1, &selected).size(), static_cast<std::size_t>(count));
  // One past the end falls back to row 1 and is not clamped to the last row.
  EXPECT_EQ(vlmapi::ValidCodePageRow(count + 1), 1);
  EXPECT_EQ(vlmapi::ValidCodePageRow(count), count);
}

// Builds entries whose two names are the same text. The order is 0-based, and -1 stands for a file
// without a track number.
std::vector<MediaFileEntry> Files(std::vector<std::pair<std::string, int>> namesAndOrders) {
  std::vector<MediaFileEntry> files;
  for (auto& [name, order] : namesAndOrders) files.push_back({name, name, order});
  return files;
}

std::vector<std::string> Names(const std::vector<MediaFileEntry>& files) {
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.longName);
  return names;
}

// The model works on the caller's vector through the pointer: a successful Accept removes the
// unselected files from it, and a refused one leaves it whole. The initial selection is simply the
// first three entries, so c.mp3 is in it although its order is -1.
TEST(ScanReviewModel, OkNeedsExactlyTheExpectedCountAndKeepsTheChosenFilesInTheirOrder) {
  auto files = Files({{"a.mp3", 0}, {"b.mp3", 1}, {"c.mp3", -1}, {"d.mp3", 2}});
  vlmapi::ScanReviewModel model(&files, 3);
  EXPECT_EQ(model.SelectedCount(), 3) << "the first files start selected";
  EXPECT_TRUE(model.CanAccept());
  EXPECT_EQ(model.StatusText("Select %1 files. Selected: %2."), "Select 3 files. Selected: 3.");
  model.SetSelected(3, true);
  EXPECT_FALSE(model.CanAccept()) << "one too many";
  EXPECT_FALSE(model.Accept());
  EXPECT_EQ(files.size(), 4u);
  // Dropping b.mp3 brings the count from 4 back to 3. The result is a, c, d: the list order
  // decides, not the order in which the rows were selected.
  model.SetSelected(1, false);
  ASSERT_TRUE(model.Accept());
  EXPECT_EQ(Names(files), (std::vector<std::string>{"a.mp3", "c.mp3", "d.mp3"}));

  auto none = Files({{"a.mp3", -1}});
  vlmapi::ScanReviewModel zero(&none, 0);
  // Nothing is selected and nothing is expected, so the counts are equal here; OK must be refused
  // all the same.
  EXPECT_FALSE(zero.CanAccept());
  zero.SetSelected(0, true);
  EXPECT_FALSE(zero.CanAccept()) << "an expected count of 0 never enables OK";
}

// Column 1 shows order + 1, or nothing for -1, but sorts by the number: -1, 0, 1 gives "", "1",
// "2". Clicking the sorted column again reverses it, and clicking another column starts ascending.
TEST(ScanReviewModel, SortingByTrackPutsFilesWithoutOrderFirstAndASecondClickReverses) {
  auto files = Files({{"b.mp3", 1}, {"A.mp3", -1}, {"c.mp3", 0}});
  vlmapi::ScanReviewModel model(&files, 1);
  const auto byName = [](const std::string& a, const std::string& b) { return plat::CompareNoCase(a, b); };
  auto column = [&](int c) {
    std::vector<std::string> texts;
    for (int row = 0; row < model.RowCount(); ++row) texts.push_back(model.CellText(row, c));
    return texts;
  };
  model.ClickColumn(1, byName);
  EXPECT_EQ(column(1), (std::vector<std::string>{"", "1", "2"}));
  model.ClickColumn(1, byName);
  EXPECT_TRUE(model.SortDescending());
  EXPECT_EQ(column(1), (std::vector<std::string>{"2", "1", ""}));
  model.ClickColumn(0, byName);
  EXPECT_FALSE(model.SortDescending());
  EXPECT_EQ(column(0), (std::vector<std::string>{"A.mp3", "b.mp3", "c.mp3"}));
  // With an expected count of 1 only file 0, b.mp3, was selected. After the sort by name it stands
  // in row 1, and FileOfRow maps that row back to index 0 of the caller's list.
  EXPECT_TRUE(model.IsSelected(1)) << "the selection follows the file, not the row";
  EXPECT_EQ(model.FileOfRow(1), 0);
}

// ---- the Qt faces ----

class LibraryUi : public apitest::CatalogTest {
 protected:
  // The Qt application has to exist before a test creates a dialog, and the host is registered
  // before the first sheet is made. A failed ASSERT here makes gtest skip the test body, but
  // TearDown still runs.
  void SetUp() override {
    apitest::CatalogTest::SetUp();
    vlmtest::App();
    ASSERT_TRUE(english_.ok());
    app_.SetAppName("Velmorin");
    app_.SetRegistryKey("Halvorne");
    vlmapi::RegisterHostApp(&app_);
    db_ = NewCatalog();
    ASSERT_TRUE(db_);
  }
  // The registered pointer refers to the member app_, so it is withdrawn before the fixture is
  // destroyed.
  void TearDown() override { vlmapi::RegisterHostApp(nullptr); }

  vlmtest::EnglishLibrary english_;
  vlmapi::CLangEnabledApp app_;
  // Declared last and therefore released first, while app_ and english_ still exist.
  plat::ComPtr<tarvik::ICatalogDatabase> db_;
};

// The flags start only in the host's profile. Showing the sheet copies them into the catalog and
// removes the profile value, so the move must not depend on OK. 0x1E9 is 0x100 + 0x80 + 0x40 +
// 0x20 + 0x08 + 0x01: five checks are on, 0x10 is missing so 2483 is off, and 0x100 turns the
// inverted 2488 off.
TEST_F(LibraryUi, TheOldProfileFlagsMoveIntoTheCatalogOnFirstDisplayEvenWhenCancelled) {
  ASSERT_TRUE(app_.WriteProfileInt("Settings", "FileScanOpts_1", 0x1E9));
  vlmapi::CSettingsRecord settings(db_.Get(), plat::FALSE);
  vlmapi::CLibraryPropSheet sheet(&settings, 1, 0, nullptr, nullptr);
  std::vector<int> checked;
  // The lambda runs while the sheet is open and has to close it with a click; the results are kept
  // in locals that outlive the sheet.
  const auto result = vlmtest::RunModal(sheet, [&] {
    QWidget* w = sheet.GetWidget();
    for (const auto& check : vlmapi::kScanOptionChecks)
      if (auto* box = vlmtest::Control<QAbstractButton>(w, check.controlId); box && box->isChecked()) checked.push_back(check.controlId);
    EXPECT_FALSE(vlmtest::Control<QWidget>(w, plat::ID_APPLY_NOW)->isVisible()) << "no Apply button";
    vlmtest::Click(w, plat::IDCANCEL);
  });
  EXPECT_EQ(result, plat::IDCANCEL);
  std::sort(checked.begin(), checked.end());
  EXPECT_EQ(checked, (std::vector<int>{2485, 2561, 2583, 2584, 3484})) << "0x1E9: ID3v2 and disc sets off";
  EXPECT_EQ(settings.GetSettingInt("medialib", "flags", -1), 0x1E9);
  // 7 is the fallback passed in, so getting it back proves that the entry no longer exists.
  EXPECT_EQ(app_.GetProfileInt("Settings", "FileScanOpts_1", 7), 7u) << "the profile value is gone";
}

// The start value 153 (0x99) loses 0x08 with the click on 2485 and gains 0x20 with the click on
// 2583, giving 0x91 | 0x20 = 0xB1. The bit 0x40000000 has no check and is not written back.
TEST_F(LibraryUi, OkStoresTheChecksAndThePatternAndDropsOtherBits) {
  vlmapi::CSettingsRecord settings(db_.Get(), plat::FALSE);
  settings.SetSettingInt("medialib", "flags", static_cast<int>(0x40000000 | 153));
  settings.SetSettingInt("medialib", "infer", 4);
  vlmapi::CLibraryPropSheet sheet(&settings, 1, 0, nullptr, nullptr);
  const auto result = vlmtest::RunModal(sheet, [&] {
    QWidget* w = sheet.GetWidget();
    auto* pattern = vlmtest::Control<QComboBox>(w, vlmapi::IDC_MEDIA_NAME_PATTERN);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->currentData().toInt(), 4);
    EXPECT_EQ(pattern->count(), 8);
    vlmtest::Click(w, 2485);  // names off: its dependants are disabled but keep their values
    EXPECT_FALSE(pattern->isEnabled());
    // 2488 is disabled but stays checked. Reading a disabled box as unchecked would set its
    // inverted bit 0x100 and change the stored result.
    EXPECT_FALSE(vlmtest::Control<QWidget>(w, 2488)->isEnabled());
    vlmtest::Click(w, 2583);
    vlmtest::Click(w, plat::IDOK);
  });
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_EQ(settings.GetSettingInt("medialib", "flags", -1), 0x91 | 0x20);
  EXPECT_EQ(settings.GetSettingInt("medialib", "infer", -1), 4);
}

// The responder answers the question with Cancel and records it. The first OK finds the list
// empty, asks and leaves the sheet open; the second finds one folder and closes without asking,
// which is why exactly one request is expected.
TEST_F(LibraryUi, AnEmptyFolderListAsksAndDecliningKeepsTheSheetOpen) {
  vlmapi::CSettingsRecord settings(db_.Get(), plat::FALSE);
  vlmapi::CMediaFolderList stored;
  stored.entries = {{"/music/one", 0}};
  vlmapi::SaveMediaFolderList(&stored, &settings);
  vlmapi::CLibraryPropSheet sheet(&settings, 0, 0, nullptr, nullptr);
  sheet.SetEmptyListWarning("Really no folders?");
  vlmtest::RecordingResponder declines(plat::IDCANCEL);
  bool stillOpen = false;
  const auto result = vlmtest::RunModal(sheet, [&] {
    QWidget* w = sheet.GetWidget();
    vlmapi::CMediaFoldersPage* page = sheet.FoldersPage();
    EXPECT_EQ(page->SelectedRow(), 0);
    EXPECT_TRUE(vlmtest::Control<QWidget>(w, vlmapi::IDC_MEDIA_FOLDER_REMOVE)->isEnabled());
    // The same folder in capitals is not added, so one RemoveFolder is enough to empty the list.
    page->AddFolder("/MUSIC/ONE");
    EXPECT_EQ(page->Model().entries.size(), 1u);
    page->RemoveFolder();
    EXPECT_FALSE(vlmtest::Control<QWidget>(w, vlmapi::IDC_MEDIA_FOLDER_REMOVE)->isEnabled());
    vlmtest::Click(w, plat::IDOK);
    // Read inside the lambda, between the two clicks, because after RunModal the sheet is closed
    // in either case.
    stillOpen = sheet.IsCreated();
    page->AddFolder("/music/two");
    vlmtest::Click(w, plat::IDOK);
  });
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(result, plat::IDOK);
  ASSERT_EQ(declines.requests.size(), 1u);
  EXPECT_EQ(declines.requests[0].text, "Really no folders?");
  vlmapi::CMediaFolderList loaded;
  vlmapi::LoadMediaFolderList(&loaded, &settings);
  ASSERT_EQ(loaded.entries.size(), 1u);
  EXPECT_EQ(loaded.entries[0].path, "/music/two");
}

// In this mode the sheet has no folders page, and the caller passes the values in and out through
// scanFlags and namePattern. They are set before the sheet is shown and read after it closes.
TEST_F(LibraryUi, SingleScanModeEditsTheSheetsValuesAndStoresNothing) {
  vlmapi::CSettingsRecord settings(db_.Get(), plat::FALSE);
  vlmapi::CLibraryPropSheet sheet(&settings, 0, vlmapi::kLibrarySheetSingleScan, "One scan", nullptr);
  EXPECT_EQ(sheet.FoldersPage(), nullptr);
  sheet.scanFlags = 0x08;
  sheet.namePattern = 6;
  vlmtest::RunModal(sheet, [&] {
    QWidget* w = sheet.GetWidget();
    EXPECT_TRUE(vlmtest::Control<QWidget>(w, vlmapi::IDC_MEDIA_SINGLE_SCAN_INFO)->isVisible());
    EXPECT_FALSE(vlmtest::Control<QWidget>(w, vlmapi::IDC_MEDIA_ALL_FOLDERS_NOTE)->isVisible());
    EXPECT_FALSE(vlmtest::Control<QWidget>(w, vlmapi::IDC_MEDIA_CODE_PAGE)->isVisible());
    // 2561 stands for 0x01, so 0x08 becomes 0x09. The unset 0x100 stays unset because 2488 starts
    // checked and is not touched.
    vlmtest::Click(w, 2561);
    vlmtest::Click(w, plat::IDOK);
  });
  EXPECT_EQ(sheet.scanFlags, 0x09u);
  EXPECT_EQ(sheet.namePattern, 6);
  // The fallback -1 shows that no flags entry was ever written.
  EXPECT_EQ(settings.GetSettingInt("medialib", "flags", -1), -1);
}

// Unlike the scan flags, the code page goes into the settings on OK even in single-scan mode.
TEST_F(LibraryUi, TheCodePageChoiceIsStoredAsItsTableRow) {
  vlmapi::CSettingsRecord settings(db_.Get(), plat::FALSE);
  settings.SetSettingInt("db_opts", "def_charset", 999);
  vlmapi::CLibraryPropSheet sheet(&settings, 0, vlmapi::kLibrarySheetSingleScan, nullptr, nullptr);
  sheet.OptionsPage()->showCodePage = plat::TRUE;
  int chosenRow = 0;
  vlmtest::RunModal(sheet, [&] {
    auto* combo = vlmtest::Control<QComboBox>(sheet.GetWidget(), vlmapi::IDC_MEDIA_CODE_PAGE);
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(combo->isVisible());
    EXPECT_EQ(combo->currentData().toInt(), 1) << "a stored row outside the table shows as row 1";
    // Takes the last entry so that the row differs from the default 1. The row is read from the
    // item's data, because the position in the combo box is not the table row when pages are left
    // out.
    combo->setCurrentIndex(combo->count() - 1);
    chosenRow = combo->currentData().toInt();
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  EXPECT_GT(chosenRow, 1);
  EXPECT_EQ(settings.GetSettingInt("db_opts", "def_charset", 0), chosenRow);
}

// Four files with three expected: the dialog starts with the first three selected, so OK is
// enabled from the start. Selecting all four must disable it, and selecting three again must bring
// it back.
TEST_F(LibraryUi, TheReviewEnablesOkOnlyForTheExpectedCountAndReducesTheList) {
  auto files = Files({{"01.mp3", 0}, {"02.mp3", 1}, {"bonus.mp3", -1}, {"03.mp3", 2}});
  vlmapi::CScanReviewDlg dialog(&files, 3, db_.Get(), nullptr);
  // Each flag starts with the value that fails its check, so a lambda that never ran cannot pass
  // the test.
  bool okEnabledAtStart = false, okEnabledWithFour = true, focusOnCancel = false;
  std::string status;
  const auto result = vlmtest::RunModal(dialog, [&] {
    QWidget* w = dialog.GetWidget();
    auto* ok = vlmtest::Control<QPushButton>(w, plat::IDOK);
    okEnabledAtStart = ok->isEnabled();
    // Puts the focus on OK on purpose; when OK is disabled the dialog has to move it to Cancel, or
    // the keyboard user would be left on a dead button.
    ok->setFocus();
    dialog.SelectRows({0, 1, 2, 3});
    // The button follows the selection through the event loop, so the test pumps events until it
    // changes. If the time runs out, okEnabledWithFour stays true and the check fails.
    vlmtest::PumpUntil([&] { return !ok->isEnabled(); }, 2000);
    okEnabledWithFour = ok->isEnabled();
    focusOnCancel = w->focusWidget() == vlmtest::Control<QWidget>(w, plat::IDCANCEL);
    status = dialog.GetDlgItemText(vlmapi::IDC_SCAN_REVIEW_STATUS);
    // SelectRows replaces the whole selection. Nothing has been sorted, so row 2 is bonus.mp3, the
    // file that Accept then removes.
    dialog.SelectRows({0, 1, 3});
    vlmtest::PumpUntil([&] { return ok->isEnabled(); }, 2000);
    vlmtest::Click(w, plat::IDOK);
  });
  EXPECT_TRUE(okEnabledAtStart);
  EXPECT_FALSE(okEnabledWithFour);
  EXPECT_TRUE(focusOnCancel) << "the focus left the disabled OK button";
  EXPECT_EQ(status, plat::FormatPlaceholders(plat::LoadString(8522), "3", "4"));
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_EQ(Names(files), (std::vector<std::string>{"01.mp3", "02.mp3", "03.mp3"}));
}

TEST_F(LibraryUi, CancellingTheReviewLeavesTheListAlone) {
  auto files = Files({{"01.mp3", -1}, {"02.mp3", -1}});
  vlmapi::CScanReviewDlg dialog(&files, 1, db_.Get(), nullptr);
  const auto result = vlmtest::RunModal(dialog, [&] {
    // Sorting before the cancel shows that working in the view does not shorten the caller's list.
    dialog.SortByColumn(1);
    vlmtest::Click(dialog.GetWidget(), plat::IDCANCEL);
  });
  EXPECT_EQ(result, plat::IDCANCEL);
  EXPECT_EQ(files.size(), 2u);
}

}  // namespace
