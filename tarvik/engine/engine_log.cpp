/*
 * Defines the engine's one logging category, which lets warnings and worse through by default.
 */
#include "engine/engine_log.h"

namespace tarvik {

Q_LOGGING_CATEGORY(lcTarvik, "vlm.tarvik", QtWarningMsg)

}  // namespace tarvik
