#pragma once
// The abort callback that a catalog polls during a long enumeration (the distinct values of a
// field for a lookup list). While the enumeration runs on the UI thread, each poll — at most one
// every 100 ms — lets the thread handle what waits in its queue, so the user can go on typing;
// ShouldContinue decides whether the enumeration may go on. A WM_QUIT met there ends the
// enumeration and is posted again for the caller's own loop.
//
// Reference counted: made with a count of 1 for its maker; Release at 0 deletes it. The catalog
// may keep a reference for the length of the call only.
#include <atomic>
#include <cstdint>
#include <functional>

#include "plat/types.h"
#include "tarvik/catalog.h"
#include "vlmapi/export.h"

namespace vlmapi {

class VLMAPI_API CEnumAbortCallback : public tarvik::IEnumAbortCallback {
 public:
  // Milliseconds of a monotonic clock.
  using Clock = std::function<std::uint64_t()>;
  static constexpr std::uint64_t kPollInterval = 100;

  // `clock` replaces the monotonic clock (a host that drives the enumeration step by step).
  explicit CEnumAbortCallback(Clock clock = {});
  CEnumAbortCallback(const CEnumAbortCallback&) = delete;
  CEnumAbortCallback& operator=(const CEnumAbortCallback&) = delete;

  plat::HRESULT QueryInterface(plat::REFIID iid, void** object) override;
  plat::ULONG AddRef() override;
  plat::ULONG Release() override;
  // 1 = stop, 0 = go on. Earlier than 100 ms after the last check: 0 at once. Otherwise stops
  // when ShouldContinue says so — before the waiting messages are handled, after each of them
  // and once the queue is empty (Qt's own events are handled while the queue is looked at).
  int QueryAbort() override;

  // Whether the enumeration may go on; asked on the UI thread.
  virtual plat::BOOL ShouldContinue() = 0;

  static std::uint64_t MonotonicMilliseconds();

 protected:
  virtual ~CEnumAbortCallback();

 private:
  std::atomic<plat::ULONG> refs_{1};
  Clock clock_;
  std::uint64_t lastCheck_ = 0;
};

}  // namespace vlmapi
