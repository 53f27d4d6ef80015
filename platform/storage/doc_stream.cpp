/*
 * Gives byte access to one stream node through a position and mode private to each object. Read,
 * Write and SetSize check for a detached node and for access rights under the file's mutex, then
 * leave the bytes to the compound file. CopyTo is built on the public Read and the target's Write
 * and takes no lock of its own. Clones share the node and its data but move independently.
 */
#include "doc_stream.h"
#include "plat/guard.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace plat::stg {

DocStream::DocStream(std::shared_ptr<CompoundFile> file, std::shared_ptr<Node> node, DWORD mode)
    : file_(std::move(file)), node_(std::move(node)), mode_(mode) {
  ++node_->openCount;  // the caller holds the file's mutex
}

DocStream::~DocStream() {
  // Needed because openCount is shared with the storage code that decides whether the element may
  // be opened or renamed.
  std::lock_guard<std::mutex> lock(file_->mutex());
  --node_->openCount;
}

HRESULT DocStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (pcbRead) *pcbRead = 0;
  if (!pv && cb) return STG_E_INVALIDPOINTER;
  std::lock_guard<std::mutex> lock(file_->mutex());
  if (node_->detached) return STG_E_REVERTED;
  if (!CanRead(mode_)) return STG_E_ACCESSDENIED;
  ULONG got = 0;
  const HRESULT hr = file_->Read(*node_, pos_, pv, cb, &got);
  // Advances by what was actually read, even when hr is a failure, so position and reported count
  // agree.
  pos_ += got;
  if (pcbRead) *pcbRead = got;
  return hr;
}

HRESULT DocStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  if (!pv && cb) return STG_E_INVALIDPOINTER;
  std::lock_guard<std::mutex> lock(file_->mutex());
  if (node_->detached) return STG_E_REVERTED;
  if (!CanWrite(mode_) || !file_->writable()) return STG_E_ACCESSDENIED;
  const HRESULT hr = file_->Write(*node_, pos_, pv, cb);
  // On failure the position stays put and the reported count stays 0; there is no partial result
  // as in Read.
  if (FAILED(hr)) return hr;
  pos_ += cb;
  if (pcbWritten) *pcbWritten = cb;
  return S_OK;
}

HRESULT DocStream::Seek(LONGLONG move, DWORD origin, ULONGLONG* newPos) {
  std::lock_guard<std::mutex> lock(file_->mutex());
  if (node_->detached) return STG_E_REVERTED;
  const HRESULT hr = SeekTo(move, origin, node_->size, &pos_);
  if (SUCCEEDED(hr) && newPos) *newPos = pos_;
  return hr;
}

HRESULT DocStream::SetSize(ULONGLONG size) {
  std::lock_guard<std::mutex> lock(file_->mutex());
  if (node_->detached) return STG_E_REVERTED;
  if (!CanWrite(mode_) || !file_->writable()) return STG_E_ACCESSDENIED;
  // The position is left alone, even if the stream becomes shorter than it.
  return file_->SetSize(*node_, size);
}

HRESULT DocStream::CopyTo(IStream* target, ULONGLONG cb, ULONGLONG* pcbRead, ULONGLONG* pcbWritten) {
  if (pcbRead) *pcbRead = 0;
  if (pcbWritten) *pcbWritten = 0;
  if (!target) return STG_E_INVALIDPOINTER;
  return GuardedAlloc(STG_E_INSUFFICIENTMEMORY, [&]() -> HRESULT {
    std::vector<BYTE> buf(1 << 16);
    ULONGLONG done = 0;
    while (done < cb) {
      // Goes in pieces of up to 65536 bytes: cb = 100000 takes one read of 65536 and one of 34464.
      // The minimum is taken in 64 bits before the cast, so a huge cb meaning "to the end" isn't
      // cut off.
      ULONG got = 0;
      // Read and write separately: the target may belong to the same file and its mutex.
      HRESULT hr = Read(buf.data(), ULONG(std::min<ULONGLONG>(buf.size(), cb - done)), &got);
      if (FAILED(hr)) return hr;
      // The source ended before cb bytes; that is success, and the counts tell how much was
      // copied.
      if (got == 0) break;
      // Counted before the write, so after a failed write *pcbRead can exceed *pcbWritten.
      if (pcbRead) *pcbRead += got;
      ULONG put = 0;
      hr = target->Write(buf.data(), got, &put);
      if (pcbWritten) *pcbWritten += put;
      if (FAILED(hr)) return hr;
      done += got;
    }
    return S_OK;
  });
}

HRESULT DocStream::Commit(DWORD) {
  std::lock_guard<std::mutex> lock(file_->mutex());
  if (node_->detached) return STG_E_REVERTED;
  // In direct mode a stream's commit makes the whole file durable; in transacted mode the
  // change already belongs to the root's pending state.
  return file_->transacted() ? S_OK : file_->Commit();
}

// Undoes nothing at stream level; it only reports whether the node is still attached.
HRESULT DocStream::Revert() {
  std::lock_guard<std::mutex> lock(file_->mutex());
  return node_->detached ? STG_E_REVERTED : S_OK;
}

HRESULT DocStream::Stat(STATSTG* st, DWORD flag) {
  if (!st) return STG_E_INVALIDPOINTER;
  std::lock_guard<std::mutex> lock(file_->mutex());
  if (node_->detached) return STG_E_REVERTED;
  *st = STATSTG{};
  if (flag != STATFLAG_NONAME && !(st->pwcsName = TaskMemName(node_->name)))
    return STG_E_INSUFFICIENTMEMORY;
  st->type = STGTY_STREAM;
  st->cbSize = node_->size;
  st->mtime = node_->mtime;
  st->ctime = node_->ctime;
  st->grfMode = mode_;
  st->clsid = node_->clsid;
  st->grfStateBits = node_->stateBits;
  return S_OK;
}

HRESULT DocStream::Clone(IStream** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  std::lock_guard<std::mutex> lock(file_->mutex());
  if (node_->detached) return STG_E_REVERTED;
  // The constructor raises openCount again, so the element stays in use until both the original
  // and the copy are released.
  auto* copy = new (std::nothrow) DocStream(file_, node_, mode_);
  if (!copy) return STG_E_INSUFFICIENTMEMORY;
  copy->pos_ = pos_;
  *out = copy;
  return S_OK;
}

}  // namespace plat::stg
