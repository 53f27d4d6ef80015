// Every HRESULT the platform names, against the number its contract gives it: the system's codes
// (E_*, DISP_E_*, CLASS_E_*, REGDB_E_*, SELFREG_E_*, CO_E_*, STG_E_*) and the suite's own (VLM_E_*).
// Each name is defined in exactly one header and pinned here, so a second definition or a changed
// number shows at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "plat/com/hresult.h"
#include "plat/com/vlm_codes.h"
#include "plat/storage/storage_types.h"
#include "plat/web/url_protocol.h"
#include "vlmtest/temp_env.h"

namespace fs = std::filesystem;

namespace {

// Keeps a hand-written table of HRESULT names and numbers and checks it against the headers from
// two sides. The compiled side takes each value from the plat constant, so a changed number shows
// up as a mismatch within its row. The text side scans the header sources for definitions, which
// finds names without a row and names defined in two headers, even in headers that are not
// included here. A new code therefore needs both its constant and a row, and its number must not
// be in use by another row.
struct PinnedHresult {
  const char* name;
  std::uint32_t value;       // as the header defines it
  std::uint32_t documented;  // as the contract gives it
};

// #name gives the same bare spelling, without plat::, that the header scan extracts, so both can
// be compared as strings. The cast makes both columns unsigned: 0x80004005 is compared as written,
// whatever the signedness of HRESULT.
#define PIN(name, number) PinnedHresult{#name, static_cast<std::uint32_t>(plat::name), number}
// The headings only help the reader. The tests go by name and number, so a constant that moves to
// another header under platform/include needs no change here.
const PinnedHresult kPinnedHresults[] = {
    // plat/com/hresult.h
    PIN(S_OK, 0),
    PIN(S_FALSE, 1),
    PIN(E_NOTIMPL, 0x80004001),
    PIN(E_NOINTERFACE, 0x80004002),
    PIN(E_POINTER, 0x80004003),
    PIN(E_ABORT, 0x80004004),
    PIN(E_FAIL, 0x80004005),
    PIN(E_UNEXPECTED, 0x8000FFFF),
    PIN(E_ACCESSDENIED, 0x80070005),
    PIN(E_HANDLE, 0x80070006),
    PIN(E_OUTOFMEMORY, 0x8007000E),
    PIN(E_INVALIDARG, 0x80070057),
    PIN(DISP_E_TYPEMISMATCH, 0x80020005),
    PIN(DISP_E_BADVARTYPE, 0x80020008),
    PIN(DISP_E_OVERFLOW, 0x8002000A),
    PIN(DISP_E_BADINDEX, 0x8002000B),
    PIN(DISP_E_ARRAYISLOCKED, 0x8002000D),
    PIN(CLASS_E_NOAGGREGATION, 0x80040110),
    PIN(CLASS_E_CLASSNOTAVAILABLE, 0x80040111),
    PIN(REGDB_E_READREGDB, 0x80040150),
    PIN(REGDB_E_WRITEREGDB, 0x80040151),
    PIN(REGDB_E_KEYMISSING, 0x80040152),
    PIN(REGDB_E_INVALIDVALUE, 0x80040153),
    PIN(REGDB_E_CLASSNOTREG, 0x80040154),
    PIN(REGDB_E_IIDNOTREG, 0x80040155),
    PIN(SELFREG_E_TYPELIB, 0x80040200),
    PIN(SELFREG_E_CLASS, 0x80040201),
    PIN(CO_E_NOTINITIALIZED, 0x800401F0),
    PIN(CO_E_CLASSSTRING, 0x800401F3),
    PIN(CO_E_DLLNOTFOUND, 0x800401F8),
    PIN(CO_E_ERRORINDLL, 0x800401F9),
    PIN(CO_E_OBJNOTREG, 0x800401FB),
    // plat/storage/storage_types.h
    PIN(STG_E_INVALIDFUNCTION, 0x80030001),
    PIN(STG_E_FILENOTFOUND, 0x80030002),
    PIN(STG_E_PATHNOTFOUND, 0x80030003),
    PIN(STG_E_TOOMANYOPENFILES, 0x80030004),
    PIN(STG_E_ACCESSDENIED, 0x80030005),
    PIN(STG_E_INVALIDHANDLE, 0x80030006),
    PIN(STG_E_INSUFFICIENTMEMORY, 0x80030008),
    PIN(STG_E_INVALIDPOINTER, 0x80030009),
    PIN(STG_E_NOMOREFILES, 0x80030012),
    PIN(STG_E_DISKISWRITEPROTECTED, 0x80030013),
    PIN(STG_E_SEEKERROR, 0x80030019),
    PIN(STG_E_WRITEFAULT, 0x8003001D),
    PIN(STG_E_READFAULT, 0x8003001E),
    PIN(STG_E_SHAREVIOLATION, 0x80030020),
    PIN(STG_E_LOCKVIOLATION, 0x80030021),
    PIN(STG_E_FILEALREADYEXISTS, 0x80030050),
    PIN(STG_E_INVALIDPARAMETER, 0x80030057),
    PIN(STG_E_MEDIUMFULL, 0x80030070),
    PIN(STG_E_ABNORMALAPIEXIT, 0x800300FA),
    PIN(STG_E_INVALIDHEADER, 0x800300FB),
    PIN(STG_E_INVALIDNAME, 0x800300FC),
    PIN(STG_E_UNKNOWN, 0x800300FD),
    PIN(STG_E_UNIMPLEMENTEDFUNCTION, 0x800300FE),
    PIN(STG_E_INVALIDFLAG, 0x800300FF),
    PIN(STG_E_INUSE, 0x80030100),
    PIN(STG_E_NOTCURRENT, 0x80030101),
    PIN(STG_E_REVERTED, 0x80030102),
    PIN(STG_E_CANTSAVE, 0x80030103),
    PIN(STG_E_OLDFORMAT, 0x80030104),
    PIN(STG_E_OLDDLL, 0x80030105),
    PIN(STG_E_SHAREREQUIRED, 0x80030106),
    PIN(STG_E_NOTFILEBASEDSTORAGE, 0x80030107),
    PIN(STG_E_EXTANTMARSHALLINGS, 0x80030108),
    PIN(STG_E_DOCFILECORRUPT, 0x80030109),
    // plat/com/vlm_codes.h
    PIN(VLM_E_NO_MATCH, 0x81110001),
    PIN(VLM_E_MALFORMED_ANSWER, 0x81110002),
    PIN(VLM_E_CDDBP_QUERY_REFUSED, 0x81110003),
    PIN(VLM_E_CDDBP_READ_REFUSED, 0x81110004),
    PIN(VLM_E_CDDBP_BANNER_REFUSED, 0x81110005),
    PIN(VLM_E_CDDBP_HELLO_REFUSED, 0x81110006),
    PIN(VLM_E_SMTP_GREETING_REFUSED, 0x81110007),
    PIN(VLM_E_SMTP_HELO_REFUSED, 0x81110008),
    PIN(VLM_E_SMTP_MAIL_FROM_REFUSED, 0x81110009),
    PIN(VLM_E_SMTP_RCPT_TO_REFUSED, 0x8111000A),
    PIN(VLM_E_SMTP_DATA_REFUSED, 0x8111000B),
    PIN(VLM_E_SUBMIT_RECORD_INVALID, 0x8111000C),
    PIN(VLM_E_SUBMIT_HTTP_500, 0x8111000D),
    PIN(VLM_E_SUBMIT_HTTP_501, 0x8111000E),
    PIN(VLM_E_HTTP_STATUS, 0x81110010),
    PIN(VLM_E_TEMPLATE, 0x81110011),
    PIN(VLM_E_UNKNOWN_CDDB_CATEGORY, 0x81110012),
    PIN(VLM_E_TEMPLATE_SECTION_MISSING, 0x81110013),
    PIN(VLM_E_COLLECTION_SELECTION, 0x81110014),
    PIN(VLM_E_RECORD_NOT_FOUND, 0x8CB00001),
    PIN(VLM_E_NO_VALUE, 0x8CB00002),
    PIN(VLM_E_FIELD_CANNOT_BE_SET, 0x8CB00004),
    PIN(VLM_E_READ_ONLY_DATABASE, 0x8CB00005),
    PIN(VLM_E_NAME_IS_ALIAS, 0x8CB00006),
    PIN(VLM_E_NAME_IS_DISPLAYNAME, 0x8CB00007),
    // plat/web/url_protocol.h
    PIN(E_PENDING, 0x8000000A),
    PIN(INET_E_INVALID_URL, 0x800C0002),
    PIN(INET_E_NO_SESSION, 0x800C0003),
    PIN(INET_E_CANNOT_CONNECT, 0x800C0004),
    PIN(INET_E_RESOURCE_NOT_FOUND, 0x800C0005),
    PIN(INET_E_OBJECT_NOT_FOUND, 0x800C0006),
    PIN(INET_E_DATA_NOT_AVAILABLE, 0x800C0007),
    PIN(INET_E_DOWNLOAD_FAILURE, 0x800C0008),
    PIN(INET_E_INVALID_REQUEST, 0x800C000C),
    PIN(INET_E_UNKNOWN_PROTOCOL, 0x800C000D),
    PIN(INET_E_DEFAULT_ACTION, 0x800C0011),
};
#undef PIN

// The HRESULT names that a header defines as constants.
std::set<std::string> DefinedHresultNames(const fs::path& header) {
  // A header that cannot be opened gives an empty text and no names; its constants are then
  // reported by the last check of EachNameIsDefinedOnceAndPinned.
  std::ifstream in(header);
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function named text.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Finds E_FAIL in "constexpr HRESULT E_FAIL = ...", also with inline in front or a line break
  // between the words. The equals sign keeps out functions that return HRESULT. A macro or a
  // constant with brace initialization is not seen, so new codes have to keep this form. Static,
  // because building a regex is slow and this runs once per header.
  static const std::regex kDefinition(R"(constexpr\s+HRESULT\s+(\w+)\s*=)");
  std::set<std::string> names;
  // The iterator points into text, which therefore has to be a named string that outlives the
  // loop.
  for (std::sregex_iterator it(text.begin(), text.end(), kDefinition), end; it != end; ++it)
    names.insert((*it)[1]);
  return names;
}

TEST(HResultCodes, EveryNameHasItsNumber) {
  std::map<std::uint32_t, std::string> byNumber;
  for (const PinnedHresult& p : kPinnedHresults) {
    EXPECT_EQ(p.value, p.documented) << p.name;
    // emplace keeps the entry already there, so on a clash it refers to the first row with that
    // number and the message can name both.
    const auto [it, fresh] = byNumber.emplace(p.value, p.name);
    EXPECT_TRUE(fresh) << p.name << " has the number of " << it->second;
  }
}

TEST(HResultCodes, FacilitiesAndBuildersGiveTheNamedNumbers) {
  using namespace plat;
  // The facility sits in the upper half below the flag bits: 0x80030109 has 3 there, 0x80070005
  // has 7.
  EXPECT_EQ(HRESULT_FACILITY(STG_E_DOCFILECORRUPT), FACILITY_STORAGE);
  EXPECT_EQ(HRESULT_FACILITY(E_ACCESSDENIED), FACILITY_WIN32);
  EXPECT_EQ(HRESULT_FACILITY(DISP_E_OVERFLOW), FACILITY_DISPATCH);
  EXPECT_EQ(HRESULT_FACILITY(REGDB_E_CLASSNOTREG), FACILITY_ITF);
  // The upper half of 0x80004005 holds only the failure bit, which must not count as part of the
  // facility.
  EXPECT_EQ(HRESULT_FACILITY(E_FAIL), FACILITY_NULL);
  EXPECT_EQ(HRESULT_FROM_WIN32(5), E_ACCESSDENIED);
  // Zero must stay success. Adding the failure bit and the facility blindly, as for 5, would give
  // 0x80070000.
  EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
  // The argument fills the low bits of the base 0x81110000, the range of the VLM_E_ codes that
  // start with 8111.
  EXPECT_EQ(static_cast<std::uint32_t>(VlmSiteCode(0x2A)), 0x8111002Au);
}

TEST(HResultCodes, EachNameIsDefinedOnceAndPinned) {
  // Reads the source tree at run time, so the test needs the checkout and not just the built
  // program.
  const fs::path include = vlmtest::SourceDir() / "platform/include";
  std::set<std::string> pinned;
  for (const PinnedHresult& p : kPinnedHresults) pinned.insert(p.name);
  // Maps each name to the first header it was found in, for the message about a second definition.
  std::map<std::string, fs::path> home;
  for (const auto& entry : fs::recursive_directory_iterator(include)) {
    if (entry.path().extension() != ".h") continue;
    for (const std::string& name : DefinedHresultNames(entry.path())) {
      const auto [it, fresh] = home.emplace(name, entry.path());
      EXPECT_TRUE(fresh) << name << " is defined in " << entry.path() << " and in " << it->second;
      // A constant that was added without a row fails here, with the header to look in.
      EXPECT_TRUE(pinned.count(name)) << name << " of " << entry.path() << " has no row above";
    }
  }
  // A pinned name without any constant would not even compile. This catches one that compiles but
  // is defined outside this folder or in a form the scan does not recognize.
  for (const std::string& name : pinned) EXPECT_TRUE(home.count(name)) << name << " is pinned but no header defines it";
}

}  // namespace
