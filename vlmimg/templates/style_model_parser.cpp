// The header grammar, parsed by recursive descent. The depth limit counts the entries that a
// table-driven parser of the same grammar would hold on its 150-entry state stack, so that headers
// too deep for the suite's other readers are refused here as well.
#include <cstdlib>
#include <cstring>
#include <new>

#include "plat/text/format.h"
#include "style_model_lexer.h"
#include "vlmimg/style_model.h"

namespace vlmimg {
namespace {

// Builds the tree of style nodes and the header's settings from the lexer's tokens.
// ParseStyleModelHeader runs a HeaderParser, which reads declarations first and then nested nodes,
// with token_ as its one token of lookahead. Below Parse, the grammar methods start with token_ on
// the first token of their part and leave it on the token after. used_ rises as tokens are shifted
// and is set back where a rule is complete. A problem is thrown as ParseFailure and becomes a
// false return at the entry point.
constexpr int kStateStackSize = 150;

struct ParseFailure {
  std::size_t offset;
  std::string message;
};

// Node strings are malloc blocks because the registry code releases node->text with std::free.
char* DupText(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

// calloc leaves links and strings null, so a node dropped halfway by an exception holds no stray
// pointers.
StyleModelPtr NewNode() {
  void* p = std::calloc(1, sizeof(StyleNode));
  if (!p) throw std::bad_alloc();
  return StyleModelPtr(static_cast<StyleNode*>(p));
}

std::string Bounded255(const std::string& s) {
  char buffer[256];
  plat::CopyBounded(buffer, sizeof buffer, s);
  return buffer;
}

class HeaderParser {
 public:
  HeaderParser(const char* text, std::size_t length) : lexer_(text, length) {}

  void Parse(StyleModelHeader* out) {
    Advance();
    Push();  // declarations
    while (IsDeclarationKeyword()) ParseDeclaration(out);
    StyleNode* first = ParseNodes();
    // Takes the list before the check below, so that a throw there still releases it. A
    // declaration written after the first node also ends up at that check as a syntax error.
    StyleModelPtr root(first);
    if (token_.kind != StyleToken::kEnd) Fail("syntax error");
    out->root = root.release();
  }

  const StyleLexer& lexer() const { return lexer_; }

 private:
  void Advance() {
    token_ = lexer_.Next();
    if (token_.kind == StyleToken::kError) throw ParseFailure{token_.offset, token_.error};
  }
  [[noreturn]] void Fail(const char* message) const { throw ParseFailure{token_.offset, message}; }
  void Push() {
    if (++used_ > kStateStackSize) Fail("style model nested too deeply");
  }
  void Shift() {
    // Counts before advancing, so that a depth failure points at the token that no longer fits,
    // not at the one after it.
    Push();
    Advance();
  }
  bool IsChar(char c) const { return token_.kind == StyleToken::kChar && token_.ch == c; }
  void ExpectChar(char c) {
    if (!IsChar(c)) Fail("syntax error");
    Shift();
  }
  // Copies the token first because Shift overwrites token_. Keywords have kinds of their own, so a
  // node cannot be named "font" or "Color".
  StyleLexeme Take(StyleToken kind) {
    if (token_.kind != kind) Fail("syntax error");
    StyleLexeme t = token_;
    Shift();
    return t;
  }
  bool IsDeclarationKeyword() const {
    switch (token_.kind) {
      case StyleToken::kVersion:
      case StyleToken::kCss:
      case StyleToken::kCssModel:
      case StyleToken::kCssLarge:
      case StyleToken::kCssHuge: return true;
      default: return false;
    }
  }
  DWORD TakeBoolean() {
    if (token_.kind != StyleToken::kTrue && token_.kind != StyleToken::kFalse) Fail("syntax error");
    const DWORD v = token_.kind == StyleToken::kTrue ? 1 : 0;
    Shift();
    return v;
  }

  void ParseDeclaration(StyleModelHeader* out) {
    const int base = used_;
    // Kept because Shift replaces token_. A declaration may be repeated; the last one wins.
    const StyleToken kind = token_.kind;
    Shift();
    ExpectChar('=');
    switch (kind) {
      case StyleToken::kVersion: out->version = int(Take(StyleToken::kNumber).number); break;
      case StyleToken::kCss: out->styleSheet = TakeBoolean() ? plat::TRUE : plat::FALSE; break;
      case StyleToken::kCssModel: out->modelName = Bounded255(Take(StyleToken::kIdentifier).text); break;
      case StyleToken::kCssLarge: out->largeModelName = Bounded255(Take(StyleToken::kString).text); break;
      default: out->hugeModelName = Bounded255(Take(StyleToken::kString).text); break;
    }
    ExpectChar(';');
    used_ = base;
  }

  // Zero or more nodes in the order written; answers the first (the caller owns the list).
  StyleNode* ParseNodes() {
    // This entry stays counted while the list is read. A nested group costs three entries: head,
    // brace and list. A bool group costs seven, as the colon, the type word, the equals sign and
    // the value stay too. With the outermost list at 3, a list inside a group is at 6, inside a
    // bool group at 10.
    Push();  // nodes
    const int base = used_;
    StyleModelPtr first;
    StyleNode* last = nullptr;
    while (token_.kind == StyleToken::kIdentifier) {
      StyleModelPtr node = ParseNode();
      StyleNode* raw = node.release();
      if (last)
        last->next = raw;
      else
        first.reset(raw);
      last = raw;
      // Siblings reuse the same entries; without this a long flat list would run into the depth
      // limit.
      used_ = base;
    }
    return first.release();
  }

  StyleModelPtr ParseNode() {
    StyleModelPtr node = NewNode();
    ParseHead(node.get());
    if (IsChar('{')) {
      node->type = kStyleGroup;
      ParseChildren(node.get());
      return node;
    }
    ExpectChar(':');
    switch (token_.kind) {
      case StyleToken::kBool: ParseBool(node.get()); break;
      case StyleToken::kInt: ParseValue(node.get(), kStyleInt, StyleToken::kNumber); break;
      case StyleToken::kColor: ParseValue(node.get(), kStyleColor, StyleToken::kColour); break;
      case StyleToken::kFont: ParseText(node.get(), kStyleFont, StyleToken::kString); break;
      case StyleToken::kField: ParseText(node.get(), kStyleField, StyleToken::kIdentifier); break;
      default: Fail("syntax error");
    }
    return node;
  }

  void ParseHead(StyleNode* node) {
    const int base = used_;
    const StyleLexeme name = Take(StyleToken::kIdentifier);
    node->name = DupText(name.text);
    if (IsChar('[')) {
      Shift();
      node->caption = DupText(Take(StyleToken::kString).text);
      ExpectChar(']');
    } else {
      node->caption = DupText(name.text);
    }
    // Name and caption count as one entry once read: from a base of 3, a caption takes used_ to 7
    // for a moment, then back to 4.
    used_ = base + 1;
  }

  void ParseChildren(StyleNode* node) {
    ExpectChar('{');
    node->children = ParseNodes();
    ExpectChar('}');
  }

  void ParseBool(StyleNode* node) {
    Shift();
    ExpectChar('=');
    node->value = node->defaultValue = TakeBoolean();
    if (IsChar('{')) {
      node->type = kStyleBoolGroup;
      ParseChildren(node);
    } else {
      node->type = kStyleBool;
      ExpectChar(';');
    }
  }

  void ParseValue(StyleNode* node, int type, StyleToken literal) {
    Shift();
    ExpectChar('=');
    node->type = type;
    node->value = node->defaultValue = Take(literal).number;
    ExpectChar(';');
  }

  void ParseText(StyleNode* node, int type, StyleToken literal) {
    Shift();
    ExpectChar('=');
    node->type = type;
    const std::string text = Take(literal).text;
    // Two separate blocks: LoadNodes frees text, while defaultText must live on as its fallback.
    node->text = DupText(text);
    node->defaultText = DupText(text);
    ExpectChar(';');
  }

  StyleLexer lexer_;
  StyleLexeme token_;
  int used_ = 1;  // the initial state
};

}  // namespace

// Bad arguments return false without touching out or error. Otherwise out is emptied first and
// filled only on success, so a failure leaves no half-read header. An empty text succeeds with a
// null root.
bool ParseStyleModelHeader(const char* text, std::size_t length, StyleModelHeader* out, StyleParseError* error) {
  if (!out || (!text && length)) return false;
  *out = StyleModelHeader{};
  HeaderParser parser(text ? text : "", length);
  StyleModelHeader result;
  try {
    parser.Parse(&result);
  } catch (const ParseFailure& f) {
    if (error) {
      parser.lexer().Locate(f.offset, &error->line, &error->column);
      error->message = f.message;
    }
    return false;
  } catch (const std::bad_alloc&) {
    if (error) *error = StyleParseError{0, 0, "out of memory"};
    return false;
  }
  *out = std::move(result);
  return true;
}

}  // namespace vlmimg
