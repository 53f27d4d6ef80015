#pragma once
// Lets Qt's event loop drive a thread's queue: a hidden object on that thread that receives a wake
// event whenever something arrives, and a Qt timer for the earliest of the queue's timers.
#include <QObject>

namespace plat::ui_detail {

class ThreadQueue;

class QueuePump : public QObject {
 public:
  explicit QueuePump(ThreadQueue* queue);
  static int WakeEventType();
  // Re-arms the Qt timer for the queue's earliest timer (owner thread).
  void Rearm();

 protected:
  bool event(QEvent* e) override;

 private:
  ThreadQueue* queue_;  // the queue owns the pump and deletes it on its thread
  int timerId_ = 0;
};

}  // namespace plat::ui_detail
