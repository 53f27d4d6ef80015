#pragma once
// Steps that run one after another inside whatever loop runs at the time, the next one scheduled
// before the current one starts (a step may open a nested loop and not return until it ends).
// With a watchdog, a script that leaves a loop running cancels every popup bar after a generous
// bound, so a broken build fails instead of hanging.
#include <QApplication>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>

#include "popup_bar.h"

namespace popuptest {

class Script {
 public:
  // stepMs: the pause before each step; watchdogMs 0: no watchdog.
  explicit Script(int stepMs = 15, int watchdogMs = 15000) : stepMs_(stepMs), watchdogMs_(watchdogMs) {
    watchdog_.setSingleShot(true);
    QObject::connect(&watchdog_, &QTimer::timeout, [] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* bar = dynamic_cast<player::CPopupBar*>(w)) bar->CancelMode();
    });
  }
  Script& Then(std::function<void()> step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  void Start() {
    Next();
    if (watchdogMs_ > 0) watchdog_.start(watchdogMs_);
  }

 private:
  void Next() {
    if (steps_.empty()) return;
    // Tied to the script: steps left when it goes are dropped.
    QTimer::singleShot(stepMs_, &context_, [this] {
      // The step before still runs: wait for it, unless it is waiting in a loop of its own.
      if (running_ && QThread::currentThread()->loopLevel() <= runningLevel_) {
        Next();
        return;
      }
      std::function<void()> step = std::move(steps_.front());
      steps_.pop_front();
      const int outer = runningLevel_;
      const bool wasRunning = running_;
      running_ = true;
      runningLevel_ = QThread::currentThread()->loopLevel();
      Next();
      step();
      running_ = wasRunning;
      runningLevel_ = outer;
    });
  }

  int stepMs_;
  int watchdogMs_;
  std::deque<std::function<void()>> steps_;
  bool running_ = false;
  int runningLevel_ = 0;
  QObject context_;
  QTimer watchdog_;
};

}  // namespace popuptest
