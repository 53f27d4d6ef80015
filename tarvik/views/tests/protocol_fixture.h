#pragma once
// What the protocol's tests share: a catalog of their own in the test's folder, the English
// library in the resource chain, pictures made on the spot, and a sink that records what the
// protocol object reports, in order.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/field_codes.h"
#include "engine/tk_database.h"
#include "plat/com/com.h"
#include "plat/com/variant.h"
#include "plat/text/text.h"
#include "plat/web/protocol_client.h"
#include "views/catalog_request.h"
#include "views/protocol_impl.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace protocoltest {

using namespace plat;

// A picture of one colour in the given format ("JPG", "PNG", "BMP").
inline std::string PictureOf(int width, int height, QColor color, const char* format = "JPG") {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, 95);
  return bytes.toStdString();
}

inline QImage ImageOf(const std::string& bytes) {
  return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
}

// Everything a protocol object told its sink, one line per call.
class RecordingSink final : public ComObject<RecordingSink, IInternetProtocolSink> {
 public:
  HRESULT Switch(PROTOCOLDATA*) override {
    Add("Switch");
    return S_OK;
  }
  HRESULT ReportProgress(ULONG status, LPCWSTR text) override {
    Add("Progress " + std::to_string(status) + " " + (text ? Utf16ToUtf8(std::u16string_view(text)) : ""));
    return S_OK;
  }
  HRESULT ReportData(DWORD bscf, ULONG progress, ULONG) override {
    Add("Data " + std::to_string(bscf) + " " + std::to_string(progress));
    return S_OK;
  }
  HRESULT ReportResult(HRESULT result, DWORD, LPCWSTR) override {
    char code[16];
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(result));
    Add(std::string("Result ") + code);
    return S_OK;
  }

  std::vector<std::string> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits (bounded) until a result has been reported.
  bool WaitForResult() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const auto& e : events_)
        if (e.rfind("Result", 0) == 0) return true;
      return false;
    });
  }

 private:
  void Add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

inline std::string ReadAllFrom(IInternetProtocol* protocol) {
  std::string out;
  char chunk[4096];
  for (;;) {
    ULONG read = 0;
    if (protocol->Read(chunk, sizeof chunk, &read) != S_OK) break;
    out.append(chunk, read);
  }
  return out;
}

// Waits (bounded) until no worker of the process runs any more.
inline bool WaitForWorkers() {
  for (int i = 0; i < 3000 && tarvik::CProtocolImpl::ActiveWorkers() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return tarvik::CProtocolImpl::ActiveWorkers() == 0;
}

class ProtocolCatalogTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    catalogPath_ = env_.path("My Music/music.tkb").string();
    std::filesystem::create_directories(env_.path("My Music"));
    db_ = tarvik::CTKDatabase::Make();
    ASSERT_EQ(db_->Create(catalogPath_), S_OK);
  }
  void TearDown() override {
    EXPECT_TRUE(WaitForWorkers());
    if (db_) db_->Close(false);
  }

  // The catalog's base address: the path with "/" kept and the rest percent-encoded.
  std::string Url(const std::string& query = "") const {
    return tarvik::BuildCatalogUrl(catalogPath_) + (query.empty() ? "" : "?" + query);
  }

  void SetText(tarvik::ICatalogRecord* record, DWORD code, const std::string& text, int index = 0) {
    Variant value(text);
    ASSERT_EQ(record->SetField(code, index, &value), S_OK) << std::hex << code;
  }
  void SetNumber(tarvik::ICatalogRecord* record, DWORD code, LONG number, int index = 0) {
    Variant value(number);
    ASSERT_EQ(record->SetField(code, index, &value), S_OK) << std::hex << code;
  }

  // A new album record; `fill` sets its fields before it is saved.
  template <class F>
  void AddAlbum(DWORD id, const std::string& title, F&& fill) {
    ComPtr<tarvik::ICatalogRecord> record;
    ASSERT_EQ(db_->NewRecord(id, record.ReleaseAndGetAddressOf()), S_OK);
    SetText(record.Get(), tarvik::kFieldTitle, title);
    fill(record.Get());
    const tarvik::RecordHeader header{id, 0, 0};
    ASSERT_EQ(record->SetHeader(&header), S_OK);
    ASSERT_EQ(record->Save(), S_OK);
  }
  void AddAlbum(DWORD id, const std::string& title) {
    AddAlbum(id, title, [](tarvik::ICatalogRecord*) {});
  }

  // The small stored cover of a record (its picture stream, SetPicture flags 0) and the large one
  // (the covers-folder file, flags 1), which GetPicture answers with flags 0 and 2.
  void SetCovers(DWORD id, const std::string& small, const std::string& large) {
    if (!small.empty()) {
      ASSERT_EQ(db_->SetPicture(2, id, "cover", 0, reinterpret_cast<const std::uint8_t*>(small.data()),
                                static_cast<std::uint32_t>(small.size())),
                S_OK);
    }
    if (!large.empty()) {
      ASSERT_EQ(db_->SetPicture(2, id, "cover", 1, reinterpret_cast<const std::uint8_t*>(large.data()),
                                static_cast<std::uint32_t>(large.size())),
                S_OK);
    }
  }

  // One request through a new protocol object, start to last byte.
  ProtocolResponse Fetch(const std::string& url) {
    ComPtr<tarvik::CProtocolImpl> protocol = tarvik::CProtocolImpl::Make();
    ProtocolResponse response;
    FetchProtocolUrl(protocol.Get(), url, &response);
    return response;
  }

  std::string catalogPath_;
  ComPtr<tarvik::CTKDatabase> db_;
};

}  // namespace protocoltest
