#pragma once
// Signs the canonical text of a product-advertising request: Base64 of HMAC-SHA256 keyed with the
// service's secret access key.
#include <string>
#include <string_view>

#include "vlmimg/export.h"

namespace vlmimg {

// 44 Base64 characters (RFC 4648 alphabet, "=" pad) and a line feed; the text is taken up to its
// NUL (a null text signs the empty text). The key comes from the deployment's configuration and
// is used at its real length.
VLMIMG_API std::string SignRequest(std::string_view key, const char* text);

}  // namespace vlmimg
