#pragma once
// Helpers of the thumbnail, painting and input tests: cover pictures as JPEG bytes, a catalog of
// albums with covers, a window that records what the loader posts, a host that records what the
// control tells it, and a control set up headless with chosen columns and rows.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "albumlist/list_ctrl.h"
#include "engine/tk_database.h"
#include "plat/com/com_object.h"
#include "plat/com/com_ptr.h"
#include "plat/ui/window.h"
#include "vlmimg/dib.h"

namespace painttest {

// A w x h JPEG: the left half `left`, the right half `right` (one colour when they are equal).
std::string CoverJpeg(int width, int height, vlmimg::COLORREF left, vlmimg::COLORREF right);

struct CatalogAlbum {
  std::uint32_t id;
  std::string cover;  // JPEG (or any) bytes; empty: no picture stored
};
// A new catalog file with the albums, closed again; the path.
void MakeCoverCatalog(const std::filesystem::path& file, const std::vector<CatalogAlbum>& albums);

// Holds thumbnail loader runs at the start of a row: the first `passing` rows go through, the next
// row any run reaches waits until the gate is opened, and after that every row goes through. A run
// held there stays in the middle of its rows however fast its thumbnails are made. The loader's
// hook shares the gate's state, so a run that outlives a failed test still finds it.
class RowGate {
 public:
  explicit RowGate(int passing);
  ~RowGate();
  RowGate(const RowGate&) = delete;
  RowGate& operator=(const RowGate&) = delete;

  bool Held();  // a run waits at the gate
  void Open();
  bool IsOpen();
  // Opens the gate from a thread of its own as soon as `ready` holds: for a held run that the
  // test's thread stops or replaces, which then waits for the run to end.
  void OpenWhen(std::function<bool()> ready);

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread opener_;
};

// Records the progress messages posted to it, in order.
class ProgressWindow : public plat::Window {
 public:
  ProgressWindow();
  ~ProgressWindow() override;
  struct Progress {
    int row;
    int percent;
    bool operator==(const Progress&) const = default;
  };
  std::vector<Progress> received;
  bool Ended() const;  // the final (-1, -1) arrived
};

// A host object that answers IsItemMarked from a set and records commands and ratings. Counted
// like every host: a control keeps a reference to its host (see CTarvikListCtrl::host), so the
// test's reference and the control's may end in either order. Make one with Make().
class RecordingHost final : public plat::ComObject<RecordingHost, tarvik::ICatalogHost> {
 public:
  struct Rating {
    plat::DWORD record;
    plat::LONG track;
    plat::LONG value;
    bool operator==(const Rating&) const = default;
  };
  std::vector<plat::LONG> commands;
  std::vector<Rating> ratings;
  std::vector<std::pair<plat::DWORD, plat::LONG>> marked;  // (record, track) answered S_OK
  std::vector<std::string> statusTexts;                    // "" for a cleared status

  plat::HRESULT GetDatabase(tarvik::ICatalogDatabase** database) override;
  plat::HRESULT AttachControl(plat::IUnknown*) override { return plat::S_OK; }
  plat::HRESULT DetachControl(plat::IUnknown*) override { return plat::S_OK; }
  plat::HRESULT OnContextMenu(const QPoint*) override { return plat::S_OK; }
  plat::HRESULT DragOverItem(plat::DWORD, const QMimeData*, plat::DWORD*) override { return plat::S_OK; }
  plat::HRESULT DropOnItem(plat::DWORD, const QMimeData*) override { return plat::S_OK; }
  plat::HRESULT SetStatusText(plat::BSTR text, plat::LONG reserved) override;
  plat::HRESULT ShouldRestorePageState(plat::BOOL* restore) override;
  plat::HRESULT ExecCommand(plat::LONG command) override;
  plat::HRESULT OnSelectionChanged() override { return plat::S_OK; }
  plat::HRESULT IsItemMarked(plat::DWORD recordId, plat::LONG track) override;
  plat::HRESULT CanShowQuickView() override { return plat::S_FALSE; }
  plat::HRESULT SetRating(plat::DWORD recordId, plat::LONG track, plat::LONG rating) override;
  plat::HRESULT GetLayouts(plat::BYTE**, plat::DWORD*) override { return plat::E_NOTIMPL; }
  plat::HRESULT SetLayouts(const plat::BYTE*, plat::DWORD) override { return plat::E_NOTIMPL; }
};

// A control without widget whose list shows the given column table rows in a report view (views
// 1 to 3) or thumbnails (view 0), sized `client`.
plat::ComPtr<tarvik::CTarvikListCtrl> MakeListControl(int view, const std::vector<int>& tableColumns, QSize client,
                                                      int columnWidth = 100);
// Rows: an album with a title and a rating, and a set whose discs are `members` (collapsed).
void AddAlbumRow(tarvik::CTarvikListCtrl& c, plat::DWORD id, const char* title, int rating = 0);
void AddSetRow(tarvik::CTarvikListCtrl& c, plat::DWORD setId, const std::vector<plat::DWORD>& members);
// The item data of every row, top to bottom.
std::vector<plat::DWORD> RowData(const tarvik::CTarvikListCtrl& c);

}  // namespace painttest
