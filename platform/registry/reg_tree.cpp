/*
 * Holds a hive in memory as nested nodes that own their children, and finds names in it without
 * regard to case. NameKey turns a name into its upper-case form, which decides equality and child
 * order, while the original spelling is kept beside it. Paths are split into names first and then
 * followed one child at a time by FindPath. The calls that change a node report whether anything
 * really changed.
 */
#include "reg_tree.h"

#include <QChar>

#include <algorithm>

namespace plat::reg {
namespace {

// Decodes one code point at text[i]; answers its length, or 0 for bytes that are not UTF-8
// (overlong forms, surrogates and values above U+10FFFF included).
size_t DecodeOne(std::string_view text, size_t i, char32_t* cp) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  size_t len;
  char32_t min;
  // The lead byte gives the length and the top bits, and each further byte adds six: E2 82 AC goes
  // through 0x2 and 0x82 to 0x20AC.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, min = 0x80, *cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, min = 0x800, *cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, *cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    *cp = (*cp << 6) | (byte(i + k) & 0x3F);
  }
  // min refuses forms longer than needed: C0 80 decodes to 0, below the 0x80 that a two-byte form
  // must reach.
  if (*cp < min || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return 0;
  return len;
}

void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string NameKey(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    char32_t cp = 0;
    size_t len = DecodeOne(name, i, &cp);
    if (len == 0) {
      // One bad byte is copied and stepped over alone, so decoding picks up again at the very next
      // byte.
      out.push_back(name[i++]);
      continue;
    }
    AppendUtf8(QChar::toUpper(cp), &out);
    i += len;
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t len = DecodeOne(text, i, &cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

bool SplitPath(const char* path, std::vector<std::string>* names) {
  names->clear();
  if (!path || !*path) return true;
  std::string_view rest(path);
  while (!rest.empty()) {
    size_t cut = rest.find('\\');
    std::string_view part = rest.substr(0, cut);
    if (part.empty()) return false;
    names->emplace_back(part);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return true;
}

std::string NormalizeData(DWORD type, std::string_view bytes) {
  // Without a NUL, find gives npos and the whole text stays; ab, NUL, cd becomes ab.
  if (type == 1 /* REG_SZ */) bytes = bytes.substr(0, bytes.find('\0'));
  return std::string(bytes);
}

// key_ is computed from the member name_, so name_ must stay declared before it.
RegNode::RegNode(std::string name) : name_(std::move(name)), key_(NameKey(name_)) {}

// Gives the first child whose key is not below the given one: the match if there is one, otherwise
// the place to insert it. This relies on children_ staying sorted by key_.
std::vector<std::unique_ptr<RegNode>>::const_iterator RegNode::LowerBound(const std::string& key) const {
  return std::lower_bound(children_.begin(), children_.end(), key,
                          [](const std::unique_ptr<RegNode>& n, const std::string& k) { return n->key_ < k; });
}

const RegNode* RegNode::FindChild(std::string_view name) const {
  std::string key = NameKey(name);
  auto it = LowerBound(key);
  return it != children_.end() && (*it)->key_ == key ? it->get() : nullptr;
}

RegNode* RegNode::FindChild(std::string_view name) {
  return const_cast<RegNode*>(static_cast<const RegNode*>(this)->FindChild(name));
}

RegNode* RegNode::AddChild(std::string_view name, bool* added) {
  std::string key = NameKey(name);
  auto it = LowerBound(key);
  if (it != children_.end() && (*it)->key_ == key) {
    *added = false;
    return it->get();
  }
  *added = true;
  auto node = std::make_unique<RegNode>(std::string(name));
  // Inserting shifts only the owning pointers, so pointers to the other nodes stay valid.
  return children_.insert(it, std::move(node))->get();
}

bool RegNode::RemoveChild(std::string_view name) {
  std::string key = NameKey(name);
  auto it = LowerBound(key);
  if (it == children_.end() || (*it)->key_ != key) return false;
  // Destroys the child with its whole subtree; pointers into it are dead afterwards.
  children_.erase(it);
  return true;
}

const RegValue* RegNode::FindValue(std::string_view name) const {
  std::string key = NameKey(name);
  // Values are kept in the order they were set, not sorted, so the search is linear.
  for (const RegValue& v : values_)
    if (v.key == key) return &v;
  return nullptr;
}

bool RegNode::SetValue(std::string_view name, DWORD type, std::string data) {
  // Normalised first, so the comparison below sees data in its stored form: a REG_SZ given with or
  // without its trailing NUL counts as the same.
  data = NormalizeData(type, data);
  auto* found = const_cast<RegValue*>(FindValue(name));
  if (found) {
    if (found->type == type && found->data == data) return false;
    found->type = type;
    found->data = std::move(data);
    return true;
  }
  values_.push_back(RegValue{std::string(name), NameKey(name), type, std::move(data)});
  return true;
}

bool RegNode::RemoveValue(std::string_view name) {
  std::string key = NameKey(name);
  auto it = std::find_if(values_.begin(), values_.end(), [&](const RegValue& v) { return v.key == key; });
  if (it == values_.end()) return false;
  values_.erase(it);
  return true;
}

bool RegNode::Clear() {
  bool had = !values_.empty() || !children_.empty();
  values_.clear();
  children_.clear();
  return had;
}

// An empty name list gives the root itself.
const RegNode* FindPath(const RegNode& root, const std::vector<std::string>& names) {
  const RegNode* node = &root;
  for (const std::string& n : names) {
    node = node->FindChild(n);
    if (!node) return nullptr;
  }
  return node;
}

RegNode* FindPath(RegNode& root, const std::vector<std::string>& names) {
  return const_cast<RegNode*>(FindPath(static_cast<const RegNode&>(root), names));
}

}  // namespace plat::reg
