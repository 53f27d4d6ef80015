/*
 * Keeps filled-in template sections for the whole process in one list, most recently used first,
 * under one mutex. A caller builds a key, looks it up with the package it holds now and, on a
 * miss, fills the section itself and hands it over to be kept.
 */
#include "views/kept_sections.h"

#include <list>
#include <mutex>
#include <utility>

namespace tarvik {
namespace {

// A theme has a dozen sections; a few themes in use at once still fit.
constexpr std::size_t kKeptSections = 48;

std::mutex g_keptLock;
std::list<std::pair<std::string, std::shared_ptr<const KeptSection>>> g_kept;

}  // namespace

std::string KeptSectionKey(const vlmimg::CTemplateFile& file, const char* name) {
  std::string key = file.GetPath();
  // The NULs keep the parts apart: without them path "a1" with mode 2 and path "a" with mode 12
  // would give one key.
  key += '\0';
  key += std::to_string(file.GetMode());
  key += '\0';
  key += name ? name : "";
  return key;
}

std::shared_ptr<const KeptSection> FindKeptSection(const std::string& key,
                                                   const std::shared_ptr<const void>& package) {
  if (!package) return nullptr;
  std::lock_guard<std::mutex> hold(g_keptLock);
  for (auto it = g_kept.begin(); it != g_kept.end(); ++it) {
    if (it->first != key) continue;
    // KeepSection holds a key once, so the search can end here; the outdated entry stays until it
    // is replaced or drops off the end.
    if (it->second->package != package) return nullptr;
    if (it != g_kept.begin()) g_kept.splice(g_kept.begin(), g_kept, it);
    return g_kept.front().second;
  }
  return nullptr;
}

void KeepSection(const std::string& key, std::shared_ptr<const KeptSection> section) {
  if (!section || !section->package) return;
  std::lock_guard<std::mutex> hold(g_keptLock);
  for (auto it = g_kept.begin(); it != g_kept.end(); ++it) {
    if (it->first == key) {
      g_kept.erase(it);
      break;
    }
  }
  g_kept.emplace_front(key, std::move(section));
  if (g_kept.size() > kKeptSections) g_kept.pop_back();
}

std::shared_ptr<const vlmimg::StyleNode> SharedStyleModelCopy(const vlmimg::StyleNode* model) {
  if (!model) return nullptr;
  vlmimg::StyleNode* copy = vlmimg::CopyStyleModel(model);
  if (!copy) return nullptr;
  return std::shared_ptr<const vlmimg::StyleNode>(copy, [](const vlmimg::StyleNode* tree) {
    vlmimg::FreeStyleModel(const_cast<vlmimg::StyleNode*>(tree));
  });
}

}  // namespace tarvik
