#pragma once
// The common library's diagnostics: a Qt logging category, off by default (warnings only), for
// the reasons behind calls that answer only a code or a null result. Turn it on with a filter
// rule, for example QT_LOGGING_RULES="vlm.img.debug=true".
#include <QLoggingCategory>

namespace vlmimg {

Q_DECLARE_LOGGING_CATEGORY(lcImg)  // vlm.img

// A debug line "<what> <detail>" from a C library's callback, which no exception may leave: a
// failure to write the line is dropped.
void DebugFromCallback(const char* what, const char* detail) noexcept;

}  // namespace vlmimg
