#pragma once
// Real catalogs for the edit-set and alias-updater tests: albums stored through "Tarvik.Database",
// an edit set over records opened from the catalog, and reads through a second database object
// (or another process) to see what really reached the file.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/ui_support.h"

namespace editsettest {

// An edit set that counts its hooks; navigation as the test wants it.
class TestEditSet : public vlmapi::CDiscEditSet {
 public:
  explicit TestEditSet(bool navigation = false) { navigation_ = navigation ? plat::TRUE : plat::FALSE; }
  ~TestEditSet() override { Free(); }
  void OnBeforeCommit() override { ++before; }
  void OnAfterCommit() override { ++after; }
  plat::BOOL CanGoNext() override { return navigation_; }
  plat::BOOL CanGoPrev() override { return navigation_; }
  plat::BOOL GoNext() override { return plat::FALSE; }
  plat::BOOL GoPrev() override { return plat::FALSE; }
  int before = 0;
  int after = 0;
};

using Filler = std::function<void(const vlmapi::CRecordRef&)>;

class EditSetCatalogTest : public apitest::CatalogTest {
 protected:
  void SetUp() override {
    apitest::CatalogTest::SetUp();
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    db_ = NewCatalog();
    ASSERT_TRUE(db_);
  }

  // Creates, fills and saves an album; hidden when asked.
  void StoreAlbum(plat::DWORD id, const Filler& fill, bool hidden = false) {
    vlmapi::CRecordRef ref;
    ASSERT_EQ(db_->CreateRecord(vlmapi::kAlbumRecordKind, id, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
    ref.id = id;
    fill(ref);
    if (hidden) {
      const tarvik::RecordHeader header{id, tarvik::kRecordFlagHidden, 0};
      ASSERT_EQ(ref.record->SetHeader(&header), plat::S_OK);
    }
    ASSERT_EQ(ref.record->Save(), plat::S_OK) << std::hex << id;
  }

  // A heap reference to a stored album, opened through the test's database object.
  vlmapi::CRecordRef* OpenRef(plat::DWORD id) {
    auto ref = std::make_unique<vlmapi::CRecordRef>();
    ref->id = id;
    EXPECT_EQ(db_->GetRecord(vlmapi::kAlbumRecordKind, id, 0, ref->record.ReleaseAndGetAddressOf()), plat::S_OK)
        << std::hex << id;
    return ref.release();
  }

  // The set over the albums, whole discs or the selected tracks.
  void InitSet(vlmapi::CDiscEditSet& set, const std::vector<plat::DWORD>& ids,
               const std::vector<vlmapi::TrackRef>& selection = {}) {
    std::vector<vlmapi::CRecordRef*> refs;
    for (plat::DWORD id : ids) refs.push_back(OpenRef(id));
    set.Init(static_cast<int>(refs.size()), refs.data(), static_cast<int>(selection.size()),
             selection.empty() ? nullptr : selection.data());
  }

  // An album as a fresh database object reads it from the file; an empty reference when the file
  // does not hold it.
  vlmapi::CRecordRef Stored(plat::DWORD id) {
    if (!reader_) reader_ = OpenCatalog("catalog.tkb", plat::TRUE);
    vlmapi::CRecordRef ref;
    ref.id = id;
    reader_->GetRecord(vlmapi::kAlbumRecordKind, id, 0, ref.record.ReleaseAndGetAddressOf());
    return ref;
  }
  std::string StoredText(plat::DWORD id, plat::DWORD code, int index = 0) {
    std::string out;
    return Stored(id).GetText(&out, code, index, "<none>");
  }
  int StoredInt(plat::DWORD id, plat::DWORD code, int index = 0, int defaultValue = -999) {
    return Stored(id).GetInt(code, index, defaultValue);
  }

  static std::string Text(const vlmapi::CRecordRef& ref, plat::DWORD code, int index = 0) {
    std::string out;
    return ref.GetText(&out, code, index, "<none>");
  }

  plat::ComPtr<tarvik::ICatalogDatabase> db_;
  plat::ComPtr<tarvik::ICatalogDatabase> reader_;
};

}  // namespace editsettest
