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

}  // namespace

int CMainDlg::RunDiscSheet(int track) {
  vlmapi::CDiscRecord* record = discLoaded ? GetCachedDiscRecord(disc.discId, plat::FALSE) : nullptr;
  if (!record) {
    qCInfo(lcProperties, "no album record for disc %08x: no sheet", static_cast<unsigned>(disc.discId));
    return plat::IDCANCEL;
  }
  // What the player wrote and has not saved yet goes to the catalog first: the sheet commits into
  // the record as the catalog holds it, and the cached record is read again after a commit.
  record->Commit();
  const plat::DWORD discId = disc.discId;
  auto* ref = new vlmapi::CRecordRef;
  ref->record = plat::ComPtr<tarvik::ICatalogRecord>(record->GetRecord(plat::FALSE));
  ref->id = discId;
  // With the catalog the set edits a copy: Cancel, and an OK that failed, leave the cached record
  // as it was.
  CPlayerDiscEditSet editSet;
  editSet.InitForDisc(ref, track);
  editSet.SetDatabase(CatalogDatabase());

  vlmapi::DiscSheetParams params;
  params.database = CatalogDatabase();
  params.settings = Settings();
  params.trackIndex = track;
  params.trackCount = track < 0 ? -1 : disc.trackCount;
  vlmapi::CDiscPropSheet sheet(&params, &editSet);
  const int result = static_cast<int>(sheet.DoModal());
  // The catalog now holds newer values than the cached record: it is dropped unsaved (the cache
  // may have moved on while the sheet ran, so it is looked up again) and read anew when asked.
  if (editSet.Committed()) {
    if (vlmapi::CDiscRecord* cached = GetCachedDiscRecord(discId, plat::FALSE)) cached->Discard();
  }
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
