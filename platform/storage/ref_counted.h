#pragma once
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "plat/storage/storage.h"

namespace plat::stg {

// The reference count behind every storage object; the object deletes itself at zero. Each object
// implements one interface, so QueryInterface answers that interface and IUnknown.
template <class Interface>
class RefCounted : public Interface {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == Interface::kIid) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~RefCounted() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// Access and share bits of a mode, and the bits a mode may carry at all.
inline constexpr DWORD kAccessMask = 0x3;
inline constexpr DWORD kShareMask = 0x70;
inline constexpr DWORD kKnownModeBits = kAccessMask | kShareMask | STGM_TRANSACTED | STGM_SIMPLE |
                                        STGM_PRIORITY | STGM_DELETEONRELEASE | STGM_NOSCRATCH |
                                        STGM_CREATE | STGM_CONVERT | STGM_NOSNAPSHOT | STGM_DIRECT_SWMR;

inline bool IsValidMode(DWORD mode) {
  if ((mode & ~kKnownModeBits) != 0 || (mode & kAccessMask) == kAccessMask) return false;
  const DWORD share = mode & kShareMask;
  return share <= STGM_SHARE_DENY_NONE && (share & 0xF) == 0;
}
inline bool CanWrite(DWORD mode) { return (mode & kAccessMask) != STGM_READ; }
inline bool CanRead(DWORD mode) { return (mode & kAccessMask) != STGM_WRITE; }

// A name the caller passes: null-terminated within 32 units, else STG_E_INVALIDNAME.
inline HRESULT TakeName(const WCHAR* p, std::u16string* out) {
  if (!p) return STG_E_INVALIDPOINTER;
  out->clear();
  for (size_t i = 0; p[i] != 0; ++i) {
    if (i >= 31) return STG_E_INVALIDNAME;
    out->push_back(p[i]);
  }
  return S_OK;
}

// Names handed out in STATSTG live in task memory (std::malloc), freed by the receiver.
inline WCHAR* TaskMemName(const std::u16string& name) {
  auto* p = static_cast<WCHAR*>(std::malloc((name.size() + 1) * sizeof(WCHAR)));
  if (!p) return nullptr;
  std::memcpy(p, name.data(), name.size() * sizeof(WCHAR));
  p[name.size()] = 0;
  return p;
}

// The position a Seek asks for, or STG_E_INVALIDFUNCTION for an unknown origin or a position
// before the start or beyond what a LONGLONG holds; `position` changes only on success.
inline HRESULT SeekTo(LONGLONG move, DWORD origin, ULONGLONG size, ULONGLONG* position) {
  LONGLONG base = 0;
  switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = LONGLONG(*position); break;
    case STREAM_SEEK_END: base = LONGLONG(size); break;
    default: return STG_E_INVALIDFUNCTION;
  }
  if ((move > 0 && base > std::numeric_limits<LONGLONG>::max() - move) || base + move < 0)
    return STG_E_INVALIDFUNCTION;
  *position = ULONGLONG(base + move);
  return S_OK;
}

}  // namespace plat::stg
