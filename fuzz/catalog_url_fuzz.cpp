// "tarvik:" addresses come from pages, links and other programs: the parser, the URL-information
// answers and the escaping helpers over arbitrary text, with the invariants that must hold for
// every input (a failed parse hands back no request; escaped values and paths read back as they
// were; buffers are never overrun).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "views/catalog_request.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void ParseBoth(const std::u16string& wide) {
  tarvik::CatalogRequest request;
  tarvik::CatalogRequestKind kind = tarvik::ReqInvalid;
  std::string path;
  plat::DWORD ids[tarvik::kMaxRequestIds];
  plat::DWORD extra = 0;
  const plat::HRESULT hr = tarvik::ParseCatalogUrl(wide.c_str(), &kind, &path, ids, &extra, &request);
  if (plat::FAILED(hr)) {
    Check(kind == tarvik::ReqInvalid && path.empty() && request.terms.empty() && request.termText.empty());
  } else {
    Check(kind >= tarvik::ReqStartPage && kind <= tarvik::ReqResourceImage);
    Check(!path.empty() && path.front() == '/' && path.size() <= tarvik::kMaxCatalogPath);
    Check(request.terms.size() <= static_cast<std::size_t>(tarvik::kMaxRequestTerms));
    Check(request.termText.size() <= tarvik::kMaxRequestText && request.nameText.size() <= tarvik::kMaxRequestText);
    // The form without a record agrees with the full one.
    tarvik::CatalogRequestKind bareKind = tarvik::ReqInvalid;
    std::string barePath;
    plat::DWORD bareIds[tarvik::kMaxRequestIds];
    plat::DWORD bareExtra = 0;
    Check(tarvik::ParseCatalogUrl(wide.c_str(), &bareKind, &barePath, bareIds, &bareExtra, nullptr) == hr);
    Check(bareKind == kind && barePath == path && bareExtra == extra);
    // The catalog's own base URL names the same file.
    std::string again;
    Check(tarvik::ParseCatalogUrl(tarvik::BuildCatalogUrl(path), &bareKind, &again, bareIds, &bareExtra, nullptr) ==
          plat::S_OK);
    Check(again == path && bareKind == tarvik::ReqStartPage);
  }
  plat::WCHAR small[7];
  plat::DWORD needed = 0;
  for (plat::DWORD action : {1u, 3u, 9u, 13u}) {
    small[6] = u'#';
    tarvik::CatalogParseUrl(wide.c_str(), action, small, 6, &needed);
    Check(small[6] == u'#' && needed <= 0x7FFFFFFF);
  }
  tarvik::CatalogCombineUrl(u"tarvik:/m.tkb#a", wide.c_str(), small, 6, &needed);
  Check(small[6] == u'#');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 20000) return 0;
  const std::uint8_t mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::u16string wide;
  if (mode & 1) {
    // Raw UTF-16 units, as a host hands them over.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
      wide.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(text[i]) |
                                           static_cast<std::uint8_t>(text[i + 1]) << 8));
  } else {
    // Bytes behind the prefix, so that most inputs reach the query part.
    const std::string url = (mode & 2 ? "tarvik:/f.tkb?" : "tarvik:") + text;
    for (char c : url) wide.push_back(static_cast<std::uint8_t>(c));
  }
  const std::size_t nul = wide.find(u'\0');
  if (nul != std::u16string::npos) wide.resize(nul);
  ParseBoth(wide);

  std::string decoded;
  tarvik::DecodeUrlText(&decoded, tarvik::EscapeUrlValue(text));
  Check(decoded == text);
  tarvik::DecodeUrlText(&decoded, text);
  Check(decoded.size() <= text.size());
  const plat::DWORD list[] = {1, 2, 3, 0};
  plat::DWORD* copy = tarvik::CopyIdList(list).release();
  std::vector<plat::DWORD> allowed(text.size() / sizeof(plat::DWORD));
  if (!allowed.empty()) std::memcpy(allowed.data(), text.data(), allowed.size() * sizeof(plat::DWORD));
  plat::DWORD* kept = tarvik::IntersectIdLists(copy, allowed.data(), static_cast<int>(allowed.size()));
  Check(tarvik::IdListLength(kept) <= 3);
  plat::CoTaskMemFree(kept);
  return 0;
}
