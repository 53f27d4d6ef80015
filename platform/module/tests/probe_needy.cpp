// Needs libmodule_probe_gone.so to load.
extern "C" int ModuleProbeGone();
extern "C" __attribute__((visibility("default"))) int ModuleProbeNeedy() { return ModuleProbeGone() + 1; }
