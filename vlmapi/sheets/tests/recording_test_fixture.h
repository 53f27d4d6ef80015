#pragma once
// What the recording and volumes page tests share: albums stored through the real engine with
// disc-level and track fields, the disc sheet over them (its built-in pages) shown and active, the
// page of a kind found and opened by a click on its tab, typing and clicking as a user does, and
// the fields as another process of the test program reads them from the file.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "settings_catalog_fixture.h"
#include "disc_sheet_fixture.h"
#include "sheet_test_helpers.h"
#include "sheet_ui_helpers.h"
#include "plat/ui/owner_draw.h"
#include "vlmapi/disc_prop_sheet.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/child_process.h"
#include "vlmtest/ui_support.h"

namespace rectest {

// The child role that prints fields (defined in recording_page_test.cpp): args the catalog, then
// "<id>:<code>:<index>" each; one line "<field>=<text>" each, "<none>" for an absent field and
// "<missing>" for a record the file does not hold.
inline constexpr char kDumpRole[] = "recording_dump";
inline constexpr plat::DWORD kRecTrackTitle = 0x06303755;

struct RecTrack {
  std::vector<std::pair<plat::DWORD, std::string>> texts;
  std::vector<std::pair<plat::DWORD, int>> ints;
};

struct RecAlbum {
  plat::DWORD id;
  std::vector<std::pair<plat::DWORD, std::string>> texts;  // the disc's; a title and an artist are added
  std::vector<std::pair<plat::DWORD, int>> ints;
  std::vector<RecTrack> tracks;                           // sets the track count
};

class RecordingSheetTest : public apitest::PageCatalogTest {
 protected:
  void TearDown() override {
    sheet_.reset();
    set_.reset();
    PageCatalogTest::TearDown();
  }

  void Store(const RecAlbum& album) {
    vlmapi::CRecordRef ref;
    ref.id = album.id;
    ASSERT_EQ(db_->CreateRecord(vlmapi::kAlbumRecordKind, album.id, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
    // The general page asks for a title and an artist before another tab opens.
    ref.SetText(vlmapi::kFieldTitle, 0, "Album");
    ref.SetText(vlmapi::kFieldArtist, 0, "Artist");
    for (const auto& [code, text] : album.texts) ref.SetText(code, 0, text.c_str());
    for (const auto& [code, value] : album.ints) ref.SetInt(code, 0, value);
    ref.SetInt(vlmapi::kFieldTrackCount, 0, static_cast<int>(album.tracks.size()));
    for (size_t i = 0; i < album.tracks.size(); ++i) {
      const int index = static_cast<int>(i) + 1;
      // The track general page, too, asks for a title.
      ref.SetText(kRecTrackTitle, index, ("Track " + std::to_string(index)).c_str());
      for (const auto& [code, text] : album.tracks[i].texts) ref.SetText(code, index, text.c_str());
      for (const auto& [code, value] : album.tracks[i].ints) ref.SetInt(code, index, value);
    }
    ASSERT_EQ(ref.record->Save(), plat::S_OK);
  }

  // The sheet over the records (and the selected tracks), with its built-in pages, shown and
  // active. `opened` says whether every record could be opened.
  // With `walk`, Previous and Next go through those albums one at a time.
  void OpenSheet(const std::vector<plat::DWORD>& ids, const std::vector<vlmapi::TrackRef>& selection = {},
                 plat::DWORD flags = 0, int trackCount = -1, bool* opened = nullptr,
                 const std::vector<plat::DWORD>& walk = {}) {
    set_ = std::make_unique<sheettest::TestEditSet>(!walk.empty());
    set_->discs = walk;
    const bool all = set_->Open(db_.Get(), ids, selection);
    if (opened) {
      *opened = all;
    } else {
      EXPECT_TRUE(all);
    }
    params_ = vlmapi::DiscSheetParams();
    params_.database = db_.Get();
    params_.settings = settings_.get();
    params_.trackIndex = selection.empty() ? -1 : selection.front().track;
    params_.trackCount = trackCount;
    params_.flags = flags;
    sheet_ = std::make_unique<vlmapi::CDiscPropSheet>(&params_, set_.get());
    ASSERT_TRUE(sheet_->CreateModeless());
    QWidget* window = sheet_->GetWidget();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }

  // The sheet's page of a kind and its tab index (-1 and null when it has none).
  template <class P>
  P* FindPage(int* index = nullptr) const {
    for (int i = 0; i < sheet_->GetPageCount(); ++i) {
      if (auto* page = dynamic_cast<P*>(sheet_->GetPage(i))) {
        if (index) *index = i;
        return page;
      }
    }
    if (index) *index = -1;
    return nullptr;
  }

  // Opens the page of a kind with a click on its tab, as a user does.
  template <class P>
  P* ClickTabOf() {
    int index = -1;
    P* page = FindPage<P>(&index);
    if (!page) return nullptr;
    QTabBar* tabs = sheet_->GetTabControl();
    if (!tabs) return nullptr;
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    return sheet_->GetActivePage() == page ? page : nullptr;
  }

  QWidget* Window() const { return sheet_->GetWidget(); }
  // A control of the active page (pages may use the same ids), else of the sheet.
  template <class W = QWidget>
  W* Control(int id) const {
    plat::PropertyPage* page = sheet_->GetActivePage();
    if (W* own = page && page->GetWidget() ? vlmtest::Control<W>(page->GetWidget(), id) : nullptr) return own;
    return vlmtest::Control<W>(Window(), id);
  }
  QLineEdit* Edit(int id) const {
    QWidget* c = Control(id);
    if (auto* combo = qobject_cast<QComboBox*>(c)) return combo->lineEdit();
    return qobject_cast<QLineEdit*>(c);
  }
  static void Retype(QLineEdit* edit, const QString& text) { sheettest::Retype(edit, text); }
  static void ClickOn(QWidget* widget) { sheettest::ClickOn(widget); }
  void PressOk() { ClickOn(Control<QPushButton>(plat::IDOK)); }
  bool Closed() const { return !Window()->isVisible(); }

  // Field values as another process reads them from the file.
  std::vector<std::string> Dump(const std::vector<std::string>& fields) {
    std::vector<std::string> args{env_.path("catalog.tkb").string()};
    args.insert(args.end(), fields.begin(), fields.end());
    auto child = vlmtest::ChildProcess::SpawnRole(kDumpRole, args);
    EXPECT_EQ(child.Wait(), 0) << child.output();
    return sheettest::DumpLines(child.output(), true);
  }
  static std::string Field(plat::DWORD id, plat::DWORD code, int index) {
    char text[40];
    std::snprintf(text, sizeof text, "%X:%08X:%d", static_cast<unsigned>(id), static_cast<unsigned>(code), index);
    return text;
  }

  std::unique_ptr<sheettest::TestEditSet> set_;
  vlmapi::DiscSheetParams params_;
  std::unique_ptr<vlmapi::CDiscPropSheet> sheet_;
};

}  // namespace rectest
