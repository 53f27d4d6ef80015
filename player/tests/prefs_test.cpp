// The player's preferences: the three pages' models over a real catalog's settings (what Apply
// writes, what it leaves alone, what it tells the main window), the desktop's CD player role and
// start at log-in given and taken back, and the sheet opened from the player's command with the
// English texts, its pages driven like a user would: a drive chosen, random play turned on, the
// tip options changed, a bad thumbnail size, Cancel on every page writing nothing; and what the
// player does next with what OK kept (its next tip, its next lookup, the lists, the languages).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "catalog_connection.h"
#include "cddb_server.h"
#include "main_dlg.h"
#include "player_fixture.h"
#include "player_ids.h"
#include "player_services.h"
#include "prefs_pages.h"
#include "prefs_sheet.h"
#include "smtp_sink.h"
#include "tray_menu_layout.h"
#include "tray_tips.h"
#include "plat/registry/app_profile.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/property_sheet.h"
#include "vlmapi/cddb_advanced_dlg.h"
#include "vlmapi/cover_options_dlg.h"
#include "vlmapi/cover_settings_page.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/http_client_settings.h"
#include "vlmapi/imaging_prefs_page.h"
#include "vlmapi/internet_prefs_page.h"
#include "vlmapi/language_prefs_page.h"
#include "vlmapi/list_manager_dlg.h"
#include "vlmapi/lists_prefs_page.h"
#include "vlmapi/lookup_lists.h"
#include "vlmapi/progress_dlg.h"
#include "vlmapi/prompts.h"
#include "vlmapi/result_details_dlg.h"
#include "vlmapi/service_host.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/shell_registration.h"
#include "vlmimg/open_save_dialog.h"
#include "vlmimg/text_utils.h"
#include "vlmtest/save_fault.h"
#include "vlmtest/ui_support.h"

namespace {

namespace fs = std::filesystem;
using player::GeneralPrefsModel;
using player::MousePrefsModel;
using player::PlaybackPrefsModel;

std::string PrefsReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Every file under the folders with its bytes (a missing folder is empty).
std::map<std::string, std::string> PrefsSnapshot(const std::vector<fs::path>& roots) {
  std::map<std::string, std::string> files;
  for (const fs::path& root : roots) {
    std::error_code error;
    if (!fs::exists(root, error)) continue;
    if (fs::is_regular_file(root, error)) {
      files[root.string()] = PrefsReadFile(root);
      continue;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root, error))
      if (entry.is_regular_file()) files[entry.path().string()] = PrefsReadFile(entry.path());
  }
  return files;
}

// The files whose bytes differ between two snapshots, or that only one of them holds.
std::vector<std::string> PrefsChangedFiles(const std::map<std::string, std::string>& before,
                                           const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  for (const auto& [path, bytes] : before) {
    const auto now = after.find(path);
    if (now == after.end() || now->second != bytes) changed.push_back(path);
  }
  for (const auto& [path, bytes] : after)
    if (!before.count(path)) changed.push_back(path);
  return changed;
}

fs::path PrefsEnvFolder(const char* name) {
  const char* value = std::getenv(name);
  return value ? fs::path(value) : fs::path();
}

// The messages the pages send to the main window, in order.
struct PrefsMessages {
  std::vector<plat::UINT> sent;
  player::PrefsNotifier Notifier() {
    return [this](plat::UINT message) { sent.push_back(message); };
  }
};

class PrefsModelTest : public playertest::PlayerTest {
 protected:
  vlmapi::CSettingsRecord& S() { return *player::Settings(); }
  std::string Str(const char* section, const char* key) {
    std::string text;
    return S().GetSettingString(&text, section, key, "<none>");
  }
};

// ---- Mouse page model -------------------------------------------------------------------------

TEST_F(PrefsModelTest, TipOptionsKeepOnlyTheThreeBitsThePageShows) {
  // Written when one of the page's boxes changed, and then without the bits it does not show; left
  // as stored while none changed.
  struct Case {
    const char* what;
    int stored;  // -1: nothing stored
    int* (*box)(MousePrefsModel&);  // the box the user turns over; null: none
    int written;  // -1: nothing stored afterwards
  } cases[] = {
      {"nothing stored, nothing changed: nothing written", -1, nullptr, -1},
      {"nothing stored, the track tip turned off", -1, [](MousePrefsModel& m) { return &m.tipOnTrack; }, 0x1001},
      {"every bit set, nothing changed: kept as stored", 0x7FFFFFFF, nullptr, 0x7FFFFFFF},
      {"every bit set, the disc tip turned off: only the page's bits survive", 0x7FFFFFFF,
       [](MousePrefsModel& m) { return &m.tipOnDisc; }, 0x1002},
      {"track tip only, the cover turned on", 0x2, [](MousePrefsModel& m) { return &m.tipCover; }, 0x1002},
      {"cover and unknown bits, the track tip turned on", 0x1000 | 0x400 | 0x4,
       [](MousePrefsModel& m) { return &m.tipOnTrack; }, 0x1002},
      {"none, the disc tip turned on", 0, [](MousePrefsModel& m) { return &m.tipOnDisc; }, 0x1},
  };
  for (const Case& c : cases) {
    player::Settings()->GetRecord(plat::FALSE)->DeleteField(vlmapi::HashFieldName("Display\\TipOptions"), 0);
    if (c.stored >= 0) SetInt("Display", "TipOptions", c.stored);
    MousePrefsModel model;
    model.Load(&S(), player::LoadTrayString);
    if (c.box) *c.box(model) = !*c.box(model);
    PrefsMessages messages;
    model.Apply(&S(), model.formats[0], messages.Notifier());
    EXPECT_EQ(GetInt("Display", "TipOptions", -1), c.written) << c.what;
    EXPECT_EQ(messages.sent, std::vector<plat::UINT>{player::VLM_MSG_DISPLAY_CHANGED}) << c.what;
  }
}

TEST_F(PrefsModelTest, AFormatEditedSurvivesSwitchingToAnotherFormatAndBack) {
  MousePrefsModel model;
  model.Load(&S(), player::LoadTrayString);
  ASSERT_EQ(model.formats[0], player::kDefaultTipPlaying);
  // Edited while "playing" shows, then "paused" chosen and edited, then back.
  EXPECT_EQ(model.ShowFormat(1, "%A - %d"), player::kDefaultTipPaused);
  EXPECT_EQ(model.ShowFormat(0, "paused: %d"), "%A - %d");
  // Apply takes the edit's text for the one shown; the formats left alone are not written.
  model.Apply(&S(), "%A / %d", {});
  EXPECT_EQ(Str("Display", "TipFmtPlaying"), "%A / %d");
  EXPECT_EQ(Str("Display", "TipFmtPaused"), "paused: %d");
  EXPECT_EQ(Str("Display", "TipFmtIdle"), "<none>");
  EXPECT_EQ(Str("Display", "TipFmtNotReady"), "<none>");
}

TEST_F(PrefsModelTest, ClickCommandsComeFromTheTrayTableAndAnUnofferedOneIsKept) {
  // Only commands whose text loads are offered, without their ampersands.
  auto load = [](plat::UINT id, std::string* text) {
    if (id == player::ID_EJECT) return false;
    *text = "&Cmd " + std::to_string(id);
    return true;
  };
  const auto commands = MousePrefsModel::TrayCommands(load);
  ASSERT_EQ(commands.size(), player::TrayCommandTable.size() - 1);
  EXPECT_EQ(commands[0].id, player::TrayCommandTable[1].command);
  EXPECT_EQ(commands[0].text, "Cmd " + std::to_string(player::TrayCommandTable[1].command));

  SetInt("Display", "DefCmd1_500", 12345);  // no command of the table
  MousePrefsModel model;
  model.Load(&S(), load);
  EXPECT_EQ(model.singleClick, -1);
  ASSERT_GE(model.doubleClick, 0) << "the default double click is offered";
  EXPECT_EQ(model.commands[std::size_t(model.doubleClick)].id, player::ID_DISC_PROPERTIES);
  model.doubleClick = 0;
  model.Apply(&S(), model.formats[0], {});
  EXPECT_EQ(GetInt("Display", "DefCmd1_500", 0), 12345) << "nothing chosen: the stored command stays";
  EXPECT_EQ(GetInt("Display", "DefCmd2_500", 0), int(commands[0].id));
}

// ---- Playback page model ----------------------------------------------------------------------

TEST_F(PrefsModelTest, PlaybackWritesTheSettingsChangedAndTellsTheWindow) {
  SetInt("playback", "cont_play", 0);
  PlaybackPrefsModel model;
  model.Load(&S());
  EXPECT_EQ(model.exitIfNoCdSecs, 60u);
  EXPECT_EQ(model.recallHrs, 2u);
  model.randPlay = 1;
  model.exitIfNoCd = 1;
  model.exitIfNoCdSecs = 15;
  model.recallPos = 0;
  model.recallHrs = 7;
  model.contPlay = 1;
  PrefsMessages messages;
  model.Apply(&S(), messages.Notifier());
  // -1: not written, the default stays a default.
  const std::pair<const char*, int> expected[] = {
      {"auto_play", -1},     {"cont_play", 1},      {"rand_play", 1},      {"eject_at_end", -1},
      {"eject_on_exit", -1}, {"stop_on_exit", -1},  {"exit_if_no_cd", 1},  {"exit_if_no_cd_secs", 15},
      {"recall_pos", 0},     {"recall_hrs", 7},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(GetInt("playback", key, -1), value) << key;
  EXPECT_EQ(messages.sent, std::vector<plat::UINT>{player::VLM_MSG_EXIT_IF_NO_CD_CHANGED});

  // Changed back after an Apply: written again.
  model.randPlay = 0;
  model.Apply(&S(), {});
  EXPECT_EQ(GetInt("playback", "rand_play", -1), 0);
}

// ---- General page model -----------------------------------------------------------------------

TEST_F(PrefsModelTest, CatalogSizeTexts) {
  const fs::path folder = fs::path(PrefsEnvFolder("TMPDIR")) / "sizes";
  fs::create_directories(folder);
  struct Case {
    const char* what;
    long long bytes;  // -1: no file
    const char* text;
  } cases[] = {
      {"no file", -1, ""},
      {"empty", 0, "Size: 0 KB"},
      {"whole KB rounded down", 1500, "Size: 1 KB"},
      {"just below a MB", 0xFFFFF, "Size: 1023 KB"},
      {"one MB", 0x100000, "Size: 1.00 MB"},
      {"three and a half MB", 0x380000, "Size: 3.50 MB"},
  };
  for (const Case& c : cases) {
    const fs::path file = folder / (std::to_string(c.bytes) + ".tkb");
    if (c.bytes >= 0) {
      std::ofstream(file, std::ios::binary).close();
      fs::resize_file(file, static_cast<std::uintmax_t>(c.bytes));
    }
    EXPECT_EQ(GeneralPrefsModel::FileSizeText(file.string()), c.text) << c.what;
  }
}

TEST_F(PrefsModelTest, TheReleaseWarningComesOnceAndOnlyWhenTheBoxWasClear) {
  GeneralPrefsModel clear;
  clear.Load(&S(), catalogPath_);
  EXPECT_TRUE(clear.ReleaseDeviceClicked());
  EXPECT_FALSE(clear.ReleaseDeviceClicked()) << "once per opening";
  EXPECT_EQ(clear.marks, player::kMarkReleaseDevice);
  clear.Load(&S(), catalogPath_);
  EXPECT_TRUE(clear.ReleaseDeviceClicked()) << "a new opening warns again";

  SetInt("System", "ReleaseDevice", 1);
  GeneralPrefsModel set;
  set.Load(&S(), catalogPath_);
  EXPECT_EQ(set.releaseDevice, 1);
  EXPECT_FALSE(set.ReleaseDeviceClicked());
}

TEST_F(PrefsModelTest, GeneralApplyWritesWhatItsMarksNameAndTellsTheWindow) {
  InsertImages({MakeDisc("one", {400}), MakeDisc("two", {400})});
  SetInt("System", "ReleaseDevice", 0);
  GeneralPrefsModel model;
  model.Load(&S(), catalogPath_);
  ASSERT_EQ(model.drives, (std::vector<std::string>{"D:", "E:"}));
  EXPECT_EQ(model.drive, 0) << "no drive chosen yet: the first";
  EXPECT_EQ(model.catalogPath, catalogPath_);

  // Changed without their marks: nothing of them is written.
  model.drive = 1;
  model.releaseDevice = 1;
  model.disableLogo = 1;
  PrefsMessages messages;
  EXPECT_FALSE(model.Apply(&S(), messages.Notifier()).catalogChanged);
  EXPECT_EQ(Str("System", "Drive"), "<none>");
  EXPECT_EQ(GetInt("System", "ReleaseDevice", -1), 0);
  EXPECT_EQ(GetInt("Display", "DisableLogo", -1), 1) << "a display flag changed is written without a mark";
  EXPECT_EQ(GetInt("Display", "DisableAnime", -1), -1) << "one left alone is not";
  EXPECT_EQ(messages.sent, std::vector<plat::UINT>{player::VLM_MSG_DISPLAY_CHANGED});

  // With their marks.
  model.ChooseDrive(1);
  model.ReleaseDeviceClicked();
  const std::string other = (fs::path(catalogPath_).parent_path() / "other.tkb").string();
  model.ChooseCatalog(other);
  messages.sent.clear();
  EXPECT_TRUE(model.Apply(&S(), messages.Notifier()).catalogChanged);
  EXPECT_EQ(Str("System", "Drive"), "E:");
  EXPECT_EQ(GetInt("System", "ReleaseDevice", -1), 1);
  EXPECT_EQ(player::GetSuiteRegString("Tarvik", "Database", "DefaultDatabase", "", plat::TRUE), other);
  EXPECT_EQ(messages.sent,
            (std::vector<plat::UINT>{player::VLM_MSG_RELEASE_DEVICE_CHANGED, player::VLM_MSG_DISPLAY_CHANGED}));
  EXPECT_EQ(model.marks, 0u);

  GeneralPrefsModel again;
  again.Load(&S(), catalogPath_);
  EXPECT_EQ(again.drive, 1) << "the stored drive is selected";
}

TEST_F(PrefsModelTest, PlayingAudioCdsAndStartingAtLogInGivenAndTakenBackRestoreTheDesktopFiles) {
  const fs::path config = PrefsEnvFolder("XDG_CONFIG_HOME");
  ASSERT_FALSE(config.empty());
  // What the desktop had before: another program for audio CDs, and an autostart entry of its own.
  fs::create_directories(config / "autostart");
  std::ofstream(config / "mimeapps.list") << "[Default Applications]\nx-content/audio-cdda=other-player.desktop\n"
                                             "text/plain=editor.desktop\n\n[Added Associations]\n";
  std::ofstream(config / "autostart" / "other.desktop") << "[Desktop Entry]\nType=Application\nExec=other\n";
  const fs::path mimeapps = vlmapi::MimeAppsListPath();
  const fs::path autostart = fs::path(vlmapi::AutostartEntryPath()).parent_path();
  const auto before = PrefsSnapshot({mimeapps, autostart});
  ASSERT_EQ(before.size(), 2u);

  GeneralPrefsModel model;
  model.Load(&S(), catalogPath_);
  ASSERT_EQ(model.autoRun, 0);
  EXPECT_EQ(model.cdPlayer, 0) << "no \"DefPlayer\" yet, but another program has the role";
  model.cdPlayer = 1;
  model.autoRun = 1;
  model.Toggle(player::kMarkCdPlayer | player::kMarkAutoRun);
  model.Apply(&S(), {});
  EXPECT_TRUE(vlmapi::IsCdPlayHandler());
  EXPECT_TRUE(vlmapi::IsAutoRun());
  EXPECT_NE(PrefsSnapshot({mimeapps, autostart}), before);
  GeneralPrefsModel shown;
  shown.Load(&S(), catalogPath_);
  EXPECT_EQ(shown.cdPlayer, 1) << "\"DefPlayer\" 0: this player";
  EXPECT_EQ(shown.autoRun, 1);

  shown.cdPlayer = 0;
  shown.autoRun = 0;
  shown.Toggle(player::kMarkCdPlayer | player::kMarkAutoRun);
  shown.Apply(&S(), {});
  EXPECT_FALSE(vlmapi::IsCdPlayHandler());
  EXPECT_FALSE(vlmapi::IsAutoRun());
  EXPECT_EQ(PrefsSnapshot({mimeapps, autostart}), before) << "byte for byte as before";
  EXPECT_EQ(player::GetPlayerRegDword("General", "DefPlayer", 7, plat::TRUE), 1u);
  GeneralPrefsModel last;
  last.Load(&S(), catalogPath_);
  EXPECT_EQ(last.cdPlayer, 0);
}

TEST_F(PrefsModelTest, StartAtLogInThatCannotBeWrittenIsReportedAndTheBoxGoesBack) {
  // A file where the autostart folder should be.
  const fs::path folder = fs::path(vlmapi::AutostartEntryPath()).parent_path();
  fs::create_directories(folder.parent_path());
  std::ofstream(folder) << "not a folder";
  GeneralPrefsModel model;
  model.Load(&S(), catalogPath_);
  ASSERT_EQ(model.autoRun, 0);
  model.autoRun = 1;
  model.Toggle(player::kMarkAutoRun);
  PrefsMessages messages;
  const GeneralPrefsModel::Outcome outcome = model.Apply(&S(), messages.Notifier());
  EXPECT_TRUE(outcome.autoRunFailed);
  EXPECT_EQ(model.autoRun, 0) << "the box shows what holds";
  EXPECT_FALSE(vlmapi::IsAutoRun());
  EXPECT_EQ(messages.sent, std::vector<plat::UINT>{player::VLM_MSG_DISPLAY_CHANGED}) << "the rest still applied";

  fs::remove(folder);
  model.autoRun = 1;
  model.Toggle(player::kMarkAutoRun);
  EXPECT_FALSE(model.Apply(&S(), {}).autoRunFailed);
  EXPECT_EQ(model.autoRun, 1);
  EXPECT_TRUE(vlmapi::IsAutoRun());
  model.autoRun = 0;
  model.Toggle(player::kMarkAutoRun);
  EXPECT_FALSE(model.Apply(&S(), {}).autoRunFailed);
}

TEST_F(PrefsModelTest, TheGeneralPageSelectsTheDriveInUseBeforeTheStoredOne) {
  InsertImages({MakeDisc("one", {400}), MakeDisc("two", {400})});
  S().SetSettingString("System", "Drive", "D:");
  struct Case {
    const char* what;
    int inUse;
    int selected;
  } cases[] = {
      {"none in use: the stored one", -1, 0},
      {"D: in use", kFirstImageDrive, 0},
      {"E: in use", kFirstImageDrive + 1, 1},
      {"a drive the list does not hold: the stored one", kFirstImageDrive + 5, 0},
  };
  for (const Case& c : cases) {
    GeneralPrefsModel model;
    model.Load(&S(), catalogPath_, c.inUse);
    ASSERT_EQ(model.drives, (std::vector<std::string>{"D:", "E:"})) << c.what;
    EXPECT_EQ(model.drive, c.selected) << c.what;
  }
}

// ---- The sheet from the player ----------------------------------------------------------------

class PrefsSheetTest : public playertest::PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    if (HasFatalFailure()) return;
    QuietPlayback();
    std::vector<player::PreferencePageSpec> recording;
    for (player::PreferencePageSpec spec : player::DefaultPreferencePages()) {
      auto make = spec.make;
      spec.make = [this, make](vlmapi::CSettingsRecord* settings, tarvik::ICatalogDatabase* database) {
        auto page = make(settings, database);
        if (page) made_.push_back(page.get());
        return page;
      };
      recording.push_back(std::move(spec));
    }
    saved_ = std::exchange(player::PreferencePages(), std::move(recording));
  }
  void TearDown() override {
    player::PreferencePages() = std::move(saved_);
    player::LanguageLibraryFolder().clear();
    PlayerTest::TearDown();
  }

  // Two discs as D: and E:, the player stopped on D:.
  void StartOnTwoDrives() {
    discD_ = MakeDisc("dee", {400, 500, 450, 300, 600});
    InsertImages({discD_, MakeDisc("ee", {700, 800})});
    StartPlayer(kFirstImageDrive);
    ASSERT_EQ(window_->state, player::kStopped);
  }

  // Opens the preferences from the player's command; `script` runs with the sheet up and must
  // end it.
  void OpenPreferences(std::function<void(plat::PropertySheet& sheet)> script) {
    made_.clear();
    auto pending = vlmtest::AnswerNextModal([this, script](QWidget*) {
      ASSERT_FALSE(made_.empty());
      plat::PropertySheet* sheet = made_.front()->GetSheet();
      ASSERT_NE(sheet, nullptr);
      script(*sheet);
    });
    window_->SendMessage(plat::WM_COMMAND, player::ID_PREFERENCES, 0);
    pending->answer = nullptr;
  }

  // The page of a type, shown (a page is made when first shown).
  template <class Page>
  Page* Show(plat::PropertySheet& sheet) {
    for (vlmapi::CVPropertyPage* page : made_) {
      if (auto* wanted = dynamic_cast<Page*>(page)) {
        EXPECT_TRUE(sheet.SetActivePage(wanted));
        return wanted;
      }
    }
    ADD_FAILURE() << "no such page in the sheet";
    return nullptr;
  }
  // A choice in a combo box as the user makes it.
  static void Choose(QComboBox* combo, int index) {
    combo->setCurrentIndex(index);
    emit combo->activated(index);
  }
  template <class W = QWidget>
  static W* Item(plat::Dialog* page, int id) {
    return qobject_cast<W*>(page->GetDlgItem(id));
  }
  // Types into a field of a page or dialog as a user does, all of it replaced (the edit of a combo
  // box for a combo box).
  static void Retype(QWidget* dialog, int id, const std::string& text) {
    QWidget* control = vlmtest::Control(dialog, id);
    auto* edit = qobject_cast<QLineEdit*>(control);
    if (auto* combo = qobject_cast<QComboBox*>(control)) edit = combo->lineEdit();
    ASSERT_NE(edit, nullptr) << id;
    edit->setFocus(Qt::TabFocusReason);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromStdString(text));
  }
  // Clicks a button of a page that opens a dialog of its own, and runs `script` in that dialog,
  // which must end it.
  static void ClickForDialog(plat::Dialog* page, int id, std::function<void(QWidget* dialog)> script) {
    int shown = 0;
    auto pending = vlmtest::AnswerNextModal([&](QWidget* dialog) {
      ++shown;
      script(dialog);
    });
    Item<QPushButton>(page, id)->click();
    pending->answer = nullptr;
    EXPECT_EQ(shown, 1) << "the dialog of button " << id;
  }

  // The catalog's file and the settings files (registry hives, desktop files, secrets) with their
  // bytes, once the player committed what it holds, as an idle pass does.
  std::map<std::string, std::string> SavedFiles() {
    Flush();
    player::Settings()->Close();
    return PrefsSnapshot({PrefsEnvFolder("XDG_CONFIG_HOME"), PrefsEnvFolder("XDG_DATA_HOME"), catalogPath_});
  }
  // The fields of the catalog's settings record as saved: code and value as text.
  static std::map<plat::DWORD, std::string> SavedSettingsFields() {
    player::Settings()->Close();
    tarvik::ICatalogRecord* record = player::Settings()->GetRecord(plat::FALSE);
    std::vector<plat::DWORD> codes(8192);
    plat::ULONG count = 0;
    EXPECT_EQ(record->ListCodes(static_cast<plat::ULONG>(codes.size()), &count, codes.data()), plat::S_OK);
    std::map<plat::DWORD, std::string> fields;
    for (plat::ULONG i = 0; i < count; ++i) player::Settings()->GetFieldString(&fields[codes[i]], codes[i], 0, "");
    return fields;
  }
  // Shows every page of the sheet and ends each dialog they open with OK without an edit: the
  // advanced CDDB dialog, the list editor on every list, the custom page layout.
  void LookThroughEveryPage(plat::PropertySheet& sheet) {
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
      ASSERT_TRUE(sheet.SetActivePage(i)) << i;
      plat::PropertyPage* page = sheet.GetPage(i);
      if (auto* internet = dynamic_cast<vlmapi::CInternetPrefsPage*>(page)) {
        ClickForDialog(internet, vlmapi::IDC_INTERNET_ADVANCED,
                       [](QWidget* advanced) { vlmtest::Click(advanced, plat::IDOK); });
      }
      if (auto* lists = dynamic_cast<vlmapi::CListsPrefsPage*>(page)) {
        lists->SetListEditor([](QWidget*, plat::UINT, const std::string&, std::string&) -> plat::INT_PTR {
          return plat::IDOK;
        });
        lists->SetCustomPagesRunner([](vlmimg::CCustomPageSet&) -> plat::INT_PTR { return plat::IDOK; });
        auto* kinds = Item<QListWidget>(lists, vlmapi::IDC_LISTS_KINDS);
        for (int kind = 0; kind < kinds->count(); ++kind) {
          kinds->setCurrentRow(kind);
          Item<QPushButton>(lists, vlmapi::IDC_LISTS_EDIT)->click();
        }
        Item<QPushButton>(lists, vlmapi::IDC_LISTS_CUSTOM_PAGES)->click();
      }
    }
  }
  // A second language beside English, so that the sheet has its language page too.
  void OfferGerman() {
    const fs::path folder = PrefsEnvFolder("TMPDIR") / "modules";
    fs::create_directories(folder);
    fs::copy_file(vlmtest::EnglishLibraryPath(), folder / "libnls_en.so", fs::copy_options::overwrite_existing);
    fs::copy_file(VLM_NLS_DE_FIXTURE, folder / "libnls_de.so", fs::copy_options::overwrite_existing);
    player::LanguageLibraryFolder() = folder.string() + "/";  // put back by TearDown
  }
  // A value of the cover pages' own profile.
  void WriteCoverProfileInt(const char* entry, int value) {
    const plat::ScopedProfileName pindrel(host_.Profile(), vlmapi::kCoverProfileName);
    host_.Profile().WriteProfileInt(vlmapi::kCoverSection, entry, value);
  }
  int ReadCoverProfileInt(const char* entry, int defaultValue) {
    const plat::ScopedProfileName pindrel(host_.Profile(), vlmapi::kCoverProfileName);
    return static_cast<int>(host_.Profile().GetProfileInt(vlmapi::kCoverSection, entry, defaultValue));
  }

  std::vector<player::PreferencePageSpec> saved_;
  // The pages of the sheet now open (they go with it).
  std::vector<vlmapi::CVPropertyPage*> made_;
  discimage::Image discD_;
};

TEST_F(PrefsSheetTest, TheSheetHoldsItsPagesInOrderAsChildrenUnderItsCaption) {
  StartOnTwoDrives();
  std::vector<std::string> titles;
  bool embedded = true;
  std::string caption;
  bool inOrder = false;
  OpenPreferences([&](plat::PropertySheet& sheet) {
    caption = sheet.GetWidget()->windowTitle().toStdString();
    // Found by their types: other pages join the sheet between them.
    // Only English lies beside the libraries, so there is no language page.
    inOrder = made_.size() == 7 && dynamic_cast<player::CGeneralPrefsPage*>(made_[0]) &&
              dynamic_cast<player::CPlaybackPrefsPage*>(made_[1]) && dynamic_cast<player::CMousePrefsPage*>(made_[2]) &&
              dynamic_cast<vlmapi::CInternetPrefsPage*>(made_[3]) && dynamic_cast<vlmapi::CCoverSettingsPage*>(made_[4]) &&
              dynamic_cast<vlmapi::CListsPrefsPage*>(made_[5]) && dynamic_cast<vlmapi::CImagingPrefsPage*>(made_[6]);
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
      sheet.SetActivePage(i);
      titles.push_back(sheet.GetPage(i)->GetTitle());
      embedded = embedded && !sheet.GetPage(i)->GetWidget()->isWindow();
      for (QWidget* control : sheet.GetPage(i)->GetWidget()->findChildren<QWidget*>())
        if (control->property("dlgId").isValid()) embedded = embedded && !control->isWindow();
    }
    vlmtest::Click(sheet.GetWidget(), plat::IDCANCEL);
  });
  EXPECT_EQ(caption, Text(player::IDS_PREFERENCES_CAPTION));
  EXPECT_TRUE(inOrder) << "general, playback, mouse, internet, covers, lists, imaging";
  EXPECT_FALSE(vlmapi::CLanguagePrefsPage::FindLanguages()) << "the build holds one language library";
  EXPECT_EQ(titles.size(), 7u);
  for (const std::string& title : titles) EXPECT_FALSE(title.empty());
  EXPECT_TRUE(embedded) << "pages and their controls are no windows of their own";
}

TEST_F(PrefsSheetTest, APageWithNothingToOfferIsLeftOut) {
  // As the language page does with a single language: its maker answers null.
  int asked = 0;
  player::PreferencePages().push_back({"language", [&](vlmapi::CSettingsRecord*, tarvik::ICatalogDatabase*) {
                                         ++asked;
                                         return std::unique_ptr<vlmapi::CVPropertyPage>();
                                       }});
  StartOnTwoDrives();
  int pages = 0;
  OpenPreferences([&](plat::PropertySheet& sheet) {
    pages = sheet.GetPageCount();
    vlmtest::Click(sheet.GetWidget(), plat::IDCANCEL);
  });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(pages, 7);
}

TEST_F(PrefsSheetTest, ADriveChosenOnTheGeneralPageIsTakenIntoUseWhenTheSheetCloses) {
  StartOnTwoDrives();
  clock.AdvanceSeconds(100);
  OpenPreferences([&](plat::PropertySheet& sheet) {
    auto* general = Show<player::CGeneralPrefsPage>(sheet);
    auto* drives = Item<QComboBox>(general, player::IDC_PREFS_DRIVE);
    ASSERT_EQ(drives->count(), 2);
    EXPECT_EQ(drives->currentText(), "D:");
    Choose(drives, 1);
    EXPECT_EQ(window_->driveIndex, kFirstImageDrive) << "nothing moves while the sheet is open";
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(window_->driveIndex, kFirstImageDrive + 1);
  std::string drive;
  EXPECT_EQ(player::Settings()->GetSettingString(&drive, "System", "Drive", ""), "E:");
  // The disc on D: was left stopped: its state and time are stored.
  EXPECT_EQ(RecordInt(playertest::ImageDiscId(discD_), player::kFieldStatus), player::kStopped);
  EXPECT_EQ(RecordInt(playertest::ImageDiscId(discD_), player::kFieldTimeStamp), int(clock.now));
  Poll();
  EXPECT_EQ(window_->state, player::kStopped) << "the disc on E: is read";
  EXPECT_EQ(window_->disc.trackCount, 2);
}

TEST_F(PrefsSheetTest, OpeningAndClosingTheSheetLeavesTheDriveInUseAlone) {
  // Started on E: by the desktop while the setting names D:.
  discD_ = MakeDisc("dee", {400, 500});
  InsertImages({discD_, MakeDisc("ee", {700, 800})});
  player::Settings()->SetSettingString("System", "Drive", "D:");
  StartPlayer(kFirstImageDrive + 1);
  for (int button : {plat::IDOK, plat::IDCANCEL}) {
    OpenPreferences([&](plat::PropertySheet& sheet) { vlmtest::Click(sheet.GetWidget(), button); });
    EXPECT_EQ(window_->driveIndex, kFirstImageDrive + 1) << button;
  }
}

TEST_F(PrefsSheetTest, ChoosingTheStoredDriveWhileAnotherIsInUseMovesThePlayerThere) {
  // Started on E: by the desktop while the setting names D:.
  discD_ = MakeDisc("dee", {400, 500});
  InsertImages({discD_, MakeDisc("ee", {700, 800})});
  player::Settings()->SetSettingString("System", "Drive", "D:");
  StartPlayer(kFirstImageDrive + 1);
  std::string shown;
  OpenPreferences([&](plat::PropertySheet& sheet) {
    auto* general = Show<player::CGeneralPrefsPage>(sheet);
    auto* drives = Item<QComboBox>(general, player::IDC_PREFS_DRIVE);
    shown = drives->currentText().toStdString();
    Choose(drives, 0);
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(shown, "E:") << "the page shows the drive in use";
  EXPECT_EQ(window_->driveIndex, kFirstImageDrive) << "D: chosen, so D: is used";
  std::string drive;
  EXPECT_EQ(player::Settings()->GetSettingString(&drive, "System", "Drive", ""), "D:");
  Poll();
  EXPECT_EQ(window_->disc.trackCount, 2);
}

TEST_F(PrefsSheetTest, StartAtLogInThatFailsShowsAMessageAndTheBoxAsItWas) {
  StartOnTwoDrives();
  const fs::path folder = fs::path(vlmapi::AutostartEntryPath()).parent_path();
  fs::create_directories(folder.parent_path());
  std::ofstream(folder) << "not a folder";
  boxes_.clear();
  bool applied = false, tickedAfter = true;
  OpenPreferences([&](plat::PropertySheet& sheet) {
    auto* general = Show<player::CGeneralPrefsPage>(sheet);
    Item<QCheckBox>(general, player::IDC_PREFS_AUTORUN)->click();
    applied = sheet.PressButton(plat::PSBTN_APPLYNOW);
    tickedAfter = Item<QCheckBox>(general, player::IDC_PREFS_AUTORUN)->isChecked();
    vlmtest::Click(sheet.GetWidget(), plat::IDCANCEL);
  });
  EXPECT_TRUE(applied) << "the other settings are applied";
  EXPECT_FALSE(tickedAfter) << "the box is back as it was";
  EXPECT_FALSE(vlmapi::IsAutoRun());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, plat::FormatPlaceholders(plat::LoadString(player::IDS_PREFS_AUTORUN_FAILED),
                                                     vlmapi::AutostartEntryPath()));
}

TEST_F(PrefsSheetTest, RandomPlayTurnedOnRebuildsThePlayOrderWhenTheSheetCloses) {
  StartOnTwoDrives();
  const std::size_t shuffles = clock.seeds.size();
  OpenPreferences([&](plat::PropertySheet& sheet) {
    auto* playback = Show<player::CPlaybackPrefsPage>(sheet);
    Item<QCheckBox>(playback, player::IDC_PREFS_RAND_PLAY)->click();
    EXPECT_TRUE(sheet.IsApplyEnabled());
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(GetInt("playback", "rand_play", 0), 1);
  EXPECT_EQ(clock.seeds.size(), shuffles + 1) << "the order was shuffled once";
  EXPECT_EQ(window_->playOrderCount, 5);

  // Unchanged, nothing is rebuilt.
  OpenPreferences([&](plat::PropertySheet& sheet) { vlmtest::Click(sheet.GetWidget(), plat::IDOK); });
  EXPECT_EQ(clock.seeds.size(), shuffles + 1);
}

TEST_F(PrefsSheetTest, TheWindowUsesChangedTipAndExitSettingsAtOnce) {
  StartOnTwoDrives();
  ASSERT_EQ(window_->tipOptions, 0x1003);
  OpenPreferences([&](plat::PropertySheet& sheet) {
    auto* mouse = Show<player::CMousePrefsPage>(sheet);
    Item<QCheckBox>(mouse, player::IDC_PREFS_TIP_ON_DISC)->click();
    Item<QCheckBox>(mouse, player::IDC_PREFS_TIP_COVER)->click();
    EXPECT_FALSE(Item(mouse, player::IDC_PREFS_THUMB_SIZE)->isEnabled()) << "no cover, no size";
    Item<QLineEdit>(mouse, player::IDC_PREFS_TIP_FORMAT)->setText("%d by %a");
    auto* playback = Show<player::CPlaybackPrefsPage>(sheet);
    EXPECT_FALSE(Item(playback, player::IDC_PREFS_EXIT_SECS)->isEnabled());
    Item<QCheckBox>(playback, player::IDC_PREFS_EXIT_IF_NO_CD)->click();
    EXPECT_TRUE(Item(playback, player::IDC_PREFS_EXIT_SECS)->isEnabled());
    Item<QLineEdit>(playback, player::IDC_PREFS_EXIT_SECS)->setText("30");
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(window_->tipOptions, 0x2);
  EXPECT_EQ(window_->tipFormats[player::kTipPlaying], "%d by %a");
  EXPECT_TRUE(window_->exitIfNoCd);
  EXPECT_EQ(window_->exitIfNoCdSeconds, 30);
}

TEST_F(PrefsSheetTest, TipTextsEditedOneAfterAnotherAreAllKept) {
  StartOnTwoDrives();
  std::string backToPlaying;
  OpenPreferences([&](plat::PropertySheet& sheet) {
    auto* mouse = Show<player::CMousePrefsPage>(sheet);
    auto* which = Item<QComboBox>(mouse, player::IDC_PREFS_TIP_WHICH);
    auto* edit = Item<QLineEdit>(mouse, player::IDC_PREFS_TIP_FORMAT);
    edit->setText("playing %d");
    Choose(which, player::kTipPaused);
    EXPECT_EQ(edit->text().toStdString(), player::kDefaultTipPaused);
    edit->setText("paused %d");
    Choose(which, player::kTipPlaying);
    backToPlaying = edit->text().toStdString();
    Choose(which, player::kTipData);  // shown when OK is pressed: taken from the edit as well
    edit->setText("no audio here");
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(backToPlaying, "playing %d");
  EXPECT_EQ(window_->tipFormats[player::kTipPlaying], "playing %d");
  EXPECT_EQ(window_->tipFormats[player::kTipPaused], "paused %d");
  EXPECT_EQ(window_->tipFormats[player::kTipData], "no audio here");
  EXPECT_EQ(window_->tipFormats[player::kTipIdle], player::kDefaultTipIdle);
}

TEST_F(PrefsSheetTest, BadNumbersKeepTheSheetOpenWithTheFrameworkMessage) {
  StartOnTwoDrives();
  struct Case {
    const char* what;
    int page;  // 0 mouse, 1 playback
    int id;
    const char* text;
  } cases[] = {
      {"thumbnail too large", 0, player::IDC_PREFS_THUMB_SIZE, "257"},
      {"thumbnail too small", 0, player::IDC_PREFS_THUMB_SIZE, "7"},
      {"thumbnail not a number", 0, player::IDC_PREFS_THUMB_SIZE, "big"},
      {"hours not a number", 1, player::IDC_PREFS_RECALL_HRS, "two"},
  };
  for (const Case& c : cases) {
    boxes_.clear();
    bool stayed = false;
    OpenPreferences([&](plat::PropertySheet& sheet) {
      plat::Dialog* page = c.page == 0 ? static_cast<plat::Dialog*>(Show<player::CMousePrefsPage>(sheet))
                                       : Show<player::CPlaybackPrefsPage>(sheet);
      Item<QLineEdit>(page, c.id)->setText(c.text);
      EXPECT_FALSE(sheet.PressButton(plat::PSBTN_OK));
      stayed = sheet.GetWidget() && sheet.GetWidget()->isVisible();
      Item<QLineEdit>(page, c.id)->setText("48");
      vlmtest::Click(sheet.GetWidget(), plat::IDOK);
    });
    EXPECT_TRUE(stayed) << c.what;
    EXPECT_EQ(boxes_.size(), 1u) << c.what;
  }
  EXPECT_EQ(GetInt("Display", "TipThumbSize", 0), 48);
  EXPECT_EQ(GetInt("playback", "recall_hrs", 0), 48);
}

// A full disk, a catalog file that refuses writing, and a device that fails: OK says that the
// changes could not be saved and why, as the disc sheet says it, and the sheet stays open with the
// user's values; the catalog keeps the old value. Once the cause is gone, the next OK stores the
// change, without a restart.
TEST_F(PrefsSheetTest, AnOkThatCannotBeSavedSaysSoKeepsTheSheetOpenAndIsStoredOnceItCan) {
  StartOnTwoDrives();
  const int usable = ForEachSaveFault("", [&](playertest::SaveCause& fault) {
    QuietPlayback();
    Flush();
    const std::vector<std::string> before = SettingsReadElsewhere({"playback\\rand_play"});
    fault.Start(catalogPath_);
    boxes_.clear();
    bool stayed = false, keptTheTick = false;
    std::vector<std::string> meanwhile;
    std::string chosen;
    OpenPreferences([&](plat::PropertySheet& sheet) {
      auto* box = Item<QCheckBox>(Show<player::CPlaybackPrefsPage>(sheet), player::IDC_PREFS_RAND_PLAY);
      box->click();
      chosen = box->isChecked() ? "1" : "0";
      EXPECT_FALSE(sheet.PressButton(plat::PSBTN_OK));
      stayed = sheet.GetWidget() && sheet.GetWidget()->isVisible();
      keptTheTick = (box->isChecked() ? "1" : "0") == chosen;
      meanwhile = SettingsReadElsewhere({"playback\\rand_play"});
      fault.End();
      vlmtest::Click(sheet.GetWidget(), plat::IDOK);
    });
    EXPECT_TRUE(stayed) << "the sheet stays open";
    EXPECT_TRUE(keptTheTick) << "with the user's values";
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, plat::FormatPlaceholders(Text(vlmapi::IDS_COMMIT_FAILED), Text(fault.ReasonText())))
        << "the whole sentence, naming the cause";
    EXPECT_EQ(meanwhile, before) << "nothing was saved";
    EXPECT_EQ(SettingsReadElsewhere({"playback\\rand_play"}), std::vector<std::string>{chosen})
        << "stored by the next OK";
  });
  EXPECT_GT(usable, 0);
}

// An OK that cannot be saved, then Cancel: the change goes nowhere. The player's accessor, which
// the player goes on using, neither reads it nor stores it at its next commit once the cause is
// gone, and the window keeps what it used before the sheet.
TEST_F(PrefsSheetTest, CancelAfterAnOkThatCannotBeSavedLeavesNothingOfTheChangeBehind) {
  StartOnTwoDrives();
  const int usable = ForEachSaveFault("-cancel", [&](playertest::SaveCause& fault) {
    QuietPlayback();
    Flush();
    const int exitBefore = player::Settings()->GetSettingInt("playback", "exit_if_no_cd", 0);
    const bool windowBefore = window_->exitIfNoCd;
    const std::vector<std::string> before = SettingsReadElsewhere({"playback\\exit_if_no_cd"});
    fault.Start(catalogPath_);
    boxes_.clear();
    bool failed = false;
    OpenPreferences([&](plat::PropertySheet& sheet) {
      Item<QCheckBox>(Show<player::CPlaybackPrefsPage>(sheet), player::IDC_PREFS_EXIT_IF_NO_CD)->click();
      failed = !sheet.PressButton(plat::PSBTN_OK);
      vlmtest::Click(sheet.GetWidget(), plat::IDCANCEL);
    });
    EXPECT_TRUE(failed) << "the OK could not be saved";
    EXPECT_EQ(boxes_.size(), 1u);
    fault.End();
    // The player's idle pass commits what its accessor noted.
    EXPECT_TRUE(plat::SUCCEEDED(player::Settings()->Commit()));
    EXPECT_EQ(SettingsReadElsewhere({"playback\\exit_if_no_cd"}), before) << "the catalog keeps the old value";
    EXPECT_EQ(player::Settings()->GetSettingInt("playback", "exit_if_no_cd", 0), exitBefore)
        << "the player's accessor reads the old value";
    EXPECT_EQ(window_->exitIfNoCd, windowBefore) << "the window uses the old value";
  });
  EXPECT_GT(usable, 0);
}

TEST_F(PrefsSheetTest, AThumbnailSizeStoredOutOfRangeShowsAsTheDefaultAndOkAcceptsThePageUntouched) {
  // The page left alone writes nothing: the size stays as stored (the tip reads it as the page
  // shows it).
  StartOnTwoDrives();
  struct Case {
    int stored;
    const char* shown;
  } cases[] = {{300, "40"}, {4, "40"}, {-1, "40"}, {257, "40"}, {7, "40"}, {8, "8"}, {256, "256"}, {64, "64"}};
  for (const Case& c : cases) {
    SetInt("Display", "TipThumbSize", c.stored);
    boxes_.clear();
    std::string shown;
    bool accepted = false;
    OpenPreferences([&](plat::PropertySheet& sheet) {
      auto* mouse = Show<player::CMousePrefsPage>(sheet);
      shown = Item<QLineEdit>(mouse, player::IDC_PREFS_THUMB_SIZE)->text().toStdString();
      accepted = sheet.PressButton(plat::PSBTN_OK);
      if (!accepted) vlmtest::Click(sheet.GetWidget(), plat::IDCANCEL);
    });
    EXPECT_EQ(shown, c.shown) << c.stored;
    EXPECT_TRUE(accepted) << c.stored;
    EXPECT_TRUE(boxes_.empty()) << c.stored;
    EXPECT_EQ(GetInt("Display", "TipThumbSize", 0), c.stored) << c.stored;
  }
}

TEST_F(PrefsSheetTest, CancelOnEveryPageWritesNothingButTheTwoButtonsThatActAtOnce) {
  StartOnTwoDrives();
  const std::vector<fs::path> roots = {PrefsEnvFolder("XDG_CONFIG_HOME"), PrefsEnvFolder("XDG_DATA_HOME"),
                                       catalogPath_};
  Flush();
  player::Settings()->Close();
  const auto before = PrefsSnapshot(roots);
  ASSERT_FALSE(before.empty());
  int layoutDialogs = 0;
  for (bool escape : {false, true}) {
    OpenPreferences([&](plat::PropertySheet& sheet) {
      auto* general = Show<player::CGeneralPrefsPage>(sheet);
      Choose(Item<QComboBox>(general, player::IDC_PREFS_DRIVE), 1);
      for (int id : {player::IDC_PREFS_DISABLE_LOGO, player::IDC_PREFS_CD_PLAYER, player::IDC_PREFS_AUTORUN,
                     player::IDC_PREFS_CHECK_IF_DEFAULT, player::IDC_PREFS_RELEASE_DEVICE})
        Item<QCheckBox>(general, id)->click();
      auto* playback = Show<player::CPlaybackPrefsPage>(sheet);
      Item<QCheckBox>(playback, player::IDC_PREFS_RAND_PLAY)->click();
      Item<QCheckBox>(playback, player::IDC_PREFS_AUTO_PLAY)->click();
      auto* mouse = Show<player::CMousePrefsPage>(sheet);
      Item<QCheckBox>(mouse, player::IDC_PREFS_TIP_ON_TRACK)->click();
      Choose(Item<QComboBox>(mouse, player::IDC_PREFS_SINGLE_CLICK), 0);
      Item<QLineEdit>(mouse, player::IDC_PREFS_TIP_FORMAT)->setText("edited");
      Choose(Item<QComboBox>(mouse, player::IDC_PREFS_TIP_WHICH), 2);
      // The CDDB page, and its advanced dialog ended with OK (its values go back to the page only).
      auto* internet = Show<vlmapi::CInternetPrefsPage>(sheet);
      Retype(internet->GetWidget(), vlmapi::IDC_INTERNET_EMAIL, "someone.else@example.org");
      Retype(internet->GetWidget(), vlmapi::IDC_INTERNET_LOOKUP_URL, "http://cddb.example.org/~cddb/cddb.cgi");
      Item<QCheckBox>(internet, vlmapi::IDC_INTERNET_CONFIRM_DATA)->click();
      Item<QAbstractButton>(internet, vlmapi::kFuzzyEventRadios[2])->click();
      ClickForDialog(internet, vlmapi::IDC_INTERNET_ADVANCED, [](QWidget* advanced) {
        vlmtest::Control<QCheckBox>(advanced, vlmapi::IDC_ADV_USE_CDDBP)->click();
        Retype(advanced, vlmapi::IDC_ADV_CDDBP_SERVER, "cddbp.example.org");
        Retype(advanced, vlmapi::IDC_ADV_CDDBP_PORT, "8000");
        vlmtest::Click(advanced, plat::IDOK);
      });
      // Covers: the fetch box, the account and its key (which would go to the secret store).
      auto* covers = Show<vlmapi::CCoverSettingsPage>(sheet);
      Item<QCheckBox>(covers, vlmapi::IDC_COVER_PAGE_AUTO_QUERY)->click();
      Retype(covers->GetWidget(), vlmapi::IDC_COVER_HOST, "covers.example.org");
      Retype(covers->GetWidget(), vlmapi::IDC_COVER_KEY_ID, "key-id");
      Retype(covers->GetWidget(), vlmapi::IDC_COVER_KEY, "the secret key");
      // Lists: a lookup list, the ignored words (kept by the catalog itself), the character set
      // and the custom pages.
      auto* lists = Show<vlmapi::CListsPrefsPage>(sheet);
      lists->SetListEditor([](QWidget*, plat::UINT, const std::string&, std::string& text) -> plat::INT_PTR {
        text = "Edited\nlist";
        return plat::IDOK;
      });
      lists->SetCustomPagesRunner([](vlmimg::CCustomPageSet&) -> plat::INT_PTR { return plat::IDOK; });
      auto* kinds = Item<QListWidget>(lists, vlmapi::IDC_LISTS_KINDS);
      for (int kind : {0, 5}) {
        kinds->setCurrentRow(kind);
        Item<QPushButton>(lists, vlmapi::IDC_LISTS_EDIT)->click();
      }
      auto* charsets = Item<QComboBox>(lists, vlmapi::IDC_LISTS_CHARSET);
      ASSERT_GE(charsets->count(), 2);
      Choose(charsets, charsets->currentIndex() == 0 ? 1 : 0);
      Item<QPushButton>(lists, vlmapi::IDC_LISTS_CUSTOM_PAGES)->click();
      // Imaging: the cover storage, the size limit and the quality (a value of the host profile).
      auto* imaging = Show<vlmapi::CImagingPrefsPage>(sheet);
      Retype(imaging->GetWidget(), vlmapi::IDC_IMAGING_SIZE_LIMIT, "100");
      Item<QCheckBox>(imaging, vlmapi::IDC_IMAGING_COVER_IN_FILES)->click();
      auto* quality = Item<QSlider>(imaging, vlmapi::IDC_IMAGING_QUALITY);
      quality->triggerAction(quality->value() == quality->minimum() ? QAbstractSlider::SliderPageStepAdd
                                                                    : QAbstractSlider::SliderPageStepSub);
      EXPECT_TRUE(sheet.IsApplyEnabled());
      if (escape) QTest::keyClick(sheet.GetWidget(), Qt::Key_Escape);
      else vlmtest::Click(sheet.GetWidget(), plat::IDCANCEL);
    });
  }
  EXPECT_EQ(boxes_.size(), 2u) << "the release warning, once per opening";
  Flush();
  player::Settings()->Close();
  EXPECT_EQ(PrefsSnapshot(roots), before);
  EXPECT_EQ(window_->driveIndex, kFirstImageDrive);
  EXPECT_EQ(window_->tipOptions, 0x1003);

  // The two buttons act at once: the menu layout dialog opens over the sheet, and the silenced
  // prompts are shown again (the button then greys).
  vlmapi::SetPromptResponder([](vlmapi::CPromptDlg& prompt) {
    prompt.dontShowAgain = plat::TRUE;
    return plat::IDOK;
  });
  vlmapi::ShowPromptOnce(5216, plat::MB_OK);
  vlmapi::SetPromptResponder({});
  ASSERT_TRUE(vlmapi::IsPromptSilenced(5216));
  boxes_.clear();
  OpenPreferences([&](plat::PropertySheet& sheet) {
    auto* mouse = Show<player::CMousePrefsPage>(sheet);
    auto* reset = Item<QPushButton>(mouse, player::IDC_PREFS_RESET_PROMPTS);
    reset->click();
    EXPECT_FALSE(vlmapi::IsPromptSilenced(5216));
    EXPECT_FALSE(reset->isEnabled());
    auto layout = vlmtest::AnswerNextModal([&](QWidget* dialog) {
      ++layoutDialogs;
      QTest::keyClick(dialog, Qt::Key_Escape);
    });
    Item<QPushButton>(mouse, player::IDC_PREFS_CUSTOMIZE_MENU)->click();
    layout->answer = nullptr;
    vlmtest::Click(sheet.GetWidget(), plat::IDCANCEL);
  });
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, Text(player::IDS_PREFS_PROMPTS_RESET));
  EXPECT_EQ(layoutDialogs, 1);
}

// Looked through and not edited, the sheet writes nothing however it ends: no default goes into
// the catalog or the settings files (where a later version could no longer change it), and the
// catalog's file is not rewritten; also where the values stored are those another program or an
// earlier version left (a size out of range, unknown tip bits, a quality between the slider's
// steps, the built-in list stored as such, a switch stored as 5).
TEST_F(PrefsSheetTest, ASheetLookedThroughWithoutAnEditWritesNothingHoweverItEnds) {
  OfferGerman();
  StartOnTwoDrives();
  struct Stored {
    const char* what;
    std::function<void()> store;
  } stored[] = {
      {"a catalog the preferences never saw", [] {}},
      {"values as other programs left them",
       [this] {
         SetInt("Display", "TipThumbSize", 300);
         SetInt("Display", "TipOptions", 0x7FFFFFFF);
         SetInt(vlmapi::kImagingSection, vlmapi::kImagingDownsamplePixelsKey, 5000);
         const auto& formats = vlmapi::LookupLists()[0];
         ASSERT_STREQ(formats.settingKey, "user_formats");
         const std::string builtIn =
             vlmapi::JoinListText(std::vector<std::string>(formats.builtIn.begin(), formats.builtIn.end()));
         player::Settings()->SetSettingString(vlmapi::kListsSection, formats.settingKey, builtIn.c_str());
         host_.Profile().WriteProfileInt(vlmapi::kJpegQualitySection, vlmapi::kJpegQualityKey, 85);
         WriteCoverProfileInt(vlmapi::kCoverDescriptionsKey, 5);
       }},
  };
  struct End {
    const char* what;
    std::function<void(plat::PropertySheet&)> end;
  } ends[] = {
      {"OK", [](plat::PropertySheet& sheet) { vlmtest::Click(sheet.GetWidget(), plat::IDOK); }},
      {"Apply, then OK",
       [](plat::PropertySheet& sheet) {
         EXPECT_TRUE(sheet.PressButton(plat::PSBTN_APPLYNOW));
         vlmtest::Click(sheet.GetWidget(), plat::IDOK);
       }},
      {"Cancel", [](plat::PropertySheet& sheet) { vlmtest::Click(sheet.GetWidget(), plat::IDCANCEL); }},
      {"Esc", [](plat::PropertySheet& sheet) { QTest::keyClick(sheet.GetWidget(), Qt::Key_Escape); }},
  };
  for (const Stored& s : stored) {
    s.store();
    for (const End& e : ends) {
      const auto before = SavedFiles();
      ASSERT_FALSE(before.empty());
      int pages = 0;
      OpenPreferences([&](plat::PropertySheet& sheet) {
        pages = sheet.GetPageCount();
        LookThroughEveryPage(sheet);
        e.end(sheet);
      });
      EXPECT_EQ(pages, 8) << "every page, the language page too";
      EXPECT_EQ(PrefsChangedFiles(before, SavedFiles()), std::vector<std::string>{}) << s.what << ", " << e.what;
    }
  }
  EXPECT_TRUE(boxes_.empty());
}

// What one edit writes: its value, with those it must go with, and nothing else of the sheet's;
// the catalog's file changes only for a value kept there, a settings file only for one kept there.
// The field in which the catalog keeps when a record was last saved (seconds).
constexpr plat::DWORD kRecordSavedTime = 0x7EFE5974;

TEST_F(PrefsSheetTest, OneValueChangedInTheSheetIsTheOnlyValueWritten) {
  OfferGerman();
  StartOnTwoDrives();
  auto code = [](const char* section, const char* key) {
    return vlmapi::HashFieldName(std::string(section) + "\\" + key);
  };
  struct Case {
    const char* what;
    std::function<void(plat::PropertySheet&)> edit;
    std::set<plat::DWORD> fields;  // the settings fields written
    bool settingsFiles;            // a settings file (a registry hive) changes
    std::function<bool()> written;
  } cases[] = {
      {"the logo turned off",
       [this](plat::PropertySheet& sheet) {
         Item<QCheckBox>(Show<player::CGeneralPrefsPage>(sheet), player::IDC_PREFS_DISABLE_LOGO)->click();
       },
       {code("Display", "DisableLogo")}, false, [] { return GetInt("Display", "DisableLogo", -1) == 1; }},
      {"random play turned on",
       [this](plat::PropertySheet& sheet) {
         Item<QCheckBox>(Show<player::CPlaybackPrefsPage>(sheet), player::IDC_PREFS_RAND_PLAY)->click();
       },
       {code("playback", "rand_play")}, false, [] { return GetInt("playback", "rand_play", -1) == 1; }},
      {"a thumbnail size typed",
       [this](plat::PropertySheet& sheet) {
         Retype(Show<player::CMousePrefsPage>(sheet)->GetWidget(), player::IDC_PREFS_THUMB_SIZE, "64");
       },
       {code("Display", "TipThumbSize")}, false, [] { return GetInt("Display", "TipThumbSize", -1) == 64; }},
      {"the paused tip's text edited",
       [this](plat::PropertySheet& sheet) {
         auto* mouse = Show<player::CMousePrefsPage>(sheet);
         Choose(Item<QComboBox>(mouse, player::IDC_PREFS_TIP_WHICH), player::kTipPaused);
         Item<QLineEdit>(mouse, player::IDC_PREFS_TIP_FORMAT)->setText("paused: %d");
       },
       {code("Display", "TipFmtPaused")}, false,
       [] {
         std::string text;
         return player::Settings()->GetSettingString(&text, "Display", "TipFmtPaused", "") == "paused: %d";
       }},
      {"the track tip turned off",
       [this](plat::PropertySheet& sheet) {
         Item<QCheckBox>(Show<player::CMousePrefsPage>(sheet), player::IDC_PREFS_TIP_ON_TRACK)->click();
       },
       {code("Display", "TipOptions")}, false, [] { return GetInt("Display", "TipOptions", -1) == 0x1001; }},
      {"data confirmed after a lookup",
       [this](plat::PropertySheet& sheet) {
         Item<QCheckBox>(Show<vlmapi::CInternetPrefsPage>(sheet), vlmapi::IDC_INTERNET_CONFIRM_DATA)->click();
       },
       {code(vlmapi::kInternetSection, vlmapi::kConfirmDataKey)}, false,
       [] { return GetInt(vlmapi::kInternetSection, vlmapi::kConfirmDataKey, -1) == 1; }},
      // The list goes with the time of its change.
      {"a lookup list edited",
       [this](plat::PropertySheet& sheet) {
         auto* lists = Show<vlmapi::CListsPrefsPage>(sheet);
         lists->SetListEditor([](QWidget*, plat::UINT, const std::string&, std::string& text) -> plat::INT_PTR {
           text = "Shelf\nAttic";
           return plat::IDOK;
         });
         Item<QListWidget>(lists, vlmapi::IDC_LISTS_KINDS)->setCurrentRow(3);  // locations
         Item<QPushButton>(lists, vlmapi::IDC_LISTS_EDIT)->click();
       },
       {code(vlmapi::kListsSection, "user_locations"), code(vlmapi::kListsSection, "t_user_locations")}, false,
       [] {
         std::string text;
         return player::Settings()->GetSettingString(&text, vlmapi::kListsSection, "user_locations", "") ==
                "Shelf\nAttic";
       }},
      {"sharpening turned off",
       [this](plat::PropertySheet& sheet) {
         Item<QCheckBox>(Show<vlmapi::CImagingPrefsPage>(sheet), vlmapi::IDC_IMAGING_UNSHARP)->click();
       },
       {code(vlmapi::kImagingSection, vlmapi::kImagingUnsharpMaskKey)}, false,
       [] { return GetInt(vlmapi::kImagingSection, vlmapi::kImagingUnsharpMaskKey, -1) == 0; }},
      {"the picture quality lowered a step",
       [this](plat::PropertySheet& sheet) {
         Item<QSlider>(Show<vlmapi::CImagingPrefsPage>(sheet), vlmapi::IDC_IMAGING_QUALITY)
             ->triggerAction(QAbstractSlider::SliderSingleStepSub);
       },
       {}, true,
       [this] {
         return host_.Profile().GetProfileInt(vlmapi::kJpegQualitySection, vlmapi::kJpegQualityKey, 0) == 70;
       }},
      {"reviews no longer fetched",
       [this](plat::PropertySheet& sheet) {
         Item<QCheckBox>(Show<vlmapi::CCoverSettingsPage>(sheet), vlmapi::IDC_COVER_DESCRIPTIONS)->click();
       },
       {}, true,
       [this] {
         return ReadCoverProfileInt(vlmapi::kCoverDescriptionsKey, -1) == 0 &&
                ReadCoverProfileInt(vlmapi::kCoverAutoQueryKey, -1) == -1;
       }},
  };
  const std::string catalog = fs::path(catalogPath_).string();
  for (const Case& c : cases) {
    const auto before = SavedFiles();
    const auto fieldsBefore = SavedSettingsFields();
    OpenPreferences([&](plat::PropertySheet& sheet) {
      LookThroughEveryPage(sheet);
      c.edit(sheet);
      EXPECT_TRUE(sheet.IsApplyEnabled()) << c.what;
      vlmtest::Click(sheet.GetWidget(), plat::IDOK);
    });
    const std::vector<std::string> changed = PrefsChangedFiles(before, SavedFiles());
    const auto fieldsAfter = SavedSettingsFields();
    std::set<plat::DWORD> written;
    for (const auto& [field, value] : fieldsAfter) {
      const auto was = fieldsBefore.find(field);
      if (was == fieldsBefore.end() || was->second != value) written.insert(field);
    }
    for (const auto& [field, value] : fieldsBefore)
      if (!fieldsAfter.count(field)) written.insert(field);
    // A saved record carries the second of its save: it differs whenever the clock passed a second
    // since the last save. It is the record's own stamp, not a value the sheet wrote.
    if (!c.fields.empty()) written.erase(kRecordSavedTime);
    EXPECT_EQ(written, c.fields) << c.what;
    EXPECT_TRUE(c.written()) << c.what;
    const bool catalogChanged = std::find(changed.begin(), changed.end(), catalog) != changed.end();
    EXPECT_EQ(catalogChanged, !c.fields.empty()) << c.what;
    EXPECT_EQ(changed.size() > (catalogChanged ? 1u : 0u), c.settingsFiles) << c.what;
  }
}

// Another program (the catalog program, a second player) may store settings while the sheet is
// open, one the player shows on a page and one it does not know: the user's edit goes in beside
// them however the sheet ends with it, and Apply stores what it applied at once, so another
// program reads it while the sheet is still open.
TEST_F(PrefsSheetTest, AnEditGoesInBesideWhatAnotherProgramStoredWhileTheSheetWasOpen) {
  StartOnTwoDrives();
  struct Edit {
    const char* what;
    const char* name;  // the setting the edit writes
    std::function<std::string(plat::PropertySheet&, int round)> edit;  // answers the value written
  } edits[] = {
      {"the Playing tip retyped", "Display\\TipFmtPlaying",
       [this](plat::PropertySheet& sheet, int round) {
         auto* mouse = Show<player::CMousePrefsPage>(sheet);
         Choose(Item<QComboBox>(mouse, player::IDC_PREFS_TIP_WHICH), player::kTipPlaying);
         const std::string text = "now %t, round " + std::to_string(round);
         Item<QLineEdit>(mouse, player::IDC_PREFS_TIP_FORMAT)->setText(QString::fromStdString(text));
         return text;
       }},
      {"one Playback box ticked", "playback\\rand_play",
       [this](plat::PropertySheet& sheet, int) {
         auto* box = Item<QCheckBox>(Show<player::CPlaybackPrefsPage>(sheet), player::IDC_PREFS_RAND_PLAY);
         box->click();
         return std::string(box->isChecked() ? "1" : "0");
       }},
  };
  struct End {
    const char* what;
    bool apply;  // Apply, then Cancel
  } ends[] = {{"OK", false}, {"Apply, then Cancel", true}};
  int round = 0;
  for (const Edit& e : edits) {
    for (const End& end : ends) {
      SCOPED_TRACE(std::string(e.what) + ", " + end.what);
      ++round;
      const std::string thumb = std::to_string(40 + round);
      const std::string unknown = "a newer version's value " + std::to_string(round);
      std::string written;
      Flush();
      OpenPreferences([&](plat::PropertySheet& sheet) {
        LookThroughEveryPage(sheet);
        StoreSettingsElsewhere({{"Display\\TipThumbSize", thumb}, {"Newer\\Unknown", unknown}});
        written = e.edit(sheet, round);
        if (!end.apply) {
          vlmtest::Click(sheet.GetWidget(), plat::IDOK);
          return;
        }
        EXPECT_TRUE(sheet.PressButton(plat::PSBTN_APPLYNOW));
        EXPECT_EQ(SettingsReadElsewhere({e.name}), std::vector<std::string>{written})
            << "stored by Apply, the sheet still open";
        vlmtest::Click(sheet.GetWidget(), plat::IDCANCEL);
      });
      // The player's next commit after the sheet.
      Flush();
      EXPECT_EQ(SettingsReadElsewhere({e.name, "Display\\TipThumbSize", "Newer\\Unknown"}),
                (std::vector<std::string>{written, thumb, unknown}));
      EXPECT_EQ(GetInt("Display", "TipThumbSize", -1), std::stoi(thumb)) << "the player reads it too";
    }
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(PrefsSheetTest, TheCollectionReporterRestsWhileTheSheetIsOpen) {
  vlmapi::CSettingsRecord* settings = player::Settings();
  settings->SetSettingString(vlmapi::kDbOptionsSection, vlmapi::kSyncLoginKey, "tom");
  settings->SetSettingString(vlmapi::kDbOptionsSection, vlmapi::kSyncDbKeyKey, "K1");
  StartOnTwoDrives();
  ASSERT_NE(host_.GetReporterThread(), nullptr) << "the start-up starts the reporter";
  for (int button : {plat::IDOK, plat::IDCANCEL}) {
    bool resting = false;
    OpenPreferences([&](plat::PropertySheet& sheet) {
      resting = host_.GetReporterThread() == nullptr;
      vlmtest::Click(sheet.GetWidget(), button);
    });
    EXPECT_TRUE(resting) << button;
    EXPECT_NE(host_.GetReporterThread(), nullptr) << "running again after " << button;
  }
}

TEST_F(PrefsSheetTest, ASecondPreferencesCommandWhileTheSheetIsOpenOpensNothing) {
  StartOnTwoDrives();
  int sheets = 0;
  OpenPreferences([&](plat::PropertySheet& sheet) {
    ++sheets;
    const std::size_t pages = made_.size();
    window_->SendMessage(plat::WM_COMMAND, player::ID_PREFERENCES, 0);
    EXPECT_EQ(made_.size(), pages) << "no second sheet";
    vlmtest::Click(sheet.GetWidget(), plat::IDCANCEL);
  });
  EXPECT_EQ(sheets, 1);
  // Free again afterwards.
  OpenPreferences([&](plat::PropertySheet& sheet) {
    ++sheets;
    vlmtest::Click(sheet.GetWidget(), plat::IDCANCEL);
  });
  EXPECT_EQ(sheets, 2);
}

TEST_F(PrefsSheetTest, ACatalogChosenOnTheGeneralPageIsForTheNextStart) {
  StartOnTwoDrives();
  const std::string other = MakeCatalogFile("other.tkb");
  vlmimg::COpenSaveDialog::SetRunner([&](vlmimg::COpenSaveDialog& dialog) {
    EXPECT_EQ(dialog.Title(), Text(player::IDS_PREFS_CATALOG_BROWSE_TITLE));
    std::snprintf(dialog.FileBuffer(), vlmimg::COpenSaveDialog::kFileBufferSize, "%s", other.c_str());
    return true;
  });
  std::string shownSize;
  OpenPreferences([&](plat::PropertySheet& sheet) {
    auto* general = Show<player::CGeneralPrefsPage>(sheet);
    EXPECT_EQ(Item<QLineEdit>(general, player::IDC_PREFS_CATALOG_PATH)->text().toStdString(), catalogPath_);
    Item<QPushButton>(general, player::IDC_PREFS_CATALOG_BROWSE)->click();
    EXPECT_EQ(Item<QLineEdit>(general, player::IDC_PREFS_CATALOG_PATH)->text().toStdString(), other);
    shownSize = general->GetDlgItemText(player::IDC_PREFS_CATALOG_SIZE);
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  vlmimg::COpenSaveDialog::SetRunner({});
  EXPECT_EQ(shownSize, GeneralPrefsModel::FileSizeText(other));
  EXPECT_EQ(player::GetSuiteRegString("Tarvik", "Database", "DefaultDatabase", "", plat::TRUE), other);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, Text(player::IDS_PREFS_CATALOG_NEXT_START));
  EXPECT_EQ(player::GetCatalogPath(), catalogPath_) << "the open catalog stays";
}

// ---- What the player does with the sheet's changes, without a restart -------------------------

TEST_F(PrefsSheetTest, TheNextTipUsesTheTipOptionsAndTextChangedInTheSheet) {
  // The sound goes out only as the test lets it: on a free clock the whole disc can be over before
  // the poll on a loaded machine, and the player found stopped.
  UseManualClock();
  StartOnTwoDrives();
  // A cover of 2:1 in the disc's record, so that the tip's thumbnail shows the size chosen.
  ASSERT_TRUE(playertest::StoreCoverOfCurrentDisc(*window_, 0x00008B));
  window_->LoadTipSettings();

  OpenPreferences([&](plat::PropertySheet& sheet) {
    auto* mouse = Show<player::CMousePrefsPage>(sheet);
    Item<QCheckBox>(mouse, player::IDC_PREFS_TIP_ON_DISC)->click();
    Retype(mouse->GetWidget(), player::IDC_PREFS_THUMB_SIZE, "64");
    Item<QLineEdit>(mouse, player::IDC_PREFS_TIP_FORMAT)->setText("Now playing, as set in the sheet");
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });

  tray.tips.clear();
  EXPECT_FALSE(window_->ShowTrayTip(player::kTipOnNewDisc)) << "the tip for a new disc was turned off";
  EXPECT_TRUE(tray.tips.empty());
  // The next track change announces itself with the new text and thumbnail size.
  ASSERT_TRUE(window_->OnCommand(player::ID_PLAY_ENTRY_FIRST));
  Poll();
  ASSERT_EQ(window_->state, player::kPlaying);
  ASSERT_EQ(tray.tips.size(), 1u);
  EXPECT_EQ(tray.tips[0].text, "Now playing, as set in the sheet");
  QImage thumb;
  ASSERT_TRUE(thumb.loadFromData(reinterpret_cast<const uchar*>(tray.tips[0].coverJpeg.data()),
                                 static_cast<int>(tray.tips[0].coverJpeg.size())));
  EXPECT_EQ(thumb.size(), QSize(64, 32));
}

// The lookups and submissions of the player against scripted CDDB servers: every lookup here finds
// nothing and an HTTP submission is refused, which the details box (answered here) reports, so each
// one is seen to end; the once-only prompts after a success are answered too.
class PrefsLookupTest : public PrefsSheetTest {
 protected:
  void SetUp() override {
    PrefsSheetTest::SetUp();
    if (HasFatalFailure()) return;
    player::Settings()->SetSettingString("internet2", "email_address", "tester@example.org");
    player::Settings()->SetSettingInt("internet2", "preconfig_http_proxy", 0);
    player::Settings()->SetSettingInt("internet2", "use_http_proxy", 0);
    previousDetails_ = vlmapi::SetResultDetailsResponder([this](const vlmapi::ResultDetailsModel&) {
      ++detailsBoxes_;
      return plat::IDCANCEL;
    });
    previousPrompt_ = vlmapi::SetPromptResponder([](vlmapi::CPromptDlg&) { return plat::IDOK; });
    miss_.queryReply = vlmtest::CddbNoMatchReply();
  }
  void TearDown() override {
    PumpUntil([] { return vlmapi::WorkerSharedBlock::LiveCount() == 0; });
    EXPECT_EQ(vlmapi::WorkerSharedBlock::LiveCount(), 0);
    vlmapi::SetResultDetailsResponder(previousDetails_);
    vlmapi::SetPromptResponder(previousPrompt_);
    PrefsSheetTest::TearDown();
  }

  // One scripted server of either protocol, with what it has received so far.
  struct LookupServer {
    std::unique_ptr<vlmtest::HttpTestServer> http;
    std::unique_ptr<vlmtest::LineTestServer> cddbp;
    std::string Url() const { return http->BaseUrl() + "/~cddb/cddb.cgi"; }
    std::uint16_t Port() const { return http ? http->port() : cddbp->port(); }
    std::size_t Received() const { return http ? http->requests().size() : cddbp->linesRead().size(); }
  };
  LookupServer Serve(bool cddbp) {
    LookupServer server;
    if (cddbp) server.cddbp = std::make_unique<vlmtest::LineTestServer>(vlmtest::CddbpScript(miss_));
    else server.http = std::make_unique<vlmtest::HttpTestServer>(vlmtest::CddbHttpHandler(miss_));
    return server;
  }
  static void PointAt(const LookupServer& server) {
    vlmapi::CSettingsRecord* settings = player::Settings();
    settings->SetSettingInt("internet2", "protocol", server.cddbp ? 1 : 0);
    if (server.cddbp) {
      settings->SetSettingString("internet2", "cddb_server", "127.0.0.1");
      settings->SetSettingInt("internet2", "cddb_port", server.Port());
    } else {
      settings->SetSettingString("internet2", "acquire_url", server.Url().c_str());
    }
  }

  vlmtest::CddbCase miss_;
  int detailsBoxes_ = 0;
  vlmapi::ResultDetailsResponder previousDetails_;
  vlmapi::PromptResponder previousPrompt_;
};

TEST_F(PrefsLookupTest, TheNextLookupGoesToTheServerChosenInTheSheet) {
  StartOnTwoDrives();
  struct Case {
    const char* what;
    bool fromCddbp;
    bool toCddbp;
    // Points the sheet's CDDB page at the new server.
    std::function<void(vlmapi::CInternetPrefsPage* page, const LookupServer& next)> choose;
  } cases[] = {
      {"another lookup address typed on the page", false, false,
       [](vlmapi::CInternetPrefsPage* page, const LookupServer& next) {
         Retype(page->GetWidget(), vlmapi::IDC_INTERNET_LOOKUP_URL, next.Url());
       }},
      {"cddbp and its server chosen in the advanced dialog", false, true,
       [](vlmapi::CInternetPrefsPage* page, const LookupServer& next) {
         ClickForDialog(page, vlmapi::IDC_INTERNET_ADVANCED, [&](QWidget* advanced) {
           vlmtest::Control<QCheckBox>(advanced, vlmapi::IDC_ADV_USE_CDDBP)->click();
           Retype(advanced, vlmapi::IDC_ADV_CDDBP_SERVER, "127.0.0.1");
           Retype(advanced, vlmapi::IDC_ADV_CDDBP_PORT, std::to_string(next.Port()));
           vlmtest::Click(advanced, plat::IDOK);
         });
       }},
      {"another cddbp server port in the advanced dialog", true, true,
       [](vlmapi::CInternetPrefsPage* page, const LookupServer& next) {
         ClickForDialog(page, vlmapi::IDC_INTERNET_ADVANCED, [&](QWidget* advanced) {
           EXPECT_TRUE(vlmtest::Control<QCheckBox>(advanced, vlmapi::IDC_ADV_USE_CDDBP)->isChecked());
           Retype(advanced, vlmapi::IDC_ADV_CDDBP_PORT, std::to_string(next.Port()));
           vlmtest::Click(advanced, plat::IDOK);
         });
       }},
  };
  for (const Case& c : cases) {
    const LookupServer before = Serve(c.fromCddbp);
    PointAt(before);
    detailsBoxes_ = 0;
    window_->QueryCddb();
    ASSERT_EQ(detailsBoxes_, 1) << c.what;
    const std::size_t receivedBefore = before.Received();
    ASSERT_GT(receivedBefore, 0u) << c.what << ": the lookup before the sheet went to the first server";

    const LookupServer next = Serve(c.toCddbp);
    OpenPreferences([&](plat::PropertySheet& sheet) {
      c.choose(Show<vlmapi::CInternetPrefsPage>(sheet), next);
      vlmtest::Click(sheet.GetWidget(), plat::IDOK);
    });
    window_->QueryCddb();
    EXPECT_EQ(detailsBoxes_, 2) << c.what;
    EXPECT_GT(next.Received(), 0u) << c.what << ": the next lookup went to the server chosen";
    EXPECT_EQ(before.Received(), receivedBefore) << c.what << ": and nothing more to the one before";
  }
}

TEST_F(PrefsLookupTest, TheNextSubmissionGoesWhereTheSheetSays) {
  StartOnTwoDrives();
  // A disc with the names a submission needs.
  vlmapi::CDiscRecord* record = window_->CurrentRecord();
  ASSERT_TRUE(record);
  record->SetFieldString(player::kFieldArtist, 0, "Sub Artist");
  record->SetFieldString(player::kFieldTitle, 0, "Sub Title");
  record->SetFieldString(player::kFieldCategory, 0, "rock");
  for (int n = 1; n <= window_->disc.trackCount; ++n)
    record->SetFieldString(player::kFieldTrack, n, ("Piece " + std::to_string(n)).c_str());
  window_->LoadDiscNames(record);
  vlmapi::CSettingsRecord* settings = player::Settings();

  // Before the sheet: over HTTP to a first server (which refuses it: the details box ends it).
  const LookupServer first = Serve(false);
  settings->SetSettingInt("internet2", "submit_proto", 0);
  settings->SetSettingString("internet2", "submit_url", (first.http->BaseUrl() + "/~cddb/submit.cgi").c_str());
  window_->SubmitCddb();
  ASSERT_EQ(detailsBoxes_, 1);
  ASSERT_EQ(first.Received(), 1u);

  // Another submission address typed on the page.
  const LookupServer second = Serve(false);
  OpenPreferences([&](plat::PropertySheet& sheet) {
    auto* internet = Show<vlmapi::CInternetPrefsPage>(sheet);
    Retype(internet->GetWidget(), vlmapi::IDC_INTERNET_SUBMIT_URL, second.http->BaseUrl() + "/~cddb/submit.cgi");
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  window_->SubmitCddb();
  EXPECT_EQ(detailsBoxes_, 2);
  EXPECT_EQ(second.Received(), 1u);
  EXPECT_EQ(first.Received(), 1u);

  // Mail chosen in the advanced dialog, with its server and recipient.
  vlmtest::SmtpSink sink;
  OpenPreferences([&](plat::PropertySheet& sheet) {
    ClickForDialog(Show<vlmapi::CInternetPrefsPage>(sheet), vlmapi::IDC_INTERNET_ADVANCED, [&](QWidget* advanced) {
      vlmtest::Control<QCheckBox>(advanced, vlmapi::IDC_ADV_USE_SMTP)->click();
      Retype(advanced, vlmapi::IDC_ADV_SMTP_SERVER, "127.0.0.1");
      Retype(advanced, vlmapi::IDC_ADV_SMTP_PORT, std::to_string(sink.port()));
      Retype(advanced, vlmapi::IDC_ADV_SUBMIT_ADDRESS, "submit@cddb.test");
      vlmtest::Click(advanced, plat::IDOK);
    });
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  window_->SubmitCddb();
  EXPECT_TRUE(sink.messageAccepted());
  EXPECT_NE(sink.message().find("Sub Artist / Sub Title"), std::string::npos) << sink.message();
  EXPECT_EQ(second.Received(), 1u);
  EXPECT_TRUE(RecordInt(window_->disc.discId, player::kFieldUpdate, 0, 0) & player::kUpdateSubmitted);
}

TEST_F(PrefsSheetTest, ChangedListsReachThePlayerWhichReadsThemWhenItNeedsThem) {
  StartOnTwoDrives();
  // The program's host knows its main window; the lists page tells it that the lists changed.
  host_.SetMainWindow(window_->GetSafeHwnd());
  int rows = 0;
  const vlmimg::HtmlCharset* table = vlmimg::GetHtmlCharsets(&rows);
  ASSERT_EQ(window_->GetLookupCodePage(), plat::UINT(table[0].codePage));
  bool told = false;
  OpenPreferences([&](plat::PropertySheet& sheet) {
    auto* lists = Show<vlmapi::CListsPrefsPage>(sheet);
    lists->SetListEditor([](QWidget*, plat::UINT, const std::string&, std::string& text) -> plat::INT_PTR {
      text = "Shelf\nAttic";
      return plat::IDOK;
    });
    auto* kinds = Item<QListWidget>(lists, vlmapi::IDC_LISTS_KINDS);
    kinds->setCurrentRow(3);  // locations
    Item<QPushButton>(lists, vlmapi::IDC_LISTS_EDIT)->click();
    auto* charsets = Item<QComboBox>(lists, vlmapi::IDC_LISTS_CHARSET);
    ASSERT_GE(charsets->count(), 2);
    Choose(charsets, 1);
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
    told = HasQueued(vlmapi::kListsPageChangedMessage);
  });
  EXPECT_TRUE(told) << "the page told the main window";
  PumpMessages();
  EXPECT_FALSE(HasQueued(vlmapi::kListsPageChangedMessage));
  // The player keeps no copy of the lists or the character set: a lookup reads the set when it
  // starts and the disc sheet reads the lists when it opens, so both take the new ones.
  const int row = GetInt("db_opts", "def_charset", 1);
  ASSERT_GT(row, 1);
  ASSERT_NE(table[row - 1].codePage, table[0].codePage) << "a set that differs from the one before";
  EXPECT_EQ(window_->GetLookupCodePage(), plat::UINT(table[row - 1].codePage));
  std::string locations;
  vlmapi::GetLookupListText(&locations, player::Settings(), vlmapi::LookupLists()[3].code);
  EXPECT_EQ(locations, "Shelf\nAttic");
  Poll();
  EXPECT_EQ(window_->state, player::kStopped) << "the player goes on as before";
}

// The language page joins the sheet, last, only while a second language library lies in the
// folder it looks in (here a folder of the test's own, never the build's).
TEST_F(PrefsSheetTest, TheLanguagePageComesLastOnlyWithASecondLanguage) {
  const fs::path folder = PrefsEnvFolder("TMPDIR") / "modules";
  fs::create_directories(folder);
  fs::copy_file(vlmtest::EnglishLibraryPath(), folder / "libnls_en.so");
  player::LanguageLibraryFolder() = folder.string() + "/";  // put back by TearDown
  StartOnTwoDrives();
  struct Case {
    const char* what;
    bool german;
    int pages;
  } cases[] = {
      {"English alone", false, 7},
      {"English and German", true, 8},
  };
  for (const Case& c : cases) {
    if (c.german) fs::copy_file(VLM_NLS_DE_FIXTURE, folder / "libnls_de.so");
    int pages = 0;
    vlmapi::CLanguagePrefsPage* language = nullptr;
    std::vector<std::string> offered;
    bool embedded = false;
    OpenPreferences([&](plat::PropertySheet& sheet) {
      pages = sheet.GetPageCount();
      language = dynamic_cast<vlmapi::CLanguagePrefsPage*>(sheet.GetPage(pages - 1));
      if (language) {
        sheet.SetActivePage(language);
        embedded = !language->GetWidget()->isWindow();
        for (const vlmapi::LanguageEntry& entry : language->Languages()) offered.push_back(entry.code);
      }
      vlmtest::Click(sheet.GetWidget(), plat::IDCANCEL);
    });
    EXPECT_EQ(pages, c.pages) << c.what;
    EXPECT_EQ(language != nullptr, c.german) << c.what;
    if (c.german) {
      EXPECT_TRUE(embedded) << c.what;
      EXPECT_EQ(offered, (std::vector<std::string>{"de", "en"})) << c.what;
    }
  }
}

}  // namespace
