// The Win32-shaped registry functions over the hive stores. Each function checks its handle and
// arguments, then reads or changes the hive through its store; no exception leaves a function:
// memory running out answers ERROR_NOT_ENOUGH_MEMORY, anything else ERROR_REGISTRY_IO_FAILED.
#include "plat/registry/registry.h"
#include "plat/registry/hive_stamp.h"

#include <algorithm>
#include <cstring>

#include "hive_store.h"
#include "key_table.h"
#include "reg_tree.h"
#include "plat/guard.h"

namespace plat {
namespace {

using reg::FindPath;
using reg::RegNode;
using reg::RegValue;

// The path is worked out anew on each call, so a changed environment variable takes effect with
// the next registry call, even for handles that are already open.
std::shared_ptr<reg::HiveStore> StoreOf(const RegKeyHandle& h) {
  return reg::HiveStore::ForPath(reg::HivePath(h.hive));
}

// Every bit of right must have been granted, not just one of them, because a right may combine
// several bits. The predefined roots pass without a look at their access mask.
bool Allowed(const RegKeyHandle& h, REGSAM right) { return h.predefined || (h.access & right) == right; }

std::vector<std::string> Joined(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> all(a);
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

// A null name and an empty one both mean the value whose name is empty.
std::string_view ValueName(const char* name) { return name ? std::string_view(name) : std::string_view(); }

// Size as callers see it: the NUL that the tree leaves out of REG_SZ data is counted again, so the
// text abc is held as 3 bytes and reported as 4.
DWORD SizeOf(const RegValue& v) { return static_cast<DWORD>(v.data.size() + (v.type == REG_SZ ? 1 : 0)); }

// Without a buffer this answers only type and size. With one that is too small it copies nothing
// and puts the needed size in dataSize: abc with room for 3 gives 4 and ERROR_MORE_DATA. The
// caller must already have refused a buffer that comes without dataSize, as it is read here
// unchecked.
LONG CopyData(const RegValue& v, DWORD* type, BYTE* data, DWORD* dataSize) {
  if (type) *type = v.type;
  DWORD size = SizeOf(v);
  if (data) {
    if (*dataSize < size) {
      *dataSize = size;
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, v.data.data(), v.data.size());
    if (v.type == REG_SZ) data[v.data.size()] = 0;
  }
  if (dataSize) *dataSize = size;
  return ERROR_SUCCESS;
}

// On entry chars is the room including the NUL, on success the length without it: Bass needs room
// for 5 and answers 4. When the room is too small, neither the buffer nor chars is touched.
LONG CopyName(const std::string& name, char* out, DWORD* chars) {
  if (*chars <= name.size()) return ERROR_MORE_DATA;
  std::memcpy(out, name.data(), name.size());
  out[name.size()] = 0;
  *chars = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Finds the key a subkey path names for removal: its parent node and the node itself.
LONG FindForRemoval(RegNode& root, const RegKeyHandle& p, const std::vector<std::string>& names,
                    RegNode** container, RegNode** target) {
  // A parent that is gone is told apart from a missing subkey: the handle itself has become stale,
  // which is ERROR_KEY_DELETED rather than ERROR_FILE_NOT_FOUND.
  if (!FindPath(root, p.path)) return ERROR_KEY_DELETED;
  std::vector<std::string> full = Joined(p.path, names);
  // names must hold at least one name. With none, last would be the parent's own name, or back()
  // would run on an empty vector if the parent is a root. RegDeleteKey refuses an empty subkey and
  // RegDeleteTree handles that case before calling.
  std::string last = full.back();
  full.pop_back();
  *container = FindPath(root, full);
  *target = *container ? (*container)->FindChild(last) : nullptr;
  return *target ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// Looks first and writes only when the key is missing, so an existing key can be opened through
// this path in a read-only hive or from a parent without KEY_CREATE_SUB_KEY.
LONG CreateKey(const RegKeyHandle& p, const std::vector<std::string>& names, DWORD* disposition) {
  std::vector<std::string> full = Joined(p.path, names);
  auto store = StoreOf(p);
  LONG r = store->Read([&](const RegNode& root) -> LONG {
    if (!FindPath(root, p.path)) return ERROR_KEY_DELETED;
    return FindPath(root, full) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
  *disposition = REG_OPENED_EXISTING_KEY;
  // Success means the key exists; other errors end here too. Only a missing key goes on to the
  // rights check and the write.
  if (r != ERROR_FILE_NOT_FOUND) return r;
  if (!reg::HiveWritable(p.hive) || !Allowed(p, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
  return store->Modify([&](RegNode& root, bool* changed) -> LONG {
    // The tree is walked again from the root instead of trusting the earlier read, since the
    // parent may have gone or the key may have appeared in between.
    RegNode* node = FindPath(root, p.path);
    if (!node) return ERROR_KEY_DELETED;
    for (const std::string& n : names) {
      bool added = false;
      node = node->AddChild(n, &added);
      // Missing keys on the way are created as well. Once one level is new, all below it are new
      // too, so a single added level proves that the last key was created; if none was added, the
      // disposition stays REG_OPENED_EXISTING_KEY.
      if (added) *changed = true;
    }
    if (*changed) *disposition = REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
  });
}

}  // namespace

// An empty subkey gives no names and so yields a second handle to the parent key, while a null one
// is refused. Once the first check is passed, result is null on failure, and disposition is
// written only on success.
LONG RegCreateKeyEx(HKEY parent, const char* subKey, REGSAM access, HKEY* result, DWORD* disposition) {
  return Guarded<LONG>(ERROR_NOT_ENOUGH_MEMORY, ERROR_REGISTRY_IO_FAILED, [&]() -> LONG {
    if (!result || !subKey) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    auto p = reg::LookupHandle(parent);
    if (!p) return ERROR_INVALID_HANDLE;
    std::vector<std::string> names;
    if (!reg::SplitPath(subKey, &names)) return ERROR_BAD_PATHNAME;
    DWORD disp = 0;
    LONG r = CreateKey(*p, names, &disp);
    if (r != ERROR_SUCCESS) return r;
    *result = reg::AddHandle(p->hive, Joined(p->path, names), access);
    if (disposition) *disposition = disp;
    return ERROR_SUCCESS;
  });
}

// Unlike RegCreateKeyEx this accepts a null subkey, which like an empty one opens the parent key
// again. The requested access is only recorded in the new handle; later calls such as
// RegQueryValueEx test it.
LONG RegOpenKeyEx(HKEY parent, const char* subKey, REGSAM access, HKEY* result) {
  return Guarded<LONG>(ERROR_NOT_ENOUGH_MEMORY, ERROR_REGISTRY_IO_FAILED, [&]() -> LONG {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    auto p = reg::LookupHandle(parent);
    if (!p) return ERROR_INVALID_HANDLE;
    std::vector<std::string> names;
    if (!reg::SplitPath(subKey, &names)) return ERROR_BAD_PATHNAME;
    std::vector<std::string> full = Joined(p->path, names);
    LONG r = StoreOf(*p)->Read([&](const RegNode& root) -> LONG {
      if (!FindPath(root, p->path)) return ERROR_KEY_DELETED;
      return FindPath(root, full) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
    if (r == ERROR_SUCCESS) *result = reg::AddHandle(p->hive, std::move(full), access);
    return r;
  });
}

LONG RegCloseKey(HKEY key) {
  return Guarded<LONG>(ERROR_NOT_ENOUGH_MEMORY, ERROR_REGISTRY_IO_FAILED, [&]() -> LONG {
    // The roots are not in the handle table, so without this test closing one would answer
    // ERROR_INVALID_HANDLE. Any other handle can be closed once; a second close finds no entry.
    if (key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
    return reg::RemoveHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  });
}

// Only the hive of the handle matters here: its path is not looked up, so a handle whose key has
// been deleted is not refused on that account.
LONG RegGetHiveStamp(HKEY key, std::uint64_t* stamp) {
  return Guarded<LONG>(ERROR_NOT_ENOUGH_MEMORY, ERROR_REGISTRY_IO_FAILED, [&]() -> LONG {
    if (!stamp) return ERROR_INVALID_PARAMETER;
    auto h = reg::LookupHandle(key);
    if (!h) return ERROR_INVALID_HANDLE;
    return StoreOf(*h)->Stamp(stamp);
  });
}

// With a null data pointer this is the size query that callers make before allocating. The handle
// holds only a path, so the node is searched on each call and a key deleted meanwhile shows up as
// ERROR_KEY_DELETED.
LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* type, BYTE* data, DWORD* dataSize) {
  return Guarded<LONG>(ERROR_NOT_ENOUGH_MEMORY, ERROR_REGISTRY_IO_FAILED, [&]() -> LONG {
    auto h = reg::LookupHandle(key);
    if (!h) return ERROR_INVALID_HANDLE;
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    if (!Allowed(*h, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    return StoreOf(*h)->Read([&](const RegNode& root) -> LONG {
      const RegNode* node = FindPath(root, h->path);
      if (!node) return ERROR_KEY_DELETED;
      const RegValue* v = node->FindValue(ValueName(valueName));
      return v ? CopyData(*v, type, data, dataSize) : ERROR_FILE_NOT_FOUND;
    });
  });
}

LONG RegSetValueEx(HKEY key, const char* valueName, DWORD type, const BYTE* data, DWORD dataSize) {
  return Guarded<LONG>(ERROR_NOT_ENOUGH_MEMORY, ERROR_REGISTRY_IO_FAILED, [&]() -> LONG {
    auto h = reg::LookupHandle(key);
    if (!h) return ERROR_INVALID_HANDLE;
    // Null data with size 0 is allowed and stores an empty value.
    if (!data && dataSize) return ERROR_INVALID_PARAMETER;
    if (!Allowed(*h, KEY_SET_VALUE) || !reg::HiveWritable(h->hive)) return ERROR_ACCESS_DENIED;
    std::string bytes(reinterpret_cast<const char*>(data), data ? dataSize : 0);
    // For REG_SZ the tree cuts the bytes at the first NUL, so ab passed as 2 bytes or as 3 with
    // its NUL stores the same text, and a later query reports 3 either way.
    return StoreOf(*h)->Modify([&](RegNode& root, bool* changed) -> LONG {
      RegNode* node = FindPath(root, h->path);
      if (!node) return ERROR_KEY_DELETED;
      *changed = node->SetValue(ValueName(valueName), type, std::move(bytes));
      return ERROR_SUCCESS;
    });
  });
}

LONG RegDeleteValue(HKEY key, const char* valueName) {
  return Guarded<LONG>(ERROR_NOT_ENOUGH_MEMORY, ERROR_REGISTRY_IO_FAILED, [&]() -> LONG {
    auto h = reg::LookupHandle(key);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!Allowed(*h, KEY_SET_VALUE) || !reg::HiveWritable(h->hive)) return ERROR_ACCESS_DENIED;
    return StoreOf(*h)->Modify([&](RegNode& root, bool* changed) -> LONG {
      RegNode* node = FindPath(root, h->path);
      if (!node) return ERROR_KEY_DELETED;
      *changed = node->RemoveValue(ValueName(valueName));
      return *changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
  });
}

LONG RegDeleteKey(HKEY parent, const char* subKey) {
  return Guarded<LONG>(ERROR_NOT_ENOUGH_MEMORY, ERROR_REGISTRY_IO_FAILED, [&]() -> LONG {
    auto p = reg::LookupHandle(parent);
    if (!p) return ERROR_INVALID_HANDLE;
    // A handle's own key cannot be deleted through it; a subkey must be named. This also assures
    // FindForRemoval of at least one name, since SplitPath either finds one in a non-empty path or
    // fails.
    if (!subKey || !*subKey) return ERROR_INVALID_PARAMETER;
    std::vector<std::string> names;
    if (!reg::SplitPath(subKey, &names)) return ERROR_BAD_PATHNAME;
    if (!reg::HiveWritable(p->hive)) return ERROR_ACCESS_DENIED;
    return StoreOf(*p)->Modify([&](RegNode& root, bool* changed) -> LONG {
      RegNode *container = nullptr, *target = nullptr;
      LONG r = FindForRemoval(root, *p, names, &container, &target);
      if (r != ERROR_SUCCESS) return r;
      // Windows refuses a key with subkeys with "access denied", not with ERROR_KEY_HAS_CHILDREN.
      if (!target->children().empty()) return ERROR_ACCESS_DENIED;
      *changed = container->RemoveChild(target->name());
      return ERROR_SUCCESS;
    });
  });
}

// With a null or empty subkey the key itself stays and only its values and subkeys are dropped.
// With a name, that key goes together with everything below it, because its parent node owns it.
LONG RegDeleteTree(HKEY parent, const char* subKey) {
  return Guarded<LONG>(ERROR_NOT_ENOUGH_MEMORY, ERROR_REGISTRY_IO_FAILED, [&]() -> LONG {
    auto p = reg::LookupHandle(parent);
    if (!p) return ERROR_INVALID_HANDLE;
    std::vector<std::string> names;
    if (!reg::SplitPath(subKey, &names)) return ERROR_BAD_PATHNAME;
    if (!reg::HiveWritable(p->hive)) return ERROR_ACCESS_DENIED;
    return StoreOf(*p)->Modify([&](RegNode& root, bool* changed) -> LONG {
      if (names.empty()) {
        RegNode* node = FindPath(root, p->path);
        if (!node) return ERROR_KEY_DELETED;
        *changed = node->Clear();
        return ERROR_SUCCESS;
      }
      // target lies inside container and is destroyed by the removal, so neither lookup result may
      // be used for the removed key afterwards.
      RegNode *container = nullptr, *target = nullptr;
      LONG r = FindForRemoval(root, *p, names, &container, &target);
      if (r != ERROR_SUCCESS) return r;
      *changed = container->RemoveChild(target->name());
      return ERROR_SUCCESS;
    });
  });
}

// The index counts subkeys in upper-case name order as they stand at this call. Deleting while
// counting up therefore skips keys: once number 0 is deleted, the old number 1 is number 0.
LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameChars) {
  return Guarded<LONG>(ERROR_NOT_ENOUGH_MEMORY, ERROR_REGISTRY_IO_FAILED, [&]() -> LONG {
    auto h = reg::LookupHandle(key);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!name || !nameChars) return ERROR_INVALID_PARAMETER;
    if (!Allowed(*h, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    return StoreOf(*h)->Read([&](const RegNode& root) -> LONG {
      const RegNode* node = FindPath(root, h->path);
      if (!node) return ERROR_KEY_DELETED;
      if (index >= node->children().size()) return ERROR_NO_MORE_ITEMS;
      return CopyName(node->children()[index]->name(), name, nameChars);
    });
  });
}

// The name is copied before the data. If the name does not fit, type and data are left alone. If
// only the data does not fit, nameChars already holds the name's length, so it has to be set back
// to the full room before a retry.
LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameChars, DWORD* type, BYTE* data,
                  DWORD* dataSize) {
  return Guarded<LONG>(ERROR_NOT_ENOUGH_MEMORY, ERROR_REGISTRY_IO_FAILED, [&]() -> LONG {
    auto h = reg::LookupHandle(key);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!name || !nameChars || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    if (!Allowed(*h, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    return StoreOf(*h)->Read([&](const RegNode& root) -> LONG {
      const RegNode* node = FindPath(root, h->path);
      if (!node) return ERROR_KEY_DELETED;
      if (index >= node->values().size()) return ERROR_NO_MORE_ITEMS;
      const RegValue& v = node->values()[index];
      LONG r = CopyName(v.name, name, nameChars);
      return r != ERROR_SUCCESS ? r : CopyData(v, type, data, dataSize);
    });
  });
}

// Name lengths leave out the NUL, but the largest value size includes it for REG_SZ. A key with
// the single value text = 12 reports 4 and 3, so a name buffer for RegEnumValue needs 5. Each out
// pointer may be null.
LONG RegQueryInfoKey(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLen, DWORD* values, DWORD* maxValueNameLen,
                     DWORD* maxValueLen) {
  return Guarded<LONG>(ERROR_NOT_ENOUGH_MEMORY, ERROR_REGISTRY_IO_FAILED, [&]() -> LONG {
    auto h = reg::LookupHandle(key);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!Allowed(*h, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    return StoreOf(*h)->Read([&](const RegNode& root) -> LONG {
      const RegNode* node = FindPath(root, h->path);
      if (!node) return ERROR_KEY_DELETED;
      DWORD longestKey = 0, longestName = 0, largest = 0;
      // Lengths are UTF-8 bytes, not characters; an empty key leaves all three maxima at 0.
      for (const auto& c : node->children()) longestKey = std::max<DWORD>(longestKey, c->name().size());
      for (const RegValue& v : node->values()) {
        longestName = std::max<DWORD>(longestName, v.name.size());
        largest = std::max(largest, SizeOf(v));
      }
      if (subKeys) *subKeys = static_cast<DWORD>(node->children().size());
      if (maxSubKeyLen) *maxSubKeyLen = longestKey;
      if (values) *values = static_cast<DWORD>(node->values().size());
      if (maxValueNameLen) *maxValueNameLen = longestName;
      if (maxValueLen) *maxValueLen = largest;
      return ERROR_SUCCESS;
    });
  });
}

}  // namespace plat
