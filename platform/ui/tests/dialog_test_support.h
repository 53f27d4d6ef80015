#pragma once
// Helpers of the dialog tests: the English language library in the resource chain (so texts are
// the library's), a scripted modal run, and a message-box responder that records what it saw.
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "plat/ui/dialog.h"
#include "plat/ui/message_box.h"

namespace uitest {

// Loads libnls_en.so from the build folder into the resource chain once per process.
bool LoadEnglishLibrary();

// Runs `script` once the dialog's modal loop runs, then answers DoModal's result. A dialog that
// the script leaves open is ended with -99 after a generous bound, so a broken build fails
// instead of hanging; no test relies on that bound.
plat::INT_PTR RunModal(plat::Dialog& dialog, std::function<void()> script);

// Posts a Qt event that runs `step` in the current (nested) loop: scripts use it to act after
// the events of the previous step were handled.
void Later(std::function<void()> step);

// Answers message boxes with a fixed result and keeps every request.
class RecordingResponder {
 public:
  explicit RecordingResponder(int answer);
  ~RecordingResponder();
  std::vector<plat::MessageBoxRequest> requests;

 private:
  plat::MessageBoxResponder previous_;
  int answer_;
};

}  // namespace uitest
