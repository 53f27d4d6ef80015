#pragma once
// The in-memory form of one hive: a tree of keys with typed values. Names compare through their
// upper-case form and keep the case they were created with.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plat/types.h"

namespace plat::reg {

// The form names are compared by: each UTF-8 code point upper-cased on its own (simple mapping,
// as the registry does it); bytes that are not UTF-8 stay as they are.
std::string NameKey(std::string_view name);
bool IsValidUtf8(std::string_view text);

// Splits a backslash path into key names. A trailing backslash is allowed; any other empty name
// (a leading or doubled backslash) is refused. Null or "" gives no names.
bool SplitPath(const char* path, std::vector<std::string>* names);

struct RegValue {
  std::string name;
  std::string key;  // NameKey(name)
  DWORD type = 0;
  std::string data;  // REG_SZ: the text without NUL; other types: the bytes as given
};

class RegNode {
 public:
  explicit RegNode(std::string name = {});
  RegNode(const RegNode&) = delete;
  RegNode& operator=(const RegNode&) = delete;

  const std::string& name() const { return name_; }
  const std::string& key() const { return key_; }

  RegNode* FindChild(std::string_view name);
  const RegNode* FindChild(std::string_view name) const;
  // Returns the child with that name, adding it (in sorted place) when missing.
  RegNode* AddChild(std::string_view name, bool* added);
  bool RemoveChild(std::string_view name);
  // Children sorted by their upper-case form.
  const std::vector<std::unique_ptr<RegNode>>& children() const { return children_; }

  const RegValue* FindValue(std::string_view name) const;
  // Sets or replaces a value (a replaced value keeps its place and the case of its name);
  // answers whether anything changed.
  bool SetValue(std::string_view name, DWORD type, std::string data);
  bool RemoveValue(std::string_view name);
  // Values in the order they were first set.
  const std::vector<RegValue>& values() const { return values_; }

  // Drops every value and child; answers whether there was anything.
  bool Clear();

 private:
  std::vector<std::unique_ptr<RegNode>>::const_iterator LowerBound(const std::string& key) const;

  std::string name_;
  std::string key_;
  std::vector<RegValue> values_;
  std::vector<std::unique_ptr<RegNode>> children_;
};

// Follows the names from the root; null when a key on the way is missing.
RegNode* FindPath(RegNode& root, const std::vector<std::string>& names);
const RegNode* FindPath(const RegNode& root, const std::vector<std::string>& names);

// REG_SZ keeps the text up to its first NUL; other types keep the bytes.
std::string NormalizeData(DWORD type, std::string_view bytes);

}  // namespace plat::reg
