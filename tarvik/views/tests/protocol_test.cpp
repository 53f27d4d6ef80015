// The "tarvik:" protocol object: what its sink hears and when, reading, locking, aborting, the
// thread rule, the error page, and which requests open the catalog file.
#include <thread>

#include "plat/resources/resources.h"
#include "protocol_fixture.h"
#include "views/html_escape.h"

namespace {

using namespace plat;
using namespace protocoltest;
using tarvik::CProtocolImpl;

// Adds a switched start to the shared catalog fixture. The tests pair a protocol object with a
// RecordingSink, start a request and wait for its result before reading, because the response is
// produced on a worker. The fixture's TearDown waits for the workers before it closes the catalog,
// so a worker left blocked by a test shows up there.
class ProtocolTest : public ProtocolCatalogTest {
 protected:
  // Starts a request the way a client that wants Continue does (no PI_FORCE_ASYNC): nothing runs
  // until Continue.
  void StartSwitched(CProtocolImpl* protocol, RecordingSink* sink, const std::string& url) {
    // The wide string dies when this helper returns, while the request goes on later in Continue.
    // Callers therefore depend on Start not needing the pointer after it returns.
    const std::u16string wide = Utf8ToUtf16(url);
    // A failed ASSERT leaves this helper but not the calling test, which would run on with a
    // request that never started.
    ASSERT_EQ(protocol->Start(wide.c_str(), sink, nullptr, 0, 0), S_OK);
  }
};

TEST_F(ProtocolTest, StartWithParseOnlyAnswersWithoutTouchingTheSink) {
  auto protocol = CProtocolImpl::Make();
  auto sink = RecordingSink::Make();
  const std::u16string url = Utf8ToUtf16(Url("disc=0A1B2C3D"));
  // With PI_PARSE_URL the return value is the whole answer: no sink call and no worker.
  EXPECT_EQ(protocol->Start(url.c_str(), sink.Get(), nullptr, PI_PARSE_URL, 0), S_OK);
  EXPECT_TRUE(sink->Events().empty());
  EXPECT_FALSE(protocol->HasWorker());
}

TEST_F(ProtocolTest, AnAddressThatDoesNotParseIsReportedToTheSinkAndReturned) {
  // Each code is expected twice, as the return value of Start and as the one result the sink
  // hears.
  struct Case {
    std::string url;
    HRESULT code;
    const char* what;
  } cases[] = {
      {"tarvik:", INET_E_INVALID_URL, "nothing after the prefix"},
      {Url("home"), INET_E_INVALID_URL, "a key without ="},
      {Url("disc=0A1B2C3"), INET_E_INVALID_REQUEST, "an id of seven digits"},
      {Url("home=1&disc=0A1B2C3D"), INET_E_INVALID_REQUEST, "keys that name no kind"},
      {Url("track=0&disc=0A1B2C3D"), INET_E_INVALID_REQUEST, "track 0"},
      {"http://example.org/", INET_E_DEFAULT_ACTION, "another scheme"},
  };
  // A new object and a new sink for each case keep the event list down to what that one address
  // caused.
  for (const Case& c : cases) {
    auto protocol = CProtocolImpl::Make();
    auto sink = RecordingSink::Make();
    const std::u16string url = Utf8ToUtf16(c.url);
    EXPECT_EQ(protocol->Start(url.c_str(), sink.Get(), nullptr, PI_FORCE_ASYNC, 0), c.code) << c.what;
    char code[16];
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(c.code));
    // The whole list is compared, so a progress or data call before the refusal fails too. For
    // "tarvik:" the one entry is "Result 800C0002".
    EXPECT_EQ(sink->Events(), std::vector<std::string>{std::string("Result ") + code}) << c.what;
    EXPECT_FALSE(protocol->HasWorker()) << c.what;
  }
}

TEST_F(ProtocolTest, ACompleteResponseArrivesAsMimeTypeOneDataCallAndResult) {
  auto protocol = CProtocolImpl::Make();
  auto sink = RecordingSink::Make();
  const std::u16string url = Utf8ToUtf16(Url("res=fullstar"));
  ASSERT_EQ(protocol->Start(url.c_str(), sink.Get(), nullptr, PI_FORCE_ASYNC, 0), S_OK);
  // ReadAllFrom stops at any answer other than S_OK, E_PENDING included, so reading before the
  // result could give a short or empty string.
  ASSERT_TRUE(sink->WaitForResult());
  const std::string bytes = ReadAllFrom(protocol.Get());
  // The data call must announce exactly as many bytes as Read then delivered. Its flags are 1 + 4
  // + 8 = 13. No "Switch" is expected, since PI_FORCE_ASYNC starts the work without a Continue
  // from the client.
  const std::vector<std::string> expected = {
      "Progress 1 " + catalogPath_,
      "Progress 2 " + catalogPath_,
      "Progress 11 " + catalogPath_,
      "Progress 22 image/png",
      "Data 13 " + std::to_string(bytes.size()),  // first | last | fully available = 0x0D
      "Result 00000000",
  };
  EXPECT_EQ(sink->Events(), expected);
  EXPECT_EQ(ImageOf(bytes).size(), QSize(15, 15));
}

TEST_F(ProtocolTest, ReadIsPendingBeforeTheDataAndFalseAfterTheLastByte) {
  auto protocol = CProtocolImpl::Make();
  auto sink = RecordingSink::Make();
  // Without PI_FORCE_ASYNC the request stays parked after "Switch", which makes the pending state
  // below certain instead of a race with a worker.
  StartSwitched(protocol.Get(), sink.Get(), Url("res=nostar"));
  EXPECT_EQ(sink->Events(), std::vector<std::string>{"Switch"});
  char buffer[8];
  // Starts at 99 so that the zero checked below proves that Read wrote the count itself, even when
  // it has no data.
  ULONG read = 99;
  EXPECT_EQ(protocol->Read(buffer, sizeof buffer, &read), E_PENDING);
  EXPECT_EQ(read, 0u);

  PROTOCOLDATA data{0, 0, nullptr, 0};
  ASSERT_EQ(protocol->Continue(&data), S_OK);
  ASSERT_TRUE(sink->WaitForResult());
  std::string bytes;
  while (protocol->Read(buffer, sizeof buffer, &read) == S_OK) bytes.append(buffer, read);
  // A PNG file starts with one non-letter byte followed by the letters "PNG", hence the offset of
  // 1. The signature alone fills the 8-byte buffer, so the loop above needs several reads and must
  // carry on from where the last one stopped.
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  // The end is stable: the loop has already met it once, and asking again gives the same answer
  // and a count of zero.
  EXPECT_EQ(protocol->Read(buffer, sizeof buffer, &read), S_FALSE);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(protocol->Continue(nullptr), E_INVALIDARG);
}

TEST_F(ProtocolTest, TerminateWhileLockedKeepsTheDataUntilUnlock) {
  auto protocol = CProtocolImpl::Make();
  auto sink = RecordingSink::Make();
  const std::u16string url = Utf8ToUtf16(Url("res=fullstar"));
  ASSERT_EQ(protocol->Start(url.c_str(), sink.Get(), nullptr, PI_FORCE_ASYNC, 0), S_OK);
  ASSERT_TRUE(sink->WaitForResult());
  // The lock has to be taken before Terminate, which otherwise frees the data, as the next test
  // shows.
  ASSERT_EQ(protocol->LockRequest(0), S_OK);
  ASSERT_EQ(protocol->Terminate(0), S_OK);
  // Nothing was read before Terminate, so the full response must still be there from its first
  // byte.
  EXPECT_EQ(ReadAllFrom(protocol.Get()).substr(1, 3), "PNG");
  ASSERT_EQ(protocol->UnlockRequest(), S_OK);
  char buffer[8];
  ULONG read = 0;
  EXPECT_EQ(protocol->Read(buffer, sizeof buffer, &read), S_FALSE) << "the data went with the unlock";
  EXPECT_EQ(read, 0u);
}

TEST_F(ProtocolTest, TerminateWithoutALockFreesTheData) {
  auto protocol = CProtocolImpl::Make();
  auto sink = RecordingSink::Make();
  const std::u16string url = Utf8ToUtf16(Url("res=fullstar"));
  ASSERT_EQ(protocol->Start(url.c_str(), sink.Get(), nullptr, PI_FORCE_ASYNC, 0), S_OK);
  ASSERT_TRUE(sink->WaitForResult());
  // Same request as in the locked case but without LockRequest. The unread bytes are gone at once,
  // and Read reports the end of data, not an error.
  ASSERT_EQ(protocol->Terminate(0), S_OK);
  char buffer[8];
  ULONG read = 0;
  EXPECT_EQ(protocol->Read(buffer, sizeof buffer, &read), S_FALSE);
  EXPECT_EQ(read, 0u);
}

// The worker is held at the catalog's lock (another object holds it) while the client aborts.
TEST_F(ProtocolTest, AbortAnswersAtOnceAndTheLateDataIsDropped) {
  // Saved before the batch begins, so that the request names a record that exists and the worker
  // has something to deliver once it is released.
  AddAlbum(0x0A1B2C3D, "Blue Train");
  // An abort with S_OK as its reason is still reported as a failure, E_ABORT (80004004). A failing
  // reason is passed on unchanged.
  struct Case {
    HRESULT reason;
    const char* reported;
  } cases[] = {{S_OK, "Result 80004004"}, {INET_E_DOWNLOAD_FAILURE, "Result 800C0008"}};
  for (const Case& c : cases) {
    ASSERT_EQ(db_->BeginBatch(), S_OK);  // holds the catalog's lock
    auto protocol = CProtocolImpl::Make();
    auto sink = RecordingSink::Make();
    const std::u16string url = Utf8ToUtf16(Url("disc=0A1B2C3D"));
    ASSERT_EQ(protocol->Start(url.c_str(), sink.Get(), nullptr, PI_FORCE_ASYNC, 0), S_OK);
    EXPECT_EQ(protocol->Abort(c.reason, 0), S_OK);
    // The object has given up its worker although that thread can still be waiting at the lock.
    // ActiveWorkers goes on counting it, which is why WaitForWorkers is used further down.
    EXPECT_FALSE(protocol->HasWorker());
    // Checked without waiting: Abort must report the result itself before it returns, because the
    // worker cannot get past the lock yet.
    EXPECT_EQ(sink->Events().back(), c.reported);
    char buffer[8];
    ULONG read = 0;
    EXPECT_EQ(protocol->Read(buffer, sizeof buffer, &read), E_ABORT);
    // The client lets go of the object; the worker's own reference keeps it until it is done.
    protocol.Reset();
    // The batch must end before the wait. Otherwise the worker stays at the lock and
    // WaitForWorkers gives up after 3000 pauses of 10 ms, about 30 seconds.
    ASSERT_EQ(db_->EndBatch(), S_OK);
    ASSERT_TRUE(WaitForWorkers());
    // The events are examined after the last worker has ended, so no late call can slip in behind
    // the check.
    for (const std::string& event : sink->Events())
      EXPECT_NE(event.rfind("Data", 0), 0u) << "data after the abort: " << event;
  }
}

TEST_F(ProtocolTest, CallsFromAnotherThreadAreRefusedAndChangeNothing) {
  auto protocol = CProtocolImpl::Make();
  auto sink = RecordingSink::Make();
  const std::u16string url = Utf8ToUtf16(Url("res=fullstar"));
  std::map<std::string, HRESULT> answers;
  // The thread is joined at once, so the locals it captures by reference outlive it and the
  // answers are compared without a race.
  std::thread([&] {
    char buffer[4];
    ULONG read = 0;
    DWORD written = 0;
    PROTOCOLDATA data{0, 0, nullptr, 0};
    answers["QueryInfo"] = protocol->QueryInfo(url.c_str(), QUERY_CAN_NAVIGATE, 0, buffer, 4, &written, 0);
    answers["Start"] = protocol->Start(url.c_str(), sink.Get(), nullptr, PI_FORCE_ASYNC, 0);
    answers["Continue"] = protocol->Continue(&data);
    answers["Abort"] = protocol->Abort(E_ABORT, 0);
    answers["Terminate"] = protocol->Terminate(0);
    answers["Read"] = protocol->Read(buffer, sizeof buffer, &read);
    answers["LockRequest"] = protocol->LockRequest(0);
    answers["UnlockRequest"] = protocol->UnlockRequest();
  }).join();
  // Each method refuses with a code of its own, running from 0x81110087 to 0x8111008E, so a log
  // entry tells which call came from the wrong thread.
  const std::map<std::string, HRESULT> expected = {
      {"QueryInfo", MakeHResult(0x81110087)}, {"Start", MakeHResult(0x81110088)},
      {"Continue", MakeHResult(0x81110089)},  {"Abort", MakeHResult(0x8111008A)},
      {"Terminate", MakeHResult(0x8111008B)}, {"Read", MakeHResult(0x8111008C)},
      {"LockRequest", MakeHResult(0x8111008D)}, {"UnlockRequest", MakeHResult(0x8111008E)},
  };
  EXPECT_EQ(answers, expected);
  EXPECT_TRUE(sink->Events().empty());
  // An object that was never started is in this state, so the refused Start has left no trace.
  EXPECT_EQ(protocol->State(), CProtocolImpl::kTerminated);
}

TEST_F(ProtocolTest, TheProtocolAnswersTheUrlInformationQuestions) {
  auto protocol = CProtocolImpl::Make();
  ComPtr<IInternetProtocolInfo> info;
  ASSERT_EQ(protocol.As(&info), S_OK);
  ComPtr<IInternetProtocolRoot> root;
  ASSERT_EQ(protocol.As(&root), S_OK);
  const std::u16string url = Utf8ToUtf16(Url("disc=0A1B2C3D"));
  WCHAR result[512] = {};
  DWORD needed = 0;
  ASSERT_EQ(info->ParseUrl(url.c_str(), PARSE_PATH_FROM_URL, 0, result, 512, &needed, 0), S_OK);
  EXPECT_EQ(Utf16ToUtf8(result), catalogPath_);
  ASSERT_EQ(info->ParseUrl(url.c_str(), PARSE_SCHEMA, 0, result, 512, &needed, 0), S_OK);
  EXPECT_EQ(Utf16ToUtf8(result), "tarvik");
  // Case is ignored in both the scheme and the path. Addresses that differ get S_FALSE, which is a
  // success code, so callers must compare with S_OK and not use SUCCEEDED.
  EXPECT_EQ(info->CompareUrl(u"tarvik:/A.tkb", u"TARVIK:/a.TKB", 0), S_OK);
  EXPECT_EQ(info->CompareUrl(u"tarvik:/A.tkb", u"tarvik:/B.tkb", 0), S_FALSE);
  DWORD value = 0, written = 0;
  ASSERT_EQ(info->QueryInfo(url.c_str(), QUERY_CAN_NAVIGATE, 0, &value, 4, &written, 0), S_OK);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(written, 4u);
}

// The user's sentences come from the language library; codes without one get the generic texts.
TEST_F(ProtocolTest, ErrorTextsComeFromTheLanguageLibrary) {
  struct Case {
    std::uint32_t code;
    UINT text;
  } cases[] = {
      {0x81110013, 5696}, {0x81110011, 5179}, {0x8111000F, 5034}, {0x81110099, 5034},
      {0x8CB00001, 5174}, {0x8CB00006, 5034}, {0x800C0002, 8250}, {0x800C000C, 8251},
      {0x80070057, 8252}, {0x80030002, 8253}, {0x811100B2, 8258}, {0x8111009B, 8256}, {0x8111007F, 8260},
  };
  for (const Case& c : cases) {
    const std::string expected = LoadString(c.text);
    // Guards the comparison below, which would also pass if both texts were empty.
    ASSERT_FALSE(expected.empty()) << c.text;
    EXPECT_EQ(tarvik::FormatErrorText(static_cast<HRESULT>(c.code)), expected) << std::hex << c.code;
  }
  // A code with no sentence of its own must still show its number, so that the user can report it.
  const std::string unknown = tarvik::FormatErrorText(static_cast<HRESULT>(0x80123456));
  EXPECT_NE(unknown.find("0x80123456"), std::string::npos) << unknown;
}

TEST_F(ProtocolTest, AMissingCatalogIsAnsweredWithTheErrorPage) {
  const std::string url = tarvik::BuildCatalogUrl(env_.path("nowhere/missing.tkb").string()) + "?disc=0A1B2C3D";
  const ProtocolResponse response = Fetch(url);
  // The failure travels as a normal HTML response. The client sees success, and the error is found
  // in the page alone.
  EXPECT_EQ(response.result, S_OK);
  EXPECT_EQ(response.mimeType, "text/html");
  // The sentence is escaped the same way as in the page, or one holding a character such as &
  // would not be found.
  EXPECT_NE(response.bytes.find(tarvik::EscapeHtmlText(LoadString(8253))), std::string::npos) << response.bytes;
  EXPECT_NE(response.bytes.find("<html"), std::string::npos);
}

TEST_F(ProtocolTest, AnAbsentRecordIsAnsweredWithTheErrorPageOfItsCode) {
  // With one record present the catalog opens normally, so the error can come from the missing id
  // and not from the file.
  AddAlbum(0x0A1B2C3D, "Blue Train");
  const ProtocolResponse response = Fetch(Url("disc=0BADBAD0"));
  EXPECT_EQ(response.result, S_OK);
  EXPECT_EQ(response.mimeType, "text/html");
  EXPECT_NE(response.bytes.find(tarvik::EscapeHtmlText(LoadString(5174))), std::string::npos) << response.bytes;
  EXPECT_NE(response.bytes.find("0x8CB00001"), std::string::npos);
}

TEST_F(ProtocolTest, StyleSheetsAndNamedImagesDoNotNeedTheCatalogFile) {
  const std::string base = tarvik::BuildCatalogUrl(env_.path("nowhere/missing.tkb").string());
  // The %23 is an encoded #, which unencoded would begin the fragment of the address.
  const ProtocolResponse star = Fetch(base + "?res=fullstar&bgcolor=%23FFEEDD");
  EXPECT_EQ(star.result, S_OK);
  EXPECT_EQ(star.mimeType, "image/png");
  EXPECT_EQ(ImageOf(star.bytes).size(), QSize(15, 15));
  const ProtocolResponse css = Fetch(base + "?css=1");
  EXPECT_EQ(css.result, S_OK);
  EXPECT_EQ(css.mimeType, "text/css");
  EXPECT_EQ(css.bytes.find("<html"), std::string::npos) << "not the error page";
}

TEST_F(ProtocolTest, AnAlbumRequestMarksItsDiscsAsRecentlyViewed) {
  AddAlbum(0x0A1B2C3D, "Blue Train");
  AddAlbum(0x00000012, "Kind of Blue");
  (void)Fetch(Url("disc=0A1B2C3D,00000012"));
  // A second database object does the reading, so the marks must be visible outside db_.
  auto reader = tarvik::CTKDatabase::Make();
  ASSERT_EQ(reader->Open(catalogPath_, true, false), S_OK);
  std::uint32_t ids[8] = {};
  const int count = reader->GetRecentIds(ids, 8);
  std::vector<std::uint32_t> recent(ids, ids + count);
  // Membership is tested, not position, so the order of the recent list is left open.
  EXPECT_NE(std::find(recent.begin(), recent.end(), 0x0A1B2C3Du), recent.end());
  EXPECT_NE(std::find(recent.begin(), recent.end(), 0x00000012u), recent.end());
  reader->Close(false);
}

}  // namespace
