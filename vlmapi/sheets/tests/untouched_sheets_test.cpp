// Every property sheet opened, every page of it visited and the sheet ended with OK, Cancel or
// Escape without an edit leaves the catalog and the settings file (the host's registry hive) as
// they were: no record, no setting of the catalog and no profile value changes at the first
// open, and an open after that leaves both files byte for byte as the first one left them (an
// index the engine builds on its first use may be stored once, as the engine does).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QTest>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "disc_sheet_fixture.h"
#include "medialib/library_sheet.h"
#include "medialib/media_scanner.h"
#include "plat/com/bstr.h"
#include "plat/com/variant.h"
#include "plat/registry/app_profile.h"
#include "plat/text/text.h"
#include "settings_catalog_fixture.h"
#include "sheet_test_helpers.h"
#include "sheets/comments_page.h"
#include "sheets/cover_page.h"
#include "sheets/credit_list.h"
#include "sheets/credits_page.h"
#include "sheets/folder_sheet_rules.h"
#include "sheets/sheet_fields.h"
#include "vlmapi/field_codes.h"
#include "vlmapi/folder_prop_sheet.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/lookup_combo_box.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/statistics_page.h"
#include "vlmimg/host_app.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

namespace fs = std::filesystem;
using namespace vlmapi;

VLM_USE_QT_APPLICATION();

constexpr plat::DWORD kUntouchedAlbum = 0x7B0000;
constexpr plat::DWORD kUntouchedSecondAlbum = 0x7B0100;
constexpr plat::DWORD kUntouchedArtist = 0x1264;  // an artist record: low byte 100
constexpr char kUntouchedArtistName[] = "The Beacons";

class UntouchedHost : public vlmimg::IHostApp {
 public:
  UntouchedHost() { profile_.SetRegistryKey("Halvorne"); }
  plat::AppProfile& Profile() override { return profile_; }

 private:
  plat::AppProfile profile_{"Velmorin"};
};

// The page a host adds to the folder sheet in its full form.
class UntouchedHostPage : public CVPropertyPage {
 public:
  UntouchedHostPage() : CVPropertyPage(0) { SetTitle("Host"); }
};

// A sheet as a test opened it, with what it needs kept alive; the sheet goes first.
struct OpenedSheet {
  std::vector<std::shared_ptr<void>> keep;
  std::unique_ptr<plat::PropertySheet> sheet;
  OpenedSheet() = default;
  OpenedSheet(OpenedSheet&&) = default;
  ~OpenedSheet() {
    if (sheet && sheet->IsCreated()) sheet->DestroyDialog();
    sheet.reset();
  }
};

enum class Ending { kOk, kCancel, kEscape };

class UntouchedSheetTest : public apitest::PageCatalogTest {
 public:
  void SetUp() override {
    PageCatalogTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterHostApp(&host_);
  }
  void TearDown() override {
    RegisterHostApp(nullptr);
    PageCatalogTest::TearDown();
  }

  // Two albums of the artist (one with tracks on every page), the artist's record with its names,
  // and the library's folders and options as an earlier run stored them.
  void Fill() {
    CRecordRef ref;
    ref.id = kUntouchedAlbum;
    ASSERT_EQ(db_->CreateRecord(kAlbumRecordKind, ref.id, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
    ref.SetText(kFieldTitle, 0, "Night Ferry");
    ref.SetText(kFieldArtist, 0, kUntouchedArtistName);
    ref.SetText(kFieldComment, 0, "Sung in the harbour church.");
    ref.SetText(kFieldCategory, 0, "Folk");
    ref.SetInt(kStatisticsTrackCountCode, 0, 3);
    for (int t = 1; t <= 3; ++t) {
      ref.SetText(kFieldTrackTitle, t, ("Song " + std::to_string(t)).c_str());
      ref.SetInt(kStatisticsTrackTimeCode, t, 75 * 60 * t);
    }
    ASSERT_EQ(ref.record->Save(), plat::S_OK);
    // Its category comes before the first album's in the category list.
    ASSERT_EQ(sheettest::MakeAlbum(db_.Get(), {kUntouchedSecondAlbum,
                                               {{kFieldTitle, "Harbour Lights"},
                                                {kFieldArtist, kUntouchedArtistName},
                                                {kFieldCategory, "Blues"}},
                                               {},
                                               {"Intro"}}),
              plat::S_OK);

    artist_.id = kUntouchedArtist;
    ASSERT_EQ(db_->CreateRecord(kAlbumRecordKind, artist_.id, artist_.record.ReleaseAndGetAddressOf()), plat::S_OK);
    artist_.SetText(kFieldArtistNotes, 0, "Notes.");
    ASSERT_EQ(artist_.record->Save(), plat::S_OK);
    const std::u16string sort = u"Beacons, The", display = u"The Beacons";
    const tarvik::ArtistNameIn names[] = {{reinterpret_cast<const plat::WCHAR*>(sort.c_str()), kArtistNameSort},
                                          {reinterpret_cast<const plat::WCHAR*>(display.c_str()), kArtistNameDisplay}};
    plat::LONG results[2] = {};
    ASSERT_TRUE(plat::SUCCEEDED(db_->SetArtistNames(kArtistNameField, plat::TRUE, kUntouchedArtist, 2, names, results)));

    CMediaFolderList folders;
    folders.entries.push_back({env_.root().string(), 0});
    SaveMediaFolderList(&folders, settings_.get());
    settings_->SetSettingInt("medialib", "flags", 153);
    settings_->Close();
  }

  OpenedSheet OpenDisc(int track) {
    OpenedSheet opened;
    auto set = std::make_shared<sheettest::TestEditSet>();
    std::vector<TrackRef> selection;
    if (track >= 0) selection.push_back({0, track});
    EXPECT_TRUE(set->Open(db_.Get(), {kUntouchedAlbum}, selection));
    auto params = std::make_shared<DiscSheetParams>();
    params->database = db_.Get();
    params->settings = settings_.get();
    params->trackIndex = track;
    params->trackCount = track >= 0 ? 3 : -1;
    opened.keep = {set, params};
    opened.sheet = std::make_unique<CDiscPropSheet>(params.get(), set.get());
    return opened;
  }
  OpenedSheet OpenFolder(bool statistics) {
    OpenedSheet opened;
    auto record = std::make_shared<CRecordRef>();
    record->id = kUntouchedArtist;
    EXPECT_EQ(db_->GetRecord(kAlbumRecordKind, kUntouchedArtist, 0, record->record.ReleaseAndGetAddressOf()), plat::S_OK);
    std::shared_ptr<plat::PropertyPage> extra;
    if (statistics) {
      extra = std::make_shared<CStatisticsPage>(kStatisticsArtistCode, 0, 0, kUntouchedArtistName, db_.Get(), nullptr,
                                                nullptr, plat::TRUE);
    } else {
      extra = std::make_shared<UntouchedHostPage>();
    }
    opened.keep = {record, extra};
    opened.sheet = std::make_unique<CFolderPropSheet>(kUntouchedArtistName, extra.get(), kUntouchedArtistName,
                                                      plat::FALSE, "", record.get(), db_.Get(), settings_.get(), 0);
    return opened;
  }
  OpenedSheet OpenLibrary() {
    OpenedSheet opened;
    opened.sheet = std::make_unique<CLibraryPropSheet>(settings_.get(), 0, 0, nullptr, nullptr);
    return opened;
  }

  // The credit lists of a page: their names fill late, as the lookup fields' lists do.
  static std::vector<CCreditList*> CreditLists(plat::PropertyPage* page) {
    if (auto* credits = dynamic_cast<CCreditsPage*>(page)) return {&credits->List1(), &credits->List2()};
    if (auto* cover = dynamic_cast<CCoverPage*>(page)) return {&cover->Credits()};
    return {};
  }

  // What fills itself after a page shows has filled: a lookup field's list and a credit list's
  // names fill once the field or the list has had the focus for a while, and the counting page
  // counts on a worker. The focus passes through every editable field with a list and every
  // credit list on the page, as a user looking through the page gives it, and stays in each
  // until its values are there; the field that had the focus first has it again at the end,
  // with its list.
  void WaitForLateFills(plat::PropertyPage* page) {
    if (auto* statistics = dynamic_cast<CStatisticsPage*>(page)) {
      ASSERT_TRUE(vlmtest::PumpUntil([&] { return !statistics->IsCounting(); })) << "the counting never ended";
    }
    QWidget* widget = page->GetWidget();
    ASSERT_NE(widget, nullptr);
    const QPointer<QWidget> first = QApplication::focusWidget();
    const auto focusAndWait = [&](QLineEdit* edit) {
      edit->setFocus(Qt::TabFocusReason);
      QApplication::processEvents();
      // The lookup combo box has no meta object of its own: it is told from the others by its type.
      auto* lookup = dynamic_cast<CLookupComboBox*>(edit->parentWidget());
      if (!lookup || lookup->lineEdit() != edit) return;
      ASSERT_TRUE(vlmtest::PumpUntil([&] { return lookup->IsFilled(); }))
          << "the list of lookup field " << lookup->property("dlgId").toInt() << " never filled";
    };
    for (QComboBox* combo : widget->findChildren<QComboBox*>()) {
      QLineEdit* edit = combo->lineEdit();
      if (!edit || !edit->isVisibleTo(widget) || !edit->isEnabled()) continue;
      focusAndWait(edit);
      if (HasFatalFailure()) return;
    }
    for (CCreditList* list : CreditLists(page)) {
      QTreeView* view = list->GetView();
      if (!view || !view->isVisibleTo(widget) || !view->isEnabled()) continue;
      view->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(vlmtest::PumpUntil([&] { return list->Names().IsComplete(); }))
          << "the names of credit list " << sheettest::Hex(list->FieldCode()) << " never filled";
    }
    if (auto* edit = qobject_cast<QLineEdit*>(first.data())) {
      focusAndWait(edit);
    } else if (first) {
      first->setFocus(Qt::TabFocusReason);
    }
    QApplication::processEvents();
  }

  // Shows the sheet, visits every page (waiting for what fills late there, after `lingerMs` on
  // the page) and ends it.
  void Run(OpenedSheet& opened, Ending ending, int lingerMs = 0) {
    plat::PropertySheet& sheet = *opened.sheet;
    ASSERT_TRUE(sheet.CreateModeless());
    QWidget* window = sheet.GetWidget();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
      ASSERT_TRUE(sheet.SetActivePage(i)) << i;
      QApplication::processEvents();
      // A page that stays a while before the test goes on, as on a loaded machine: what fills
      // late there and is not waited for fills in this open only.
      if (lingerMs > 0) QTest::qWait(lingerMs);
      WaitForLateFills(sheet.GetPage(i));
      if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(sheet.SetActivePage(0));
    QApplication::processEvents();
    WaitForLateFills(sheet.GetPage(0));
    if (HasFatalFailure()) return;
    switch (ending) {
      case Ending::kOk: {
        auto* ok = vlmtest::Control<QPushButton>(window, plat::IDOK);
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
        break;
      }
      case Ending::kCancel: {
        auto* cancel = vlmtest::Control<QPushButton>(window, plat::IDCANCEL);
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
        break;
      }
      case Ending::kEscape: {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && focus->window() == window ? focus : window, Qt::Key_Escape);
        break;
      }
    }
    ASSERT_TRUE(vlmtest::PumpUntil([&] { return !window->isVisible(); })) << "the sheet did not close";
  }

  // The catalog file and every registry file, byte for byte, once the settings were committed.
  std::map<std::string, std::string> Files() {
    settings_->Close();
    std::map<std::string, std::string> files;
    files[Catalog()] = vlmtest::ReadFile(Catalog());
    for (const auto& entry : fs::recursive_directory_iterator(env_.path("config"))) {
      if (entry.is_regular_file()) files[entry.path().string()] = vlmtest::ReadFile(entry.path());
    }
    return files;
  }
  // The files but the catalog: the host's registry hive.
  std::map<std::string, std::string> Settings(std::map<std::string, std::string> files) const {
    files.erase(Catalog());
    return files;
  }
  static std::string Changed(const std::map<std::string, std::string>& before,
                             const std::map<std::string, std::string>& after) {
    std::string changed;
    for (const auto& [path, bytes] : after) {
      const auto was = before.find(path);
      if (was == before.end() || was->second != bytes) changed += " " + fs::path(path).filename().string();
    }
    for (const auto& [path, bytes] : before)
      if (!after.count(path)) changed += " -" + fs::path(path).filename().string();
    return changed;
  }

  // What another reader finds in the catalog: every field of the settings record and of every
  // record with its header, and the artist's names.
  std::string Contents() {
    settings_->Close();
    auto db = OpenCatalog("catalog.tkb", plat::TRUE);
    if (!db) return "no catalog";
    std::string out;
    const auto dumpRecord = [&](int kind, plat::DWORD id) {
      plat::ComPtr<tarvik::ICatalogRecord> record;
      if (db->GetRecord(kind, id, 0, record.ReleaseAndGetAddressOf()) != plat::S_OK) {
        out += sheettest::Hex(id) + " missing\n";
        return;
      }
      std::vector<plat::DWORD> codes(8192);
      plat::ULONG count = 0;
      record->ListCodes(static_cast<plat::ULONG>(codes.size()), &count, codes.data());
      for (plat::ULONG i = 0; i < count && i < codes.size(); ++i) {
        for (plat::LONG index = 0; index <= 3; ++index) {
          plat::Variant value;
          if (plat::FAILED(record->GetField(codes[i], index, &value)) || value.vt == plat::VT_EMPTY) continue;
          plat::Variant text(value);
          text.ChangeType(plat::VT_BSTR);
          out += sheettest::Hex(id) + " " + sheettest::Key(codes[i], index) + "=" + std::to_string(value.vt) + ":" +
                 text.ToUtf8() + "\n";
        }
      }
      tarvik::RecordHeader header{};
      if (record->GetHeader(&header) == plat::S_OK) out += sheettest::Hex(id) + " flags=" + std::to_string(header.flags) + "\n";
    };
    dumpRecord(kSettingsRecordKind, 0);
    for (plat::DWORD id : {kUntouchedAlbum, kUntouchedSecondAlbum, kUntouchedArtist}) dumpRecord(kAlbumRecordKind, id);
    plat::DWORD count = 0;
    tarvik::ArtistNameOut* names = nullptr;
    if (plat::SUCCEEDED(db->GetArtistNames(kArtistNameField, u"The Beacons", 0, &count, &names))) {
      for (plat::DWORD i = 0; i < count; ++i) {
        out += "name " + plat::BstrToUtf8(names[i].name) + " " + std::to_string(names[i].flags) + "\n";
        plat::SysFreeString(names[i].name);
      }
      plat::CoTaskMemFree(names);
    }
    db->Close();
    return out;
  }

  std::string Catalog() const { return env_.path("catalog.tkb").string(); }

  UntouchedHost host_;
  CRecordRef artist_;
};

TEST_F(UntouchedSheetTest, EverySheetOpenedAndLeftAloneLeavesTheCatalogAndTheSettingsFileAsTheyWere) {
  struct Kind {
    const char* what;
    std::function<OpenedSheet(UntouchedSheetTest&)> open;
  };
  const Kind kinds[] = {
      {"disc sheet, album", [](UntouchedSheetTest& t) { return t.OpenDisc(-1); }},
      {"disc sheet, one track", [](UntouchedSheetTest& t) { return t.OpenDisc(1); }},
      {"folder sheet", [](UntouchedSheetTest& t) { return t.OpenFolder(false); }},
      {"folder sheet with the statistics page", [](UntouchedSheetTest& t) { return t.OpenFolder(true); }},
      {"library sheet", [](UntouchedSheetTest& t) { return t.OpenLibrary(); }},
  };
  const std::pair<Ending, const char*> endings[] = {
      {Ending::kOk, "OK"}, {Ending::kCancel, "Cancel"}, {Ending::kEscape, "Esc"}};
  for (const Kind& kind : kinds) {
    for (const auto& [ending, how] : endings) {
      SCOPED_TRACE(std::string(kind.what) + ", " + how);
      // A fresh catalog for each case: what a first open writes shows in every one.
      artist_.record.Reset();
      settings_.reset();
      db_->Close();
      fs::remove(Catalog());
      db_ = NewCatalog();
      ASSERT_TRUE(db_);
      settings_ = std::make_unique<CSettingsRecord>(db_.Get(), plat::FALSE);
      Fill();
      if (HasFatalFailure()) return;
      const std::string contents = Contents();
      const auto fresh = Files();

      vlmtest::RecordingResponder boxes(plat::IDOK);
      {
        OpenedSheet opened = kind.open(*this);
        Run(opened, ending);
        if (HasFatalFailure()) return;
      }
      EXPECT_EQ(Contents(), contents) << "the first open changed what the catalog holds";
      const auto first = Files();
      EXPECT_TRUE(Settings(first) == Settings(fresh)) << "the first open changed:" << Changed(Settings(fresh), Settings(first));
      // The second open, ended with OK, stays on each page a while: a late fill that the first
      // open left undone shows in what the second one writes.
      {
        OpenedSheet opened = kind.open(*this);
        Run(opened, ending, ending == Ending::kOk ? 100 : 0);
        if (HasFatalFailure()) return;
      }
      const auto second = Files();
      EXPECT_TRUE(second == first) << "the second open changed:" << Changed(first, second);
      EXPECT_TRUE(boxes.requests.empty()) << "asked: " << (boxes.requests.empty() ? "" : boxes.requests[0].text);
    }
  }
}

}  // namespace
