#pragma once
// Shared pieces of the prompt, message and list dialog tests: a Qt application for the process,
// a host application with its own profile, and a way to answer a modal dialog that the code under
// test opens by itself.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "plat/ui/dialog_codes.h"
#include "vlmapi/lang_enabled_app.h"

namespace msgtest {

// A QApplication for the whole test program.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "messages_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

// Registers one QtEnvironment for the whole program, however many files ask for it.
inline bool UseQtApplication() {
  static const bool registered = (::testing::AddGlobalTestEnvironment(new QtEnvironment), true);
  return registered;
}

// The player's application object as far as profiles go: key "Halvorne", name "Velmorin",
// registered as the host while it lives.
class TestHost {
 public:
  TestHost() {
    app.SetAppName("Velmorin");
    app.SetRegistryKey("Halvorne");
    previous_ = vlmapi::GetHostApp();
    vlmapi::RegisterHostApp(&app);
  }
  ~TestHost() { vlmapi::RegisterHostApp(previous_); }
  vlmapi::CLangEnabledApp app;

 private:
  vlmimg::IHostApp* previous_ = nullptr;
};

// The control of a dialog's widget registered under an id.
template <class W = QWidget>
W* Control(QWidget* dialog, int id) {
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    if (child->property("dlgId").isValid() && child->property("dlgId").toInt() == id) return qobject_cast<W*>(child);
  }
  return nullptr;
}

// Waits (polling the event loop) for the next modal dialog and runs `answer` on its widget once.
// A dialog that never shows leaves the answer unrun; the caller's expectations catch that.
struct PendingAnswer {
  std::function<void(QWidget* dialog)> answer;
  int attemptsLeft = 0;
};
inline void PollForModal(std::shared_ptr<PendingAnswer> pending) {
  if (!pending->answer) return;  // answered or withdrawn
  if (QWidget* modal = QApplication::activeModalWidget()) {
    auto answer = std::move(pending->answer);
    answer(modal);
    return;
  }
  if (--pending->attemptsLeft > 0) QTimer::singleShot(10, [pending] { PollForModal(pending); });
}
// Answers the returned handle's answer with null to withdraw it.
inline std::shared_ptr<PendingAnswer> AnswerNextModal(std::function<void(QWidget* dialog)> answer,
                                                      int attempts = 500) {
  auto pending = std::make_shared<PendingAnswer>(PendingAnswer{std::move(answer), attempts});
  QTimer::singleShot(0, [pending] { PollForModal(pending); });
  return pending;
}

inline void Click(QWidget* dialog, int id) {
  if (auto* button = Control<QAbstractButton>(dialog, id)) button->click();
}

}  // namespace msgtest
