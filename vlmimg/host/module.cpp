// The common library's module anchor; its parts live in the concern folders beside this one.
#include "vlmimg/export.h"

extern "C" VLMIMG_API const char* VlmImgModuleName() { return "vlmimg"; }
