// A dependency that the needy probe cannot find once it has been copied elsewhere.
extern "C" __attribute__((visibility("default"))) int ModuleProbeGone() { return 1; }
