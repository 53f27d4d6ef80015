// Reads arbitrary bytes as a collection service reply, once as the answer to "list" (with an album
// list to fill) and once as the answer to another command. The result is one of the documented
// outcomes; the error text is set only for an Error reply; every reply parameter kept has a name and
// a value; every album kept has 16 hex digits as its id and either no cover hash or 32 hex digits,
// both terminated inside their arrays.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/com/hresult.h"
#include "vlmapi/service_requests.h"

namespace {

bool AllHex(const char* text, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!std::strchr("0123456789abcdefABCDEF", text[i]) || text[i] == '\0') return false;
  return true;
}

void CheckOutcome(plat::HRESULT hr, bool listCommand, const vlmapi::ServiceParamArray& params) {
  const bool known = hr == 0 || hr == plat::E_FAIL || hr == vlmapi::VLM_E_SERVICE_ERROR ||
                     (listCommand && hr == plat::S_FALSE);
  if (!known) std::abort();
  if (vlmapi::GetServiceErrorText() && hr != vlmapi::VLM_E_SERVICE_ERROR) std::abort();
  if (hr == plat::E_FAIL && !params.empty()) std::abort();
  for (const vlmapi::ServiceParam& param : params) {
    if (param.name.empty() || param.value.empty()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);

  vlmapi::ClearServiceErrorText();
  vlmapi::ServerAlbumList albums;
  vlmapi::ServiceRequestExtra extra;
  extra.albumList = &albums;
  vlmapi::ServiceParamArray params;
  const plat::HRESULT listed = vlmapi::ParseServiceReply(body, "list", &params, &extra);
  CheckOutcome(listed, true, params);
  if (listed != 0 && !albums.empty()) std::abort();
  for (const vlmapi::ServerAlbumEntry& album : albums) {
    if (album.id[16] != '\0' || !AllHex(album.id, 16)) std::abort();
    if (album.coverHash[32] != '\0') std::abort();
    if (album.coverHash[0] != '\0' && !AllHex(album.coverHash, 32)) std::abort();
    if (album.seen) std::abort();
  }

  vlmapi::ClearServiceErrorText();
  vlmapi::ServiceParamArray otherParams;
  const plat::HRESULT other = vlmapi::ParseServiceReply(body, "put", &otherParams, nullptr);
  CheckOutcome(other, false, otherParams);
  // The command only decides whether an album list is read: both readings agree on the rest.
  if ((other == plat::E_FAIL) != (listed == plat::E_FAIL)) std::abort();
  if ((other == vlmapi::VLM_E_SERVICE_ERROR) != (listed == vlmapi::VLM_E_SERVICE_ERROR)) std::abort();
  if (otherParams.size() != params.size()) std::abort();
  vlmapi::ClearServiceErrorText();
  return 0;
}
