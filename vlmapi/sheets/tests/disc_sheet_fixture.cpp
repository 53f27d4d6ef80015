#include "disc_sheet_fixture.h"

#include <utility>

#include <QVBoxLayout>

#include "vlmapi/settings_record.h"

namespace sheettest {

FieldPage::FieldPage(vlmapi::CDiscPropSheet& owner, const char* caption, plat::DWORD field)
    : vlmapi::CVPropertyPage(0), sheet(owner), code(field) {
  SetTitle(caption);
}

void FieldPage::CreateControls() {
  auto* layout = new QVBoxLayout(ControlParent());
  layout->addWidget(AddControl<QLineEdit>(kFieldEditId));
  layout->addStretch(1);
}

QLineEdit* FieldPage::Edit() const { return qobject_cast<QLineEdit*>(GetDlgItem(kFieldEditId)); }

plat::BOOL FieldPage::OnInitDialog() {
  ++inits;
  shown.clear();
  if (sheet.GetEditSet()) sheet.GetEditSet()->GetText(&shown, code, "");
  SetDlgItemText(kFieldEditId, shown);
  return plat::TRUE;
}

plat::BOOL FieldPage::OnApply() {
  ++applies;
  // A refused apply is still counted, and it returns before the edit set is touched.
  if (!applyOk) return plat::FALSE;
  if (sheet.GetEditSet()) sheet.GetEditSet()->SetText(code, GetDlgItemText(kFieldEditId).c_str());
  return plat::TRUE;
}

bool TestEditSet::Open(tarvik::ICatalogDatabase* db, const std::vector<plat::DWORD>& ids,
                       const std::vector<vlmapi::TrackRef>& selection) {
  database = plat::ComPtr<tarvik::ICatalogDatabase>(db);
  std::vector<vlmapi::CRecordRef*> records;
  bool ok = true;
  for (plat::DWORD id : ids) {
    auto* ref = new vlmapi::CRecordRef;
    ref->id = id;
    // A record that fails to load keeps its place in the list, so the set has one entry per id;
    // only the result turns false.
    if (plat::FAILED(db->GetRecord(vlmapi::kAlbumRecordKind, id, 0, ref->record.ReleaseAndGetAddressOf()))) ok = false;
    records.push_back(ref);
  }
  Init(static_cast<int>(records.size()), records.data(), static_cast<int>(selection.size()),
       selection.empty() ? nullptr : selection.data());
  SetDatabase(db);
  return ok;
}

plat::BOOL TestEditSet::Go(int to) {
  // The range is checked before Free, so a refused move leaves the open records and the position
  // alone.
  if (to < 0 || to >= static_cast<int>(discs.size())) return plat::FALSE;
  Free();
  position = to;
  Open(database.Get(), {discs[static_cast<size_t>(to)]});
  return plat::TRUE;
}

// Each exchange installs the new table and hands back the old one, which the destructor restores.
// Nested objects therefore unwind in reverse order to the table the outer one installed.
PageTables::PageTables(std::vector<vlmapi::DiscSheetPageSpec> disc, std::vector<vlmapi::DiscSheetPageSpec> track)
    : savedDisc_(std::exchange(vlmapi::DiscSheetPages(false), std::move(disc))),
      savedTrack_(std::exchange(vlmapi::DiscSheetPages(true), std::move(track))) {}

PageTables::~PageTables() {
  vlmapi::DiscSheetPages(false) = std::move(savedDisc_);
  vlmapi::DiscSheetPages(true) = std::move(savedTrack_);
}

vlmapi::DiscSheetPageSpec FieldPageSpec(const char* caption, plat::DWORD code, vlmapi::DiscSheetPageRole role,
                                        std::function<bool(const vlmapi::DiscSheetContext&)> wanted, bool layoutPage) {
  vlmapi::DiscSheetPageSpec spec;
  spec.role = role;
  spec.wanted = std::move(wanted);
  // The caption is copied into a string that the lambda owns, since make may run after the
  // caller's characters are gone.
  std::string title = caption;
  spec.make = [title, code, layoutPage](vlmapi::CDiscPropSheet& sheet) -> std::unique_ptr<vlmapi::CVPropertyPage> {
    if (layoutPage) return std::make_unique<LayoutPage>(sheet, title.c_str(), code);
    return std::make_unique<FieldPage>(sheet, title.c_str(), code);
  };
  return spec;
}

plat::HRESULT MakeAlbum(tarvik::ICatalogDatabase* database, const AlbumValues& album) {
  vlmapi::CRecordRef ref;
  ref.id = album.id;
  plat::HRESULT hr = database->CreateRecord(vlmapi::kAlbumRecordKind, album.id, ref.record.ReleaseAndGetAddressOf());
  if (plat::FAILED(hr)) return hr;
  for (const auto& [code, text] : album.texts) ref.SetText(code, 0, text.c_str());
  for (const auto& [code, value] : album.ints) ref.SetInt(code, 0, value);
  if (!album.trackTitles.empty()) {
    // Index 0 is the disc and track i is stored at i + 1, so two titles give a count of 2 and
    // texts at 1 and 2.
    ref.SetInt(vlmapi::kFieldTrackCount, 0, static_cast<int>(album.trackTitles.size()));
    for (size_t i = 0; i < album.trackTitles.size(); ++i)
      ref.SetText(vlmapi::kFieldTitle, static_cast<int>(i) + 1, album.trackTitles[i].c_str());
  }
  return ref.record->Save();
}

std::string StoredText(tarvik::ICatalogDatabase* database, plat::DWORD id, plat::DWORD code, int index) {
  vlmapi::CRecordRef ref;
  if (plat::FAILED(database->GetRecord(vlmapi::kAlbumRecordKind, id, 0, ref.record.ReleaseAndGetAddressOf())))
    return "<no record>";
  std::string text;
  ref.GetText(&text, code, index, "");
  return text;
}

FieldPage* FieldPageAt(vlmapi::CDiscPropSheet& sheet, int index) { return dynamic_cast<FieldPage*>(sheet.GetPage(index)); }

}  // namespace sheettest
