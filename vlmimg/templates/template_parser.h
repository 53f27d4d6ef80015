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

}  // namespace vlmimg
