// The owned VARIANT wrapper.
#include "plat/com/variant.h"

#include <cstring>
#include <new>

namespace plat {
namespace {

// Only running out of memory becomes an exception; any other code returns normally to the
// constructor.
void ThrowIfFailed(HRESULT hr) {
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
}

}  // namespace

Variant::Variant(LONG value) noexcept {
  VariantInit(this);
  vt = VT_I4;
  lVal = value;
}

Variant::Variant(std::string_view utf8) {
  VariantInit(this);
  Bstr text(utf8);
  vt = VT_BSTR;
  // Detach passes ownership to the variant; otherwise the Bstr would free the string on leaving
  // the constructor.
  bstrVal = text.Detach();
}

Variant::Variant(std::u16string_view text) {
  VariantInit(this);
  Bstr s(text);
  vt = VT_BSTR;
  bstrVal = s.Detach();
}

Variant::Variant(std::span<const BYTE> bytes) {
  VariantInit(this);
  // The element count is 32 bits wide, so a size of 0x100000000 would be cut to 0 by the cast
  // below.
  if (bytes.size() > 0xFFFFFFFFu) throw std::bad_alloc();
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!a) throw std::bad_alloc();
  // An empty span may have a null data pointer, which memcpy does not accept even for zero bytes.
  if (!bytes.empty()) std::memcpy(a->pvData, bytes.data(), bytes.size());
  vt = VT_ARRAY | VT_UI1;
  parray = a;
}

// The cast selects the constructor for a plain VARIANT; without it this one would delegate to
// itself.
Variant::Variant(const Variant& other) : Variant(static_cast<const VARIANT&>(other)) {}

Variant::Variant(const VARIANT& other) {
  VariantInit(this);
  ThrowIfFailed(VariantCopy(this, &other));
}

Variant::Variant(Variant&& other) noexcept {
  std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&other), sizeof(VARIANT));
  // After the bytewise move both objects hold the same pointer, so the source is reset to keep its
  // destructor from freeing it too.
  VariantInit(&other);
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // Copying first means that an exception leaves the old value in place; the move that follows
    // cannot throw.
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    // Releases the old value before its pointer is overwritten.
    VariantClear(this);
    std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&other), sizeof(VARIANT));
    VariantInit(&other);
  }
  return *this;
}

Variant::~Variant() { VariantClear(this); }

HRESULT Variant::ChangeType(VARTYPE type, USHORT flags) noexcept {
  return VariantChangeType(this, this, flags, type);
}

std::string Variant::ToUtf8() const { return vt == VT_BSTR ? BstrToUtf8(bstrVal) : std::string(); }

std::vector<BYTE> Variant::Bytes() const {
  // The type must match exactly; any other content yields an empty vector rather than an error.
  if (vt != (VT_ARRAY | VT_UI1) || !parray) return {};
  const auto* data = static_cast<const BYTE*>(parray->pvData);
  return std::vector<BYTE>(data, data + parray->rgsabound[0].cElements);
}

void Variant::Attach(VARIANT* src) noexcept {
  // Attaching an object to itself would clear the very value it is meant to keep.
  if (!src || src == this) return;
  VariantClear(this);
  std::memcpy(static_cast<VARIANT*>(this), src, sizeof(VARIANT));
  VariantInit(src);
}

HRESULT Variant::Detach(VARIANT* dest) noexcept {
  if (!dest) return E_POINTER;
  if (dest == this) return S_OK;
  // dest must be initialised, since its old content is freed first. If that is refused, as for a
  // locked array, this object keeps its value.
  if (HRESULT hr = VariantClear(dest); FAILED(hr)) return hr;
  std::memcpy(dest, static_cast<VARIANT*>(this), sizeof(VARIANT));
  VariantInit(this);
  return S_OK;
}

}  // namespace plat
