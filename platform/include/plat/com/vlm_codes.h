#pragma once
// The suite's own result codes. Facility 0x111: 0x81110001 to 0x81110014 carry user texts for
// network, CDDB, template and submission failures (0x8111000F has none); every other 0x8111xxxx
// code names one failure site (VlmSiteCode). 0x8CB0000x: outcomes of the catalog database.
#include "plat/com/hresult.h"

namespace plat {

// A failure-site code of the facility: 0x81110000 | site.
constexpr HRESULT VlmSiteCode(std::uint32_t site) { return MakeHResult(0x81110000u | (site & 0xFFFFu)); }

inline constexpr HRESULT VLM_E_NO_MATCH = MakeHResult(0x81110001);             // no CDDB match, disc not found
inline constexpr HRESULT VLM_E_MALFORMED_ANSWER = MakeHResult(0x81110002);     // also protocol and collection-service errors
inline constexpr HRESULT VLM_E_CDDBP_QUERY_REFUSED = MakeHResult(0x81110003);
inline constexpr HRESULT VLM_E_CDDBP_READ_REFUSED = MakeHResult(0x81110004);
inline constexpr HRESULT VLM_E_CDDBP_BANNER_REFUSED = MakeHResult(0x81110005);
inline constexpr HRESULT VLM_E_CDDBP_HELLO_REFUSED = MakeHResult(0x81110006);
inline constexpr HRESULT VLM_E_SMTP_GREETING_REFUSED = MakeHResult(0x81110007);
inline constexpr HRESULT VLM_E_SMTP_HELO_REFUSED = MakeHResult(0x81110008);
inline constexpr HRESULT VLM_E_SMTP_MAIL_FROM_REFUSED = MakeHResult(0x81110009);
inline constexpr HRESULT VLM_E_SMTP_RCPT_TO_REFUSED = MakeHResult(0x8111000A);
inline constexpr HRESULT VLM_E_SMTP_DATA_REFUSED = MakeHResult(0x8111000B);   // DATA or the message refused
inline constexpr HRESULT VLM_E_SUBMIT_RECORD_INVALID = MakeHResult(0x8111000C);
inline constexpr HRESULT VLM_E_SUBMIT_HTTP_500 = MakeHResult(0x8111000D);
inline constexpr HRESULT VLM_E_SUBMIT_HTTP_501 = MakeHResult(0x8111000E);
inline constexpr HRESULT VLM_E_HTTP_STATUS = MakeHResult(0x81110010);         // HTTP status other than 200
inline constexpr HRESULT VLM_E_TEMPLATE = MakeHResult(0x81110011);
inline constexpr HRESULT VLM_E_UNKNOWN_CDDB_CATEGORY = MakeHResult(0x81110012);
inline constexpr HRESULT VLM_E_TEMPLATE_SECTION_MISSING = MakeHResult(0x81110013);
inline constexpr HRESULT VLM_E_COLLECTION_SELECTION = MakeHResult(0x81110014);  // album selection of a collection page

inline constexpr HRESULT VLM_E_RECORD_NOT_FOUND = MakeHResult(0x8CB00001);
inline constexpr HRESULT VLM_E_NO_VALUE = MakeHResult(0x8CB00002);
inline constexpr HRESULT VLM_E_FIELD_CANNOT_BE_SET = MakeHResult(0x8CB00004);
inline constexpr HRESULT VLM_E_READ_ONLY_DATABASE = MakeHResult(0x8CB00005);
inline constexpr HRESULT VLM_E_NAME_IS_ALIAS = MakeHResult(0x8CB00006);
inline constexpr HRESULT VLM_E_NAME_IS_DISPLAYNAME = MakeHResult(0x8CB00007);

}  // namespace plat
