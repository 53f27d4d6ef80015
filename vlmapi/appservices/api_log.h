#pragma once
// The helper library's diagnostics: a Qt logging category, off by default (warnings only), for
// the reasons behind calls that answer only a code. Turn it on with a filter rule, for example
// QT_LOGGING_RULES="vlm.api.debug=true".
#include <QLoggingCategory>

namespace vlmapi {

Q_DECLARE_LOGGING_CATEGORY(lcApi)  // vlm.api

}  // namespace vlmapi
