// A library that loads but is no COM server: it exports none of the Dll* entry points.
extern "C" __attribute__((visibility("default"))) int VlmTestNoEntry() { return 42; }
