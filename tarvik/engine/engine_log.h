#pragma once
// The catalog engine's diagnostics: a Qt logging category, off by default (warnings only), for
// the reasons behind calls that answer only a code. Turn it on with a filter rule, for example
// QT_LOGGING_RULES="vlm.tarvik.debug=true".
#include <QLoggingCategory>

namespace tarvik {

Q_DECLARE_LOGGING_CATEGORY(lcTarvik)  // vlm.tarvik

}  // namespace tarvik
