/*
 * Defines the logging category that the header only declares, warnings and above enabled.
 */
#include "appservices/api_log.h"

namespace vlmapi {

Q_LOGGING_CATEGORY(lcApi, "vlm.api", QtWarningMsg)

}  // namespace vlmapi
