/*
 * Keeps one error number per thread, zero until that thread sets one.
 */
#include "plat/module/last_error.h"

namespace plat {
namespace {
thread_local DWORD lastError = 0;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

}  // namespace plat
