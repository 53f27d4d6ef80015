// Walking, resetting and freeing style-model trees.
#include "vlmimg/style_model.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "plat/text/ascii.h"

namespace vlmimg {
namespace {

// The name need not end with a NUL: only its first `length` bytes count, and they must match the
// whole node name. With length 4, "font = x" finds a node "Font" but not "fontSize".
bool NameEquals(const char* nodeName, const char* name, int length) {
  return nodeName && plat::EqualsAsciiNoCase(nodeName, std::string_view(name, std::size_t(length)));
}

char* CopyOrNull(const char* s) {
  if (!s) return nullptr;
  const std::size_t n = std::strlen(s) + 1;
  char* p = static_cast<char*>(std::malloc(n));
  if (p) std::memcpy(p, s, n);
  return p;
}

// Siblings are appended through `link`, which keeps their order. After a failure the partial tree
// is still returned, fully linked, so that the caller can free it.
StyleNode* CopyNodes(const StyleNode* tree, const StyleNode* parent, StyleNode* parentCopy, bool* failed) {
  StyleNode* first = nullptr;
  StyleNode** link = &first;
  for (const StyleNode* node = tree; node && !*failed; node = node->next) {
    // Zero-filled, so a node whose texts could not all be copied can still be freed.
    auto* copy = static_cast<StyleNode*>(std::calloc(1, sizeof(StyleNode)));
    if (!copy) {
      *failed = true;
      break;
    }
    *link = copy;
    link = &copy->next;
    copy->type = node->type;
    copy->value = node->value;
    copy->defaultValue = node->defaultValue;
    copy->listFieldIndex = node->listFieldIndex;
    // A pointer into the source tree would dangle once that tree is freed, so only the parent
    // being copied is translated.
    copy->listParent = parent && node->listParent == parent ? parentCopy : nullptr;
    copy->text = CopyOrNull(node->text);
    copy->defaultText = CopyOrNull(node->defaultText);
    copy->name = CopyOrNull(node->name);
    copy->caption = CopyOrNull(node->caption);
    // A null copy counts as a failure only where the source had a text.
    if ((node->text && !copy->text) || (node->defaultText && !copy->defaultText) || (node->name && !copy->name) ||
        (node->caption && !copy->caption))
      *failed = true;
    // Once `*failed` is set, this call's loop ends before its first node and gives null.
    copy->children = CopyNodes(node->children, node, copy, failed);
  }
  return first;
}

void AppendValues(std::string* out, const StyleNode* tree) {
  for (const StyleNode* node = tree; node; node = node->next) {
    // Texts end at their NUL, so a NUL separates the pieces without ambiguity.
    out->append(node->name ? node->name : "");
    out->push_back('\0');
    const int type = node->type;
    const DWORD value = node->value;
    // Raw bytes may contain NULs, but their fixed size keeps the pieces apart.
    out->append(reinterpret_cast<const char*>(&type), sizeof type);
    out->append(reinterpret_cast<const char*>(&value), sizeof value);
    // Tells a null text from an empty one.
    out->push_back(node->text ? '+' : '-');
    out->append(node->text ? node->text : "");
    out->push_back('\0');
    // The braces keep a node's children distinct from its following siblings.
    out->push_back('{');
    AppendValues(out, node->children);
    out->push_back('}');
  }
}

}  // namespace

StyleNode* CopyStyleModel(const StyleNode* tree) {
  bool failed = false;
  StyleNode* copy = CopyNodes(tree, nullptr, nullptr, &failed);
  if (failed) {
    FreeStyleModel(copy);
    return nullptr;
  }
  return copy;
}

std::string StyleModelValues(const StyleNode* tree) {
  std::string out;
  AppendValues(&out, tree);
  return out;
}

void FreeStyleModel(StyleNode* tree) {
  while (tree) {
    StyleNode* next = tree->next;
    // Recursion goes only into children, so long sibling lists cost no stack depth.
    FreeStyleModel(tree->children);
    std::free(tree->text);
    std::free(tree->defaultText);
    std::free(tree->name);
    std::free(tree->caption);
    std::free(tree);
    tree = next;
  }
}

StyleNode* FindStyleVariable(const char* name, int length, StyleNode* tree) {
  // A negative length would turn into a huge size in NameEquals.
  if (!name || length < 0) return nullptr;
  for (StyleNode* node = tree; node; node = node->next) {
    if (StyleNode* inner = FindStyleVariable(name, length, node->children)) return inner;
    if (node->type != kStyleGroup && NameEquals(node->name, name, length)) return node;
  }
  return nullptr;
}

void ResetStyleModel(StyleNode* tree) {
  for (StyleNode* node = tree; node; node = node->next) {
    ResetStyleModel(node->children);
    // Checked after the recursion, so variables inside a plain group are still reset.
    if (node->type < kStyleBoolGroup || node->type > kStyleField) continue;
    node->value = node->defaultValue;
    // Pointers to the old text that callers kept are invalid from here on.
    std::free(node->text);
    node->text = CopyOrNull(node->defaultText);
  }
}

}  // namespace vlmimg
