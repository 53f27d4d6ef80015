/*
 * Runs the queue from Qt's event loop: a wake event or the due timer ends in OnQtWake.
 */
#include "queue_pump.h"

#include <QEvent>
#include <QTimerEvent>

#include "thread_queue.h"

namespace plat::ui_detail {

QueuePump::QueuePump(ThreadQueue* queue) : queue_(queue) {}

int QueuePump::WakeEventType() {
  // Registered once and shared by all pumps.
  static const int type = QEvent::registerEventType();
  return type;
}

void QueuePump::Rearm() {
  if (timerId_ != 0) {
    killTimer(timerId_);
    timerId_ = 0;
  }
  auto due = queue_->EarliestTimer();
  if (!due) return;
  // Rounded up, since 0.4 ms cut to 0 would fire before the timer is due.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
  timerId_ = startTimer(static_cast<int>(wait < 0 ? 0 : wait), Qt::PreciseTimer);
}

bool QueuePump::event(QEvent* e) {
  bool ours = queue_->IsWakeEvent(*e);
  if (e->type() == QEvent::Timer && static_cast<QTimerEvent*>(e)->timerId() == timerId_) {
    // Qt timers repeat, so this one is stopped until Rearm sets the next.
    killTimer(timerId_);
    timerId_ = 0;
    ours = true;
  }
  if (!ours) return QObject::event(e);
  try {
    queue_->OnQtWake();
  } catch (...) {
    // Handlers' own exceptions never get here; this is the last guard of a Qt event handler.
  }
  return true;
}

}  // namespace plat::ui_detail
