#pragma once
// The controls that the cover options dialog and the cover settings page share: the store list,
// the picture size, the picture and review boxes and the user's service account. Only the id of
// the picture box differs between the two layouts.
#include "plat/ui/data_exchange.h"
#include "plat/ui/dialog.h"
#include "vlmapi/cover_lookup.h"

class QBoxLayout;

namespace vlmapi::cover_controls {

// Adds the controls to `dialog` (registered under their ids) and lays them out in `outer`.
void Build(plat::Dialog& dialog, QBoxLayout* outer, int pictureBoxId);
// Fills the store list with the stores' names (item data = index) and selects `store` (the
// first row when it names none).
void FillStores(plat::Dialog& dialog, int store);
// The selected row's store index; 0 without a selection.
int SelectedStore(const plat::Dialog& dialog);

// The values the controls edit, beside the store (which the list keeps itself).
struct Values {
  int& coverSize;
  int& getDescriptions;
  int& autoQuery;
  CoverServiceAccount& account;
};
void Exchange(plat::DataExchange& dx, int pictureBoxId, const Values& values);

}  // namespace vlmapi::cover_controls
