// Walking, resetting and freeing style-model trees.
#include "vlmimg/style_model.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "plat/text/ascii.h"

namespace vlmimg {
namespace {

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

}  // namespace

void FreeStyleModel(StyleNode* tree) {
  while (tree) {
    StyleNode* next = tree->next;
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
    if (node->type < kStyleBoolGroup || node->type > kStyleField) continue;
    node->value = node->defaultValue;
    std::free(node->text);
    node->text = CopyOrNull(node->defaultText);
  }
}

}  // namespace vlmimg
