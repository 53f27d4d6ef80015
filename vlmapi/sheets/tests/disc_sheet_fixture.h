#pragma once
// What the tests and pictures of the disc sheet share: pages that edit one field through the
// sheet's edit set (they take the real pages' place in the tests of the sheet itself, so that what
// the sheet does is seen apart from what a page does), an edit set whose navigation a test
// switches on, and the page tables filled for one test.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QLineEdit>

#include "plat/com/com_ptr.h"
#include "tarvik/catalog.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/disc_prop_sheet.h"

namespace sheettest {

inline constexpr int kFieldEditId = 1001;

// A page with one line edit for a text field: read from the edit set when the page initialises
// (again after each move), written back when it applies. It may refuse to apply, may claim
// content, and counts what the sheet asked of it.
class FieldPage : public vlmapi::CVPropertyPage {
 public:
  FieldPage(vlmapi::CDiscPropSheet& sheet, const char* caption, plat::DWORD code);

  plat::BOOL HasContent() override { return hasContent ? plat::TRUE : plat::FALSE; }
  plat::BOOL OnApply() override;

  QLineEdit* Edit() const;
  vlmapi::CDiscPropSheet& sheet;
  plat::DWORD code;
  bool applyOk = true;
  bool hasContent = false;
  int inits = 0;
  int applies = 0;
  std::string shown;  // the text the last initialisation read

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
};

// A field page that also hears the classical layout.
class LayoutPage : public FieldPage, public vlmapi::CClassicalLayoutPage {
 public:
  using FieldPage::FieldPage;
  void SetClassicalLayout(plat::BOOL classical, plat::BOOL active) override {
    told.push_back({classical != plat::FALSE, active != plat::FALSE});
  }
  std::vector<std::pair<bool, bool>> told;
};

// An edit set over records of one catalog. With navigation, Previous and Next walk `discs` (ids of
// album records) one record at a time.
class TestEditSet : public vlmapi::CDiscEditSet {
 public:
  explicit TestEditSet(bool navigation = false) { navigation_ = navigation ? plat::TRUE : plat::FALSE; }
  ~TestEditSet() override { Free(); }

  // Opens the records and selects the tracks (none: disc mode).
  bool Open(tarvik::ICatalogDatabase* database, const std::vector<plat::DWORD>& ids,
            const std::vector<vlmapi::TrackRef>& selection = {});

  void OnBeforeCommit() override {}
  void OnAfterCommit() override {}
  plat::BOOL CanGoNext() override { return position + 1 < static_cast<int>(discs.size()); }
  plat::BOOL CanGoPrev() override { return position > 0 && !discs.empty(); }
  plat::BOOL GoNext() override { return Go(position + 1); }
  plat::BOOL GoPrev() override { return Go(position - 1); }

  plat::ComPtr<tarvik::ICatalogDatabase> database;
  std::vector<plat::DWORD> discs;
  int position = 0;

 private:
  plat::BOOL Go(int to);
};

// Puts fixture pages in place of the built-in page tables for the life of the object and puts the
// built-in tables back afterwards.
class PageTables {
 public:
  PageTables(std::vector<vlmapi::DiscSheetPageSpec> disc, std::vector<vlmapi::DiscSheetPageSpec> track = {});
  ~PageTables();
  PageTables(const PageTables&) = delete;
  PageTables& operator=(const PageTables&) = delete;

 private:
  std::vector<vlmapi::DiscSheetPageSpec> savedDisc_;
  std::vector<vlmapi::DiscSheetPageSpec> savedTrack_;
};

// A spec for a field page (or a layout page) of a role.
vlmapi::DiscSheetPageSpec FieldPageSpec(const char* caption, plat::DWORD code,
                                        vlmapi::DiscSheetPageRole role = vlmapi::DiscSheetPageRole::kOther,
                                        std::function<bool(const vlmapi::DiscSheetContext&)> wanted = {},
                                        bool layoutPage = false);

// Makes an album record with disc-level texts {code, text} and integers {code, value}.
struct AlbumValues {
  plat::DWORD id;
  std::vector<std::pair<plat::DWORD, std::string>> texts;
  std::vector<std::pair<plat::DWORD, int>> ints;
  std::vector<std::string> trackTitles;  // sets trackcount as well
};
plat::HRESULT MakeAlbum(tarvik::ICatalogDatabase* database, const AlbumValues& album);
// The disc-level text (or a track's, index n + 1) of a stored record, read through `database`.
std::string StoredText(tarvik::ICatalogDatabase* database, plat::DWORD id, plat::DWORD code, int index = 0);

// The page of a sheet at an index as a field page (null when it is another kind).
FieldPage* FieldPageAt(vlmapi::CDiscPropSheet& sheet, int index);

}  // namespace sheettest
