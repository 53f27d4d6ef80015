// Transcripts: lines with their direction prefixes in every line-end convention, and whole
// exchanges copied in with their secrets masked and binary answers replaced by a note.
#include <gtest/gtest.h>

#include <cstring>

#include "plat/resources/resources.h"
#include "vlmapi/http_request.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace vlmapi {
namespace {

// The first line end found in the text sets the separator for the whole call, and whatever was
// used is written as CR LF. A final line end closes its line without starting another prefixed
// one; text without one leaves the line open.
TEST(AppendTranscript, LinesGetTheirPrefixAndEndInCrLf) {
  struct Case {
    std::string before;
    const char* text;
    int kind;
    std::string after;
    const char* what;
  } cases[] = {
      {"", "a\r\nb", TRANSCRIPT_SENT, ">| a\r\n>| b", "CR LF lines, the last left open"},
      {"", "a\r\nb", 0, "a\r\nb", "kind 0 adds no prefix"},
      {"", "a\r\nb", 7, "a\r\nb", "an unknown kind adds no prefix"},
      {"", "line\n", TRANSCRIPT_RECEIVED, "<| line\r\n", "one LF line and nothing more"},
      {"", "a\rb\r", TRANSCRIPT_RECEIVED, "<| a\r\n<| b\r\n", "CR alone separates"},
      {"", "a\n\rb\n\r", TRANSCRIPT_SENT, ">| a\r\n>| b\r\n", "LF CR separates"},
      {"", "no break", TRANSCRIPT_RECEIVED, "<| no break", "text without a line end"},
      {"", "a\r\nb\nc", TRANSCRIPT_SENT, ">| a\r\n>| b\nc", "the first line end decides"},
      {"", "\r\n\r\n", TRANSCRIPT_SENT, ">| \r\n>| \r\n", "empty lines keep their prefix"},
      {"<| 200 par", "tial\n", 0, "<| 200 partial\r\n", "a later call finishes an open line"},
      {"kept\r\n", "", TRANSCRIPT_SENT, "kept\r\n", "empty text adds nothing"},
  };
  for (const Case& c : cases) {
    std::string transcript = c.before;
    AppendTranscript(&transcript, c.text, c.kind);
    EXPECT_EQ(transcript, c.after) << c.what;
  }
  AppendTranscript(nullptr, "ignored", 1);  // no transcript: nothing to do, nothing breaks
}

// No request is sent here: the tests fill an HttpRequest by hand and compare what LogHttpExchange
// writes. The language library is loaded once for the suite, because the note for binary answers
// is one of its strings.
class LogExchangeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()) << vlmtest::EnglishLibraryPath(); }
  // A finished request as the engine leaves it (the texts point at test-owned strings).
  static HttpRequest Finished(const char* requestHeaders, const char* responseHeaders,
                              const char* responseBody) {
    // Zeroing the structure first leaves each part a test does not set as null with length 0, and
    // such parts add nothing to the transcript. The fields are not const, hence the casts; the
    // strings may be literals, so they must be neither written to nor freed, and must outlive the
    // request.
    HttpRequest r{};
    r.requestHeaders = const_cast<char*>(requestHeaders);
    r.responseHeaders = const_cast<char*>(responseHeaders);
    r.responseBody = const_cast<char*>(responseBody);
    r.responseLength = responseBody ? static_cast<plat::DWORD>(std::strlen(responseBody)) : 0;
    return r;
  }
  // Starts from an empty transcript, so the result can be compared as a whole.
  static std::string Log(const HttpRequest& r) {
    std::string transcript;
    LogHttpExchange(&transcript, &r);
    return transcript;
  }
};

TEST_F(LogExchangeTest, SectionsComeInOrderWithTheirDirections) {
  HttpRequest r = Finished("GET /q HTTP/1.1\r\nHost: h\r\n\r\n",
                           "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", "210 ok\r\n.\r\n");
  const std::string body = "hello=1";
  // The request only points at the text, so body has to live until Log has run.
  r.body = body.data();
  r.bodyLength = static_cast<plat::DWORD>(body.size());
  // The request body has no line end of its own, yet gets one, so that the reply begins on a new
  // line. The reply's body already ends in CR LF and gets no second one. The blank line that
  // closes each header block is kept with its prefix.
  EXPECT_EQ(Log(r),
            ">| GET /q HTTP/1.1\r\n>| Host: h\r\n>| \r\n"
            ">| hello=1\r\n"
            "<| HTTP/1.1 200 OK\r\n<| Content-Type: text/plain\r\n<| \r\n"
            "<| 210 ok\r\n<| .\r\n");
}

TEST_F(LogExchangeTest, SecretsAreMaskedAndEverythingElseStays) {
  struct Case {
    const char* requestHeaders;
    const char* body;
    std::string expected;
    const char* what;
  } cases[] = {
      {"GET /x?user=ann&password=s3cret&n=1 HTTP/1.1\r\n\r\n", nullptr,
       ">| GET /x?user=ann&password=********&n=1 HTTP/1.1\r\n>| \r\n", "password in the query"},
      {"GET /x?api_key=K1&dbkey=K2&AWSAccessKeyId=K3&Keywords=jazz HTTP/1.1\r\n\r\n", nullptr,
       ">| GET /x?api_key=********&dbkey=********&AWSAccessKeyId=********&Keywords=jazz HTTP/1.1\r\n>| \r\n",
       "keys in the query, search words kept"},
      {"GET http://h:80/x?pwd=1 HTTP/1.1\r\nAuthorization: Basic YW5uOnMzY3JldA==\r\n"
       "Proxy-Authorization: Digest username=\"ann\", response=\"abc\"\r\n\r\n",
       nullptr,
       ">| GET http://h:80/x?pwd=******** HTTP/1.1\r\n>| Authorization: Basic ********\r\n"
       ">| Proxy-Authorization: Digest ********\r\n>| \r\n",
       "credential headers keep their scheme only"},
      {"POST /xml HTTP/1.1\r\nContent-Type: text/xml\r\n\r\n",
       "<Request><Param><Name>login</Name><Value>ann</Value></Param>"
       "<Param><Name>password</Name><Value>s3cret</Value></Param></Request>",
       ">| POST /xml HTTP/1.1\r\n>| Content-Type: text/xml\r\n>| \r\n"
       ">| <Request><Param><Name>login</Name><Value>ann</Value></Param>"
       "<Param><Name>password</Name><Value>********</Value></Param></Request>\r\n",
       "password parameter of an XML body"},
      {"POST /xml HTTP/1.1\r\n\r\n", "<Param><Name>password</Name><Value>never closed",
       ">| POST /xml HTTP/1.1\r\n>| \r\n>| <Param><Name>password</Name><Value>********\r\n",
       "an unclosed value is hidden to the end"},
      {"POST /login HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n",
       "user=ann&password=s3cret&remember=1",
       ">| POST /login HTTP/1.1\r\n>| Content-Type: application/x-www-form-urlencoded\r\n>| \r\n"
       ">| user=ann&password=********&remember=1\r\n",
       "form body"},
      {"POST /login HTTP/1.1\r\nContent-Type:application/x-www-form-urlencoded; charset=UTF-8\r\n\r\n",
       "user=ann&password=s3cret",
       ">| POST /login HTTP/1.1\r\n>| Content-Type:application/x-www-form-urlencoded; charset=UTF-8\r\n>| \r\n"
       ">| user=ann&password=********\r\n",
       "form body labelled without a blank"},
      {"POST /submit HTTP/1.1\r\nContent-Type: text/plain\r\n\r\n", "DTITLE=A / B\r\nTTITLE0=password=1",
       ">| POST /submit HTTP/1.1\r\n>| Content-Type: text/plain\r\n>| \r\n"
       ">| DTITLE=A / B\r\n>| TTITLE0=password=1\r\n",
       "a text body that is no form stays whole"},
  };
  for (const Case& c : cases) {
    HttpRequest r = Finished(c.requestHeaders, nullptr, nullptr);
    // Only requests are under test here, so the response parts stay null and the expected text
    // ends with the request.
    r.body = c.body;
    r.bodyLength = c.body ? static_cast<plat::DWORD>(std::strlen(c.body)) : 0;
    EXPECT_EQ(Log(r), c.expected) << c.what;
  }
}

TEST_F(LogExchangeTest, OnlyTextAnswersAreCopiedWhole) {
  const std::string note = "<| " + plat::LoadString(IDS_TRANSCRIPT_BINARY_DATA);
  // The prefix alone has 3 characters. If the string were missing, the note would be just that
  // prefix, which every received line starts with, and the search below would find it everywhere.
  ASSERT_GT(note.size(), 3u) << "the language library has the note";
  struct Case {
    const char* responseHeaders;
    bool whole;
    const char* what;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n", true, "HTML"},
      {"HTTP/1.1 200 OK\r\ncontent-type: application/json\r\n\r\n", true, "JSON, any case"},
      {"HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n\r\n", false, "a picture"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n", false, "no content type"},
      {"HTTP/1.1 200 OK\r\nContent-Type:text/plain\r\n\r\n", true, "no blank after the colon"},
      {"HTTP/1.1 200 OK\r\nContent-Type:  text/plain; charset=utf-8\r\n\r\n", true, "two blanks"},
      {"HTTP/1.1 200 OK\r\nContent-Type:\tTEXT/xml\r\n\r\n", true, "a tab, the type in capitals"},
      {"HTTP/1.1 200 OK\r\nContent-Type: application/json;charset=utf-8\r\n\r\n", true, "JSON with a charset"},
      {"HTTP/1.1 200 OK\r\nX-Content-Type: text/plain\r\nContent-Type: image/png\r\n\r\n", false,
       "another header that ends in the name"},
      {"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nX-Note: content-type: text/x\r\n\r\n",
       false, "the words inside another header's value"},
      {nullptr, true, "no headers at all"},
  };
  for (const Case& c : cases) {
    HttpRequest r = Finished(nullptr, c.responseHeaders, "BODY");
    const std::string log = Log(r);
    // Body and note exclude each other: exactly one of the two must appear, so an answer can
    // neither be dropped silently nor be copied beside its own note.
    EXPECT_EQ(log.find("<| BODY") != std::string::npos, c.whole) << c.what << "\n" << log;
    EXPECT_EQ(log.find(note) != std::string::npos, !c.whole) << c.what << "\n" << log;
  }
}

}  // namespace
}  // namespace vlmapi
