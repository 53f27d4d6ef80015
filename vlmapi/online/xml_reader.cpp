#include "vlmapi/xml_reader.h"

#include <cstring>

#include "appservices/api_log.h"
#include "plat/guard.h"
#include "plat/text/text.h"
#include "vlmapi/text_conversion.h"

namespace vlmapi {

namespace {

// A decimal character reference "&#N;" at text[i]: the index after its ';' and the code point,
// or 0 when the text there is no reference that names a character (then it is copied as text).
std::size_t ParseCharReference(const char* text, std::size_t i, std::uint32_t* codePoint) {
  if (text[i] != '&' || text[i + 1] != '#') return 0;
  std::size_t j = i + 2;
  std::uint32_t value = 0;
  bool tooLarge = false;
  while (text[j] >= '0' && text[j] <= '9') {
    value = value * 10 + static_cast<std::uint32_t>(text[j] - '0');
    if (value > 0x10FFFF) tooLarge = true, value = 0x110000;  // kept from wrapping
    ++j;
  }
  if (j == i + 2 || text[j] != ';' || tooLarge) return 0;
  if (value >= 0xD800 && value <= 0xDFFF) return 0;  // a lone surrogate is no character
  *codePoint = value;
  return j + 1;
}

}  // namespace

CXmlDomReader::CXmlDomReader() = default;
CXmlDomReader::~CXmlDomReader() = default;

const char16_t* CXmlDomReader::GetSelectionNamespaces() const { return nullptr; }

plat::HRESULT CXmlDomReader::LoadXmlDocument(const char* text, plat::XmlDocument* out) {
  if (!text || !out) return plat::E_POINTER;
  return plat::GuardedAlloc(plat::E_OUTOFMEMORY, [&]() -> plat::HRESULT {
    plat::XmlDocument document;
    if (const char16_t* ns = GetSelectionNamespaces(); ns && *ns) {
      if (!document.SetSelectionNamespaces(plat::Utf16ToUtf8(ns))) {
        qCWarning(lcApi) << "XML reader: malformed selection namespaces";
        return plat::E_INVALIDARG;
      }
    }
    switch (document.LoadXml(std::string_view(text, std::strlen(text)))) {
      case plat::XmlLoadStatus::Ok: break;
      case plat::XmlLoadStatus::OutOfMemory: return plat::E_OUTOFMEMORY;
      case plat::XmlLoadStatus::Refused:
      case plat::XmlLoadStatus::NotWellFormed:
        qCDebug(lcApi) << "XML reader: document rejected:" << document.ParseError().c_str();
        return plat::E_FAIL;
    }
    *out = std::move(document);
    return plat::S_OK;
  });
}

void CXmlDomReader::SelectNodeText(const plat::XmlNode& context, const char16_t* xpath, std::string* out) const {
  if (!context || !xpath || !out) return;
  const plat::XmlNode node = context.SelectSingleNode(plat::Utf16ToUtf8(xpath));
  if (!node) return;
  Utf8ToCodePage(out, node.Text().c_str(), codePage_);
}

void CXmlDomReader::SelectNodeText(const plat::XmlDocument& document, const char16_t* xpath, std::string* out) const {
  SelectNodeText(document.Root(), xpath, out);
}

void HtmlToText(const char* html, std::string* out) {
  if (!out) return;
  out->clear();
  if (!html) return;
  const std::size_t length = std::strlen(html);
  out->reserve(length);
  std::size_t i = 0;
  while (i < length) {
    const char c = html[i];
    if (c == '<') {
      const char* close = std::strchr(html + i + 1, '>');
      if (!close) break;  // an unterminated tag takes the rest with it
      i = static_cast<std::size_t>(close - html) + 1;
      continue;
    }
    std::uint32_t codePoint = 0;
    if (const std::size_t next = ParseCharReference(html, i, &codePoint)) {
      if (codePoint != 0) plat::AppendUtf8(*out, codePoint);  // a NUL would cut the text short for C callers
      i = next;
      continue;
    }
    out->push_back(c);
    ++i;
  }
}

}  // namespace vlmapi
