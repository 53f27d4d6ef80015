#include "albumlist/thumbnail_loader.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "engine/tk_database.h"
#include "plat/com/bstr.h"
#include "plat/com/oleauto.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmimg/resample.h"

namespace tarvik {

using namespace plat;

namespace {

constexpr DWORD kStopSliceMs = 100;

// The picture bytes of a record, freed with the task allocator they came from.
struct PictureBytes {
  BYTE* bytes = nullptr;
  ULONG size = 0;
  ~PictureBytes() { CoTaskMemFree(bytes); }
};

// Reads the stored cover inside one batch; false when the record or its picture is not there.
bool ReadCover(CTKDatabase* database, std::uint32_t discId, PictureBytes* picture) {
  if (FAILED(database->BeginBatch())) return false;
  bool read = false;
  ComPtr<ICatalogRecord> record;
  if (SUCCEEDED(database->GetRecord(2, discId, 1, record.ReleaseAndGetAddressOf())) && record) {
    const std::u16string name = u"cover";
    read = SUCCEEDED(record->GetPicture(reinterpret_cast<const WCHAR*>(name.c_str()), 0, &picture->size,
                                        &picture->bytes)) &&
           picture->bytes != nullptr && picture->size > 0;
  }
  record.Reset();
  (void)database->EndBatch();
  return read;
}

struct RowHookSlot {
  std::mutex lock;
  ThumbnailLoader::RowHook hook;
};

RowHookSlot& TheRowHook() {
  static RowHookSlot slot;
  return slot;
}

void CallRowHook(std::uint32_t discId) {
  ThumbnailLoader::RowHook hook;
  {
    RowHookSlot& slot = TheRowHook();
    std::lock_guard<std::mutex> guard(slot.lock);
    if (!slot.hook) return;
    hook = slot.hook;
  }
  hook(discId);
}

}  // namespace

ThumbnailPlacement PlaceThumbnail(int pictureWidth, int pictureHeight, int edge) {
  ThumbnailPlacement p;
  const long long w = std::max(pictureWidth, 1), h = std::max(pictureHeight, 1), t = edge;
  if (h < w) {
    p.width = edge;
    p.height = static_cast<int>(std::max(1LL, h * t / w));
  } else {
    p.height = edge;
    p.width = static_cast<int>(std::max(1LL, w * t / h));
  }
  // A side one or two pixels short of the edge would leave a hairline of background: fill it.
  if (p.width >= edge - 2) p.width = edge;
  if (p.height >= edge - 2) p.height = edge;
  p.marginX = (edge - p.width) / 2;
  p.marginY = (edge - p.height) / 2;
  return p;
}

int LoadThumbnail(CThumbnailCache* cache, int edge, CTKDatabase* database, std::uint32_t discId,
                  vlmimg::COLORREF background) {
  PictureBytes picture;
  if (!ReadCover(database, discId, &picture)) {
    cache->MarkMissing(discId);
    return CThumbnailCache::kMissing;
  }
  // The size from the header, then one decode at the smallest DCT scale that still covers twice
  // the placed picture, fitted by the share of the full-size picture each small pixel stands for:
  // a cover is decoded once, a large one at a fraction of its size, and the thumbnail stays
  // within 40 dB (PSNR) of the one made from the full-size picture.
  int width = 0, height = 0;
  if (!vlmimg::PeekJpegSize(picture.bytes, picture.size, &width, &height) || width <= 0 || height <= 0) {
    cache->MarkMissing(discId);
    return CThumbnailCache::kMissing;
  }
  const ThumbnailPlacement place = PlaceThumbnail(width, height, edge);
  vlmimg::BITMAPINFO decodedInfo{};
  const vlmimg::DibBits decoded =
      vlmimg::DecodeJpegReduced(picture.bytes, picture.size, 2 * place.width, 2 * place.height, &decodedInfo);
  if (!decoded) {
    cache->MarkMissing(discId);
    return CThumbnailCache::kMissing;
  }
  vlmimg::BITMAPINFO canvasInfo{};
  const vlmimg::DibBits canvas = vlmimg::FitReducedDibToCanvas(decoded.get(), &decodedInfo, width, height, edge, edge,
                                                               place.marginX, place.marginY, background, &canvasInfo);
  if (!canvas) {
    cache->MarkMissing(discId);
    return CThumbnailCache::kMissing;
  }
  if (cache->Sharpen()) (void)vlmimg::UnsharpMaskDib(canvas.get(), &canvasInfo, 20, 0.5f, 3);
  const vlmimg::BitmapPtr bitmap = vlmimg::MakeBitmap(canvasInfo, canvas.get());
  if (!bitmap) {
    cache->MarkMissing(discId);
    return CThumbnailCache::kMissing;
  }
  return cache->Add(discId, bitmap.get());
}

ThumbnailLoader::ThumbnailLoader(Job job, ThumbnailLoaderSlot slot) : job_(std::move(job)), slot_(slot) {}

BOOL ThumbnailLoader::Start(Job job, ThumbnailLoaderSlot slot) {
  auto run = std::make_shared<ThumbnailLoader>(std::move(job), slot);
  // The thread keeps its own reference to the run; it frees it when it ends.
  auto* param = new std::shared_ptr<ThumbnailLoader>(run);
  auto* thread = new WinThread(&ThumbnailLoader::ThreadMain, param);
  thread->SetAutoDelete(true);
  if (!thread->CreateThread(CREATE_SUSPENDED)) {
    delete thread;
    delete param;
    return FALSE;
  }
  run->handle_ = thread->Handle();
  {
    std::lock_guard<std::recursive_mutex> guard(*slot.lock);
    *slot.current = run;
  }
  thread->ResumeThread();
  return TRUE;
}

BOOL ThumbnailLoader::Stop(ThumbnailLoaderSlot slot) {
  std::shared_ptr<ThumbnailLoader> named;
  {
    std::lock_guard<std::recursive_mutex> guard(*slot.lock);
    named.swap(*slot.current);
  }
  if (!named) return FALSE;
  while (named->handle_.IsValid() && named->handle_.Wait(kStopSliceMs) == WAIT_TIMEOUT) {
  }
  return TRUE;
}

void ThumbnailLoader::SetRowHookForTesting(RowHook hook) {
  RowHookSlot& slot = TheRowHook();
  std::lock_guard<std::mutex> guard(slot.lock);
  slot.hook = std::move(hook);
}

bool ThumbnailLoader::StillCurrent() const {
  std::lock_guard<std::recursive_mutex> guard(*slot_.lock);
  return slot_.current->get() == this;
}

UINT ThumbnailLoader::ThreadMain(void* param) {
  std::unique_ptr<std::shared_ptr<ThumbnailLoader>> self(static_cast<std::shared_ptr<ThumbnailLoader>*>(param));
  // One step below normal priority; a refusal leaves the thread at normal priority.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, tid);
  if (errno == 0) (void)::setpriority(PRIO_PROCESS, tid, std::min(nice + 1, 19));
  try {
    (*self)->Run(*self);
  } catch (...) {
    // Nothing may leave a thread; the rows not reached stay unknown for the next run.
  }
  return 0;
}

void ThumbnailLoader::Run(const std::shared_ptr<ThumbnailLoader>& self) {
  ComPtr<CTKDatabase> database = CTKDatabase::Make();
  const bool opened = SUCCEEDED(database->Open(job_.databasePath, true, false));
  if (opened) {
    job_.cache->EnsureImageList();
    const long long n = static_cast<long long>(job_.rows.size());
    for (long long i = 0; i < n; ++i) {
      CallRowHook(job_.rows[static_cast<std::size_t>(i)].discId);
      if (!StillCurrent()) {
        // Stopped or replaced: end at once, without the final message.
        (void)database->Close(false);
        return;
      }
      const ThumbnailRow& row = job_.rows[static_cast<std::size_t>(i)];
      if (row.discId == 0 || job_.cache->Lookup(row.discId) != CThumbnailCache::kUnknown) continue;
      int index;
      try {
        index = LoadThumbnail(job_.cache, job_.edge, database.Get(), row.discId, job_.background);
      } catch (...) {
        job_.cache->MarkMissing(row.discId);
        index = CThumbnailCache::kMissing;
      }
      if (index >= 0) {
        PostMessage(job_.notify, kMsgThumbnailProgress, static_cast<WPARAM>(row.row), static_cast<LPARAM>(i * 100 / n));
      }
    }
    (void)database->Close(false);
  }
  database.Reset();
  // Let go of the slot before the end is told: whoever hears the end may free the slot and its
  // lock at once (a control that is closing, a stop that found no run to wait for).
  {
    std::lock_guard<std::recursive_mutex> guard(*slot_.lock);
    if (*slot_.current == self) slot_.current->reset();
  }
  PostMessage(job_.notify, kMsgThumbnailProgress, static_cast<WPARAM>(-1), static_cast<LPARAM>(-1));
}

}  // namespace tarvik
