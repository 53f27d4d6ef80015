// Linked into the programs that run Qt WebEngine. The browser engine inside it frees some of its
// own objects through a base type of another size, which AddressSanitizer reports as a
// new-delete type mismatch on every page it closes; the check stays on for every other program.
// The sanitizer runtime finds it through the dynamic symbol table: the programs export their
// symbols (ENABLE_EXPORTS). Read only by sanitized builds; elsewhere nothing calls it.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace {
// On a display (Xvfb) the engine draws through Qt's GLX integration and Mesa's software driver,
// which Qt unloads as the application ends. LeakSanitizer looks for leaks later, at exit: the
// blocks the driver keeps for the whole process, reachable from its data while it is loaded, are
// then reachable from nothing, and taken for leaks of whatever took the driver's addresses since
// (one of our libraries). Loaded here first and never unloaded, the driver stays as a program that
// keeps it to its end has it.
__attribute__((constructor)) void KeepTheGlDriverLoaded() {
  const char* folder = std::getenv("LIBGL_DRIVERS_PATH");
  const std::string drivers = folder && *folder ? folder : "/usr/lib/x86_64-linux-gnu/dri";
  for (const std::string& name : {std::string("libGLX_mesa.so.0"), drivers + "/swrast_dri.so"}) {
    (void)dlopen(name.c_str(), RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
  }
}
}  // namespace
#endif
