/*
 * Asks the user for a name and password when a server or proxy demands them, and returns them as
 * an HttpAnswer. InstallHttpQuestionDialog creates a hidden window and registers a handler with
 * the HTTP code. A question raised on the installing thread opens the dialog directly; one from
 * another thread is sent to the window, and the sender waits for the answer. Installation has to
 * run on the UI thread, because its thread id decides between the two ways.
 * RemoveHttpQuestionDialog takes both the handler and the window away.
 */
#include "vlmapi/http_auth_dlg.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <mutex>

#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"
#include "plat/ui/window.h"

namespace vlmapi {

namespace {

enum : plat::UINT {
  IDS_HTTP_AUTH_TITLE = 7900,
  IDS_HTTP_AUTH_SERVER = 7901,        // %s: host and port
  IDS_HTTP_AUTH_PROXY = 7902,         // %s: host and port
  IDS_HTTP_AUTH_REALM = 7903,         // %s: the realm
  IDS_HTTP_AUTH_USER_LABEL = 7904,
  IDS_HTTP_AUTH_PASSWORD_LABEL = 7905,
};

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

// A hidden window of the UI thread through which workers hand it their questions: a worker's
// SendMessage waits until the dialog has been answered, and the UI thread handles it even while
// it waits for that worker.
constexpr plat::UINT kAskMessage = plat::WM_USER + 0x101;

// Lives on the asking thread's stack. The pointers stay valid because SendMessage returns only
// after the message has been handled.
struct PendingQuestion {
  const HttpQuestion* question;
  HttpAnswer* answer;
};

// The parent widget of the dialog: the request's window when it is a dialog of this thread.
QWidget* ParentOf(plat::HWND window) {
  // A handle that belongs to no dialog gives null here, and the question then opens without a
  // parent.
  auto* dialog = dynamic_cast<plat::Dialog*>(plat::Window::FromHandlePermanent(window));
  return dialog ? dialog->GetWidget() : nullptr;
}

HttpAnswer AskWithDialog(const HttpQuestion& question) {
  CHttpAuthDlg dialog(question, ParentOf(question.window));
  return dialog.Run();
}

class QuestionWindow : public plat::Window {
 public:
  QuestionWindow() {
    OnMessage(kAskMessage, [](plat::WPARAM, plat::LPARAM lParam) -> plat::LRESULT {
      auto* pending = reinterpret_cast<PendingQuestion*>(lParam);
      *pending->answer = AskWithDialog(*pending->question);
      // Any value but 0 tells the asking thread that its answer has been filled in.
      return 1;
    });
  }
};

// Keeps installing and removing from running at the same time; both change the window held by
// Installed().
std::mutex& InstallLock() {
  static std::mutex lock;
  return lock;
}
std::unique_ptr<QuestionWindow>& Installed() {
  static std::unique_ptr<QuestionWindow> window;
  return window;
}

}  // namespace

// Host "example.org" with port 8080 is shown as "example.org:8080". The realm follows on a second
// line, unless it is empty.
std::string HttpQuestionText(const HttpQuestion& question) {
  const std::string where = question.host + ":" + std::to_string(question.port);
  std::string out =
      plat::FillStringMarker(plat::LoadString(question.proxy ? IDS_HTTP_AUTH_PROXY : IDS_HTTP_AUTH_SERVER), where);
  if (!question.realm.empty()) {
    out += "\n";
    out += plat::FillStringMarker(plat::LoadString(IDS_HTTP_AUTH_REALM), question.realm);
  }
  return out;
}

// The name from the question is put in the name field, so after a refused attempt the user needs
// to correct only what was wrong.
CHttpAuthDlg::CHttpAuthDlg(const HttpQuestion& question, QWidget* parent)
    : plat::Dialog(0, parent), user(question.user), question_(question) {
  SetWindowText(plat::LoadString(IDS_HTTP_AUTH_TITLE));
}

CHttpAuthDlg::~CHttpAuthDlg() = default;

void CHttpAuthDlg::CreateControls() {
  auto* text = AddControl<QLabel>(IDC_HTTP_AUTH_TEXT);
  text->setText(QString::fromStdString(HttpQuestionText(question_)));
  // Host and realm come from outside. By default a QLabel guesses the format and could render them
  // as markup.
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setMinimumWidth(320);
  auto* userEdit = AddControl<QLineEdit>(IDC_HTTP_AUTH_USER);
  auto* passwordEdit = AddControl<QLineEdit>(IDC_HTTP_AUTH_PASSWORD);
  passwordEdit->setEchoMode(QLineEdit::Password);
  auto* form = new QFormLayout;
  form->addRow(Text(IDS_HTTP_AUTH_USER_LABEL), userEdit);
  form->addRow(Text(IDS_HTTP_AUTH_PASSWORD_LABEL), passwordEdit);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = AddControl<QPushButton>(plat::IDOK, Text(plat::IDS_BUTTON_BASE_OK));
  ok->setDefault(true);
  buttons->addWidget(ok);
  buttons->addWidget(AddControl<QPushButton>(plat::IDCANCEL, Text(plat::IDS_BUTTON_BASE_CANCEL)));
  auto* outer = new QVBoxLayout(GetWidget());
  outer->addWidget(text);
  outer->addLayout(form);
  outer->addSpacing(6);
  outer->addLayout(buttons);
}

void CHttpAuthDlg::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_Text(dx, IDC_HTTP_AUTH_USER, user);
  plat::DDX_Text(dx, IDC_HTTP_AUTH_PASSWORD, password);
}

// Closing the dialog with anything but OK returns the default HttpAnswer, the same one that Ask
// gives when there is no handler.
HttpAnswer CHttpAuthDlg::Run() {
  HttpAnswer answer;
  if (DoModal() == plat::IDOK) {
    answer.result = plat::ERROR_INTERNET_FORCE_RETRY;
    answer.user = user;
    answer.password = password;
  }
  // clear() alone would just set the length to 0 and leave the characters in the buffer, so they
  // are overwritten first. The answer keeps its own copy.
  password.assign(password.size(), '\0');
  password.clear();
  return answer;
}

void InstallHttpQuestionDialog() {
  std::lock_guard<std::mutex> lock(InstallLock());
  auto window = std::make_unique<QuestionWindow>();
  // When the window can't be created, an earlier handler and its window stay in place.
  if (!window->Create()) return;
  const plat::HWND handle = window->GetSafeHwnd();
  const plat::DWORD uiThread = plat::GetCurrentThreadId();
  Installed() = std::move(window);
  SetHttpQuestionHandler([handle, uiThread](const HttpQuestion& question) {
    if (plat::GetCurrentThreadId() == uiThread) return AskWithDialog(question);
    HttpAnswer answer;
    PendingQuestion pending{&question, &answer};
    // A window that is gone answers 0: nobody is there to ask.
    if (!plat::SendMessage(handle, kAskMessage, 0, reinterpret_cast<plat::LPARAM>(&pending)))
      return HttpAnswer{};
    return answer;
  });
}

void RemoveHttpQuestionDialog() {
  std::lock_guard<std::mutex> lock(InstallLock());
  // The handler goes first, so that no new question is directed at a window about to be destroyed.
  // A call already under way may still hold the old handle.
  SetHttpQuestionHandler({});
  if (Installed()) {
    Installed()->DestroyWindow();
    Installed().reset();
  }
}

}  // namespace vlmapi
