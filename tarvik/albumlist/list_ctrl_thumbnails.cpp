// The control's side of the thumbnail loader: starting it on a snapshot of the rows, stopping it
// before the rows change, and repainting the rows whose thumbnails arrived.
#include <QRect>

#include "albumlist/list_ctrl.h"
#include "albumlist/thumbnail_loader.h"
#include "engine/thumbnail_cache.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/window.h"
#include "vlmimg/ui_types.h"

namespace tarvik {

using namespace plat;

namespace {

constexpr UINT kStringLoadingPictures = 5560;
constexpr WPARAM kHoverTimerId = 1242;

}  // namespace

// The control's message window on the control's thread: it hands each batch of queued loader
// progress to the control in one go, and runs the control's timers.
class ThumbnailNotifyWindow : public Window {
 public:
  explicit ThumbnailNotifyWindow(CTarvikListCtrl* control) : control_(control) {
    OnMessage(kMsgThumbnailProgress, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
      control_->OnThumbnailProgress(static_cast<int>(wParam), static_cast<int>(lParam));
      // Progress that piled up meanwhile is handled now, followed by one repaint.
      MSG queued;
      while (PeekMessage(&queued, GetSafeHwnd(), kMsgThumbnailProgress, kMsgThumbnailProgress, PM_REMOVE)) {
        control_->OnThumbnailProgress(static_cast<int>(queued.wParam), static_cast<int>(queued.lParam));
      }
      control_->listView.UpdateWindow();
      return 0;
    });
    OnMessage(WM_TIMER, [this](WPARAM id, LPARAM) -> LRESULT {
      if (id == kHoverTimerId) {
        control_->listView.OnTimer(static_cast<int>(id));
      } else {
        control_->OnTimer(static_cast<int>(id));
      }
      return 0;
    });
  }
  ~ThumbnailNotifyWindow() override { DestroyWindow(); }

 private:
  CTarvikListCtrl* control_;
};

void CTarvikListCtrl::ThumbnailNotifyDeleter::operator()(ThumbnailNotifyWindow* window) const { delete window; }

ThumbnailNotifyWindow* CTarvikListCtrl::NotifyWindow() {
  if (!thumbnailNotify_) {
    thumbnailNotify_.reset(new ThumbnailNotifyWindow(this));
    if (!thumbnailNotify_->Create()) thumbnailNotify_.reset();
  }
  return thumbnailNotify_.get();
}

void CTarvikListCtrl::SetControlTimer(int id, int milliseconds) {
  if (ThumbnailNotifyWindow* window = NotifyWindow()) window->SetTimer(static_cast<UINT_PTR>(id), static_cast<UINT>(milliseconds));
}

void CTarvikListCtrl::KillControlTimer(int id) {
  if (thumbnailNotify_) thumbnailNotify_->KillTimer(static_cast<UINT_PTR>(id));
}

void CTarvikListCtrl::StartThumbnailLoader() {
  if (view != 0 && view != 3) return;
  if (!listView.IsWindow() || listView.GetItemCount() < 1) return;
  if (thumbnailCache == nullptr || databasePath.empty()) return;
  // A run still going would keep using the cache after the control lets go of it: end it first.
  StopThumbnailLoader();
  if (NotifyWindow() == nullptr) return;
  ThumbnailLoader::Job job;
  job.cache = thumbnailCache;
  job.edge = view == 3 ? smallThumbSize : thumbSize;
  job.databasePath = databasePath;
  job.notify = thumbnailNotify_->GetSafeHwnd();
  job.background = vlmimg::GetSysColor(vlmimg::COLOR_WINDOW);
  const int n = listView.GetItemCount();
  job.rows.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    DWORD id = listView.GetItemData(i);
    if (IsGroupRowId(id)) id = OnFirstDiscOfSet(id);
    job.rows.push_back({i, id});
  }
  ThumbnailLoader::Start(std::move(job), {&lock, &loaderThread});
}

BOOL CTarvikListCtrl::StopThumbnailLoader() {
  if (!ThumbnailLoader::Stop({&lock, &loaderThread})) return FALSE;
  // A run stopped just as it ended has posted its last rows and its end already: the rows are
  // repainted, but neither its progress nor its end reaches the status after the stop.
  if (thumbnailNotify_) {
    MSG queued;
    while (PeekMessage(&queued, thumbnailNotify_->GetSafeHwnd(), kMsgThumbnailProgress, kMsgThumbnailProgress,
                       PM_REMOVE)) {
      const int row = static_cast<int>(queued.wParam);
      if (row < 0 || (view != 0 && view != 3) || row >= listView.GetItemCount()) continue;
      QRect frame = view == 0 ? listView.GetIconRect(row) : listView.GetItemRect(row);
      GetThumbnailFrame(frame);
      listView.InvalidateRect(frame);
    }
  }
  SetHostStatus(nullptr);
  statusPercent = -1;
  return TRUE;
}

void CTarvikListCtrl::GetThumbnailFrame(QRect& rect) const {
  // Right and bottom edges below are exclusive, as the frame's drawing counts them.
  const int left = rect.left(), top = rect.top(), right = rect.left() + rect.width();
  if (view == 0) {
    const int s = thumbSize;
    const int c = (left + right - s) / 2;
    rect = QRect(QPoint(c - 1, top + 5), QPoint(c + s + 1 - 1, top + s + 7 - 1));
  } else if (view == 3) {
    rect.setLeft(left + 16);
    rect.setRight(left + smallThumbSize + 18 - 1);
  }
}

void CTarvikListCtrl::OnThumbnailProgress(int row, int percent) {
  if (row >= 0 && (view == 0 || view == 3) && row < listView.GetItemCount()) {
    QRect frame = view == 0 ? listView.GetIconRect(row) : listView.GetItemRect(row);
    GetThumbnailFrame(frame);
    listView.InvalidateRect(frame);
  }
  if (percent < 0 || percent > 100) {
    SetHostStatus(nullptr);
    statusPercent = -1;
    return;
  }
  if (percent == statusPercent) return;
  if (host) {
    const std::string text = FormatPlaceholders(LoadString(kStringLoadingPictures), std::to_string(percent));
    SetHostStatus(&text);
  }
  statusPercent = percent;
}

DWORD CTarvikListCtrl::OnFirstDiscOfSet(DWORD groupRowId) {
  const ListItem* item = itemStore.Find(groupRowId);
  return item == nullptr || item->memberIds.empty() ? 0 : item->memberIds.front();
}

}  // namespace tarvik
