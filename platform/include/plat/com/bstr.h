#pragma once
// An owned BSTR. Copies copy the text; a failed allocation throws std::bad_alloc (inside a
// module; turn it into E_OUTOFMEMORY at the export).
#include <string>
#include <string_view>

#include "plat/com/oleauto.h"
#include "plat/export.h"

namespace plat {

class PLAT_API Bstr {
 public:
  Bstr() noexcept = default;
  explicit Bstr(std::u16string_view text);
  // UTF-8 (or legacy) text.
  explicit Bstr(std::string_view text);
  explicit Bstr(const char* text) : Bstr(std::string_view(text ? text : "")) {}
  Bstr(const Bstr& other);
  Bstr(Bstr&& other) noexcept;
  Bstr& operator=(const Bstr& other);
  Bstr& operator=(Bstr&& other) noexcept;
  ~Bstr();

  BSTR Get() const noexcept { return s_; }
  UINT Length() const noexcept { return SysStringLen(s_); }
  bool Empty() const noexcept { return Length() == 0; }
  std::u16string_view View() const noexcept { return {s_ ? s_ : u"", Length()}; }
  std::string ToUtf8() const;

  // Takes over a BSTR the caller owns.
  void Attach(BSTR s) noexcept;
  // Gives the BSTR away; the caller frees it with SysFreeString.
  [[nodiscard]] BSTR Detach() noexcept;
  // Frees the text and exposes the slot, for BSTR* out parameters.
  BSTR* ReleaseAndGetAddressOf() noexcept;
  // A new copy for an out parameter (null for the empty null BSTR).
  BSTR Copy() const;

 private:
  BSTR s_ = nullptr;
};

PLAT_API bool operator==(const Bstr& a, const Bstr& b) noexcept;

// Text of any BSTR as UTF-8 (null is empty).
PLAT_API std::string BstrToUtf8(BSTR s);
// A new BSTR from UTF-8 (or legacy) text; null when memory runs out.
PLAT_API BSTR SysAllocStringUtf8(std::string_view text);

}  // namespace plat
