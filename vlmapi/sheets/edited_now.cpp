/*
 * Flattens the set's record ids and its selected tracks into one vector, so that comparing two
 * answers shows whether the edit target changed.
 */
#include "sheets/edited_now.h"

#include "vlmapi/disc_edit_set.h"

namespace vlmapi {

std::vector<plat::DWORD> EditedNow(const CDiscEditSet& set) {
  std::vector<plat::DWORD> what;
  for (int i = 0; i < set.GetRecordCount(); ++i) {
    const CRecordRef* ref = set.GetRecord(i);
    what.push_back(ref ? ref->id : 0);
  }
  // Marks where the ids end and the pairs begin; without a selection it comes last.
  what.push_back(0xFFFFFFFF);
  const TrackRef* selection = set.GetSelection();
  for (int i = 0; selection && i < set.GetSelectionCount(); ++i) {
    what.push_back(static_cast<plat::DWORD>(selection[i].recordIndex));
    what.push_back(static_cast<plat::DWORD>(selection[i].track));
  }
  return what;
}

}  // namespace vlmapi
