#pragma once
// The message queue of one thread: posted messages, messages sent from other threads, timers,
// and (on a thread that runs Qt's event loop) the pump that lets Qt drive it.
//
// Lock order: the window table's lock may be held while a queue's lock is taken, never the
// reverse; no two queue locks are held at once; no lock of ours is held while a handler runs.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "plat/types.h"
#include "plat/ui/messages.h"

class QEvent;
class QEventLoop;

namespace plat::ui_detail {

using Clock = std::chrono::steady_clock;

class ThreadQueue;
class QueuePump;

// A message sent from another thread. It lives on the sender's stack until `done` is set, which
// happens under the sender's queue lock.
struct SentMessage {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::shared_ptr<ThreadQueue> sender;
  LRESULT result = 0;
  bool done = false;
};

struct MessageFilterRange {
  HWND hwnd = nullptr;
  UINT min = 0;
  UINT max = 0;
  bool Matches(HWND h, UINT message) const;
};

class ThreadQueue : public std::enable_shared_from_this<ThreadQueue> {
 public:
  explicit ThreadQueue(DWORD threadId);
  ~ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  DWORD threadId() const { return threadId_; }

  // --- any thread ---
  bool Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);  // false once shut down
  bool PushSent(SentMessage* sent);                                  // false once shut down
  bool SetTimer(HWND hwnd, UINT_PTR id, UINT elapse);
  bool KillTimer(HWND hwnd, UINT_PTR id);
  // Wakes a wait of the owner whose `ready` test looks at something outside the queue.
  void Notify();
  // Drops what belongs to a dead window; senders still waiting for it get 0.
  void ForgetWindow(HWND hwnd);
  // Hands the result back to the waiting sender.
  static void Complete(SentMessage* sent, LRESULT result);

  // --- owner thread ---
  void ServiceSent();
  bool Take(MSG* out, const MessageFilterRange& filter, bool remove);
  // Returns when a sent message waits, `ready()` holds (tested under the queue lock), a posted
  // message or due timer matches `posted` (when given), or the deadline passes.
  void WaitForWork(std::optional<Clock::time_point> deadline, const std::function<bool()>& ready,
                   const MessageFilterRange* posted);
  // Waits for the next message the way the owner's loop does (Qt's loop on a Qt thread).
  void WaitForMessage(const MessageFilterRange& filter);
  // Lets Qt run its pending events without letting the pump take our posted messages.
  void LetQtRun();
  bool QtDriven() const;
  void AttachToQtIfRunning();
  void OnQtWake();  // called by the pump
  // Whether an event the pump received is one of our wake events (owner thread).
  bool IsWakeEvent(const QEvent& e) const;
  // The earliest timer the loop running now can take (owner thread).
  std::optional<Clock::time_point> EarliestTimer();
  // Ends the queue with its thread: its windows die, waiting senders get 0.
  void Shutdown();

  MessageFilter SetFilter(MessageFilter filter);
  bool RunFilter(MSG& msg);

 private:
  struct Posted {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
  };
  struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    Clock::time_point due;
  };
  // A wait of ours on this thread that wants the posted messages for itself.
  struct Collector {
    int loopLevel;
    QEventLoop* loop;
    const MessageFilterRange* filter;  // what the wait takes; null = everything
  };
  class CollectorScope;

  void WakeLocked();
  bool HasMatchLocked(const MessageFilterRange& filter, Clock::time_point now) const;
  const Collector* CollectorAtCurrentLevel() const;
  bool WaitWouldTake(const Collector& collector);
  void DrainForQt();
  void QuitQtLoop(int exitCode);

  const DWORD threadId_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Posted> posted_;
  std::deque<SentMessage*> sent_;
  std::vector<Timer> timers_;
  bool dead_ = false;
  QueuePump* pump_ = nullptr;  // made and deleted on the owner thread; guarded for posting
  bool wakePending_ = false;

  // Owner thread only.
  std::vector<Collector> collectors_;
  const void* qtCheckedFor_ = nullptr;
  MessageFilter filter_;
};

// The queue of the calling thread, made (with a fresh thread id) on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
// Null when the calling thread has none (or it has already ended).
std::shared_ptr<ThreadQueue> CurrentQueueIfAny();
// A queue for a thread that does not run yet, registered under a fresh id.
std::shared_ptr<ThreadQueue> PrepareQueue();
// Makes a prepared queue the calling thread's own.
void AdoptQueue(std::shared_ptr<ThreadQueue> queue);
// Shuts the calling thread's queue down ahead of the thread's own end.
void EndCurrentQueue();
std::shared_ptr<ThreadQueue> FindQueue(DWORD threadId);

DWORD TickNow();

}  // namespace plat::ui_detail
