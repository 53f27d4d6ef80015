#pragma once
// The walk over a template text that CTemplateProcessor::Run performs: tag recognition in either
// syntax, argument reading, finding the end of a body, and the errors with position.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "vlmimg/template_processor.h"

namespace vlmimg {

// Line, character and context of an error at byte `pos` of a text, as template messages give them.
struct TemplateErrorPosition {
  int line = 1;
  int character = 1;
  std::string context;  // HTML-escaped, up to two lines above and two below
};
TemplateErrorPosition LocateTemplateError(const char* text, std::size_t length, std::size_t pos);
// "&", "<" and ">" as entities, tabs as single spaces.
std::string EscapeTemplateHtml(const char* text, std::size_t length);

// An IF argument taken apart: operand names (lower-cased), the operator that joins them ('&',
// '|' or 0 for a single operand) and the leading negation; `valid` is false on bad syntax.
// operandIds: the processor's id of each operand (TagIdOf), -1 where it has none.
struct IfExpression {
  bool valid = false;
  bool negate = false;
  bool bareNegation = false;  // "!" alone
  char op = 0;
  std::vector<std::string> operands;
  std::vector<int> operandIds;
  std::vector<char> constants;  // '0' or '1' for an operand that is that digit, 0 for a name
};
// `arg` must not be empty.
IfExpression ParseIfExpression(const std::string& arg, const CTemplateProcessor& processor);

// What a kept tag is to the processor itself (KeptBuiltinTag's answers).
enum KeptBuiltin : unsigned char { kKeptNoBuiltin = 0, kKeptIf = 1, kKeptSynthesize = 2 };

class TemplateParser {
 public:
  TemplateParser(CTemplateProcessor& processor, const char* text, std::size_t length, bool elementSyntax,
                 const std::string& name);
  // Parses the whole text; parse errors raise CTemplateParserException. With `kept`, the text's
  // structure is taken apart once and kept for every later run over the same text; a text that
  // does not take apart (a missing end tag, a bad tag) is walked as text, so that its output and
  // error come at the place where the walk meets the fault.
  void Parse(bool kept = true);

  struct Node;
  struct Structure;
  class WalkedTag;

 private:
  struct OpenTag {
    std::string name;  // as written
    std::vector<std::string> args;
    bool selfClosing = false;
    const char* start = nullptr;  // the "<"
    const char* afterOpen = nullptr;
  };
  struct Body {
    const char* ifEnd = nullptr;      // end of the IF part
    const char* elseBegin = nullptr;  // start of the ELSE part, or null
    const char* bodyEnd = nullptr;    // start of the end tag
    const char* after = nullptr;      // first byte after the end tag
  };

  void ParseRange(const char* begin, const char* end, int depth);
  bool StartsTag(const char* p, const char* end) const;
  const char* ReadOpenTag(const char* p, const char* end, OpenTag* tag) const;
  const char* ReadName(const char* p, const char* end, std::string* name) const;
  const char* ReadArguments(const char* p, const char* end, std::vector<std::string>* args) const;
  const char* ReadTagClose(const char* p, const char* end) const;
  Body FindBody(const OpenTag& tag, const char* end) const;
  bool OpensNested(const char* s, const char* end, const std::string& open) const;
  const char* TrackInnerTag(const char* s, const char* end, std::vector<std::string>* inner) const;
  const char* HandleTag(const OpenTag& tag, const Body* body, int depth);
  void BuildRange(const char* begin, const char* end, int depth, std::vector<Node>* out) const;
  void WalkNodes(const std::vector<Node>& nodes, int depth);
  void WalkTag(const Node& node, int depth);
  [[noreturn]] void Fail(const char* pos, const std::string& text) const;

  CTemplateProcessor& processor_;
  const char* text_;
  std::size_t length_;
  bool element_;
  const std::string& name_;
};

// One piece of a text taken apart: a run of text as the walk writes it, or a tag with its
// arguments and the parts of its body. Positions are offsets into the text, so that a structure
// serves every buffer that holds the same bytes.
struct TemplateParser::Node {
  bool tag = false;
  std::size_t begin = 0;  // text: first byte; tag: its "<"
  std::size_t end = 0;    // text: past the last byte; tag: the first byte after the tag and its body
  std::string name;       // lower-cased
  int tagId = -1;         // the processor's TagIdOf the name
  unsigned char builtin = kKeptNoBuiltin;  // IF or SYNTHESIZE
  std::vector<std::string> args;
  // An IF's one argument taken apart (with the processor's ids of its operands); null for a tag
  // that is no IF or whose arguments the IF refuses.
  std::shared_ptr<const IfExpression> ifExpression;
  bool repeatPart = false;  // a non-empty body before any ELSE
  bool elsePart = false;    // a non-empty ELSE part
  bool tooDeep = false;     // its parts lie deeper than the walk goes: they were not taken apart
  std::vector<Node> ifNodes;
  std::vector<Node> elseNodes;
};

}  // namespace vlmimg
