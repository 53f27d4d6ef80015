/*
 * Sets up what dialog tests need around a modal call: timers armed before DoModal drive the script
 * from inside its loop, and a responder object answers message boxes for as long as it lives.
 */
#include "dialog_test_support.h"

#include <QCoreApplication>

#include "plat/resources/resources.h"
#include "vlmtest/temp_env.h"

namespace uitest {

bool LoadEnglishLibrary() {
  static const bool loaded = [] {
    auto path = vlmtest::BinDir() / "libnls_en.so";
    return plat::LoadResourceLibrary(path.c_str()) != nullptr;
  }();
  return loaded;
}

plat::INT_PTR RunModal(plat::Dialog& dialog, std::function<void()> script) {
  QTimer start;
  start.setSingleShot(true);
  QObject::connect(&start, &QTimer::timeout, std::move(script));
  start.start(0);
  QTimer safety;
  safety.setSingleShot(true);
  QObject::connect(&safety, &QTimer::timeout, [&dialog] { dialog.EndDialog(-99); });
  safety.start(20000);
  return dialog.DoModal();
}

void Later(std::function<void()> step) { QTimer::singleShot(0, std::move(step)); }

RecordingResponder::RecordingResponder(int answer) : answer_(answer) {
  previous_ = plat::SetMessageBoxResponder([this](const plat::MessageBoxRequest& request) {
    requests.push_back(request);
    return answer_;
  });
}

// Puts back the responder that was set before, so nested recorders must go out of scope in reverse
// order of creation.
RecordingResponder::~RecordingResponder() { plat::SetMessageBoxResponder(previous_); }

}  // namespace uitest
