#pragma once
// Reading XML answers of online services, and turning the HTML of a review into plain text.
//
// CXmlDomReader loads a document from its bytes (the document's own encoding declaration decides
// how they are read) with XPath selection and the reader's namespace declarations, and hands out
// the text of the first node an XPath selects, converted to the reader's code page. A reader for
// answers with a default namespace derives from it and maps that namespace to a prefix in
// GetSelectionNamespaces, since XPath cannot select by a default namespace.
#include <string>

#include "plat/com/hresult.h"
#include "plat/types.h"
#include "plat/xml/xml.h"
#include "vlmapi/export.h"

namespace vlmapi {

class VLMAPI_API CXmlDomReader {
 public:
  CXmlDomReader();
  virtual ~CXmlDomReader();
  CXmlDomReader(const CXmlDomReader&) = delete;
  CXmlDomReader& operator=(const CXmlDomReader&) = delete;

  // Loads the NUL-terminated bytes of a document. S_OK with *out holding the document;
  // E_FAIL when the parser rejects the text (also for a document refused as unsafe),
  // E_POINTER for a null argument, E_OUTOFMEMORY; on failure *out is left empty.
  plat::HRESULT LoadXmlDocument(const char* text, plat::XmlDocument* out);

  // The text of the first node that `xpath` selects under `context`, in the reader's code page.
  // When nothing matches (or the expression is malformed) *out keeps its value.
  void SelectNodeText(const plat::XmlNode& context, const char16_t* xpath, std::string* out) const;
  void SelectNodeText(const plat::XmlDocument& document, const char16_t* xpath, std::string* out) const;

  // The code page node texts are converted into (a Windows code page number, as
  // vlmapi/text_conversion.h reads them); 0, the suite's own UTF-8, at construction.
  plat::UINT GetCodePage() const { return codePage_; }
  void SetCodePage(plat::UINT codePage) { codePage_ = codePage; }

 protected:
  // The namespace declarations for selection ("xmlns:z='urn:...'"), or null for none.
  virtual const char16_t* GetSelectionNamespaces() const;

 private:
  plat::UINT codePage_ = 0;
};

// Plain text of an HTML fragment: tags (from "<" through the next ">") are dropped, an
// unterminated tag drops the rest; "&#N;" (decimal) becomes that character in UTF-8, "&#0;"
// becomes nothing; any other "&" sequence (named and hexadecimal references, malformed or
// out-of-range numbers) is copied as it is. A null html gives an empty text. The result is never
// longer than the input.
VLMAPI_API void HtmlToText(const char* html, std::string* out);

}  // namespace vlmapi
