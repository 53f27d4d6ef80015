// The picture, new-album, music-file, synchronisation, numbering and backup pages, each in a test
// host's sheet over a real catalog with the English texts, driven as a user drives them: what they
// show, what OK and Apply write, what they refuse, and that Cancel leaves every file as it was.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plat/registry/app_profile.h"
#include "plat/resources/resources.h"
#include "plat/ui/property_sheet.h"
#include "settings_catalog_fixture.h"
#include "vlmapi/backup_prefs_page.h"
#include "vlmapi/catalog_numbering.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/imaging_prefs_page.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/media_files_prefs_page.h"
#include "vlmapi/new_disc_defaults_page.h"
#include "vlmapi/numbering_prefs_page.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/sync_prefs_page.h"
#include "vlmapi/sync_state.h"
#include "vlmapi/v_property_sheet.h"
#include "vlmimg/host_app.h"
#include "vlmimg/open_save_dialog.h"
#include "vlmtest/save_fault.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace vlmapi {
namespace {

namespace fs = std::filesystem;

VLM_USE_QT_APPLICATION();

// The host behind the pages. RegisterHostApp makes it the application that GetHostApp returns, so
// a page and the test that checks it work on the same profile object.
class ImgMediaDbHost : public vlmimg::IHostApp {
 public:
  ImgMediaDbHost() { profile_.SetRegistryKey("Halvorne"); }
  plat::AppProfile& Profile() override { return profile_; }

 private:
  plat::AppProfile profile_{"Velmorin"};
};

// Gives null both when the id has no control and when its control is of another class. Most
// callers use the result straight away, so id and W must match what the page's CreateControls
// adds.
template <class W = QWidget>
W* ImgMediaDbItem(plat::Dialog& page, int id) {
  return qobject_cast<W*>(page.GetDlgItem(id));
}

// Replaces what a box holds by typing, as a user does.
void ImgMediaDbRetype(plat::Dialog& page, int id, const QString& text) {
  auto* edit = ImgMediaDbItem<QLineEdit>(page, id);
  // ASSERT_NE leaves this helper only; the test that called it runs on after the failure is
  // recorded.
  ASSERT_NE(edit, nullptr) << id;
  edit->setFocus(Qt::TabFocusReason);
  // Ctrl+A selects the old text, so the first typed key replaces it. With an empty text no key
  // would follow, which is why Delete is then pressed to clear the selection.
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Delete);
  else QTest::keyClicks(edit, text);
}

// Picks a combo box item as the user does.
void ImgMediaDbPick(plat::Dialog& page, int id, int row) {
  auto* combo = ImgMediaDbItem<QComboBox>(page, id);
  ASSERT_NE(combo, nullptr) << id;
  combo->setCurrentIndex(row);
  // Qt emits activated only for a choice made by the user, not for setCurrentIndex. Sending it by
  // hand lets a handler of either signal see the pick.
  Q_EMIT combo->activated(row);
}

// One press of a spin's up (+1) or down (-1) arrow.
void ImgMediaDbStep(plat::Dialog& page, int spinId, int delta) {
  QWidget* spin = page.GetDlgItem(spinId);
  ASSERT_NE(spin, nullptr) << spinId;
  const auto arrows = spin->findChildren<QToolButton*>();
  ASSERT_EQ(arrows.size(), 2);
  // The up arrow is the first button among the spin's children and the down arrow the second, so
  // +1 clicks index 0 and -1 clicks index 1. A change in the order in which the arrows are created
  // would swap them here.
  arrows[delta > 0 ? 0 : 1]->click();
}

// Asks the sheet which of its widgets holds the focus inside it. Unlike hasFocus on the control,
// this does not need the window to be the active one, which a test run cannot count on.
bool ImgMediaDbFocusIsOn(plat::PropertySheet& sheet, plat::Dialog& page, int id) {
  return sheet.GetWidget()->focusWidget() == page.GetDlgItem(id);
}

// The fixture for the page tests: the base class supplies the catalog, its settings and the
// temporary folders, and this class adds the registered host, the running of a sheet and the
// reading back of what was stored. A typical test stores values, runs one page through RunSheet,
// closes settings_ and then compares.
class ImgMediaDbPagesTest : public apitest::PageCatalogTest {
 protected:
  void SetUp() override {
    PageCatalogTest::SetUp();
    RegisterHostApp(&host_);
  }
  void TearDown() override {
    // The base fixture is taken down while the host is still registered. The registration is
    // cleared afterwards because host_ ends with this object and must not stay reachable through
    // GetHostApp.
    PageCatalogTest::TearDown();
    RegisterHostApp(nullptr);
  }

  // Runs the page alone in a host's sheet; `script` acts once the sheet shows and ends it.
  plat::INT_PTR RunSheet(plat::PropertyPage& page, std::function<void(CVPropertySheet&)> script) {
    // The sheet lives for this call only, while the page belongs to the caller and outlives it.
    // Tests therefore copy what the controls show into locals inside the script, but can still
    // read members of the page, such as coversChanged, after the call.
    CVPropertySheet sheet(std::string("Options"));
    sheet.AddPage(&page);
    return vlmtest::RunModal(sheet, [&] { script(sheet); });
  }
  // Presses OK; when the sheet stays open, `stillOpen` runs and the sheet is cancelled.
  void PressOk(CVPropertySheet& sheet, std::function<void()> stillOpen = {}) {
    // The sheet object is gone once OK ended it; its widget tells whether it still runs.
    QPointer<QWidget> window = sheet.GetWidget();
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
    // The check is queued so that it runs after the click has had its effect. A sheet that is
    // still open is cancelled, which keeps the modal loop from running on and makes a refused OK
    // come back from RunSheet as IDCANCEL.
    vlmtest::Later([&sheet, window, stillOpen] {
      if (!window || !window->isVisible()) return;
      if (stillOpen) stillOpen();
      sheet.EndDialog(plat::IDCANCEL);
    });
  }

  // The fallback of -77 is a value that these tests never store, so it tells a missing setting
  // from a stored 0 or -1.
  int Setting(const char* section, const char* key, int fallback = -77) {
    return settings_->GetSettingInt(section, key, fallback);
  }
  std::string SettingText(const char* section, const char* key) {
    std::string text;
    return settings_->GetSettingString(&text, section, key, "<none>");
  }
  plat::AppProfile& Profile() { return host_.Profile(); }

  // The catalog file and every registry file, byte for byte, once the settings were committed.
  std::map<std::string, std::string> Files() {
    settings_->Close();
    std::map<std::string, std::string> files;
    // The root is listed without going into its folders, while the config folder is walked to its
    // full depth below. The keys are full paths, so a test can look up one file with env_.path, as
    // the refused-save test does for the catalog.
    for (const auto& entry : fs::directory_iterator(env_.root())) {
      if (entry.is_regular_file()) files[entry.path().string()] = vlmtest::ReadFile(entry.path());
    }
    for (const auto& entry : fs::recursive_directory_iterator(env_.path("config"))) {
      if (entry.is_regular_file()) files[entry.path().string()] = vlmtest::ReadFile(entry.path());
    }
    return files;
  }

  ImgMediaDbHost host_;
};

// --- Every page ------------------------------------------------------------------------------------

struct ImgMediaDbPageKind {
  // Names the page in failure messages, and also selects it: the refused-save test skips "music
  // files" and the test without settings looks names up in its own set. Renaming an entry here
  // means changing those tests too.
  const char* what;
  // Builds a fresh page over the given settings. The test for pages without settings passes null
  // here.
  std::function<std::unique_ptr<CVPropertyPage>(CSettingsRecord*)> make;
  const char* title;
  // Every id listed must exist as a control once the page is shown, and on the pages tested
  // without settings each of them must also be disabled.
  std::vector<int> controls;
  // A change a user makes on the page.
  std::function<void(CVPropertyPage&)> edit;
};

// The edits have to meet what the tests below expect of them: each must turn Apply on, and each
// must leave values that OK accepts. Apart from the music files page, an edit must also change
// something stored in the catalog, because the refused-save test compares that file before and
// after.
std::vector<ImgMediaDbPageKind> ImgMediaDbPageKinds() {
  return {
      {"imaging", [](CSettingsRecord* s) { return std::make_unique<CImagingPrefsPage>(s); }, "Imaging",
       {IDC_IMAGING_COVER_IN_FILES, IDC_IMAGING_LEAVE_THUMBS, IDC_IMAGING_SIZE_LIMIT, IDC_IMAGING_SIZE_LIMIT_SPIN,
        IDC_IMAGING_SIZE_LIMIT_UNIT, IDC_IMAGING_DOWNSAMPLE, IDC_IMAGING_PIXELS, IDC_IMAGING_PIXELS_SPIN,
        IDC_IMAGING_PIXELS_UNIT, IDC_IMAGING_SMART_CROP, IDC_IMAGING_UNSHARP, IDC_IMAGING_QUALITY},
       [](CVPropertyPage& p) {
         ImgMediaDbItem<QCheckBox>(p, IDC_IMAGING_COVER_IN_FILES)->click();
         ImgMediaDbItem<QSlider>(p, IDC_IMAGING_QUALITY)->triggerAction(QSlider::SliderSingleStepAdd);
         // 640 is a width the page accepts; the range test further down shows 20 and 1601 being
         // refused.
         ImgMediaDbRetype(p, IDC_IMAGING_PIXELS, "640");
       }},
      {"new albums", [](CSettingsRecord* s) { return std::make_unique<CNewDiscDefaultsPage>(s); }, "New albums",
       {IDC_NEW_DISC_TRACKS, IDC_NEW_DISC_TRACKS_SPIN, IDC_NEW_DISC_LAYOUT_ORDINARY, IDC_NEW_DISC_LAYOUT_CLASSICAL},
       [](CVPropertyPage& p) {
         // 12 differs from the 10 that the page shows when nothing is stored and lies within 1 to
         // 100, so it is a real change that OK accepts.
         ImgMediaDbRetype(p, IDC_NEW_DISC_TRACKS, "12");
         ImgMediaDbItem<QRadioButton>(p, IDC_NEW_DISC_LAYOUT_CLASSICAL)->click();
       }},
      {"music files", [](CSettingsRecord* s) { return std::make_unique<CMediaFilesPrefsPage>(s); }, "Music files",
       {IDC_MEDIA_IGNORE_PARTIAL, IDC_MEDIA_PLAY_METHOD, IDC_MEDIA_PLAY_COMMAND, IDC_MEDIA_EXTENSIONS,
        IDC_MEDIA_ENQUEUE_COMMAND},
       [](CVPropertyPage& p) {
         ImgMediaDbRetype(p, IDC_MEDIA_EXTENSIONS, "mp3 flac");
         ImgMediaDbItem<QCheckBox>(p, IDC_MEDIA_IGNORE_PARTIAL)->click();
       }},
      {"synchronisation", [](CSettingsRecord* s) { return std::make_unique<CSyncPrefsPage>(s); }, "Synchronisation",
       {IDC_SYNC_FORCE, IDC_SYNC_LIVE_UPDATES, IDC_SYNC_FORGET_KEY},
       [](CVPropertyPage& p) {
         ImgMediaDbItem<QCheckBox>(p, IDC_SYNC_LIVE_UPDATES)->click();
         // This click opens a message box at once, through OnForgetKey. A test that runs this edit
         // needs a RecordingResponder in place beforehand to answer it.
         ImgMediaDbItem<QAbstractButton>(p, IDC_SYNC_FORGET_KEY)->click();
       }},
      {"numbering", [](CSettingsRecord* s) { return std::make_unique<CNumberingPrefsPage>(s); }, "Catalog numbers",
       {IDC_NUMBERING_ON, IDC_NUMBERING_STYLE, IDC_NUMBERING_WIDTH, IDC_NUMBERING_PREVIEW, IDC_NUMBERING_WIDTH_SPIN},
       [](CVPropertyPage& p) {
         // Style 3 is the last of the four rows, and both it and the width of 6 differ from the
         // defaults, which are style 1 and width 4.
         ImgMediaDbPick(p, IDC_NUMBERING_STYLE, 3);
         ImgMediaDbRetype(p, IDC_NUMBERING_WIDTH, "6");
       }},
      {"backup", [](CSettingsRecord* s) { return std::make_unique<CBackupPrefsPage>(s); }, "Backups",
       {IDC_BACKUP_AUTO, IDC_BACKUP_EVERY, IDC_BACKUP_EVERY_SPIN, IDC_BACKUP_BROWSE_FIRST, IDC_BACKUP_FILE,
        IDC_BACKUP_EVERY_LABEL, IDC_BACKUP_BROWSE},
       [](CVPropertyPage& p) {
         ImgMediaDbItem<QCheckBox>(p, IDC_BACKUP_AUTO)->click();
         ImgMediaDbRetype(p, IDC_BACKUP_FILE, "/tmp/elsewhere");
       }},
  };
}

TEST_F(ImgMediaDbPagesTest, EveryPageIsPartOfItsSheetUnderItsOwnTitleWithAllItsControls) {
  for (const ImgMediaDbPageKind& kind : ImgMediaDbPageKinds()) {
    std::unique_ptr<CVPropertyPage> page = kind.make(settings_.get());
    std::string title;
    bool embedded = false;
    std::vector<int> missing, windows;
    RunSheet(*page, [&](CVPropertySheet& sheet) {
      title = page->GetTitle();
      // The page must be a child widget whose top-level window is the sheet. Testing only that it
      // is no window of its own would also pass for a page placed in some other window.
      embedded = !page->GetWidget()->isWindow() && page->GetWidget()->window() == sheet.GetWidget();
      for (int id : kind.controls) {
        QWidget* control = page->GetDlgItem(id);
        // A control that was created without a parent would be a top-level window floating outside
        // the sheet. It exists, so it is collected apart from the ids that have no control at all.
        if (!control) missing.push_back(id);
        else if (control->isWindow()) windows.push_back(id);
      }
      sheet.EndDialog(plat::IDCANCEL);
    });
    EXPECT_EQ(title, kind.title) << kind.what;
    EXPECT_TRUE(embedded) << kind.what;
    EXPECT_TRUE(missing.empty()) << kind.what << ": " << testing::PrintToString(missing);
    EXPECT_TRUE(windows.empty()) << kind.what << ": " << testing::PrintToString(windows);
  }
}

TEST_F(ImgMediaDbPagesTest, CancelAndEscapeLeaveTheCatalogAndTheProfileByteForByte) {
  // Values are stored first for several of the pages, so that a page which wrote its edit in spite
  // of Cancel would replace something and not merely add to it.
  settings_->SetSettingInt(kImagingSection, kImagingCoverInFilesKey, 1);
  settings_->SetNamedInt(kInitTrackCountName, 10);
  Profile().WriteProfileString(kMediaSettingsSection, kMediaExtensionsKey, "mp3;ogg");
  Profile().WriteProfileString(kServiceAppKeySection, kServiceAppKeyName, "A1B2C3");
  settings_->SetSettingString("db_opts", kBackupFileNameKey, (env_.root() / "catalog.vbk").c_str());
  for (bool escape : {false, true}) {
    for (const ImgMediaDbPageKind& kind : ImgMediaDbPageKinds()) {
      // The baseline is taken anew for each page. The first call also brings the values set above
      // into the files, so that they do not later look like a change made by a page.
      const auto before = Files();
      std::unique_ptr<CVPropertyPage> page = kind.make(settings_.get());
      // Answers the box that the synchronisation page opens when its key is to be forgotten.
      vlmtest::RecordingResponder boxes(plat::IDOK);
      const plat::INT_PTR result = RunSheet(*page, [&](CVPropertySheet& sheet) {
        kind.edit(*page);
        if (escape) QTest::keyClick(sheet.GetWidget(), Qt::Key_Escape);
        else vlmtest::ClickCancel(sheet);
      });
      EXPECT_EQ(result, plat::IDCANCEL) << kind.what;
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print the whole contents of the files
      // when they differ.
      EXPECT_TRUE(Files() == before) << kind.what << (escape ? " (Esc)" : " (Cancel)");
    }
  }
}

TEST_F(ImgMediaDbPagesTest, ValuesANewerVersionStoredBesideThePagesOwnAreKept) {
  // These keys are unknown to the pages but sit in the same sections as the pages' own values. A
  // page that rewrote a whole section instead of its single values would lose them.
  settings_->SetSettingInt("db_opts", "future_option", 5);
  settings_->SetSettingString(kImagingSection, "FutureFormat", "webp");
  settings_->SetNamedInt("init_future", 3);
  Profile().WriteProfileString(kMediaSettingsSection, "FutureKey", "kept");
  for (const ImgMediaDbPageKind& kind : ImgMediaDbPageKinds()) {
    std::unique_ptr<CVPropertyPage> page = kind.make(settings_.get());
    vlmtest::RecordingResponder boxes(plat::IDOK);
    const plat::INT_PTR result = RunSheet(*page, [&](CVPropertySheet& sheet) {
      kind.edit(*page);
      PressOk(sheet);
    });
    EXPECT_EQ(result, plat::IDOK) << kind.what;
    // Closing does not end the use of settings_: the reads below go through it again, and the next
    // page in the loop is built over it.
    settings_->Close();
    EXPECT_EQ(Setting("db_opts", "future_option"), 5) << kind.what;
    EXPECT_EQ(SettingText(kImagingSection, "FutureFormat"), "webp") << kind.what;
    EXPECT_EQ(settings_->GetNamedInt("init_future", -1), 3) << kind.what;
    EXPECT_EQ(Profile().GetProfileString(kMediaSettingsSection, "FutureKey", ""), "kept") << kind.what;
  }
}

// The pages treat such numbers differently. The new-album page clamps, so 500 tracks show as 100
// and 0 as 1, and its OnApply writes the clamped number back. The numbering page does not clamp: a
// width of 20 counts as the default, so it shows 4 and stores 4.
TEST_F(ImgMediaDbPagesTest, StoredNumbersOutOfRangeShowAsTheyCountSoThatOkAcceptsThePageUntouched) {
  struct Case {
    const char* what;
    std::function<void(CSettingsRecord&)> store;
    std::function<std::unique_ptr<CVPropertyPage>(CSettingsRecord*)> make;
    int id;
    const char* shown;
    std::function<int(CSettingsRecord&)> stored;
    // What the setting holds after OK. On the picture page this is the number as stored and not
    // the one shown, so 5000 stays although the box says 1600.
    int written;
  } cases[] = {
      // The picture page writes only what the user changed: untouched, the stored number stays.
      {"pixels above the range", [](CSettingsRecord& s) { s.SetSettingInt(kImagingSection, kImagingDownsamplePixelsKey, 5000); },
       [](CSettingsRecord* s) { return std::make_unique<CImagingPrefsPage>(s); }, IDC_IMAGING_PIXELS, "1600",
       [](CSettingsRecord& s) { return s.GetSettingInt(kImagingSection, kImagingDownsamplePixelsKey, -1); }, 5000},
      {"a negative size limit", [](CSettingsRecord& s) { s.SetSettingInt(kImagingSection, kImagingSizeLimitKey, -3); },
       [](CSettingsRecord* s) { return std::make_unique<CImagingPrefsPage>(s); }, IDC_IMAGING_SIZE_LIMIT, "0",
       [](CSettingsRecord& s) { return s.GetSettingInt(kImagingSection, kImagingSizeLimitKey, -1); }, -3},
      {"no tracks", [](CSettingsRecord& s) { s.SetNamedInt(kInitTrackCountName, 0); },
       [](CSettingsRecord* s) { return std::make_unique<CNewDiscDefaultsPage>(s); }, IDC_NEW_DISC_TRACKS, "1",
       [](CSettingsRecord& s) { return s.GetNamedInt(kInitTrackCountName, -1); }, 1},
      {"too many tracks", [](CSettingsRecord& s) { s.SetNamedInt(kInitTrackCountName, 500); },
       [](CSettingsRecord* s) { return std::make_unique<CNewDiscDefaultsPage>(s); }, IDC_NEW_DISC_TRACKS, "100",
       [](CSettingsRecord& s) { return s.GetNamedInt(kInitTrackCountName, -1); }, 100},
      {"a width the numbering does not use", [](CSettingsRecord& s) { s.SetSettingInt("db_opts", kAutoNumberWidthKey, 20); },
       [](CSettingsRecord* s) { return std::make_unique<CNumberingPrefsPage>(s); }, IDC_NUMBERING_WIDTH, "4",
       [](CSettingsRecord& s) { return s.GetSettingInt("db_opts", kAutoNumberWidthKey, -1); }, 4},
  };
  for (const Case& c : cases) {
    c.store(*settings_);
    std::unique_ptr<CVPropertyPage> page = c.make(settings_.get());
    vlmtest::RecordingResponder boxes(plat::IDOK);
    std::string shown;
    const plat::INT_PTR result = RunSheet(*page, [&](CVPropertySheet& sheet) {
      shown = page->GetDlgItemText(c.id);
      PressOk(sheet);
    });
    EXPECT_EQ(shown, c.shown) << c.what;
    EXPECT_EQ(result, plat::IDOK) << c.what;
    // A range check that failed would have opened a box, so an empty list shows that the number
    // shown passed the page's own check.
    EXPECT_TRUE(boxes.requests.empty()) << c.what;
    settings_->Close();
    EXPECT_EQ(c.stored(*settings_), c.written) << c.what;
  }
}

// --- Imaging -------------------------------------------------------------------------------------

TEST_F(ImgMediaDbPagesTest, ImagingShowsTheStoredValuesAndAnUntouchedOkWritesNothingBack) {
  // The cover switch and the downsampling switch are both stored as 0, so the controls that depend
  // on them come up disabled. Their values are still set to something other than the defaults,
  // such as 200 and 640, to show that OK does not reset what is disabled.
  const std::pair<const char*, int> stored[] = {
      {kImagingCoverInFilesKey, 0}, {kImagingSizeLimitKey, 200}, {kImagingLeaveThumbsKey, 1},
      {kImagingDownsampleKey, 0},   {kImagingDownsamplePixelsKey, 640}, {kImagingSmartCropKey, 0},
      {kImagingUnsharpMaskKey, 1},
  };
  for (auto [key, value] : stored) settings_->SetSettingInt(kImagingSection, key, value);
  // 85 lies between two steps of the slider and shows as step 8, which stands for 80. Writing the
  // slider's position back without a move would turn the stored 85 into 80.
  Profile().WriteProfileInt(kJpegQualitySection, kJpegQualityKey, 85);
  const auto before = Files();

  CImagingPrefsPage page(settings_.get());
  int step = 0;
  std::string size, pixels;
  std::map<int, bool> enabled;
  bool applyEnabled = false;
  const plat::INT_PTR result = RunSheet(page, [&](CVPropertySheet& sheet) {
    step = ImgMediaDbItem<QSlider>(page, IDC_IMAGING_QUALITY)->value();
    size = page.GetDlgItemText(IDC_IMAGING_SIZE_LIMIT);
    pixels = page.GetDlgItemText(IDC_IMAGING_PIXELS);
    for (int id : {IDC_IMAGING_SIZE_LIMIT, IDC_IMAGING_SIZE_LIMIT_SPIN, IDC_IMAGING_LEAVE_THUMBS, IDC_IMAGING_PIXELS,
                   IDC_IMAGING_PIXELS_SPIN, IDC_IMAGING_SMART_CROP, IDC_IMAGING_UNSHARP, IDC_IMAGING_QUALITY})
      enabled[id] = page.GetDlgItem(id)->isEnabled();
    // Read before OK is pressed, while the page is only showing what it loaded.
    applyEnabled = sheet.IsApplyEnabled();
    PressOk(sheet);
  });
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_EQ(step, 8);
  EXPECT_EQ(size, "200");
  EXPECT_EQ(pixels, "640");
  for (int id : {IDC_IMAGING_SIZE_LIMIT, IDC_IMAGING_SIZE_LIMIT_SPIN, IDC_IMAGING_LEAVE_THUMBS, IDC_IMAGING_PIXELS,
                 IDC_IMAGING_PIXELS_SPIN, IDC_IMAGING_SMART_CROP})
    EXPECT_FALSE(enabled[id]) << id << " follows its switch, which is off";
  EXPECT_TRUE(enabled[IDC_IMAGING_UNSHARP]);
  EXPECT_TRUE(enabled[IDC_IMAGING_QUALITY]);
  EXPECT_FALSE(applyEnabled) << "showing the stored values is no change";
  EXPECT_TRUE(Files() == before) << "the catalog and the profile byte for byte";
  for (auto [key, value] : stored) EXPECT_EQ(Setting(kImagingSection, key), value) << key << ", disabled or not";
  EXPECT_EQ(static_cast<int>(Profile().GetProfileInt(kJpegQualitySection, kJpegQualityKey, 0)), 85)
      << "the slider was not moved: the quality is not rounded to its step";
  EXPECT_FALSE(page.coversChanged) << "the storage rules are as they were";
}

// Two independent questions share the cases: which step a stored quality shows as, and whether the
// edit made counts as a change of the cover rules. The cover switch, the size limit and the
// thumbnail switch count; sharpening does not.
TEST_F(ImgMediaDbPagesTest, ImagingShowsAQualityOutOfRangeAsTheDefaultAndTellsWhenTheStorageRulesChanged) {
  struct Case {
    int stored;
    std::function<void(CImagingPrefsPage&)> edit;
    bool coversChanged;
  } cases[] = {
      {120, [](CImagingPrefsPage&) {}, false},
      {-5, [](CImagingPrefsPage& p) { ImgMediaDbItem<QCheckBox>(p, IDC_IMAGING_COVER_IN_FILES)->click(); }, true},
      {50, [](CImagingPrefsPage& p) { ImgMediaDbRetype(p, IDC_IMAGING_SIZE_LIMIT, "12"); }, true},
      {50, [](CImagingPrefsPage& p) { ImgMediaDbItem<QCheckBox>(p, IDC_IMAGING_LEAVE_THUMBS)->click(); }, true},
      {50, [](CImagingPrefsPage& p) { ImgMediaDbItem<QCheckBox>(p, IDC_IMAGING_UNSHARP)->click(); }, false},
  };
  for (const Case& c : cases) {
    Profile().WriteProfileInt(kJpegQualitySection, kJpegQualityKey, c.stored);
    // Set again for each case, since the second one clicks the switch off and stores that. The
    // size limit and the thumbnail box can only be edited while covers are kept in files.
    settings_->SetSettingInt(kImagingSection, kImagingCoverInFilesKey, 1);
    CImagingPrefsPage page(settings_.get());
    int step = 0;
    RunSheet(page, [&](CVPropertySheet& sheet) {
      step = ImgMediaDbItem<QSlider>(page, IDC_IMAGING_QUALITY)->value();
      c.edit(page);
      PressOk(sheet);
    });
    // 50 shows as step 5. Both 120 and -5 are out of range and show as the default step 8.
    EXPECT_EQ(step, c.stored == 50 ? 5 : 8) << c.stored;
    EXPECT_EQ(page.coversChanged != 0, c.coversChanged) << c.stored;
  }
}

// Showing a page is no change: Apply stays off until the user changes something, and turns on
// with the first change.
TEST_F(ImgMediaDbPagesTest, ShowingAPageLeavesApplyOffAndTheUsersFirstChangeTurnsItOn) {
  // Both values show as something other than what is stored, 5000 as 1600 and 85 as step 8.
  // Loading them therefore puts an adjusted value into a control, which must not count as the
  // user's change.
  settings_->SetSettingInt(kImagingSection, kImagingDownsamplePixelsKey, 5000);
  Profile().WriteProfileInt(kJpegQualitySection, kJpegQualityKey, 85);
  for (const ImgMediaDbPageKind& kind : ImgMediaDbPageKinds()) {
    std::unique_ptr<CVPropertyPage> page = kind.make(settings_.get());
    vlmtest::RecordingResponder boxes(plat::IDOK);
    // Each starts as the opposite of what is expected, so a script that never ran would fail the
    // test.
    bool shownApply = true, editedApply = false;
    RunSheet(*page, [&](CVPropertySheet& sheet) {
      shownApply = sheet.IsApplyEnabled();
      kind.edit(*page);
      editedApply = sheet.IsApplyEnabled();
      // Cancelling keeps this page's edit out of the files, so the next page starts from the same
      // stored values.
      vlmtest::ClickCancel(sheet);
    });
    EXPECT_FALSE(shownApply) << kind.what << ": Apply on before any change";
    EXPECT_TRUE(editedApply) << kind.what << ": Apply off after a change";
  }
}

// A stored value the page cannot show as it is (a quality between the slider's steps, a number
// past its edit's range) shows as another one. Left alone it stays as stored; changed by the user
// and brought back to what showed, it is the user's choice and is stored as left.
// An OK that the catalog refuses keeps the sheet open; Cancel then leaves nothing of the edit in
// the settings accessor the host goes on using (its next commit stores none of it), and OK again
// once the cause is gone stores the edit.
TEST_F(ImgMediaDbPagesTest, AnOkTheCatalogRefusesIsTakenBackByCancelAndStoredByOkAgain) {
  for (const ImgMediaDbPageKind& kind : ImgMediaDbPageKinds()) {
    if (std::string(kind.what) == "music files") continue;  // stores into the host's profile only
    // Cancel comes first. It leaves the catalog as it was, so the second round starts from the
    // same values and its edit is a change again.
    for (bool cancel : {true, false}) {
      SCOPED_TRACE(std::string(kind.what) + (cancel ? ", Cancel" : ", OK again"));
      vlmtest::SaveFault fault(vlmtest::SaveFault::Kind::kRefusedWrite, env_.path("fault"));
      const auto before = Files();
      const auto settingsBefore = before.at(env_.path("catalog.tkb").string());
      std::unique_ptr<CVPropertyPage> page = kind.make(settings_.get());
      vlmtest::RecordingResponder boxes(plat::IDOK);
      bool refused = false;
      const plat::INT_PTR result = RunSheet(*page, [&](CVPropertySheet& sheet) {
        kind.edit(*page);
        // The fault begins after the edit and ends right after the button, so only the save made
        // by this OK can fail.
        fault.Start(env_.path("catalog.tkb"));
        // PressButton is used here instead of PressOk because its result is needed: false means
        // that the sheet refused to close.
        refused = !sheet.PressButton(plat::PSBTN_OK);
        fault.End();
        if (cancel) return vlmtest::ClickCancel(sheet);
        PressOk(sheet);
      });
      EXPECT_TRUE(refused) << "the first OK could not be saved";
      // Only the first 20 characters are compared, so whatever the message goes on to say does not
      // matter. Matching texts are counted instead of all boxes because the synchronisation page
      // also records its message about the forgotten key.
      const std::string failed = plat::LoadString(IDS_COMMIT_FAILED).substr(0, 20);
      EXPECT_EQ(std::count_if(boxes.requests.begin(), boxes.requests.end(),
                              [&](const plat::MessageBoxRequest& box) { return box.text.rfind(failed, 0) == 0; }),
                1)
          << "the failed save is said once";
      EXPECT_EQ(result, cancel ? plat::IDCANCEL : plat::IDOK);
      // Plays the part of the host's next commit. If the refused apply had left the edit behind in
      // settings_, it would reach the catalog file here, and the comparison below would find it.
      EXPECT_TRUE(plat::SUCCEEDED(settings_->Commit()));
      const auto after = Files();
      if (cancel)
        EXPECT_TRUE(after.at(env_.path("catalog.tkb").string()) == settingsBefore) << "the cancelled edit was stored";
      else
        EXPECT_FALSE(after.at(env_.path("catalog.tkb").string()) == settingsBefore) << "OK again stored nothing";
    }
  }
}

TEST_F(ImgMediaDbPagesTest, ImagingStoresAValueTheUserChangedAndBroughtBackToWhatShowed) {
  // triggerAction moves the slider the way a key press does and emits actionTriggered, which a
  // plain setValue would not do.
  const auto slide = [](int delta) {
    return [delta](CImagingPrefsPage& p) {
      ImgMediaDbItem<QSlider>(p, IDC_IMAGING_QUALITY)
          ->triggerAction(delta > 0 ? QSlider::SliderSingleStepAdd : QSlider::SliderSingleStepSub);
    };
  };
  const auto type = [](int id, const char* text) {
    return [id, text](CImagingPrefsPage& p) { ImgMediaDbRetype(p, id, text); };
  };
  // These three lambdas read when they are called, which is after the sheet has closed. Each case
  // names the one that fits the value it checks.
  const auto quality = [this] { return static_cast<int>(Profile().GetProfileInt(kJpegQualitySection, kJpegQualityKey, -1)); };
  const auto pixels = [this] { return Setting(kImagingSection, kImagingDownsamplePixelsKey); };
  const auto sizeLimit = [this] { return Setting(kImagingSection, kImagingSizeLimitKey); };
  // What counts is that the user touched a control, not where it ended. A quality of 85 shows as
  // step 8; one step up is 9 and one down is 8 again, and this is stored as 80. With no move at
  // all, 85 stays.
  struct Case {
    const char* what;
    int storedQuality;
    int storedPixels;
    int storedSizeLimit;
    // Run in order while the sheet is open. An empty list stands for a page left alone, and then
    // the files must also stay the same byte for byte.
    std::vector<std::function<void(CImagingPrefsPage&)>> edits;
    std::function<int()> read;
    int expected;
  } cases[] = {
      {"85 left alone", 85, 300, 0, {}, quality, 85},
      {"85 moved up and back", 85, 300, 0, {slide(+1), slide(-1)}, quality, 80},
      {"85 moved down and back", 85, 300, 0, {slide(-1), slide(+1)}, quality, 80},
      {"120 moved up and back", 120, 300, 0, {slide(+1), slide(-1)}, quality, 80},
      {"80 moved up and back", 80, 300, 0, {slide(+1), slide(-1)}, quality, 80},
      {"85 moved up", 85, 300, 0, {slide(+1)}, quality, 90},
      {"5000 pixels left alone", 80, 5000, 0, {}, pixels, 5000},
      {"5000 pixels retyped as shown", 80, 5000, 0, {type(IDC_IMAGING_PIXELS, "640"), type(IDC_IMAGING_PIXELS, "1600")},
       pixels, 1600},
      {"a size limit of -3 retyped as shown", 80, 300, -3,
       {type(IDC_IMAGING_SIZE_LIMIT, "12"), type(IDC_IMAGING_SIZE_LIMIT, "0")}, sizeLimit, 0},
      {"a size limit of -3 stepped up and down", 80, 300, -3,
       {[](CImagingPrefsPage& p) {
          // The stored -3 shows as 0. One press up gives 1 and one press down gives 0 again, and
          // this 0 is stored because the box was touched.
          ImgMediaDbStep(p, IDC_IMAGING_SIZE_LIMIT_SPIN, +1);
          ImgMediaDbStep(p, IDC_IMAGING_SIZE_LIMIT_SPIN, -1);
        }},
       sizeLimit, 0},
  };
  for (const Case& c : cases) {
    // Every case runs twice, since Apply followed by Cancel has to store the same as OK. Only the
    // result of the sheet differs: IDCANCEL after Apply, although the values were kept.
    for (bool apply : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (apply ? ", Apply then Cancel" : ", OK"));
      Profile().WriteProfileInt(kJpegQualitySection, kJpegQualityKey, c.storedQuality);
      settings_->SetSettingInt(kImagingSection, kImagingDownsamplePixelsKey, c.storedPixels);
      settings_->SetSettingInt(kImagingSection, kImagingSizeLimitKey, c.storedSizeLimit);
      // Both switches are turned on so that the size limit and the pixel boxes are enabled and the
      // edits can reach them.
      settings_->SetSettingInt(kImagingSection, kImagingCoverInFilesKey, 1);
      settings_->SetSettingInt(kImagingSection, kImagingDownsampleKey, 1);
      const auto before = Files();
      CImagingPrefsPage page(settings_.get());
      const plat::INT_PTR result = RunSheet(page, [&](CVPropertySheet& sheet) {
        for (const auto& edit : c.edits) edit(page);
        if (!apply) return PressOk(sheet);
        EXPECT_TRUE(sheet.Apply());
        vlmtest::ClickCancel(sheet);
      });
      EXPECT_EQ(result, apply ? plat::IDCANCEL : plat::IDOK);
      settings_->Close();
      EXPECT_EQ(c.read(), c.expected);
      if (c.edits.empty()) {
        EXPECT_TRUE(Files() == before) << "an untouched page changed a file";
      }
    }
  }
}

// A host may make the page before any catalog is open: the page shows the defaults, every way of
// closing it works, and only the quality (the host's own profile) is stored.
TEST_F(ImgMediaDbPagesTest, ImagingWithoutSettingsShowsTheDefaultsAndStoresOnlyTheQuality) {
  struct Case {
    const char* how;
    plat::INT_PTR result;
    int storedQuality;  // in the host's profile afterwards; the test writes 50 first
  } cases[] = {{"OK", plat::IDOK, 60}, {"Cancel", plat::IDCANCEL, 50}, {"Esc", plat::IDCANCEL, 50}};
  for (const Case& c : cases) {
    Profile().WriteProfileInt(kJpegQualitySection, kJpegQualityKey, 50);
    // The catalog holds 0 while the page's default is on. The page must show the box checked,
    // which proves that it did not read this catalog, and the 0 must still be there at the end.
    settings_->SetSettingInt(kImagingSection, kImagingCoverInFilesKey, 0);
    const auto before = Files();
    CImagingPrefsPage page(nullptr);
    std::map<int, bool> checked;
    std::string size, pixels;
    bool embedded = false;
    const plat::INT_PTR result = RunSheet(page, [&](CVPropertySheet& sheet) {
      for (int id : {IDC_IMAGING_COVER_IN_FILES, IDC_IMAGING_LEAVE_THUMBS, IDC_IMAGING_DOWNSAMPLE,
                     IDC_IMAGING_SMART_CROP, IDC_IMAGING_UNSHARP})
        checked[id] = ImgMediaDbItem<QCheckBox>(page, id)->isChecked();
      size = page.GetDlgItemText(IDC_IMAGING_SIZE_LIMIT);
      pixels = page.GetDlgItemText(IDC_IMAGING_PIXELS);
      embedded = !page.GetWidget()->isWindow();
      ImgMediaDbItem<QCheckBox>(page, IDC_IMAGING_COVER_IN_FILES)->click();
      // The stored 50 shows as step 5, so one step up gives 6. OK stores this as 60, while Cancel
      // and Esc leave the 50.
      ImgMediaDbItem<QSlider>(page, IDC_IMAGING_QUALITY)->triggerAction(QSlider::SliderSingleStepAdd);
      if (std::string(c.how) == "OK") PressOk(sheet);
      else if (std::string(c.how) == "Cancel") vlmtest::ClickCancel(sheet);
      else QTest::keyClick(sheet.GetWidget(), Qt::Key_Escape);
    });
    EXPECT_EQ(result, c.result) << c.how;
    EXPECT_TRUE(embedded) << c.how;
    EXPECT_TRUE(checked[IDC_IMAGING_COVER_IN_FILES]) << c.how;
    EXPECT_FALSE(checked[IDC_IMAGING_LEAVE_THUMBS]) << c.how;
    EXPECT_TRUE(checked[IDC_IMAGING_DOWNSAMPLE]) << c.how;
    EXPECT_TRUE(checked[IDC_IMAGING_SMART_CROP]) << c.how;
    EXPECT_TRUE(checked[IDC_IMAGING_UNSHARP]) << c.how;
    EXPECT_EQ(size, "0") << c.how;
    EXPECT_EQ(pixels, "300") << c.how;
    EXPECT_FALSE(page.coversChanged) << c.how << ": no stored cover rule changed";
    EXPECT_EQ(static_cast<int>(Profile().GetProfileInt(kJpegQualitySection, kJpegQualityKey, 0)), c.storedQuality)
        << c.how;
    const auto after = Files();
    // The catalog's settings were not the page's: its file is as it was (the profile may differ).
    for (const auto& [path, bytes] : before) {
      // find returns 0 for a path that starts with the config folder, so those files are passed
      // over and the others compared. A file that has disappeared makes at() throw, which fails
      // the test as well.
      if (path.find(env_.path("config").string()) != 0) {
        EXPECT_TRUE(after.at(path) == bytes) << c.how << " " << path;
      }
    }
    EXPECT_EQ(Setting(kImagingSection, kImagingCoverInFilesKey), 0) << c.how;
  }
}

// A host may build a page without a settings object: the page shows greyed and OK, Cancel and Esc
// close the sheet without writing anything (and without touching the missing object).
TEST_F(ImgMediaDbPagesTest, APageWithoutSettingsIsGreyedAndClosesWithEveryButton) {
  // The two pages left out keep values in the host's own profile, so having no settings does not
  // mean that they have nothing to store. The picture page has its own test for this above.
  const std::set<std::string> catalogPages = {"new albums", "synchronisation", "numbering", "backup"};
  for (const ImgMediaDbPageKind& kind : ImgMediaDbPageKinds()) {
    if (!catalogPages.count(kind.what)) continue;
    for (const char* how : {"OK", "Cancel", "Esc"}) {
      const auto before = Files();
      std::unique_ptr<CVPropertyPage> page = kind.make(nullptr);
      bool greyed = false, shown = false;
      const plat::INT_PTR result = RunSheet(*page, [&](CVPropertySheet& sheet) {
        shown = page->GetWidget()->isVisible();
        greyed = !page->GetWidget()->isEnabled();
        // A Qt child counts as disabled when any widget above it is disabled, so the loop confirms
        // that disabling the page reaches every one of its controls.
        for (int id : kind.controls) greyed = greyed && !page->GetDlgItem(id)->isEnabled();
        if (std::string(how) == "OK") PressOk(sheet);
        else if (std::string(how) == "Cancel") vlmtest::ClickCancel(sheet);
        else QTest::keyClick(sheet.GetWidget(), Qt::Key_Escape);
      });
      // A page without settings must still accept the OK, or the sheet could not be closed with
      // that button. The pages for new albums, numbering and synchronisation return TRUE from
      // OnApply before they touch the settings.
      EXPECT_EQ(result, std::string(how) == "OK" ? plat::IDOK : plat::IDCANCEL) << kind.what << " " << how;
      EXPECT_TRUE(shown) << kind.what << " " << how;
      EXPECT_TRUE(greyed) << kind.what << " " << how;
      EXPECT_TRUE(Files() == before) << kind.what << " " << how << ": nothing written";
    }
  }
}

TEST_F(ImgMediaDbPagesTest, ImagingRefusesNumbersOutOfRangeAndWritesNothing) {
  // 1601 lies one past the highest number of pixels, 1600, and 20 lies below the lowest. The last
  // case is a text that is no number at all, which must be refused in the same way.
  struct Case {
    int id;
    const char* typed;
  } cases[] = {{IDC_IMAGING_PIXELS, "20"}, {IDC_IMAGING_PIXELS, "1601"}, {IDC_IMAGING_SIZE_LIMIT, "1025"},
               {IDC_IMAGING_SIZE_LIMIT, "big"}};
  for (const Case& c : cases) {
    // Both values are put back for every case, so the checks at the end show that neither the
    // refused box nor the other one was written.
    settings_->SetSettingInt(kImagingSection, kImagingDownsamplePixelsKey, 300);
    settings_->SetSettingInt(kImagingSection, kImagingSizeLimitKey, 0);
    CImagingPrefsPage page(settings_.get());
    vlmtest::RecordingResponder boxes(plat::IDOK);
    bool stillOpen = false, focused = false;
    const plat::INT_PTR result = RunSheet(page, [&](CVPropertySheet& sheet) {
      ImgMediaDbRetype(page, c.id, c.typed);
      PressOk(sheet, [&] {
        stillOpen = true;
        // The focus has to be read while the refused sheet is still open, which is why it is done
        // in the callback that PressOk runs before it cancels.
        focused = ImgMediaDbFocusIsOn(sheet, page, c.id);
      });
    });
    EXPECT_EQ(result, plat::IDCANCEL) << c.typed;
    EXPECT_TRUE(stillOpen) << c.typed;
    EXPECT_TRUE(focused) << c.typed;
    EXPECT_EQ(boxes.requests.size(), 1u) << c.typed;
    settings_->Close();
    EXPECT_EQ(Setting(kImagingSection, kImagingDownsamplePixelsKey), 300) << c.typed;
    EXPECT_EQ(Setting(kImagingSection, kImagingSizeLimitKey), 0) << c.typed;
  }
}

// --- New albums ----------------------------------------------------------------------------------

TEST_F(ImgMediaDbPagesTest, NewAlbumsWriteTheTrackCountAndTheLayoutOnlyWhenOneIsChosen) {
  // A layout of -77 means that no layout was stored: with no button chosen, layout_ stays -1 and
  // OnApply skips the setting. The fourth case clicks the button that is already on. Without
  // automatic exclusivity Qt would switch it off, and the page's clicked handler sets it again.
  struct Case {
    const char* what;
    int storedLayout;  // -2: none stored
    std::function<void(CNewDiscDefaultsPage&)> edit;
    int tracks;
    int layout;
  } cases[] = {
      {"nothing chosen", -2, [](CNewDiscDefaultsPage&) {}, 10, -77},
      {"classical chosen", -2,
       [](CNewDiscDefaultsPage& p) { ImgMediaDbItem<QRadioButton>(p, IDC_NEW_DISC_LAYOUT_CLASSICAL)->click(); }, 10, 1},
      {"ordinary after classical", 1,
       [](CNewDiscDefaultsPage& p) { ImgMediaDbItem<QRadioButton>(p, IDC_NEW_DISC_LAYOUT_ORDINARY)->click(); }, 10, 0},
      {"a clicked choice stays chosen", 1,
       [](CNewDiscDefaultsPage& p) { ImgMediaDbItem<QRadioButton>(p, IDC_NEW_DISC_LAYOUT_CLASSICAL)->click(); }, 10, 1},
      {"typed count", -2, [](CNewDiscDefaultsPage& p) { ImgMediaDbRetype(p, IDC_NEW_DISC_TRACKS, "24"); }, 24, -77},
      {"stepped count", -2,
       [](CNewDiscDefaultsPage& p) {
         // Each press starts from the text in the box, so two presses go from 10 to 9 and then to
         // 8.
         ImgMediaDbStep(p, IDC_NEW_DISC_TRACKS_SPIN, -1);
         ImgMediaDbStep(p, IDC_NEW_DISC_TRACKS_SPIN, -1);
       },
       8, -77},
  };
  for (const Case& c : cases) {
    // Each case gets a catalog of its own, named after its index in the table. In a shared one, a
    // layout stored by an earlier case would spoil the cases that need none to be stored.
    auto catalog = NewCatalog(std::string("new-albums-") + std::to_string(&c - cases) + ".tkb");
    CSettingsRecord settings(catalog.Get(), plat::FALSE);
    if (c.storedLayout != -2) settings.SetNamedInt(kInitLayoutName, c.storedLayout);
    CNewDiscDefaultsPage page(&settings);
    std::string shown;
    bool noneChecked = false;
    RunSheet(page, [&](CVPropertySheet& sheet) {
      shown = page.GetDlgItemText(IDC_NEW_DISC_TRACKS);
      // With no stored layout the page loads -1, and neither button is checked. This is a state
      // the user can leave alone, not a missing default.
      noneChecked = !page.IsDlgButtonChecked(IDC_NEW_DISC_LAYOUT_ORDINARY) &&
                    !page.IsDlgButtonChecked(IDC_NEW_DISC_LAYOUT_CLASSICAL);
      c.edit(page);
      PressOk(sheet);
    });
    EXPECT_EQ(shown, "10") << c.what;
    EXPECT_EQ(noneChecked, c.storedLayout == -2) << c.what;
    settings.Close();
    EXPECT_EQ(settings.GetNamedInt(kInitTrackCountName, -1), c.tracks) << c.what;
    EXPECT_EQ(settings.GetNamedInt(kInitLayoutName, -77), c.layout) << c.what;
    // The two reads above used the settings again after the first Close, so they are closed once
    // more before the catalog beneath them is closed.
    settings.Close();
    catalog->Close();
  }
}

TEST_F(ImgMediaDbPagesTest, NewAlbumsRefuseATrackCountOutsideOneToAHundred) {
  // 0 and 101 lie just outside the range and fail the range check. "ten" and the empty text are no
  // numbers, so they must be refused as well and not be taken as 0.
  for (const char* typed : {"0", "101", "ten", ""}) {
    CNewDiscDefaultsPage page(settings_.get());
    vlmtest::RecordingResponder boxes(plat::IDOK);
    bool stillOpen = false;
    RunSheet(page, [&](CVPropertySheet& sheet) {
      ImgMediaDbRetype(page, IDC_NEW_DISC_TRACKS, typed);
      // Becomes true only if the sheet stayed open and the focus is on the track box, so one flag
      // covers both.
      PressOk(sheet, [&] { stillOpen = ImgMediaDbFocusIsOn(sheet, page, IDC_NEW_DISC_TRACKS); });
    });
    EXPECT_TRUE(stillOpen) << typed;
    ASSERT_EQ(boxes.requests.size(), 1u) << typed;
    settings_->Close();
    // The -1 is the fallback passed in. Getting it back shows that the refused OK did not write a
    // track count at all.
    EXPECT_EQ(settings_->GetNamedInt(kInitTrackCountName, -1), -1) << typed;
  }
}

// --- Music files -----------------------------------------------------------------------------------

class ImgMediaDbMusicPageTest : public ImgMediaDbPagesTest {
 protected:
  void SetUp() override {
    ImgMediaDbPagesTest::SetUp();
    // The desktop's program for .pls playlists, and nothing of the machine's own.
    configDirs_.emplace("XDG_CONFIG_DIRS", env_.path("etc-xdg").string());
    dataDirs_.emplace("XDG_DATA_DIRS", env_.path("usr-share").string());
    // Makes tunes.desktop the program for the .pls type and for no other. The tests rely on this:
    // the method for .pls playlists finds a command, and the one for .m3u finds none.
    vlmtest::WriteFile(env_.path("config") / "mimeapps.list",
                       "[Default Applications]\naudio/x-scpls=tunes.desktop;\n");
    // Gives the program two command lines. The Exec of the main entry is expected as the play
    // command, and the Exec of its Enqueue action as the enqueue command.
    vlmtest::WriteFile(env_.path("data") / "applications" / "tunes.desktop",
                       "[Desktop Entry]\nType=Application\nName=Tunes\nExec=tunes --play %U\nActions=Enqueue;\n\n"
                       "[Desktop Action Enqueue]\nName=Queue\nExec=tunes --enqueue %U\n");
    // A program of the user's own, on the search path.
    bin_ = env_.path("bin").string();
    vlmtest::WriteFile(bin_ + "/myplayer", "#!/bin/sh\nexit 0\n");
    fs::permissions(bin_ + "/myplayer", fs::perms::owner_all);
    // The search path becomes this one folder, so a program installed on the machine cannot be
    // found by chance and change the result of a test.
    path_.emplace("PATH", bin_);
  }

  struct Shown {
    int row = -1;
    std::string play, enqueue, extensions;
    bool playReadOnly = false, enqueueReadOnly = false;
  };
  // Copies everything at one moment, because the tests pick other methods afterwards and the same
  // boxes then hold other texts.
  static Shown Read(CMediaFilesPrefsPage& page) {
    Shown s;
    s.row = ImgMediaDbItem<QComboBox>(page, IDC_MEDIA_PLAY_METHOD)->currentIndex();
    s.play = page.GetDlgItemText(IDC_MEDIA_PLAY_COMMAND);
    s.enqueue = page.GetDlgItemText(IDC_MEDIA_ENQUEUE_COMMAND);
    s.extensions = page.GetDlgItemText(IDC_MEDIA_EXTENSIONS);
    s.playReadOnly = ImgMediaDbItem<QLineEdit>(page, IDC_MEDIA_PLAY_COMMAND)->isReadOnly();
    s.enqueueReadOnly = ImgMediaDbItem<QLineEdit>(page, IDC_MEDIA_ENQUEUE_COMMAND)->isReadOnly();
    return s;
  }
  // Music settings live in the host's profile, not in the catalog, so these two read there. Their
  // fallbacks mark a value that is missing.
  std::string Stored(const char* key) { return Profile().GetProfileString(kMediaSettingsSection, key, "<none>"); }
  int StoredInt(const char* key) { return static_cast<int>(Profile().GetProfileInt(kMediaSettingsSection, key, -77)); }

  std::string bin_;
  // Optional, because the paths are known only once the base SetUp has run. Each variable is set
  // there and kept for as long as the fixture lives.
  std::optional<vlmtest::ScopedEnvVar> configDirs_, dataDirs_, path_;
};

// In the first case the stars, dots, spaces and empty entries go, a comma separates like a
// semicolon, and the letters keep their case. Typing exactly the default list stores an empty
// value, while the box goes on showing the full list.
TEST_F(ImgMediaDbMusicPageTest, ExtensionsAreStoredBareAndTheDefaultListAsEmpty) {
  struct Case {
    const char* typed;
    const char* stored;
    const char* shownAfter;
  } cases[] = {
      {" *.MP3, .Flac ;; ogg. ", "MP3;Flac;ogg", "MP3;Flac;ogg"},
      {"mp3;wma;wav;ogg;m4a;shn;flac;ape;aac;mp4;m4p", "", "mp3;wma;wav;ogg;m4a;shn;flac;ape;aac;mp4;m4p"},
      {"", "", "mp3;wma;wav;ogg;m4a;shn;flac;ape;aac;mp4;m4p"},
  };
  for (const Case& c : cases) {
    Profile().WriteProfileString(kMediaSettingsSection, kMediaExtensionsKey, "wav");
    CMediaFilesPrefsPage page(settings_.get());
    std::string before, after;
    bool applied = false;
    RunSheet(page, [&](CVPropertySheet& sheet) {
      before = page.GetDlgItemText(IDC_MEDIA_EXTENSIONS);
      ImgMediaDbRetype(page, IDC_MEDIA_EXTENSIONS, c.typed);
      // Apply and not OK, because the box has to be read afterwards, while the sheet is still
      // there.
      applied = sheet.Apply();
      after = page.GetDlgItemText(IDC_MEDIA_EXTENSIONS);
      sheet.EndDialog(plat::IDCANCEL);
    });
    EXPECT_EQ(before, "wav");
    EXPECT_TRUE(applied) << c.typed;
    EXPECT_EQ(Stored(kMediaExtensionsKey), c.stored) << c.typed;
    EXPECT_EQ(after, c.shownAfter) << c.typed;
  }
  // The last case left an empty value stored, so this new page shows what loading an empty value
  // gives, as opposed to what Apply put into the box.
  CMediaFilesPrefsPage again(settings_.get());
  std::string shown;
  RunSheet(again, [&](CVPropertySheet& sheet) {
    shown = again.GetDlgItemText(IDC_MEDIA_EXTENSIONS);
    sheet.EndDialog(plat::IDCANCEL);
  });
  EXPECT_EQ(shown, "mp3;wma;wav;ogg;m4a;shn;flac;ape;aac;mp4;m4p") << "an empty value shows the default list";
}

TEST_F(ImgMediaDbMusicPageTest, EachMethodShowsItsCommandsAndOnlyTheUsersOwnCanBeEdited) {
  Profile().WriteProfileInt(kMediaSettingsSection, kMediaPlayMethodKey, kPlayWithOwnCommands);
  Profile().WriteProfileString(kMediaSettingsSection, kMediaPlayCommandKey, "myplayer --play");
  CMediaFilesPrefsPage page(settings_.get());
  Shown own, pls, m3u, builtIn, ownAgain;
  RunSheet(page, [&](CVPropertySheet& sheet) {
    own = Read(page);
    ImgMediaDbPick(page, IDC_MEDIA_PLAY_METHOD, 1);
    pls = Read(page);
    ImgMediaDbPick(page, IDC_MEDIA_PLAY_METHOD, 2);
    m3u = Read(page);
    ImgMediaDbPick(page, IDC_MEDIA_PLAY_METHOD, 0);
    builtIn = Read(page);
    // Going back to the user's own commands after other methods gives empty boxes that can be
    // edited. Neither the commands of the row before nor the stored "myplayer --play" is filled
    // in.
    ImgMediaDbPick(page, IDC_MEDIA_PLAY_METHOD, 4);
    ownAgain = Read(page);
    sheet.EndDialog(plat::IDCANCEL);
  });
  EXPECT_EQ(own.row, 4);
  EXPECT_EQ(own.play, "myplayer --play");
  EXPECT_FALSE(own.playReadOnly);
  EXPECT_FALSE(own.enqueueReadOnly);
  EXPECT_EQ(pls.play, "tunes --play %U") << "the desktop's program for .pls playlists";
  EXPECT_EQ(pls.enqueue, "tunes --enqueue %U");
  EXPECT_TRUE(pls.playReadOnly);
  EXPECT_TRUE(pls.enqueueReadOnly);
  EXPECT_EQ(m3u.play, "") << "no program for .m3u playlists here";
  EXPECT_EQ(builtIn.play, "(built in)");
  EXPECT_EQ(builtIn.enqueue, "(built in)");
  EXPECT_TRUE(builtIn.playReadOnly);
  EXPECT_EQ(ownAgain.play, "");
  EXPECT_EQ(ownAgain.enqueue, "");
  EXPECT_FALSE(ownAgain.playReadOnly);
  EXPECT_FALSE(ownAgain.enqueueReadOnly);
}

TEST_F(ImgMediaDbMusicPageTest, TheUsersOwnCommandLinesAreCheckedBeforeTheyAreStored) {
  struct Case {
    const char* what;
    QString play, enqueue;
    const char* message;  // null: accepted
    // The control that must hold the focus after the refusal, or 0 for a case that is accepted.
    int focus;
  } cases[] = {
      {"no play command, an enqueue command", "", "myplayer --add", "Type the command line that plays the files.",
       IDC_MEDIA_ENQUEUE_COMMAND},
      {"no command at all", "", "", "Type the command line that plays the files.", IDC_MEDIA_PLAY_COMMAND},
      {"a program nobody has", "noplayer %F", "", "The program \"noplayer\" cannot be found.", IDC_MEDIA_PLAY_COMMAND},
      {"a relative path", "bin/myplayer %F", "", "The program \"bin/myplayer\" cannot be found.",
       IDC_MEDIA_PLAY_COMMAND},
      {"a control character pasted into the enqueue line", "myplayer %F", QString("myplayer\t--add"),
       "cannot hold control characters", IDC_MEDIA_ENQUEUE_COMMAND},
      {"a program on the search path and one by its full path", "myplayer --play %F",
       QString::fromStdString(bin_ + "/myplayer --add %F"), nullptr, 0},
  };
  for (const Case& c : cases) {
    // Every case starts from the built-in method with no command stored, so that a refused OK can
    // be told by the command still being empty.
    Profile().WriteProfileInt(kMediaSettingsSection, kMediaPlayMethodKey, kPlayBuiltIn);
    Profile().WriteProfileString(kMediaSettingsSection, kMediaPlayCommandKey, "");
    CMediaFilesPrefsPage page(settings_.get());
    vlmtest::RecordingResponder boxes(plat::IDOK);
    bool focused = false;
    const plat::INT_PTR result = RunSheet(page, [&](CVPropertySheet& sheet) {
      // The method is picked before anything is typed, since the two command boxes are read-only
      // under the other methods.
      ImgMediaDbPick(page, IDC_MEDIA_PLAY_METHOD, 4);
      // Typed; a tab cannot be typed into a line, so it comes pasted.
      if (c.enqueue.contains('\t')) ImgMediaDbItem<QLineEdit>(page, IDC_MEDIA_ENQUEUE_COMMAND)->setText(c.enqueue);
      else ImgMediaDbRetype(page, IDC_MEDIA_ENQUEUE_COMMAND, c.enqueue);
      // The play line is typed last, which leaves the focus on its box. A case that expects the
      // enqueue box to have it therefore shows that the page moved the focus there.
      ImgMediaDbRetype(page, IDC_MEDIA_PLAY_COMMAND, c.play);
      PressOk(sheet, [&] { focused = c.focus && ImgMediaDbFocusIsOn(sheet, page, c.focus); });
    });
    if (!c.message) {
      EXPECT_EQ(result, plat::IDOK) << c.what;
      EXPECT_TRUE(boxes.requests.empty()) << c.what;
      // The stored number is not the row of the list: row 4 is stored as 3 here, and the next test
      // finds row 1 stored as 0.
      EXPECT_EQ(StoredInt(kMediaPlayMethodKey), 3) << c.what;
      EXPECT_EQ(Stored(kMediaPlayCommandKey), c.play.toStdString()) << c.what;
      EXPECT_EQ(Stored(kMediaEnqueueCommandKey), c.enqueue.toStdString()) << c.what;
      continue;
    }
    EXPECT_EQ(result, plat::IDCANCEL) << c.what;
    EXPECT_TRUE(focused) << c.what;
    ASSERT_EQ(boxes.requests.size(), 1u) << c.what;
    EXPECT_NE(boxes.requests[0].text.find(c.message), std::string::npos) << c.what << ": " << boxes.requests[0].text;
    EXPECT_EQ(Stored(kMediaPlayCommandKey), "") << c.what << ": nothing is stored";
  }
}

TEST_F(ImgMediaDbMusicPageTest, AMethodOfANewerVersionIsKeptWithItsCommandsUntilTheUserPicksOne) {
  // 9 is a method this page does not know. It shows as row 0, yet neither the number nor its
  // command may be overwritten until the user picks a method.
  Profile().WriteProfileInt(kMediaSettingsSection, kMediaPlayMethodKey, 9);
  Profile().WriteProfileString(kMediaSettingsSection, kMediaPlayCommandKey, "future --play");
  CMediaFilesPrefsPage page(settings_.get());
  int row = -2;
  RunSheet(page, [&](CVPropertySheet& sheet) {
    row = ImgMediaDbItem<QComboBox>(page, IDC_MEDIA_PLAY_METHOD)->currentIndex();
    // Changes another control of the page, so that OK has something to write. The unknown method
    // must survive this write.
    ImgMediaDbItem<QCheckBox>(page, IDC_MEDIA_IGNORE_PARTIAL)->click();
    PressOk(sheet);
  });
  EXPECT_EQ(row, 0) << "shown as the built-in way";
  EXPECT_EQ(StoredInt(kMediaPlayMethodKey), 9);
  EXPECT_EQ(Stored(kMediaPlayCommandKey), "future --play");
  EXPECT_EQ(StoredInt(kMediaIgnorePartialKey), 1);

  CMediaFilesPrefsPage picked(settings_.get());
  RunSheet(picked, [&](CVPropertySheet& sheet) {
    // An actual pick ends the protection: the method and the command are both replaced by those of
    // the chosen row.
    ImgMediaDbPick(picked, IDC_MEDIA_PLAY_METHOD, 1);
    PressOk(sheet);
  });
  EXPECT_EQ(StoredInt(kMediaPlayMethodKey), 0);
  EXPECT_EQ(Stored(kMediaPlayCommandKey), "tunes --play %U");
}

// --- Synchronisation -----------------------------------------------------------------------------

TEST_F(ImgMediaDbPagesTest, SyncWritesItsFlagsAndForgetsTheServiceKeyOnlyWhenApplied) {
  // Only the force flag is stored, so the page shows it on and the live updates off. One click on
  // each reverses them, and OK then stores 0 and 1. After Cancel the first is still 1 and the
  // second is still missing.
  settings_->SetSettingInt(kSyncSection, kSyncForceKey, 1);
  Profile().WriteProfileString(kServiceAppKeySection, kServiceAppKeyName, "A1B2C3");
  // The cancelled round runs first and must leave everything as it was, so the second round starts
  // from the same values and can expect the same display.
  for (bool ok : {false, true}) {
    CSyncPrefsPage page(settings_.get());
    vlmtest::RecordingResponder boxes(plat::IDOK);
    bool force = false, live = true, buttonAfter = true, applyAfter = false;
    RunSheet(page, [&](CVPropertySheet& sheet) {
      force = page.IsDlgButtonChecked(IDC_SYNC_FORCE);
      live = page.IsDlgButtonChecked(IDC_SYNC_LIVE_UPDATES);
      ImgMediaDbItem<QCheckBox>(page, IDC_SYNC_FORCE)->click();
      ImgMediaDbItem<QCheckBox>(page, IDC_SYNC_LIVE_UPDATES)->click();
      // The click only sets a flag in the page, disables the button and shows the message. The
      // profile is written in OnApply, after the catalog was saved, which is why Cancel can still
      // keep the key.
      ImgMediaDbItem<QAbstractButton>(page, IDC_SYNC_FORGET_KEY)->click();
      buttonAfter = page.GetDlgItem(IDC_SYNC_FORGET_KEY)->isEnabled();
      applyAfter = sheet.IsApplyEnabled();
      if (ok) PressOk(sheet);
      else vlmtest::ClickCancel(sheet);
    });
    EXPECT_TRUE(force);
    EXPECT_FALSE(live);
    EXPECT_FALSE(buttonAfter);
    EXPECT_TRUE(applyAfter);
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_NE(boxes.requests[0].text.find("forgotten"), std::string::npos) << boxes.requests[0].text;
    settings_->Close();
    EXPECT_EQ(Setting(kSyncSection, kSyncForceKey), ok ? 0 : 1) << ok;
    EXPECT_EQ(Setting(kSyncSection, kSyncLiveUpdatesKey), ok ? 1 : -77) << ok;
    EXPECT_EQ(Profile().GetProfileString(kServiceAppKeySection, kServiceAppKeyName, "<none>"), ok ? "" : "A1B2C3")
        << ok;
  }
}

// --- Catalog numbers -------------------------------------------------------------------------------

TEST_F(ImgMediaDbPagesTest, NumberingPreviewsTheNumberTheNumberingRoutinesThenGive) {
  CNumberingPrefsPage page(settings_.get());
  std::string first, chosen, letters;
  int items = 0;
  RunSheet(page, [&](CVPropertySheet& sheet) {
    items = ImgMediaDbItem<QComboBox>(page, IDC_NUMBERING_STYLE)->count();
    // Nothing is stored yet, so the preview uses style 1, the sample category, and a width of 4.
    // This gives "newage-0001".
    first = page.GetDlgItemText(IDC_NUMBERING_PREVIEW);
    // Style 2 builds on the artist, and the sample artist of the preview is "A", so the number
    // becomes "A-0001" at the same width.
    ImgMediaDbPick(page, IDC_NUMBERING_STYLE, 2);
    chosen = page.GetDlgItemText(IDC_NUMBERING_PREVIEW);
    // "x" cannot be read as a number, so NumberingPreview returns an empty text. The width is
    // typed again below because OK would refuse the page as it stands.
    ImgMediaDbRetype(page, IDC_NUMBERING_WIDTH, "x");
    letters = page.GetDlgItemText(IDC_NUMBERING_PREVIEW);
    ImgMediaDbRetype(page, IDC_NUMBERING_WIDTH, "4");
    PressOk(sheet);
  });
  EXPECT_EQ(items, 4);
  EXPECT_EQ(first, "newage-0001") << "the defaults: the category and four digits";
  EXPECT_EQ(chosen, "A-0001");
  EXPECT_EQ(letters, "");
  settings_->Close();
  EXPECT_EQ(Setting("db_opts", kAutoNumberStyleKey), 2);
  EXPECT_EQ(Setting("db_opts", kAutoNumberWidthKey), 4);
  // Nobody touched this switch and it was not stored before. OnApply writes all three settings, so
  // the default of 1 is now in the catalog.
  EXPECT_EQ(Setting("db_opts", kAutoNumberKey), 1);

  // The second half asks the numbering routine itself, under the settings just stored, for the
  // number of a real album. The artist "abba" leads to the same prefix as the sample artist, so
  // the result must equal the preview.
  constexpr plat::DWORD kAlbumId = 0x2A0C4E0B;
  CRecordRef album;
  album.id = kAlbumId;
  ASSERT_EQ(db_->CreateRecord(kAlbumRecordKind, kAlbumId, album.record.ReleaseAndGetAddressOf()), plat::S_OK);
  album.SetText(kNumberArtistCode, 0, "abba");
  ASSERT_EQ(album.record->Save(), plat::S_OK);
  NumberingItem item{.id = kAlbumId};
  plat::UINT count = 0;
  void* text = nullptr;
  ASSERT_EQ(AssignCatalogNumbers(db_.Get(), settings_.get(), 1, &item, kNumberPreview, nullptr, &count, &text),
            plat::S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(static_cast<const char*>(text), "A-0001");
  // AssignCatalogNumbers hands the text over to its caller, who has to release it with free.
  std::free(text);
}

TEST_F(ImgMediaDbPagesTest, NumberingRefusesAWidthOutsideOneToSixteenAndKeepsAStyleOfANewerVersion) {
  // The list has four styles, 0 to 3, so 7 stands for one that this page cannot show.
  settings_->SetSettingInt("db_opts", kAutoNumberStyleKey, 7);
  {
    // The refused page has a block of its own, so it and its responder are gone before the second
    // page is made over the same settings.
    CNumberingPrefsPage page(settings_.get());
    vlmtest::RecordingResponder boxes(plat::IDOK);
    bool refused = false;
    RunSheet(page, [&](CVPropertySheet& sheet) {
      ImgMediaDbRetype(page, IDC_NUMBERING_WIDTH, "17");
      PressOk(sheet, [&] { refused = ImgMediaDbFocusIsOn(sheet, page, IDC_NUMBERING_WIDTH); });
    });
    EXPECT_TRUE(refused);
    EXPECT_EQ(boxes.requests.size(), 1u);
  }
  CNumberingPrefsPage page(settings_.get());
  int row = 0;
  // Neither this text nor the row of 0 above is an expected result, so the checks cannot pass
  // without the script having read the controls.
  std::string preview = "<unread>";
  RunSheet(page, [&](CVPropertySheet& sheet) {
    row = ImgMediaDbItem<QComboBox>(page, IDC_NUMBERING_STYLE)->currentIndex();
    preview = page.GetDlgItemText(IDC_NUMBERING_PREVIEW);
    // Nothing was stored by the refused page, so the box shows the default 4 and one press gives
    // 5. This also makes a change for OK to store without touching the style.
    ImgMediaDbStep(page, IDC_NUMBERING_WIDTH_SPIN, +1);
    PressOk(sheet);
  });
  EXPECT_EQ(row, -1);
  EXPECT_EQ(preview, "");
  settings_->Close();
  // With no row selected, the exchange leaves style_ at -1, and OnApply then writes the style it
  // had loaded. That is how the 7 outlives an OK made for another setting.
  EXPECT_EQ(Setting("db_opts", kAutoNumberStyleKey), 7);
  EXPECT_EQ(Setting("db_opts", kAutoNumberWidthKey), 5);
}

// --- Backups ---------------------------------------------------------------------------------------

TEST_F(ImgMediaDbPagesTest, BackupShowsTheStoredValuesTheSuitesWayAndWritesThemEvenWhileDisabled) {
  // The old name ends in .BAK, and the page shows and stores it with .vbk. The interval of 0 is
  // likewise replaced by 10. Automatic backup is off, so the interval is disabled, yet OK writes
  // the corrected number all the same.
  const std::string old = (env_.root() / "Catalog.BAK").string();
  settings_->SetSettingString("db_opts", kBackupFileNameKey, old.c_str());
  settings_->SetSettingInt("db_opts", kAutoBackupEveryKey, 0);
  settings_->SetSettingInt("db_opts", kAutoBackupKey, 0);
  CBackupPrefsPage page(settings_.get());
  std::string file, every;
  bool everyEnabled = true, spinEnabled = true, applyEnabled = true;
  RunSheet(page, [&](CVPropertySheet& sheet) {
    file = page.GetDlgItemText(IDC_BACKUP_FILE);
    every = page.GetDlgItemText(IDC_BACKUP_EVERY);
    everyEnabled = page.GetDlgItem(IDC_BACKUP_EVERY)->isEnabled();
    spinEnabled = page.GetDlgItem(IDC_BACKUP_EVERY_SPIN)->isEnabled();
    applyEnabled = sheet.IsApplyEnabled();
    // Gives OK a change of the user's to store. The box was on without a stored value, so this
    // click turns it off and 0 is written.
    ImgMediaDbItem<QCheckBox>(page, IDC_BACKUP_BROWSE_FIRST)->click();
    PressOk(sheet);
  });
  const std::string shown = (env_.root() / "Catalog.vbk").string();
  EXPECT_EQ(file, shown);
  EXPECT_EQ(every, "10");
  EXPECT_FALSE(everyEnabled);
  EXPECT_FALSE(spinEnabled);
  EXPECT_FALSE(applyEnabled) << "loading the controls is no change of the user's";
  settings_->Close();
  EXPECT_EQ(SettingText("db_opts", kBackupFileNameKey), shown);
  EXPECT_EQ(Setting("db_opts", kAutoBackupEveryKey), 10);
  EXPECT_EQ(Setting("db_opts", kAutoBackupKey), 0);
  EXPECT_EQ(Setting("db_opts", kBrowseBeforeBackupKey), 0);
}

TEST_F(ImgMediaDbPagesTest, BackupChecksTheTypedFileName) {
  // The folder has to exist: the last case types its bare path and expects to be told that this is
  // a folder. With a slash at the end the message is a different one.
  fs::create_directories(env_.root() / "Backups");
  const std::string root = env_.root().string();
  struct Case {
    std::string typed;
    const char* message;  // null: accepted
    std::string stored;
  } cases[] = {
      {root + "/Backups/catalog", nullptr, root + "/Backups/catalog.vbk"},
      {root + "/Backups/catalog.zip", nullptr, root + "/Backups/catalog.zip"},
      {root + "/Backups/", "names a folder but no file", ""},
      {root + "/Backups", "is a folder", ""},
  };
  for (const Case& c : cases) {
    // Stored as empty for every case, so a refused name can be told by the setting still being
    // empty.
    settings_->SetSettingString("db_opts", kBackupFileNameKey, "");
    CBackupPrefsPage page(settings_.get());
    vlmtest::RecordingResponder boxes(plat::IDOK);
    bool focused = false;
    std::string after;
    const plat::INT_PTR result = RunSheet(page, [&](CVPropertySheet& sheet) {
      ImgMediaDbRetype(page, IDC_BACKUP_FILE, QString::fromStdString(c.typed));
      if (!c.message) {
        // Apply lets the completed name be read from the box while the sheet is open, and the OK
        // below then has to accept that name too. A refused case skips this step, since a second
        // refusal would record a second box.
        sheet.Apply();
        after = page.GetDlgItemText(IDC_BACKUP_FILE);
      }
      PressOk(sheet, [&] { focused = ImgMediaDbFocusIsOn(sheet, page, IDC_BACKUP_FILE); });
    });
    settings_->Close();
    if (!c.message) {
      EXPECT_EQ(result, plat::IDOK) << c.typed;
      EXPECT_EQ(after, c.stored) << c.typed << ": the box shows what is stored";
      EXPECT_EQ(SettingText("db_opts", kBackupFileNameKey), c.stored) << c.typed;
      continue;
    }
    EXPECT_EQ(result, plat::IDCANCEL) << c.typed;
    EXPECT_TRUE(focused) << c.typed;
    ASSERT_EQ(boxes.requests.size(), 1u) << c.typed;
    EXPECT_NE(boxes.requests[0].text.find(c.message), std::string::npos) << boxes.requests[0].text;
    EXPECT_NE(boxes.requests[0].text.find(c.typed), std::string::npos) << "the message names the path";
    EXPECT_EQ(SettingText("db_opts", kBackupFileNameKey), "") << c.typed;
  }
}

TEST_F(ImgMediaDbPagesTest, BackupBrowsesForTheFileWithASaveDialog) {
  const std::string current = (env_.root() / "old.vbk").string();
  const std::string chosen = (env_.root() / "chosen.vbk").string();
  settings_->SetSettingString("db_opts", kBackupFileNameKey, current.c_str());
  std::string ext, title, initial, filter;
  bool open = true;
  // The runner stands in for the file dialog. It notes how the page set the dialog up, then
  // answers as a user who chose a file and confirmed it.
  vlmimg::COpenSaveDialog::SetRunner([&](vlmimg::COpenSaveDialog& d) {
    open = d.IsOpen();
    ext = d.DefaultExt() ? d.DefaultExt() : "";
    title = d.Title();
    // Read before the chosen name is written, because the same buffer carries the name in and the
    // answer out.
    initial = d.FileBuffer();
    filter = testing::PrintToString(d.NameFilters());
    std::snprintf(d.FileBuffer(), vlmimg::COpenSaveDialog::kFileBufferSize, "%s", chosen.c_str());
    return true;
  });
  CBackupPrefsPage page(settings_.get());
  std::string shown;
  bool applyEnabled = false;
  RunSheet(page, [&](CVPropertySheet& sheet) {
    vlmtest::Click(page.GetWidget(), IDC_BACKUP_BROWSE);
    shown = page.GetDlgItemText(IDC_BACKUP_FILE);
    applyEnabled = sheet.IsApplyEnabled();
    sheet.EndDialog(plat::IDCANCEL);
  });
  // Taken out before the test ends, because the runner refers to local variables of this test by
  // reference.
  vlmimg::COpenSaveDialog::SetRunner({});
  EXPECT_FALSE(open);
  EXPECT_EQ(ext, "vbk");
  EXPECT_EQ(title, plat::LoadString(5173));
  EXPECT_EQ(initial, current);
  EXPECT_NE(filter.find("*.vbk"), std::string::npos) << filter;
  EXPECT_EQ(shown, chosen);
  // A name picked in the dialog has to count as a change of the user's, just like a typed one.
  EXPECT_TRUE(applyEnabled);
}

}  // namespace
}  // namespace vlmapi
