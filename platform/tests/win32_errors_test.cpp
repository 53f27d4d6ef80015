// Every Win32 error number the platform names, against the numbers Windows documents for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "plat/win32_errors.h"
#include "vlmtest/temp_env.h"

namespace fs = std::filesystem;

namespace {

// Compares the error constants of plat/win32_errors.h with a hand-kept table and requires the
// table and the header to name exactly the same set. PIN turns each row into a PinnedError, which
// the first test checks for the right number and for a number used twice. The second test reads
// header text through DefinedErrorNames, since the compiled constants cannot reveal a name that
// has no row, and then looks for stray definitions in the other headers. Adding a constant
// therefore means adding a row.
struct PinnedError {
  const char* name;
  long long value;       // as the header defines it
  long long documented;  // as the Windows documentation gives it
};

// PIN(ERROR_FILE_NOT_FOUND, 2) becomes the text of the name, the value of
// plat::ERROR_FILE_NOT_FOUND widened to long long, and 2. A row whose name the header lacks does
// not compile.
#define PIN(name, number) PinnedError{#name, static_cast<long long>(plat::name), number}
const PinnedError kPinnedErrors[] = {
    PIN(ERROR_SUCCESS, 0),
    PIN(ERROR_FILE_NOT_FOUND, 2),
    PIN(ERROR_PATH_NOT_FOUND, 3),
    PIN(ERROR_TOO_MANY_OPEN_FILES, 4),
    PIN(ERROR_ACCESS_DENIED, 5),
    PIN(ERROR_INVALID_HANDLE, 6),
    PIN(ERROR_NOT_ENOUGH_MEMORY, 8),
    PIN(ERROR_INVALID_DATA, 13),
    PIN(ERROR_NOT_SAME_DEVICE, 17),
    PIN(ERROR_WRITE_PROTECT, 19),
    PIN(ERROR_GEN_FAILURE, 31),
    PIN(ERROR_SHARING_VIOLATION, 32),
    PIN(ERROR_HANDLE_EOF, 38),
    PIN(ERROR_FILE_EXISTS, 80),
    PIN(ERROR_INVALID_PARAMETER, 87),
    PIN(ERROR_DISK_FULL, 112),
    PIN(ERROR_INSUFFICIENT_BUFFER, 122),
    PIN(ERROR_MOD_NOT_FOUND, 126),
    PIN(ERROR_PROC_NOT_FOUND, 127),
    PIN(ERROR_DIR_NOT_EMPTY, 145),
    PIN(ERROR_BAD_PATHNAME, 161),
    PIN(ERROR_ALREADY_EXISTS, 183),
    PIN(ERROR_BAD_EXE_FORMAT, 193),
    PIN(ERROR_FILENAME_EXCED_RANGE, 206),
    PIN(ERROR_MORE_DATA, 234),
    PIN(ERROR_NO_MORE_ITEMS, 259),
    PIN(ERROR_NOT_OWNER, 288),
    PIN(ERROR_INVALID_ADDRESS, 487),
    PIN(ERROR_BADDB, 1009),
    PIN(ERROR_REGISTRY_IO_FAILED, 1016),
    PIN(ERROR_KEY_DELETED, 1018),
    PIN(ERROR_KEY_HAS_CHILDREN, 1020),
    PIN(ERROR_IO_DEVICE, 1117),
    PIN(ERROR_RESOURCE_DATA_NOT_FOUND, 1812),
    PIN(ERROR_RESOURCE_TYPE_NOT_FOUND, 1813),
    PIN(ERROR_RESOURCE_NAME_NOT_FOUND, 1814),
    PIN(ERROR_UNSUPPORTED_TYPE, 1630),
    PIN(ERROR_CANCELLED, 1223),
    PIN(ERROR_INTERNET_TIMEOUT, 12002),
    PIN(ERROR_INTERNET_INTERNAL_ERROR, 12004),
    PIN(ERROR_INTERNET_INVALID_URL, 12005),
    PIN(ERROR_INTERNET_NAME_NOT_RESOLVED, 12007),
    PIN(ERROR_INTERNET_OPERATION_CANCELLED, 12017),
    PIN(ERROR_INTERNET_CANNOT_CONNECT, 12029),
    PIN(ERROR_INTERNET_CONNECTION_ABORTED, 12030),
    PIN(ERROR_INTERNET_CONNECTION_RESET, 12031),
    PIN(ERROR_INTERNET_FORCE_RETRY, 12032),
    PIN(ERROR_INTERNET_SEC_CERT_DATE_INVALID, 12037),
    PIN(ERROR_INTERNET_SEC_CERT_CN_INVALID, 12038),
    PIN(ERROR_INTERNET_INVALID_CA, 12045),
    PIN(ERROR_HTTP_HEADER_NOT_FOUND, 12150),
    PIN(ERROR_INTERNET_INVALID_SERVER_RESPONSE, 12152),
    PIN(ERROR_INTERNET_SECURITY_CHANNEL_ERROR, 12157),
    PIN(ERROR_INTERNET_SEC_INVALID_CERT, 12169),
    PIN(ERROR_INTERNET_DECODING_FAILED, 12175),
};
#undef PIN

// The ERROR_ names that a header defines as constants.
std::set<std::string> DefinedErrorNames(const fs::path& header) {
  std::ifstream in(header);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Matches a one-word type followed by the name and an equals sign, as in constexpr int ERROR_X =
  // 5. A constant with a two-word type or a braced value is not found.
  static const std::regex kDefinition(R"(constexpr\s+\w+\s+(ERROR_\w+)\s*=)");
  std::set<std::string> names;
  // The iterator refers into text, which must stay alive and unchanged during the loop.
  for (std::sregex_iterator it(text.begin(), text.end(), kDefinition), end; it != end; ++it)
    names.insert((*it)[1]);
  return names;
}

TEST(Win32Errors, EveryNameHasItsDocumentedNumber) {
  std::map<long long, std::string> byNumber;
  for (const PinnedError& p : kPinnedErrors) {
    EXPECT_EQ(p.value, p.documented) << p.name;
    // emplace leaves an existing entry alone, so on a repeated number it points at the first name
    // that had it and fresh is false.
    const auto [it, fresh] = byNumber.emplace(p.value, p.name);
    EXPECT_TRUE(fresh) << p.name << " has the number of " << it->second;
  }
}

TEST(Win32Errors, OneHeaderDefinesThemAllAndEachIsPinned) {
  const fs::path include = vlmtest::SourceDir() / "platform/include";
  const fs::path home = include / "plat/win32_errors.h";
  std::set<std::string> pinned;
  for (const PinnedError& p : kPinnedErrors) pinned.insert(p.name);
  EXPECT_EQ(DefinedErrorNames(home), pinned) << "a name of " << home << " without its row above, or the reverse";
  for (const auto& entry : fs::recursive_directory_iterator(include)) {
    // Paths compare as text here, which works because home and the entries both start from
    // include.
    if (entry.path().extension() != ".h" || entry.path() == home) continue;
    EXPECT_TRUE(DefinedErrorNames(entry.path()).empty()) << entry.path() << " defines its own Win32 error numbers";
  }
}

}  // namespace
