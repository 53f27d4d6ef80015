#include "vlmapi/error_text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "plat/com/hresult.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"

namespace vlmapi {

namespace {

using plat::HRESULT;
using plat::UINT;

struct CodeText {
  std::uint32_t code;
  UINT textId;
};

// The generic sentence of the suite's own codes that have no text of their own.
constexpr UINT kGenericErrorText = 5034;
// "An unknown error occurred (%1)."; %1 is the code.
constexpr UINT kUnknownCodeText = 5051;

// The system numbers whose text names the file or folder they are about: the one that was not
// found, or one on the disk that is full; %1 is its path.
constexpr CodeText kNamedTexts[] = {
    {2, 7644},    // the file %1 was not found
    {3, 7645},    // the folder %1 was not found
    {112, 7646},  // the disk that holds %1 is full
};

// 0x81110000 + index; 0 where the code has no text.
constexpr UINT kSuiteTexts[] = {5034, 5035, 5039, 5038, 5043, 5044, 5045, 5046, 5047, 5048, 5049,
                                5050, 5052, 5069, 5070, 0,    5062, 5179, 5429, 5696, 5652};
// 0x8CB00001 + index.
constexpr UINT kDatabaseTexts[] = {5174, 5175, 5176, 5177, 5178, 0, 0, 5246};

// Socket error numbers (WSAE*).
constexpr CodeText kSocketTexts[] = {
    {10013, 5108}, {10048, 5109}, {10049, 5110}, {10047, 5111}, {10037, 5112}, {10053, 5113},
    {10061, 5114}, {10054, 5115}, {10039, 5116}, {10014, 5117}, {10064, 5118}, {10065, 5119},
    {10036, 5120}, {10004, 5121}, {10022, 5122}, {10056, 5123}, {10024, 5124}, {10040, 5125},
    {10050, 5126}, {10052, 5127}, {10051, 5128}, {10055, 5129}, {10042, 5130}, {10057, 5131},
    {10038, 5132}, {10045, 5133}, {10046, 5134}, {10067, 5135}, {10043, 5136}, {10041, 5137},
    {10058, 5138}, {10044, 5139}, {10060, 5140}, {10035, 5142}, {11001, 5143}, {10093, 5151},
    {11004, 5152}, {11003, 5153}, {10091, 5156}, {11002, 5157}, {10092, 5158}, {10101, 5159},
};

// The internet error numbers (12001 to 12175) that the HTTP engine reports.
constexpr CodeText kInternetTexts[] = {
    {12001, 7500},  // out of handles
    {12002, 7501},  // timeout
    {12003, 7502},  // extended error
    {12004, 7503},  // internal error
    {12005, 7504},  // invalid URL
    {12006, 7505},  // unrecognised scheme
    {12007, 7506},  // name not resolved
    {12009, 7507},  // invalid option
    {12013, 7508},  // incorrect user name
    {12014, 7509},  // incorrect password
    {12015, 7510},  // login failure
    {12016, 7511},  // invalid operation
    {12017, 7512},  // operation cancelled
    {12029, 7513},  // cannot connect
    {12030, 7514},  // connection aborted
    {12031, 7515},  // connection reset
    {12032, 7527},  // send the request again
    {12037, 7516},  // certificate date invalid
    {12038, 7517},  // certificate name invalid
    {12044, 7518},  // client certificate needed
    {12045, 7519},  // certificate authority not trusted
    {12055, 7520},  // certificate errors
    {12150, 7521},  // header not found
    {12152, 7522},  // invalid server response
    {12156, 7523},  // redirect failed
    {12157, 7524},  // secure channel error
    {12169, 7525},  // invalid certificate
    {12175, 7526},  // decoding failed (a damaged compressed body)
};

// System error numbers (the Win32 numbers our platform layer answers with, and a few more that
// arrive wrapped in results).
constexpr CodeText kSystemTexts[] = {
    {0, 7600},     // success
    {1, 7601},     // invalid function
    {2, 7602},     // file not found
    {3, 7603},     // path not found
    {4, 7604},     // too many open files
    {5, 7605},     // access denied
    {6, 7606},     // invalid handle
    {8, 7607},     // not enough memory
    {13, 7608},    // invalid data
    {14, 7609},    // out of memory
    {17, 7643},    // not the same device
    {19, 7610},    // write protected
    {29, 7611},    // write fault
    {30, 7612},    // read fault
    {31, 7613},    // device not working
    {32, 7614},    // sharing violation
    {33, 7615},    // lock violation
    {38, 7616},    // end of file
    {80, 7617},    // file exists
    {87, 7618},    // invalid parameter
    {112, 7619},   // disk full
    {122, 7620},   // buffer too small
    {126, 7621},   // module not found
    {127, 7622},   // procedure not found
    {145, 7623},   // folder not empty
    {161, 7624},   // bad path name
    {183, 7625},   // already exists
    {193, 7626},   // not a program or library
    {206, 7627},   // name too long
    {234, 7628},   // more data
    {259, 7629},   // no more items
    {288, 7630},   // not the owner of the mutex
    {487, 7631},   // invalid address
    {1009, 7632},  // registry damaged
    {1016, 7633},  // registry input/output failed
    {1018, 7634},  // key deleted
    {1020, 7635},  // key has subkeys
    {1117, 7636},  // input/output device error
    {1223, 7641},  // cancelled by the user
    {1630, 7637},  // unsupported type
    {1812, 7638},  // no resource data
    {1813, 7639},  // resource type not found
    {1814, 7640},  // resource name not found
    {10107, 7642}, // a system call of the network layer failed
};

// Results that are not a wrapped system number.
constexpr CodeText kResultTexts[] = {
    {0x80004001, 7650},  // E_NOTIMPL
    {0x80004002, 7651},  // E_NOINTERFACE
    {0x80004003, 7652},  // E_POINTER
    {0x80004004, 7653},  // E_ABORT
    {0x80004005, 7654},  // E_FAIL
    {0x8000FFFF, 7655},  // E_UNEXPECTED
    {0x80020005, 7656},  // DISP_E_TYPEMISMATCH
    {0x8002000A, 7657},  // DISP_E_OVERFLOW
    {0x80040154, 7658},  // REGDB_E_CLASSNOTREG
    {0x80040111, 7659},  // CLASS_E_CLASSNOTAVAILABLE
    {0x800401F8, 7660},  // CO_E_DLLNOTFOUND
    {0x800300FB, 7661},  // STG_E_INVALIDHEADER
    {0x800300FC, 7662},  // STG_E_INVALIDNAME
    {0x80030100, 7663},  // STG_E_INUSE
    {0x80030104, 7664},  // STG_E_OLDFORMAT
    {0x80030109, 7665},  // STG_E_DOCFILECORRUPT
    {0x80030102, 7666},  // STG_E_REVERTED
};

constexpr std::uint32_t kFacilityStorage = 3;

template <size_t N>
UINT Find(const CodeText (&table)[N], std::uint32_t code) {
  auto it = std::find_if(std::begin(table), std::end(table), [code](const CodeText& row) { return row.code == code; });
  return it == std::end(table) ? 0 : it->textId;
}

// A plain error number: sockets, internet, then system.
UINT NumberTextId(std::uint32_t number) {
  if (UINT id = Find(kSocketTexts, number)) return id;
  if (UINT id = Find(kInternetTexts, number)) return id;
  return Find(kSystemTexts, number);
}

// The catalog engine's codes for a damaged file, which the suite's table leaves to the generic
// sentence: the user is told the file is damaged.
constexpr CodeText kDamagedCatalogTexts[] = {
    {0x8111007F, 7665},  // a bucket of records that cannot be read
    {0x8111009B, 7665},  // the catalog header refused (length, magic or version)
};

UINT TextIdFor(HRESULT code) {
  const auto value = static_cast<std::uint32_t>(code);
  if (UINT id = Find(kDamagedCatalogTexts, value)) return id;
  if (value >= 0x81110000u && value <= 0x8111FFFFu) {
    const std::uint32_t index = value - 0x81110000u;
    const UINT id = index < std::size(kSuiteTexts) ? kSuiteTexts[index] : 0;
    return id ? id : kGenericErrorText;
  }
  if (value >= 0x8CB00001u && value <= 0x8CB00008u) {
    const UINT id = kDatabaseTexts[value - 0x8CB00001u];
    return id ? id : kGenericErrorText;
  }
  if (code >= 0) return NumberTextId(value);
  if (UINT id = Find(kResultTexts, value)) return id;
  // A system number inside a result: HRESULT_FROM_WIN32, and the storage codes, whose low word
  // below 0x100 is the system number of the same failure.
  const std::uint32_t facility = plat::HRESULT_FACILITY(code);
  const std::uint32_t low = plat::HRESULT_CODE(code);
  if (facility == plat::FACILITY_WIN32) return NumberTextId(low);
  if (facility == kFacilityStorage && low < 0x100) return Find(kSystemTexts, low);
  return 0;
}

// The system number a code carries: the number itself, or the one inside a result (0 for none).
std::uint32_t SystemNumberOf(HRESULT code) {
  if (code >= 0) return static_cast<std::uint32_t>(code);
  const std::uint32_t facility = plat::HRESULT_FACILITY(code);
  const std::uint32_t low = plat::HRESULT_CODE(code);
  if (facility == plat::FACILITY_WIN32) return low;
  if (facility == kFacilityStorage && low < 0x100) return low;
  return 0;
}

std::string CodeForDisplay(HRESULT code) {
  char buffer[16];
  if (code < 0) {
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(code));
  } else {
    std::snprintf(buffer, sizeof buffer, "%d", code);
  }
  return buffer;
}

// The language library's text is a pattern, never a printf format: only "%1" is filled, so a
// text with other "%" sequences is shown as it is.
std::string UnknownCodeText(HRESULT code) {
  const std::string pattern = plat::LoadString(kUnknownCodeText);
  const std::string shown = CodeForDisplay(code);
  if (pattern.empty()) return "Error " + shown;
  return plat::FormatPlaceholders(pattern, shown);
}

}  // namespace

void GetErrorText(HRESULT code, std::string* out) {
  if (!out) return;
  if (UINT id = TextIdFor(code)) {
    std::string text = plat::LoadString(id);
    if (text.empty() && id != kGenericErrorText) text = plat::LoadString(kGenericErrorText);
    if (!text.empty()) {
      *out = std::move(text);
      return;
    }
  }
  *out = UnknownCodeText(code);
}

void GetErrorTextAbout(HRESULT code, const std::string& path, std::string* out) {
  if (!out) return;
  const UINT id = path.empty() ? 0 : Find(kNamedTexts, SystemNumberOf(code));
  const std::string pattern = id ? plat::LoadString(id) : std::string();
  if (pattern.empty()) {
    GetErrorText(code, out);
    return;
  }
  *out = plat::FormatPlaceholders(pattern, path);
}

}  // namespace vlmapi
