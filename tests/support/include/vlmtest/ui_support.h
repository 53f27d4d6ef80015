#pragma once
// What the tests and picture programs of widgets share: the process's Qt application, the English
// language library in the resource chain, windows read back from the screen, and answers to the
// modal dialogs that the code under test runs.
#include <QImage>
#include <QMargins>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/resources/resources.h"
#include "plat/ui/dialog.h"
#include "plat/ui/message_box.h"

class QApplication;
class QFileDialog;
class QLabel;

namespace vlmtest {

// ---- The application ----------------------------------------------------------------------------

// The process's QApplication, made on first use in the Fusion style (the same look and sizes on
// every desktop) and kept to the end of the process (or to EndApp): taking it down among static
// destructors crashes in Qt.
QApplication* App();

// Takes the application of App() down, with the objects whose deletion was queued. For programs
// that run Qt WebEngine: its threads end only with the application, and a process that ends with
// them still running frees its heap under them (an abort at exit, now and then). Call it once every
// page and profile is deleted, before main returns; nothing uses App() afterwards.
void EndApp();

// The threads of a browser engine (WebEngine) that its end joins: its IO and GPU threads and its
// compositor. None once EndApp has taken the engine down with the application; the few threads
// the engine leaves on purpose (its idle worker pool) are not among them.
std::vector<std::string> BrowserEngineThreads();

// EndApp after the last test; a browser engine thread still running then fails the program (a
// failure of the test run's tear-down).
void EndAppAfterTests();

// For test programs that start WebEngine through the code they test: after the last test the
// application goes (EndAppAfterTests). A test file asks for it at namespace scope with
//   VLM_END_QT_APPLICATION_AFTER_TESTS();
bool EndQtApplicationAfterTests();
#define VLM_END_QT_APPLICATION_AFTER_TESTS() VLM_END_QT_APPLICATION_AFTER_TESTS_N(__COUNTER__)
#define VLM_END_QT_APPLICATION_AFTER_TESTS_N(n) VLM_END_QT_APPLICATION_AFTER_TESTS_NAMED(n)
#define VLM_END_QT_APPLICATION_AFTER_TESTS_NAMED(n) \
  [[maybe_unused]] const bool vlmEndsQtApplication##n = ::vlmtest::EndQtApplicationAfterTests()

// For test programs in which every test needs the application: makes it before the first test.
// Any number of calls register it once. A test file asks for it at namespace scope with
//   VLM_USE_QT_APPLICATION();
// which names each request apart, so files compiled together in one batch still build.
bool UseQtApplication();
#define VLM_USE_QT_APPLICATION() VLM_USE_QT_APPLICATION_N(__COUNTER__)
#define VLM_USE_QT_APPLICATION_N(n) VLM_USE_QT_APPLICATION_NAMED(n)
#define VLM_USE_QT_APPLICATION_NAMED(n) \
  [[maybe_unused]] const bool vlmUsesQtApplication##n = ::vlmtest::UseQtApplication()

// Lets the calling (GUI) thread's Qt loop run until `done` holds; false when `timeoutMs` passes
// first. The bound only keeps a broken build from hanging; no test measures time with it.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000);

// ---- The English language library ---------------------------------------------------------------

// libnls_en.so in the folder of the built modules.
std::filesystem::path EnglishLibraryPath();

// The English library at the head of the resource chain while the object lives.
class EnglishLibrary {
 public:
  EnglishLibrary();
  ~EnglishLibrary();
  EnglishLibrary(const EnglishLibrary&) = delete;
  EnglishLibrary& operator=(const EnglishLibrary&) = delete;

  bool ok() const { return module_ != nullptr; }
  plat::HMODULE module() const { return module_; }

 private:
  plat::HMODULE module_;
};

// The English library in the resource chain for the rest of the process, loaded at the first
// call; true when it is there.
bool LoadEnglishLibrary();

// ---- Pictures -----------------------------------------------------------------------------------

// Lets a window reach the screen: mapped, exposed and painted. The bound only keeps a broken
// display from hanging the run.
void Settle(QWidget* window);

// A top-level window as the screen shows it, once settled: the screen's pixels where the window
// stands (grown by `extra`, for a menu that opens beside it), with whatever else is there, so that
// a part that opened as a window of its own shows as such. The widget's own rendering where the
// platform cannot read its screen.
QImage GrabFromScreen(QWidget* window, QMargins extra = {});

// Writes `image` to <folder>/<name>.png (making the folder) and prints the path for the person
// who looks at it; false, with the reason on stderr, when there is no picture or it could not be
// written.
bool SavePicture(const QImage& image, const QString& folder, const char* name);

// The start of a picture program, run as `<program> <output folder>`: the application, the folder
// (made when missing) into `folder`, and the English library for the rest of the process. 0 to go
// on; else the program's exit code, with the reason on stderr: 2 without a folder, 1 when the
// library did not load.
int StartPictureProgram(int argc, char** argv, QString* folder);

// ---- Modal dialogs ------------------------------------------------------------------------------

// Runs `script` once the dialog's modal loop runs, then answers DoModal's result. A dialog that
// the script leaves open is ended with -99 after a generous bound, so a broken build fails
// instead of hanging; no test relies on that bound.
plat::INT_PTR RunModal(plat::Dialog& dialog, std::function<void()> script);

// Posts a Qt event that runs `step` in the current (nested) loop: scripts use it to act after
// the events of the previous step were handled.
void Later(std::function<void()> step);

// Answers message boxes with a fixed result and keeps every request, while it lives.
class RecordingResponder {
 public:
  explicit RecordingResponder(int answer);
  ~RecordingResponder();
  RecordingResponder(const RecordingResponder&) = delete;
  RecordingResponder& operator=(const RecordingResponder&) = delete;

  std::vector<plat::MessageBoxRequest> requests;

 private:
  plat::MessageBoxResponder previous_;
  int answer_;
};

// The control of a dialog's widget registered under an id; null when there is none or it is no W.
template <class W = QWidget>
W* Control(QWidget* dialog, int id) {
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    const QVariant childId = child->property("dlgId");
    if (childId.isValid() && childId.toInt() == id) return qobject_cast<W*>(child);
  }
  return nullptr;
}

// Clicks the button registered under an id, when there is one.
void Click(QWidget* dialog, int id);

// Clicks a dialog's Cancel button; fails the test when the dialog has none.
void ClickCancel(plat::Dialog& dialog);

// The answer to a modal dialog that a test expects: `answer` runs once on the first modal dialog
// that `wanted` takes, once it is up (the poll runs in whatever loop runs, the dialog's own). No
// one waits without a limit: when no such dialog is up within `limitMs`, the test fails and the
// modal dialog up then, if any, is closed; when the dialog is still open `limitMs` after its
// answer, the test fails and the dialog is closed, so the code under test goes on. An answer
// that never ran by the time the object goes fails the test. The bound only keeps a broken build
// from hanging; no test relies on it.
class ModalAnswer {
 public:
  ModalAnswer(std::function<bool(QWidget*)> wanted, std::function<void(QWidget*)> answer, int limitMs = 20000);
  ModalAnswer(ModalAnswer&&) = default;
  ModalAnswer& operator=(ModalAnswer&&) = default;
  ~ModalAnswer();

  bool Answered() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The answer to the next modal dialog of the class T (QFileDialog, QMessageBox, ...).
template <class T>
ModalAnswer AnswerModal(std::function<void(T*)> answer, int limitMs = 20000) {
  return ModalAnswer([](QWidget* dialog) { return qobject_cast<T*>(dialog) != nullptr; },
                     [answer = std::move(answer)](QWidget* dialog) { answer(qobject_cast<T*>(dialog)); }, limitMs);
}

// Closes a dialog as its window's close button does (a QDialog is rejected).
void CloseDialog(QWidget* dialog);

// Waits (polling the event loop) for the next modal dialog and runs `answer` on its widget once.
// A dialog that never shows leaves the answer unrun; the caller's expectations catch that. A
// dialog still open a generous while after its answer fails the test and is closed, so that the
// code under test goes on.
struct PendingAnswer {
  std::function<void(QWidget* dialog)> answer;  // set to null to withdraw it
  int attemptsLeft = 0;
};
std::shared_ptr<PendingAnswer> AnswerNextModal(std::function<void(QWidget* dialog)> answer, int attempts = 500);

// ---- Texts from outside --------------------------------------------------------------------------

// A name as a catalog, a tag or a server may hand it over, which Qt would take for markup: bold
// text and a picture read from a file that never ends.
inline constexpr char kMarkupPayload[] = "<b>x</b><img src=\"/dev/zero\">";

// What a person reads in a label: its text as it is, or, where the label takes it for rich text
// (set so, or automatic and looking like HTML), the characters the markup leaves. Line breaks
// come out as '\n'.
QString ShownText(const QLabel* label);
// The same for a text shown the automatic way (tooltips).
QString ShownAsAutoText(const QString& text);

// ---- File dialogs -------------------------------------------------------------------------------

// A file dialog's list as it stands: each visible column (the name first) with its width and the
// width its rows and heading need by the view's own measure, and the width of the list.
struct FileDialogColumns {
  struct Column {
    std::string heading;
    int width = 0;
    int needed = 0;
  };
  bool listed = false;  // false: the folder was never listed
  int viewport = 0;
  std::vector<Column> columns;
  int Total() const;
};
// Once a file dialog's list shows at least `rows` entries and its columns had their turn to fit,
// calls `report` with them. Runs inside the dialog's loop.
void WhenFileDialogListed(QFileDialog* dialog, int rows, std::function<void(const FileDialogColumns&)> report);

}  // namespace vlmtest
