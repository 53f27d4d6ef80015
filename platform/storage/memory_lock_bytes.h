#pragma once
#include <mutex>
#include <vector>

#include "ref_counted.h"

namespace plat::stg {

// A growing block of memory that a compound file can live on (temporary indexes, tests).
class MemoryLockBytes : public RefCounted<ILockBytes> {
 public:
  HRESULT ReadAt(ULONGLONG offset, void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT WriteAt(ULONGLONG offset, const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT Flush() override { return S_OK; }
  HRESULT SetSize(ULONGLONG cb) override;
  HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;

 private:
  ~MemoryLockBytes() override = default;
  std::mutex mu_;
  std::vector<BYTE> bytes_;
};

// Memory blocks are capped well below what a 64-bit size could ask for, so a bogus size
// gives STG_E_MEDIUMFULL instead of an allocation failure deep inside.
inline constexpr ULONGLONG kMaxMemoryBytes = ULONGLONG(1) << 40;

}  // namespace plat::stg
