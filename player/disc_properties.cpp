// The disc and track properties: the helper library's disc sheet over the current disc's album
// record, through the player's own edit set (no navigation to other discs).
#include <QLoggingCategory>
#include <algorithm>

#include "main_dlg.h"
#include "catalog_connection.h"
#include "plat/cd/cd_time.h"
#include "player_disc_edit_set.h"
#include "player_ids.h"
#include "player_services.h"
#include "vlmapi/disc_prop_sheet.h"
#include "vlmapi/settings_record.h"

namespace player {

namespace {

Q_LOGGING_CATEGORY(lcProperties, "vlm.player.properties", QtWarningMsg)

// Whether the catalog holds the album and shows it in its lists.
bool StoredVisible(plat::DWORD discId) {
  tarvik::ICatalogDatabase* database = CatalogDatabase();
  plat::ComPtr<tarvik::ICatalogRecord> stored;
  tarvik::RecordHeader header{};
  if (!database) return false;
  if (database->GetRecord(vlmapi::kAlbumRecordKind, discId, 0, stored.ReleaseAndGetAddressOf()) != plat::S_OK)
    return false;
  return stored && plat::SUCCEEDED(stored->GetHeader(&header)) && !(header.flags & tarvik::kRecordFlagHidden);
}

// After the sheet's OK: the player's accessor of the album goes on from what the catalog holds now.
// One with nothing unsaved is dropped and reads the album anew when asked; one that still holds
// what a failed save kept, or what the player noted while the sheet was open, is committed now,
// which reads the album again under its notes (and keeps the album as visible as the sheet left
// it); should that fail, its notes wait for a later save.
void AfterSheetCommitted(plat::DWORD discId) {
  vlmapi::CDiscRecord* cached = FindCachedDiscRecord(discId);
  if (!cached) return;
  if (!cached->HasUnsavedChanges()) {
    cached->Discard();
    return;
  }
  if (StoredVisible(discId)) cached->MakeVisible();
  const plat::HRESULT hr = SaveCachedDiscRecord(cached);
  if (plat::FAILED(hr))
    qCInfo(lcProperties, "album %08x: what the player noted waits for a later save", static_cast<unsigned>(discId));
}

}  // namespace

int CMainDlg::RunDiscSheet(int track) {
  vlmapi::CDiscRecord* record = discLoaded ? GetCachedDiscRecord(disc.discId, plat::FALSE) : nullptr;
  if (!record) {
    qCInfo(lcProperties, "no album record for disc %08x: no sheet", static_cast<unsigned>(disc.discId));
    return plat::IDCANCEL;
  }
  const plat::DWORD discId = disc.discId;
  // What the player wrote and has not saved yet goes to the catalog first, so that the sheet starts
  // from the album as the catalog holds it. When that fails (told as a failed idle pass is), the
  // record keeps it and the sheet shows it; the sheet's OK stores it first (below).
  SaveCachedDiscRecord(record);
  auto* ref = new vlmapi::CRecordRef;
  ref->record = plat::ComPtr<tarvik::ICatalogRecord>(record->GetRecord(plat::FALSE));
  ref->id = discId;
  // With the catalog the set edits a copy: Cancel, and an OK that failed, leave the cached record
  // as it was.
  CPlayerDiscEditSet editSet;
  editSet.InitForDisc(ref, track);
  editSet.SetDatabase(CatalogDatabase());
  // Each commit of the sheet stores what the player still keeps of the album before the sheet's
  // own saves, which then read the album again: the sheet's values win where both wrote a field.
  // The cache may have moved on while the sheet ran, so the accessor is looked up again.
  editSet.SetBeforeCommit([discId] {
    if (vlmapi::CDiscRecord* cached = FindCachedDiscRecord(discId))
      if (cached->HasUnsavedChanges()) SaveCachedDiscRecord(cached);
  });

  vlmapi::DiscSheetParams params;
  params.database = CatalogDatabase();
  params.settings = Settings();
  params.trackIndex = track;
  params.trackCount = track < 0 ? -1 : disc.trackCount;
  vlmapi::CDiscPropSheet sheet(&params, &editSet);
  const int result = static_cast<int>(sheet.DoModal());
  if (editSet.Committed()) AfterSheetCommitted(discId);
  return result;
}

void CMainDlg::AfterDiscSheet() {
  // An edit made in the sheet shows in the tip at once.
  if (discLoaded) LoadDiscNames(GetCachedDiscRecord(disc.discId, plat::FALSE));
  UpdateTrayIcon();
}

void CMainDlg::OpenDiscProperties() {
  if (!TryEnterModal(kGuardDiscProperties)) return;
  CancelTrayMenu();
  const int result = RunDiscSheet(-1);
  LeaveModal(kGuardDiscProperties);
  AfterDiscSheet();
  if (result >= vlmapi::kTrackResultBase && result <= vlmapi::kTrackResultLast)
    OpenTrackProperties(result - vlmapi::kTrackResultBase);
}

void CMainDlg::OpenTrackProperties(int track) {
  if (track < 0 || !TryEnterModal(kGuardTrackProperties)) return;
  CancelTrayMenu();
  RunDiscSheet(track);
  LeaveModal(kGuardTrackProperties);
  AfterDiscSheet();
}

int CMainDlg::CurrentTrackIndex() const {
  // The playing or paused position's track; the first track otherwise (or before a position).
  plat::DWORD position = 0;
  if (state == kPlaying) position = currentPosition;
  if (state == kPaused) position = pausedPosition;
  if (position == 0 || position == static_cast<plat::DWORD>(-1)) return 0;
  return std::max(0, plat::cdtime::TmsfTrack(position) - 1);
}

}  // namespace player
