#pragma once
// XML documents read from memory, with XPath selection, over libxml2.
//
// What a parse never does: it reaches no network and no file, loads no DTD, substitutes no
// entities, and refuses a document that declares entities of its own (the way to an entity
// expansion bomb or an outside file) or that is larger than the size limit. Character encodings
// are libxml2's: the document's own declaration (or byte-order mark) decides how its bytes are
// read; every text handed out is UTF-8.
//
// Ownership: a document and every node or node list taken from it share the parsed tree, which
// lives while any of them does; a node can never dangle. Values are cheap to copy. A document
// and its nodes may be used by one thread at a time (several documents on several threads are
// fine).
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plat/export.h"
#include "plat/types.h"

namespace plat {

// The outcome of a load. Results, not exceptions, since callers pass them on across exports.
enum class XmlLoadStatus {
  Ok,
  NotWellFormed,  // not well-formed XML (or no XML at all, or empty)
  Refused,        // declares entities or is larger than the limit: refused unread
  OutOfMemory,
};

// Biggest document a load accepts unless the document says otherwise (SetMaxBytes).
inline constexpr std::size_t kXmlDefaultMaxBytes = 32u * 1024u * 1024u;

enum class XmlNodeType { None, Element, Attribute, Text, CData, Comment, ProcessingInstruction, Document, Other };

struct XmlTree;  // the parsed tree, shared by a document and its nodes

class PLAT_API XmlNode {
 public:
  XmlNode() = default;  // the null node: every query answers empty

  explicit operator bool() const { return node_ != nullptr; }
  XmlNodeType Type() const;
  // Local name without prefix ("Title"); empty for text and the null node.
  std::string LocalName() const;
  // Qualified name as written ("z:Title"), "#text" for text, "#document" for the document.
  std::string Name() const;
  std::string NamespaceUri() const;
  // All text below the node, entity-free, in document order (an attribute: its value).
  std::string Text() const;
  // An attribute's value by name (no namespace) or by namespace URI and local name; `found`
  // tells an empty value from a missing attribute.
  std::string Attribute(std::string_view name, bool* found = nullptr) const;
  std::string AttributeNs(std::string_view namespaceUri, std::string_view localName, bool* found = nullptr) const;
  std::vector<std::pair<std::string, std::string>> Attributes() const;  // (qualified name, value)

  XmlNode Parent() const;
  XmlNode FirstChild() const;
  XmlNode NextSibling() const;
  // Child elements only (text, comments and the like are skipped).
  std::vector<XmlNode> ChildElements() const;

  // XPath 1.0 with this node as the context node and the document's selection namespaces.
  // A malformed expression selects nothing; SelectNodes tells it through `valid` when given.
  XmlNode SelectSingleNode(std::string_view xpath) const;
  std::vector<XmlNode> SelectNodes(std::string_view xpath, bool* valid = nullptr) const;

  bool operator==(const XmlNode& other) const { return node_ == other.node_; }

 private:
  friend class XmlDocument;
  friend struct XmlAccess;
  XmlNode(std::shared_ptr<XmlTree> tree, void* node) : tree_(std::move(tree)), node_(node) {}
  std::shared_ptr<XmlTree> tree_;
  void* node_ = nullptr;  // an xmlNode of tree_
};

class PLAT_API XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = default;  // shares the tree
  XmlDocument& operator=(const XmlDocument&) = default;
  XmlDocument(XmlDocument&&) noexcept = default;
  XmlDocument& operator=(XmlDocument&&) noexcept = default;

  // Reads a whole document from bytes. On failure the document is empty and ParseError() says
  // why (line and libxml2's message). A new load replaces the tree; nodes of the old tree stay
  // valid.
  XmlLoadStatus LoadXml(std::string_view bytes);
  bool IsLoaded() const;
  const std::string& ParseError() const;
  void SetMaxBytes(std::size_t maxBytes);
  std::size_t MaxBytes() const;

  // Namespace declarations for XPath, in the attribute form "xmlns:z='urn:a' xmlns:y=\"urn:b\"";
  // a declaration without prefix ("xmlns='urn:a'") is ignored, since XPath 1.0 cannot select by a
  // default namespace. Keeps to this document and survives later loads. False for text that is
  // not such a list (the earlier declarations stay).
  bool SetSelectionNamespaces(std::string_view declarations);
  const std::vector<std::pair<std::string, std::string>>& SelectionNamespaces() const;

  XmlNode Root() const;             // the document node (null before a successful load)
  XmlNode DocumentElement() const;  // its top element
  XmlNode SelectSingleNode(std::string_view xpath) const;
  std::vector<XmlNode> SelectNodes(std::string_view xpath, bool* valid = nullptr) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Parses "xmlns:p='uri' ..." into (prefix, uri) pairs (no prefix: an empty prefix). False for
// text that is not such a list.
PLAT_API bool ParseNamespaceDeclarations(std::string_view text, std::vector<std::pair<std::string, std::string>>* out);

}  // namespace plat
