#include "plat/ui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <algorithm>
#include <map>
#include <mutex>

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
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return Sanitize(type, 0);
  if (QThread::currentThread() == app->thread()) return ShowBox(parent, request);
  int answer = 0;
  // A parent widget belongs to the GUI thread; from a worker the box has none.
  QMetaObject::invokeMethod(app, [&] { answer = ShowBox(nullptr, request); }, Qt::BlockingQueuedConnection);
  return answer;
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
