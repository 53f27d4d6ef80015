/*
 * Splits an in-memory IStream into a byte block that several streams may own together and a
 * position private to each. The public constructor starts an empty block, and the private one
 * joins an existing block on behalf of Clone.
 */
#pragma once
#include <memory>
#include <mutex>
#include <vector>

#include "ref_counted.h"

namespace plat::stg {

// A stream over a growing memory block. Clones share the bytes and keep their own position.
class MemoryStream : public RefCounted<IStream> {
 public:
  MemoryStream();

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) override;
  HRESULT SetSize(ULONGLONG libNewSize) override;
  HRESULT CopyTo(IStream* pstm, ULONGLONG cb, ULONGLONG* pcbRead, ULONGLONG* pcbWritten) override;
  // Writes land in the block at once, so Commit has nothing left to do and Revert takes nothing
  // back.
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  HRESULT Clone(IStream** ppstm) override;

 private:
  struct Block {
    // The mutex sits beside the bytes because all clones must lock the same one.
    std::mutex mu;
    std::vector<BYTE> bytes;
  };
  explicit MemoryStream(std::shared_ptr<Block> block);
  ~MemoryStream() override = default;

  std::shared_ptr<Block> block_;
  ULONGLONG pos_ = 0;
};

}  // namespace plat::stg
