/*
 * Declares the stream object handed out for a stream node: the file and node are shared with other
 * objects, while mode and position belong to the object alone.
 */
#pragma once
#include <memory>

#include "compound_file.h"
#include "ref_counted.h"

namespace plat::stg {

// A stream element of a compound file, with its own seek pointer.
class DocStream : public RefCounted<IStream> {
 public:
  DocStream(std::shared_ptr<CompoundFile> file, std::shared_ptr<Node> node, DWORD mode);

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) override;
  HRESULT SetSize(ULONGLONG libNewSize) override;
  HRESULT CopyTo(IStream* pstm, ULONGLONG cb, ULONGLONG* pcbRead, ULONGLONG* pcbWritten) override;
  HRESULT Commit(DWORD grfCommitFlags) override;
  HRESULT Revert() override;
  // Region locking is not supported, so both calls fail whatever the range.
  HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  HRESULT Clone(IStream** ppstm) override;

 private:
  // Private, so outside code can neither delete an object nor put one on the stack; its life
  // follows the reference count.
  ~DocStream() override;

  std::shared_ptr<CompoundFile> file_;
  std::shared_ptr<Node> node_;
  DWORD mode_;
  // Byte offset of the next Read or Write, changed under the file's mutex.
  ULONGLONG pos_ = 0;
};

}  // namespace plat::stg
