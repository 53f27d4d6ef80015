/*
 * Defines two logging categories that show warnings and worse by default.
 */
#include "plat/log.h"

namespace plat {

Q_LOGGING_CATEGORY(lcPlatform, "vlm.platform", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStorage, "vlm.storage", QtWarningMsg)

}  // namespace plat
