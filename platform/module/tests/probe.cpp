// A library for the module tests to load, call into and ask for its own handle.
#include "plat/module/module.h"

extern "C" __attribute__((visibility("default"))) int ModuleProbeAnswer() { return 42; }

// The handle this library sees for itself, through the header's per-module marker.
extern "C" __attribute__((visibility("default"))) plat::HMODULE ModuleProbeSelf() { return plat::ThisModule(); }

extern "C" __attribute__((visibility("default"))) const int moduleProbeValue = 7;

// Not exported: the library's hidden functions are no procedures for GetProcAddress.
extern "C" int ModuleProbeHidden() { return 1; }
