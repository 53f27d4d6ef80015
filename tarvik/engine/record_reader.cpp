// Records read for long-lived readers, a slice of time under the catalog lock at a time.
#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/storage_lock.h"
#include "engine/tk_database.h"

namespace tarvik {

using namespace plat;

HRESULT CTKDatabase::ReadRecords(std::span<const std::uint32_t> ids, const RecordVisitor& visit, int sliceMs) {
  if (!visit) return E_INVALIDARG;
  const auto slice = std::chrono::milliseconds(std::max(0, sliceMs));
  std::size_t next = 0;
  while (next < ids.size()) {
    // A waiter woken when the last slice let go of the lock gets it before this reader takes it
    // again: locks do not queue their waiters.
    if (next > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const StorageLock lock = StorageLock::ForRead(*this);
    if (!lock.Held()) return lock.Result();
    const auto until = std::chrono::steady_clock::now() + slice;
    do {
      ComPtr<ICatalogRecord> record;
      const HRESULT hr = LoadRecord(ids[next], record.ReleaseAndGetAddressOf());
      if (!visit(ids[next], SUCCEEDED(hr) ? record.Get() : nullptr, hr)) return S_FALSE;
      ++next;
    } while (next < ids.size() && std::chrono::steady_clock::now() < until);
  }
  return S_OK;
}

}  // namespace tarvik
