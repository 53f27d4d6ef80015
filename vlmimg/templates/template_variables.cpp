// "$" substitution of style-model values into a page body.
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/text/ascii.h"
#include "plat/text/format.h"
#include "vlmimg/template_file.h"

namespace vlmimg {
namespace {

constexpr std::size_t kMaxTextValue = 64;
// Equals 1,073,741,824 bytes, about half of what a 32-bit int can count.
constexpr std::size_t kMaxExpanded = std::size_t(1) << 30;

bool IsNameChar(char c) { return plat::IsAsciiAlnum(c) || c == '_'; }

// At most 64 bytes of a text, never ending inside a UTF-8 sequence.
void AppendBoundedText(std::string* out, const char* text) {
  if (!text) return;
  std::size_t n = std::strlen(text);
  if (n > kMaxTextValue) {
    // Here text[n] is the first byte left out. A byte of the form 10xxxxxx there means the cut
    // would split a character, so n steps back to that character's lead byte. With 63 ASCII bytes
    // and then C3 A9, n goes from 64 to 63 and both bytes are dropped.
    n = kMaxTextValue;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  out->append(text, n);
}

void AppendValue(std::string* out, const StyleNode* node) {
  switch (node->type) {
    // Red sits in the lowest byte, so 0x0000FF prints as #FF0000.
    case kStyleColor:
      *out += plat::Format("#%02X%02X%02X", unsigned(node->value & 0xFF), unsigned((node->value >> 8) & 0xFF),
                           unsigned((node->value >> 16) & 0xFF));
      break;
    case kStyleFont:
    case kStyleField: AppendBoundedText(out, node->text); break;
    // Bools come out as 1 or 0. Integers are unsigned, so the full 32-bit range prints without a
    // sign.
    default: *out += plat::Format("%u", unsigned(node->value));
  }
}

// The end of a "<%" or "<?" block that opens at `open`: after its closing pair, or the end.
std::size_t CodeBlockEnd(const char* in, std::size_t n, std::size_t open) {
  const char mark = in[open + 1];
  // Starting two past `open` keeps the opening mark from serving as the closing one: in "<%>" the
  // block stays open. An unclosed block runs to n, which leaves the rest of the body unexpanded.
  for (std::size_t i = open + 2; i + 1 < n; ++i)
    if (in[i] == mark && in[i + 1] == '>') return i + 2;
  return n;
}

}  // namespace

void CTemplateFile::SetError(int kind, const std::string& text, const char* body, std::size_t pos, int linesBefore) {
  errorKind_ = kind;
  errorText_ = text;
  int line = linesBefore + 1, column = 1;
  for (std::size_t i = 0; i < pos; ++i) {
    if (body[i] == '\n') {
      ++line;
      column = 1;
    } else if (body[i] != '\r') {
      ++column;
    }
  }
  errorLine_ = line;
  errorColumn_ = column;
}

BOOL CTemplateFile::ExpandVariables(char** body, int* length, StyleNode* model, int linesBefore) {
  // Cleared before any return, so a FALSE with kNoError means a null argument or a failed
  // allocation and not a fault in the body.
  errorKind_ = kNoError;
  errorText_.clear();
  if (!body || !length) return plat::FALSE;
  if (!*body || *length <= 0) return plat::TRUE;
  const char* in = *body;
  const std::size_t n = std::size_t(*length);
  std::string out;
  out.reserve(n + 1024);
  std::size_t i = 0;
  while (i < n) {
    const char c = in[i];
    // Script blocks are copied as they are, since a "$" inside them belongs to the script.
    if (c == '<' && i + 1 < n && (in[i + 1] == '%' || in[i + 1] == '?')) {
      const std::size_t end = CodeBlockEnd(in, n, i);
      out.append(in + i, end - i);
      i = end;
      continue;
    }
    if (c != '$') {
      // Plain text up to the next place where something may start, in one piece.
      std::size_t j = i + 1;
      while (j < n && in[j] != '$' && in[j] != '<') ++j;
      out.append(in + i, j - i);
      i = j;
      continue;
    }
    // Pairs are taken from the left, so "$$$size" gives one "$" and then the value of size.
    if (i + 1 < n && in[i + 1] == '$') {
      out += '$';
      i += 2;
      continue;
    }
    if (i + 1 >= n || !plat::IsAsciiLetter(in[i + 1])) {
      SetError(kVariableSyntax, {}, in, i, linesBefore);
      return plat::FALSE;
    }
    // Takes the longest run of name characters: "$size.b" looks up size, while "$sizeb" would look
    // up sizeb.
    std::size_t j = i + 1;
    while (j < n && IsNameChar(in[j])) ++j;
    const StyleNode* node = FindStyleVariable(in + i + 1, int(j - i - 1), model);
    if (!node) {
      SetError(kUndefinedVariable, std::string(in + i + 1, j - i - 1), in, i, linesBefore);
      return plat::FALSE;
    }
    // Relies on the order of the type constants: kStyleBoolGroup to kStyleField must stay one
    // unbroken range of types that have a value.
    if (node->type < kStyleBoolGroup || node->type > kStyleField) {
      SetError(kVariableSyntax, {}, in, i, linesBefore);
      return plat::FALSE;
    }
    AppendValue(&out, node);
    // Short names with long values multiply a body; its length must still fit an int.
    if (out.size() > kMaxExpanded) {
      SetError(kVariableSyntax, {}, in, i, linesBefore);
      return plat::FALSE;
    }
    i = j;
  }
  // The caller's block is replaced only here, after the whole expansion has succeeded, so a
  // failure leaves *body and *length as they were. It must come from malloc because the old block
  // is released with free. The extra byte holds a terminator that *length does not count.
  char* block = static_cast<char*>(std::malloc(out.size() + 1));
  if (!block) return plat::FALSE;
  std::memcpy(block, out.data(), out.size());
  block[out.size()] = '\0';
  std::free(*body);
  *body = block;
  *length = int(out.size());
  return plat::TRUE;
}

}  // namespace vlmimg
