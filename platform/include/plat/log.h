#pragma once
// The platform's diagnostics: Qt logging categories, off by default (warnings only), for the
// reasons behind calls that answer only a code. Turn one on with a filter rule, for example
// QT_LOGGING_RULES="vlm.storage.debug=true".
#include <QLoggingCategory>

namespace plat {

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)  // vlm.platform: everything but the compound files
Q_DECLARE_LOGGING_CATEGORY(lcStorage)   // vlm.storage: compound files

}  // namespace plat
