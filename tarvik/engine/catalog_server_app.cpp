#include "engine/catalog_server_app.h"

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "engine/recent_list.h"
#include "engine/field_reader.h"
#include "engine/thumbnail_cache.h"
#include "plat/resources/resources.h"
#include "views/resource_image_cache.h"

namespace tarvik {

int g_beepOnReindex = 0;
int g_verifyIncrementalIndex = 0;

namespace {
constexpr plat::UINT kStringProgramTitle = 0xE000;
}

CCatalogServerApp::CCatalogServerApp() : plat::AppProfile("Tarvik") {
  // ExitInstance runs from this object's destructor when the library unloads and frees the
  // process-wide caches then. Touching them here makes them older than this object, so they are
  // destroyed after it, never before.
  (void)FindRecordGroup(0);
  CResourceImageCache::Touch();
}

CCatalogServerApp::~CCatalogServerApp() { ExitInstance(); }

bool CCatalogServerApp::EnsureInitialized() {
  static std::once_flag once;
  std::call_once(once, [this] { initialized_ = InitInstance(); });
  return initialized_;
}

bool CCatalogServerApp::InitInstance() {
  SetRegistryKey("Halvorne");
  SetProfileName("Tarvik");
  if (!vlmimg::LoadLanguageDll(language_, fallback_)) return false;
  std::string title;
  if (plat::LoadString(kStringProgramTitle, title)) SetAppName(title.c_str());
  // Artist ids are random.
  std::srand(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  g_beepOnReindex = static_cast<int>(GetProfileInt("Database", "BeepOnReindex", 0));
  g_verifyIncrementalIndex = static_cast<int>(GetProfileInt("Database", "VerifyIncrIndex", 0));
  return true;
}

void CCatalogServerApp::ExitInstance() {
  if (exited_) return;
  exited_ = true;
  FreeListControlGlobals();
  FreeRecentLists();
  FreeResourceImageCache();
}

CCatalogServerApp& TheServerApp() {
  // Lives until the library unloads; its destructor runs ExitInstance then.
  static CCatalogServerApp app;
  return app;
}

}  // namespace tarvik
