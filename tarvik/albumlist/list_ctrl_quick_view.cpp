// The quick view of a row (its catalog page in the page's own window), the double click, the
// thumbnail view's row tips and the report views' cell texts.
#include "albumlist/list_ctrl.h"
#include "plat/com/bstr.h"
#include "views/field_values.h"

namespace tarvik {

using plat::DWORD;
using plat::HRESULT;

namespace {

constexpr plat::LONG kCmdOpenFocused = 32055;

// The fields of a row tip, in order; 0 separates the two groups with an empty line.
constexpr std::uint32_t kTipFields[] = {0x9FEFA437, 0x062B99E2, 0xE8BE72B2, 0, 0xAB621BC9, 0x1600323E, 0xAD003362};

}  // namespace

std::string CTarvikListCtrl::QuickViewAddress() {
  const int focused = listView.GetNextItem(-1, LVNI_FOCUSED);
  if (focused < 0) return {};
  DWORD id = listView.GetItemData(focused);
  const std::string base = BuildCatalogUrl(databasePath);
  if (rowKind == 2) {
    const DWORD record = TrackRowRecord(id);
    if (record == 0) return {};
    return QuickViewTrackAddress(base, record, TrackRowTrackIndex(id) + 1);
  }
  const ListItem* item = &itemStore.Lookup(id);
  if (item->groupId != 0) {
    id = item->groupId;
    item = &itemStore.Lookup(id);
  }
  if (!item->memberIds.empty()) return QuickViewDiscsAddress(base, item->memberIds);
  return QuickViewDiscsAddress(base, std::span<const DWORD>(&id, 1));
}

HRESULT CTarvikListCtrl::ShowQuickView() {
  if (host && host->CanShowQuickView() != plat::S_OK) return plat::S_OK;
  const std::string address = QuickViewAddress();
  if (address.empty() || !site) return plat::S_OK;
  plat::Bstr url;
  url.Attach(plat::SysAllocStringUtf8(address));
  if (url.Get()) site->Navigate(url.Get());
  return plat::S_OK;
}

void CTarvikListCtrl::OnDoubleClick() {
  if (!oneClickOpen || view != 0) {
    ShowQuickView();
  } else if (host) {
    // A single click on a cover already opened the quick view: the host decides what a double
    // click does here.
    host->ExecCommand(kCmdOpenFocused);
  }
}

std::string CTarvikListCtrl::GetInfoTip(int row) {
  if (row < 0 || row >= listView.GetItemCount()) return {};
  const DWORD id = listView.GetItemData(row);
  ListItem* item = itemStore.Find(id);
  if (!item) return {};
  if (!item->ValuesLoaded()) LoadSetValues(id, *item);
  std::string tip;
  for (std::uint32_t code : kTipFields) {
    if (code == 0) {
      if (!tip.empty()) tip += '\n';
      continue;
    }
    const int column = ListColumnIndexOfCode(code);
    if (column < 0) continue;
    const char* value = item->GetText(itemStore, column);
    if (!value || !*value) continue;
    if (!tip.empty()) tip += '\n';
    std::string label;
    GetViewFieldLabel(&label, ListColumn(column).labelId, database.Get(), nullptr);
    tip += label + ": " + value;
  }
  return tip;
}

void CTarvikListCtrl::OnGetDispInfo(int row, int column, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  buffer[0] = '\0';
  if (view < 1 || view > 3) return;
  if (row < 0 || row >= listView.GetItemCount()) return;
  const DWORD id = listView.GetItemData(row);
  ListItem* item = itemStore.Find(id);
  if (!item) return;
  GetCellText(id, *item, column, buffer, size);
}

}  // namespace tarvik
