/*
 * Keeps an enumeration cancellable and the thread's windows responsive while it runs. QueryAbort
 * is the poll: at most once per kPollInterval it asks ShouldContinue and dispatches the waiting
 * messages, and a nonzero answer means stop. The object is reference counted and deletes itself on
 * the last Release.
 */
#include "vlmapi/enum_abort_callback.h"

#include <chrono>

#include "plat/com/com_ptr.h"
#include "plat/ui/messages.h"

namespace vlmapi {

CEnumAbortCallback::CEnumAbortCallback(Clock clock) : clock_(clock ? std::move(clock) : Clock(&MonotonicMilliseconds)) {}

CEnumAbortCallback::~CEnumAbortCallback() = default;

std::uint64_t CEnumAbortCallback::MonotonicMilliseconds() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

plat::HRESULT CEnumAbortCallback::QueryInterface(plat::REFIID iid, void** object) {
  if (!object) return plat::E_POINTER;
  *object = nullptr;
  if (iid != plat::IID_IUnknown && iid != tarvik::IEnumAbortCallback::kIid) return plat::E_NOINTERFACE;
  *object = static_cast<tarvik::IEnumAbortCallback*>(this);
  AddRef();
  return plat::S_OK;
}

plat::ULONG CEnumAbortCallback::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

plat::ULONG CEnumAbortCallback::Release() {
  const plat::ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

int CEnumAbortCallback::QueryAbort() {
  const std::uint64_t now = clock_();
  // Polls inside the interval answer 0 without asking ShouldContinue, so a wish to stop can be
  // noticed up to one interval late.
  if (now < lastCheck_ + kPollInterval) return 0;
  lastCheck_ = now;
  if (!ShouldContinue()) return 1;
  // The handled messages may drop the last other reference to this object.
  plat::ComPtr<CEnumAbortCallback> self(this);
  plat::MSG msg;
  while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
    if (msg.message == plat::WM_QUIT) {
      // PeekMessage has already removed WM_QUIT; posting it again lets the outer message loop end
      // too.
      plat::PostQuitMessage(static_cast<int>(msg.wParam));
      return 1;
    }
    plat::TranslateMessage(&msg);
    plat::DispatchMessage(&msg);
    if (!ShouldContinue()) return 1;
  }
  return ShouldContinue() ? 0 : 1;
}

}  // namespace vlmapi
