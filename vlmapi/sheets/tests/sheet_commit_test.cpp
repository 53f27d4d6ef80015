// What OK of the disc and track sheet writes, with its real pages over a real catalog: only what
// the user changed. Another process stores fields while the sheet is open and they stand after
// OK; a page opened and left alone writes nothing, so OK on it leaves the catalog file as it was.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "disc_sheet_fixture.h"
#include "settings_catalog_fixture.h"
#include "sheet_test_helpers.h"
#include "sheets/comments_page.h"
#include "sheets/disc_general_rules.h"
#include "sheets/sheet_fields.h"
#include "plat/com/com.h"
#include "plat/com/variant.h"
#include "plat/text/text.h"
#include "vlmapi/service_host.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/child_process.h"
#include "vlmtest/ui_support.h"

using namespace sheettest;
using vlmapi::CDiscPropSheet;

namespace {

VLM_USE_QT_APPLICATION();

constexpr plat::DWORD kAlbum = 0x7A0000;
constexpr plat::DWORD kFieldLabel = 0x05962560;
constexpr plat::DWORD kFieldNumber = 0xBE7507A9;
constexpr plat::DWORD kFieldSubtitle = 0xB6C16D92;

plat::DWORD CommitHex(const std::string& text) { return static_cast<plat::DWORD>(std::stoul(text, nullptr, 16)); }

plat::ComPtr<tarvik::ICatalogDatabase> OpenOther(const std::string& path, plat::BOOL readOnly) {
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK) return {};
  if (db->Open(plat::Utf8ToUtf16(path).c_str(), readOnly) != plat::S_OK) return {};
  return db;
}

// <catalog> <id> <code>=<text>...: another program stores disc-level texts of an album.
VLMTEST_CHILD_ROLE(sheetcommit_write) {
  auto db = OpenOther(args.at(0), plat::FALSE);
  if (!db) return 2;
  vlmapi::CRecordRef ref;
  ref.id = CommitHex(args.at(1));
  if (db->GetRecord(vlmapi::kAlbumRecordKind, ref.id, 0, ref.record.ReleaseAndGetAddressOf()) != plat::S_OK) return 3;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const auto equals = args[i].find('=');
    ref.SetText(CommitHex(args[i].substr(0, equals)), 0, args[i].substr(equals + 1).c_str());
  }
  return ref.record->Save() == plat::S_OK ? 0 : 4;
}

// <catalog> <id> <code>...: one line "<code>=<text>" per disc-level field, as another program
// reads the file.
VLMTEST_CHILD_ROLE(sheetcommit_dump) {
  auto db = OpenOther(args.at(0), plat::TRUE);
  if (!db) return 2;
  vlmapi::CRecordRef ref;
  ref.id = CommitHex(args.at(1));
  if (db->GetRecord(vlmapi::kAlbumRecordKind, ref.id, 0, ref.record.ReleaseAndGetAddressOf()) != plat::S_OK) return 3;
  for (std::size_t i = 2; i < args.size(); ++i) {
    std::string text;
    std::printf("%s=%s\n", args[i].c_str(), ref.GetText(&text, CommitHex(args[i]), 0, "<none>").c_str());
  }
  return 0;
}

class SheetCommitTest : public apitest::PageCatalogTest {
 protected:
  void TearDown() override {
    CloseSheet();
    PageCatalogTest::TearDown();
  }

  void CloseSheet() {
    if (sheet_ && sheet_->IsCreated()) sheet_->DestroyDialog();
    sheet_.reset();
    set_.reset();
  }

  // An album with something on every page: names, label, number and subtitle, a comment and a
  // CDDB text that the lookup generated (shown empty), keywords, a rating and the date it was
  // added, recording flags, credits-free tracks with titles, times and studios.
  void Album() {
    vlmapi::CRecordRef ref;
    ref.id = kAlbum;
    ASSERT_EQ(db_->CreateRecord(vlmapi::kAlbumRecordKind, kAlbum, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
    ref.SetText(vlmapi::kFieldTitle, 0, "Night Ferry");
    ref.SetText(vlmapi::kFieldArtist, 0, "The Lantern Choir");
    ref.SetText(kFieldLabel, 0, "Old Label");
    ref.SetText(kFieldNumber, 0, "OLD-1");
    ref.SetText(kFieldSubtitle, 0, "Old Sub");
    ref.SetText(vlmapi::kFieldComment, 0, "Sung in the harbour church.");
    ref.SetText(vlmapi::kFieldCddbExtended, 0, "YEAR: 1998 ID3G: 12");
    ref.SetText(vlmapi::kFieldKeywords, 0, "folk, choir");
    ref.SetText(vlmapi::kFieldCategory, 0, "Folk");
    ref.SetInt(vlmapi::kFieldRating, 0, 70);
    ref.SetInt(vlmapi::kFieldDateAdded, 0, 946728000);  // 2000-01-01
    ref.SetInt(vlmapi::kFieldTrackCount, 0, 3);
    for (int t = 1; t <= 3; ++t) {
      ref.SetText(vlmapi::kFieldTrackTitle, t, ("Song " + std::to_string(t)).c_str());
      ref.SetInt(0x002FDCEF, t, 75 * 60 * t);  // the track's time
      ref.SetText(0x89C62DD4, t, "Harbour Studio");
      ref.SetInt(0x002B7B10, t, t == 2 ? 1 : 0);  // live
    }
    ASSERT_EQ(ref.record->Save(), plat::S_OK);
    // The catalog's key for folder profiles exists already: the folder page makes one on its first
    // use otherwise, which is no write of the album's.
    settings_->SetSettingString(vlmapi::kDbOptionsSection, vlmapi::kSyncDbKeyKey, "0123abcd");
    settings_->Close();
  }

  // The sheet over the album, shown, in disc mode or on one track.
  void Open(int track = -1) {
    set_ = std::make_unique<TestEditSet>();
    std::vector<vlmapi::TrackRef> selection;
    if (track >= 0) selection.push_back({0, track});
    ASSERT_TRUE(set_->Open(db_.Get(), {kAlbum}, selection));
    params_.database = db_.Get();
    params_.settings = settings_.get();
    params_.trackIndex = track;
    params_.trackCount = track >= 0 ? 3 : -1;
    sheet_ = std::make_unique<CDiscPropSheet>(&params_, set_.get());
    ASSERT_TRUE(sheet_->CreateModeless());
    sheet_->GetWidget()->show();
    sheet_->GetWidget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet_->GetWidget()));
  }

  void PressOk() {
    auto* ok = vlmtest::Control<QPushButton>(sheet_->GetWidget(), plat::IDOK);
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
  }

  std::string Catalog() const { return env_.path("catalog.tkb").string(); }

  std::string RecordDump() {
    auto db = OpenOther(Catalog(), plat::TRUE);
    std::string out;
    if (!db) return "no db";
    plat::ComPtr<tarvik::ICatalogRecord> r;
    if (db->GetRecord(vlmapi::kAlbumRecordKind, kAlbum, 0, r.ReleaseAndGetAddressOf()) != plat::S_OK) return "none";
    plat::DWORD codes[4096];
    plat::ULONG n = 0;
    r->ListCodes(4096, &n, codes);
    for (plat::ULONG i = 0; i < n; ++i) {
      plat::Variant v;
      r->GetField(codes[i], 0, &v);
      plat::Variant t(v);
      t.ChangeType(plat::VT_BSTR);
      out += Hex(codes[i]) + "=" + std::to_string(v.vt) + ":" + t.ToUtf8() + "\n";
    }
    tarvik::RecordHeader h{};
    r->GetHeader(&h);
    out += "flags=" + std::to_string(h.flags);
    return out;
  }

  std::string FileBytes() const {
    std::ifstream in(Catalog(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::vector<std::string> Dump(const std::vector<plat::DWORD>& codes) {
    std::vector<std::string> args{Catalog(), "7A0000"};
    for (plat::DWORD code : codes) args.push_back(Hex(code));
    auto child = vlmtest::ChildProcess::SpawnRole("sheetcommit_dump", args);
    EXPECT_EQ(child.Wait(), 0) << child.output();
    return DumpLines(child.output(), true);
  }

  std::unique_ptr<TestEditSet> set_;
  vlmapi::DiscSheetParams params_;
  std::unique_ptr<CDiscPropSheet> sheet_;
};

}  // namespace

// The user changes the subtitle while another program stores a label and a catalog number: OK
// keeps all three, and the fields the user left alone hold what the file holds.
TEST_F(SheetCommitTest, OkKeepsTheLabelAndNumberAnotherProcessStoredWhileTheSheetWasOpen) {
  Album();
  Open();
  auto* subtitle = vlmtest::Control<QLineEdit>(sheet_->GetWidget(), vlmapi::IDC_GENERAL_SUBTITLE);
  ASSERT_NE(subtitle, nullptr);
  ASSERT_TRUE(subtitle->isVisible()) << "the general page is the first";
  subtitle->setFocus(Qt::TabFocusReason);
  QTest::keyClick(subtitle, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(subtitle, QStringLiteral("Live at the Harbour"));

  auto child = vlmtest::ChildProcess::SpawnRole(
      "sheetcommit_write", {Catalog(), "7A0000", Hex(kFieldLabel) + "=New Label", Hex(kFieldNumber) + "=NEW-2"});
  ASSERT_EQ(child.Wait(), 0) << child.output();

  PressOk();
  ASSERT_FALSE(sheet_->GetWidget()->isVisible()) << "OK closes the sheet";
  EXPECT_EQ(Dump({kFieldSubtitle, kFieldLabel, kFieldNumber, vlmapi::kFieldTitle, vlmapi::kFieldCddbExtended}),
            (std::vector<std::string>{"Live at the Harbour", "New Label", "NEW-2", "Night Ferry", ""}));
}

// Every page of the disc sheet and of the track sheet, opened and left alone: OK writes nothing,
// so the catalog file is byte for byte what it was (a CDDB text the lookup generated, which the
// comments page shows empty, is not erased either).
TEST_F(SheetCommitTest, OkAfterOpeningAPageWithoutEditingItWritesNothing) {
  Album();
  for (int track : {-1, 1}) {
    Open(track);
    const int pages = sheet_->GetPageCount();
    CloseSheet();
    ASSERT_GT(pages, 3) << "track " << track;
    for (int i = 0; i < pages; ++i) {
      const std::string before = FileBytes();
      const std::string dumpBefore = RecordDump();
      Open(track);
      ASSERT_TRUE(sheet_->SetActivePage(i));
      const std::string page = sheet_->GetTabControl()->tabText(i).toStdString();
      QTest::qWait(50);
      PressOk();
      EXPECT_FALSE(sheet_->GetWidget()->isVisible()) << page;
      CloseSheet();
      EXPECT_TRUE(FileBytes() == before) << "OK on the untouched page \"" << page << "\" (track " << track
                                         << ") changed the catalog";
      EXPECT_EQ(RecordDump(), dumpBefore) << page;
    }
  }
}
