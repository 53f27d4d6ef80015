// Style values in the registry: one value per variable under the caller's key.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vlmimg/style_model.h"

namespace vlmimg {
namespace {

// Stores the variables of a style tree under a registry key and reads them back. SaveNodes and
// LoadNodes walk siblings in a loop and children by recursion, passing the node down as the
// parent; both build names with ValueName, so that a saved value is found again. Only values that
// differ from their default are written, which makes an absent value mean the default.
constexpr plat::DWORD kMaxStoredText = 1024;  // bytes, with the NUL

// A range test that depends on the numeric order of the type constants: a type inserted between
// these two would be stored as well.
bool IsVariable(const StyleNode* node) { return node->type >= kStyleBoolGroup && node->type <= kStyleField; }
bool HasText(const StyleNode* node) { return node->type == kStyleFont || node->type == kStyleField; }

// Only the direct parent goes into the name: "size" in group "header", itself inside "page",
// becomes "header.size", while a node at the top is plain "size".
std::string ValueName(const StyleNode* node, const StyleNode* parent) {
  std::string name = node->name ? node->name : "";
  if (parent) name = std::string(parent->name ? parent->name : "") + "." + name;
  return name;
}

bool SameText(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

void SaveNodes(StyleNode* first, const StyleNode* parent, plat::HKEY key) {
  for (StyleNode* node = first; node; node = node->next) {
    SaveNodes(node->children, node, key);
    if (!IsVariable(node)) continue;
    const std::string name = ValueName(node, parent);
    if (HasText(node) && !SameText(node->text, node->defaultText)) {
      const char* text = node->text ? node->text : "";
      plat::RegSetValueEx(key, name.c_str(), plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(text),
                          plat::DWORD(std::strlen(text) + 1));
    } else if (!HasText(node) && node->value != node->defaultValue) {
      plat::BYTE bytes[4];
      std::memcpy(bytes, &node->value, 4);
      plat::RegSetValueEx(key, name.c_str(), plat::REG_DWORD, bytes, 4);
    } else {
      // Back at the default: a value stored earlier has to go, or the next load would bring it
      // back.
      plat::RegDeleteValue(key, name.c_str());
    }
  }
}

char* ReadText(plat::HKEY key, const std::string& name, const char* fallback) {
  char buffer[kMaxStoredText];
  plat::DWORD type = 0, size = sizeof buffer;
  const bool ok = plat::RegQueryValueEx(key, name.c_str(), &type, reinterpret_cast<plat::BYTE*>(buffer), &size) ==
                      plat::ERROR_SUCCESS && type == plat::REG_SZ;
  const char* text = fallback;
  if (ok) {
    // size counts the NUL: for "Arial" it is 6 and index 5 is written. This gives strlen an end
    // whatever was stored; size 0 yields an empty text.
    buffer[size ? std::min<plat::DWORD>(size, kMaxStoredText) - 1 : 0] = '\0';
    text = buffer;
  }
  if (!text) return nullptr;
  const std::size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

plat::DWORD ReadDword(plat::HKEY key, const std::string& name, plat::DWORD fallback) {
  plat::BYTE bytes[4];
  plat::DWORD type = 0, size = sizeof bytes;
  if (plat::RegQueryValueEx(key, name.c_str(), &type, bytes, &size) != plat::ERROR_SUCCESS ||
      type != plat::REG_DWORD || size != 4)
    return fallback;
  plat::DWORD v;
  std::memcpy(&v, bytes, 4);
  return v;
}

void LoadNodes(StyleNode* first, const StyleNode* parent, plat::HKEY key) {
  for (StyleNode* node = first; node; node = node->next) {
    LoadNodes(node->children, node, key);
    if (!IsVariable(node)) continue;
    const std::string name = ValueName(node, parent);
    if (HasText(node)) {
      // With nothing usable stored this is a copy of the default, so loading also discards changes
      // that were not saved.
      char* text = ReadText(key, name, node->defaultText);
      std::free(node->text);
      node->text = text;
    } else {
      node->value = ReadDword(key, name, node->defaultValue);
    }
  }
}

}  // namespace

// A nonzero closeKey hands the key over: it is closed here even when tree is null. With a null key
// nothing happens.
void SaveStyleModel(StyleNode* tree, plat::HKEY key, BOOL closeKey) {
  if (key) SaveNodes(tree, nullptr, key);
  if (key && closeKey) plat::RegCloseKey(key);
}

void LoadStyleModel(StyleNode* tree, plat::HKEY key, BOOL closeKey) {
  if (key) LoadNodes(tree, nullptr, key);
  if (key && closeKey) plat::RegCloseKey(key);
}

}  // namespace vlmimg
