// The socket error numbers, pinned to their documented values (the internet numbers are pinned
// with the other ERROR_ names), and the reading of libcurl's outcomes as internet numbers.
#include <gtest/gtest.h>

#include "curl_errors.h"
#include "plat/net/net_errors.h"

namespace plat::net {
namespace {

// value is the constant as the header defines it, number the literal it must equal, and name the
// text printed on a failure.
struct Pinned {
  DWORD value;
  DWORD number;
  const char* name;
};

// The table holds plain literals, so a constant whose value changes fails here even if all other
// code uses it by name.
TEST(SocketErrorNumbers, EveryNameHasItsDocumentedNumber) {
  const Pinned cases[] = {
      {WSAEINTR, 10004, "WSAEINTR"},
      {WSAEACCES, 10013, "WSAEACCES"},
      {WSAEINVAL, 10022, "WSAEINVAL"},
      {WSAEMFILE, 10024, "WSAEMFILE"},
      {WSAEMSGSIZE, 10040, "WSAEMSGSIZE"},
      {WSAEAFNOSUPPORT, 10047, "WSAEAFNOSUPPORT"},
      {WSAEADDRNOTAVAIL, 10049, "WSAEADDRNOTAVAIL"},
      {WSAENETDOWN, 10050, "WSAENETDOWN"},
      {WSAENETUNREACH, 10051, "WSAENETUNREACH"},
      {WSAECONNABORTED, 10053, "WSAECONNABORTED"},
      {WSAECONNRESET, 10054, "WSAECONNRESET"},
      {WSAENOBUFS, 10055, "WSAENOBUFS"},
      {WSAENOTCONN, 10057, "WSAENOTCONN"},
      {WSAETIMEDOUT, 10060, "WSAETIMEDOUT"},
      {WSAECONNREFUSED, 10061, "WSAECONNREFUSED"},
      {WSAEHOSTUNREACH, 10065, "WSAEHOSTUNREACH"},
      {WSAEDISCON, 10101, "WSAEDISCON"},
      {WSASYSCALLFAILURE, 10107, "WSASYSCALLFAILURE"},
      {WSAHOST_NOT_FOUND, 11001, "WSAHOST_NOT_FOUND"},
      {WSATRY_AGAIN, 11002, "WSATRY_AGAIN"},
      {WSANO_RECOVERY, 11003, "WSANO_RECOVERY"},
      {WSANO_DATA, 11004, "WSANO_DATA"},
  };
  // EXPECT_EQ lets the loop go on, so one run reports every wrong constant by its name.
  for (const Pinned& c : cases) EXPECT_EQ(c.value, c.number) << c.name;
}

// verifyResult is the certificate check's own result. In the table it is non-zero only beside
// CURLE_PEER_FAILED_VERIFICATION, a code that several causes share.
struct Mapping {
  CURLcode code;
  long verifyResult;
  DWORD expected;
  const char* what;
};

// Here too the expected values are literals, so a wrong mapping fails whatever the constants say.
// Several outcomes may share a number: an unknown server and an unknown proxy both read as 12007.
// For a failed peer verification the second argument decides: 9 and 10 give 12037 for the dates,
// 18, 19 and 20 give 12045 for the issuer, and 23 gives 12169 for a revocation. With 0 the chain
// itself was accepted, which leaves the name as the cause, so it gives 12038 just as 62 does.
TEST(CurlErrorMapping, EachOutcomeReadsAsTheInternetNumberOfItsCause) {
  const Mapping cases[] = {
      {CURLE_OK, 0, 0, "success"},
      {CURLE_COULDNT_RESOLVE_HOST, 0, 12007, "unknown server name"},
      {CURLE_COULDNT_RESOLVE_PROXY, 0, 12007, "unknown proxy name"},
      {CURLE_COULDNT_CONNECT, 0, 12029, "refused connection"},
      {CURLE_OPERATION_TIMEDOUT, 0, 12002, "time-out"},
      {CURLE_ABORTED_BY_CALLBACK, 0, 12017, "cancelled"},
      {CURLE_PARTIAL_FILE, 0, 12030, "answer shorter than announced"},
      {CURLE_SEND_ERROR, 0, 12030, "connection broke while sending"},
      {CURLE_RECV_ERROR, 0, 12031, "connection reset while receiving"},
      {CURLE_GOT_NOTHING, 0, 12152, "closed without an answer"},
      {CURLE_WEIRD_SERVER_REPLY, 0, 12152, "no HTTP answer"},
      {CURLE_UNSUPPORTED_PROTOCOL, 0, 12152, "answer without a status line"},
      {CURLE_FILESIZE_EXCEEDED, 0, 12152, "announced body over the cap"},
      {CURLE_BAD_CONTENT_ENCODING, 0, 12175, "damaged compressed body"},
      {CURLE_URL_MALFORMAT, 0, 12005, "malformed URL"},
      {CURLE_OUT_OF_MEMORY, 0, 8, "out of memory"},
      {CURLE_SSL_CONNECT_ERROR, 0, 12157, "TLS handshake failed"},
      {CURLE_SSL_CACERT_BADFILE, 0, 12157, "trust anchors unreadable"},
      {CURLE_PEER_FAILED_VERIFICATION, 10, 12037, "expired certificate"},
      {CURLE_PEER_FAILED_VERIFICATION, 9, 12037, "certificate not yet valid"},
      {CURLE_PEER_FAILED_VERIFICATION, 0, 12038, "host name not in the certificate"},
      {CURLE_PEER_FAILED_VERIFICATION, 1, 12038, "host name refused by libcurl's own check"},
      {CURLE_PEER_FAILED_VERIFICATION, 62, 12038, "host name mismatch"},
      {CURLE_PEER_FAILED_VERIFICATION, 18, 12045, "self-signed certificate"},
      {CURLE_PEER_FAILED_VERIFICATION, 20, 12045, "unknown issuer"},
      {CURLE_PEER_FAILED_VERIFICATION, 19, 12045, "self-signed root in the chain"},
      {CURLE_PEER_FAILED_VERIFICATION, 23, 12169, "revoked certificate"},
      {CURLE_FAILED_INIT, 0, 12004, "library failure"},
  };
  // The text in what identifies the row on a failure, since several rows share a code or an
  // expected number.
  for (const Mapping& c : cases)
    EXPECT_EQ(MapCurlError(c.code, c.verifyResult), c.expected) << c.what;
}

}  // namespace
}  // namespace plat::net
