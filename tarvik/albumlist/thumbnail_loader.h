#pragma once
// The album list's thumbnail loader: a thread below normal priority that opens the catalog file
// on a database object of its own, makes the thumbnails the shared cache does not know yet and
// posts to the control window which row to repaint and how far it has come.
//
// The window thread hands the loader a snapshot of the rows (row index and the disc whose cover
// the row shows) when it starts, so the loader never asks the list view anything and rows that
// change while it runs cannot be read half-changed. It stops at its next row once the control's
// current-loader slot no longer names it.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/thumbnail_cache.h"
#include "plat/types.h"
#include "plat/ui/messages.h"
#include "plat/ui/win_thread.h"
#include "vlmimg/dib.h"

namespace tarvik {

class CTKDatabase;

// Posted to the control window: wParam row index or -1 at the end, lParam percent 0..99 or -1.
inline constexpr plat::UINT kMsgThumbnailProgress = 0x468;

// Where a picture of w x h pixels goes in an edge x edge thumbnail: the scaled size and the
// margins around it. A scaled side within two pixels of the edge fills the edge.
struct ThumbnailPlacement {
  int width = 0;
  int height = 0;
  int marginX = 0;
  int marginY = 0;
};
ThumbnailPlacement PlaceThumbnail(int pictureWidth, int pictureHeight, int edge);

// Reads the disc's stored cover, scales it into an edge x edge canvas of the background colour,
// sharpens it when the cache says so and adds it to the cache. The image index, or
// CThumbnailCache::kMissing (also recorded in the cache) for a disc without a decodable cover;
// below -2 never. A failing insertion answers -1 and leaves the disc unknown.
int LoadThumbnail(CThumbnailCache* cache, int edge, CTKDatabase* database, std::uint32_t discId,
                  vlmimg::COLORREF background);

// One row of the snapshot: its index and the disc whose cover it shows (0: none).
struct ThumbnailRow {
  int row = 0;
  std::uint32_t discId = 0;
};

class ThumbnailLoader;

// The control's slot that names its current loader, and the lock that guards it.
struct ThumbnailLoaderSlot {
  std::recursive_mutex* lock = nullptr;
  std::shared_ptr<ThumbnailLoader>* current = nullptr;
};

// One run of the loader: what it works on and the handle of its thread. The slot and the thread
// share it; the thread ends at its next row once the slot names another run or none.
class ThumbnailLoader {
 public:
  struct Job {
    CThumbnailCache* cache = nullptr;  // kept alive by the control until the run has ended
    int edge = 0;
    std::string databasePath;
    std::vector<ThumbnailRow> rows;
    plat::HWND notify = nullptr;  // receives kMsgThumbnailProgress
    vlmimg::COLORREF background = 0xFFFFFF;
  };

  // Names a new run in the slot (an older run stops at its next row) and starts its thread one
  // step below normal priority. FALSE, with the slot unchanged, when no thread could be made.
  static plat::BOOL Start(Job job, ThumbnailLoaderSlot slot);

  // Clears the slot and waits for the run it named to end; while waiting, messages that other
  // threads send to this thread are served, so a loader waiting for this thread cannot hang it.
  // FALSE when no run was named.
  static plat::BOOL Stop(ThumbnailLoaderSlot slot);

  // Ends once the thread has ended (valid after the thread object is gone).
  const plat::ThreadHandle& Handle() const { return handle_; }

  // Tests only: called on a loader's thread with the row's disc at the start of each row, before
  // the run checks whether it is still current. A test blocks in it to keep a run in the middle of
  // its rows for as long as it needs, however fast thumbnails are made; null (the program never
  // sets it) calls nothing. Replacing it does not wait for a call in progress.
  using RowHook = std::function<void(std::uint32_t discId)>;
  static void SetRowHookForTesting(RowHook hook);

  explicit ThumbnailLoader(Job job, ThumbnailLoaderSlot slot);

 private:
  static plat::UINT ThreadMain(void* param);
  void Run(const std::shared_ptr<ThumbnailLoader>& self);
  bool StillCurrent() const;

  Job job_;
  ThumbnailLoaderSlot slot_;
  plat::ThreadHandle handle_;
};

}  // namespace tarvik
