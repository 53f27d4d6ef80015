// The template walk. It works in place on the caller's text: only tag names and arguments are
// copied, and the recursion goes one level per nested body, capped at kMaxNesting.
#include "template_parser.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <string_view>

#include "plat/text/ascii.h"
#include "plat/text/format.h"

namespace vlmimg {
namespace {

constexpr char kElementPrefix[] = "<tkx:";
constexpr char kCommentPrefix[] = "<!--[";
constexpr std::size_t kPrefixLength = 5;
constexpr std::size_t kMinElementTag = 7;
constexpr std::size_t kMinCommentTag = 10;

using plat::AsciiLower;

bool IsNameChar(char c) { return plat::IsAsciiAlnum(c) || c == '_'; }

// True when `what` stands at p (within end); without regard to ASCII case when asked.
bool Matches(const char* p, const char* end, const std::string& what, bool ignoreCase) {
  if (std::size_t(end - p) < what.size()) return false;
  const std::string_view here(p, what.size());
  return ignoreCase ? plat::EqualsAsciiNoCase(here, what) : here == what;
}

// The end of the line that holds `pos`: its CR or LF, or the end of the text.
std::size_t LineEnd(const char* text, std::size_t length, std::size_t pos) {
  while (pos < length && text[pos] != '\r' && text[pos] != '\n') ++pos;
  return pos;
}

// The start of the line that holds `pos`: the byte after the LF before it, or 0.
std::size_t LineStart(const char* text, std::size_t pos) {
  while (pos > 0 && text[pos - 1] != '\n') --pos;
  return pos;
}

}  // namespace

std::string EscapeTemplateHtml(const char* text, std::size_t length) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    switch (text[i]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\t': out += ' '; break;
      default: out += text[i];
    }
  }
  return out;
}

TemplateErrorPosition LocateTemplateError(const char* text, std::size_t length, std::size_t pos) {
  TemplateErrorPosition at;
  if (!text || pos > length) pos = 0;
  const std::size_t lineStart = LineStart(text, pos);
  for (std::size_t i = 0; i < pos; ++i)
    if (text[i] == '\n') ++at.line;
  for (std::size_t i = lineStart; i < pos; ++i)
    if (text[i] != '\r') ++at.character;
  std::size_t from = lineStart;
  for (int k = 0; k < 2 && from > 0; ++k) from = LineStart(text, from - 1);
  // Lines end at LF as well as at CR LF, so that texts with bare line feeds get five lines too.
  std::size_t to = LineEnd(text, length, pos);
  for (int k = 0; k < 2 && to < length; ++k) {
    to += (text[to] == '\r' && to + 1 < length && text[to + 1] == '\n') ? 2 : 1;
    to = LineEnd(text, length, to);
  }
  if (text) at.context = EscapeTemplateHtml(text + from, to - from);
  return at;
}

TemplateParser::TemplateParser(CTemplateProcessor& processor, const char* text, std::size_t length,
                               bool elementSyntax, const std::string& name)
    : processor_(processor), text_(text), length_(length), element_(elementSyntax), name_(name) {}

void TemplateParser::Fail(const char* pos, const std::string& text) const {
  const std::size_t offset = (pos >= text_ && pos <= text_ + length_) ? std::size_t(pos - text_) : length_ + 1;
  TemplateErrorPosition at = LocateTemplateError(text_, length_, offset);
  std::string message = plat::Format("%s in %s at line %d, character %d.", text.c_str(), name_.c_str(), at.line,
                                     at.character);
  throw CTemplateParserException(std::move(message), std::move(at.context));
}

// A text with its structure, or with none when it does not take apart.
struct TemplateParser::Structure {
  bool element = true;
  const void* idSpace = nullptr;  // the TagIdSpace whose ids the tags carry
  std::string text;
  std::vector<Node> nodes;
  bool usable = false;
};

namespace {

// Pages are rendered from the same few sections over and over (each page gets its own copy of the
// section's bytes), so the structures of the last texts seen are kept, found by their bytes.
constexpr std::size_t kKeptStructures = 16;
constexpr std::size_t kMaxKeptText = std::size_t(1) << 20;

std::mutex g_structuresLock;
std::list<std::shared_ptr<const TemplateParser::Structure>> g_structures;

std::shared_ptr<const TemplateParser::Structure> FindStructure(const char* text, std::size_t length, bool element,
                                                             const void* idSpace) {
  std::lock_guard<std::mutex> hold(g_structuresLock);
  for (auto it = g_structures.begin(); it != g_structures.end(); ++it) {
    const TemplateParser::Structure& s = **it;
    if (s.element != element || s.idSpace != idSpace || s.text.size() != length ||
        std::memcmp(s.text.data(), text, length) != 0)
      continue;
    if (it != g_structures.begin()) g_structures.splice(g_structures.begin(), g_structures, it);
    return g_structures.front();
  }
  return nullptr;
}

void KeepStructure(std::shared_ptr<const TemplateParser::Structure> structure) {
  std::lock_guard<std::mutex> hold(g_structuresLock);
  g_structures.push_front(std::move(structure));
  if (g_structures.size() > kKeptStructures) g_structures.pop_back();
}

}  // namespace

void TemplateParser::Parse(bool kept) {
  if (!kept) {
    ParseRange(text_, text_ + length_, 0);
    return;
  }
  const void* const idSpace = processor_.TagIdSpace();
  std::shared_ptr<const Structure> structure = FindStructure(text_, length_, element_, idSpace);
  if (!structure) {
    auto built = std::make_shared<Structure>();
    built->element = element_;
    built->idSpace = idSpace;
    try {
      BuildRange(text_, text_ + length_, 0, &built->nodes);
      built->usable = true;
    } catch (const CTemplateParserException&) {
      built->nodes.clear();
    }
    if (length_ <= kMaxKeptText) {
      built->text.assign(text_, length_);
      KeepStructure(built);
    }
    structure = std::move(built);
  }
  if (structure->usable)
    WalkNodes(structure->nodes, 0);
  else
    ParseRange(text_, text_ + length_, 0);
}

// ParseRange's steps, recorded instead of run: the same text pieces, the same tags and bodies.
void TemplateParser::BuildRange(const char* begin, const char* end, int depth, std::vector<Node>* out) const {
  const char* p = begin;
  while (p < end) {
    if (!StartsTag(p, end)) {
      const void* lt = std::memchr(p + 1, '<', std::size_t(end - p - 1));
      const char* next = lt ? static_cast<const char*>(lt) : end;
      Node& text = out->emplace_back();
      text.begin = std::size_t(p - text_);
      text.end = std::size_t(next - text_);
      p = next;
      continue;
    }
    OpenTag tag;
    tag.start = p;
    tag.afterOpen = ReadOpenTag(p, end, &tag);
    Node node;
    node.tag = true;
    node.begin = std::size_t(p - text_);
    node.name = plat::AsciiLowered(tag.name);
    if (processor_.TagIdSpace()) node.tagId = processor_.TagIdOf(node.name.c_str());
    node.args = std::move(tag.args);
    if (node.name == "if") {
      node.builtin = kKeptIf;
      if (node.args.size() == 1 && !node.args[0].empty())
        node.ifExpression = std::make_shared<const IfExpression>(ParseIfExpression(node.args[0], processor_));
    } else if (node.name == "synthesize") {
      node.builtin = kKeptSynthesize;
    }
    if (tag.selfClosing) {
      node.end = std::size_t(tag.afterOpen - text_);
    } else {
      const Body body = FindBody(tag, end);
      node.end = std::size_t(body.after - text_);
      node.repeatPart = body.ifEnd > tag.afterOpen;
      node.elsePart = body.elseBegin && body.bodyEnd > body.elseBegin;
      if (depth + 1 > CTemplateProcessor::kMaxNesting) {
        node.tooDeep = true;
      } else {
        if (node.repeatPart) BuildRange(tag.afterOpen, body.ifEnd, depth + 1, &node.ifNodes);
        if (node.elsePart) BuildRange(body.elseBegin, body.bodyEnd, depth + 1, &node.elseNodes);
      }
    }
    p = text_ + node.end;
    out->push_back(std::move(node));
  }
}

void TemplateParser::WalkNodes(const std::vector<Node>& nodes, int depth) {
  for (const Node& node : nodes) {
    if (node.tag)
      WalkTag(node, depth);
    else
      processor_.OutputText(text_ + node.begin, int(node.end - node.begin));
  }
}

// The tag whose id KeptTagId answers while its callbacks run; the one before comes back after.
class TemplateParser::WalkedTag {
 public:
  WalkedTag(CTemplateProcessor& processor, const Node& node)
      : processor_(processor), outer_(processor.SetWalkedTag({node.name.c_str(), node.tagId, &node})) {}
  ~WalkedTag() { processor_.SetWalkedTag(outer_); }
  WalkedTag(const WalkedTag&) = delete;
  WalkedTag& operator=(const WalkedTag&) = delete;

 private:
  CTemplateProcessor& processor_;
  const CTemplateProcessor::WalkedTag outer_;
};

// HandleTag over a kept tag. The callbacks get their own copies of the arguments, as they may
// write into them: one block holds them all, on the stack unless they are long.
void TemplateParser::WalkTag(const Node& node, int depth) {
  char* argv[CTemplateProcessor::kMaxArguments + 1] = {};
  const int argc = int(node.args.size());
  char shortArgs[256];
  std::string longArgs;
  if (argc > 0) {
    std::size_t total = 0;
    for (const std::string& a : node.args) total += a.size() + 1;
    char* block = shortArgs;
    if (total > sizeof shortArgs) {
      longArgs.resize(total);
      block = longArgs.data();
    }
    for (int i = 0; i < argc; ++i) {
      const std::string& a = node.args[std::size_t(i)];
      std::memcpy(block, a.data(), a.size());
      block[a.size()] = '\0';
      argv[i] = block;
      block += a.size() + 1;
    }
  }
  const char* const name = node.name.c_str();
  // Nested tags put the walked tag back as it was when they end: one for the whole tag serves.
  const WalkedTag walked(processor_, node);
  BOOL repeat = plat::FALSE;
  processor_.wroteValue_ = false;
  const bool known = processor_.BeginTag(name, argc, argv, &repeat);
  if (!known) Fail(text_ + node.end, plat::Format("Unknown tag or section: '%s'", name));
  // A value written in place of the tag stands for its whole body.
  const bool elsePart = node.elsePart && !processor_.wroteValue_;
  if ((repeat && node.repeatPart) || (!repeat && elsePart)) {
    if (depth + 1 > CTemplateProcessor::kMaxNesting || node.tooDeep) Fail(text_ + node.begin, "Tags nested too deeply");
  }
  if (repeat && node.repeatPart) {
    for (int index = 0;; ++index) {
      WalkNodes(node.ifNodes, depth + 1);
      if (!processor_.NextIteration(name, argc, argv, index)) break;
    }
  } else if (!repeat && elsePart) {
    WalkNodes(node.elseNodes, depth + 1);
  }
  processor_.EndTag(name, argc, argv);
}

void TemplateParser::ParseRange(const char* begin, const char* end, int depth) {
  const char* p = begin;
  while (p < end) {
    if (!StartsTag(p, end)) {
      // The text up to the next '<' that may open a tag goes out in one piece.
      const void* lt = std::memchr(p + 1, '<', std::size_t(end - p - 1));
      const char* next = lt ? static_cast<const char*>(lt) : end;
      processor_.OutputText(p, int(next - p));
      p = next;
      continue;
    }
    OpenTag tag;
    tag.start = p;
    tag.afterOpen = ReadOpenTag(p, end, &tag);
    if (tag.selfClosing) {
      p = HandleTag(tag, nullptr, depth);
    } else {
      const Body body = FindBody(tag, end);
      p = HandleTag(tag, &body, depth);
    }
  }
}

bool TemplateParser::StartsTag(const char* p, const char* end) const {
  const std::size_t remain = std::size_t(end - p);
  if (element_) {
    return remain >= kMinElementTag && p[0] == '<' && AsciiLower(p[1]) == 't' && AsciiLower(p[2]) == 'k' &&
           AsciiLower(p[3]) == 'x' && p[4] == ':';
  }
  return remain >= kMinCommentTag && std::memcmp(p, kCommentPrefix, kPrefixLength) == 0;
}

const char* TemplateParser::ReadOpenTag(const char* p, const char* end, OpenTag* tag) const {
  const char* q = ReadName(p + kPrefixLength, end, &tag->name);
  if (*q == '/') {
    tag->selfClosing = true;
    ++q;
  }
  if (q < end && *q == '(') q = ReadArguments(q, end, &tag->args);
  if (q < end && *q == '/') {
    tag->selfClosing = true;
    ++q;
  }
  return ReadTagClose(q, end);
}

const char* TemplateParser::ReadName(const char* p, const char* end, std::string* name) const {
  const char* q = p;
  while (q < end && IsNameChar(*q)) {
    if (q - p >= CTemplateProcessor::kMaxTagName) Fail(p, "Invalid tag name");
    ++q;
  }
  if (q == end) Fail(end, "Unexpected end of buffer");
  if (q == p) Fail(p, "Invalid tag name");
  name->assign(p, q);
  return q;
}

const char* TemplateParser::ReadArguments(const char* p, const char* end, std::vector<std::string>* args) const {
  const char* q = p + 1;
  const char* argStart = q;
  for (;; ++q) {
    if (q == end) Fail(end, "Unexpected end of buffer");
    if (*q != ',' && *q != ')') continue;
    if (args->size() == std::size_t(CTemplateProcessor::kMaxArguments)) Fail(q, "Too many arguments");
    args->emplace_back(argStart, q);
    if (*q == ')') return q + 1;
    argStart = q + 1;
  }
}

const char* TemplateParser::ReadTagClose(const char* q, const char* end) const {
  if (element_) {
    if (q < end && *q == '>') return q + 1;
    Fail(q, "Invalid syntax: '>' expected");
  }
  if (std::size_t(end - q) >= 4 && std::memcmp(q, "]-->", 4) == 0) return q + 4;
  Fail(q, "Invalid syntax: ']-->' expected");
}

// A nested opening tag of the same name: the prefix and name, then "(" or the tag's closing
// character. One that closes itself ("/>" or "/]-->") has no end tag and so does not nest.
bool TemplateParser::OpensNested(const char* s, const char* end, const std::string& open) const {
  if (!Matches(s, end, open, element_)) return false;
  const char* next = s + open.size();
  if (next >= end) return false;
  return *next == '(' || *next == (element_ ? '>' : ']');
}

TemplateParser::Body TemplateParser::FindBody(const OpenTag& tag, const char* end) const {
  const std::string endTag = element_ ? "</tkx:" + tag.name + ">" : "<!--[/" + tag.name + "]-->";
  const std::string open = (element_ ? kElementPrefix : kCommentPrefix) + tag.name;
  const std::string elseMarker = element_ ? "<tkx:else>" : "<!--[else]-->";
  const auto notFound = [&tag] { return plat::Format("Ending tag for '%s' was not found", tag.name.c_str()); };
  // Past this the end tag no longer fits: the search fails there.
  const char* const last = std::size_t(end - tag.afterOpen) < endTag.size() ? tag.afterOpen : end - endTag.size() + 1;
  Body body;
  int depth = 1;
  // Tags of other names opened inside the body and not yet closed: an ELSE marker among them
  // belongs to the innermost of them, not to this tag.
  std::vector<std::string> inner;
  const char* s = tag.afterOpen;
  for (;;) {
    if (s >= last) Fail(s, notFound());
    if (*s != '<') {
      const void* lt = std::memchr(s, '<', std::size_t(last - s));
      s = lt ? static_cast<const char*>(lt) : last;
      continue;
    }
    if (Matches(s, end, endTag, element_)) {
      if (--depth == 0) {
        body.bodyEnd = s;
        body.after = s + endTag.size();
        break;
      }
      s += endTag.size();
    } else if (OpensNested(s, end, open)) {
      const char* gt = static_cast<const char*>(std::memchr(s, '>', std::size_t(end - s)));
      if (!gt) Fail(end, notFound());
      const bool closesItself = element_ ? gt[-1] == '/' : (gt - s >= 5 && gt[-4] == '/' && gt[-3] == ']');
      if (!closesItself) ++depth;
      s = gt + 1;
    } else if (depth == 1 && inner.empty() && Matches(s, end, elseMarker, false)) {
      if (body.elseBegin) Fail(s, "IF/ELSE mismatch problem");
      body.ifEnd = s;
      body.elseBegin = s + elseMarker.size();
      s = body.elseBegin;
    } else {
      // Never past the place where the end tag no longer fits: the error names that place.
      s = std::min(TrackInnerTag(s, end, &inner), last);
    }
  }
  if (!body.elseBegin) body.ifEnd = body.bodyEnd;
  return body;
}

// Notes an opening tag of another name that has a body, or the end tag of one noted before (an
// end tag closes the innermost noted tag of its name and any left open inside it; one that closes
// none is text). Answers where the scan goes on: past the name, so that a tag written wrongly
// costs no more than its own name.
const char* TemplateParser::TrackInnerTag(const char* s, const char* end, std::vector<std::string>* inner) const {
  const bool closing = element_ ? Matches(s, end, "</tkx:", true) : Matches(s, end, "<!--[/", false);
  const bool opening = !closing && StartsTag(s, end);
  if (!closing && !opening) return s + 1;
  // An ELSE marker opens nothing; one inside an inner tag is that tag's.
  const std::string_view marker = element_ ? "<tkx:else>" : "<!--[else]-->";
  if (opening && std::size_t(end - s) >= marker.size() && std::string_view(s, marker.size()) == marker)
    return s + marker.size();
  const char* const nameBegin = s + kPrefixLength + (closing ? 1 : 0);
  const char* q = nameBegin;
  while (q < end && IsNameChar(*q)) ++q;
  if (q == nameBegin || q == end) return s + 1;
  const std::string name(nameBegin, q);
  if (closing) {
    if (!(element_ ? *q == '>' : Matches(q, end, "]-->", false))) return q;
    for (std::size_t k = inner->size(); k-- > 0;) {
      if (element_ ? plat::EqualsAsciiNoCase((*inner)[k], name) : (*inner)[k] == name) {
        inner->resize(k);
        break;
      }
    }
    return q;
  }
  // "/" before or after the arguments closes the tag itself; an opening tag with a body goes on
  // with ">" (or "]") right after its name or its arguments.
  const char* c = q;
  if (*c == '(') {
    const void* paren = std::memchr(c, ')', std::size_t(end - c));
    if (!paren) return q;
    c = static_cast<const char*>(paren) + 1;
    if (c == end) return q;
  }
  if (*c == (element_ ? '>' : ']')) inner->push_back(name);
  return q;
}

const char* TemplateParser::HandleTag(const OpenTag& tag, const Body* body, int depth) {
  const std::string name = plat::AsciiLowered(tag.name);
  std::vector<std::string> args = tag.args;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = int(args.size());
  const char* after = body ? body->after : tag.afterOpen;

  BOOL repeat = plat::FALSE;
  processor_.wroteValue_ = false;
  if (!processor_.BeginTag(name.c_str(), argc, argv.data(), &repeat))
    Fail(after, plat::Format("Unknown tag or section: '%s'", name.c_str()));
  const char* ifEnd = body ? body->ifEnd : tag.afterOpen;
  // A value written in place of the tag stands for its whole body.
  const bool elsePart = body && body->elseBegin && body->bodyEnd > body->elseBegin && !processor_.wroteValue_;
  if ((repeat && ifEnd > tag.afterOpen) || (!repeat && elsePart)) {
    if (depth + 1 > CTemplateProcessor::kMaxNesting) Fail(tag.start, "Tags nested too deeply");
  }
  if (repeat && ifEnd > tag.afterOpen) {
    for (int index = 0;; ++index) {
      ParseRange(tag.afterOpen, ifEnd, depth + 1);
      if (!processor_.NextIteration(name.c_str(), argc, argv.data(), index)) break;
    }
  } else if (!repeat && elsePart) {
    ParseRange(body->elseBegin, body->bodyEnd, depth + 1);
  }
  processor_.EndTag(name.c_str(), argc, argv.data());
  return after;
}

}  // namespace vlmimg
