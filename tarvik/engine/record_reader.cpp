// Records read for long-lived readers, a slice of time under the catalog lock at a time.
#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/storage_lock.h"
#include "engine/tk_database.h"

namespace tarvik {

using namespace plat;

namespace {

thread_local CTKDatabase::SliceHooks sliceHooks;

}  // namespace

void CTKDatabase::SetSliceHooksForTesting(SliceHooks hooks) { sliceHooks = std::move(hooks); }

const CTKDatabase::SliceHooks& CTKDatabase::ThreadSliceHooks() { return sliceHooks; }

HRESULT CTKDatabase::ReadRecords(std::span<const std::uint32_t> ids, const RecordVisitor& visit, int sliceMs) {
  if (!visit) return E_INVALIDARG;
  const auto slice = std::chrono::milliseconds(std::max(0, sliceMs));
  const SliceHooks& hooks = ThreadSliceHooks();
  std::size_t next = 0;
  while (next < ids.size()) {
    if (next > 0) {
      if (hooks.between && LockLevel() == 0) hooks.between();
      // A waiter woken when the last slice let go of the lock gets it before this reader takes it
      // again: locks do not queue their waiters.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const StorageLock lock = StorageLock::ForRead(*this);
    if (!lock.Held()) return lock.Result();
    const auto until = std::chrono::steady_clock::now() + slice;
    const auto sliceEnds = [&] { return hooks.endSlice ? hooks.endSlice() : std::chrono::steady_clock::now() >= until; };
    do {
      ComPtr<ICatalogRecord> record;
      const HRESULT hr = LoadRecord(ids[next], record.ReleaseAndGetAddressOf());
      if (!visit(ids[next], SUCCEEDED(hr) ? record.Get() : nullptr, hr)) return S_FALSE;
      ++next;
    } while (next < ids.size() && !sliceEnds());
  }
  return S_OK;
}

}  // namespace tarvik
