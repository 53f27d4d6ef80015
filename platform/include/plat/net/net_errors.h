#pragma once
// The error numbers of the socket layer, each named once with its documented number; one table
// test pins every name to its number. Socket failures answer numbers of the sockets range (10000
// and up); HTTP failures answer the internet range (12000 and up), named with the other ERROR_
// numbers in plat/win32_errors.h. The one error-text routine of the helper library tells every
// range apart.
#include "plat/types.h"
#include "plat/win32_errors.h"

namespace plat {

// --- Sockets (sockets range) --------------------------------------------------------------------
inline constexpr DWORD WSAEINTR = 10004;  // the call was cancelled from another thread
inline constexpr DWORD WSAEACCES = 10013;
inline constexpr DWORD WSAEINVAL = 10022;
inline constexpr DWORD WSAEMFILE = 10024;
inline constexpr DWORD WSAEMSGSIZE = 10040;  // a line longer than the reader's cap
inline constexpr DWORD WSAEAFNOSUPPORT = 10047;
inline constexpr DWORD WSAEADDRNOTAVAIL = 10049;
inline constexpr DWORD WSAENETDOWN = 10050;
inline constexpr DWORD WSAENETUNREACH = 10051;
inline constexpr DWORD WSAECONNABORTED = 10053;
inline constexpr DWORD WSAECONNRESET = 10054;
inline constexpr DWORD WSAENOBUFS = 10055;
inline constexpr DWORD WSAENOTCONN = 10057;
inline constexpr DWORD WSAETIMEDOUT = 10060;  // connect or idle time-out
inline constexpr DWORD WSAECONNREFUSED = 10061;
inline constexpr DWORD WSAEHOSTUNREACH = 10065;
inline constexpr DWORD WSAEDISCON = 10101;  // the peer closed the connection before the data ended
inline constexpr DWORD WSASYSCALLFAILURE = 10107;  // a system call failed for another reason
inline constexpr DWORD WSAHOST_NOT_FOUND = 11001;
inline constexpr DWORD WSATRY_AGAIN = 11002;
inline constexpr DWORD WSANO_RECOVERY = 11003;
inline constexpr DWORD WSANO_DATA = 11004;

}  // namespace plat
