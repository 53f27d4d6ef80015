#include "plat/ui/message_box.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "plat/ui/headless.h"
#include "ui_text.h"

namespace plat {

using ui_detail::UiText;

namespace {

std::mutex& ResponderMutex() {
  static std::mutex mutex;
  return mutex;
}
MessageBoxResponder& Responder() {
  static MessageBoxResponder responder;
  return responder;
}

const char* ButtonFallback(int result) {
  switch (result) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "&Abort";
    case IDRETRY: return "&Retry";
    case IDIGNORE: return "&Ignore";
    case IDYES: return "&Yes";
    case IDNO: return "&No";
    case IDTRYAGAIN: return "&Try Again";
    case IDCONTINUE: return "&Continue";
    default: return "OK";
  }
}

QMessageBox::Icon IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// A responder's answer that is none of the buttons counts as dismissing the box.
int Sanitize(UINT type, int answer) {
  auto buttons = MessageBoxButtons(type);
  if (std::find(buttons.begin(), buttons.end(), answer) != buttons.end()) return answer;
  int escape = MessageBoxEscapeResult(type);
  return escape ? escape : MessageBoxDefaultResult(type);
}

int ShowBox(QWidget* parent, const MessageBoxRequest& request) {
  QMessageBox box(parent);
  box.setWindowTitle(QString::fromStdString(request.caption));
  box.setText(QString::fromStdString(request.text));
  box.setIcon(IconOf(request.type));
  std::map<QAbstractButton*, int> results;
  const int defaultResult = MessageBoxDefaultResult(request.type);
  const int escapeResult = MessageBoxEscapeResult(request.type);
  for (int result : MessageBoxButtons(request.type)) {
    QString label = QString::fromStdString(UiText(IDS_BUTTON_BASE + result, ButtonFallback(result)));
    QPushButton* button = box.addButton(label, QMessageBox::ActionRole);
    results[button] = result;
    if (result == defaultResult) box.setDefaultButton(button);
    if (result == escapeResult) box.setEscapeButton(button);
  }
  box.exec();
  auto it = results.find(box.clickedButton());
  return it == results.end() ? (escapeResult ? escapeResult : defaultResult) : it->second;
}

// --- boxes that workers ask for ---
// The GUI thread shows them; the worker waits for the answer. What the GUI thread runs belongs to
// the GUI thread: the request travels in an event that Qt deletes on that thread, and the worker
// shares only the answer with it, under our own lock, so the worker never frees anything the GUI
// thread may still be using.

// Guards every worker box's answer; a worker also makes its box under it, so that the GUI thread,
// which takes it before it reads a box, sees the box whole.
std::mutex& WorkerBoxMutex() {
  static std::mutex mutex;
  return mutex;
}

struct WorkerBox {
  explicit WorkerBox(MessageBoxRequest r) : request(std::move(r)) {}
  const MessageBoxRequest request;
  std::condition_variable answered;
  bool done = false;  // guarded by WorkerBoxMutex
  int answer = 0;     // guarded by WorkerBoxMutex
};

void Answer(WorkerBox& box, int answer) {
  {
    std::lock_guard lock(WorkerBoxMutex());
    if (box.done) return;
    box.done = true;
    box.answer = answer;
  }
  box.answered.notify_all();
}

QEvent::Type WorkerBoxEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// Posted to the GUI thread. An event that is deleted without having run (the application ended
// first) answers 0, so the worker never waits for a box that will not come.
class WorkerBoxEvent : public QEvent {
 public:
  explicit WorkerBoxEvent(std::shared_ptr<WorkerBox> box) : QEvent(WorkerBoxEventType()), box_(std::move(box)) {}
  ~WorkerBoxEvent() override { Answer(*box_, 0); }
  const std::shared_ptr<WorkerBox>& box() const { return box_; }

 private:
  std::shared_ptr<WorkerBox> box_;
};

// Receives the worker boxes on the GUI thread. One for the process, made by the first worker that
// asks and handed to the GUI thread at once.
class WorkerBoxShower : public QObject {
 protected:
  bool event(QEvent* e) override {
    std::shared_ptr<WorkerBox> box;
    {
      std::lock_guard lock(WorkerBoxMutex());
      if (e->type() == WorkerBoxEventType()) box = static_cast<WorkerBoxEvent*>(e)->box();
    }
    if (!box) return QObject::event(e);
    // A parent widget belongs to the GUI thread; from a worker the box has none.
    Answer(*box, ShowBox(nullptr, box->request));
    return true;
  }
};

int ShowBoxForWorker(QApplication* app, const MessageBoxRequest& request) {
  static WorkerBoxShower* const shower = [app] {
    auto* made = new WorkerBoxShower;
    made->moveToThread(app->thread());
    return made;
  }();
  WorkerBoxEventType();  // registered before the lock is taken
  WorkerBoxEvent* event = nullptr;
  std::shared_ptr<WorkerBox> box;
  {
    std::lock_guard lock(WorkerBoxMutex());
    box = std::make_shared<WorkerBox>(request);
    event = new WorkerBoxEvent(box);
  }
  QCoreApplication::postEvent(shower, event);
  std::unique_lock lock(WorkerBoxMutex());
  box->answered.wait(lock, [&] { return box->done; });
  return box->answer;
}

// Nobody could answer: the terminal hears the text, and of a question also the answer taken.
int AnswerHeadless(const MessageBoxRequest& request) {
  const int answer = MessageBoxSafeResult(request.type);
  SayOnTerminal(request.text);
  if (MessageBoxButtons(request.type).size() > 1) {
    const std::string label = UiText(IDS_BUTTON_BASE + answer, ButtonFallback(answer));
    std::string plain;
    for (char c : label) {
      if (c != '&') plain += c;
    }
    SayOnTerminal("(no display to ask on: answered " + plain + ")");
  }
  return answer;
}

}  // namespace

std::vector<int> MessageBoxButtons(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default: return {IDOK};
  }
}

int MessageBoxDefaultResult(UINT type) {
  auto buttons = MessageBoxButtons(type);
  size_t index = (type & MB_DEFMASK) >> 8;
  return index < buttons.size() ? buttons[index] : buttons.front();
}

int MessageBoxEscapeResult(UINT type) {
  auto buttons = MessageBoxButtons(type);
  if (std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end()) return IDCANCEL;
  if (buttons.size() == 1) return buttons.front();
  return 0;
}

int MessageBoxSafeResult(UINT type) {
  if (const int escape = MessageBoxEscapeResult(type)) return escape;
  const auto buttons = MessageBoxButtons(type);
  if (std::find(buttons.begin(), buttons.end(), IDNO) != buttons.end()) return IDNO;
  return buttons.front();
}

MessageBoxResponder SetMessageBoxResponder(MessageBoxResponder responder) {
  std::lock_guard lock(ResponderMutex());
  std::swap(responder, Responder());
  return responder;
}

int MessageBox(QWidget* parent, const std::string& text, const std::string& caption, UINT type) {
  MessageBoxRequest request{text, caption.empty() ? UiText(0xE000, "Velmorin") : caption, type, 0};
  MessageBoxResponder responder;
  {
    std::lock_guard lock(ResponderMutex());
    responder = Responder();
  }
  if (responder) return Sanitize(type, responder(request));
  if (IsHeadless()) return AnswerHeadless(request);
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return Sanitize(type, 0);
  if (QThread::currentThread() == app->thread()) return ShowBox(parent, request);
  return ShowBoxForWorker(app, request);
}

int AfxMessageBox(const std::string& text, UINT type, UINT helpId) {
  QWidget* parent = nullptr;
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
      app && QThread::currentThread() == app->thread()) {
    parent = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
  }
  return MessageBox(parent, text, {}, type);
}

int AfxMessageBox(UINT stringId, UINT type, UINT helpId) {
  return AfxMessageBox(LoadString(stringId), type, helpId);
}

}  // namespace plat
