/*
 * Keeps a process-wide, unowned host pointer that wait cursor scopes notify at both ends.
 */
#include "vlmimg/host_app.h"

#include <atomic>

namespace vlmimg {
namespace {
std::atomic<IHostApp*> g_hostApp{nullptr};
}  // namespace

IHostApp::~IHostApp() = default;

IHostApp* SetHostApp(IHostApp* app) {
  g_hostApp.store(app);
  return app;
}

IHostApp* GetRegisteredHostApp() { return g_hostApp.load(); }

// The saved pointer pairs both calls on one host, which must outlive the scope.
CWaitCursorScope::CWaitCursorScope() : app_(GetRegisteredHostApp()) {
  if (app_) app_->BeginWaitCursor();
}

CWaitCursorScope::~CWaitCursorScope() {
  if (app_) app_->EndWaitCursor();
}

}  // namespace vlmimg
