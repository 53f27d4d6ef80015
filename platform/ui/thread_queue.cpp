/*
 * Gives a thread a queue of posted messages, messages sent from other threads and timers, and lets
 * the owner wait on it with or without a Qt event loop. Producers add work under mutex_ and call
 * WakeLocked, which signals the condition variable and, if a pump is attached, posts a Qt wake
 * event. That event leads to OnQtWake, which answers sent messages and then either ends a wait of
 * ours or dispatches posted messages and due timers. Shutdown refuses further work and releases
 * senders still waiting for an answer.
 */
#include "thread_queue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "queue_pump.h"
#include "window_table.h"

namespace plat::ui_detail {

namespace {

// SetTimer clamps into this range, so a period of 0 or 1 ms becomes 10 ms.
constexpr UINT kMinTimerElapse = 10;
constexpr UINT kMaxTimerElapse = 0x7FFFFFFF;
// Posted messages one Qt wake dispatches before Qt gets its own events in again.
constexpr int kDrainBudget = 64;

// Finds queues by thread id. It holds them weakly, so an entry does not keep a queue alive, and
// Find gives null once the last owner has let go.
class QueueRegistry {
 public:
  static QueueRegistry& Get() {
    static auto* registry = new QueueRegistry;  // outlives every thread's queue
    return *registry;
  }
  std::shared_ptr<ThreadQueue> Make() {
    std::lock_guard lock(mutex_);
    DWORD id = next_++;
    // The counter can wrap around to 0, which is skipped so that 0 never names a thread.
    if (id == 0) id = next_++;
    auto queue = std::make_shared<ThreadQueue>(id);
    queues_[id] = queue;
    return queue;
  }
  std::shared_ptr<ThreadQueue> Find(DWORD id) {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(id);
    return it == queues_.end() ? nullptr : it->second.lock();
  }
  void Erase(DWORD id) {
    std::lock_guard lock(mutex_);
    queues_.erase(id);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> queues_;
  DWORD next_ = 1;
};

// The calling thread's queue; shut down when the thread ends.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  // Runs at thread exit, so senders blocked on this thread are released even if EndCurrentQueue
  // was not called.
  ~QueueHolder() {
    if (queue) queue->Shutdown();
  }
};
thread_local QueueHolder tlsHolder;

}  // namespace

// A null hwnd accepts messages of all windows and of the thread itself. The bounds are inclusive,
// and 0 with 0 means no limit on the message.
bool MessageFilterRange::Matches(HWND h, UINT message) const {
  if (hwnd != nullptr && h != hwnd) return false;
  if (min == 0 && max == 0) return true;
  return message >= min && message <= max;
}

DWORD TickNow() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
  // Keeps the low 32 bits, so the value wraps about every 49.7 days; unsigned differences stay
  // right across one wrap.
  return static_cast<DWORD>(ms.count());
}

// Marks a wait of ours at one Qt loop level; when it ends, work it left behind is handed back
// to whatever loop runs outside it.
class ThreadQueue::CollectorScope {
 public:
  // Scopes are stack objects and end in reverse order, so the back of collectors_ is the innermost
  // wait. Loop and filter are kept as plain pointers and must outlive the scope.
  CollectorScope(ThreadQueue* queue, int level, QEventLoop* loop, const MessageFilterRange* filter)
      : queue_(queue) {
    queue_->collectors_.push_back({level, loop, filter});
  }
  ~CollectorScope() {
    queue_->collectors_.pop_back();
    std::lock_guard lock(queue_->mutex_);
    // During the scope OnQtWake cleared wakePending_ but left messages in the queue. Without this
    // new wake they would lie there until something else was posted.
    if (!queue_->sent_.empty() || queue_->HasMatchLocked({}, Clock::now())) queue_->WakeLocked();
  }

 private:
  ThreadQueue* queue_;
};

ThreadQueue::ThreadQueue(DWORD threadId) : threadId_(threadId) {}

ThreadQueue::~ThreadQueue() = default;

bool ThreadQueue::Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(mutex_);
  if (dead_) return false;
  posted_.push_back({hwnd, message, wParam, lParam, TickNow()});
  WakeLocked();
  return true;
}

// The queue does not own the message. After true, the sender must keep it alive until done is set;
// after false, nobody will complete it.
bool ThreadQueue::PushSent(SentMessage* sent) {
  std::lock_guard lock(mutex_);
  if (dead_) return false;
  sent_.push_back(sent);
  WakeLocked();
  return true;
}

bool ThreadQueue::SetTimer(HWND hwnd, UINT_PTR id, UINT elapse) {
  elapse = std::clamp(elapse, kMinTimerElapse, kMaxTimerElapse);
  auto due = Clock::now() + std::chrono::milliseconds(elapse);
  std::lock_guard lock(mutex_);
  if (dead_) return false;
  // Window and id together name a timer. Setting it again replaces the period and counts from now:
  // an hour-long timer reset to 10 ms is due 10 ms after this call.
  auto it = std::find_if(timers_.begin(), timers_.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it != timers_.end()) {
    it->elapse = elapse;
    it->due = due;
  } else {
    timers_.push_back({hwnd, id, elapse, due});
  }
  // A waiting owner may be sleeping towards a later time and has to work out its wake-up again.
  WakeLocked();
  return true;
}

// Ticks are made only when Take finds a timer due, so erasing the timer also drops a tick that was
// due but not yet taken.
bool ThreadQueue::KillTimer(HWND hwnd, UINT_PTR id) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(timers_.begin(), timers_.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == timers_.end()) return false;
  timers_.erase(it);
  return true;
}

void ThreadQueue::Notify() {
  // Taking the lock closes the gap between a waiter's check of ready() and its sleep, where a bare
  // notification would be lost.
  std::lock_guard lock(mutex_);
  cv_.notify_all();
}

void ThreadQueue::ForgetWindow(HWND hwnd) {
  std::vector<SentMessage*> orphans;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(posted_, [&](const Posted& p) { return p.hwnd == hwnd; });
    std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd; });
    for (auto it = sent_.begin(); it != sent_.end();) {
      if ((*it)->hwnd == hwnd) {
        orphans.push_back(*it);
        it = sent_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Done after our lock is released, because Complete locks the sender's queue. Two threads doing
  // this to each other with both locks held could deadlock.
  for (SentMessage* s : orphans) Complete(s, 0);
}

void ThreadQueue::Complete(SentMessage* sent, LRESULT result) {
  // This copy keeps the sender's queue, with its mutex and condition variable, alive after `sent`
  // itself may be gone.
  std::shared_ptr<ThreadQueue> sender = sent->sender;
  std::lock_guard lock(sender->mutex_);
  sent->result = result;
  sent->done = true;  // from here on the sender may return and `sent` may be gone
  sender->cv_.notify_all();
}

void ThreadQueue::ServiceSent() {
  for (;;) {
    SentMessage* sent;
    {
      std::lock_guard lock(mutex_);
      if (sent_.empty()) return;
      sent = sent_.front();
      // Removed and unlocked before the dispatch, so the handler can post, set timers or service
      // further sent messages without a deadlock or a second delivery.
      sent_.pop_front();
    }
    bool found = false;
    LRESULT result =
        WindowTable::Get().Dispatch(sent->hwnd, sent->message, sent->wParam, sent->lParam, &found);
    Complete(sent, found ? result : 0);
  }
}

// Must agree with Take on what counts as work: WM_QUIT passes every filter, and timers count once
// due. Otherwise a wait would end with nothing to take, or sleep on a message it could have had.
bool ThreadQueue::HasMatchLocked(const MessageFilterRange& filter, Clock::time_point now) const {
  for (const Posted& p : posted_) {
    if (p.message == WM_QUIT || filter.Matches(p.hwnd, p.message)) return true;
  }
  for (const Timer& t : timers_) {
    if (t.due <= now && filter.Matches(t.hwnd, WM_TIMER)) return true;
  }
  return false;
}

// Posted messages go first, in the order they came, and timers follow only when no posted one
// matches. With `remove` false nothing changes, so the same message is found again.
bool ThreadQueue::Take(MSG* out, const MessageFilterRange& filter, bool remove) {
  std::lock_guard lock(mutex_);
  for (auto it = posted_.begin(); it != posted_.end(); ++it) {
    if (it->message != WM_QUIT && !filter.Matches(it->hwnd, it->message)) continue;
    *out = MSG{it->hwnd, it->message, it->wParam, it->lParam, it->time};
    if (remove) posted_.erase(it);
    return true;
  }
  // A due timer yields one message however many periods it missed; the longest-waiting first.
  auto now = Clock::now();
  Timer* pick = nullptr;
  for (Timer& t : timers_) {
    if (t.due <= now && filter.Matches(t.hwnd, WM_TIMER) && (!pick || t.due < pick->due)) pick = &t;
  }
  if (!pick) return false;
  *out = MSG{pick->hwnd, WM_TIMER, pick->id, 0, TickNow()};
  // Counts from now, not from the missed due time: a 10 ms timer due at 100 and taken at 135 is
  // next due at 145.
  if (remove) pick->due = now + std::chrono::milliseconds(pick->elapse);
  return true;
}

std::optional<Clock::time_point> ThreadQueue::EarliestTimer() {
  // A filtered wait must not be woken again and again by a due timer it will not take.
  const Collector* collector = CollectorAtCurrentLevel();
  const MessageFilterRange* filter = collector ? collector->filter : nullptr;
  std::lock_guard lock(mutex_);
  std::optional<Clock::time_point> earliest;
  for (const Timer& t : timers_) {
    if (filter && !filter->Matches(t.hwnd, WM_TIMER)) continue;
    if (!earliest || t.due < *earliest) earliest = t.due;
  }
  return earliest;
}

// Does not say why it returned, so the caller has to look again. A sent message ends the wait
// whatever the filter, so that the owner can answer it. `ready` is called with mutex_ held and
// must not call methods that lock it.
void ThreadQueue::WaitForWork(std::optional<Clock::time_point> deadline,
                              const std::function<bool()>& ready,
                              const MessageFilterRange* posted) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (ready && ready()) return;
    if (!sent_.empty() || dead_) return;
    auto now = Clock::now();
    if (posted && HasMatchLocked(*posted, now)) return;
    if (deadline && now >= *deadline) return;
    // Sleeps until the deadline or the first matching timer, whichever is earlier. With a deadline
    // in 100 ms and a timer due in 40, it wakes after 40 and HasMatchLocked ends the wait.
    std::optional<Clock::time_point> until = deadline;
    if (posted) {
      for (const Timer& t : timers_) {
        if (posted->Matches(t.hwnd, WM_TIMER) && (!until || t.due < *until)) until = t.due;
      }
    }
    if (until) {
      cv_.wait_until(lock, *until);
    } else {
      cv_.wait(lock);
    }
  }
}

bool ThreadQueue::QtDriven() const {
  return pump_ != nullptr && QCoreApplication::instance() != nullptr;
}

void ThreadQueue::AttachToQtIfRunning() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == qtCheckedFor_) return;
  // Remembers the application already looked at, so later calls return early until the instance
  // changes.
  qtCheckedFor_ = app;
  if (!app || pump_) return;
  if (QThread::currentThread()->eventDispatcher() == nullptr) return;
  auto* pump = new QueuePump(this);
  std::lock_guard lock(mutex_);
  pump_ = pump;
  wakePending_ = false;
  // Work queued before the pump existed caused no Qt event, so it needs one now. Timers count even
  // when not yet due, because Qt has not been told of them.
  if (!posted_.empty() || !sent_.empty() || !timers_.empty()) WakeLocked();
}

void ThreadQueue::WakeLocked() {
  cv_.notify_all();
  // One wake event stands for many posts: a hundred messages before Qt gets to it still make a
  // single event. The caller must hold mutex_.
  if (pump_ && !wakePending_) {
    wakePending_ = true;
    QCoreApplication::postEvent(pump_,
                                new QEvent(static_cast<QEvent::Type>(QueuePump::WakeEventType())));
  }
}

void ThreadQueue::WaitForMessage(const MessageFilterRange& filter) {
  if (!QtDriven()) {
    WaitForWork(std::nullopt, nullptr, &filter);
    return;
  }
  // Qt's own events keep flowing while we wait; the pump ends this loop when our queue has work.
  QEventLoop loop;
  // exec() runs one level deeper than the caller, hence the + 1. Called at level 1, the wait
  // collects at level 2; a loop that a Qt handler opens inside it runs at level 3, finds no
  // collector there and dispatches as usual.
  CollectorScope scope(this, QThread::currentThread()->loopLevel() + 1, &loop, &filter);
  pump_->Rearm();
  loop.exec();
}

void ThreadQueue::LetQtRun() {
  if (!QtDriven()) return;
  // processEvents opens no deeper loop level, so the current level is used. With a null loop, a
  // wake answers sent messages but leaves posted ones for the caller to take.
  CollectorScope scope(this, QThread::currentThread()->loopLevel(), nullptr, nullptr);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

const ThreadQueue::Collector* ThreadQueue::CollectorAtCurrentLevel() const {
  if (collectors_.empty()) return nullptr;
  if (collectors_.back().loopLevel != QThread::currentThread()->loopLevel()) return nullptr;
  return &collectors_.back();
}

// A wake event is made by the posting thread under our lock, so it is read under our lock as
// well: Qt's event queue orders the two threads too, but with locks the thread checker cannot see.
bool ThreadQueue::IsWakeEvent(const QEvent& e) const {
  std::lock_guard lock(mutex_);
  return e.type() == QueuePump::WakeEventType();
}

void ThreadQueue::OnQtWake() {
  {
    std::lock_guard lock(mutex_);
    // Cleared before any work is done, so something posted by a handler from here on gets a wake
    // event of its own.
    wakePending_ = false;
  }
  ServiceSent();
  if (const Collector* collector = CollectorAtCurrentLevel()) {
    if (collector->loop && WaitWouldTake(*collector))
      collector->loop->quit();  // it takes them itself
  } else {
    DrainForQt();
  }
  if (pump_) pump_->Rearm();
}

bool ThreadQueue::WaitWouldTake(const Collector& collector) {
  std::lock_guard lock(mutex_);
  return HasMatchLocked(collector.filter ? *collector.filter : MessageFilterRange{}, Clock::now());
}

void ThreadQueue::DrainForQt() {
  for (int i = 0; i < kDrainBudget; ++i) {
    MSG msg;
    if (!Take(&msg, {}, true)) return;
    if (msg.message == WM_QUIT) {
      QuitQtLoop(static_cast<int>(msg.wParam));
      return;
    }
    if (RunFilter(msg)) continue;
    DispatchMessage(&msg);
  }
  // Reached only when the budget is used up. With 100 messages waiting, 64 are handled now and
  // this wake brings the other 36 after Qt's own events have had a turn.
  std::lock_guard lock(mutex_);
  if (HasMatchLocked({}, Clock::now())) WakeLocked();
}

void ThreadQueue::QuitQtLoop(int exitCode) {
  QCoreApplication* app = QCoreApplication::instance();
  // The application's thread leaves its loop through the application; another thread has to end
  // its own QThread loop.
  if (app && app->thread() == QThread::currentThread()) {
    QCoreApplication::exit(exitCode);
  } else {
    QThread::currentThread()->exit(exitCode);
  }
}

MessageFilter ThreadQueue::SetFilter(MessageFilter filter) {
  // After the swap the parameter holds the previous filter, so the caller can put it back later.
  std::swap(filter, filter_);
  return filter;
}

bool ThreadQueue::RunFilter(MSG& msg) {
  if (!filter_) return false;
  MessageFilter filter = filter_;  // the hook may replace itself
  return filter(msg);
}

void ThreadQueue::Shutdown() {
  WindowTable::Get().RemoveAllOf(this);
  std::deque<SentMessage*> orphans;
  QueuePump* pump = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (dead_) return;
    // Set in the same locked step that empties the lists, so a message is either refused or among
    // those released below. A second call returns early and does nothing more.
    dead_ = true;
    orphans.swap(sent_);
    posted_.clear();
    timers_.clear();
    std::swap(pump, pump_);
  }
  for (SentMessage* s : orphans) Complete(s, 0);
  // Outside the lock; deleting a QObject also discards the wake events still posted to it.
  delete pump;
  QueueRegistry::Get().Erase(threadId_);
}

std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (!tlsHolder.queue) tlsHolder.queue = QueueRegistry::Get().Make();
  // Tried on every call, because the Qt application may be created after this thread's queue.
  tlsHolder.queue->AttachToQtIfRunning();
  return tlsHolder.queue;
}

std::shared_ptr<ThreadQueue> CurrentQueueIfAny() { return tlsHolder.queue; }

// Makes a queue before its thread runs, so messages can be posted to its id early. The caller must
// hold the result, since the registry alone does not keep it alive.
std::shared_ptr<ThreadQueue> PrepareQueue() { return QueueRegistry::Get().Make(); }

// Must run on the new thread before CurrentQueue is called there, which would otherwise make a
// second queue under another id.
void AdoptQueue(std::shared_ptr<ThreadQueue> queue) { tlsHolder.queue = std::move(queue); }

void EndCurrentQueue() {
  if (!tlsHolder.queue) return;
  tlsHolder.queue->Shutdown();
  tlsHolder.queue.reset();
}

std::shared_ptr<ThreadQueue> FindQueue(DWORD threadId) {
  return QueueRegistry::Get().Find(threadId);
}

}  // namespace plat::ui_detail
