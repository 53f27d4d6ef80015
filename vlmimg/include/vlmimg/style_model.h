#pragma once
// The style model of a template: a tree of variables (bools, integers, colours, fonts, field keys,
// and groups of them) declared in the header of a template package, given values by the user,
// kept in the registry and substituted into pages as "$name".
//
// Header language, for example:
//   tkx_version = 2; tkx_css = true; tkx_css_model = classic;
//   colors ["Colours"] {
//     background ["Page background"] : color = #FFFFFF;
//     showCovers : bool = true { coverSize : int = 170; }
//     font : font = "Verdana";
//   }
// Comments are // to the end of the line and /* ... */; strings double their inner quotes.
//
// Nodes are plain malloc blocks with malloc'd texts, so that callers may build nodes of their
// own (zero-filled, texts from strdup) and still free whole trees with FreeStyleModel.
#include <cstddef>
#include <memory>
#include <string>

#include "plat/registry/registry.h"
#include "plat/types.h"
#include "vlmimg/export.h"

namespace vlmimg {

using plat::BOOL;
using plat::DWORD;

enum StyleNodeType : int {
  kStyleGroup = 0,
  kStyleBoolGroup = 1,  // a bool that has children
  kStyleBool = 2,
  kStyleInt = 3,
  kStyleColor = 4,  // COLORREF 0x00BBGGRR
  kStyleFont = 5,   // text
  kStyleField = 6,  // text: a field key
};

struct StyleNode {
  int type;
  DWORD value;         // bool 0 or 1, integer, or colour
  DWORD defaultValue;  // as written in the header
  char* text;          // current text of a font or field node
  char* defaultText;   // as written in the header
  char* name;
  char* caption;  // the bracketed caption, or a copy of the name
  StyleNode* next;
  StyleNode* children;
  // Kept for the style list control: the node's parent and the cached field-table index.
  StyleNode* listParent;
  int listFieldIndex;
};

// The result of a header parse. The caller owns the tree (FreeStyleModel).
struct StyleModelHeader {
  int version = 1;
  BOOL styleSheet = plat::FALSE;
  std::string modelName;  // each at most 255 bytes
  std::string largeModelName;
  std::string hugeModelName;
  StyleNode* root = nullptr;
};

// Where a header parse stopped: 1-based line and column of the offending token.
struct StyleParseError {
  int line = 0;
  int column = 0;
  std::string message;
};

// Parses a whole header. On failure answers false, frees whatever was built and fills *error
// when given. Reentrant: the parser keeps its state on the stack.
VLMIMG_API bool ParseStyleModelHeader(const char* text, std::size_t length, StyleModelHeader* out,
                                      StyleParseError* error = nullptr);

// Frees nodes, their siblings, children and texts. Null is allowed.
VLMIMG_API void FreeStyleModel(StyleNode* tree);
struct StyleModelDeleter {
  void operator()(StyleNode* tree) const { FreeStyleModel(tree); }
};
using StyleModelPtr = std::unique_ptr<StyleNode, StyleModelDeleter>;

// Depth first, children before the node itself: the first non-group node named like the first
// `length` bytes of `name` (without regard to ASCII case). Null when there is none.
VLMIMG_API StyleNode* FindStyleVariable(const char* name, int length, StyleNode* tree);

// Every variable back to its default value and a fresh copy of its default text.
VLMIMG_API void ResetStyleModel(StyleNode* tree);

// A copy of a whole tree (the node, its siblings and children, with their texts), to be freed with
// FreeStyleModel; null for null or when memory runs out. A list parent that points at the copied
// node's parent points at the parent's copy; any other list parent is left null.
VLMIMG_API StyleNode* CopyStyleModel(const StyleNode* tree);

// Every node's name, type, value and text in one string: two trees with equal strings expand a
// page to the same text.
VLMIMG_API std::string StyleModelValues(const StyleNode* tree);

// One registry value per variable, named "<parent>.<name>" (only the direct parent) or "<name>".
// Saving writes what differs from the default (REG_SZ for texts, REG_DWORD otherwise) and deletes
// the rest; loading takes stored values and falls back to the defaults. With closeKey the key is
// closed afterwards. Registry failures are ignored.
VLMIMG_API void SaveStyleModel(StyleNode* tree, plat::HKEY key, BOOL closeKey);
VLMIMG_API void LoadStyleModel(StyleNode* tree, plat::HKEY key, BOOL closeKey);

}  // namespace vlmimg
