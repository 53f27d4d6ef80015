#pragma once
// The Win32 error numbers that the platform's functions answer with, each named once with its
// documented number; one table test pins every name to its number.
//
// Two types, after the calls that answer them, so that comparisons stay between like types: the
// registry functions return their result as a LONG, and a CFileException carries its operating
// system error as a LONG; GetLastError answers a DWORD. A number that both kinds answer has the
// LONG type; cast it to DWORD for SetLastError and GetLastError.
#include "plat/types.h"

namespace plat {

// Registry results and file errors (LONG).
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_PATH_NOT_FOUND = 3;
inline constexpr LONG ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_NOT_SAME_DEVICE = 17;
inline constexpr LONG ERROR_WRITE_PROTECT = 19;
inline constexpr LONG ERROR_SHARING_VIOLATION = 32;
inline constexpr LONG ERROR_HANDLE_EOF = 38;
inline constexpr LONG ERROR_FILE_EXISTS = 80;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_DISK_FULL = 112;
inline constexpr LONG ERROR_DIR_NOT_EMPTY = 145;
inline constexpr LONG ERROR_BAD_PATHNAME = 161;
inline constexpr LONG ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_BADDB = 1009;
inline constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr LONG ERROR_KEY_DELETED = 1018;
inline constexpr LONG ERROR_KEY_HAS_CHILDREN = 1020;  // not returned by RegDeleteKey: see there
inline constexpr LONG ERROR_IO_DEVICE = 1117;
inline constexpr LONG ERROR_UNSUPPORTED_TYPE = 1630;

// Left for GetLastError by modules, resources and the synchronisation objects (DWORD).
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
inline constexpr DWORD ERROR_NOT_OWNER = 288;
inline constexpr DWORD ERROR_INVALID_ADDRESS = 487;
inline constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// Answered by the HTTP layer (plat/net/http.h) and the request engine (DWORD): a question the user
// cancelled, and the internet range (12000 and up).
inline constexpr DWORD ERROR_CANCELLED = 1223;
inline constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;            // connect, idle or deadline time-out
inline constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;     // the HTTP library failed itself
inline constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;        // host or path cannot form a URL
inline constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;  // server or proxy name unknown
inline constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;  // the caller's cancel flag
inline constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;  // also: an answer ended early
inline constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
inline constexpr DWORD ERROR_INTERNET_FORCE_RETRY = 12032;  // an answer to a question: send again
inline constexpr DWORD ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037;
inline constexpr DWORD ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
inline constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
inline constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
inline constexpr DWORD ERROR_INTERNET_INVALID_SERVER_RESPONSE = 12152;  // garbage, over a size cap
inline constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;   // TLS handshake failed
inline constexpr DWORD ERROR_INTERNET_SEC_INVALID_CERT = 12169;  // any other certificate fault
inline constexpr DWORD ERROR_INTERNET_DECODING_FAILED = 12175;   // a compressed body is damaged

}  // namespace plat
