// The owned BSTR wrapper and the UTF-8 bridges.
#include "plat/com/bstr.h"

#include <new>
#include <utility>

#include "plat/text/text.h"

namespace plat {
namespace {

// Wraps a BSTR in an owning object and converts between BSTR and UTF-8. Construction and copying
// go through the two helpers that turn a failed allocation into bad_alloc, and every change of
// ownership ends in Attach, Detach or an exchange with null, so one holder frees each string.
BSTR CopyOrThrow(std::u16string_view text) {
  BSTR s = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!s) throw std::bad_alloc();
  return s;
}

BSTR CopyBstrOrThrow(BSTR src) {
  if (!src) return nullptr;
  // Copying by byte length keeps embedded NULs and an odd last byte, which a character count would
  // drop.
  BSTR s = SysAllocStringByteLen(reinterpret_cast<const char*>(src), SysStringByteLen(src));
  if (!s) throw std::bad_alloc();
  return s;
}

}  // namespace

std::string BstrToUtf8(BSTR s) { return Utf16ToUtf8(std::u16string_view(s ? s : u"", SysStringLen(s))); }

BSTR SysAllocStringUtf8(std::string_view text) {
  const std::u16string wide = Utf8ToUtf16(text);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

Bstr::Bstr(std::u16string_view text) : s_(CopyOrThrow(text)) {}
Bstr::Bstr(std::string_view text) : s_(CopyOrThrow(Utf8ToUtf16(text))) {}
Bstr::Bstr(const Bstr& other) : s_(CopyBstrOrThrow(other.s_)) {}
Bstr::Bstr(Bstr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}

Bstr& Bstr::operator=(const Bstr& other) {
  // The copy is made before Attach frees the old string, so a throw leaves this object unchanged.
  if (this != &other) Attach(CopyBstrOrThrow(other.s_));
  return *this;
}

Bstr& Bstr::operator=(Bstr&& other) noexcept {
  if (this != &other) Attach(std::exchange(other.s_, nullptr));
  return *this;
}

Bstr::~Bstr() { SysFreeString(s_); }

std::string Bstr::ToUtf8() const { return BstrToUtf8(s_); }

void Bstr::Attach(BSTR s) noexcept {
  // Attaching the string already held must not free it.
  if (s == s_) return;
  SysFreeString(s_);
  s_ = s;
}

BSTR Bstr::Detach() noexcept { return std::exchange(s_, nullptr); }

BSTR* Bstr::ReleaseAndGetAddressOf() noexcept {
  Attach(nullptr);
  return &s_;
}

BSTR Bstr::Copy() const { return CopyBstrOrThrow(s_); }

bool operator==(const Bstr& a, const Bstr& b) noexcept { return a.View() == b.View(); }

}  // namespace plat
