// XML documents over libxml2: parse from memory with every outside access and entity expansion
// shut off, XPath selection with registered prefixes, node texts and attributes.
#include "plat/xml/xml.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <climits>
#include <mutex>
#include <new>

#include "plat/log.h"

namespace plat {

using NamespaceList = std::vector<std::pair<std::string, std::string>>;

// Owns one parsed libxml2 document. The XmlDocument and each non-null node made from it hold a
// shared pointer to this struct, so xmlFreeDoc runs when the last of them is gone, not when the
// document object is destroyed or loads again.
struct XmlTree {
  xmlDocPtr doc = nullptr;
  // Shared with the document that made the tree, so that declarations set later apply to nodes
  // already handed out.
  std::shared_ptr<NamespaceList> namespaces;
  ~XmlTree() {
    if (doc) xmlFreeDoc(doc);
  }
};

// What survives a load and what does not: LoadXml replaces the tree and the error text, while the
// size limit and the namespace declarations stay in force.
struct XmlDocument::State {
  std::shared_ptr<XmlTree> tree;
  // Created once and changed in place. Loaded trees point at this same list, so putting a new list
  // here would cut them off from later declarations.
  std::shared_ptr<NamespaceList> namespaces = std::make_shared<NamespaceList>();
  std::string error;
  std::size_t maxBytes = kXmlDefaultMaxBytes;
};

// Lets the free functions in this file build nodes and reach their private members.
struct XmlAccess {
  static XmlNode Make(const std::shared_ptr<XmlTree>& tree, xmlNodePtr node) {
    // A null pointer becomes a node without a tree, so navigating past the end gives a plain null
    // node that does not keep the document in memory.
    if (!node) return XmlNode();
    return XmlNode(tree, node);
  }
  static xmlNodePtr Raw(const XmlNode& n) { return static_cast<xmlNodePtr>(n.node_); }
  static const std::shared_ptr<XmlTree>& Tree(const XmlNode& n) { return n.tree_; }
};

namespace {

// Many threads may parse or select at the same moment. call_once makes the others wait until the
// first has finished setting up the library's global state.
void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// libxml2 reports some errors (encodings, XPath) through its per-thread generic handlers, which
// print to stderr; our callers get the failure as a result instead.
void SilentGeneric(void*, const char*, ...) {}
void SilentStructured(void*, xmlErrorPtr) {}

// Replaces both libxml2 error handlers for the current scope and puts the previous ones back on
// every way out, including an exception. Select and LoadXml each hold one while they call the
// library, so handlers the host program has set are in place again afterwards.
class QuietErrors {
 public:
  // The members are initialised before the constructor body runs, so they hold the caller's
  // handlers and not the silent ones.
  QuietErrors() : generic_(xmlGenericError), genericCtx_(xmlGenericErrorContext),
                  structured_(xmlStructuredError), structuredCtx_(xmlStructuredErrorContext) {
    // An empty function is passed because a null handler would make libxml2 go back to its
    // default, which prints.
    xmlSetGenericErrorFunc(nullptr, SilentGeneric);
    xmlSetStructuredErrorFunc(nullptr, SilentStructured);
  }
  ~QuietErrors() {
    xmlSetGenericErrorFunc(genericCtx_, generic_);
    xmlSetStructuredErrorFunc(structuredCtx_, structured_);
  }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  xmlGenericErrorFunc generic_;
  void* genericCtx_;
  xmlStructuredErrorFunc structured_;
  void* structuredCtx_;
};

// A change of pointer type, not a copy: the string behind it must outlive the libxml2 call, which
// is why callers keep a named std::string for view arguments.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
std::string S(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

// Takes over a string libxml2 allocated.
std::string Take(xmlChar* s) {
  // The copy has to be made before the buffer is freed. Null gives an empty string.
  std::string out = S(s);
  if (s) xmlFree(s);
  return out;
}

// What the parse saw that made us refuse the document.
struct ParseGuard {
  // Lets LoadXml tell a stop of our own from a syntax error.
  bool entityDeclared = false;
};

// An entity declaration is the door to expansion bombs and outside files: stop at the first one.
void RefuseEntity(void* ctx) {
  // libxml2 passes the parser context itself to its SAX callbacks, and _private leads from there
  // to the guard on LoadXml's stack.
  auto* parser = static_cast<xmlParserCtxtPtr>(ctx);
  static_cast<ParseGuard*>(parser->_private)->entityDeclared = true;
  xmlStopParser(parser);
}
// Stands in for the library's own handler, so the entity is not recorded in the document either.
// General and parameter entities, internal or external, arrive here; unparsed ones (NDATA) have a
// separate callback and need the second function.
void OnEntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) { RefuseEntity(ctx); }
void OnUnparsedEntityDecl(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, const xmlChar*) {
  RefuseEntity(ctx);
}

// What is left out matters as much as what is set: XML_PARSE_NOENT would, despite its name, switch
// entity substitution on, and XML_PARSE_DTDLOAD would read the DTD a document names.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

struct ParserDeleter {
  void operator()(xmlParserCtxtPtr p) const {
    // xmlFreeParserCtxt does not free the document, so a partial tree from a failed parse has to
    // be freed here first. After a good parse LoadXml has set myDoc to null and there is nothing
    // to free.
    if (p->myDoc) xmlFreeDoc(p->myDoc);
    p->myDoc = nullptr;
    xmlFreeParserCtxt(p);
  }
};

struct XPathContextDeleter {
  void operator()(xmlXPathContextPtr p) const { xmlXPathFreeContext(p); }
};
struct XPathObjectDeleter {
  void operator()(xmlXPathObjectPtr p) const { xmlXPathFreeObject(p); }
};

// The one place where XPath is evaluated, for nodes and documents alike. valid turns false if a
// prefix cannot be registered or the expression cannot be evaluated. It stays true when there is
// simply no match, and also when there is no tree, in which case the expression is not looked at.
std::vector<XmlNode> Select(const std::shared_ptr<XmlTree>& tree, xmlNodePtr context, std::string_view xpath,
                            bool* valid) {
  std::vector<XmlNode> out;
  if (valid) *valid = true;
  if (!tree || !tree->doc || !context) return out;
  InitOnce();
  QuietErrors quiet;
  // A new context for each call, so the prefixes registered are those of the list as it is now and
  // nothing carries over from an earlier selection.
  std::unique_ptr<xmlXPathContext, XPathContextDeleter> ctx(xmlXPathNewContext(tree->doc));
  // Thrown so that lack of memory is not mistaken for a bad expression.
  if (!ctx) throw std::bad_alloc();
  ctx->error = SilentStructured;
  // Relative paths start at this node; a path with a leading slash still starts at the top of its
  // document.
  ctx->node = context;
  for (const auto& [prefix, uri] : *tree->namespaces) {
    // XPath 1.0 has no default namespace: a name without a prefix means no namespace at all. A
    // declaration like xmlns='urn:a' is therefore kept in the list but has nothing to register.
    if (prefix.empty()) continue;
    if (xmlXPathRegisterNs(ctx.get(), X(prefix.c_str()), X(uri.c_str())) != 0) {
      if (valid) *valid = false;
      return out;
    }
  }
  // libxml2 needs a terminating zero, which a string_view does not promise.
  const std::string expr(xpath);
  // Null covers both a syntax error such as //[ and a prefix that was not registered.
  std::unique_ptr<xmlXPathObject, XPathObjectDeleter> obj(xmlXPathEvalExpression(X(expr.c_str()), ctx.get()));
  if (!obj) {
    qCDebug(lcPlatform) << "XPath refused:" << expr.c_str();
    if (valid) *valid = false;
    return out;
  }
  // An expression like count(//a) is valid but gives a number, so the result is empty while valid
  // stays true. A node set without a match may also come with a null nodesetval.
  if (obj->type != XPATH_NODESET || !obj->nodesetval) return out;
  const xmlNodeSetPtr set = obj->nodesetval;
  // An upper bound, since namespace nodes are skipped below.
  out.reserve(static_cast<std::size_t>(set->nodeNr));
  for (int i = 0; i < set->nodeNr; ++i) {
    xmlNodePtr n = set->nodeTab[i];
    // Namespace nodes of a node set are copies that die with the result: not handed out.
    if (!n || n->type == XML_NAMESPACE_DECL) continue;
    out.push_back(XmlAccess::Make(tree, n));
  }
  return out;
}

}  // namespace

// --- XmlNode ------------------------------------------------------------------------------------

XmlNodeType XmlNode::Type() const {
  const xmlNodePtr n = XmlAccess::Raw(*this);
  // Checked before any field is read; the other accessors start the same way.
  if (!n) return XmlNodeType::None;
  switch (n->type) {
    case XML_ELEMENT_NODE: return XmlNodeType::Element;
    case XML_ATTRIBUTE_NODE: return XmlNodeType::Attribute;
    case XML_TEXT_NODE: return XmlNodeType::Text;
    case XML_CDATA_SECTION_NODE: return XmlNodeType::CData;
    case XML_COMMENT_NODE: return XmlNodeType::Comment;
    case XML_PI_NODE: return XmlNodeType::ProcessingInstruction;
    case XML_DOCUMENT_NODE: return XmlNodeType::Document;
    // Covers the DOCTYPE node and references to unresolved entities, among others. A walk over the
    // children of Root can meet the first of these.
    default: return XmlNodeType::Other;
  }
}

// libxml2 stores the name without its prefix. It also gives text and comment nodes internal names,
// so those kinds fall to the default and return an empty string instead of exposing them.
std::string XmlNode::LocalName() const {
  const xmlNodePtr n = XmlAccess::Raw(*this);
  if (!n) return {};
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_PI_NODE: return S(n->name);
    default: return {};
  }
}

std::string XmlNode::Name() const {
  const xmlNodePtr n = XmlAccess::Raw(*this);
  if (!n) return {};
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
      // An element in a default namespace has a namespace with a null prefix, so its name comes
      // out bare. An element p:root gives the prefix p, a colon and root.
      if (n->ns && n->ns->prefix) return S(n->ns->prefix) + ":" + S(n->name);
      return S(n->name);
    case XML_PI_NODE: return S(n->name);
    case XML_TEXT_NODE: return "#text";
    case XML_CDATA_SECTION_NODE: return "#cdata-section";
    case XML_COMMENT_NODE: return "#comment";
    case XML_DOCUMENT_NODE: return "#document";
    default: return {};
  }
}

std::string XmlNode::NamespaceUri() const {
  const xmlNodePtr n = XmlAccess::Raw(*this);
  // The type test must come before ns is read. Root hands out an xmlDoc cast to a node, and the
  // two structs agree only in their leading fields, which do not include ns.
  if (!n || (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE) || !n->ns) return {};
  return S(n->ns->href);
}

std::string XmlNode::Text() const {
  const xmlNodePtr n = XmlAccess::Raw(*this);
  if (!n) return {};
  // For an element this joins the text and CDATA of all its descendants. The library returns a
  // newly allocated string, hence Take.
  return Take(xmlNodeGetContent(n));
}

std::string XmlNode::Attribute(std::string_view name, bool* found) const {
  // Cleared first, so each early return below reports the attribute as not found.
  if (found) *found = false;
  const xmlNodePtr n = XmlAccess::Raw(*this);
  if (!n || n->type != XML_ELEMENT_NODE) return {};
  const std::string key(name);
  // A null namespace matches only attributes that have none: looking for lang does not find
  // q:lang. AttributeNs is the way to that one.
  xmlAttrPtr attr = xmlHasNsProp(n, X(key.c_str()), nullptr);
  if (!attr) return {};
  if (found) *found = true;
  return Take(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr)));
}

std::string XmlNode::AttributeNs(std::string_view namespaceUri, std::string_view localName, bool* found) const {
  if (found) *found = false;
  const xmlNodePtr n = XmlAccess::Raw(*this);
  if (!n || n->type != XML_ELEMENT_NODE) return {};
  const std::string uri(namespaceUri), key(localName);
  // An empty URI is turned into null and then means no namespace, the same lookup as Attribute
  // makes.
  xmlAttrPtr attr = xmlHasNsProp(n, X(key.c_str()), uri.empty() ? nullptr : X(uri.c_str()));
  if (!attr) return {};
  if (found) *found = true;
  return Take(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr)));
}

std::vector<std::pair<std::string, std::string>> XmlNode::Attributes() const {
  std::vector<std::pair<std::string, std::string>> out;
  const xmlNodePtr n = XmlAccess::Raw(*this);
  if (!n || n->type != XML_ELEMENT_NODE) return out;
  // Declarations such as xmlns:p are not in this chain, because libxml2 holds them in a separate
  // list on the element.
  for (xmlAttrPtr a = n->properties; a; a = a->next) {
    std::string name = a->ns && a->ns->prefix ? S(a->ns->prefix) + ":" + S(a->name) : S(a->name);
    out.emplace_back(std::move(name), Take(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a))));
  }
  return out;
}

XmlNode XmlNode::Parent() const {
  const xmlNodePtr n = XmlAccess::Raw(*this);
  return n ? XmlAccess::Make(tree_, n->parent) : XmlNode();
}

// libxml2 keeps an attribute's value as a text child. That child is hidden here and in
// ChildElements, and Text reads the value instead.
XmlNode XmlNode::FirstChild() const {
  const xmlNodePtr n = XmlAccess::Raw(*this);
  if (!n || n->type == XML_ATTRIBUTE_NODE) return XmlNode();
  return XmlAccess::Make(tree_, n->children);
}

XmlNode XmlNode::NextSibling() const {
  const xmlNodePtr n = XmlAccess::Raw(*this);
  // The next pointer of an attribute leads to the element's next attribute, not to a sibling in
  // the tree.
  if (!n || n->type == XML_ATTRIBUTE_NODE) return XmlNode();
  return XmlAccess::Make(tree_, n->next);
}

std::vector<XmlNode> XmlNode::ChildElements() const {
  std::vector<XmlNode> out;
  const xmlNodePtr n = XmlAccess::Raw(*this);
  if (!n || n->type == XML_ATTRIBUTE_NODE) return out;
  for (xmlNodePtr c = n->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) out.push_back(XmlAccess::Make(tree_, c));
  }
  return out;
}

// Evaluates the whole expression and keeps the first node, so it costs as much as SelectNodes. A
// bad expression and one without a match look the same here; callers who need the difference use
// SelectNodes with its flag.
XmlNode XmlNode::SelectSingleNode(std::string_view xpath) const {
  std::vector<XmlNode> all = Select(tree_, XmlAccess::Raw(*this), xpath, nullptr);
  return all.empty() ? XmlNode() : all.front();
}

std::vector<XmlNode> XmlNode::SelectNodes(std::string_view xpath, bool* valid) const {
  return Select(tree_, XmlAccess::Raw(*this), xpath, valid);
}

// --- XmlDocument --------------------------------------------------------------------------------

XmlDocument::XmlDocument() : state_(std::make_shared<State>()) {}
XmlDocument::~XmlDocument() = default;

// Checks the size, parses with the entity callbacks in place, then judges the outcome in a fixed
// order: entity seen, not well-formed, accepted. Only the last path sets a tree.
XmlLoadStatus XmlDocument::LoadXml(std::string_view bytes) {
  // A moved-from document gets a fresh state rather than failing.
  if (!state_) state_ = std::make_shared<State>();
  State& st = *state_;
  // Dropped before any check, so a failed load leaves the document empty instead of showing the
  // previous content. Nodes already handed out keep that tree alive.
  st.tree.reset();
  st.error.clear();
  // The second condition protects the cast to int below, whatever limit the caller has set. A
  // document of exactly maxBytes passes.
  if (bytes.size() > st.maxBytes || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    st.error = "document of " + std::to_string(bytes.size()) + " bytes is larger than the limit of " +
               std::to_string(st.maxBytes);
    return XmlLoadStatus::Refused;
  }
  // Sorted out before libxml2 is asked, because a null parser context further down is reported as
  // OutOfMemory.
  if (bytes.empty()) {
    st.error = "empty document";
    return XmlLoadStatus::NotWellFormed;
  }
  InitOnce();
  QuietErrors quiet;
  std::unique_ptr<xmlParserCtxt, ParserDeleter> parser(
      xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size())));
  if (!parser) return XmlLoadStatus::OutOfMemory;
  xmlCtxtUseOptions(parser.get(), kParseOptions);
  // The parser holds a pointer to this local, so it has to live until xmlParseDocument returns.
  // The callbacks must also be set before that call, or the first declaration would go through the
  // library's own handlers.
  ParseGuard guard;
  parser->_private = &guard;
  parser->sax->entityDecl = OnEntityDecl;
  parser->sax->unparsedEntityDecl = OnUnparsedEntityDecl;
  xmlParseDocument(parser.get());

  // Has to come before the well-formedness check: a parse we stopped ourselves is unfinished and
  // would otherwise be reported as a syntax error.
  if (guard.entityDeclared) {
    st.error = "the document declares entities";
    return XmlLoadStatus::Refused;
  }
  // A non-null myDoc proves nothing by itself, since libxml2 also builds a partial tree for a
  // broken document.
  if (!parser->wellFormed || !parser->myDoc) {
    const xmlError* e = xmlCtxtGetLastError(parser.get());
    if (e && e->message) {
      std::string msg = e->message;
      while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
      st.error = "line " + std::to_string(e->line) + ": " + msg;
      // A parse that ran out of memory also ends as not well-formed, so the error code decides
      // which status the caller gets.
      if (e->code == XML_ERR_NO_MEMORY) return XmlLoadStatus::OutOfMemory;
    } else {
      st.error = "not well-formed";
    }
    return XmlLoadStatus::NotWellFormed;
  }
  // Allocated while the parser still owns the document: if this throws, ParserDeleter frees it.
  auto tree = std::make_shared<XmlTree>();
  tree->doc = parser->myDoc;
  // Hands over ownership. Without this line ParserDeleter would free the document that the tree
  // now holds.
  parser->myDoc = nullptr;
  // The same list object and not a copy, so SetSelectionNamespaces also reaches trees that are
  // already loaded.
  tree->namespaces = st.namespaces;
  st.tree = std::move(tree);
  return XmlLoadStatus::Ok;
}

bool XmlDocument::IsLoaded() const { return state_ && state_->tree != nullptr; }

const std::string& XmlDocument::ParseError() const {
  // Gives a moved-from document, which has no state, something to refer to.
  static const std::string none;
  return state_ ? state_->error : none;
}

void XmlDocument::SetMaxBytes(std::size_t maxBytes) {
  if (!state_) state_ = std::make_shared<State>();
  // Counts from the next load on; a tree that is already loaded is not measured again.
  state_->maxBytes = maxBytes;
}

std::size_t XmlDocument::MaxBytes() const { return state_ ? state_->maxBytes : kXmlDefaultMaxBytes; }

bool XmlDocument::SetSelectionNamespaces(std::string_view declarations) {
  if (!state_) state_ = std::make_shared<State>();
  // Parsed into a local list first, so a text that is refused leaves the earlier declarations in
  // force. An accepted text replaces them all and does not add to them.
  NamespaceList parsed;
  if (!ParseNamespaceDeclarations(declarations, &parsed)) return false;
  *state_->namespaces = std::move(parsed);
  return true;
}

const std::vector<std::pair<std::string, std::string>>& XmlDocument::SelectionNamespaces() const {
  static const NamespaceList none;
  return state_ ? *state_->namespaces : none;
}

XmlNode XmlDocument::Root() const {
  if (!IsLoaded()) return XmlNode();
  // The cast works because xmlDoc begins with the same fields as xmlNode. Code that receives this
  // node must look at its type before it reads anything beyond them.
  return XmlAccess::Make(state_->tree, reinterpret_cast<xmlNodePtr>(state_->tree->doc));
}

// Comments and processing instructions before the top element are passed over, which FirstChild of
// Root would not do.
XmlNode XmlDocument::DocumentElement() const {
  if (!IsLoaded()) return XmlNode();
  return XmlAccess::Make(state_->tree, xmlDocGetRootElement(state_->tree->doc));
}

XmlNode XmlDocument::SelectSingleNode(std::string_view xpath) const { return Root().SelectSingleNode(xpath); }

std::vector<XmlNode> XmlDocument::SelectNodes(std::string_view xpath, bool* valid) const {
  if (!IsLoaded()) {
    if (valid) *valid = true;
    return {};
  }
  return Root().SelectNodes(xpath, valid);
}

// --- Namespace declarations ---------------------------------------------------------------------

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A prefix as XML names go, kept to the ASCII subset plus any non-ASCII byte.
bool IsNameChar(char c, bool first) {
  // Plain char may be signed, in which case a byte such as C3 would be negative and fail the
  // comparison with 0x80.
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x80) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') return true;
  // Digits, hyphen and dot may follow but not begin a prefix: a_1.b-c is accepted, 1z is not.
  if (first) return false;
  return (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

// Reads a list of xmlns declarations separated by blanks and writes to out only once the whole
// text has been accepted. Blank text is a valid empty list, a repeated prefix is not refused, and
// out may be null if only the check is wanted.
bool ParseNamespaceDeclarations(std::string_view text, std::vector<std::pair<std::string, std::string>>* out) {
  std::vector<std::pair<std::string, std::string>> result;
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && IsBlank(text[i])) ++i;
  };
  skipBlanks();
  while (i < text.size()) {
    // Near the end of the text substr returns fewer than five characters, which simply fail to
    // match.
    if (text.substr(i, 5) != "xmlns") return false;
    i += 5;
    std::string prefix;
    if (i < text.size() && text[i] == ':') {
      ++i;
      const std::size_t start = i;
      while (i < text.size() && IsNameChar(text[i], i == start)) ++i;
      // No character was accepted as a prefix, as in xmlns:= or xmlns:1z. Without a colon the
      // prefix stays empty and stands for the default declaration.
      if (i == start) return false;
      prefix = std::string(text.substr(start, i - start));
    }
    skipBlanks();
    // Also catches xmlnsz='urn:a', where a letter follows in place of a colon or an equals sign.
    if (i >= text.size() || text[i] != '=') return false;
    ++i;
    skipBlanks();
    if (i >= text.size() || (text[i] != '\'' && text[i] != '"')) return false;
    const char quote = text[i++];
    // The value ends at the next quote of the kind that opened it, so the other kind may occur
    // inside. In xmlns:z='urn:a' the quote is at 8, the value starts at 9, end is 14 and reading
    // goes on at 15. The value is taken as written, with no entity decoding.
    const std::size_t end = text.find(quote, i);
    if (end == std::string_view::npos) return false;
    result.emplace_back(std::move(prefix), std::string(text.substr(i, end - i)));
    i = end + 1;
    // Two declarations need a blank between them. This also refuses a doubled quote as in
    // 'urn:it''s', which is not a way to escape one.
    if (i < text.size() && !IsBlank(text[i])) return false;
    skipBlanks();
  }
  if (out) *out = std::move(result);
  return true;
}

}  // namespace plat
