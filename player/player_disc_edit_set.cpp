/*
 * Hands the base edit set a one-record array with one selection, after the database if one is
 * given, and frees it on destruction.
 */
#include "player_disc_edit_set.h"

namespace player {

CPlayerDiscEditSet::CPlayerDiscEditSet() = default;

CPlayerDiscEditSet::~CPlayerDiscEditSet() { Free(); }

void CPlayerDiscEditSet::InitForDisc(vlmapi::CRecordRef* record, int track, tarvik::ICatalogDatabase* database) {
  if (database) SetDatabase(database);
  vlmapi::CRecordRef* records[1] = {record};
  const vlmapi::TrackRef selection{0, track};
  Init(1, records, 1, &selection);
}

}  // namespace player
