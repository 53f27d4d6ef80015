// Reads arbitrary bytes as an xmcd record and maps whatever parses to field values. A parse either
// succeeds or leaves an empty record; unescaping never makes a text longer (a "\n" becomes two
// characters from two); every mapped item is a text or a number; the list frees cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vlmapi/xmcd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // stops at a NUL, as the parser does
  vlmapi::XmcdRecord record;
  const bool parsed = vlmapi::ParseXmcdRecord(text.c_str(), &record) != 0;
  if (!parsed && (!record.keys.empty() || record.hasRevision)) std::abort();
  if (vlmapi::UnescapeXmcdValue(text.c_str()).size() > text.size()) std::abort();
  if (!parsed) return 0;
  vlmapi::FieldValueList list;
  vlmapi::ApplyXmcdToRecord(&list, record, "rock", 99);
  for (unsigned i = 0; i < list.count; ++i) {
    const auto vt = list.items[i].value.vt;
    if (vt != plat::VT_BSTR && vt != plat::VT_I4) std::abort();
    if (list.items[i].index < 0 || list.items[i].index > 99) std::abort();
  }
  std::string title = text.substr(0, 200);
  vlmapi::StripDiscNumber(&list, &title);
  vlmapi::FreeFieldValueList(&list);
  return 0;
}
