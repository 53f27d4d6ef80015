// The legacy code page through which bytes that are not UTF-8 are read.
#include <mutex>
#include <string>

#include "plat/text/text.h"

namespace plat {
namespace {

std::mutex& PageMutex() {
  static std::mutex m;
  return m;
}

std::string& PageName() {
  static std::string name = "WINDOWS-1252";
  return name;
}

bool IsAllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool SetLegacyCodePage(std::string_view charset) {
  std::string name = IsAllDigits(charset) ? "CP" + std::string(charset) : std::string(charset);
  if (!IsKnownCharset(name)) return false;
  std::lock_guard<std::mutex> lock(PageMutex());
  PageName() = std::move(name);
  return true;
}

std::string LegacyCodePage() {
  std::lock_guard<std::mutex> lock(PageMutex());
  return PageName();
}

std::string LegacyToUtf8(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  // The page was checked when it was set, so the conversion cannot report an unknown set.
  return CharsetToUtf8(bytes, LegacyCodePage()).text;
}

std::string Utf8ToLegacy(std::string_view utf8) {
  return Utf8ToCharset(utf8, LegacyCodePage()).text;
}

}  // namespace plat
