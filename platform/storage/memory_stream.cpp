/*
 * Reads and writes a shared block of bytes at a position that belongs to each stream object. Read,
 * Write and Seek lock the block, work from that position and move it, and a write past the end
 * grows the block up to kMaxMemoryBytes. A clone holds the same block, so it goes on working after
 * the original is released.
 */
#include "memory_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "memory_lock_bytes.h"
#include "plat/guard.h"

namespace plat::stg {

MemoryStream::MemoryStream() : block_(std::make_shared<Block>()) {}
MemoryStream::MemoryStream(std::shared_ptr<Block> block) : block_(std::move(block)) {}

HRESULT MemoryStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (pcbRead) *pcbRead = 0;
  if (!pv && cb) return STG_E_INVALIDPOINTER;
  std::lock_guard<std::mutex> lock(block_->mu);
  const auto& b = block_->bytes;
  ULONG n = 0;
  // A Seek or a shrinking SetSize can leave the position past the end; testing it first keeps the
  // subtraction from wrapping, and such a read gives S_OK with 0 bytes.
  if (pos_ < b.size()) n = ULONG(std::min<ULONGLONG>(cb, b.size() - pos_));
  if (n) std::memcpy(pv, b.data() + pos_, n);
  pos_ += n;
  if (pcbRead) *pcbRead = n;
  return S_OK;
}

HRESULT MemoryStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  if (!pv && cb) return STG_E_INVALIDPOINTER;
  std::lock_guard<std::mutex> lock(block_->mu);
  auto& b = block_->bytes;
  const ULONGLONG end = pos_ + cb;
  if (end > kMaxMemoryBytes) return STG_E_MEDIUMFULL;
  const HRESULT hr = GuardedAlloc(STG_E_MEDIUMFULL, [&]() -> HRESULT {
    // With 4 bytes held and the position at 6, writing 3 makes the size 9, and bytes 4 and 5 are
    // zero.
    if (end > b.size()) b.resize(size_t(end));
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  if (cb) std::memcpy(b.data() + pos_, pv, cb);
  pos_ = end;
  if (pcbWritten) *pcbWritten = cb;
  return S_OK;
}

HRESULT MemoryStream::Seek(LONGLONG move, DWORD origin, ULONGLONG* newPos) {
  std::lock_guard<std::mutex> lock(block_->mu);
  const HRESULT hr = SeekTo(move, origin, block_->bytes.size(), &pos_);
  if (SUCCEEDED(hr) && newPos) *newPos = pos_;
  return hr;
}

HRESULT MemoryStream::SetSize(ULONGLONG size) {
  if (size > kMaxMemoryBytes) return STG_E_MEDIUMFULL;
  std::lock_guard<std::mutex> lock(block_->mu);
  return GuardedAlloc(STG_E_MEDIUMFULL, [&]() -> HRESULT {
    block_->bytes.resize(size_t(size));
    return S_OK;
  });
}

HRESULT MemoryStream::CopyTo(IStream* target, ULONGLONG cb, ULONGLONG* pcbRead, ULONGLONG* pcbWritten) {
  if (pcbRead) *pcbRead = 0;
  if (pcbWritten) *pcbWritten = 0;
  if (!target) return STG_E_INVALIDPOINTER;
  BYTE buf[1 << 14];
  ULONGLONG done = 0;
  while (done < cb) {
    ULONG got = 0;
    // The lock is taken and dropped inside each Read, so none is held while the target writes; a
    // target that is a clone of this stream locks the same mutex and would otherwise deadlock.
    Read(buf, ULONG(std::min<ULONGLONG>(sizeof buf, cb - done)), &got);
    if (got == 0) break;
    if (pcbRead) *pcbRead += got;
    ULONG put = 0;
    const HRESULT hr = target->Write(buf, got, &put);
    if (pcbWritten) *pcbWritten += put;
    if (FAILED(hr)) return hr;
    done += got;
  }
  return S_OK;
}

HRESULT MemoryStream::Stat(STATSTG* st, DWORD) {
  if (!st) return STG_E_INVALIDPOINTER;
  std::lock_guard<std::mutex> lock(block_->mu);
  *st = STATSTG{};
  st->type = STGTY_STREAM;
  st->cbSize = block_->bytes.size();
  st->grfMode = STGM_READWRITE;
  return S_OK;
}

HRESULT MemoryStream::Clone(IStream** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  // The copy starts with a count of one, which becomes the caller's reference.
  auto* copy = new (std::nothrow) MemoryStream(block_);
  if (!copy) return STG_E_INSUFFICIENTMEMORY;
  copy->pos_ = pos_;
  *out = copy;
  return S_OK;
}

}  // namespace plat::stg
