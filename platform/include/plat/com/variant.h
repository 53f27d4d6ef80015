#pragma once
// An owned VARIANT: cleared on destruction, deep-copied on copy. Constructors throw
// std::bad_alloc when memory runs out (inside a module; turn it into E_OUTOFMEMORY at the export).
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plat/com/bstr.h"
#include "plat/com/oleauto.h"
#include "plat/export.h"

namespace plat {

class PLAT_API Variant : public VARIANT {
 public:
  Variant() noexcept { VariantInit(this); }
  explicit Variant(LONG value) noexcept;
  explicit Variant(std::string_view utf8);
  explicit Variant(std::u16string_view text);
  explicit Variant(const char* utf8) : Variant(std::string_view(utf8 ? utf8 : "")) {}
  // VT_ARRAY|VT_UI1 holding the bytes.
  explicit Variant(std::span<const BYTE> bytes);
  Variant(const Variant& other);
  Variant(const VARIANT& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant();

  VARTYPE Type() const noexcept { return vt; }
  HRESULT Clear() noexcept { return VariantClear(this); }
  // Converts in place; unchanged on failure.
  HRESULT ChangeType(VARTYPE type, USHORT flags = 0) noexcept;

  // The text of a VT_BSTR as UTF-8; empty for any other type.
  std::string ToUtf8() const;
  // The bytes of a VT_ARRAY|VT_UI1; empty for any other type.
  std::vector<BYTE> Bytes() const;

  // Takes over a VARIANT the caller owns (which is left VT_EMPTY).
  void Attach(VARIANT* src) noexcept;
  // Moves the value into *dest (cleared first) and leaves this VT_EMPTY.
  HRESULT Detach(VARIANT* dest) noexcept;
};

}  // namespace plat
