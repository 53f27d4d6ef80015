#include "key_table.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace plat {
namespace {

RegKeyHandle g_classesRoot{reg::Hive::ClassesRoot, {}, KEY_ALL_ACCESS, true};
RegKeyHandle g_currentUser{reg::Hive::CurrentUser, {}, KEY_ALL_ACCESS, true};
RegKeyHandle g_localMachine{reg::Hive::LocalMachine, {}, KEY_ALL_ACCESS, true};

// Handles are tokens, never reused, rather than addresses: a freed address comes back for the next
// handle, and a stale handle would then silently name another key. The high bit keeps a token
// apart from the address of any real object, such as the predefined roots.
struct HandleTable {
  std::mutex mu;
  std::uintptr_t next = 0;
  std::unordered_map<HKEY, RegKeyHandle> live;
};

HandleTable& Table() {
  static auto* table = new HandleTable;  // kept at exit: handles may be closed by late destructors
  return *table;
}

std::string HomeConfig() {
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config";
  passwd pw{};
  passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
    return std::string(found->pw_dir) + "/.config";
  return "/tmp";
}

}  // namespace

HKEY const HKEY_CLASSES_ROOT = &g_classesRoot;
HKEY const HKEY_CURRENT_USER = &g_currentUser;
HKEY const HKEY_LOCAL_MACHINE = &g_localMachine;

namespace reg {

std::string HivePath(Hive hive) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base = xdg && xdg[0] == '/' ? std::string(xdg) : HomeConfig();
  const char* file = hive == Hive::ClassesRoot ? "HKCR.json" : hive == Hive::CurrentUser ? "HKCU.json" : "HKLM.json";
  return base + "/halvorne/" + file;
}

bool HiveWritable(Hive hive) {
  if (hive != Hive::LocalMachine) return true;
  const char* flag = std::getenv("VELMORIN_HKLM_WRITABLE");
  return flag && std::strcmp(flag, "1") == 0;
}

HKEY AddHandle(Hive hive, std::vector<std::string> path, REGSAM access) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mu);
  constexpr std::uintptr_t kTokenBit = std::uintptr_t(1) << (sizeof(std::uintptr_t) * 8 - 1);
  HKEY key = reinterpret_cast<HKEY>(kTokenBit | (++t.next << 4));
  t.live.emplace(key, RegKeyHandle{hive, std::move(path), access, false});
  return key;
}

bool RemoveHandle(HKEY key) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mu);
  return t.live.erase(key) == 1;
}

std::optional<RegKeyHandle> LookupHandle(HKEY key) {
  // Built here rather than copied, so a call from another module's static start-up is safe too.
  if (key == HKEY_CLASSES_ROOT) return RegKeyHandle{Hive::ClassesRoot, {}, KEY_ALL_ACCESS, true};
  if (key == HKEY_CURRENT_USER) return RegKeyHandle{Hive::CurrentUser, {}, KEY_ALL_ACCESS, true};
  if (key == HKEY_LOCAL_MACHINE) return RegKeyHandle{Hive::LocalMachine, {}, KEY_ALL_ACCESS, true};
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mu);
  auto it = t.live.find(key);
  if (it == t.live.end()) return std::nullopt;
  return it->second;
}

}  // namespace reg
}  // namespace plat
