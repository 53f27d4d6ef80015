#pragma once
// The host application: the program's application object, registered with the common library so
// that the library can reach the program's profile (data folders, home view, path histories) and
// show the wait cursor during long calls. The player registers itself first thing; the
// application base class of the helper library implements this interface.
#include "plat/registry/app_profile.h"
#include "vlmimg/export.h"

namespace vlmimg {

class VLMIMG_API IHostApp {
 public:
  virtual ~IHostApp();
  // The application's profile. Callers switch its profile name for a call (to "Tarvik") and back.
  virtual plat::AppProfile& Profile() = 0;
  // Around calls that may take a while; a host without a cursor to show keeps the defaults.
  virtual void BeginWaitCursor() {}
  virtual void EndWaitCursor() {}
};

// Stores the host (process-wide, set once on the main thread before other threads start) and
// returns it.
VLMIMG_API IHostApp* SetHostApp(IHostApp* app);
// Null while no host is registered. There is one application per process here, so the registered
// object is the application of every caller.
VLMIMG_API IHostApp* GetRegisteredHostApp();

// Shows the host's wait cursor for the life of the object (nothing without a host).
class VLMIMG_API CWaitCursorScope {
 public:
  CWaitCursorScope();
  ~CWaitCursorScope();
  CWaitCursorScope(const CWaitCursorScope&) = delete;
  CWaitCursorScope& operator=(const CWaitCursorScope&) = delete;

 private:
  IHostApp* app_;
};

}  // namespace vlmimg
