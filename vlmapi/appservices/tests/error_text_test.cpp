// The text of every family of result codes, read from the real English language library.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "plat/com/hresult.h"
#include "plat/com/vlm_codes.h"
#include "plat/net/net_errors.h"
#include "plat/resources/resources.h"
#include "plat/storage/storage_types.h"
#include "plat/win32_errors.h"
#include "vlmapi/error_text.h"
#include "vlmimg/error_codes.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using plat::HRESULT;
using plat::MakeHResult;
using vlmapi::GetErrorText;

namespace {

// Expected texts are mostly fetched by string id through Library and actual ones by result code
// through Text, so such a comparison tests the mapping from code to string and survives a change
// of wording. The language library is loaded once, before the first test of the suite.
class ErrorTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()) << vlmtest::EnglishLibraryPath(); }
  static std::string Text(HRESULT code) {
    // Starts with a word that is no error text, so a call that writes nothing shows up as a
    // mismatch instead of passing for an empty text.
    std::string out = "untouched";
    GetErrorText(code, &out);
    return out;
  }
  static std::string Library(plat::UINT id) { return plat::LoadString(id); }
};

// Codes are held unsigned so that values with the top bit set, such as 0x81110001, can be written
// as they are. The conversion to HRESULT happens at the call.
struct Case {
  const char* what;
  std::uint32_t code;
  plat::UINT textId;
};

}  // namespace

// In facility 0x8111 the low word selects the row, and a code without a row gets the generic text
// 5034, except 0x7F and 0x9B, which read as 7665. The 0x8CB0 facility differs: its codes 6 and 7
// give the generic text, but the first code past its table, 9, gets the numbered sentence tested
// in UnknownCodesNameTheCodeInTheGenericSentence.
TEST_F(ErrorTextTest, SuiteCodesHaveTheTextsOfTheirTable) {
  const Case cases[] = {
      {"no code", 0x81110000, 5034},
      {"no CDDB match", 0x81110001, 5035},
      {"malformed answer", 0x81110002, 5039},
      {"cddbp query refused", 0x81110003, 5038},
      {"cddbp read refused", 0x81110004, 5043},
      {"cddbp banner refused", 0x81110005, 5044},
      {"cddbp hello refused", 0x81110006, 5045},
      {"SMTP greeting refused", 0x81110007, 5046},
      {"SMTP HELO refused", 0x81110008, 5047},
      {"SMTP MAIL FROM refused", 0x81110009, 5048},
      {"SMTP RCPT TO refused", 0x8111000A, 5049},
      {"SMTP DATA refused", 0x8111000B, 5050},
      {"submission invalid", 0x8111000C, 5052},
      {"submission answered 500", 0x8111000D, 5069},
      {"submission answered 501", 0x8111000E, 5070},
      {"the row without a text", 0x8111000F, 5034},
      {"HTTP status", 0x81110010, 5062},
      {"template error", 0x81110011, 5179},
      {"unknown category", 0x81110012, 5429},
      {"template section missing", 0x81110013, 5696},
      {"collection selection", 0x81110014, 5652},
      {"first code past the table", 0x81110015, 5034},
      {"an engine failure site", 0x81110071, 5034},
      {"a bucket of records that cannot be read", 0x8111007F, 7665},
      {"a catalog header refused", 0x8111009B, 7665},
      {"last code of the facility", 0x8111FFFF, 5034},
      {"record not found", 0x8CB00001, 5174},
      {"no value", 0x8CB00002, 5175},
      {"wrong value type", 0x8CB00003, 5176},
      {"field cannot be set", 0x8CB00004, 5177},
      {"read-only catalog", 0x8CB00005, 5178},
      {"name is an alias", 0x8CB00006, 5034},
      {"name is a display name", 0x8CB00007, 5034},
      {"catalog error", 0x8CB00008, 5246},
  };
  for (const Case& c : cases) {
    const std::string expected = Library(c.textId);
    // Without this stop, a string missing from the library could match an equally empty error text
    // and the row would pass without testing anything.
    ASSERT_FALSE(expected.empty()) << c.what << ": string " << c.textId << " is missing from the library";
    EXPECT_EQ(Text(MakeHResult(c.code)), expected) << c.what;
  }
  // The codes the suite names in its own header land on their own texts, never the generic one.
  for (HRESULT named : {plat::VLM_E_NO_MATCH, plat::VLM_E_SMTP_RCPT_TO_REFUSED, plat::VLM_E_RECORD_NOT_FOUND,
                        plat::VLM_E_READ_ONLY_DATABASE, plat::VLM_E_COLLECTION_SELECTION}) {
    EXPECT_NE(Text(named), Library(5034)) << std::hex << named;
  }
}

// Each socket error is looked up as a bare number and wrapped in a result, where the number sits
// in the low word: 10013 is 0x271D, so its result is 0x8007271D.
TEST_F(ErrorTextTest, EverySocketErrorHasItsOwnText) {
  const Case cases[] = {
      {"WSAEACCES", 10013, 5108},        {"WSAEADDRINUSE", 10048, 5109},   {"WSAEADDRNOTAVAIL", 10049, 5110},
      {"WSAEAFNOSUPPORT", 10047, 5111},  {"WSAEALREADY", 10037, 5112},     {"WSAECONNABORTED", 10053, 5113},
      {"WSAECONNREFUSED", 10061, 5114},  {"WSAECONNRESET", 10054, 5115},   {"WSAEDESTADDRREQ", 10039, 5116},
      {"WSAEFAULT", 10014, 5117},        {"WSAEHOSTDOWN", 10064, 5118},    {"WSAEHOSTUNREACH", 10065, 5119},
      {"WSAEINPROGRESS", 10036, 5120},   {"WSAEINTR", 10004, 5121},        {"WSAEINVAL", 10022, 5122},
      {"WSAEISCONN", 10056, 5123},       {"WSAEMFILE", 10024, 5124},       {"WSAEMSGSIZE", 10040, 5125},
      {"WSAENETDOWN", 10050, 5126},      {"WSAENETRESET", 10052, 5127},    {"WSAENETUNREACH", 10051, 5128},
      {"WSAENOBUFS", 10055, 5129},       {"WSAENOPROTOOPT", 10042, 5130},  {"WSAENOTCONN", 10057, 5131},
      {"WSAENOTSOCK", 10038, 5132},      {"WSAEOPNOTSUPP", 10045, 5133},   {"WSAEPFNOSUPPORT", 10046, 5134},
      {"WSAEPROCLIM", 10067, 5135},      {"WSAEPROTONOSUPPORT", 10043, 5136}, {"WSAEPROTOTYPE", 10041, 5137},
      {"WSAESHUTDOWN", 10058, 5138},     {"WSAESOCKTNOSUPPORT", 10044, 5139}, {"WSAETIMEDOUT", 10060, 5140},
      {"WSAEWOULDBLOCK", 10035, 5142},   {"WSAHOST_NOT_FOUND", 11001, 5143}, {"WSANOTINITIALISED", 10093, 5151},
      {"WSANO_DATA", 11004, 5152},       {"WSANO_RECOVERY", 11003, 5153},  {"WSASYSNOTREADY", 10091, 5156},
      {"WSATRY_AGAIN", 11002, 5157},     {"WSAVERNOTSUPPORTED", 10092, 5158}, {"WSAEDISCON", 10101, 5159},
  };
  // Pins the size of the table, so a row lost in an edit fails the test instead of quietly
  // narrowing it. Adding a code means changing this number too.
  ASSERT_EQ(std::size(cases), 42u);
  std::set<std::string> seen;
  for (const Case& c : cases) {
    const std::string expected = Library(c.textId);
    ASSERT_FALSE(expected.empty()) << c.what;
    EXPECT_EQ(Text(static_cast<HRESULT>(c.code)), expected) << c.what;
    // The same number wrapped in a result reads the same.
    EXPECT_EQ(Text(plat::HRESULT_FROM_WIN32(c.code)), expected) << c.what << " as a result";
    // The set holds the wording, not the string ids, so two different ids with the same sentence
    // also fail. The second member of the returned pair is false when the text was already there.
    EXPECT_TRUE(seen.insert(expected).second) << c.what << " shares its text with another code";
  }
}

// These rows hold the sentences themselves instead of string ids, so a change of wording has to be
// made here as well. The wrapped form must read the same: 12002 is 0x2EE2, which as a result
// becomes 0x80072EE2.
TEST_F(ErrorTextTest, InternetErrorsOfTheHttpEngineReadAsSentences) {
  struct Known {
    const char* what;
    std::uint32_t code;
    const char* text;
  };
  const Known cases[] = {
      {"timeout", 12002, "The request timed out."},
      {"internal error", 12004, "An internal error occurred in the internet connection."},
      {"invalid URL", 12005, "The web address is not valid."},
      {"unrecognised scheme", 12006, "The web address uses a protocol that is not supported."},
      {"name not resolved", 12007, "The server name could not be found."},
      {"cancelled", 12017, "The operation was cancelled."},
      {"cannot connect", 12029, "No connection to the server could be made."},
      {"connection aborted", 12030, "The connection to the server was ended."},
      {"connection reset", 12031, "The connection to the server was reset."},
      {"certificate date", 12037, "The server's security certificate has expired or is not valid yet."},
      {"certificate name", 12038, "The server's security certificate was issued for another name."},
      {"client certificate", 12044, "The server asks for a client certificate."},
      {"untrusted authority", 12045,
       "The server's security certificate comes from an authority that is not trusted."},
      {"invalid response", 12152, "The server's answer could not be understood."},
      {"redirect failed", 12156, "The server's redirection could not be followed."},
      {"secure channel", 12157, "A secure connection to the server could not be made."},
      {"damaged compressed answer", 12175, "The server's answer could not be decoded: its compressed data is damaged."},
  };
  for (const Known& c : cases) {
    EXPECT_EQ(Text(static_cast<HRESULT>(c.code)), c.text) << c.what;
    EXPECT_EQ(Text(plat::HRESULT_FROM_WIN32(c.code)), c.text) << c.what << " as a result";
  }
  // A number of the range that the engine never reports is unknown, and says so with the number.
  EXPECT_EQ(Text(12099), "An unknown error occurred (code 12099).");
}

// One failure can arrive in three forms that must lead to the same string. Access denied, for
// instance, is 5 as a number, 0x80070005 as a result and 0x80030005 as a storage code, and all
// three read as string 7605.
TEST_F(ErrorTextTest, SystemErrorsReadTheSameAsNumbersAsResultsAndAsStorageCodes) {
  const Case cases[] = {
      {"file not found", 2, 7602},
      {"access denied", 5, 7605},
      {"sharing violation", 32, 7614},
      {"disk full", 112, 7619},
      {"name too long", 206, 7627},
  };
  for (const Case& c : cases) {
    // Fetched once per row and compared with all three forms, so the forms are also held equal to
    // one another.
    const std::string expected = Library(c.textId);
    ASSERT_FALSE(expected.empty()) << c.what;
    EXPECT_EQ(Text(static_cast<HRESULT>(c.code)), expected) << c.what;
    EXPECT_EQ(Text(plat::HRESULT_FROM_WIN32(c.code)), expected) << c.what << " as a result";
    // The storage codes carry the system number of the same failure in their low word.
    EXPECT_EQ(Text(MakeHResult(0x80030000u | c.code)), expected) << c.what << " as a storage code";
  }
  // This named result wraps system error 5, so it must share the text of the access denied row
  // above.
  EXPECT_EQ(Text(plat::E_ACCESSDENIED), Library(7605));
  EXPECT_EQ(Text(plat::E_OUTOFMEMORY), "There is not enough memory to complete the operation.");
  EXPECT_EQ(Text(plat::E_INVALIDARG), "A parameter is not valid.");
  EXPECT_EQ(Text(plat::E_FAIL), "The operation failed.");
  EXPECT_EQ(Text(plat::E_ABORT), "The operation was cancelled.");
  EXPECT_EQ(Text(plat::E_NOTIMPL), "This function is not implemented.");
  EXPECT_EQ(Text(plat::E_UNEXPECTED), "An unexpected failure occurred.");
  EXPECT_EQ(Text(plat::STG_E_INVALIDHEADER), "The file is not in the expected format.");
  EXPECT_EQ(Text(plat::STG_E_DOCFILECORRUPT), "The file is damaged.");
  EXPECT_EQ(Text(plat::REGDB_E_CLASSNOTREG), "A required component is not registered.");
  // Success has a sentence too: zero must not fall through to the unknown-error text.
  EXPECT_EQ(Text(plat::S_OK), "The operation completed successfully.");
}

// A broad check that asks only that no number ends in a fallback. It does not say which text is
// right, and two numbers sharing a text would pass, so exact wording belongs in the tables of the
// other tests.
TEST_F(ErrorTextTest, EveryNumberThePlatformAnswersWithHasATextOfItsOwn) {
  const std::string unknownStart = "An unknown error occurred";
  // There are two fallbacks to rule out: this fixed generic text and the sentence that quotes the
  // unknown code.
  const std::string generic = Library(5034);
  auto check = [&](std::uint32_t number, const std::string& what) {
    const std::string text = Text(static_cast<HRESULT>(number));
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The result npos means the text does not begin with the unknown-error sentence,
    // whatever code that sentence would quote.
    EXPECT_EQ(text.rfind(unknownStart, 0), std::string::npos) << what << " (" << number << "): " << text;
    EXPECT_NE(text, generic) << what;
  };
  // The platform's constants come as LONG and as DWORD, so each kind has its own array. The lambda
  // takes both as the same unsigned number.
  const plat::LONG longs[] = {
      plat::ERROR_FILE_NOT_FOUND, plat::ERROR_PATH_NOT_FOUND, plat::ERROR_TOO_MANY_OPEN_FILES,
      plat::ERROR_ACCESS_DENIED, plat::ERROR_INVALID_HANDLE, plat::ERROR_NOT_SAME_DEVICE, plat::ERROR_WRITE_PROTECT,
      plat::ERROR_SHARING_VIOLATION, plat::ERROR_HANDLE_EOF, plat::ERROR_FILE_EXISTS,
      plat::ERROR_INVALID_PARAMETER, plat::ERROR_DISK_FULL, plat::ERROR_DIR_NOT_EMPTY, plat::ERROR_BAD_PATHNAME,
      plat::ERROR_FILENAME_EXCED_RANGE, plat::ERROR_MORE_DATA, plat::ERROR_NO_MORE_ITEMS, plat::ERROR_BADDB,
      plat::ERROR_REGISTRY_IO_FAILED, plat::ERROR_KEY_DELETED, plat::ERROR_KEY_HAS_CHILDREN, plat::ERROR_IO_DEVICE,
      plat::ERROR_UNSUPPORTED_TYPE};
  for (plat::LONG n : longs) check(static_cast<std::uint32_t>(n), "platform error");
  const plat::DWORD dwords[] = {
      plat::ERROR_NOT_ENOUGH_MEMORY, plat::ERROR_INVALID_DATA, plat::ERROR_GEN_FAILURE,
      plat::ERROR_INSUFFICIENT_BUFFER, plat::ERROR_MOD_NOT_FOUND, plat::ERROR_PROC_NOT_FOUND,
      plat::ERROR_ALREADY_EXISTS, plat::ERROR_BAD_EXE_FORMAT, plat::ERROR_NOT_OWNER, plat::ERROR_INVALID_ADDRESS,
      plat::ERROR_RESOURCE_DATA_NOT_FOUND, plat::ERROR_RESOURCE_TYPE_NOT_FOUND, plat::ERROR_RESOURCE_NAME_NOT_FOUND};
  for (plat::DWORD n : dwords) check(n, "platform error");
  // Every number the network layer reports.
  const plat::DWORD network[] = {
      plat::ERROR_CANCELLED, plat::ERROR_INTERNET_TIMEOUT, plat::ERROR_INTERNET_INTERNAL_ERROR,
      plat::ERROR_INTERNET_INVALID_URL, plat::ERROR_INTERNET_NAME_NOT_RESOLVED,
      plat::ERROR_INTERNET_OPERATION_CANCELLED, plat::ERROR_INTERNET_CANNOT_CONNECT,
      plat::ERROR_INTERNET_CONNECTION_ABORTED, plat::ERROR_INTERNET_CONNECTION_RESET,
      plat::ERROR_INTERNET_FORCE_RETRY, plat::ERROR_INTERNET_SEC_CERT_DATE_INVALID,
      plat::ERROR_INTERNET_SEC_CERT_CN_INVALID, plat::ERROR_INTERNET_INVALID_CA, plat::ERROR_HTTP_HEADER_NOT_FOUND,
      plat::ERROR_INTERNET_INVALID_SERVER_RESPONSE, plat::ERROR_INTERNET_SECURITY_CHANNEL_ERROR,
      plat::ERROR_INTERNET_SEC_INVALID_CERT, plat::ERROR_INTERNET_DECODING_FAILED, plat::WSAEINTR, plat::WSAEACCES,
      plat::WSAEINVAL, plat::WSAEMFILE, plat::WSAEMSGSIZE, plat::WSAEAFNOSUPPORT, plat::WSAEADDRNOTAVAIL,
      plat::WSAENETDOWN, plat::WSAENETUNREACH, plat::WSAECONNABORTED, plat::WSAECONNRESET, plat::WSAENOBUFS,
      plat::WSAENOTCONN, plat::WSAETIMEDOUT, plat::WSAECONNREFUSED, plat::WSAEHOSTUNREACH, plat::WSAEDISCON,
      plat::WSASYSCALLFAILURE, plat::WSAHOST_NOT_FOUND, plat::WSATRY_AGAIN, plat::WSANO_RECOVERY, plat::WSANO_DATA};
  // The list mixes internet errors, socket errors and the plain ERROR_CANCELLED, since callers of
  // the network layer can be handed any of these.
  for (plat::DWORD n : network) check(n, "network error");
  // Operating-system failures arrive as the system numbers their errno maps to.
  for (int error = 1; error < 134; ++error) {
    // Tries errno values 1 to 133. A result of zero means there is no system number for that
    // errno, and the condition then skips it. The message names the errno, because several of them
    // may map to the same system number.
    if (plat::LONG number = vlmimg::Win32ErrorFromErrno(error)) check(static_cast<std::uint32_t>(number), "errno " + std::to_string(error));
  }
}

// A file or folder not found, and the disk that is full, are named where the path is known.
TEST_F(ErrorTextTest, AFileOrFolderNotFoundAndAFullDiskAreNamed) {
  // The path is a borrowed pointer, while the text is an owned string, because some rows take
  // theirs from the library at run time.
  struct Named {
    const char* what;
    std::uint32_t code;
    const char* path;
    std::string text;
  };
  // Rows below keep this string's c_str(), so it must outlive the table and must not be changed
  // while the table is in use.
  const std::string covers = "/media/disk/Home_covers";
  // The path enters the sentence only for codes 2, 3 and 112 in any of their three forms; 112 is
  // 0x70, hence 0x80070070 and 0x80030070. An empty path falls back to the code's own text. The
  // row with "%1 %2" shows that an inserted path is not itself expanded as a pattern.
  const Named cases[] = {
      {"a folder", 3, covers.c_str(), "The folder /media/disk/Home_covers was not found."},
      {"a folder, as a result", 0x80070003, covers.c_str(), "The folder /media/disk/Home_covers was not found."},
      {"a folder, as a storage code", 0x80030003, covers.c_str(), "The folder /media/disk/Home_covers was not found."},
      {"a file", 2, "/home/mira/Home.tkb", "The file /home/mira/Home.tkb was not found."},
      {"a file, as a result", 0x80070002, "/home/mira/Home.tkb", "The file /home/mira/Home.tkb was not found."},
      {"a path that looks like a pattern stays as it is", 3, "/media/%1 %2", "The folder /media/%1 %2 was not found."},
      {"a full disk", 112, covers.c_str(), "The disk that holds /media/disk/Home_covers is full."},
      {"a full disk, as a result", 0x80070070, covers.c_str(), "The disk that holds /media/disk/Home_covers is full."},
      {"a full disk, as a storage code", 0x80030070, covers.c_str(), "The disk that holds /media/disk/Home_covers is full."},
      {"a full disk, no path: the code's own text", 112, "", Library(7619)},
      {"no path: the code's own text", 3, "", Library(7603)},
      {"another code keeps its own text", 5, covers.c_str(), Library(7605)},
      {"a suite code keeps its own text", 0x81110001, covers.c_str(), Library(5035)},
  };
  for (const Named& c : cases) {
    // Filled again for each row, so text from the row before cannot pass as this row's answer.
    std::string out = "untouched";
    vlmapi::GetErrorTextAbout(MakeHResult(c.code), c.path, &out);
    EXPECT_EQ(out, c.text) << c.what;
  }
  vlmapi::GetErrorTextAbout(MakeHResult(3), covers, nullptr);  // no text asked for: nothing written
}

// The form of the code follows the way it came in: a bare number is quoted in decimal, a result as
// 0x and eight uppercase hex digits. The number 9999 is 0x270F, so wrapped it is shown as
// 0x8007270F and not reduced to 9999.
TEST_F(ErrorTextTest, UnknownCodesNameTheCodeInTheGenericSentence) {
  struct Unknown {
    const char* what;
    std::uint32_t code;
    const char* text;
  };
  // These rows mark the edges of the known ranges. The catalog table runs from 0x8CB00001 to
  // 0x8CB00008, so 0 and 9 fall just outside it, and 0x800300F0 shows that a storage code is not
  // always read through its low word.
  const Unknown cases[] = {
      {"a result of no known facility", 0x80041234, "An unknown error occurred (code 0x80041234)."},
      {"a catalog code past its table", 0x8CB00009, "An unknown error occurred (code 0x8CB00009)."},
      {"the catalog facility's zero", 0x8CB00000, "An unknown error occurred (code 0x8CB00000)."},
      {"an unknown system number", 9999, "An unknown error occurred (code 9999)."},
      {"an unknown wrapped system number", 0x8007270F, "An unknown error occurred (code 0x8007270F)."},
      {"a storage code past the system numbers", 0x800300F0, "An unknown error occurred (code 0x800300F0)."},
  };
  for (const Unknown& c : cases) EXPECT_EQ(Text(MakeHResult(c.code)), c.text) << c.what;
}
