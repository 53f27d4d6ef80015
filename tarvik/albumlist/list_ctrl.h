#pragma once
// The album list control: a COM-lite object ("Tarvik.AlbumList.1") that shows the records of the
// catalog page it sits on as rows of discs, disc sets or tracks. Its host page reaches it through
// IAlbumList; the control reaches the page through IAlbumListSite (the page's address, navigation
// and the page's host object) and the host object through ICatalogHost.
//
// The behaviour lives here and in CAlbumListView (list_view.h), both headless; AlbumListWidget
// (album_list_widget.h) is the thin Qt view that a control made with a parent widget shows.
//
// Threads: everything runs on the window thread of the control, except what the thumbnail loader
// reads under `lock` (loaderThread).
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_set>
#include <unordered_map>
#include <vector>

#include "albumlist/column_layout.h"
#include "albumlist/item_store.h"
#include "albumlist/list_view.h"
#include "plat/com/bstr.h"
#include "plat/com/com_object.h"
#include "plat/com/com_ptr.h"
#include "plat/com/guid.h"
#include "plat/com/hresult.h"
#include "plat/com/unknown.h"
#include "plat/types.h"
#include "tarvik/catalog_database_interfaces.h"
#include "views/catalog_request.h"

class QComboBox;
class QCursor;
class QMimeData;
class QPainter;
class QWidget;

namespace vlmimg {
class ImageList;
}

namespace tarvik {

class CThumbnailCache;
class CTKDatabase;
class CWalkedRecord;
class AlbumListWidget;
class ThumbnailLoader;
class ThumbnailNotifyWindow;
struct ListPaintState;

// ---- COM identity ----
inline constexpr plat::CLSID CLSID_TarvikAlbumList = plat::MakeGuid("{AB005629-0AFA-11D5-BCE6-082201440300}");
inline constexpr char kAlbumListProgId[] = "Tarvik.AlbumList.1";
inline constexpr char kAlbumListTypeName[] = "Tarvik.AlbumList Control";

// ---- The page the control sits on ----
// What the page in the host gives the control: its address, navigation in the page's own window,
// and the page's host object (which answers ICatalogHost).
struct IAlbumListSite : plat::IUnknown {
  static constexpr plat::IID kIid = plat::MakeGuid("{F3225504-19D3-4B7F-9894-FA14A0F669E6}");
  // The page's address; the caller frees the BSTR.
  virtual plat::HRESULT GetUrl(plat::BSTR* url) = 0;                  // 3
  // Shows the address in the page's window. The BSTR stays the caller's.
  virtual plat::HRESULT Navigate(plat::BSTR url) = 0;                 // 4
  // The page's host object, or E_NOINTERFACE when the page has none.
  virtual plat::HRESULT GetExternal(plat::IUnknown** external) = 0;   // 5

 protected:
  ~IAlbumListSite() = default;
};

// ---- The page's host object ----
// Effects are DROPEFFECT_* (list_view.h). Dragged data is the Qt data of the drag.
struct ICatalogHost : plat::IUnknown {
  static constexpr plat::IID kIid = plat::MakeGuid("{B451E230-0C5A-11D5-BCE6-A1C0B3D0E5E6}");
  virtual plat::HRESULT GetDatabase(ICatalogDatabase** database) = 0;                       // 3
  virtual plat::HRESULT AttachControl(plat::IUnknown* control) = 0;                         // 4
  virtual plat::HRESULT DetachControl(plat::IUnknown* control) = 0;                         // 5
  virtual plat::HRESULT OnContextMenu(const QPoint* screenPosition) = 0;                    // 6
  virtual plat::HRESULT DragOverItem(plat::DWORD itemData, const QMimeData* data, plat::DWORD* effect) = 0;  // 7
  virtual plat::HRESULT DropOnItem(plat::DWORD itemData, const QMimeData* data) = 0;        // 8
  // The text (or null: clear the status) belongs to the host after the call.
  virtual plat::HRESULT SetStatusText(plat::BSTR text, plat::LONG reserved) = 0;            // 9
  virtual plat::HRESULT ShouldRestorePageState(plat::BOOL* restore) = 0;                    // 10
  virtual plat::HRESULT ExecCommand(plat::LONG command) = 0;                                // 11
  virtual plat::HRESULT OnSelectionChanged() = 0;                                           // 12
  // S_OK: the record (or its track; -1 for the record) is marked.
  virtual plat::HRESULT IsItemMarked(plat::DWORD recordId, plat::LONG track) = 0;           // 13
  // S_OK allows the quick view.
  virtual plat::HRESULT CanShowQuickView() = 0;                                             // 14
  virtual plat::HRESULT SetRating(plat::DWORD recordId, plat::LONG track, plat::LONG rating) = 0;  // 15
  // The named-layout blob, malloc'ed; the control frees it with free().
  virtual plat::HRESULT GetLayouts(plat::BYTE** buffer, plat::DWORD* size) = 0;             // 16
  virtual plat::HRESULT SetLayouts(const plat::BYTE* buffer, plat::DWORD size) = 0;         // 17

 protected:
  ~ICatalogHost() = default;
};

// ---- The control's interface for its page ----
// Positions are display positions of columns (left to right); items are row indexes.
struct IAlbumList : plat::IUnknown {
  static constexpr plat::IID kIid = plat::MakeGuid("{B01E3B61-59CB-4F6F-8259-91E369AE0D25}");
  virtual plat::HRESULT GetView(short* view) = 0;                                            // 3
  virtual plat::HRESULT SetView(short view) = 0;                                             // 4
  virtual plat::HRESULT GetColumnCount(plat::LONG* count) = 0;                               // 5
  virtual plat::HRESULT Reserved6(plat::LONG unused) = 0;                                    // 6
  virtual plat::HRESULT GetSortColumn(plat::LONG* position) = 0;                             // 7
  virtual plat::HRESULT SetSortColumn(plat::LONG position) = 0;                              // 8
  virtual plat::HRESULT GetItemIds(plat::LONG capacity, plat::DWORD* ids, plat::LONG* count) = 0;  // 9
  virtual plat::HRESULT GetItemTracks(plat::LONG capacity, plat::DWORD* ids, plat::LONG* tracks,
                                      plat::LONG* count) = 0;                                // 10
  virtual plat::HRESULT ShowQuickView() = 0;                                                 // 11
  virtual plat::HRESULT SelectAll() = 0;                                                     // 12
  virtual plat::HRESULT CopyToClipboard(plat::LONG unused) = 0;                              // 13
  virtual plat::HRESULT GetRecordIds(plat::LONG capacity, plat::DWORD* ids, plat::LONG* count) = 0;  // 14
  virtual plat::HRESULT GetLoadedTracks(plat::LONG capacity, plat::DWORD* ids, plat::LONG* tracks,
                                        plat::LONG* count) = 0;                              // 15
  virtual plat::HRESULT RemoveItems(plat::LONG count, const plat::DWORD* ids) = 0;           // 16
  virtual plat::HRESULT GetListWindow(QWidget** window) = 0;                                 // 17
  virtual plat::HRESULT GetItemText(plat::LONG position, plat::LONG item, plat::BSTR* text) = 0;  // 18
  virtual plat::HRESULT Reserved19(plat::LONG a, plat::LONG b, plat::LONG c) = 0;            // 19
  virtual plat::HRESULT GetColumnTitle(plat::LONG position, plat::BSTR* title) = 0;          // 20
  virtual plat::HRESULT Reserved21(plat::LONG a, plat::LONG b) = 0;                          // 21
  virtual plat::HRESULT GetColumnWidth(plat::LONG position, plat::LONG* width) = 0;          // 22
  virtual plat::HRESULT Reserved23(plat::LONG a, plat::LONG b) = 0;                          // 23
  virtual plat::HRESULT ChooseColumns(QWidget* parent) = 0;                                  // 24
  virtual plat::HRESULT RefreshItems(plat::LONG count, const plat::DWORD* ids, plat::LONG flags) = 0;  // 25
  // records[k] answers ICatalogRecord; the caller keeps its references. tracks (1-based) is null
  // for an album list.
  virtual plat::HRESULT AddRecords(plat::LONG listId, plat::LONG count, const plat::DWORD* ids,
                                   const plat::LONG* tracks, plat::IUnknown* const* records) = 0;  // 26
  virtual plat::HRESULT ChooseSortOrder(QWidget* parent) = 0;                                // 27
  virtual plat::HRESULT SelectItems(plat::LONG count, const plat::DWORD* ids) = 0;           // 28
  virtual plat::HRESULT GetSelectionTotal(plat::LONG kind, plat::BSTR* total) = 0;           // 29
  virtual plat::HRESULT GetSelectedIds(plat::LONG capacity, plat::DWORD* ids, plat::LONG expand,
                                       plat::LONG* count) = 0;                               // 30
  virtual plat::HRESULT IsSelectionAtEnd(plat::LONG which) = 0;                              // 31
  virtual plat::HRESULT MoveSelection(plat::LONG direction, plat::LONG capacity, plat::DWORD* ids,
                                      plat::LONG* count) = 0;                                // 32
  virtual plat::HRESULT Redraw() = 0;                                                        // 33
  virtual plat::HRESULT FillLayoutCombo(QComboBox* combo) = 0;                               // 34
  virtual plat::HRESULT ApplyLayout(plat::LONG n) = 0;                                       // 35

 protected:
  ~IAlbumList() = default;
};

// ---- Embedding ----
// How a host places the control on its page: CreateControl connects to the page through the site,
// creates the list and, with a parent widget, builds the control's widget inside that parent (a
// child, never a window of its own). Without a parent the control works headless.
struct IAlbumListControl : plat::IUnknown {
  static constexpr plat::IID kIid = plat::MakeGuid("{CBE81275-A258-4118-869F-DA837541CD86}");
  virtual plat::HRESULT CreateControl(IAlbumListSite* site, QWidget* parent, QWidget** widget) = 0;  // 3
  // Tears the control down (detaches from the host); the widget is deleted.
  virtual plat::HRESULT DestroyControl() = 0;                                                 // 4
  // The control's size changed.
  virtual plat::HRESULT SetExtent(int width, int height) = 0;                                 // 5
  virtual plat::HRESULT AboutBox() = 0;                                                       // 6

 protected:
  ~IAlbumListControl() = default;
};

inline constexpr plat::IID IID_IAlbumList = IAlbumList::kIid;
inline constexpr plat::IID IID_ICatalogHost = ICatalogHost::kIid;
inline constexpr plat::IID IID_IAlbumListSite = IAlbumListSite::kIid;
inline constexpr plat::IID IID_IAlbumListControl = IAlbumListControl::kIid;

// ---- Process-wide state of the list controls (window threads only) ----
// A page's remembered selection, focus and view, by the hash of the page address.
struct PageState {
  std::vector<plat::DWORD> selected;  // item data of the selected rows, in list order
  plat::DWORD focused = 0;            // item data of the focused row, 0 for none
  int view = 0;
};
// The record list a host made (search results), by list id.
struct HostRecordList {
  bool hasTracks = false;
  std::vector<plat::DWORD> ids;
  std::vector<plat::DWORD> tracks;  // 1-based, one per id, only with tracks
};
// Null when there is none.
PageState* FindPageState(plat::DWORD pageKey);
PageState& StorePageState(plat::DWORD pageKey);
HostRecordList* FindHostRecordList(plat::DWORD listId);
HostRecordList& CreateHostRecordList(plat::DWORD listId, bool hasTracks);
// Empties both maps. FreeListControlGlobals (library unload) calls it.
void FreeListControlMaps();
void FreeListControlGlobals();

// The field-code hash of a text (h = h * 33 + c over its bytes), the page key of an address.
plat::DWORD PageKeyOfAddress(std::string_view address);

// The quick-view address of a row: base "?disc=%08x&track=%d" for a track, the members of a set
// ("?disc=a,b,c&partial=1"; only the first when it has more than 16), "?disc=%08x&partial=1" for a
// single disc.
std::string QuickViewTrackAddress(std::string_view base, plat::DWORD recordId, int trackNumber);
std::string QuickViewDiscsAddress(std::string_view base, std::span<const plat::DWORD> discIds);

// Settings of the control ("AlbumList" section of the library's profile, current user).
struct AlbumListSettings {
  int style = 3;
  plat::DWORD styleEx = 65;
  plat::BOOL interactiveRatings = plat::TRUE;
  plat::BOOL highlightSortColumn = plat::FALSE;
  int thumbSize = 80;
  int smallThumbSize = 48;
};
AlbumListSettings ReadAlbumListSettings();

// The media-type icons tinted toward the window colour: every channel p of a pixel that is not
// pure magenta becomes c / 2 + p * c / 512 (c: the window colour's channel), at most 255.
QImage TintTypeIcons(const QImage& strip, QColor window);

class CTarvikListCtrl {
 public:
  // A new control (one reference, owned by the caller). Its interfaces share one count.
  static plat::ComPtr<CTarvikListCtrl> Create(plat::ServerModule* module = nullptr);
  // The control behind one of its interfaces, or null for someone else's object.
  static CTarvikListCtrl* FromUnknown(plat::IUnknown* unknown);

  plat::HRESULT QueryInterface(const plat::IID& iid, void** object);
  plat::ULONG AddRef();
  plat::ULONG Release();
  IAlbumList* AlbumList() { return &albumListPart; }

  CTarvikListCtrl(const CTarvikListCtrl&) = delete;
  CTarvikListCtrl& operator=(const CTarvikListCtrl&) = delete;

  // ======== control shell and host connection (E) — list_ctrl.cpp
  // WM_CREATE: settings, image lists, host connection, list creation, AttachControl. Answers
  // -1 when the window cannot be made.
  int OnCreate(IAlbumListSite* site, QWidget* parent);
  void ConnectHost();
  // The control's size changed: the list follows.
  void OnSetExtent(int width, int height);
  plat::HRESULT AboutBox();
  // The widget the control shows inside its host's parent, or null when headless.
  AlbumListWidget* Widget() const { return widget; }
  IAlbumListSite* Site() const { return site.Get(); }
  // Drop target calls (forwarded by CAlbumListDropTarget).
  plat::DWORD OnDragOver(const QMimeData* data, QPoint point);
  void OnDragLeave();
  bool OnDrop(const QMimeData* data, QPoint point);
  plat::DWORD OnDragScroll(QPoint point);
  // Reserved interface slots: S_OK, nothing happens.
  plat::HRESULT Reserved6(plat::LONG unused);
  plat::HRESULT Reserved19(plat::LONG a, plat::LONG b, plat::LONG c);
  plat::HRESULT Reserved21(plat::LONG a, plat::LONG b);
  plat::HRESULT Reserved23(plat::LONG a, plat::LONG b);
  // Sends a status text to the host (null clears it).
  void SetHostStatus(const std::string* text);
  // The list's client size: the widget's, or the extent of a headless control.
  QSize ClientSize() const;
  void MakeImageLists();
  void ClearDropHighlight();

  // ======== creating and loading the list view (E) — list_ctrl_load.cpp
  // view -1: none given; layout null: the view's saved layout.
  void CreateListView(int view, const ColumnLayout* layout);
  int ReadPageRequest();
  void GetPageRecordIds(int kind, const CatalogRequest& pageRequest);
  void PopulateRows(int kind, const CatalogRequest* pageRequest, std::span<const plat::DWORD> restoreIds,
                    plat::DWORD focusId);
  int BuildDiscRows();
  // The items of a page that lists the whole catalog, read in one walk of its buckets (empty
  // when the page is smaller or the database is not the engine's); with pageIdsFromWalk, the
  // page's ids listed by the same walk.
  // Answers true when the items went straight into the store (`loaded` then stays empty).
  // *storedItems then gets the stored item of each id of pageRecords, in its order (empty when
  // the walk was not whole).
  bool LoadDiscItemsInOneWalk(std::unordered_map<plat::DWORD, std::unique_ptr<ListItem>>* loaded,
                              std::vector<ListItem*>* storedItems);
  // The items of the page's records that `loaded` lacks (a smaller page, a record the walk missed).
  void LoadMissingDiscItems(std::unordered_map<plat::DWORD, std::unique_ptr<ListItem>>* loaded);
  int BuildTrackRows();
  // ids and keys of equal length (key 0: a disc that belongs to no set); rows gets the row ids;
  // answers their number.
  int GroupDiscSets(std::span<const plat::DWORD> ids, std::span<const plat::DWORD> keys,
                    std::vector<plat::DWORD>& rows);
  void CollapseAllGroups();
  // Creates the list view (headless model) with the view's style, and the widget's state.
  void CreateListWindow(int newView);
  // Inserts the columns of `columns`/`widths`/`columnCount` into the list view.
  void InsertListColumns();
  // The thumbnail cache of the view's edge (views 0 and 3), taken from the database object.
  void AcquireThumbnailCacheForView();
  void ReleaseThumbnailCacheOfView();
  // The record ids of a query page's terms (the intersection of the terms' id lists).
  std::vector<plat::DWORD> QueryRecordIds(const CatalogRequest& pageRequest);
  // Drops the rows' items and the page's item list (the selection cache goes stale).
  void ResetRows();

  // ======== host record lists and row updates (E) — list_ctrl_host_lists.cpp
  plat::HRESULT AddRecords(plat::LONG listId, plat::LONG count, const plat::DWORD* ids, const plat::LONG* tracks,
                           plat::IUnknown* const* records);
  plat::HRESULT RemoveItems(plat::LONG count, const plat::DWORD* ids);
  plat::HRESULT RefreshItems(plat::LONG count, const plat::DWORD* ids, plat::LONG flags);
  plat::HRESULT Redraw();
  // Invalidates the visible rows whose item data is in either set, then updates the window.
  void RepaintRowsOf(std::span<const plat::DWORD> ids, std::span<const plat::DWORD> more);
  // The record of a track row (its entry of pageRecords), 0 when there is none.
  plat::DWORD TrackRowRecord(plat::DWORD rowId) const;
  // RemoveItems on a track page.
  void RemoveTrackRows(const std::unordered_set<plat::DWORD>& gone);

  // ======== quick view, double click and row tips (E) — list_ctrl_quick_view.cpp
  plat::HRESULT ShowQuickView();
  // The address the quick view of the focused row goes to; empty when there is none.
  std::string QuickViewAddress();
  void OnDoubleClick();
  // The info tip of a row (thumbnail view).
  std::string GetInfoTip(int row);
  // The text of a cell (report views), written into `buffer` of `size` bytes.
  void OnGetDispInfo(int row, int column, char* buffer, int size);

  // ======== row values (D) — list_ctrl_values.cpp
  plat::BOOL CreateItem(plat::DWORD rowId, ListItem& item);
  void LoadAlbumItem(ICatalogRecord* record, ListItem& item);
  void LoadTrackItem(ICatalogRecord* record, int trackIndex, ListItem& item, plat::BOOL* keep);
  void ReloadItem(plat::DWORD rowId, ListItem& item);
  void LoadAlbumValues(ICatalogRecord* record, ListItem& item);
  void LoadAlbumValues(CWalkedRecord& record, ListItem& item);
  void LoadTrackValues(ICatalogRecord* record, int trackIndex, ListItem& item, plat::BOOL* keep);
  // The loaded side flags of the last record are forgotten (its record may have changed).
  void ForgetRowValueCaches() { trackSides_.Forget(); }

 private:
  // The record a row shows (its track index in *trackIndex, -1 for disc rows), or null.
  plat::ComPtr<ICatalogRecord> OpenRowRecord(plat::DWORD rowId, int* trackIndex);
  // Rows loaded while a paint runs share one database batch, which the paint closes.
  void OpenPaintBatch();
  TrackSideCache trackSides_;

 public:

  // ======== cell text, set values and value formatting (D) — list_ctrl_values.cpp
  void GetCellText(plat::DWORD itemData, ListItem& item, int column, char* buffer, int size);
  void FormatValue(std::int32_t value, std::uint32_t code, char* buffer, int size, plat::BOOL longUnits);
  void LoadSetValues(plat::DWORD itemData, ListItem& item);

  // ======== selection and record queries (D) — list_ctrl_selection.cpp
  plat::HRESULT GetItemIds(plat::LONG capacity, plat::DWORD* ids, plat::LONG* count);
  plat::HRESULT GetItemTracks(plat::LONG capacity, plat::DWORD* ids, plat::LONG* tracks, plat::LONG* count);
  plat::HRESULT SelectAll();
  plat::HRESULT CopyToClipboard(plat::LONG unused);
  plat::HRESULT GetRecordIds(plat::LONG capacity, plat::DWORD* ids, plat::LONG* count);
  plat::HRESULT GetLoadedTracks(plat::LONG capacity, plat::DWORD* ids, plat::LONG* tracks, plat::LONG* count);
  plat::HRESULT SelectItems(plat::LONG count, const plat::DWORD* ids);
  plat::HRESULT GetSelectionTotal(plat::LONG kind, plat::BSTR* total);
  plat::HRESULT GetSelectedIds(plat::LONG capacity, plat::DWORD* ids, plat::LONG expand, plat::LONG* count);
  plat::HRESULT IsSelectionAtEnd(plat::LONG which);
  plat::HRESULT MoveSelection(plat::LONG direction, plat::LONG capacity, plat::DWORD* ids, plat::LONG* count);
  void BuildSelectionCache();
  // TRUE when the selection is one entry or discs of one set; *group gets the set's row id (0).
  plat::BOOL GetSelectionGroup(plat::DWORD* group);
  void SelectRowOnly(int row);
  std::vector<plat::DWORD> TrackItemsToRecordIds(std::span<const plat::DWORD> trackItems) const;
  // Stale selection cache: the array is dropped and the count is -1.
  void InvalidateSelectionCache();
  // LVN_ITEMCHANGED of the list view.
  void OnItemChanged(int row, plat::UINT oldState, plat::UINT newState);

 private:
  // Whether a row is the group row `group` or one of its member rows.
  bool IsRowOfGroup(int row, plat::DWORD group) const;
  int FirstSelectedRow() const;

 public:

  // ======== thumbnail cache and loader (F) — thumbnail_loader.cpp
  void StartThumbnailLoader();
  plat::BOOL StopThumbnailLoader();
  void GetThumbnailFrame(QRect& rect) const;
  void OnThumbnailProgress(int row, int percent);
  // The loader's question for the first disc of a set row (0 without members).
  plat::DWORD OnFirstDiscOfSet(plat::DWORD groupRowId);
  // The window the loader posts its progress to (made on the control's thread at the first start).
  struct ThumbnailNotifyDeleter {
    void operator()(ThumbnailNotifyWindow* window) const;
  };
  std::unique_ptr<ThumbnailNotifyWindow, ThumbnailNotifyDeleter> thumbnailNotify_;
  // The control's message window (loader progress and the control's timers), made on first need;
  // null when the process has no handles left.
  ThumbnailNotifyWindow* NotifyWindow();

  // ======== painting (F) — list_ctrl_paint.cpp
  // One report row (WM_DRAWITEM); nothing happens without a paint state.
  void OnDrawItem(QPainter& painter, int row, const QRect& bounds);
  plat::BOOL IsRowMarked(plat::DWORD itemData);
  int GetTypeIcon(plat::DWORD itemData);
  // LVN_ITEMCHANGING reflected to the list view: answers whether the change may happen.
  bool OnItemChanging(int row, plat::UINT oldState, plat::UINT newState);

  // ======== input, sets and interactive ratings (F) — list_ctrl_input.cpp
  int RatingFromPoint(int row, int column, QPoint point);
  void OnSetFocus();
  void OnTimer(int timerId);
  // The stars of a rating cell preview the value under the pointer: begin, update, and end (TRUE
  // when the end wrote the rating).
  void BeginRatingPreview(int row, int column, QPoint point);
  void UpdateRatingPreview(int row, int column, QPoint point);
  plat::BOOL EndRatingPreview(int row, int column, bool write);
  // The host's rating of the row's record, track or every disc of its set.
  void WriteRating(int row, int value);
  // Timers of the control's message window: the hover timer goes to the list view, the rest here.
  void SetControlTimer(int id, int milliseconds);
  void KillControlTimer(int id);
  // The box of the row's cover that a single click opens (views 0 and 3), or an empty rectangle.
  QRect CoverBoxOfRow(int row) const;

  // ======== views, columns, sorting and layouts (G) — list_ctrl_views.cpp
  plat::HRESULT GetView(short* view);
  plat::HRESULT SetView(short view);
  plat::HRESULT GetColumnCount(plat::LONG* count);
  plat::HRESULT GetSortColumn(plat::LONG* position);
  plat::HRESULT SetSortColumn(plat::LONG position);
  plat::HRESULT GetListWindow(QWidget** window);
  plat::HRESULT GetItemText(plat::LONG position, plat::LONG item, plat::BSTR* text);
  plat::HRESULT GetColumnTitle(plat::LONG position, plat::BSTR* title);
  plat::HRESULT GetColumnWidth(plat::LONG position, plat::LONG* width);
  plat::HRESULT ChooseColumns(QWidget* parent);
  plat::HRESULT ChooseSortOrder(QWidget* parent);
  plat::HRESULT FillLayoutCombo(QComboBox* combo);
  plat::HRESULT ApplyLayout(plat::LONG n);
  // Applies a layout's columns (columns, widths, columnCount) and asks the store for them and the
  // view's extra columns.
  void ApplyLayoutColumns(const ColumnLayout& layout);
  // Applies a layout's sort keys and asks the store for their columns.
  void ApplyLayoutSortKeys(const ColumnLayout& layout);
  // LVN_COLUMNCLICK on a column index.
  void OnColumnClick(int column);
  void Resort();
  // Context menu at a screen position (header or rows).
  void OnContextMenu(QPoint screenPosition);
  void OnCommand(int commandId);
  // A header divider was dragged: the column's new width.
  void OnColumnResized(int column, int width);
  // The user dragged a column to another display position.
  void OnColumnsReordered();
  void DestroyListWindow();
  void RememberPageState();
  void SaveCurrentColumnLayout();
  void SaveSortKeys();
  // WM_DESTROY of the control.
  void OnDestroy();
  int SortColumnPosition() const;
  void MarkSortHeader();
  void ClearSortHeader();

  // ======== members (framework part: reference count, page site, widget)
  std::atomic<plat::ULONG> refs{1};
  plat::ComPtr<IAlbumListSite> site;
  QWidget* parentWidget = nullptr;
  AlbumListWidget* widget = nullptr;  // owned by parentWidget's widget tree
  QSize extent{480, 320};             // the control's size (a headless control's list size)

  // ======== members of the control, in order
  plat::DWORD shownListId = 0;
  plat::BOOL hostListLoaded = plat::TRUE;
  int rowKind = 0;  // 0 none, 1 disc rows, 2 track rows
  int view = 0;     // 0 thumbnails, 1 albums, 2 tracks, 3 albums with small thumbnails
  int dropRow = -1;
  std::unique_ptr<CAlbumListDropTarget> dropTarget;
  plat::BOOL oneClickOpen = plat::FALSE;
  plat::BOOL interactiveRatings = plat::FALSE;
  plat::BOOL highlightSortColumn = plat::FALSE;
  plat::BOOL gridLines = plat::FALSE;
  plat::BOOL paintBatchOpen = plat::FALSE;
  plat::BOOL sortBatchOpen = plat::FALSE;
  plat::DWORD pageKey = 0;
  std::unique_ptr<CatalogRequest> request;
  plat::ComPtr<ICatalogDatabase> database;
  // The page's host object, counted: the control takes its reference when it connects
  // (CreateControl) and gives it back in DestroyControl, or at its own end when it is released
  // without one. So a control may outlive the page that placed it, never its host object; the
  // host holds the control from AttachControl to DetachControl and ends that cycle by calling
  // DestroyControl before it lets go. A host is therefore a counted object that a Release may end
  // (never one on a stack or inside another object).
  plat::ComPtr<ICatalogHost> host;
  CAlbumListView listView{this};
  // The small-image list only fixes the row height of the report views: its image size.
  QSize smallImages{16, 16};
  std::unique_ptr<vlmimg::ImageList> sortArrows;   // 9 x 8
  std::unique_ptr<vlmimg::ImageList> typeIcons;    // 16 x 16, tinted toward the window colour
  CThumbnailCache* thumbnailCache = nullptr;       // one reference, taken from thumbnailDatabase
  CTKDatabase* thumbnailOwner = nullptr;           // the database object that holds thumbnailCache,
  plat::ComPtr<ICatalogDatabase> thumbnailDatabase;  // kept alive by this reference
  CAlbumHeaderCtrl header{this};
  int thumbSize = 80;
  int smallThumbSize = 48;
  std::string databasePath;
  std::array<int, kListColumnCount> columns{};  // column table rows by list view column index
  std::array<int, kListColumnCount> widths{};
  int columnCount = 0;
  int contextColumn = -1;
  std::unique_ptr<vlmimg::ImageList> expandGlyphs;  // 14 x 14: collapsed, expanded
  ListPaintState* paintState = nullptr;             // the running paint's state, owned by the paint
  std::array<int, kListColumnCount> sortKeys{};     // column table row, or ~row for descending
  int sortKeyCount = 0;
  std::array<int, kListColumnCount> lastSortKeys{};
  int lastSortKeyCount = 0;
  ListItemStore itemStore;
  // The page's record ids. A removed record leaves 0 at its position, so that the track row ids
  // that index this list keep naming the right records.
  std::vector<plat::DWORD> pageRecords;
  // pageRecords holds every visible record of the catalog: disc rows load in one walk.
  bool pageIsWholeCatalog = false;
  // The whole catalog's disc rows: pageRecords is filled by the walk that loads the rows' values.
  bool pageIdsFromWalk = false;
  // The item data of the page's top-level rows, in list order.
  std::vector<plat::DWORD> pageItems;
  int recordCountCache = -1;
  std::unique_ptr<ColumnLayoutList> layouts;
  int statusPercent = -1;
  std::shared_ptr<ThumbnailLoader> loaderThread;  // read by the loader under `lock`
  std::recursive_mutex lock;
  std::string yesText;    // 5166
  std::string noText;     // 5167
  std::string mixedText;  // 5360
  std::string text5191;   // 5191
  int selectionCount = -1;  // -1: stale
  std::vector<plat::DWORD> selection;
  int ratingColumn = -1;
  int ratingRow = -1;
  int ratingValue = -1;
  std::unique_ptr<QCursor> handCursor;
  int ratingTimer = 0;
  QComboBox* layoutCombo = nullptr;  // compared only, never dereferenced after a refill

  // The IAlbumList interface part: every slot calls the body above, turning exceptions into
  // HRESULTs.
  class XAlbumList final : public IAlbumList {
   public:
    explicit XAlbumList(CTarvikListCtrl* owner) : owner_(owner) {}
    CTarvikListCtrl* Owner() const { return owner_; }
    plat::HRESULT QueryInterface(const plat::IID& iid, void** object) override;
    plat::ULONG AddRef() override;
    plat::ULONG Release() override;
    plat::HRESULT GetView(short* view) override;
    plat::HRESULT SetView(short view) override;
    plat::HRESULT GetColumnCount(plat::LONG* count) override;
    plat::HRESULT Reserved6(plat::LONG unused) override;
    plat::HRESULT GetSortColumn(plat::LONG* position) override;
    plat::HRESULT SetSortColumn(plat::LONG position) override;
    plat::HRESULT GetItemIds(plat::LONG capacity, plat::DWORD* ids, plat::LONG* count) override;
    plat::HRESULT GetItemTracks(plat::LONG capacity, plat::DWORD* ids, plat::LONG* tracks, plat::LONG* count) override;
    plat::HRESULT ShowQuickView() override;
    plat::HRESULT SelectAll() override;
    plat::HRESULT CopyToClipboard(plat::LONG unused) override;
    plat::HRESULT GetRecordIds(plat::LONG capacity, plat::DWORD* ids, plat::LONG* count) override;
    plat::HRESULT GetLoadedTracks(plat::LONG capacity, plat::DWORD* ids, plat::LONG* tracks, plat::LONG* count) override;
    plat::HRESULT RemoveItems(plat::LONG count, const plat::DWORD* ids) override;
    plat::HRESULT GetListWindow(QWidget** window) override;
    plat::HRESULT GetItemText(plat::LONG position, plat::LONG item, plat::BSTR* text) override;
    plat::HRESULT Reserved19(plat::LONG a, plat::LONG b, plat::LONG c) override;
    plat::HRESULT GetColumnTitle(plat::LONG position, plat::BSTR* title) override;
    plat::HRESULT Reserved21(plat::LONG a, plat::LONG b) override;
    plat::HRESULT GetColumnWidth(plat::LONG position, plat::LONG* width) override;
    plat::HRESULT Reserved23(plat::LONG a, plat::LONG b) override;
    plat::HRESULT ChooseColumns(QWidget* parent) override;
    plat::HRESULT RefreshItems(plat::LONG count, const plat::DWORD* ids, plat::LONG flags) override;
    plat::HRESULT AddRecords(plat::LONG listId, plat::LONG count, const plat::DWORD* ids, const plat::LONG* tracks,
                             plat::IUnknown* const* records) override;
    plat::HRESULT ChooseSortOrder(QWidget* parent) override;
    plat::HRESULT SelectItems(plat::LONG count, const plat::DWORD* ids) override;
    plat::HRESULT GetSelectionTotal(plat::LONG kind, plat::BSTR* total) override;
    plat::HRESULT GetSelectedIds(plat::LONG capacity, plat::DWORD* ids, plat::LONG expand, plat::LONG* count) override;
    plat::HRESULT IsSelectionAtEnd(plat::LONG which) override;
    plat::HRESULT MoveSelection(plat::LONG direction, plat::LONG capacity, plat::DWORD* ids, plat::LONG* count) override;
    plat::HRESULT Redraw() override;
    plat::HRESULT FillLayoutCombo(QComboBox* combo) override;
    plat::HRESULT ApplyLayout(plat::LONG n) override;

   private:
    CTarvikListCtrl* owner_;
  };
  // The embedding interface part.
  class XControl final : public IAlbumListControl {
   public:
    explicit XControl(CTarvikListCtrl* owner) : owner_(owner) {}
    plat::HRESULT QueryInterface(const plat::IID& iid, void** object) override;
    plat::ULONG AddRef() override;
    plat::ULONG Release() override;
    plat::HRESULT CreateControl(IAlbumListSite* site, QWidget* parent, QWidget** widget) override;
    plat::HRESULT DestroyControl() override;
    plat::HRESULT SetExtent(int width, int height) override;
    plat::HRESULT AboutBox() override;

   private:
    CTarvikListCtrl* owner_;
  };
  XAlbumList albumListPart{this};
  XControl controlPart{this};

 private:
  explicit CTarvikListCtrl(plat::ServerModule* module);
  ~CTarvikListCtrl();
  plat::ServerModule* module_;
  bool created_ = false;
};

// ---- Sorting (G) — list_ctrl_views.cpp
// The comparison of two rows while pageItems is sorted; the control being sorted is held in one
// process-wide pointer for the duration of the sort.
int CompareRowsForSort(plat::DWORD a, plat::DWORD b);
// The list view's own sort: member rows of sets go after all other rows.
int CompareRowsInPlace(plat::DWORD a, plat::DWORD b, CTarvikListCtrl* control);

// Creates a "Tarvik.AlbumList.1" for the engine library's class table; the control keeps the
// module locked while it lives.
plat::HRESULT CreateAlbumListObject(plat::ServerModule* module, const plat::IID& iid, void** object) noexcept;

}  // namespace tarvik
