#pragma once
// How libcurl's outcomes read as internet error numbers. Kept apart from the session so that a
// table test can pin every mapping without a network.
#include <curl/curl.h>

#include "plat/types.h"

namespace plat::net {

// `verifyResult` is the certificate check's result (CURLINFO_SSL_VERIFYRESULT), read only for a
// failed peer verification: it tells an expired certificate from an unknown authority.
DWORD MapCurlError(CURLcode code, long verifyResult);

}  // namespace plat::net
