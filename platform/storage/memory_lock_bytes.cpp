/*
 * Keeps bytes addressed by absolute offset in one vector, reached only under the object's mutex.
 * Reads stop at the current end, while writes grow the vector and resize fills any gap before a
 * distant offset with zeros. Sizes above kMaxMemoryBytes are refused before anything is allocated.
 */
#include "memory_lock_bytes.h"
#include "plat/guard.h"

#include <algorithm>
#include <cstring>

namespace plat::stg {

HRESULT MemoryLockBytes::ReadAt(ULONGLONG offset, void* pv, ULONG cb, ULONG* pcbRead) {
  std::lock_guard<std::mutex> lock(mu_);
  ULONG n = 0;
  // A read at or past the end succeeds with fewer bytes: with 10 held, offset 8 and cb 5 give 2,
  // and offset 10 gives 0.
  if (offset < bytes_.size()) n = ULONG(std::min<ULONGLONG>(cb, bytes_.size() - offset));
  if (n) std::memcpy(pv, bytes_.data() + offset, n);
  if (pcbRead) *pcbRead = n;
  return S_OK;
}

HRESULT MemoryLockBytes::WriteAt(ULONGLONG offset, const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  std::lock_guard<std::mutex> lock(mu_);
  const ULONGLONG end = offset + cb;
  if (end > kMaxMemoryBytes) return STG_E_MEDIUMFULL;
  const HRESULT hr = GuardedAlloc(STG_E_INSUFFICIENTMEMORY, [&]() -> HRESULT {
    if (end > bytes_.size()) bytes_.resize(size_t(end));
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  if (cb) std::memcpy(bytes_.data() + offset, pv, cb);
  if (pcbWritten) *pcbWritten = cb;
  return S_OK;
}

HRESULT MemoryLockBytes::SetSize(ULONGLONG cb) {
  std::lock_guard<std::mutex> lock(mu_);
  if (cb > kMaxMemoryBytes) return STG_E_MEDIUMFULL;
  return GuardedAlloc(STG_E_INSUFFICIENTMEMORY, [&]() -> HRESULT {
    bytes_.resize(size_t(cb));
    // Spare room is given back only when it is large: at a new size of 1000 the capacity must
    // exceed 6096.
    if (bytes_.capacity() > 2 * bytes_.size() + 4096) bytes_.shrink_to_fit();
    return S_OK;
  });
}

HRESULT MemoryLockBytes::Stat(STATSTG* st, DWORD) {
  if (!st) return STG_E_INVALIDPOINTER;
  std::lock_guard<std::mutex> lock(mu_);
  *st = STATSTG{};
  st->type = STGTY_LOCKBYTES;
  st->cbSize = bytes_.size();
  return S_OK;
}

}  // namespace plat::stg
