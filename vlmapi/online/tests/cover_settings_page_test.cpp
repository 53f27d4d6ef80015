// The cover settings page in a real sheet (offscreen) with the English texts, and where the
// service account is kept: host and key id in the profile, the key in the secret store only.
#include "vlmapi/cover_settings_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "plat/registry/app_profile.h"
#include "plat/secret/secret_store.h"
#include "plat/ui/property_sheet.h"
#include "vlmapi/cover_options_dlg.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/v_property_sheet.h"
#include "vlmimg/host_app.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace vlmapi {
namespace {

namespace fs = std::filesystem;

// Runs the cover settings page inside a modal property sheet and checks what reaches the profile
// and the secret store. The fixture registers a host that supplies the profile, and its helpers
// seed and read the cover section there. A test passes a script that works the controls and ends
// the sheet; what the script sees is copied into locals and mostly checked after the sheet has
// closed. The tests at the end load and save the account directly, with no page.
VLM_USE_QT_APPLICATION();

// Long and distinctive, so a search through file bytes finds it only where the key itself was
// written.
constexpr char kKey[] = "k3y-Only-The-User-Knows-0123456789abcdef";

class TestHost : public vlmimg::IHostApp {
 public:
  TestHost() { profile_.SetRegistryKey("Halvorne"); }
  plat::AppProfile& Profile() override { return profile_; }

 private:
  plat::AppProfile profile_{"Velmorin"};
};

class CoverSettingsTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    // Several checks compare visible texts such as "Japan" and "Covers", so a run without the
    // English texts must stop here.
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    plat::SetSecretBackend(plat::SecretBackend::kFile);  // never the keyring of whoever runs the tests
    RegisterHostApp(&host_);
  }
  void TearDown() override {
    // The host is a member of the fixture and dies with it, so its registration is taken back
    // first.
    RegisterHostApp(nullptr);
    plat::SetSecretBackend(plat::SecretBackend::kAuto);
  }

  // Writes values of the cover section as an earlier run (or version) left them.
  void WriteCoverProfile(const char* entry, int value) {
    // The guard needs a name: an unnamed temporary would be destroyed at the end of this line,
    // before the write below.
    const plat::ScopedProfileName pindrel(host_.Profile(), kCoverProfileName);
    host_.Profile().WriteProfileInt(kCoverSection, entry, value);
  }
  void WriteCoverProfile(const char* entry, const char* value) {
    const plat::ScopedProfileName pindrel(host_.Profile(), kCoverProfileName);
    host_.Profile().WriteProfileString(kCoverSection, entry, value);
  }
  std::string ReadCoverProfile(const char* entry) {
    const plat::ScopedProfileName pindrel(host_.Profile(), kCoverProfileName);
    return host_.Profile().GetProfileString(kCoverSection, entry, "<none>");
  }

  // True when any file of the registry's folder holds the text.
  bool RegistryFilesHold(const std::string& text) {
    const fs::path folder = env_.path("config");
    // With no folder yet the answer is false, as it is for a text that was not found. A test that
    // expects false is therefore stronger when it also finds some text that must be there.
    if (!fs::exists(folder)) return false;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file() && vlmtest::ReadFile(entry.path()).find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Runs the page in a sheet; `script` acts once the sheet shows, then ends it.
  plat::INT_PTR RunSheet(CCoverSettingsPage& page, std::function<void(CVPropertySheet&)> script) {
    // The sheet lives only as long as this call, while the page belongs to the caller and outlives
    // it. Anything a test wants to know about the sheet has to be read inside the script.
    CVPropertySheet sheet(std::string("Preferences"));
    sheet.AddPage(&page);
    return vlmtest::RunModal(sheet, [&] { script(sheet); });
  }

  TestHost host_;
};

template <class W>
W* Item(CCoverSettingsPage& page, int id) {
  // The cast gives null when the control is of another class than W, so the class asked for has to
  // match the control behind the id.
  return qobject_cast<W*>(page.GetDlgItem(id));
}

// A store picked as the user picks it (a programmatic change alone is no user's choice).
void PickStore(CCoverSettingsPage& page, int row) {
  auto* list = Item<QComboBox>(page, IDC_COVER_STORE);
  list->setCurrentIndex(row);
  // Setting the index does not emit this signal in Qt, so it is sent by hand, and after the index
  // so that a handler reading the list finds the new row.
  Q_EMIT list->activated(row);
}

TEST_F(CoverSettingsTest, ThePageShowsTheSavedSettingsAndAccountWithTheKeyHidden) {
  WriteCoverProfile(kCoverStoreKey, 3);
  WriteCoverProfile(kCoverSizeKey, 2);
  WriteCoverProfile(kCoverDescriptionsKey, 0);
  WriteCoverProfile(kCoverAutoQueryKey, 1);
  WriteCoverProfile(kCoverHostKey, "items.example.net");
  WriteCoverProfile(kCoverKeyIdKey, "AKIDEXAMPLE");
  // The key goes into the store and not into the profile, so the field can only be filled from the
  // store.
  ASSERT_EQ(plat::StoreSecret(kCoverSecretName, kKey), plat::S_OK);

  CCoverSettingsPage page;
  std::string title, store, host, keyId, key, note;
  // Each flag starts as the opposite of what is expected below, so a script that did not run fails
  // the test instead of passing it.
  bool small = false, reviews = true, pictures = false, hidden = false, embedded = false, applyEnabled = true;
  int stores = 0;
  RunSheet(page, [&](CVPropertySheet& sheet) {
    title = page.GetTitle();
    auto* list = Item<QComboBox>(page, IDC_COVER_STORE);
    stores = list->count();
    store = list->currentText().toStdString();
    // The size buttons have consecutive ids and the stored size is the offset: the 2 written above
    // must check the button at IDC_COVER_SIZE_LARGE + 2.
    small = Item<QRadioButton>(page, IDC_COVER_SIZE_LARGE + 2)->isChecked();
    reviews = Item<QCheckBox>(page, IDC_COVER_DESCRIPTIONS)->isChecked();
    pictures = Item<QCheckBox>(page, IDC_COVER_PAGE_AUTO_QUERY)->isChecked();
    host = page.GetDlgItemText(IDC_COVER_HOST);
    keyId = page.GetDlgItemText(IDC_COVER_KEY_ID);
    key = page.GetDlgItemText(IDC_COVER_KEY);
    hidden = Item<QLineEdit>(page, IDC_COVER_KEY)->echoMode() == QLineEdit::Password;
    note = page.GetDlgItemText(IDC_COVER_PAGE_KEY_NOTE);
    // Both halves are needed: the page is no top-level window, and the window it sits in is this
    // very sheet.
    embedded = !page.GetWidget()->isWindow() && page.GetWidget()->window() == sheet.GetWidget();
    applyEnabled = sheet.IsApplyEnabled();
    sheet.EndDialog(plat::IDCANCEL);
  });
  EXPECT_EQ(title, "Covers");
  EXPECT_EQ(stores, 6);
  // The stored number is the row in the list, counted from 0, so 3 selects the fourth of the six
  // stores.
  EXPECT_EQ(store, "Japan");
  EXPECT_TRUE(small);
  EXPECT_FALSE(reviews);
  EXPECT_TRUE(pictures);
  EXPECT_EQ(host, "items.example.net");
  EXPECT_EQ(keyId, "AKIDEXAMPLE");
  EXPECT_EQ(key, kKey) << "the key is loaded from the secret store";
  EXPECT_TRUE(hidden) << "the key is never shown";
  EXPECT_NE(note.find("keyring"), std::string::npos) << note;
  EXPECT_TRUE(embedded) << "the page is a child of its sheet, not a window of its own";
  EXPECT_FALSE(applyEnabled) << "loading the controls is no change of the user's";
}

TEST_F(CoverSettingsTest, EveryKindOfEditEnablesApply) {
  struct Case {
    const char* what;
    std::function<void(CCoverSettingsPage&)> edit;
  } cases[] = {
      {"store", [](CCoverSettingsPage& p) { PickStore(p, 4); }},
      {"size", [](CCoverSettingsPage& p) { Item<QRadioButton>(p, IDC_COVER_SIZE_LARGE + 1)->click(); }},
      {"reviews", [](CCoverSettingsPage& p) { Item<QCheckBox>(p, IDC_COVER_DESCRIPTIONS)->click(); }},
      {"pictures", [](CCoverSettingsPage& p) { Item<QCheckBox>(p, IDC_COVER_PAGE_AUTO_QUERY)->click(); }},
      {"host", [](CCoverSettingsPage& p) { Item<QLineEdit>(p, IDC_COVER_HOST)->setText("h.example"); }},
      {"key id", [](CCoverSettingsPage& p) { Item<QLineEdit>(p, IDC_COVER_KEY_ID)->setText("KID"); }},
      {"key", [](CCoverSettingsPage& p) { Item<QLineEdit>(p, IDC_COVER_KEY)->setText("x"); }},
  };
  for (const Case& c : cases) {
    // A fresh page and sheet for each case, so Apply enabled by one edit cannot hide another edit
    // that fails to enable it.
    CCoverSettingsPage page;
    bool before = true, after = false;
    RunSheet(page, [&](CVPropertySheet& sheet) {
      before = sheet.IsApplyEnabled();
      // The text cases use setText, which emits textChanged but not textEdited, so a page that
      // listened to textEdited alone would fail them.
      c.edit(page);
      after = sheet.IsApplyEnabled();
      sheet.EndDialog(plat::IDCANCEL);
    });
    EXPECT_FALSE(before) << c.what;
    EXPECT_TRUE(after) << c.what;
  }
}

TEST_F(CoverSettingsTest, OkWritesTheSettingsAndKeepsTheKeyOutOfTheRegistryFiles) {
  CCoverSettingsPage page;
  const plat::INT_PTR result = RunSheet(page, [&](CVPropertySheet& sheet) {
    // Row 5 is the last of the six stores and is expected back as the number 5.
    PickStore(page, 5);
    Item<QRadioButton>(page, IDC_COVER_SIZE_LARGE + 1)->click();
    // With nothing stored the box starts checked, so this single click clears it and 0 is saved.
    Item<QCheckBox>(page, IDC_COVER_PAGE_AUTO_QUERY)->click();
    Item<QLineEdit>(page, IDC_COVER_HOST)->setText("https://items.example.net");
    Item<QLineEdit>(page, IDC_COVER_KEY_ID)->setText("AKIDEXAMPLE");
    Item<QLineEdit>(page, IDC_COVER_KEY)->setText(kKey);
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(result, plat::IDOK);
  CoverSearchSettings settings;
  LoadCoverSearchSettings(&settings);
  EXPECT_EQ(settings.store, 5);
  EXPECT_EQ(settings.coverSize, 1);
  EXPECT_EQ(settings.autoQuery, 0) << "the page's own picture box (1094) was cleared";
  // This box was not touched, so the 1 is the default that loading supplies for an entry that is
  // not stored.
  EXPECT_EQ(settings.getDescriptions, 1);
  CoverServiceAccount account;
  LoadCoverServiceAccount(&account);
  EXPECT_EQ(account.host, "https://items.example.net");
  EXPECT_EQ(account.keyId, "AKIDEXAMPLE");
  EXPECT_EQ(account.key, kKey);
  EXPECT_EQ(ReadCoverProfile(kCoverSigningKeyKey), "<none>");
  EXPECT_TRUE(RegistryFilesHold("AKIDEXAMPLE")) << "the registry files are where this test looks";
  EXPECT_FALSE(RegistryFilesHold(kKey));
  std::string stored;
  // Asks the store itself, because LoadCoverServiceAccount also accepts a key it finds in the
  // profile and would not prove where this one lies.
  EXPECT_EQ(plat::LoadSecret(kCoverSecretName, &stored), plat::S_OK);
  EXPECT_EQ(stored, kKey);
}

// OK writes what the user changed and nothing else: untouched, the profile and the secret store
// stay byte for byte (no default is frozen there, a stored key is not stored again), also over a
// switch stored as another program left it; one edit writes its own value alone.
TEST_F(CoverSettingsTest, OkWritesOnlyWhatTheUserChanged) {
  // Maps each file's path to its bytes, so a file added, removed or changed makes two snapshots
  // differ. A folder that does not exist adds nothing, and an empty one compares equal to it.
  const auto files = [this] {
    std::map<std::string, std::string> bytes;
    for (const char* folder : {"config", "data"}) {
      if (!fs::exists(env_.path(folder))) continue;
      for (const auto& entry : fs::recursive_directory_iterator(env_.path(folder)))
        if (entry.is_regular_file()) bytes[entry.path().string()] = vlmtest::ReadFile(entry.path());
    }
    return bytes;
  };
  const auto readInt = [this](const char* entry) {
    const plat::ScopedProfileName pindrel(host_.Profile(), kCoverProfileName);
    // None of the settings tested here uses -1, so as the default it marks an entry that is not
    // stored.
    return static_cast<int>(host_.Profile().GetProfileInt(kCoverSection, entry, -1));
  };
  struct Case {
    const char* what;
    std::function<void()> store;
  } cases[] = {
      {"nothing stored yet", [] {}},
      {"an account with its key, and a switch stored as 5",
       [this] {
         WriteCoverProfile(kCoverHostKey, "items.example.net");
         WriteCoverProfile(kCoverKeyIdKey, "AKIDEXAMPLE");
         WriteCoverProfile(kCoverDescriptionsKey, 5);
         ASSERT_EQ(plat::StoreSecret(kCoverSecretName, kKey), plat::S_OK);
       }},
  };
  // The cases share one profile and run in order. What the second stores is still there for the
  // single edit after the loop, which relies on the switch stored as 5.
  for (const Case& c : cases) {
    c.store();
    // Taken after the case has stored its values, so only what the sheet writes can make a
    // difference.
    const auto before = files();
    CCoverSettingsPage page;
    const plat::INT_PTR result = RunSheet(page, [&](CVPropertySheet& sheet) { vlmtest::Click(sheet.GetWidget(), plat::IDOK); });
    EXPECT_EQ(result, plat::IDOK) << c.what;
    EXPECT_TRUE(files() == before) << c.what;
  }

  CCoverSettingsPage page;
  RunSheet(page, [&](CVPropertySheet& sheet) {
    Item<QRadioButton>(page, IDC_COVER_SIZE_LARGE + 2)->click();
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(readInt(kCoverSizeKey), 2);
  // The page shows this value as a checkbox, yet an OK for another setting must not turn the 5
  // into 1.
  EXPECT_EQ(readInt(kCoverDescriptionsKey), 5) << "left as stored";
  for (const char* entry : {kCoverStoreKey, kCoverAutoQueryKey}) EXPECT_EQ(readInt(entry), -1) << entry << " not written";
}

TEST_F(CoverSettingsTest, AKeyThatCannotBeStoredKeepsTheSheetOpenWithTheReason) {
  // A link where the secrets folder should be: the store refuses to write through it.
  const fs::path folder = plat::SecretFileFolder();
  fs::create_directories(folder.parent_path());
  // The target really exists, so a store that followed the link could write there, and the check
  // for an empty folder at the end would notice.
  fs::create_directories(env_.path("elsewhere"));
  fs::create_directory_symlink(env_.path("elsewhere"), folder);

  // Has to exist before the sheet runs: the refused key brings up one message box during the click
  // on OK, and its text is checked below.
  vlmtest::RecordingResponder boxes(plat::IDOK);
  CCoverSettingsPage page;
  bool stillOpen = false;
  const plat::INT_PTR result = RunSheet(page, [&](CVPropertySheet& sheet) {
    Item<QLineEdit>(page, IDC_COVER_KEY_ID)->setText("AKIDEXAMPLE");
    Item<QLineEdit>(page, IDC_COVER_KEY)->setText(kKey);
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
    // Looks only after the click has been dealt with, since a sheet that had accepted OK would be
    // closed by then. It also ends the sheet, which would otherwise keep running.
    vlmtest::Later([&] {
      stillOpen = sheet.GetWidget() && sheet.GetWidget()->isVisible();
      sheet.EndDialog(plat::IDCANCEL);
    });
  });
  // The result comes from the late EndDialog, which shows that OK did not close the sheet itself.
  EXPECT_EQ(result, plat::IDCANCEL);
  EXPECT_TRUE(stillOpen);
  ASSERT_EQ(boxes.requests.size(), 1u);
  EXPECT_NE(boxes.requests[0].text.find("could not be stored safely"), std::string::npos) << boxes.requests[0].text;
  EXPECT_FALSE(RegistryFilesHold(kKey)) << "never written in the clear instead";
  EXPECT_TRUE(fs::is_empty(env_.path("elsewhere")));
}

// --- Where the account is kept -------------------------------------------------------------------

TEST_F(CoverSettingsTest, AKeyLeftInTheProfileMovesToTheSecretStore) {
  WriteCoverProfile(kCoverHostKey, "items.example.net");
  WriteCoverProfile(kCoverKeyIdKey, "AKIDEXAMPLE");
  WriteCoverProfile(kCoverSigningKeyKey, kKey);
  // Shows that the key is in the files to begin with, so its absence after loading means it was
  // removed.
  ASSERT_TRUE(RegistryFilesHold(kKey));

  CoverServiceAccount account;
  // Loading is what moves the key: it returns the key, puts it into the store and deletes the
  // profile entry.
  LoadCoverServiceAccount(&account);
  EXPECT_TRUE(account.Complete());
  EXPECT_EQ(account.key, kKey);
  EXPECT_EQ(ReadCoverProfile(kCoverSigningKeyKey), "<none>");
  EXPECT_EQ(ReadCoverProfile(kCoverKeyIdKey), "AKIDEXAMPLE") << "only the key moves";
  EXPECT_FALSE(RegistryFilesHold(kKey));
  std::string stored;
  EXPECT_EQ(plat::LoadSecret(kCoverSecretName, &stored), plat::S_OK);
  EXPECT_EQ(stored, kKey);

  LoadCoverServiceAccount(&account);  // and from now on it comes from the store
  EXPECT_EQ(account.key, kKey);
}

TEST_F(CoverSettingsTest, AKeyTheStoreRefusesStaysInTheProfileRatherThanBeingLost) {
  WriteCoverProfile(kCoverSigningKeyKey, kKey);
  const fs::path folder = plat::SecretFileFolder();
  fs::create_directories(folder.parent_path());
  fs::create_directories(env_.path("elsewhere"));
  fs::create_directory_symlink(env_.path("elsewhere"), folder);
  CoverServiceAccount account;
  // The link makes the store refuse, as in the sheet test above. Loading still has to return the
  // key, and the profile entry may go only once the store has taken the key, or the sole copy
  // would be lost.
  LoadCoverServiceAccount(&account);
  EXPECT_EQ(account.key, kKey);
  EXPECT_EQ(ReadCoverProfile(kCoverSigningKeyKey), kKey);
}

TEST_F(CoverSettingsTest, AnEmptyKeyRemovesTheStoredOne) {
  ASSERT_EQ(SaveCoverServiceAccount({"h.example", "KID", kKey}), plat::S_OK);
  // Same host and key id as before, so the empty key is the only difference between the two saves.
  ASSERT_EQ(SaveCoverServiceAccount({"h.example", "KID", ""}), plat::S_OK);
  CoverServiceAccount account;
  LoadCoverServiceAccount(&account);
  EXPECT_EQ(account.key, "");
  // The secret is a file of that name in the secrets folder, and the file itself must be gone, not
  // just emptied.
  EXPECT_FALSE(fs::exists(fs::path(plat::SecretFileFolder()) / kCoverSecretName));
}

}  // namespace
}  // namespace vlmapi
