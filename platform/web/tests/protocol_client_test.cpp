// The synchronous protocol client (what tarvik-get and the benchmarks use) against a registered
// fake handler.
#include <gtest/gtest.h>

#include "fake_protocol.h"
#include "plat/web/protocol_client.h"
#include "vlmtest/temp_env.h"

namespace {

using namespace plat;

// Registers the fake for each test and revokes it afterwards, using the cookie that identifies the
// registration.
class ProtocolClientTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    cookie_ = webtest::RegisterFakeProtocol();
    webtest::FakeResources()["/a/b.tkb"] = {"text/html", "<p>hello</p>"};
    // The length of 10 is given because the bytes contain a zero; without it the string would end
    // after 8 bytes. This also checks that the client does not treat content as zero-terminated
    // text.
    webtest::FakeResources()["/a/b.tkb?res=x"] = {"image/png", std::string("\x89PNG\r\n\x1a\n\0\1", 10)};
  }
  void TearDown() override { CoRevokeClassObject(cookie_); }

  DWORD cookie_ = 0;
};

// The empty results cover each way to have no scheme: nothing before the colon, a leading digit, a
// space in the name, no colon, and no text at all.
TEST(UrlScheme, IsTheTextBeforeTheFirstColonWhenItIsAValidName) {
  struct Case {
    const char* url;
    const char* scheme;
  } cases[] = {
      {"tarvik:/home/a.tkb?disc=01", "tarvik"}, {"a+b-c.d:x", "a+b-c.d"}, {"http://x", "http"},
      {":x", ""},                               {"1abc:x", ""},           {"no colon", ""},
      {"spa ce:x", ""},                         {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlScheme(c.url), c.scheme) << c.url;
}

// The two addresses differ only in their query, so this also shows that the query reaches the
// handler.
TEST_F(ProtocolClientTest, FetchGivesTheBytesAndTheMimeTypeTheHandlerReported) {
  struct Case {
    const char* url;
    const char* mime;
    std::string bytes;
  } cases[] = {
      {"fakeproto:/a/b.tkb", "text/html", "<p>hello</p>"},
      {"fakeproto:/a/b.tkb?res=x", "image/png", std::string("\x89PNG\r\n\x1a\n\0\1", 10)},
  };
  for (const Case& c : cases) {
    ProtocolResponse response;
    EXPECT_EQ(FetchProtocolUrl(c.url, &response), S_OK) << c.url;
    EXPECT_EQ(response.result, S_OK) << c.url;
    EXPECT_EQ(response.mimeType, c.mime) << c.url;
    EXPECT_EQ(response.bytes, c.bytes) << c.url;
  }
}

// The handler starts normally here, and the failure comes later from its worker through
// ReportResult.
TEST_F(ProtocolClientTest, AFailureTheHandlerReportsIsTheAnswer) {
  ProtocolResponse response;
  EXPECT_EQ(FetchProtocolUrl("fakeproto:/missing", &response), INET_E_RESOURCE_NOT_FOUND);
  EXPECT_EQ(response.result, INET_E_RESOURCE_NOT_FOUND);
  EXPECT_TRUE(response.bytes.empty());
}

// Three different causes must give one error: a scheme with no key, a key whose CLSID does not
// parse, and text with no scheme.
TEST_F(ProtocolClientTest, SchemesWithoutAUsableRegistrationHaveNoHandler) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "PROTOCOLS\\Handler\\broken", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  const char text[] = "{not a guid}";
  RegSetValueEx(key, "CLSID", REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  RegCloseKey(key);
  for (const char* url : {"nothere:/x", "broken:/x", "no scheme at all"}) {
    ProtocolResponse response;
    EXPECT_EQ(FetchProtocolUrl(url, &response), INET_E_UNKNOWN_PROTOCOL) << url;
  }
}

TEST_F(ProtocolClientTest, AHandlerThatNeverAnswersIsAbortedWhenTheTimeRunsOut) {
  const int abortsBefore = webtest::FakeAborts();
  ProtocolResponse response;
  // The fake's stalled worker never reports, so only the limit of 200 passed here can end the
  // call.
  EXPECT_EQ(FetchProtocolUrl("fakeproto:/a/b.tkb?stall", &response, 200), E_ABORT);
  EXPECT_EQ(webtest::FakeAborts(), abortsBefore + 1);
}

}  // namespace
