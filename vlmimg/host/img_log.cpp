/*
 * Defines the logging category and a debug writer that absorbs exceptions, which would otherwise
 * terminate the process at noexcept.
 */
#include "host/img_log.h"

namespace vlmimg {

Q_LOGGING_CATEGORY(lcImg, "vlm.img", QtWarningMsg)

void DebugFromCallback(const char* what, const char* detail) noexcept {
  try {
    qCDebug(lcImg) << what << detail;
  } catch (...) {
  }
}

}  // namespace vlmimg
