// The helper library's module anchor; its parts live in the folders beside this one.
#include "vlmapi/export.h"

extern "C" VLMAPI_API const char* VlmApiModuleName() { return "vlmapi"; }
