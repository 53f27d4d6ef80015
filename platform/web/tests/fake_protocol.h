/*
 * Stands in for a real protocol handler so that the tests control each answer. A test fills the
 * resource table, registers the class and requests an address; Start turns that address into a
 * table key, and Answer hands the key to a detached worker. The worker stores the bytes under the
 * object's mutex, then reports the MIME type and the result to the client's sink, after which the
 * client takes the bytes with Read. Abort wakes a stalled worker, and Terminate lets go of the
 * sink. The table and the start and abort counters are shared by the whole process.
 */
#pragma once
// A protocol handler of the scheme "fakeproto" for the host's tests, registered as any handler
// is (HKCR\PROTOCOLS\Handler\fakeproto + a class object of the process). It answers from a table
// of path+query -> {MIME type, bytes} on a worker thread of its own, as a real handler does, and
// fails unknown addresses with INET_E_RESOURCE_NOT_FOUND. "?stall" answers never (until aborted).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "plat/com/com.h"
#include "plat/registry/registry.h"
#include "plat/text/text.h"
#include "plat/web/url_protocol.h"

namespace webtest {

// The same id goes into the registry and into the class object's registration; the two must agree
// for a lookup by scheme to end at this class.
inline constexpr plat::CLSID CLSID_FakeProtocol = plat::MakeGuid("{6F1E2A40-8C11-4B7D-9C3E-2D5B7A9E0F01}");
inline constexpr char kFakeScheme[] = "fakeproto";

struct FakeResource {
  std::string mimeType;
  std::string bytes;
};

// What the handler serves, keyed by everything after "fakeproto:".
inline std::map<std::string, FakeResource>& FakeResources() {
  // Workers look entries up without a lock, so a test puts them in before it starts the request
  // that needs them.
  static std::map<std::string, FakeResource> resources;
  return resources;
}
// Counts calls of Start, including those refused for their URL. It is not reset between tests, so
// a test compares it with a value it read earlier.
inline std::atomic<int>& FakeStarts() {
  static std::atomic<int> starts{0};
  return starts;
}
inline std::atomic<int>& FakeAborts() {
  static std::atomic<int> aborts{0};
  return aborts;
}

class FakeProtocol final : public plat::ComObject<FakeProtocol, plat::IInternetProtocol> {
 public:
  explicit FakeProtocol(plat::ServerModule* module) : ComObject(module) {}

  plat::HRESULT Start(plat::LPCWSTR url, plat::IInternetProtocolSink* sink, plat::IInternetBindInfo*,
                      plat::DWORD flags, plat::HANDLE_PTR) override {
    ++FakeStarts();
    // Only the prefix and the fragment are cut off: "fakeproto:/a/b.tkb?res=x#top" gives the key
    // "/a/b.tkb?res=x". Percent escapes stay as they are, so table keys must be written in encoded
    // form.
    const std::string text = plat::Utf16ToUtf8(std::u16string_view(url));
    const std::string prefix = std::string(kFakeScheme) + ":";
    if (text.rfind(prefix, 0) != 0) return plat::INET_E_INVALID_URL;
    std::string key = text.substr(prefix.size());
    if (const auto hash = key.find('#'); hash != std::string::npos) key.erase(hash);
    sink_ = plat::ComPtr<plat::IInternetProtocolSink>(sink);
    if (!(flags & plat::PI_FORCE_ASYNC)) {
      // The other start: the client calls Continue on its thread.
      key_ = key;
      // The key is stored before Switch because the sink may call Continue before Switch returns.
      // Continue ignores the data, so zeros will do.
      plat::PROTOCOLDATA data{0, 0, nullptr, 0};
      return sink->Switch(&data);
    }
    Answer(key);
    return plat::S_OK;
  }
  plat::HRESULT Continue(plat::PROTOCOLDATA*) override {
    Answer(key_);
    return plat::S_OK;
  }
  plat::HRESULT Abort(plat::HRESULT reason, plat::DWORD) override {
    ++FakeAborts();
    {
      // The flag is set under the mutex that the stalled worker waits with, so an abort that comes
      // before the wait begins is still seen.
      std::lock_guard lock(mutex_);
      aborted_ = true;
    }
    wake_.notify_all();
    if (sink_) (void)sink_->ReportResult(reason, 0, nullptr);
    return plat::S_OK;
  }
  plat::HRESULT Terminate(plat::DWORD) override {
    sink_.Reset();
    return plat::S_OK;
  }
  plat::HRESULT Suspend() override { return plat::E_NOTIMPL; }
  plat::HRESULT Resume() override { return plat::E_NOTIMPL; }
  plat::HRESULT Read(void* buffer, plat::ULONG size, plat::ULONG* read) override {
    std::lock_guard lock(mutex_);
    // Hands out what is left, at most `size` bytes. For the 12 bytes of "<p>hello</p>" and a
    // larger buffer, the first call gives 12 and S_OK, the next gives 0 and S_FALSE. Before the
    // worker has stored the bytes, the answer is 0 and E_PENDING.
    const std::size_t count = std::min<std::size_t>(size, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    if (read) *read = static_cast<plat::ULONG>(count);
    if (count) return plat::S_OK;
    return done_ ? plat::S_FALSE : plat::E_PENDING;
  }
  plat::HRESULT Seek(plat::LONGLONG, plat::DWORD, plat::ULONGLONG*) override { return plat::E_NOTIMPL; }
  plat::HRESULT LockRequest(plat::DWORD) override { return plat::S_OK; }
  plat::HRESULT UnlockRequest() override { return plat::S_OK; }

 private:
  void Answer(const std::string& key) {
    // The worker gets its own reference to the sink, since Terminate may clear sink_ while the
    // worker is still running.
    plat::ComPtr<plat::IInternetProtocolSink> sink = sink_;
    plat::ComPtr<FakeProtocol> self(this);  // the worker's own reference
    std::thread([self, sink, key] {
      if (key.find("?stall") != std::string::npos) {
        std::unique_lock lock(self->mutex_);
        // Ends on an abort or after 30 seconds, and reports nothing itself; the result of an
        // aborted stall comes from Abort.
        self->wake_.wait_for(lock, std::chrono::seconds(30), [&] { return self->aborted_; });
        return;
      }
      const auto found = FakeResources().find(key);
      if (found == FakeResources().end()) {
        (void)sink->ReportResult(plat::INET_E_RESOURCE_NOT_FOUND, 0, nullptr);
        return;
      }
      {
        // Bytes and done_ are set before anything is reported, so a client that reads as soon as
        // it hears from the sink finds the whole resource.
        std::lock_guard lock(self->mutex_);
        self->bytes_ = found->second.bytes;
        self->done_ = true;
      }
      const std::u16string mime = plat::Utf8ToUtf16(found->second.mimeType);
      (void)sink->ReportProgress(plat::BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE, mime.c_str());
      (void)sink->ReportData(0x0D, static_cast<plat::ULONG>(found->second.bytes.size()), 0);
      (void)sink->ReportResult(plat::S_OK, 0, nullptr);
    }).detach();
  }

  plat::ComPtr<plat::IInternetProtocolSink> sink_;
  std::string key_;
  // Guards aborted_, bytes_, position_ and done_, which the worker shares with the client's calls.
  std::mutex mutex_;
  std::condition_variable wake_;
  bool aborted_ = false;
  std::string bytes_;
  std::size_t position_ = 0;
  bool done_ = false;
};

// Registers the handler for this process (and its registry). Returns the class-object cookie.
inline plat::DWORD RegisterFakeProtocol() {
  // Static, because the factory and the objects it creates are given its address and may outlive
  // this call.
  static plat::ServerModule module;
  plat::HKEY key = nullptr;
  const std::string path = std::string(plat::kProtocolHandlerKeyPrefix) + kFakeScheme;
  plat::RegCreateKeyEx(plat::HKEY_CLASSES_ROOT, path.c_str(), plat::KEY_ALL_ACCESS, &key);
  const std::string clsid = plat::GuidToString(CLSID_FakeProtocol);
  // The size counts the terminating zero, as REG_SZ data does.
  plat::RegSetValueEx(key, "CLSID", plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(clsid.c_str()),
                      static_cast<plat::DWORD>(clsid.size() + 1));
  plat::RegCloseKey(key);
  plat::ComPtr<plat::ClassFactory> factory =
      plat::ClassFactory::Make(&module, &plat::CreateServerObject<FakeProtocol>);
  plat::DWORD cookie = 0;
  plat::CoRegisterClassObject(CLSID_FakeProtocol, factory.Get(), plat::CLSCTX_INPROC_SERVER,
                              plat::REGCLS_MULTIPLEUSE, &cookie);
  return cookie;
}

}  // namespace webtest
