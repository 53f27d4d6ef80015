// The album list control's object: identity, reference count, interface parts, the process-wide
// page state and host record lists, settings and the quick-view addresses.
#include "albumlist/list_ctrl.h"

#include "albumlist/album_list_widget.h"

#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "engine/catalog_server_app.h"
#include "plat/guard.h"
#include "plat/com/bstr.h"
#include "plat/resources/resources.h"
#include "plat/ui/message_box.h"
#include "vlmimg/image_list.h"
#include "vlmimg/ui_types.h"

namespace tarvik {

using plat::BOOL;
using plat::BSTR;
using plat::DWORD;
using plat::HRESULT;
using plat::LONG;
using plat::ULONG;

namespace {

// Window threads only, like the controls that use them.
std::map<DWORD, PageState>& PageStates() {
  // The map is built on first use and lives until the process ends. Entries of a std::map stay put
  // when others are added, so a pointer or reference to one stays good until that entry is erased
  // or the map is cleared.
  static std::map<DWORD, PageState> states;
  return states;
}

std::map<DWORD, HostRecordList>& HostLists() {
  static std::map<DWORD, HostRecordList> lists;
  return lists;
}

// Both limits are accepted: 8 and 256 pass, while 7 and 257 give the fallback. The value is
// unsigned, so a negative number stored in the profile arrives as a huge one and is turned down as
// well.
int BoundedEdge(DWORD value, int fallback) {
  return value < 8 || value > 256 ? fallback : static_cast<int>(value);
}

// Every slot of an interface part runs its body here, so that no exception leaves the control.
template <class F>
HRESULT Slot(F&& body) noexcept {
  return plat::Guarded(plat::E_OUTOFMEMORY, plat::E_FAIL, std::forward<F>(body));
}

}  // namespace

PageState* FindPageState(DWORD pageKey) {
  auto it = PageStates().find(pageKey);
  return it == PageStates().end() ? nullptr : &it->second;
}

// Unlike FindPageState, this adds an empty state for an unknown key, so a caller that only wants
// to look must use the other function.
PageState& StorePageState(DWORD pageKey) { return PageStates()[pageKey]; }

HostRecordList* FindHostRecordList(DWORD listId) {
  auto it = HostLists().find(listId);
  return it == HostLists().end() ? nullptr : &it->second;
}

// An id that is already known starts over: its old ids and tracks are dropped, but the entry stays
// in place, so earlier pointers to it now see the new, empty list.
HostRecordList& CreateHostRecordList(DWORD listId, bool hasTracks) {
  HostRecordList& list = HostLists()[listId];
  list = HostRecordList{};
  list.hasTracks = hasTracks;
  return list;
}

// Every pointer or reference that the find, store and create functions above handed out dangles
// after this.
void FreeListControlMaps() {
  HostLists().clear();
  PageStates().clear();
}

DWORD PageKeyOfAddress(std::string_view address) {
  DWORD h = 0;
  // The sum wraps at 32 bits. "ab" gives 97 * 33 + 98 = 3299. Reading bytes as unsigned char keeps
  // those above 127 from being subtracted where char is signed. Two addresses may share a key, and
  // then they share one page state.
  for (unsigned char c : address) h = h * 33 + c;
  return h;
}

std::string QuickViewTrackAddress(std::string_view base, DWORD recordId, int trackNumber) {
  char tail[64];
  // Record 0x1A2B with track 3 gives "?disc=00001a2b&track=3". The longest possible text is well
  // below 64 bytes.
  std::snprintf(tail, sizeof tail, "?disc=%08x&track=%d", static_cast<unsigned>(recordId), trackNumber);
  return std::string(base) + tail;
}

std::string QuickViewDiscsAddress(std::string_view base, std::span<const DWORD> discIds) {
  std::string address(base);
  // Without ids the base comes back unchanged, without the "&partial=1" that other results end in.
  if (discIds.empty()) return address;
  char piece[16];
  std::snprintf(piece, sizeof piece, "?disc=%08x", static_cast<unsigned>(discIds[0]));
  address += piece;
  // Longer sets name their first disc only; the page lists the rest of the set itself.
  if (discIds.size() <= 16) {
    for (std::size_t i = 1; i < discIds.size(); ++i) {
      // Ids 1 and 2 give "?disc=00000001,00000002&partial=1". The buffer holds one piece at a
      // time, so its 16 bytes need only fit the "?disc=" piece of 14 characters.
      std::snprintf(piece, sizeof piece, ",%08x", static_cast<unsigned>(discIds[i]));
      address += piece;
    }
  }
  return address + "&partial=1";
}

// A missing profile value takes the same default that AlbumListSettings declares, so the two sets
// of defaults must be changed together.
AlbumListSettings ReadAlbumListSettings() {
  AlbumListSettings s;
  s.style = static_cast<int>(ReadTarvikProfileDword(plat::TRUE, kAlbumListSection, "Style", 3));
  s.styleEx = ReadTarvikProfileDword(plat::TRUE, kAlbumListSection, "StyleEx", 65);
  s.interactiveRatings = ReadTarvikProfileDword(plat::TRUE, kAlbumListSection, "InteractiveRatings", 1) != 0;
  s.highlightSortColumn = ReadTarvikProfileDword(plat::TRUE, kAlbumListSection, "HighlightSortColumn", 0) != 0;
  s.thumbSize = BoundedEdge(ReadTarvikProfileDword(plat::TRUE, kAlbumListSection, "ThumbSize", 80), 80);
  s.smallThumbSize = BoundedEdge(ReadTarvikProfileDword(plat::TRUE, kAlbumListSection, "SmallThumbSize", 48), 48);
  return s;
}

// ---- object ----

CTarvikListCtrl::CTarvikListCtrl(plat::ServerModule* module) : module_(module) {
  // The lock is paired with the Unlock in the destructor, which keeps the module in use for as
  // long as the control exists.
  if (module_) module_->Lock();
  yesText = plat::LoadString(5166);
  noText = plat::LoadString(5167);
  mixedText = plat::LoadString(5360);
  text5191 = plat::LoadString(5191);
  // The callbacks capture the bare this pointer. That holds because listView is a member and
  // cannot outlive the control.
  listView.notify.itemChanging = [this](int row, plat::UINT oldState, plat::UINT newState) {
    return OnItemChanging(row, oldState, newState);
  };
  listView.notify.itemChanged = [this](int row, plat::UINT oldState, plat::UINT newState) {
    OnItemChanged(row, oldState, newState);
  };
}

CTarvikListCtrl::~CTarvikListCtrl() {
  // A control released without DestroyControl still stops its loader and gives back what it
  // holds of the database object; its host let go of it already (the count reached 0). The
  // reference to the host goes last, with the members: the host lives until then.
  StopThumbnailLoader();
  // The loader is stopped first, since it works in the background and must not run on while the
  // cache is being given back.
  ReleaseThumbnailCacheOfView();
  delete widget;
  if (module_) module_->Unlock();
}

plat::ComPtr<CTarvikListCtrl> CTarvikListCtrl::Create(plat::ServerModule* module) {
  plat::ComPtr<CTarvikListCtrl> control;
  // Attach takes over the reference that refs starts with. Plain assignment would add a second
  // one, and the control would never reach 0.
  control.Attach(new CTarvikListCtrl(module));
  return control;
}

// The pointer that comes back carries no reference of its own: the one taken by QueryInterface is
// released on return. The caller must hold the object by other means while using it.
CTarvikListCtrl* CTarvikListCtrl::FromUnknown(plat::IUnknown* unknown) {
  if (!unknown) return nullptr;
  plat::ComPtr<IAlbumList> list;
  if (plat::FAILED(unknown->QueryInterface(IAlbumList::kIid, reinterpret_cast<void**>(list.ReleaseAndGetAddressOf())))) {
    return nullptr;
  }
  // Only our own part answers with this vtable; another object's IAlbumList is not a control.
  auto* part = dynamic_cast<XAlbumList*>(list.Get());
  if (!part) return nullptr;
  return part->Owner();
}

HRESULT CTarvikListCtrl::QueryInterface(const plat::IID& iid, void** object) {
  if (!object) return plat::E_POINTER;
  *object = nullptr;
  // Both interface parts forward here, so a query for IUnknown gives the same pointer whichever
  // part is asked. COM clients compare that pointer to tell whether two interfaces belong to one
  // object.
  if (iid == plat::IID_IUnknown || iid == IAlbumList::kIid) {
    *object = static_cast<IAlbumList*>(&albumListPart);
  } else if (iid == IAlbumListControl::kIid) {
    *object = static_cast<IAlbumListControl*>(&controlPart);
  } else {
    return plat::E_NOINTERFACE;
  }
  AddRef();
  return plat::S_OK;
}

// Relaxed order is enough because whoever adds a reference already holds one, so the object cannot
// be ending at that moment.
ULONG CTarvikListCtrl::AddRef() { return refs.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG CTarvikListCtrl::Release() {
  // Acquire-release order makes the writes of threads that released earlier visible to the one
  // that deletes. The count is kept in a local because refs is gone after the delete.
  const ULONG left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT CreateAlbumListObject(plat::ServerModule* module, const plat::IID& iid, void** object) noexcept {
  if (!object) return plat::E_POINTER;
  *object = nullptr;
  return Slot([&] {
    // The local pointer holds the first reference and QueryInterface adds the caller's. On return
    // the local one is dropped, so an unknown iid destroys the new control and leaves *object
    // null.
    plat::ComPtr<CTarvikListCtrl> control = CTarvikListCtrl::Create(module);
    return control->QueryInterface(iid, object);
  });
}

// ---- IAlbumList part ----

using XA = CTarvikListCtrl::XAlbumList;
// The identity calls go to the owner without Slot. The part is a member of the control and has no
// count of its own; a reference to either part keeps the whole control alive.
HRESULT XA::QueryInterface(const plat::IID& iid, void** object) { return owner_->QueryInterface(iid, object); }
ULONG XA::AddRef() { return owner_->AddRef(); }
ULONG XA::Release() { return owner_->Release(); }
HRESULT XA::GetView(short* v) { return Slot([&] { return owner_->GetView(v); }); }
HRESULT XA::SetView(short v) { return Slot([&] { return owner_->SetView(v); }); }
HRESULT XA::GetColumnCount(LONG* c) { return Slot([&] { return owner_->GetColumnCount(c); }); }
HRESULT XA::Reserved6(LONG a) { return Slot([&] { return owner_->Reserved6(a); }); }
HRESULT XA::GetSortColumn(LONG* p) { return Slot([&] { return owner_->GetSortColumn(p); }); }
HRESULT XA::SetSortColumn(LONG p) { return Slot([&] { return owner_->SetSortColumn(p); }); }
HRESULT XA::GetItemIds(LONG cap, DWORD* ids, LONG* n) { return Slot([&] { return owner_->GetItemIds(cap, ids, n); }); }
HRESULT XA::GetItemTracks(LONG cap, DWORD* ids, LONG* tracks, LONG* n) {
  return Slot([&] { return owner_->GetItemTracks(cap, ids, tracks, n); });
}
HRESULT XA::ShowQuickView() { return Slot([&] { return owner_->ShowQuickView(); }); }
HRESULT XA::SelectAll() { return Slot([&] { return owner_->SelectAll(); }); }
HRESULT XA::CopyToClipboard(LONG a) { return Slot([&] { return owner_->CopyToClipboard(a); }); }
HRESULT XA::GetRecordIds(LONG cap, DWORD* ids, LONG* n) { return Slot([&] { return owner_->GetRecordIds(cap, ids, n); }); }
HRESULT XA::GetLoadedTracks(LONG cap, DWORD* ids, LONG* tracks, LONG* n) {
  return Slot([&] { return owner_->GetLoadedTracks(cap, ids, tracks, n); });
}
HRESULT XA::RemoveItems(LONG n, const DWORD* ids) { return Slot([&] { return owner_->RemoveItems(n, ids); }); }
HRESULT XA::GetListWindow(QWidget** w) { return Slot([&] { return owner_->GetListWindow(w); }); }
HRESULT XA::GetItemText(LONG p, LONG i, BSTR* t) { return Slot([&] { return owner_->GetItemText(p, i, t); }); }
HRESULT XA::Reserved19(LONG a, LONG b, LONG c) { return Slot([&] { return owner_->Reserved19(a, b, c); }); }
HRESULT XA::GetColumnTitle(LONG p, BSTR* t) { return Slot([&] { return owner_->GetColumnTitle(p, t); }); }
HRESULT XA::Reserved21(LONG a, LONG b) { return Slot([&] { return owner_->Reserved21(a, b); }); }
HRESULT XA::GetColumnWidth(LONG p, LONG* w) { return Slot([&] { return owner_->GetColumnWidth(p, w); }); }
HRESULT XA::Reserved23(LONG a, LONG b) { return Slot([&] { return owner_->Reserved23(a, b); }); }
HRESULT XA::ChooseColumns(QWidget* parent) { return Slot([&] { return owner_->ChooseColumns(parent); }); }
HRESULT XA::RefreshItems(LONG n, const DWORD* ids, LONG flags) {
  return Slot([&] { return owner_->RefreshItems(n, ids, flags); });
}
HRESULT XA::AddRecords(LONG listId, LONG n, const DWORD* ids, const LONG* tracks, plat::IUnknown* const* records) {
  return Slot([&] { return owner_->AddRecords(listId, n, ids, tracks, records); });
}
HRESULT XA::ChooseSortOrder(QWidget* parent) { return Slot([&] { return owner_->ChooseSortOrder(parent); }); }
HRESULT XA::SelectItems(LONG n, const DWORD* ids) { return Slot([&] { return owner_->SelectItems(n, ids); }); }
HRESULT XA::GetSelectionTotal(LONG kind, BSTR* t) { return Slot([&] { return owner_->GetSelectionTotal(kind, t); }); }
HRESULT XA::GetSelectedIds(LONG cap, DWORD* ids, LONG expand, LONG* n) {
  return Slot([&] { return owner_->GetSelectedIds(cap, ids, expand, n); });
}
HRESULT XA::IsSelectionAtEnd(LONG which) { return Slot([&] { return owner_->IsSelectionAtEnd(which); }); }
HRESULT XA::MoveSelection(LONG d, LONG cap, DWORD* ids, LONG* n) {
  return Slot([&] { return owner_->MoveSelection(d, cap, ids, n); });
}
HRESULT XA::Redraw() { return Slot([&] { return owner_->Redraw(); }); }
HRESULT XA::FillLayoutCombo(QComboBox* combo) { return Slot([&] { return owner_->FillLayoutCombo(combo); }); }
HRESULT XA::ApplyLayout(LONG n) { return Slot([&] { return owner_->ApplyLayout(n); }); }

// ---- embedding part ----

using XC = CTarvikListCtrl::XControl;
HRESULT XC::QueryInterface(const plat::IID& iid, void** object) { return owner_->QueryInterface(iid, object); }
ULONG XC::AddRef() { return owner_->AddRef(); }
ULONG XC::Release() { return owner_->Release(); }

HRESULT XC::CreateControl(IAlbumListSite* site, QWidget* parent, QWidget** widget) {
  // The result is cleared before anything can fail, so the caller sees null after an error and
  // also for a headless control.
  if (widget) *widget = nullptr;
  return Slot([&]() -> HRESULT {
    // A second call without a DestroyControl between them is refused. Otherwise OnCreate would
    // overwrite the widget and the host connection that are in use.
    if (owner_->created_) return plat::E_UNEXPECTED;
    if (owner_->OnCreate(site, parent) < 0) return plat::E_FAIL;
    owner_->created_ = true;
    if (widget) *widget = owner_->widget;
    return plat::S_OK;
  });
}

HRESULT XC::DestroyControl() {
  return Slot([&]() -> HRESULT {
    if (!owner_->created_) return plat::S_FALSE;
    // The flag is cleared before the teardown, so a DestroyControl that arrives while OnDestroy
    // runs answers S_FALSE instead of tearing down twice.
    owner_->created_ = false;
    owner_->OnDestroy();
    return plat::S_OK;
  });
}

HRESULT XC::SetExtent(int width, int height) {
  return Slot([&]() -> HRESULT {
    owner_->OnSetExtent(width, height);
    return plat::S_OK;
  });
}

HRESULT XC::AboutBox() { return Slot([&] { return owner_->AboutBox(); }); }

// ---- shell ----

QImage TintTypeIcons(const QImage& strip, QColor window) {
  // RGB32 stores each pixel as one QRgb, which the cast of the scan line below depends on. The
  // result is a new image and the strip stays as it was.
  QImage tinted = strip.convertToFormat(QImage::Format_RGB32);
  const int c[3] = {window.red(), window.green(), window.blue()};
  for (int y = 0; y < tinted.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(tinted.scanLine(y));
    for (int x = 0; x < tinted.width(); ++x) {
      const QRgb p = line[x];
      // Pure magenta is the transparent colour and stays as it is.
      if (qRed(p) == 255 && qGreen(p) == 0 && qBlue(p) == 255) continue;
      const int in[3] = {qRed(p), qGreen(p), qBlue(p)};
      int out[3];
      // With a white window (c = 255), black becomes 127 + 0 = 127 and white becomes 127 + 127 =
      // 254, so dark icons come out pale. With a black window every channel becomes 0.
      for (int k = 0; k < 3; ++k) out[k] = std::min(255, c[k] / 2 + in[k] * c[k] / 512);
      line[x] = qRgb(out[0], out[1], out[2]);
    }
  }
  return tinted;
}

namespace {

constexpr vlmimg::COLORREF kMagenta = 0xFF00FF;

QColor WindowColour() {
  const vlmimg::COLORREF c = vlmimg::GetSysColor(vlmimg::COLOR_WINDOW);
  // A COLORREF keeps red in its lowest byte and blue in the third, the reverse of QRgb, hence the
  // shifts.
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

std::unique_ptr<vlmimg::ImageList> MakeImageList(int width, int height, const QImage& strip) {
  auto list = std::make_unique<vlmimg::ImageList>();
  list->Create(width, height);
  // A picture that could not be loaded leaves the list empty but present, so callers get an object
  // in either case.
  if (!strip.isNull()) list->Add(strip, kMagenta);
  return list;
}

}  // namespace

void CTarvikListCtrl::MakeImageLists() {
  sortArrows = MakeImageList(9, 8, vlmimg::LoadPictureResource("BITMAP", 205));
  expandGlyphs = MakeImageList(14, 14, vlmimg::LoadPictureResource("BITMAP", 128));
  const QImage icons = vlmimg::LoadPictureResource("BITMAP", 204);
  QImage tinted = icons.isNull() ? QImage() : TintTypeIcons(icons, WindowColour());
  typeIcons = MakeImageList(16, 16, tinted.isNull() ? icons : tinted);
}

int CTarvikListCtrl::OnCreate(IAlbumListSite* pageSite, QWidget* parent) {
  site = plat::ComPtr<IAlbumListSite>(pageSite);
  parentWidget = parent;
  if (parent) {
    widget = new AlbumListWidget(this, parent);
    // The size is set before the list is created, because ClientSize answers with the widget's
    // size once there is a widget.
    widget->resize(parent->size());
    extent = widget->size();
  }
  const AlbumListSettings settings = ReadAlbumListSettings();
  thumbSize = settings.thumbSize;
  smallThumbSize = settings.smallThumbSize;
  MakeImageLists();
  // The connection comes before the list so that host and database are already set when
  // CreateListView runs. AttachControl comes last, so the host receives a control whose list has
  // been created.
  ConnectHost();
  CreateListView(-1, nullptr);
  if (host) host->AttachControl(static_cast<IAlbumList*>(&albumListPart));
  return 0;
}

void CTarvikListCtrl::ConnectHost() {
  // Old connections are dropped first, so each early return below leaves both pointers null, and
  // the control then goes on without a host.
  host.Reset();
  database.Reset();
  if (!site) return;
  plat::ComPtr<plat::IUnknown> external;
  if (plat::FAILED(site->GetExternal(external.ReleaseAndGetAddressOf())) || !external) return;
  plat::ComPtr<ICatalogHost> pageHost;
  if (plat::FAILED(external->QueryInterface(ICatalogHost::kIid, reinterpret_cast<void**>(pageHost.ReleaseAndGetAddressOf()))) ||
      !pageHost) {
    return;
  }
  host = pageHost;
  plat::ComPtr<ICatalogDatabase> db;
  // A host that gives no database is still kept: host is set while database stays null, so each
  // must be tested on its own.
  if (plat::SUCCEEDED(host->GetDatabase(db.ReleaseAndGetAddressOf())) && db) database = db;
}

void CTarvikListCtrl::OnSetExtent(int width, int height) {
  extent = QSize(std::max(0, width), std::max(0, height));
  if (widget) {
    // The widget's resize event gives the list its new client size.
    widget->resize(extent);
  } else if (listView.IsWindow()) {
    // This is the headless case. Before the list exists only extent is recorded, and ClientSize
    // reports it later.
    listView.SetClientSize(extent);
  }
}

HRESULT CTarvikListCtrl::AboutBox() {
  plat::MessageBox(widget, plat::LoadString(127), plat::LoadString(126), plat::MB_OK);
  return plat::S_OK;
}

HRESULT CTarvikListCtrl::Reserved6(LONG) { return plat::S_OK; }
HRESULT CTarvikListCtrl::Reserved19(LONG, LONG, LONG) { return plat::S_OK; }
HRESULT CTarvikListCtrl::Reserved21(LONG, LONG) { return plat::S_OK; }
HRESULT CTarvikListCtrl::Reserved23(LONG, LONG) { return plat::S_OK; }

void CTarvikListCtrl::SetHostStatus(const std::string* text) {
  // Leaving early also avoids allocating a text that no one would take over and free.
  if (!host) return;
  // The text belongs to the host after the call.
  host->SetStatusText(text ? plat::SysAllocStringUtf8(*text) : nullptr, 0);
}

QSize CTarvikListCtrl::ClientSize() const {
  if (widget) {
    // The rows area plus the header strip: the list's whole client area.
    return widget->size();
  }
  return extent;
}

// ---- dropping onto rows ----

void CTarvikListCtrl::ClearDropHighlight() {
  // The mask limits the change to the drop highlight, so selection and focus of the row are
  // untouched. A dropRow of -1 means that no row is highlighted.
  if (dropRow >= 0) listView.SetItemState(dropRow, 0, LVIS_DROPHILITED);
  dropRow = -1;
}

DWORD CTarvikListCtrl::OnDragOver(const QMimeData* data, QPoint point) {
  const int row = listView.HitTest(point);
  // At most one row is highlighted at a time: the old one is cleared when the pointer reaches
  // another row or leaves the rows (row is -1).
  if (dropRow >= 0 && dropRow != row) ClearDropHighlight();
  if (row < 0) return DROPEFFECT_NONE;
  listView.SetItemState(row, LVIS_DROPHILITED, LVIS_DROPHILITED);
  dropRow = row;
  if (!host) return DROPEFFECT_NONE;
  DWORD effect = DROPEFFECT_NONE;
  // An effect written by a call that failed is ignored, and one never written stays
  // DROPEFFECT_NONE, so the drop is refused in both cases.
  if (plat::FAILED(host->DragOverItem(listView.GetItemData(row), data, &effect))) return DROPEFFECT_NONE;
  return effect;
}

void CTarvikListCtrl::OnDragLeave() { ClearDropHighlight(); }

bool CTarvikListCtrl::OnDrop(const QMimeData* data, QPoint point) {
  ClearDropHighlight();
  const int row = listView.HitTest(point);
  if (row < 0 || !host) return false;
  // Only S_OK counts as a drop. Another success code such as S_FALSE is reported as not taken.
  return host->DropOnItem(listView.GetItemData(row), data) == plat::S_OK;
}

DWORD CTarvikListCtrl::OnDragScroll(QPoint point) {
  const int row = listView.HitTest(point);
  // Over the top visible row the list moves up one step; in the lowest 12 pixels it moves down
  // one. With a height of 200 that zone starts at y = 188, and it works below the last row too.
  if (row >= 0 && row == listView.GetTopIndex()) {
    listView.Scroll(-1);
  } else if (point.y() >= listView.ClientSize().height() - 12) {
    listView.Scroll(1);
  }
  return DROPEFFECT_NONE;
}

// Entering needs no setup of its own, as the control's OnDragOver keeps its state in dropRow.
DWORD CAlbumListDropTarget::OnDragEnter(const QMimeData* data, QPoint point) { return control_->OnDragOver(data, point); }
DWORD CAlbumListDropTarget::OnDragOver(const QMimeData* data, QPoint point) { return control_->OnDragOver(data, point); }
void CAlbumListDropTarget::OnDragLeave() { control_->OnDragLeave(); }
bool CAlbumListDropTarget::OnDrop(const QMimeData* data, QPoint point) { return control_->OnDrop(data, point); }
DWORD CAlbumListDropTarget::OnDragScroll(QPoint point) { return control_->OnDragScroll(point); }

// ---- header geometry ----

int CAlbumHeaderCtrl::PositionAt(int x) const {
  const ListViewModel& list = control_->listView;
  // Subtracting the scroll offset gives window coordinates. With widths 100 and 50 scrolled by 30,
  // the columns cover -30 to 69 and 70 to 119.
  int left = -list.ScrollX();
  for (int position = 0; position < list.GetColumnCount(); ++position) {
    const int width = list.GetColumnWidth(list.ColumnAtPosition(position));
    // The right edge belongs to the next column, so a column of width 0 never matches.
    if (x >= left && x < left + width) return position;
    left += width;
  }
  return -1;
}

int CAlbumHeaderCtrl::BoundaryAt(int x) const {
  const ListViewModel& list = control_->listView;
  const int count = list.GetColumnCount();
  if (count == 0) return -1;
  int edge = -list.ScrollX();
  int nearest = 0;
  int distance = std::abs(x - edge);
  for (int position = 0; position < count; ++position) {
    edge += list.GetColumnWidth(list.ColumnAtPosition(position));
    // There is one more boundary than columns. Widths 100 and 50 give edges 0, 100 and 150, so x =
    // 60 answers 1. The strict comparison keeps the left one on a tie: x = 50 answers 0.
    if (std::abs(x - edge) < distance) {
      distance = std::abs(x - edge);
      nearest = position + 1;
    }
  }
  return nearest;
}

int CAlbumHeaderCtrl::DropPositionAt(int from, int x) const {
  const int boundary = BoundaryAt(x);
  // Answering from means no move, and MoveColumn turns down equal positions.
  if (boundary < 0 || from < 0 || from >= control_->listView.GetColumnCount()) return from;
  // The boundaries on either side of the dragged column both leave it where it is.
  return boundary > from ? boundary - 1 : boundary;
}

bool CAlbumHeaderCtrl::MoveColumn(int from, int to) {
  ListViewModel& list = control_->listView;
  const int count = list.GetColumnCount();
  if (from < 0 || from >= count || to < 0 || to >= count || from == to) return false;
  std::vector<int> order = list.GetColumnOrder();
  const int index = order[static_cast<std::size_t>(from)];
  // The column is taken out first, so to is its final position. Moving 0 to 2 in [0, 1, 2, 3]
  // gives [1, 2, 3] and then [1, 2, 0, 3]. The last position is the end of the shortened list,
  // which insert accepts.
  order.erase(order.begin() + from);
  order.insert(order.begin() + to, index);
  // The control is told only after the list has accepted the order, so a refused move has no
  // further effect.
  if (!list.SetColumnOrder(order)) return false;
  control_->OnColumnsReordered();
  return true;
}

int CAlbumHeaderCtrl::DividerAt(int x) const {
  const ListViewModel& list = control_->listView;
  // Only right edges count as dividers, so the left edge of the first column is not one. With
  // widths 100 and 0 both edges lie at 100, and x = 98 answers position 1.
  int right = -list.ScrollX();
  int found = -1;
  for (int position = 0; position < list.GetColumnCount(); ++position) {
    right += list.GetColumnWidth(list.ColumnAtPosition(position));
    // The last divider within reach wins, so that a column dragged to width 0 can be widened.
    if (x >= right - 4 && x <= right + 4) found = position;
  }
  return found;
}

}  // namespace tarvik
