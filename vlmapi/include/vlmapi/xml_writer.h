#pragma once
// Indented UTF-8 XML written as a stream: the collection serializer and the synchronisation
// writers derive from CXmlWriter, and outside clients may build their own documents with it.
//
// Elements are opened and closed by stack objects (CXmlElementScope) whose start tags may be
// deferred: an element that ends with neither content nor attributes is not written at all, one
// with attributes but no content becomes an empty-element tag.
//
// Texts ("ANSI") arrive as UTF-8, as everywhere in the suite; a text that is not valid UTF-8 is
// read through the current XML code page (1252 unless set otherwise). Texts can also arrive as
// UTF-16. Characters that XML 1.0 cannot carry (C0 controls other than tab, line feed and
// carriage return; U+FFFE, U+FFFF) are dropped on the way out, so every document is well-formed.
//
// Layout: a child element goes on its own line, one tab deeper than its parent; text content and
// the end tag stay on the line of the start tag. Line ends are "\n".
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "plat/types.h"
#include "vlmapi/export.h"

namespace vlmapi {

// Where a writer's text goes. WriteString throws std::system_error when the bytes cannot be
// written (a full disk, a closed stream): the writer does not go on after a lost piece.
class VLMAPI_API XmlOutput {
 public:
  virtual ~XmlOutput();
  virtual void WriteString(std::string_view text) = 0;
};

// Collects the document in memory.
class VLMAPI_API XmlStringOutput : public XmlOutput {
 public:
  void WriteString(std::string_view text) override { text_.append(text); }
  const std::string& Text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

// Writes to an open stdio stream that the caller owns (and closes). Counts what it wrote, which
// is what a chunked writer measures its chunks by.
class VLMAPI_API XmlFileOutput : public XmlOutput {
 public:
  explicit XmlFileOutput(std::FILE* file) : file_(file) {}
  void WriteString(std::string_view text) override;
  std::FILE* File() const { return file_; }
  unsigned long long BytesWritten() const { return written_; }

 private:
  std::FILE* file_;
  unsigned long long written_ = 0;
};

// One attribute: the name is written unchanged, the value is already UTF-8 and escaped.
struct XmlAttribute {
  std::string name;
  std::string value;
};

// An element to be written: its name (written unchanged; element names are never escaped) and
// its attributes in the order added.
struct VLMAPI_API XmlElement {
  XmlElement() = default;
  explicit XmlElement(std::string elementName) : name(std::move(elementName)) {}

  // Converts and escapes the value; an attribute whose escaped value is empty (null or empty
  // text, or only characters XML cannot carry) is dropped.
  void AddAttribute(const char* attributeName, const char* value);
  void AddWideAttribute(const char* attributeName, const char16_t* value);
  // A value that needs neither conversion nor escaping (digits, hex, fixed ASCII words), taken as
  // it is; an empty value is dropped like above.
  void AddPlainAttribute(const char* attributeName, std::string_view value);

  std::string name;
  std::vector<XmlAttribute> attributes;
};

// The process-wide code page that non-UTF-8 texts are read in (0 means 1252). Used from one
// thread at a time. SetXmlCodePage returns the previous one.
VLMAPI_API plat::UINT SetXmlCodePage(plat::UINT codePage);
VLMAPI_API plat::UINT GetXmlCodePage();

// Text to UTF-8 (see the top of this file); a malloc'd copy freed with free(), null for a null or
// empty text. Characters XML cannot carry are already removed.
VLMAPI_API char* ConvertToXmlUtf8(const char* text);
// Conversion to UTF-8 and escaping of & > < and "; apostrophes pass. Empty for null or empty.
VLMAPI_API std::string XmlEscapeText(const char* text);
VLMAPI_API std::string XmlEscapeWideText(const char16_t* text);

class CXmlElementScope;

class VLMAPI_API CXmlWriter {
 public:
  // The output is not owned and may be null (nothing is written until a subclass sets one). With
  // an output the XML declaration and "\n" are written at once. A code page of 0 means 1252; it
  // also becomes the process-wide current XML code page.
  CXmlWriter(XmlOutput* output, plat::UINT codePage);
  virtual ~CXmlWriter();
  CXmlWriter(const CXmlWriter&) = delete;
  CXmlWriter& operator=(const CXmlWriter&) = delete;

  // The start tag and ">".
  void OpenTag(const XmlElement* element);
  // The start tag and "/>".
  void WriteEmptyElement(const XmlElement* element);
  // The end tag.
  void CloseTag(const char* name);
  // Escaped text content.
  void WriteText(const char* text);
  void WriteWideText(const char16_t* text);
  // <name>text</name> as a scope of that name around WriteText writes it (open deferred scopes
  // get their start tags first), sent in one piece.
  void WriteTextElement(const char* name, const char* text);
  // CDATA sections: a text holding "]]>" is split into two sections there; CR LF becomes LF. A
  // null text writes nothing.
  void WriteCData(const char* text);

  // What was written last.
  enum State : int { kNothing = 0, kStartTag = 1, kEndTag = 2, kText = 3 };
  int GetState() const { return state_; }
  plat::UINT GetCodePage() const { return codePage_; }
  const std::string& GetIndentation() const { return indentation_; }
  XmlOutput* GetOutput() const { return output_; }
  // The innermost open scope, null when none is open.
  CXmlElementScope* InnermostScope() const { return scopes_; }
  // True once a scope's closing write failed (a destructor cannot throw); the document is
  // incomplete and must not be used.
  bool CloseFailed() const { return closeFailed_; }

 protected:
  // For writers that change files mid-document (chunks): switch the output (may be null), then
  // write the declaration, which also starts a fresh layout (state 0, no indentation).
  void SetOutput(XmlOutput* output) { output_ = output; }
  void WriteDeclaration();

 private:
  friend class CXmlElementScope;
  void Put(std::string_view text);
  void WriteStartTag(const XmlElement* element, std::string_view end);

  int state_ = kNothing;
  std::string indentation_;
  std::string piece_;  // what goes out next, kept for its capacity
  plat::UINT codePage_;
  XmlOutput* output_;
  CXmlElementScope* scopes_ = nullptr;
  bool closeFailed_ = false;
};

// A stack object that opens an element and closes it when it goes out of scope. Scopes nest
// strictly; a deferred scope writes its start tag only when content follows (a non-deferred scope
// opened inside it, or Flush). Text is written only into scopes whose start tag is out, so call
// Flush before writing text into a deferred scope.
class VLMAPI_API CXmlElementScope {
 public:
  // An element of that name that the scope owns (add attributes through Element()).
  CXmlElementScope(CXmlWriter& writer, const char* name, bool deferred);
  // The caller's element, which must outlive the scope; with deferred false its attributes must
  // already be there.
  CXmlElementScope(CXmlWriter& writer, XmlElement* element, bool deferred);
  ~CXmlElementScope();
  CXmlElementScope(const CXmlElementScope&) = delete;
  CXmlElementScope& operator=(const CXmlElementScope&) = delete;

  // Writes the start tag of this scope (and first of every deferred scope around it).
  void Flush();
  XmlElement& Element() { return *element_; }
  bool IsDeferred() const { return deferred_; }

 private:
  CXmlWriter& writer_;
  XmlElement ownElement_;
  XmlElement* element_;
  bool owned_;
  bool deferred_;
  CXmlElementScope* outer_;
};

}  // namespace vlmapi
