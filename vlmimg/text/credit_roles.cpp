// The performer role table: role ids 1 to 90, their language-library strings and groups.
#include <array>
#include <cstring>
#include <mutex>
#include <string>

#include "plat/resources/resources.h"
#include "vlmimg/credits.h"

namespace vlmimg {

namespace {

struct RoleRow {
  unsigned stringId;
  int group;
};

// Row 0 stays empty; the role id is the row index.
constexpr std::array<RoleRow, kRoleCount + 1> BuildRoleTable() {
  std::array<RoleRow, kRoleCount + 1> rows{};
  int role = 1;
  auto run = [&](unsigned firstString, unsigned lastString, int group) {
    for (unsigned id = firstString; id <= lastString; ++id) rows[role++] = {id, group};
  };
  run(6788, 6797, 1);  // 1 to 10
  run(6819, 6823, 2);  // 11 to 15
  run(6824, 6835, 3);  // 16 to 27
  run(6808, 6810, 4);  // 28 to 30
  run(6839, 6841, 2);  // 31 to 33
  run(6842, 6872, 3);  // 34 to 64
  run(6063, 6063, 3);  // 65
  run(6071, 6071, 3);  // 66
  run(6873, 6885, 3);  // 67 to 79
  run(6187, 6187, 2);  // 80
  run(6190, 6190, 2);  // 81
  run(6939, 6940, 2);  // 82, 83
  run(6027, 6027, 3);  // 84
  run(6029, 6029, 3);  // 85
  run(6032, 6032, 3);  // 86
  run(5233, 5233, 2);  // 87
  run(5238, 5238, 2);  // 88
  run(5274, 5274, 3);  // 89
  run(5276, 5276, 3);  // 90
  return rows;
}

constexpr std::array<RoleRow, kRoleCount + 1> kRoles = BuildRoleTable();
static_assert(kRoles[kRoleCount].stringId == 5276 && kRoles[80].stringId == 6187);

// Names are loaded on first use and kept; the strings live in fixed slots, so a pointer handed out
// stays valid (at worst empty) even after the cache is freed. Filled under a lock because list
// controls and worker threads ask for role names at the same time.
struct RoleNameCache {
  std::mutex lock;
  std::array<std::string, kRoleCount + 1> names;
  std::array<bool, kRoleCount + 1> loaded{};
};

RoleNameCache& Cache() {
  static RoleNameCache cache;
  return cache;
}

}  // namespace

const char* GetRoleName(int role) {
  if (role < 1 || role > kRoleCount) return "";
  RoleNameCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.lock);
  if (!cache.loaded[role]) {
    std::string text;
    // A string no library has yet is not cached, so a language library loaded later still counts.
    if (!plat::LoadString(kRoles[role].stringId, text)) return "";
    cache.names[role] = std::move(text);
    cache.loaded[role] = true;
  }
  return cache.names[role].c_str();
}

int GetRoleGroup(int role) { return role >= 1 && role <= kRoleCount ? kRoles[role].group : 0; }

int GetRoleGroupFromName(const char* text) {
  if (!text || !*text) return 0;
  for (int role = 1; role <= kRoleCount; ++role)
    if (std::strcmp(GetRoleName(role), text) == 0) return kRoles[role].group;
  return 0;
}

void FreeRoleNameCache() {
  RoleNameCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.lock);
  for (std::string& name : cache.names) name.clear();
  cache.loaded.fill(false);
}

}  // namespace vlmimg
