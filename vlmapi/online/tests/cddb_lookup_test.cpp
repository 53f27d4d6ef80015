// CDDB lookup against the scripted CDDB server: the exact requests of both protocols, match lines
// and query answers, match choice, and a table of failures that each end within the time-out with
// their code.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "cddb_server.h"
#include "plat/com/vlm_codes.h"
#include "plat/net/net_errors.h"
#include "plat/resources/resources.h"
#include "plat/win32_errors.h"
#include "vlmapi/cddb_lookup.h"
#include "vlmapi/request_pool.h"
#include "vlmimg/version_info.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;
using vlmtest::CddbCase;
using vlmtest::CddbpFault;
using vlmtest::HttpFault;

namespace {

// Both set-up helpers put this into timeoutMs; a test that needs another limit overwrites it after
// calling the helper.
constexpr int kTimeoutMs = 1500;
// The time-out of the cases where the server falls silent: only how soon the client gives up.
constexpr int kSilenceTimeoutMs = 300;
// Stands in the tables for "a network failure number".
constexpr plat::HRESULT kNetworkFailure = static_cast<plat::HRESULT>(0x80000000u);

// The hello of both protocols carries the program's version as major.minor. Reading it here keeps
// the exact-request tests right when the number changes.
std::string Version() {
  const vlmimg::CVersionInfo version;
  return std::to_string(version.GetMajorVersion()) + "." + std::to_string(version.GetMinorVersion());
}

// Track i starts at frame 150 + i * 19850, so the default two tracks start at 150 and 20000, and
// the entry one past the last track is 39850. The exact queries expected below, "2 150 20000 600",
// hold the track count, the track starts and the length; that extra entry is not sent. Changing
// these numbers breaks those strings.
CddbDisc SampleDisc(plat::DWORD id = 0x7a0b9c0d, plat::UINT tracks = 2) {
  CddbDisc disc;
  disc.discId = id;
  disc.trackCount = tracks;
  for (plat::UINT i = 0; i < tracks; ++i) disc.frameOffsets[i] = 150 + i * 19850;
  disc.frameOffsets[tracks] = 150 + tracks * 19850;
  disc.length = 600;
  return disc;
}

// Holds the request of one test and frees the field values that the lookup stored in its discs.
// Doing so in the destructor covers the tests that a failed ASSERT leaves early.
struct Lookup {
  CddbRequest request;
  ~Lookup() {
    for (CddbDisc& disc : request.discs) FreeFieldValueList(&disc.values);
  }
};

// Points the request at the test server on this machine. The proxy fields are set to zero
// explicitly, since the request has to reach that server directly for its exact target to be
// compared.
void SetUpHttp(CddbRequest* request, const vlmtest::HttpTestServer& server) {
  request->cddbp = false;
  request->httpUrl = server.BaseUrl() + "/~cddb/cddb.cgi";
  request->email = "user@example.com";
  request->network.preconfiguredProxy = 0;
  request->network.useProxy = 0;
  request->timeoutMs = kTimeoutMs;
}

// The port comes from the running server, so this can be called only once the server exists. The
// address is one the client accepts; it goes out split at the @, as "user example.com".
void SetUpCddbp(CddbRequest* request, const vlmtest::LineTestServer& server) {
  request->cddbp = true;
  request->server = "127.0.0.1";
  request->port = server.port();
  request->email = "user@example.com";
  request->timeoutMs = kTimeoutMs;
}

std::string TextOf(const CddbDisc& disc, plat::DWORD code, int index) {
  const FieldValue* item = FindFieldValue(&disc.values, code, index);
  return item ? FieldValueText(*item) : std::string("<none>");
}

class CddbTest : public ::testing::Test {
 protected:
  // Runs once before the first test of this suite. The English texts are needed because names
  // missing from a match line are filled from string 5191, which MatchLines compares. The tests
  // written with plain TEST use other suite names and do without the library.
  static void SetUpTestSuite() { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()) << vlmtest::EnglishLibraryPath(); }
};

// --- Pieces -----------------------------------------------------------------------------------

TEST_F(CddbTest, MatchLines) {
  // The text the parser uses when both names are empty. Checking it first tells a wrong language
  // library apart from a wrong parse.
  const std::string unknown = plat::LoadString(5191);
  ASSERT_EQ(unknown, "Unknown");
  // The name text is split at the first slash, with or without blanks around it: "A / B / C" gives
  // "A" and "B / C", and "AC/DC" gives "AC" and "DC". Without a slash the whole text serves as
  // artist and title, and an empty title takes over the artist. The id is hexadecimal, so 0000ff01
  // reads as 0xff01; ten digits, or letters such as zz, make the line fail.
  struct Case {
    const char* line;
    bool ok;
    plat::DWORD id;
    std::string artist;
    std::string title;
    // Rows that leave this out expect "rock"; only the lines with another category name it.
    std::string category = "rock";
  } cases[] = {
      {"rock 7a0b9c0d Artist / Title", true, 0x7a0b9c0d, "Artist", "Title"},
      {"rock 7a0b9c0d AC/DC", true, 0x7a0b9c0d, "AC", "DC"},
      {"rock 7a0b9c0d Just A Title", true, 0x7a0b9c0d, "Just A Title", "Just A Title"},
      {"rock 7a0b9c0d  / ", true, 0x7a0b9c0d, unknown, unknown},
      {"rock 7a0b9c0d Artist / ", true, 0x7a0b9c0d, "Artist", "Artist"},
      {"misc 0000ff01 A / B / C", true, 0xff01, "A", "B / C", "misc"},
      // A capitalised category is the listed one, read in lower case.
      {"Rock 7a0b9c0d Artist / Title", true, 0x7a0b9c0d, "Artist", "Title"},
      {"SOUNDTRACK 7a0b9c0d Artist / Title", true, 0x7a0b9c0d, "Artist", "Title", "soundtrack"},
      // Names a Latin-1 server sends are read as the record's texts are; UTF-8 stays as it is.
      {"rock 7a0b9c0d Bj\xf6rk / Caf\xe9 del Mar", true, 0x7a0b9c0d, "Bj\xc3\xb6rk", "Caf\xc3\xa9 del Mar"},
      {"rock 7a0b9c0d Bj\xc3\xb6rk / \xe2\x82\xac", true, 0x7a0b9c0d, "Bj\xc3\xb6rk", "\xe2\x82\xac"},
      {"rock 7a0b9c0d Mot\xf6rhead", true, 0x7a0b9c0d, "Mot\xc3\xb6rhead", "Mot\xc3\xb6rhead"},
      {"ro/../ck 7a0b9c0d Artist / Title", false, 0, "", ""},
      {"rock zz Artist / Title", false, 0, "", ""},
      {"rock 1234567890 Artist / Title", false, 0, "", ""},
      {"rock 7a0b9c0d", false, 0, "", ""},
      {"rock 7a0b9c0d ", false, 0, "", ""},
      {" 7a0b9c0d Artist", false, 0, "", ""},
      {"", false, 0, "", ""},
  };
  for (const Case& c : cases) {
    CddbMatch match;
    EXPECT_EQ(ParseCddbMatchLine(c.line, &match), c.ok) << c.line;
    // For a refused line only the return value is tested; what the match then holds is left open,
    // so callers must not use it.
    if (!c.ok) continue;
    EXPECT_EQ(match.discId, c.id) << c.line;
    EXPECT_EQ(match.artist, c.artist) << c.line;
    EXPECT_EQ(match.title, c.title) << c.line;
    EXPECT_EQ(match.category, c.category) << c.line;
  }
}

// Builds a reply of count match lines. The decimal numbers from 10000000 up have eight digits, all
// of them valid hex, so they serve as disc ids and stay distinct even for 257 lines. Without dot
// the list lacks the line that ends it, like a reply cut off on the way.
std::string ListOfLines(const char* status, int count, bool dot) {
  std::string reply = std::string(status) + " list follows\r\n";
  for (int i = 0; i < count; ++i) reply += "rock " + std::to_string(10000000 + i) + " A / T\r\n";
  return dot ? reply + ".\r\n" : reply;
}

// The number of matches is tested for failed replies too: lines parsed before the trouble stay in
// the vector. 257 lines give TooMany with 256 matches, and a bad second line gives Malformed with
// 1. A caller therefore has to go by the outcome, not by whether the vector is empty. A status
// line counts only with its line end, so a reply cut short is not taken for a whole one.
TEST(ParseCddbQueryReply, OutcomesByStatus) {
  struct Case {
    const char* what;
    std::string reply;
    CddbQueryOutcome outcome;
    std::size_t matches;
  } cases[] = {
      {"exact", "200 rock 7a0b9c0d Artist / Title\r\n", CddbQueryOutcome::Exact, 1},
      {"exact without a line end", "200 rock 7a0b9c0d Artist / Title", CddbQueryOutcome::Malformed, 0},
      {"exact but malformed", "200 rock\r\n", CddbQueryOutcome::Malformed, 0},
      {"no match", "202 No match found\r\n", CddbQueryOutcome::NoMatch, 0},
      {"several exact", ListOfLines("210", 3, true), CddbQueryOutcome::List, 3},
      {"one inexact still a list", ListOfLines("211", 1, true), CddbQueryOutcome::List, 1},
      {"256 matches are accepted", ListOfLines("211", 256, true), CddbQueryOutcome::List, 256},
      {"257 matches are too many", ListOfLines("211", 257, true), CddbQueryOutcome::TooMany, 256},
      {"a list without its dot line", ListOfLines("211", 2, false), CddbQueryOutcome::Malformed, 2},
      {"an empty list", ListOfLines("211", 0, true), CddbQueryOutcome::Malformed, 0},
      {"a bad line in the list", "211 list\r\nrock 1 A / B\r\nbad\r\n.\r\n", CddbQueryOutcome::Malformed, 1},
      {"a status line without end", "211 list", CddbQueryOutcome::Malformed, 0},
      {"a server error", "500 Internal error\r\n", CddbQueryOutcome::Malformed, 0},
      {"nothing", "", CddbQueryOutcome::Malformed, 0},
      {"HTML", "<html>busy</html>", CddbQueryOutcome::Malformed, 0},
  };
  for (const Case& c : cases) {
    std::vector<CddbMatch> matches;
    EXPECT_EQ(ParseCddbQueryReply(c.reply, &matches), c.outcome) << c.what;
    EXPECT_EQ(matches.size(), c.matches) << c.what;
  }
}

// Encoding and acceptance are separate questions. "a&proto=1" is acceptable but must be encoded,
// or it would add a parameter to the HTTP query; "a b" can be encoded yet is refused, because a
// blank separates words in the cddbp hello. Bytes above ASCII are encoded one at a time, so the
// two bytes of an accented e become %C3%A9.
TEST(CddbAddresses, EncodingAndRefusedCharacters) {
  struct Case {
    const char* text;
    const char* encoded;
    bool acceptable;
  } cases[] = {
      {"user", "user", true},
      {"first.last-x_y~z", "first.last-x_y~z", true},
      {"a+b", "a%2Bb", true},
      {"a&proto=1", "a%26proto%3D1", true},
      {"a b", "a%20b", false},
      {"a\r\nquit", "a%0D%0Aquit", false},
      {"<a>", "%3Ca%3E", false},
      {"caf\xc3\xa9", "caf%C3%A9", true},
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CddbPercentEncode(c.text), c.encoded) << c.text;
    EXPECT_EQ(IsAcceptableCddbAddress(c.text), c.acceptable) << c.text;
  }
  // The length is given because a string built from the literal alone would stop at the NUL and
  // test just "a", which is acceptable.
  EXPECT_FALSE(IsAcceptableCddbAddress(std::string("a\0b", 3))) << "NUL";
  // Plain means lower-case letters only and at least one of them. "Rock" fails here although
  // MatchLines accepts it, since the line parser lowers the category on its own.
  struct Category {
    const char* text;
    bool plain;
  } categories[] = {{"rock", true}, {"Rock", false}, {"rock2", false}, {"../x", false}, {"", false}, {"newage", true}};
  for (const Category& c : categories) EXPECT_EQ(IsPlainCddbCategory(c.text), c.plain) << c.text;
}

// With no settings object the loader still fills the request with usable values. For the e-mail
// address only its presence is tested, not its text, while the server, port and protocol level are
// fixed.
TEST(CddbSettings, DefaultsWithoutSettings) {
  CddbRequest request;
  LoadCddbSettings(nullptr, &request);
  EXPECT_FALSE(request.cddbp) << "HTTP by default";
  EXPECT_EQ(request.httpUrl, "http://gnudb.gnudb.org/~cddb/cddb.cgi");
  EXPECT_EQ(request.server, "gnudb.gnudb.org");
  EXPECT_EQ(request.port, 8880);
  EXPECT_EQ(request.protoLevel, 6);
  EXPECT_FALSE(request.email.empty());
}

// timeoutMs feeds both the connect and the idle limit, and zero or a negative value means 30000.
// The default deadline is 60000 for each disc with at least one disc counted, so three discs give
// 180000 and none gives 60000. A deadline set by the caller covers the whole lookup and is not
// multiplied: 250 stays 250 for three discs.
TEST(CddbLimits, ZerosStandForTheDocumentedDefaults) {
  struct Case {
    const char* what;
    int timeoutMs;
    int deadlineMs;
    std::size_t discs;
    CddbLookupLimits expected;
  } cases[] = {
      {"nothing set, one disc", 0, 0, 1, {30000, 30000, 60000}},
      {"nothing set, no disc yet", 0, 0, 0, {30000, 30000, 60000}},
      {"nothing set, three discs", 0, 0, 3, {30000, 30000, 180000}},
      {"a time-out of its own", 1500, 0, 1, {1500, 1500, 60000}},
      {"a deadline of its own", 0, 250, 3, {30000, 30000, 250}},
      {"negative values read as unset", -5, -1, 2, {30000, 30000, 120000}},
  };
  for (const Case& c : cases) {
    CddbRequest request;
    request.timeoutMs = c.timeoutMs;
    request.deadlineMs = c.deadlineMs;
    request.discs.resize(c.discs);
    const CddbLookupLimits limits = GetCddbLookupLimits(request);
    EXPECT_EQ(limits.connectMs, c.expected.connectMs) << c.what;
    EXPECT_EQ(limits.idleMs, c.expected.idleMs) << c.what;
    EXPECT_EQ(limits.deadlineMs, c.expected.deadlineMs) << c.what;
  }
}

// A server that sends a byte every few milliseconds is never idle; the lookup's deadline still
// ends it, with its protocol's time-out, and the later discs are not looked up.
TEST_F(CddbTest, AServerThatTricklesIsEndedByTheDeadline) {
  // At 5 ms a byte, a kilobyte takes about 5 s. That is far past the 300 ms deadline, while the
  // gap between two bytes stays far below the idle limit of 1500 ms, so the deadline is the only
  // limit that can end the lookup.
  const std::chrono::milliseconds pause(5);
  const std::string list = vlmtest::CddbListReply(211, 20);  // about a kilobyte: seconds to trickle
  const std::string record = vlmtest::CddbReadReply("rock", 0x10000000, vlmtest::CddbSampleRecord(2));
  for (const bool cddbp : {false, true}) {
    CddbCase c;
    c.queryReply = list;
    c.readReply = record;
    // Only one of these is created in each pass. Both are declared before the lookup, so the
    // server is destroyed after it.
    std::unique_ptr<vlmtest::HttpTestServer> http;
    std::unique_ptr<vlmtest::LineTestServer> line;
    Lookup lookup;
    if (cddbp) {
      line = std::make_unique<vlmtest::LineTestServer>(vlmtest::CddbpScript(c, CddbpFault::Trickle, pause));
      SetUpCddbp(&lookup.request, *line);
    } else {
      // Here the fault is set on each reply by wrapping the usual handler, whereas the cddbp
      // script takes it as an argument. The case is captured by value, so the handler does not
      // depend on the loop's local.
      http = std::make_unique<vlmtest::HttpTestServer>([c](const vlmtest::HttpReceived& received) {
        vlmtest::HttpReply reply = vlmtest::CddbHttpHandler(c)(received);
        reply.fault = HttpFault::Slow;
        reply.slowDelay = std::chrono::milliseconds(5);
        return reply;
      });
      SetUpHttp(&lookup.request, *http);
    }
    lookup.request.deadlineMs = 300;  // the idle time-out (1.5 s) never comes between two bytes
    lookup.request.discs.push_back(SampleDisc());
    lookup.request.discs.push_back(SampleDisc(0x11111111));
    // Each protocol reports a time-out in its own number range: a sockets code for cddbp, a
    // WinINet code for HTTP. The lookup and the disc it was working on get the same code.
    const plat::HRESULT expected = static_cast<plat::HRESULT>(cddbp ? plat::WSAETIMEDOUT : plat::ERROR_INTERNET_TIMEOUT);
    EXPECT_EQ(RunCddbLookup(&lookup.request), expected) << (cddbp ? "cddbp" : "HTTP");
    EXPECT_EQ(lookup.request.discs[0].result, expected) << (cddbp ? "cddbp" : "HTTP");
    EXPECT_EQ(lookup.request.discs[1].result, plat::E_ABORT) << (cddbp ? "cddbp" : "HTTP");
  }
}

// --- HTTP -------------------------------------------------------------------------------------

TEST_F(CddbTest, HttpSendsTheExactQueryAndReadAndMapsTheRecord) {
  CddbCase c;
  // The name "AC/DC" has no blanks around its slash and is still split, so the match holds artist
  // "AC" and title "DC".
  c.queryReply = vlmtest::CddbExactReply("rock", 0x7a0b9c0d, "AC/DC");
  c.readReply = vlmtest::CddbReadReply("rock", 0x7a0b9c0d, vlmtest::CddbSampleRecord(2, "AC/DC"));
  vlmtest::HttpTestServer server(vlmtest::CddbHttpHandler(c));
  Lookup lookup;
  SetUpHttp(&lookup.request, server);
  lookup.request.discs.push_back(SampleDisc());
  EXPECT_EQ(RunCddbLookup(&lookup.request), 0);
  const CddbDisc& disc = lookup.request.discs[0];
  EXPECT_EQ(disc.result, 0);
  EXPECT_EQ(disc.match.artist, "AC");
  EXPECT_EQ(disc.match.title, "DC");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The @ of the address does not appear: the parts before and after it are separate words of the
  // hello, followed by the client's name and version. The level in proto is the request's default
  // of 6.
  const std::string hello = "&hello=user+example.com+Velmorin+" + Version() + "&proto=6";
  // Whole targets are compared, because a CDDB server reads the query by position: id, number of
  // tracks, the start of each track, length in seconds. Swapped or missing numbers would still
  // look like a valid request.
  EXPECT_EQ(requests[0].target, "/~cddb/cddb.cgi?cmd=cddb+query+7a0b9c0d+2+150+20000+600" + hello);
  EXPECT_EQ(requests[1].target, "/~cddb/cddb.cgi?cmd=cddb+read+rock+7a0b9c0d" + hello);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[1].connection, requests[0].connection) << "both on one connection";
  EXPECT_EQ(TextOf(disc, kFieldTrack, 2), "Song number 2");
  EXPECT_EQ(TextOf(disc, kFieldCategory, 0), "rock");
  EXPECT_NE(lookup.request.transcript.find(">| GET /~cddb/cddb.cgi?cmd=cddb+query"), std::string::npos)
      << lookup.request.transcript;
}

TEST_F(CddbTest, ACapitalisedCategoryIsReadAndStoredInLowerCase) {
  CddbCase c;
  c.queryReply = vlmtest::CddbExactReply("Rock", 0x7a0b9c0d, "A / B");
  c.readReply = vlmtest::CddbReadReply("rock", 0x7a0b9c0d, vlmtest::CddbSampleRecord(2));
  vlmtest::HttpTestServer server(vlmtest::CddbHttpHandler(c));
  Lookup lookup;
  SetUpHttp(&lookup.request, server);
  lookup.request.discs.push_back(SampleDisc());
  EXPECT_EQ(RunCddbLookup(&lookup.request), 0);
  EXPECT_EQ(lookup.request.discs[0].result, 0);
  EXPECT_EQ(TextOf(lookup.request.discs[0], kFieldCategory, 0), "rock");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The & at the end of the pattern makes sure that the id stops there and nothing was appended to
  // it.
  EXPECT_NE(requests[1].target.find("cmd=cddb+read+rock+7a0b9c0d&"), std::string::npos) << requests[1].target;
}

// A request that the settings loader never filled: its memory held other bytes before, as a
// reused stack or heap block does, and only the fields a caller sets may reach the wire.
TEST_F(CddbTest, ARequestFilledFieldByFieldSendsNothingOfItsMemorysPast) {
  CddbCase c;
  c.queryReply = vlmtest::CddbNoMatchReply();
  vlmtest::HttpTestServer server(vlmtest::CddbHttpHandler(c));
  alignas(CddbRequest) unsigned char storage[sizeof(CddbRequest)];
  // A recognisable filler: a field left without a value would carry J's into the request, where
  // the last check looks for them.
  std::memset(storage, 'J', sizeof storage);
  // No parentheses after the type: with them the object might be zeroed first, and the filler
  // would be gone before the test could find it.
  auto* request = new (storage) CddbRequest;  // default-initialised, as `CddbRequest request;` is
  SetUpHttp(request, server);
  request->discs.push_back(SampleDisc());
  RunCddbLookup(request);
  EXPECT_EQ(request->discs[0].result, plat::VLM_E_NO_MATCH);
  // The object lives in a local array, so it is ended by calling its destructor; delete would try
  // to free stack memory.
  request->~CddbRequest();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].HasHeader("User-Agent")) << requests[0].Header("User-Agent");
  EXPECT_EQ(requests[0].head.find("JJJJ"), std::string::npos) << requests[0].head;
}

TEST_F(CddbTest, HttpEncodesTheHelloAndUsesTheAlternateId) {
  CddbCase c;
  c.queryReply = vlmtest::CddbNoMatchReply();
  vlmtest::HttpTestServer server(vlmtest::CddbHttpHandler(c));
  Lookup lookup;
  SetUpHttp(&lookup.request, server);
  // The address is cut at the @ and each part encoded by itself. Unencoded, the & would end the
  // hello parameter and the + would read as a blank.
  lookup.request.email = "a+b&x=1@mail.example";
  CddbDisc disc = SampleDisc();
  // A nonzero alternate id takes the place of the disc id in the query. It is padded to eight
  // digits: 0xabc goes out as 00000abc, and 7a0b9c0d does not appear at all.
  disc.alternateId = 0x00000abc;
  lookup.request.discs.push_back(disc);
  RunCddbLookup(&lookup.request);
  EXPECT_EQ(lookup.request.discs[0].result, plat::VLM_E_NO_MATCH);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/~cddb/cddb.cgi?cmd=cddb+query+00000abc+2+150+20000+600&hello=a%2Bb%26x%3D1+mail.example+Velmorin+" +
                                    Version() + "&proto=6");
}

TEST_F(CddbTest, RefusedAddressesSendNothing) {
  // Both the e-mail address and the server name are checked before anything is opened, which the
  // count of zero connections shows. A line end in the address would otherwise split the hello
  // into two protocol lines. The first disc takes the error and the second is marked as aborted,
  // as it is for other failures that end a request.
  struct Case {
    const char* email;
    const char* server;
  } cases[] = {{"user@host\r\nquit", "127.0.0.1"}, {"<user@host>", "127.0.0.1"}, {"user@host", "bad host"}, {"", "127.0.0.1"}};
  for (const Case& c : cases) {
    vlmtest::LineTestServer server(vlmtest::CddbpScript(CddbCase{}));
    Lookup lookup;
    SetUpCddbp(&lookup.request, server);
    lookup.request.email = c.email;
    lookup.request.server = c.server;
    lookup.request.discs.push_back(SampleDisc());
    lookup.request.discs.push_back(SampleDisc());
    EXPECT_EQ(RunCddbLookup(&lookup.request), plat::E_INVALIDARG) << c.email << " " << c.server;
    EXPECT_EQ(lookup.request.discs[0].result, plat::E_INVALIDARG);
    EXPECT_EQ(lookup.request.discs[1].result, plat::E_ABORT);
    EXPECT_EQ(server.connections(), 0) << c.email;
  }
}

TEST_F(CddbTest, AnAddressThatIsNoHttpUrlEndsTheRequest) {
  // Another scheme, no scheme, a blank in the host and no address at all. No server is set up,
  // since none of these may lead to a connection.
  const char* urls[] = {"ftp://127.0.0.1/cddb.cgi", "gnudb.gnudb.org/~cddb/cddb.cgi", "http://host name/x", ""};
  for (const char* url : urls) {
    Lookup lookup;
    lookup.request.httpUrl = url;
    // An acceptable address, so that the URL is the only thing wrong with the request.
    lookup.request.email = "user@example.com";
    lookup.request.discs.push_back(SampleDisc());
    lookup.request.discs.push_back(SampleDisc());
    EXPECT_EQ(RunCddbLookup(&lookup.request), static_cast<plat::HRESULT>(INET_E_INVALID_URL)) << url;
    EXPECT_EQ(lookup.request.discs[1].result, plat::E_ABORT) << url;
  }
}

// An https:// address is spoken to over TLS, its certificate checked against the trust anchors
// the lookup is given, never the system's (which may hold anything, or nothing): the server's own
// certificate lets the lookup through; another authority fails the handshake rather than the
// address being refused or sent in the clear.
TEST_F(CddbTest, AnHttpsAddressIsLookedUpOverTls) {
  vlmtest::TempEnv env;
  struct Case {
    const char* what;
    bool trusted;  // the lookup is given the server's certificate as its authority
    // The two results differ in the first row: a disc without a match gets its own code, but the
    // lookup as a whole has worked and returns 0. A failed handshake is reported in both.
    plat::HRESULT result;      // of the whole lookup
    plat::HRESULT discResult;  // of its disc
  } cases[] = {
      {"trusted server", true, 0, plat::VLM_E_NO_MATCH},
      {"authority unknown to the lookup", false, static_cast<plat::HRESULT>(plat::ERROR_INTERNET_INVALID_CA),
       static_cast<plat::HRESULT>(plat::ERROR_INTERNET_INVALID_CA)},
  };
  for (const Case& c : cases) {
    CddbCase script;
    script.queryReply = vlmtest::CddbNoMatchReply();
    vlmtest::HttpTestServer server(vlmtest::CddbHttpHandler(script), vlmtest::TlsIdentity{});
    Lookup lookup;
    SetUpHttp(&lookup.request, server);
    // Replaces the address from SetUpHttp, keeping its path, since this server speaks TLS.
    lookup.request.httpUrl = "https://127.0.0.1:" + std::to_string(server.port()) + "/~cddb/cddb.cgi";
    lookup.request.caFile = env.path(c.trusted ? "server.pem" : "stranger.pem").string();
    if (c.trusted) {
      std::ofstream(lookup.request.caFile) << server.CertificatePem();
    } else {
      // A second TLS server is started only to lend its certificate: a well-formed authority, but
      // not the one that vouches for the server being asked. This tests the check of trust, not
      // the reading of a broken file.
      vlmtest::HttpTestServer stranger([](const vlmtest::HttpReceived&) { return vlmtest::HttpReply{}; },
                                       vlmtest::TlsIdentity{});
      std::ofstream(lookup.request.caFile) << stranger.CertificatePem();
    }
    // The answer comes once the handshake is done; a handshake on a busy machine (or under the
    // sanitizers) can take longer than the short time-out of the other cases.
    lookup.request.timeoutMs = 30000;
    lookup.request.discs.push_back(SampleDisc());
    EXPECT_EQ(RunCddbLookup(&lookup.request), c.result) << c.what;
    EXPECT_EQ(lookup.request.discs[0].result, c.discResult) << c.what;
    if (c.trusted) {
      ASSERT_EQ(server.requests().size(), 1u) << c.what;
      EXPECT_NE(server.requests()[0].target.find("cmd=cddb+query"), std::string::npos) << c.what;
      continue;
    }
    // The server notes the refused handshake on its own thread.
    for (int i = 0; i < 400 && server.failedHandshakes() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The wait above gives up after 400 rounds of 5 ms, about 2 s, so a handshake that is never
    // noted fails here instead of hanging the test.
    EXPECT_GE(server.failedHandshakes(), 1) << c.what;
    EXPECT_TRUE(server.requests().empty()) << c.what << ": nothing went out in the clear";
  }
}

// The outcome of every case over HTTP; a silent server is left by the client's time-out.
TEST_F(CddbTest, HttpCasesAndFaultsEndWithTheirCode) {
  const std::string record = vlmtest::CddbReadReply("rock", 0x7a0b9c0d, vlmtest::CddbSampleRecord(2));
  // The query and the read each have their own reply and fault, so trouble can be placed in either
  // step. With a list and no chooser the lookup still settles on a match, which is why such rows
  // end with 0. The 257 matches are one over the parser's limit and come back as E_OUTOFMEMORY.
  // Several rows ask for id 1 and get a record headed 7a0b9c0d; the two ids need not agree.
  struct Case {
    const char* what;
    std::string query;
    std::string read;
    HttpFault queryFault;
    HttpFault readFault;
    plat::HRESULT result;
  } cases[] = {
      {"exact", vlmtest::CddbExactReply("rock", 0x7a0b9c0d, "A / B"), record, HttpFault::None, HttpFault::None, 0},
      {"no match", "202 No match\r\n", "", HttpFault::None, HttpFault::None, plat::VLM_E_NO_MATCH},
      {"several exact", vlmtest::CddbListReply(210, 3), record, HttpFault::None, HttpFault::None, 0},
      {"inexact", vlmtest::CddbListReply(211, 2), record, HttpFault::None, HttpFault::None, 0},
      {"257 matches", vlmtest::CddbListReply(211, 257), record, HttpFault::None, HttpFault::None, plat::E_OUTOFMEMORY},
      {"403 refusal", "403 Database entry is corrupt\r\n", "", HttpFault::None, HttpFault::None, plat::VLM_E_MALFORMED_ANSWER},
      {"409 no handshake", "409 No handshake\r\n", "", HttpFault::None, HttpFault::None, plat::VLM_E_MALFORMED_ANSWER},
      {"500 server error", "500 Command syntax error\r\n", "", HttpFault::None, HttpFault::None, plat::VLM_E_MALFORMED_ANSWER},
      {"read refused", vlmtest::CddbExactReply("rock", 1, "A / B"), "401 rock 00000001 No such CD entry\r\n",
       HttpFault::None, HttpFault::None, plat::VLM_E_MALFORMED_ANSWER},
      {"record the parser rejects", vlmtest::CddbExactReply("rock", 1, "A / B"), "210 rock 00000001\r\nDTITLE=x\r\n",
       HttpFault::None, HttpFault::None, plat::VLM_E_MALFORMED_ANSWER},
      {"split every byte", vlmtest::CddbExactReply("rock", 1, "A / B"), record, HttpFault::SplitEveryByte,
       HttpFault::SplitEveryByte, 0},
      {"chunked", vlmtest::CddbExactReply("rock", 1, "A / B"), record, HttpFault::Chunked, HttpFault::Chunked, 0},
      {"stall", vlmtest::CddbExactReply("rock", 1, "A / B"), record, HttpFault::Stall, HttpFault::None, kNetworkFailure},
      {"reset mid reply", vlmtest::CddbExactReply("rock", 1, "A / B"), record, HttpFault::None, HttpFault::ResetMidReply, kNetworkFailure},
      {"closed at once", "", "", HttpFault::CloseAtOnce, HttpFault::None, kNetworkFailure},
      {"garbage", "", "", HttpFault::Garbage, HttpFault::None, kNetworkFailure},
  };
  for (const Case& c : cases) {
    CddbCase reply;
    reply.queryReply = c.query;
    reply.readReply = c.read;
    vlmtest::HttpTestServer server(vlmtest::CddbHttpHandler(reply, c.queryFault, c.readFault));
    Lookup lookup;
    SetUpHttp(&lookup.request, server);
    const bool silent = c.queryFault == HttpFault::Stall || c.readFault == HttpFault::Stall;
    // Only the silent case gets the shorter limit. The others keep the longer one, so a slow
    // machine does not turn a good answer into a time-out.
    if (silent) lookup.request.timeoutMs = kSilenceTimeoutMs;
    lookup.request.discs.push_back(SampleDisc());
    RunCddbLookup(&lookup.request);
    const plat::HRESULT result = lookup.request.discs[0].result;
    // The table leaves the exact number open for these rows, so the result is tested by what it
    // must not be. The mask keeps the upper half of the code, which is the part that tells one
    // range of codes from another.
    if (c.result == kNetworkFailure) {
      // A network failure: a WinINet or sockets number, never success and never a CDDB code.
      EXPECT_NE(result, 0) << c.what;
      EXPECT_NE(static_cast<plat::DWORD>(result) & 0xFFFF0000u, 0x81110000u) << c.what << ": " << std::hex << result;
    } else {
      EXPECT_EQ(result, c.result) << c.what << ": " << std::hex << result;
    }
    // The server never answers a stalled request: the client's time-out is what ended it.
    if (silent) {
      EXPECT_TRUE(server.stalls().AwaitEndedByPeer()) << c.what << ": the client closed the silent connection";
    }
  }
}

TEST_F(CddbTest, ChooserPicksTheMatchAndCancelEndsTheRequest) {
  CddbCase c;
  c.queryReply = vlmtest::CddbListReply(211, 3);
  c.readReply = vlmtest::CddbReadReply("rock", 0x10000002, vlmtest::CddbSampleRecord(2));
  // The requests column shows how far each answer lets the lookup go. A valid choice gives a query
  // and a read for both discs, 4 in all. An index out of range costs each disc its read but lets
  // the next one start, so 2 queries go out. Cancelling stops after the first query, and the
  // second disc is never asked about.
  struct Case {
    const char* what;
    int answer;
    plat::HRESULT first;
    plat::HRESULT second;
    std::size_t requests;
  } cases[] = {
      {"the third match", 2, 0, 0, 4},
      {"out of range fails only the disc", 3, plat::VLM_E_MALFORMED_ANSWER, plat::VLM_E_MALFORMED_ANSWER, 2},
      {"cancel ends the request", -1, plat::E_ABORT, plat::E_ABORT, 1},
  };
  for (const Case& t : cases) {
    vlmtest::HttpTestServer server(vlmtest::CddbHttpHandler(c));
    Lookup lookup;
    SetUpHttp(&lookup.request, server);
    lookup.request.discs.push_back(SampleDisc());
    lookup.request.discs.push_back(SampleDisc(0x11111111));
    std::vector<std::size_t> offered;
    // The answer is an index from zero: 2 picks the third match, 3 is one past the end of three,
    // and -1 cancels. The ids in the scripted list count up from 0x10000000, so index 1 must show
    // 0x10000001.
    lookup.request.chooser = [&](const std::vector<CddbMatch>& matches) {
      offered.push_back(matches.size());
      EXPECT_EQ(matches[1].artist, "Artist 1");
      EXPECT_EQ(matches[1].discId, 0x10000001u);
      return t.answer;
    };
    RunCddbLookup(&lookup.request);
    EXPECT_EQ(lookup.request.discs[0].result, t.first) << t.what;
    EXPECT_EQ(lookup.request.discs[1].result, t.second) << t.what;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), t.requests) << t.what;
    if (t.answer == 2) {
      EXPECT_NE(requests[1].target.find("cmd=cddb+read+rock+10000002&"), std::string::npos) << requests[1].target;
      EXPECT_EQ(lookup.request.discs[0].match.discId, 0x10000002u);
    }
    // Only the first offer is compared, because the cancelled request calls the chooser just once.
    EXPECT_EQ(offered.front(), 3u) << t.what;
  }
}

TEST_F(CddbTest, ALatin1ListReachesTheChooserAsUtf8) {
  CddbCase c;
  // A \x escape runs on as long as hex digits follow. In "Hom\xe9genic" it ends at the g; a name
  // with a letter from a to f after the escape would need the literal split in two there.
  c.queryReply = "211 close matches\r\nrock 10000000 Bj\xf6rk / Hom\xe9genic\r\n"
                 "jazz 10000001 Caf\xe9 Trio / No\xebl\r\n.\r\n";
  c.readReply = vlmtest::CddbReadReply("jazz", 0x10000001, vlmtest::CddbSampleRecord(2));
  vlmtest::HttpTestServer server(vlmtest::CddbHttpHandler(c));
  Lookup lookup;
  SetUpHttp(&lookup.request, server);
  lookup.request.discs.push_back(SampleDisc());
  std::vector<CddbMatch> offered;
  lookup.request.chooser = [&](const std::vector<CddbMatch>& matches) {
    // The list is copied so that it can be examined after the lookup has returned, when the vector
    // passed to the chooser may be gone.
    offered = matches;
    // Picks the jazz entry, the one that the scripted read reply answers.
    return 1;
  };
  RunCddbLookup(&lookup.request);
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[0].artist, "Bj\xc3\xb6rk");
  EXPECT_EQ(offered[0].title, "Hom\xc3\xa9genic");
  EXPECT_EQ(offered[1].artist, "Caf\xc3\xa9 Trio");
  EXPECT_EQ(offered[1].title, "No\xc3\xabl");
  EXPECT_EQ(lookup.request.discs[0].result, 0);
  EXPECT_EQ(lookup.request.discs[0].match.artist, "Caf\xc3\xa9 Trio") << "the match read keeps the decoded names";
}

// --- cddbp ------------------------------------------------------------------------------------

TEST_F(CddbTest, CddbpSendsTheExactLinesAndMapsTheRecord) {
  CddbCase c;
  // The title carries two conventions that the mapping resolves: "Various" becomes the artist
  // "Various Artists", and ", CD 2" is taken off the title and stored as the number in the set.
  c.queryReply = vlmtest::CddbExactReply("misc", 0x7a0b9c0d, "Various / Hits, CD 2");
  c.readReply = vlmtest::CddbReadReply("misc", 0x7a0b9c0d, vlmtest::CddbSampleRecord(2, "Various / Hits, CD 2"));
  // The second pass delivers the same answers a byte at a time. Its expectations are identical, so
  // the client may not rely on a line arriving in one read.
  for (CddbpFault fault : {CddbpFault::None, CddbpFault::SplitEveryByte}) {
    vlmtest::LineTestServer server(vlmtest::CddbpScript(c, fault));
    Lookup lookup;
    SetUpCddbp(&lookup.request, server);
    lookup.request.discs.push_back(SampleDisc());
    EXPECT_EQ(RunCddbLookup(&lookup.request), 0);
    const CddbDisc& disc = lookup.request.discs[0];
    EXPECT_EQ(disc.result, 0);
    // The order is part of the test: the hello comes first, the protocol level is raised before
    // the query, and quit ends the session even though the record is already complete.
    const std::vector<std::string> expected = {
        "cddb hello user example.com Velmorin " + Version(),
        "proto 6",
        "cddb query 7a0b9c0d 2 150 20000 600",
        "cddb read misc 7a0b9c0d",
        "quit",
    };
    EXPECT_EQ(server.linesRead(), expected);
    EXPECT_TRUE(server.failures().empty());
    EXPECT_EQ(TextOf(disc, kFieldArtist, 0), "Various Artists");
    EXPECT_EQ(TextOf(disc, kFieldTitle, 0), "Hits");
    const FieldValue* set = FindFieldValue(&disc.values, kFieldNumInSet, 0);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->value.lVal, 2);
    // The stored revision is one higher than the record's, so 3 becomes 4.
    const FieldValue* revision = FindFieldValue(&disc.values, kFieldRevision, 0);
    ASSERT_NE(revision, nullptr);
    EXPECT_EQ(revision->value.lVal, 4) << "# Revision: 3 in the sample record";
    EXPECT_NE(lookup.request.transcript.find(">| cddb query 7a0b9c0d 2 150 20000 600\r\n"), std::string::npos);
    EXPECT_NE(lookup.request.transcript.find("<| 210 misc 7a0b9c0d"), std::string::npos);
  }
}

TEST_F(CddbTest, CddbpRecordsOfTensOfKilobytesAreReadWhole) {
  CddbCase c;
  c.queryReply = vlmtest::CddbExactReply("rock", 0x7a0b9c0d, "A / B");
  std::string record = vlmtest::CddbSampleRecord(2);
  // Each line is 77 bytes long, 5 for the keyword, 70 of text and 2 for the line end, so 800 of
  // them make 61600 bytes. That is far more than one network read is likely to return.
  for (int i = 0; i < 800; ++i) record += "EXTD=" + std::string(70, 'x') + "\r\n";
  record += "EXTD=END\r\n";
  ASSERT_GT(record.size(), 50000u);
  c.readReply = vlmtest::CddbReadReply("rock", 0x7a0b9c0d, record);
  vlmtest::LineTestServer server(vlmtest::CddbpScript(c));
  Lookup lookup;
  SetUpCddbp(&lookup.request, server);
  lookup.request.discs.push_back(SampleDisc());
  RunCddbLookup(&lookup.request);
  EXPECT_EQ(lookup.request.discs[0].result, 0);
  const std::string notes = TextOf(lookup.request.discs[0], kFieldCddbNotes, 0);
  // Repeated EXTD lines are joined with nothing between them: 800 * 70 bytes, the 3 of "END" and
  // the 27 of the sample record's own notes make 56030. A lost or doubled piece anywhere changes
  // the sum.
  EXPECT_EQ(notes.size(), 800u * 70 + 3 + std::string("Recorded live.\r\nSecond line").size());
  EXPECT_EQ(notes.substr(notes.size() - 3), "END");
}

TEST_F(CddbTest, CddbpCasesAndFaultsEndWithTheirCode) {
  const std::string record = vlmtest::CddbReadReply("rock", 0x7a0b9c0d, vlmtest::CddbSampleRecord(2));
  const std::string exact = vlmtest::CddbExactReply("rock", 0x7a0b9c0d, "A / B");
  std::string latin1 = vlmtest::CddbReadReply("rock", 0x7a0b9c0d, vlmtest::CddbSampleRecord(2, "Bj\xf6rk / Caf\xe9"));
  std::string tooLong = "210 rock 7a0b9c0d\r\n";
  while (tooLong.size() <= kMaxCddbReplyBytes) tooLong += "EXTD=" + std::string(1000, 'y') + "\r\n";
  // The reply gets its proper end line, so its size is the only thing wrong with it. The loop
  // stops at the first line that passes the limit, at most 1007 bytes over.
  tooLong += ".\r\n";
  // Over cddbp each step has a refusal code of its own: banner, hello, query and read. The same
  // 403 or 500 that HTTP reports as a malformed answer is a refused query here. A status line that
  // is no number remains a malformed answer.
  struct Case {
    const char* what;
    std::string banner;
    std::string hello;
    std::string query;
    std::string read;
    CddbpFault fault;
    plat::HRESULT result;
  } cases[] = {
      {"exact", "", "", exact, record, CddbpFault::None, 0},
      {"Latin-1 under proto 6", "", "", exact, latin1, CddbpFault::None, 0},
      {"no match", "", "", "202 No match found\r\n", "", CddbpFault::None, plat::VLM_E_NO_MATCH},
      {"inexact list", "", "", vlmtest::CddbListReply(211, 2), record, CddbpFault::None, 0},
      {"257 matches", "", "", vlmtest::CddbListReply(210, 257), "", CddbpFault::None, plat::E_OUTOFMEMORY},
      {"banner refused", "432 No connections allowed\r\n", "", "", "", CddbpFault::None, plat::VLM_E_CDDBP_BANNER_REFUSED},
      {"hello refused", "", "431 Handshake not successful\r\n", "", "", CddbpFault::None, plat::VLM_E_CDDBP_HELLO_REFUSED},
      {"query 403", "", "", "403 Database entry is corrupt\r\n", "", CddbpFault::None, plat::VLM_E_CDDBP_QUERY_REFUSED},
      {"query 409", "", "", "409 No handshake\r\n", "", CddbpFault::None, plat::VLM_E_CDDBP_QUERY_REFUSED},
      {"query 500", "", "", "500 Command syntax error\r\n", "", CddbpFault::None, plat::VLM_E_CDDBP_QUERY_REFUSED},
      {"read refused", "", "", exact, "401 rock 7a0b9c0d No such CD entry\r\n", CddbpFault::None, plat::VLM_E_CDDBP_READ_REFUSED},
      {"a bad status line", "", "", "2x0 what\r\n", "", CddbpFault::None, plat::VLM_E_MALFORMED_ANSWER},
      {"a reply past 1 MB", "", "", exact, tooLong, CddbpFault::None, plat::VLM_E_MALFORMED_ANSWER},
      {"split every byte", "", "", vlmtest::CddbListReply(211, 2), record, CddbpFault::SplitEveryByte, 0},
      {"stall at the query", "", "", exact, record, CddbpFault::StallAtQuery, static_cast<plat::HRESULT>(plat::WSAETIMEDOUT)},
      {"closed mid read", "", "", exact, record, CddbpFault::CloseMidRead, static_cast<plat::HRESULT>(plat::WSAEDISCON)},
      {"closed at once", "", "", exact, record, CddbpFault::CloseAtOnce, static_cast<plat::HRESULT>(plat::WSAEDISCON)},
      {"reset at the query", "", "", exact, record, CddbpFault::ResetAtQuery, kNetworkFailure},
  };
  for (const Case& t : cases) {
    CddbCase c;
    // An empty banner or hello in the table means the script's normal one, so only the rows about
    // those steps need to fill them in.
    if (!t.banner.empty()) c.banner = t.banner;
    if (!t.hello.empty()) c.helloReply = t.hello;
    c.queryReply = t.query;
    c.readReply = t.read;
    // A stall outlasts the client's time-out many times over; the client has to end it.
    const bool silent = t.fault == CddbpFault::StallAtQuery;
    vlmtest::LineTestServer server(vlmtest::CddbpScript(c, t.fault, std::chrono::seconds(30)));
    Lookup lookup;
    SetUpCddbp(&lookup.request, server);
    if (silent) lookup.request.timeoutMs = kSilenceTimeoutMs;
    lookup.request.discs.push_back(SampleDisc());
    lookup.request.discs.push_back(SampleDisc());
    RunCddbLookup(&lookup.request);
    const plat::HRESULT result = lookup.request.discs[0].result;
    // A reset connection may show up as a reset or as a plain disconnect, so both codes are
    // accepted.
    if (t.result == kNetworkFailure) {
      EXPECT_TRUE(result == static_cast<plat::HRESULT>(plat::WSAECONNRESET) ||
                  result == static_cast<plat::HRESULT>(plat::WSAEDISCON))
          << t.what << ": " << result;
    } else {
      EXPECT_EQ(result, t.result) << t.what << ": " << std::hex << result;
    }
    // A found record, no match and too many matches concern one disc only, and this check passes
    // over them. After the other codes the session cannot be continued, so the second disc must be
    // marked as aborted without being asked about.
    if (result != 0 && result != plat::VLM_E_NO_MATCH && result != plat::E_OUTOFMEMORY) {
      EXPECT_EQ(lookup.request.discs[1].result, plat::E_ABORT) << t.what << ": a failure ends the request";
    }
    // The row is found by its description, so renaming it in the table would silently skip these
    // two checks.
    if (std::string(t.what) == "Latin-1 under proto 6") {
      EXPECT_EQ(TextOf(lookup.request.discs[0], kFieldArtist, 0), "Bj\xc3\xb6rk");
      EXPECT_EQ(TextOf(lookup.request.discs[0], kFieldTitle, 0), "Caf\xc3\xa9");
    }
    if (silent) {
      EXPECT_TRUE(server.stalls().AwaitEndedByPeer()) << t.what << ": the client closed the silent connection";
    }
  }
}

// The smaller count wins. A disc with 5 tracks and a record with 3 gives 3 titles; a disc with 2
// and a record with 4 gives 2, so no title is stored for a track the disc does not have. Neither
// case is an error.
TEST_F(CddbTest, TrackCountDisagreeingWithTheRecord) {
  struct Case {
    plat::UINT discTracks;
    int recordTracks;
    int mapped;
  } cases[] = {{5, 3, 3}, {2, 4, 2}};
  for (const Case& t : cases) {
    CddbCase c;
    c.queryReply = vlmtest::CddbExactReply("rock", 0x7a0b9c0d, "A / B");
    c.readReply = vlmtest::CddbReadReply("rock", 0x7a0b9c0d, vlmtest::CddbSampleRecord(t.recordTracks));
    vlmtest::LineTestServer server(vlmtest::CddbpScript(c));
    Lookup lookup;
    SetUpCddbp(&lookup.request, server);
    lookup.request.discs.push_back(SampleDisc(0x7a0b9c0d, t.discTracks));
    RunCddbLookup(&lookup.request);
    const CddbDisc& disc = lookup.request.discs[0];
    EXPECT_EQ(disc.result, 0);
    int tracks = 0;
    // The comparison adds 1 for each value that holds a track title, whatever its index; the list
    // also contains the album's own fields, so its total count would not do.
    for (plat::UINT i = 0; i < disc.values.count; ++i) tracks += disc.values.items[i].code == kFieldTrack;
    EXPECT_EQ(tracks, t.mapped) << t.discTracks << " tracks on the disc, " << t.recordTracks << " in the record";
  }
}

}  // namespace
