#pragma once
// Small helpers over compound-file objects: an owning pointer for storages and streams, and
// whole-stream reads and writes (catalog streams are small enough to be handled in one piece).
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "plat/storage/storage.h"

namespace tarvik {

// Owns one reference of a storage object; released on destruction.
template <class T>
class StgRef {
 public:
  StgRef() = default;
  explicit StgRef(T* p) : p_(p) {}
  StgRef(const StgRef&) = delete;
  StgRef& operator=(const StgRef&) = delete;
  StgRef(StgRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  StgRef& operator=(StgRef&& o) noexcept {
    if (this != &o) Reset(std::exchange(o.p_, nullptr));
    return *this;
  }
  ~StgRef() { Reset(); }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** Out() {
    Reset();
    return &p_;
  }
  void Reset(T* p = nullptr) {
    if (p_) p_->Release();
    p_ = p;
  }
  T* Detach() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

// Reads the stream from its current position to its end, at most `limit` bytes (more is an
// error: STG_E_DOCFILECORRUPT). Memory grows with the bytes that actually arrive.
plat::HRESULT ReadToEnd(plat::IStream* stream, std::vector<std::uint8_t>* out,
                        std::uint64_t limit = 1ull << 31);
// Reads up to `count` bytes into buffer; *got receives how many arrived.
plat::HRESULT ReadUpTo(plat::IStream* stream, void* buffer, plat::ULONG count, plat::ULONG* got);
// Writes all bytes at the current position; a short write is STG_E_WRITEFAULT.
plat::HRESULT WriteAll(plat::IStream* stream, std::span<const std::uint8_t> bytes);
// Writes the bytes from the start and cuts the stream after them.
plat::HRESULT ReplaceContents(plat::IStream* stream, std::span<const std::uint8_t> bytes);

// Element names are UTF-16 in the compound file.
inline const plat::WCHAR* W(const std::u16string& s) { return s.c_str(); }

}  // namespace tarvik
