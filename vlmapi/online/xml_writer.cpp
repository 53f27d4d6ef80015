// The streamed XML writer and its element scopes.
#include "vlmapi/xml_writer.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "plat/text/text.h"
#include "vlmapi/text_conversion.h"

namespace vlmapi {

namespace {

constexpr plat::UINT kDefaultCodePage = 1252;

// One process-wide value, as the writers switch it per record while they write; used from one
// thread at a time.
plat::UINT g_xmlCodePage = kDefaultCodePage;

plat::UINT EffectiveCodePage(plat::UINT codePage) { return codePage == 0 ? kDefaultCodePage : codePage; }

// Whether the byte at `i` begins one of the non-characters U+FFFE and U+FFFF (EF BF BE, EF BF BF).
bool IsNonCharacterAt(std::string_view text, std::string::size_type i) {
  return static_cast<unsigned char>(text[i]) == 0xEF && i + 2 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) == 0xBF && (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE;
}

// A byte that ends a run of text copied as it is: a C0 control, one of the escaped characters, or
// the first byte of a non-character.
constexpr auto kStopBytes = [] {
  std::array<bool, 256> stop{};
  for (int c = 0; c < 0x20; ++c) stop[c] = c != '\t' && c != '\n' && c != '\r';
  for (const unsigned char c : {'&', '<', '>', '"'}) stop[c] = true;
  stop[0xEF] = true;
  return stop;
}();

// Removes what XML 1.0 cannot carry from valid UTF-8: C0 controls other than tab, line feed and
// carriage return, and the non-characters U+FFFE and U+FFFF. A parser would refuse the whole
// document for one of them.
void DropNonXmlCharacters(std::string& text) {
  std::string::size_type out = 0;
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    if (IsNonCharacterAt(text, i)) {
      i += 2;
      continue;
    }
    text[out++] = text[i];
  }
  text.resize(out);
}

// "ANSI" text to UTF-8: valid UTF-8 is ours and passes as it is (converting it again from 1252
// would double-encode every accented letter); anything else is read in the current XML code page.
std::string ToXmlUtf8(std::string_view text) {
  std::string utf8;
  if (plat::IsValidUtf8(text)) {
    utf8.assign(text);
  } else {
    const std::string copy(text);
    if (char* converted = CodePageToUtf8Alloc(copy.c_str(), g_xmlCodePage)) {
      utf8 = converted;
      std::free(converted);
    }
  }
  DropNonXmlCharacters(utf8);
  return utf8;
}

// Appends valid UTF-8 with what XML cannot carry dropped and & > < " escaped ("&" is never
// produced by a replacement, so nothing is escaped twice). Runs between those bytes go in whole.
void AppendEscapedUtf8(std::string& out, std::string_view utf8) {
  std::string::size_type run = 0;
  for (std::string::size_type i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (!kStopBytes[c]) continue;
    if (c == 0xEF && !IsNonCharacterAt(utf8, i)) continue;
    out.append(utf8.data() + run, i - run);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '>': out += "&gt;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      case 0xEF: i += 2; break;
      default: break;  // a control character: dropped
    }
    run = i + 1;
  }
  out.append(utf8.data() + run, utf8.size() - run);
}

// "ANSI" text (see ToXmlUtf8), escaped, appended to `out`; valid UTF-8 needs no copy on the way.
void AppendXmlText(std::string& out, std::string_view text) {
  if (plat::IsValidUtf8(text)) {
    AppendEscapedUtf8(out, text);
  } else {
    AppendEscapedUtf8(out, ToXmlUtf8(text));
  }
}

std::string WideToXmlUtf8(const char16_t* text) {
  std::string utf8 = plat::Utf16ToUtf8(text);
  DropNonXmlCharacters(utf8);
  return utf8;
}

void CrLfToLf(std::string& text) {
  std::string::size_type out = 0;
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    text[out++] = text[i];
  }
  text.resize(out);
}

}  // namespace

// --- Outputs ------------------------------------------------------------------------------------

XmlOutput::~XmlOutput() = default;

void XmlFileOutput::WriteString(std::string_view text) {
  if (text.empty()) return;
  // A document is written by one thread, in many small pieces: the stream's lock is not needed.
  if (!file_ || fwrite_unlocked(text.data(), 1, text.size(), file_) != text.size()) {
    const int error = (file_ && errno != 0) ? errno : EIO;
    throw std::system_error(error, std::generic_category(), "writing XML");
  }
  written_ += text.size();
}

// --- Conversion and escaping --------------------------------------------------------------------

plat::UINT SetXmlCodePage(plat::UINT codePage) {
  const plat::UINT previous = g_xmlCodePage;
  g_xmlCodePage = EffectiveCodePage(codePage);
  return previous;
}

plat::UINT GetXmlCodePage() { return g_xmlCodePage; }

char* ConvertToXmlUtf8(const char* text) {
  if (!text || !*text) return nullptr;
  const std::string utf8 = ToXmlUtf8(text);
  if (utf8.empty()) return nullptr;
  char* copy = static_cast<char*>(std::malloc(utf8.size() + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, utf8.c_str(), utf8.size() + 1);
  return copy;
}

std::string XmlEscapeText(const char* text) {
  std::string out;
  if (text && *text) AppendXmlText(out, text);
  return out;
}

std::string XmlEscapeWideText(const char16_t* text) {
  std::string out;
  if (text && *text) AppendEscapedUtf8(out, WideToXmlUtf8(text));
  return out;
}

namespace {
// Room for the few attributes an element has at once, instead of growing one at a time.
void AddTo(std::vector<XmlAttribute>& attributes, const char* name, std::string value) {
  if (attributes.capacity() == 0) attributes.reserve(4);
  attributes.push_back({name ? name : "", std::move(value)});
}
}  // namespace

void XmlElement::AddAttribute(const char* attributeName, const char* value) {
  std::string escaped = XmlEscapeText(value);
  if (!escaped.empty()) AddTo(attributes, attributeName, std::move(escaped));
}

void XmlElement::AddPlainAttribute(const char* attributeName, std::string_view value) {
  if (!value.empty()) AddTo(attributes, attributeName, std::string(value));
}

void XmlElement::AddWideAttribute(const char* attributeName, const char16_t* value) {
  std::string escaped = XmlEscapeWideText(value);
  if (!escaped.empty()) AddTo(attributes, attributeName, std::move(escaped));
}

// --- Writer -------------------------------------------------------------------------------------

CXmlWriter::CXmlWriter(XmlOutput* output, plat::UINT codePage)
    : codePage_(EffectiveCodePage(codePage)), output_(output) {
  SetXmlCodePage(codePage_);
  if (output_) WriteDeclaration();
}

CXmlWriter::~CXmlWriter() = default;

void CXmlWriter::Put(std::string_view text) {
  if (output_) output_->WriteString(text);
}

void CXmlWriter::WriteDeclaration() {
  Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  state_ = kNothing;
  indentation_.clear();
}

// A tag goes out in one piece, built in the writer's own buffer: the line break and indentation
// before it, the tag and its attributes, and `end` (">", "/>").
void CXmlWriter::WriteStartTag(const XmlElement* element, std::string_view end) {
  if (state_ == kStartTag) indentation_ += '\t';
  piece_.clear();
  if (state_ == kStartTag || state_ == kEndTag) {
    piece_ += '\n';
    piece_ += indentation_;
  }
  piece_ += '<';
  piece_ += element->name;
  for (const XmlAttribute& attribute : element->attributes) {
    piece_ += ' ';
    piece_ += attribute.name;
    piece_ += "=\"";
    piece_ += attribute.value;
    piece_ += '"';
  }
  piece_ += end;
  Put(piece_);
}

void CXmlWriter::OpenTag(const XmlElement* element) {
  WriteStartTag(element, ">");
  state_ = kStartTag;
}

void CXmlWriter::WriteEmptyElement(const XmlElement* element) {
  WriteStartTag(element, "/>");
  state_ = kEndTag;
}

void CXmlWriter::CloseTag(const char* name) {
  piece_.clear();
  if (state_ == kEndTag) {
    if (!indentation_.empty()) indentation_.pop_back();
    piece_ += '\n';
    piece_ += indentation_;
  }
  piece_ += "</";
  if (name) piece_ += name;
  piece_ += '>';
  Put(piece_);
  state_ = kEndTag;
}

void CXmlWriter::WriteText(const char* text) {
  piece_.clear();
  if (text && *text) AppendXmlText(piece_, text);
  Put(piece_);
  state_ = kText;
}

void CXmlWriter::WriteTextElement(const char* name, const char* text) {
  if (scopes_) scopes_->Flush();
  // OpenTag, WriteText and CloseTag in a row: the line break and indentation of a start tag, and
  // no line break before the end tag, since text was written last.
  if (state_ == kStartTag) indentation_ += '\t';
  piece_.clear();
  if (state_ == kStartTag || state_ == kEndTag) {
    piece_ += '\n';
    piece_ += indentation_;
  }
  const std::string_view tag = name ? name : "";
  piece_ += '<';
  piece_ += tag;
  piece_ += '>';
  if (text && *text) AppendXmlText(piece_, text);
  piece_ += "</";
  piece_ += tag;
  piece_ += '>';
  Put(piece_);
  state_ = kEndTag;
}

void CXmlWriter::WriteWideText(const char16_t* text) {
  Put(XmlEscapeWideText(text));
  state_ = kText;
}

void CXmlWriter::WriteCData(const char* text) {
  if (!text) return;
  std::string_view rest(text);
  // "]]>" would end the section early: the first section takes the text up to and including the
  // first "]", the next one starts at the second, so no section ever holds the sequence.
  do {
    std::string_view piece = rest;
    const auto end = rest.find("]]>");
    if (end != std::string_view::npos) {
      piece = rest.substr(0, end + 1);
      rest.remove_prefix(end + 1);
    } else {
      rest = {};
    }
    std::string utf8 = ToXmlUtf8(piece);
    CrLfToLf(utf8);
    Put("<![CDATA[");
    Put(utf8);
    Put("]]>");
  } while (!rest.empty());
  state_ = kText;
}

// --- Scopes -------------------------------------------------------------------------------------

CXmlElementScope::CXmlElementScope(CXmlWriter& writer, const char* name, bool deferred)
    : writer_(writer),
      ownElement_(name ? name : ""),
      element_(&ownElement_),
      owned_(true),
      deferred_(true),
      outer_(writer.scopes_) {
  writer_.scopes_ = this;
  if (!deferred) Flush();
}

CXmlElementScope::CXmlElementScope(CXmlWriter& writer, XmlElement* element, bool deferred)
    : writer_(writer), element_(element), owned_(false), deferred_(true), outer_(writer.scopes_) {
  writer_.scopes_ = this;
  if (!deferred) Flush();
}

void CXmlElementScope::Flush() {
  if (!deferred_) return;
  if (outer_) outer_->Flush();
  writer_.OpenTag(element_);
  deferred_ = false;
}

CXmlElementScope::~CXmlElementScope() {
  if (writer_.scopes_ == this) writer_.scopes_ = outer_;
  // A destructor must not throw; the failure stays visible through CloseFailed.
  try {
    if (deferred_) {
      if (!element_->attributes.empty()) writer_.WriteEmptyElement(element_);
    } else {
      writer_.CloseTag(element_->name.c_str());
    }
  } catch (const std::system_error&) {
    writer_.closeFailed_ = true;
  }
}

}  // namespace vlmapi
