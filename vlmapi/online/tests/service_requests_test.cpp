// Requests to the collection service against the scripted service on 127.0.0.1: envelopes,
// multipart covers, replies, error codes and texts, the host setting and the service's faults.
#include "vlmapi/service_requests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "collection_server.h"
#include "plat/com/hresult.h"
#include "plat/net/net_errors.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/win32_errors.h"
#include "random_sources.h"
#include "vlmapi/service_host.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using vlmapi::ServerAlbumList;
using vlmapi::ServiceCover;
using vlmapi::ServiceCoverArray;
using vlmapi::ServiceParamArray;
using vlmapi::ServiceRequestExtra;

// Each test gets its own scripted service, and SetUp points the module's host setting at it before
// the first request. Post sends through that setting, so a request ends up in server_, which keeps
// what it received for the test to compare, while the client's own record of the exchange goes to
// transcript_. Host and limits are not members of the fixture but settings that outlive it, which
// is why TearDown has to put both back.
class ServiceRequestTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    // SetServiceHost returns the length of the host plus one for the terminator, and 0 when it
    // refuses, so a result above 0 proves that the setting took hold. Were it refused, each later
    // Post would fail for a reason that has nothing to do with the test.
    ASSERT_GT(vlmapi::SetServiceHost(server_.Host().c_str()), 0);
    vlmapi::SetServiceLimits({2000, 2000, 0});
  }
  void TearDown() override {
    // A null host restores the default. Without this the next user of the setting would still aim
    // at the port of a server that is destroyed together with this fixture.
    vlmapi::SetServiceHost(nullptr);
    vlmapi::SetServiceLimits({});
  }

  // All calls share transcript_, which the tests of masking and of covers read afterwards. Covers
  // do not go through here: they need PostServiceRequestWithCovers.
  plat::HRESULT Post(const char* command, const ServiceParamArray* params, ServiceParamArray* reply = nullptr,
                     const ServiceRequestExtra* extra = nullptr) {
    return vlmapi::PostServiceRequest(command, params, reply, nullptr, "Velmorin 1.0", &transcript_, extra);
  }

  // Every envelope the service received was well-formed and every multipart body sound.
  void ExpectOnlySoundRequests() {
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(server_.problems().empty()) << server_.problems().front();
    for (const auto& e : server_.envelopes()) EXPECT_TRUE(vlmtest::IsWellFormedXml(e.envelope)) << e.envelope;
  }

  vlmtest::CollectionTestServer server_;
  std::string transcript_;
};

// Builds the envelope without sending it, so the exact text can be compared. The function returns
// a value, which rules out the ASSERT macros; on failure it records the error and hands back
// whatever was written so far.
std::string BuildEnvelope(const char* command, const ServiceParamArray* params, const ServiceRequestExtra* extra = nullptr) {
  std::string envelope;
  plat::HRESULT error = 0;
  EXPECT_TRUE(vlmapi::BuildServiceEnvelope(command, params, extra, &envelope, &error));
  return envelope;
}

TEST_F(ServiceRequestTest, EnvelopesHoldTheCommandAndOneLinePerParameter) {
  // Null parameters leave out the Params element altogether, rather than writing an empty one.
  EXPECT_EQ(BuildEnvelope("list", nullptr),
            "<Envelope>\n <Request>\n  <Command>list</Command>\n </Request>\n</Envelope>\n");
  const ServiceParamArray one = {{"a", "b"}};
  EXPECT_EQ(BuildEnvelope("login", &one),
            "<Envelope>\n <Request>\n  <Command>login</Command>\n  <Params>\n"
            "   <Param><Name>a</Name><Value>b</Value></Param>\n  </Params>\n </Request>\n</Envelope>\n");
}

TEST_F(ServiceRequestTest, NamesAndValuesAreEscapedSoTheServiceReadsThemBack) {
  // Markup characters are tried in a value and in a name, since both are written into the XML. The
  // control character \x01 cannot appear in an XML 1.0 document even as a reference, so it has to
  // be dropped: the note comes back as the quoted word and its trailing blank.
  const ServiceParamArray params = {{"user", "Tom & Jerry <tj>"}, {"note", "\"quoted\" \x01"}, {"a<b", "1"}};
  ServiceParamArray reply;
  ASSERT_EQ(Post("login", &params, &reply), 0);
  ExpectOnlySoundRequests();
  const auto envelopes = server_.envelopes();
  ASSERT_EQ(envelopes.size(), 1u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"user", "Tom & Jerry <tj>"}, {"note", "\"quoted\" "}, {"a<b", "1"}};
  EXPECT_EQ(envelopes[0].params, expected);
  EXPECT_EQ(envelopes[0].command, "login");
}

TEST_F(ServiceRequestTest, APutCarriesTheChunkDocumentAfterItsDeclaration) {
  const auto chunk = env_.path("chunk.xml");
  // An XML declaration is allowed only at the very start of a document. Copied into the middle of
  // the envelope it would make the whole request malformed, so the payload must begin with the
  // Collection element.
  vlmtest::WriteFile(chunk, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Collection Version=\"2\">\n\t<Albums>\n"
                            "\t\t<Added>\n\t\t\t<Album ID=\"0123456789ABCDEF\" Modified=\"5F000001\"/>\n"
                            "\t\t</Added>\n\t</Albums>\n</Collection>\n");
  const std::string path = chunk.string();
  ServiceRequestExtra extra;
  extra.payloadPath = &path;
  const std::string envelope = BuildEnvelope("put", nullptr, &extra);
  // The two searches pin both seams: nothing stands between the Payload tag and the document's
  // root element, and the closing tags follow the root's end in the right order.
  EXPECT_NE(envelope.find("  <Payload>\n<Collection Version=\"2\">"), std::string::npos) << envelope;
  EXPECT_NE(envelope.find("</Collection>\n  </Payload>\n </Request>"), std::string::npos) << envelope;

  ASSERT_EQ(Post("put", nullptr, nullptr, &extra), 0);
  ExpectOnlySoundRequests();
  EXPECT_EQ(server_.AlbumIds(), std::vector<std::string>{"0123456789ABCDEF"});
  // The Modified attribute is hexadecimal without a prefix: "5F000001" arrives as 0x5F000001.
  EXPECT_EQ(server_.Albums().at("0123456789ABCDEF").modified, 0x5F000001u);
}

TEST_F(ServiceRequestTest, AnUnreadablePayloadFileSendsNothing) {
  // The path lies in the test's own folder and is never created. The result is the plain Win32
  // code cast to HRESULT, not one wrapped with a facility, so callers have to compare it in that
  // form. The empty request list shows that the file is read before anything is sent.
  const std::string missing = env_.path("gone.xml").string();
  ServiceRequestExtra extra;
  extra.payloadPath = &missing;
  EXPECT_EQ(Post("put", nullptr, nullptr, &extra), static_cast<plat::HRESULT>(plat::ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ServiceRequestTest, CoversTravelAsPartsWhoseHashesMatchTheirBytes) {
  // Bytes that look like a JPEG and hold every byte value, line ends and dashes included.
  std::vector<std::string> pictures;
  for (int i = 0; i < 3; ++i) {
    std::string bytes = "\xFF\xD8\xFF\xE0";
    // The factor i + 3 gives each picture its own byte sequence: b = 1 yields 3, 4 and 5 in turn.
    // As b = 0 yields a zero byte, code that treated a picture as a C string would cut it short.
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>((b * (i + 3)) & 0xFF);
    // Line ends followed by dashes resemble the start of a multipart delimiter, so a split on
    // anything less than the full boundary would break the picture here.
    bytes += "\r\n--\n--" + std::to_string(i) + "\xFF\xD9";
    pictures.push_back(bytes);
  }
  const char* ids[] = {"00000000000000A1", "00000000000000A2", "00000000000000A3"};
  ServiceCoverArray covers;
  // A cover entry holds a pointer to the picture's bytes, not a copy. The pictures are therefore
  // complete before the first pointer is taken, and must stay unchanged until the request has
  // returned. The albums are put on the service first because their cover hashes are read back
  // below.
  for (int i = 0; i < 3; ++i) {
    server_.PutAlbum({ids[i], 1, 0, 0, "", ""});
    covers.push_back({reinterpret_cast<const plat::BYTE*>(pictures[i].data()),
                      static_cast<plat::DWORD>(pictures[i].size()), ids[i]});
  }
  ServiceRequestExtra extra;
  extra.covers = &covers;
  ASSERT_EQ(vlmapi::PostServiceRequestWithCovers("cover", nullptr, nullptr, nullptr, "Velmorin 1.0", &transcript_, &extra), 0);
  ExpectOnlySoundRequests();

  const auto envelopes = server_.envelopes();
  ASSERT_EQ(envelopes.size(), 1u);
  ASSERT_TRUE(envelopes[0].multipart);
  ASSERT_EQ(envelopes[0].covers.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const auto& cover = envelopes[0].covers[i];
    // Attachments are numbered from 1 in the order of the covers array, so index 0 travels as
    // "file1". Hash, bytes and album id are all compared per index, which would reveal covers that
    // were swapped between albums.
    EXPECT_EQ(cover.attachment, "file" + std::to_string(i + 1));
    EXPECT_EQ(cover.bytes, pictures[i]);
    EXPECT_EQ(cover.hash, vlmtest::Md5Hex(pictures[i]));
    EXPECT_TRUE(cover.hashMatches);
    EXPECT_EQ(cover.albumId, ids[i]);
    EXPECT_EQ(server_.Albums().at(ids[i]).coverHash, cover.hash);
  }
  const std::string head = server_.requests().at(0).Header("Content-Type");
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the header begins with this text.
  EXPECT_EQ(head.rfind("multipart/form-data, boundary=", 0), 0u) << head;

  // The transcript names the parts but shows the stand-in text in place of the pictures.
  const std::string standIn = plat::LoadString(vlmapi::IDS_SERVICE_BINARY_PART);
  ASSERT_FALSE(standIn.empty());
  std::size_t shown = 0;
  for (auto at = transcript_.find(standIn); at != std::string::npos; at = transcript_.find(standIn, at + 1)) ++shown;
  EXPECT_EQ(shown, 3u);
  EXPECT_EQ(transcript_.find("\xFF\xD8\xFF\xE0"), std::string::npos);
  EXPECT_NE(transcript_.find("name=\"file3\""), std::string::npos);
}

TEST_F(ServiceRequestTest, ThePasswordIsMaskedInTheTranscriptWhateverItHolds) {
  // The value imitates the end of its own element and the start of another parameter. Masking that
  // stopped at the first closing tag of the raw text would leave the rest of the password
  // readable.
  const std::string secret = "p</Value></Param><Param><Name>x</Name><Value>&amp;";
  const ServiceParamArray params = {{"user", "tom"}, {"password", secret}};
  ASSERT_EQ(Post("login", &params), 0);
  EXPECT_NE(transcript_.find("<Name>password</Name><Value>********</Value>"), std::string::npos) << transcript_;
  // In the envelope the password is escaped: its start "p<" becomes "p&lt;" and its final "&amp;"
  // becomes "&amp;amp;". The two searches thus look for leftovers from either end of the secret.
  EXPECT_EQ(transcript_.find("p&lt;"), std::string::npos) << transcript_;
  EXPECT_EQ(transcript_.find("&amp;amp;"), std::string::npos) << transcript_;
  EXPECT_NE(transcript_.find("<Value>tom</Value>"), std::string::npos);
  // The service still got the password as it was.
  EXPECT_EQ(server_.envelopes().at(0).params.at(1).second, secret);
  // The note of the host comes first.
  EXPECT_EQ(transcript_.rfind(plat::FillStringMarker(plat::LoadString(vlmapi::IDS_SERVICE_CONNECTING), server_.Host()), 0), 0u);
}

TEST_F(ServiceRequestTest, ReplyParametersWithANameAndAValueAreHandedBack) {
  // Four parameters go out and two come back: the one without a value and the one without a name
  // are dropped while the reply is read. A caller therefore cannot tell an empty value from a
  // missing one.
  server_.SetReplyParams({{"token", "T1"}, {"empty", ""}, {"", "nameless"}, {"count", "3"}});
  ServiceParamArray reply;
  ASSERT_EQ(Post("login", nullptr, &reply), 0);
  ASSERT_EQ(reply.size(), 2u);
  std::string value;
  EXPECT_TRUE(vlmapi::FindServiceParam(&reply, "token", &value));
  EXPECT_EQ(value, "T1");
  EXPECT_TRUE(vlmapi::FindServiceParam(&reply, "count", &value));
  EXPECT_EQ(value, "3");
  // Names are compared with regard to case, so "Token" does not find "token".
  EXPECT_FALSE(vlmapi::FindServiceParam(&reply, "Token", &value));
  EXPECT_FALSE(vlmapi::FindServiceParam(&reply, "empty", &value));
}

TEST_F(ServiceRequestTest, TheListReplyFillsTheAlbumList) {
  // The values after the id are the modified, played and rated times and the cover hash, as the
  // checks below show. The ids differ in letter case on purpose: each must come back exactly as
  // stored.
  server_.PutAlbum({"00000000000000B2", 0x5F000002, 0x10, 0x20, std::string(32, 'a'), ""});
  server_.PutAlbum({"00000000000000b1", 1, 0, 0, "", ""});
  ServerAlbumList list;
  ServiceRequestExtra extra;
  extra.albumList = &list;
  ASSERT_EQ(Post("list", nullptr, nullptr, &extra), 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(list[0].id, "00000000000000B2");
  EXPECT_EQ(list[0].modified, 0x5F000002u);
  EXPECT_EQ(list[0].played, 0x10u);
  EXPECT_EQ(list[0].rated, 0x20u);
  EXPECT_EQ(std::string(list[0].coverHash), std::string(32, 'a'));
  EXPECT_STREQ(list[1].id, "00000000000000b1");
  EXPECT_STREQ(list[1].coverHash, "");
  EXPECT_EQ(list[1].seen, 0);
}

// One Album element and what must become of it. The fields modified and coverHash count only when
// entries is 1, since a skipped album leaves nothing to compare.
struct ListCase {
  const char* what;
  std::string album;  // one Album element
  std::size_t entries;
  plat::DWORD modified;
  std::string coverHash;
};

TEST_F(ServiceRequestTest, ListEntriesWithBadIdsAreSkippedAndBadTimesRead0) {
  const std::string hash(32, 'F');
  // An id must have exactly 16 hex digits in either case, or the entry is dropped. A bad time or
  // hash costs only that field: the album stays, with 0 or an empty hash. "+000ABCD" has the right
  // length of 8, so counting characters is not enough; a lenient number parser would accept the
  // sign and read 0xABCD.
  const ListCase cases[] = {
      {"a sound entry", "<Album ID=\"0123456789abcdef\" Modified=\"0000ABCD\" CoverHash=\"" + hash + "\"/>", 1, 0xABCD, hash},
      {"an id of 15 digits", "<Album ID=\"0123456789ABCDE\"/>", 0, 0, ""},
      {"an id of 17 digits", "<Album ID=\"0123456789ABCDEF0\"/>", 0, 0, ""},
      {"an id with a non-hex letter", "<Album ID=\"0123456789ABCDEG\"/>", 0, 0, ""},
      {"a modified time of 7 digits", "<Album ID=\"0123456789ABCDEF\" Modified=\"000ABCD\"/>", 1, 0, ""},
      {"a modified time with a sign", "<Album ID=\"0123456789ABCDEF\" Modified=\"+000ABCD\"/>", 1, 0, ""},
      {"a cover hash of 31 digits", "<Album ID=\"0123456789ABCDEF\" CoverHash=\"" + hash.substr(1) + "\"/>", 1, 0, ""},
  };
  for (const ListCase& c : cases) {
    // The reply is parsed directly, without the server, so that malformed entries can be written
    // by hand. Skipping an entry is no error: the result is 0 even when no album is left.
    const std::string body = "<Envelope><Response><Payload><Collection><Albums><All>" + c.album +
                             "</All></Albums></Collection></Payload></Response></Envelope>";
    ServerAlbumList list;
    ServiceRequestExtra extra;
    extra.albumList = &list;
    EXPECT_EQ(vlmapi::ParseServiceReply(body, "list", nullptr, &extra), 0) << c.what;
    ASSERT_EQ(list.size(), c.entries) << c.what;
    if (c.entries == 0) continue;
    EXPECT_EQ(list[0].modified, c.modified) << c.what;
    EXPECT_EQ(std::string(list[0].coverHash), c.coverHash) << c.what;
  }
  ServerAlbumList list;
  ServiceRequestExtra extra;
  extra.albumList = &list;
  // A reply without a payload gives three different results. With a list to fill it is S_FALSE, so
  // a caller that tests only for failure takes it for success. Without a list the "list" command
  // is a misuse and gives E_UNEXPECTED. "List" is not that command, as case matters, so it needs
  // no list and gives 0.
  EXPECT_EQ(vlmapi::ParseServiceReply("<Envelope><Response/></Envelope>", "list", nullptr, &extra), plat::S_FALSE);
  EXPECT_EQ(vlmapi::ParseServiceReply("<Envelope><Response/></Envelope>", "list", nullptr, nullptr), plat::E_UNEXPECTED);
  EXPECT_EQ(vlmapi::ParseServiceReply("<Envelope><Response/></Envelope>", "List", nullptr, nullptr), 0);
}

// One scripted fault and the outcome it must have. Where the exact code is left open, expected is
// 0 and the loop demands something that is neither 0 nor S_FALSE, since S_FALSE would not count as
// a failure.
struct FaultCase {
  const char* what;
  vlmtest::CollectionFaultSpec fault;
  plat::HRESULT expected;    // 0: any failure
  std::string errorText;     // the error text afterwards ("" : none)
};

TEST_F(ServiceRequestTest, EachFaultOfTheServiceEndsTheRequestWithItsCodeAndKeepsTheListAsItWas) {
  ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  const std::string code17 = plat::FormatPlaceholders(plat::LoadString(vlmapi::IDS_SERVICE_ERROR_CODE), "17");
  ASSERT_NE(code17.find("17"), std::string::npos) << "string 6101 is missing from the language library";
  // A description from the service wins over its code: the row with both expects the description,
  // with its ampersand unescaped, not the text for 17. Code 0 without a description is still an
  // error but leaves no text. Faults of transport, status or syntax leave no text either, so
  // callers must be ready for a failure without one.
  const FaultCase cases[] = {
      {"error code 17", {vlmtest::CollectionFault::ErrorCode, 17, "", 0}, vlmapi::VLM_E_SERVICE_ERROR, code17},
      {"error code 3", {vlmtest::CollectionFault::ErrorCode, 3, "", 0}, vlmapi::VLM_E_SERVICE_ERROR,
       plat::FormatPlaceholders(plat::LoadString(vlmapi::IDS_SERVICE_ERROR_CODE), "3")},
      {"error code 0 without text", {vlmtest::CollectionFault::ErrorCode, 0, "", 0}, vlmapi::VLM_E_SERVICE_ERROR, ""},
      {"an error with a description", {vlmtest::CollectionFault::ErrorText, 17, "Wrong password & login", 0},
       vlmapi::VLM_E_SERVICE_ERROR, "Wrong password & login"},
      {"a reply that is not XML", {vlmtest::CollectionFault::MalformedXml, 0, "", 0}, plat::E_FAIL, ""},
      {"HTTP status 500", {vlmtest::CollectionFault::HttpStatus, 0, "", 0}, vlmapi::VLM_E_SERVICE_HTTP_STATUS, ""},
      {"a stall", {vlmtest::CollectionFault::Stall, 0, "", 0}, static_cast<plat::HRESULT>(plat::ERROR_INTERNET_TIMEOUT), ""},
      {"a reset mid-reply", {vlmtest::CollectionFault::Reset, 0, "", 0}, 0, ""},
      {"an oversized reply", {vlmtest::CollectionFault::Oversized, 0, "", 2u * 1024u * 1024u}, 0, ""},
  };
  // The limits are tightened for this test alone: the oversized reply of 2 MiB is twice the 1 MiB
  // allowed, and the stalled one has to end in a timeout. TearDown puts the defaults back.
  vlmapi::SetServiceLimits({2000, 700, 1024 * 1024});
  for (const FaultCase& c : cases) {
    server_.SetFault(c.fault);
    // The list starts with one blank entry while the service holds no albums. A request that
    // cleared or refilled the list before it failed would change its size from 1.
    ServerAlbumList list(1);
    ServiceParamArray reply;
    ServiceRequestExtra extra;
    extra.albumList = &list;
    const plat::HRESULT result = Post("list", nullptr, &reply, &extra);
    if (c.expected != 0) {
      EXPECT_EQ(result, c.expected) << c.what << ": " << std::hex << result;
    } else {
      EXPECT_NE(result, 0) << c.what;
      EXPECT_NE(result, plat::S_FALSE) << c.what;
    }
    EXPECT_EQ(list.size(), 1u) << c.what;
    EXPECT_TRUE(reply.empty()) << c.what;
    // The text belongs to the latest request, so it is read before the next one starts. Null means
    // that there is none and is turned into an empty string to match the table.
    const char* text = vlmapi::GetServiceErrorText();
    EXPECT_EQ(text ? std::string(text) : std::string(), c.errorText) << c.what;
  }
  EXPECT_EQ(code17, "The collection service reported error 17.");
  // The next request clears the error text.
  server_.ClearFault();
  ASSERT_EQ(Post("login", nullptr), 0);
  EXPECT_EQ(vlmapi::GetServiceErrorText(), nullptr);
  ExpectOnlySoundRequests();
}

TEST_F(ServiceRequestTest, AFailedPutChangesNothingOnTheService) {
  server_.PutAlbum({"00000000000000C1", 1, 0, 0, "", ""});
  const auto chunk = env_.path("chunk.xml");
  // The chunk adds C2 and deletes C1, so a put applied only in part would show up in the album
  // ids. After the error C1 alone is there, and sending the same file again leaves C2 alone: a
  // failed chunk can simply be repeated.
  vlmtest::WriteFile(chunk, "<?xml version=\"1.0\"?>\n<Collection><Albums><Added><Album ID=\"00000000000000C2\"/></Added>"
                            "<Deleted><Album ID=\"00000000000000C1\"/></Deleted></Albums></Collection>\n");
  const std::string path = chunk.string();
  ServiceRequestExtra extra;
  extra.payloadPath = &path;
  server_.SetFault({vlmtest::CollectionFault::ErrorCode, 17, "", 0});
  EXPECT_EQ(Post("put", nullptr, nullptr, &extra), vlmapi::VLM_E_SERVICE_ERROR);
  EXPECT_EQ(server_.AlbumIds(), std::vector<std::string>{"00000000000000C1"});
  server_.ClearFault();
  EXPECT_EQ(Post("put", nullptr, nullptr, &extra), 0);
  EXPECT_EQ(server_.AlbumIds(), std::vector<std::string>{"00000000000000C2"});
}

// The result is the length plus one, or 0. As 0 stands both for a refusal and for a return to the
// default, inUse is needed to tell them apart: it is empty after a refusal.
struct HostCase {
  const char* what;
  std::string host;
  int result;
  std::string inUse;
};

TEST_F(ServiceRequestTest, AHostThatDoesNotFitIsRefusedNeverCut) {
  const std::string longest(31, 'h');
  const HostCase cases[] = {
      {"an empty host restores the default", "", 0, vlmapi::kDefaultServiceHost},
      {"host and port", "127.0.0.1:8080", 15, "127.0.0.1:8080"},
      {"31 characters fit", longest, 32, longest},
      {"32 characters are refused", longest + "h", 0, ""},
      {"a path is no host", "example.org/evil", 0, ""},
      {"a port out of range", "example.org:65536", 0, ""},
      {"user information", "me@example.org", 0, ""},
      {"https with a port", "https://example.org:8443", 25, "https://example.org:8443"},
  };
  for (const HostCase& c : cases) {
    EXPECT_EQ(vlmapi::SetServiceHost(c.host.c_str()), c.result) << c.what;
    EXPECT_EQ(vlmapi::GetServiceHost(), c.inUse) << c.what;
  }
  // While a refused host is set nothing goes anywhere, not even to the default host.
  vlmapi::SetServiceHost(("127.0.0.1:" + std::to_string(server_.port()) + "/xml/../").c_str());
  EXPECT_EQ(Post("list", nullptr), static_cast<plat::HRESULT>(plat::ERROR_INTERNET_INVALID_URL));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(vlmapi::SetServiceHost(nullptr), 0);
  EXPECT_EQ(vlmapi::GetServiceHost(), vlmapi::kDefaultServiceHost);
}

TEST_F(ServiceRequestTest, HostsSplitIntoNamePortAndScheme) {
  // Without a port the scheme decides: 80 for none, 443 for https. A single trailing slash is
  // accepted, whereas a path behind it is refused in the host setting.
  vlmapi::ServiceEndpoint e;
  ASSERT_TRUE(vlmapi::ParseServiceHost("example.org", &e));
  EXPECT_EQ(e.host, "example.org");
  EXPECT_EQ(e.port, 80);
  EXPECT_FALSE(e.secure);
  ASSERT_TRUE(vlmapi::ParseServiceHost("https://example.org/", &e));
  EXPECT_EQ(e.port, 443);
  EXPECT_TRUE(e.secure);
  ASSERT_TRUE(vlmapi::ParseServiceHost("http://127.0.0.1:1", &e));
  EXPECT_EQ(e.host, "127.0.0.1");
  EXPECT_EQ(e.port, 1);
  // Passing a null endpoint checks the host without splitting it. The list covers a missing name,
  // an empty, zero or non-numeric port, and a blank within the name.
  for (const char* bad : {"", ":80", "example.org:", "example.org:0", "exa mple.org", "https://", "a:b"})
    EXPECT_FALSE(vlmapi::ParseServiceHost(bad, nullptr)) << bad;
}

TEST(ServiceRequestHttps, AnHttpsHostIsSpokenToOverTlsAndItsCertificateChecked) {
  vlmtest::TempEnv env;
  vlmtest::CollectionTestServer server(vlmtest::TlsIdentity{});
  ASSERT_GT(vlmapi::SetServiceHost(("https://" + server.Host()).c_str()), 0);
  // The test service's certificate is its own, which no system trusts: the request must fail
  // in the handshake, not fall back to plain HTTP.
  const plat::HRESULT result = vlmapi::PostServiceRequest("list", nullptr, nullptr, nullptr, "", nullptr, nullptr);
  EXPECT_NE(result, 0);
  // The server notes the refused handshake on its own thread.
  for (int i = 0; i < 400 && server.failedHandshakes() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(server.failedHandshakes(), 1) << std::hex << result;
  EXPECT_TRUE(server.requests().empty());
  // This test runs outside the fixture, so no TearDown restores the host for it.
  vlmapi::SetServiceHost(nullptr);
}

// A boundary must only be absent from the parts; with a random source that fails or repeats
// itself one is still found, and found at once.
TEST(ServiceMultipart, ABoundaryIsFoundWhateverTheRandomSourceDoes) {
  // The text already holds three candidates of 16 digits: A7 repeated, zero and one. A fallback
  // that counted up from zero would collide twice before it found a free value, so a single retry
  // is not enough.
  const std::string text = "--A7A7A7A7A7A7A7A7\r\n0000000000000000 0000000000000001 body";
  struct Case {
    const char* what;
    vlmapi::RandomSource source;
  } cases[] = {
      {"the system's source", nullptr},
      {"no random bytes", apitest::NoRandomBytes},
      {"bytes the text already holds, every time", apitest::SameBytesEveryTime},
  };
  for (const Case& c : cases) {
    // The scope is declared inside the loop, so it is destroyed before the next source gets its
    // turn.
    apitest::RandomSourceScope scope(c.source);
    const std::string boundary = vlmapi::MakeMultipartBoundary(text);
    ASSERT_EQ(boundary.size(), 16u) << c.what;
    for (char ch : boundary) EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F')) << c.what << boundary;
    EXPECT_EQ(text.find(boundary), std::string::npos) << c.what << ": " << boundary;
  }
}

TEST(ServiceOnlineIds, NewIdsAre16UpperCaseHexDigitsAndDiffer) {
  std::string a;
  std::string b;
  vlmapi::MakeNewOnlineId(&a);
  vlmapi::MakeNewOnlineId(&b);
  // The list parser skips ids that are not exactly 16 hex digits, so an album with an id of any
  // other length would vanish from the next list.
  ASSERT_EQ(a.size(), 16u);
  for (char c : a) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << a;
  EXPECT_NE(a, b);
}

}  // namespace
