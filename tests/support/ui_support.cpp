/*
 * Drives Qt for tests and picture programs: it makes the application, pumps its events, takes
 * screenshots and answers modal dialogs. A modal dialog holds its caller in a nested event loop,
 * so the answering helpers are called beforehand and leave timers that find the dialog from inside
 * that loop. Those timers share their state with the caller through shared pointers, so either
 * side may end first. An answered dialog that stays open past its limit is closed with a test
 * failure, so that it cannot hang the run.
 */
#include "vlmtest/ui_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "plat/ui/dialog_codes.h"
#include "vlmtest/temp_env.h"

namespace vlmtest {

// ---- The application ----------------------------------------------------------------------------

QApplication* App() {
  if (!QCoreApplication::instance()) {
    // QApplication keeps references to argc and argv for as long as it lives, so both are static.
    static int argc = 1;
    static char* argv[] = {program_invocation_name, nullptr};
    QApplication::setStyle("Fusion");
    new QApplication(argc, argv);  // never deleted, see the header
  }
  // Null when the existing application is not a QApplication, such as a plain QCoreApplication;
  // the test environment below fails on that.
  return qobject_cast<QApplication*>(QCoreApplication::instance());
}

void EndApp() {
  if (!QCoreApplication::instance()) return;
  // Objects given to deleteLater are destroyed while the application still exists; no later event
  // loop would do it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  delete QCoreApplication::instance();
}

std::vector<std::string> BrowserEngineThreads() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    // Linux cuts a thread's name to 15 characters, so names are matched by their beginnings.
    if (name.starts_with("Chrome_") || name.starts_with("VizCompositor")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void EndAppAfterTests() {
  EndApp();
  const std::vector<std::string> left = BrowserEngineThreads();
  EXPECT_TRUE(left.empty()) << "the browser engine still runs as the process ends: "
                            << ::testing::PrintToString(left);
}

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_NE(App(), nullptr) << "another kind of Qt application exists"; }
};

class EndQtApplicationEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { EndAppAfterTests(); }
};

}  // namespace

bool UseQtApplication() {
  // The static's initializer registers the environment once however often this is called;
  // googletest owns the object and deletes it.
  static const bool registered = (::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment), true);
  return registered;
}

bool EndQtApplicationAfterTests() {
  static const bool registered = (::testing::AddGlobalTestEnvironment(new EndQtApplicationEnvironment), true);
  return registered;
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // timeout of 0, and one met by the last round of events still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// ---- The English language library ---------------------------------------------------------------

std::filesystem::path EnglishLibraryPath() { return BinDir() / "libnls_en.so"; }

EnglishLibrary::EnglishLibrary() : module_(plat::LoadResourceLibrary(EnglishLibraryPath().c_str())) {}

EnglishLibrary::~EnglishLibrary() {
  if (module_) plat::FreeResourceLibrary(module_);
}

bool LoadEnglishLibrary() {
  // Loaded once and not freed here, unlike EnglishLibrary, which gives its module back when it
  // ends. A failed load is remembered too and is not tried again.
  static const bool loaded = plat::LoadResourceLibrary(EnglishLibraryPath().c_str()) != nullptr;
  return loaded;
}

// ---- Pictures -----------------------------------------------------------------------------------

void Settle(QWidget* window) {
  // Waits for the window system to expose the window, for about 3 s at most (100 rounds of up to
  // 20 ms of events and a 10 ms sleep), then goes on regardless.
  for (int i = 0; i < 100; ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (window->windowHandle() && window->windowHandle()->isExposed()) break;
    QThread::msleep(10);
  }
  // Exposure comes before the painting is done: these rounds let layout and paint events run and
  // reach the window system.
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QGuiApplication::sync();
  }
}

QImage GrabFromScreen(QWidget* window, QMargins extra) {
  Settle(window);
  const QRect area = window->frameGeometry().marginsAdded(extra);
  QPixmap shot;
  // Window 0 is the whole screen, so the picture has the window's frame and whatever lies over the
  // area. Where the platform gives no screen picture, the widget is rendered by itself, without
  // frame or margins.
  if (QScreen* screen = window->screen()) shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  return shot.isNull() ? window->grab().toImage() : shot.toImage();
}

bool SavePicture(const QImage& image, const QString& folder, const char* name) {
  const QString path = folder + "/" + name + ".png";
  if (image.isNull() || !QDir().mkpath(folder) || !image.save(path)) {
    std::fprintf(stderr, "%s: could not save %s\n", program_invocation_short_name, qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

// Returns 0 when the program may go on, else the exit code to end with: 2 without a folder
// argument, 1 without the language library.
int StartPictureProgram(int argc, char** argv, QString* folder) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", program_invocation_short_name);
    return 2;
  }
  App();
  *folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(*folder);
  if (!LoadEnglishLibrary()) {
    std::fprintf(stderr, "%s: the English library did not load (%s)\n", program_invocation_short_name,
                 EnglishLibraryPath().c_str());
    return 1;
  }
  return 0;
}

// ---- Modal dialogs ------------------------------------------------------------------------------

plat::INT_PTR RunModal(plat::Dialog& dialog, std::function<void()> script) {
  // A timer of 0 ms fires only once DoModal runs its event loop, so the script finds the dialog
  // already up.
  QTimer start;
  start.setSingleShot(true);
  QObject::connect(&start, &QTimer::timeout, std::move(script));
  start.start(0);
  // Ends a dialog the script left open after 20 s, with -99 as its result. Both timers are locals,
  // so they stop when DoModal returns.
  QTimer safety;
  safety.setSingleShot(true);
  QObject::connect(&safety, &QTimer::timeout, [&dialog] { dialog.EndDialog(-99); });
  safety.start(20000);
  return dialog.DoModal();
}

void Later(std::function<void()> step) { QTimer::singleShot(0, std::move(step)); }

RecordingResponder::RecordingResponder(int answer) : answer_(answer) {
  // The responder holds `this`, so the object must stay where it is until its destructor puts the
  // previous responder back.
  previous_ = plat::SetMessageBoxResponder([this](const plat::MessageBoxRequest& request) {
    requests.push_back(request);
    return answer_;
  });
}

RecordingResponder::~RecordingResponder() { plat::SetMessageBoxResponder(previous_); }

// Does nothing when the dialog has no such button, whereas ClickCancel fails the test.
void Click(QWidget* dialog, int id) {
  if (auto* button = Control<QAbstractButton>(dialog, id)) button->click();
}

void ClickCancel(plat::Dialog& dialog) {
  auto* button = qobject_cast<QAbstractButton*>(dialog.GetDlgItem(plat::IDCANCEL));
  ASSERT_NE(button, nullptr);
  button->click();
}

namespace {

constexpr int kAnsweredDialogLimitMs = 20000;

// Fails the test and closes the dialog when it is still open `limitMs` from now.
void WatchAnsweredDialog(QWidget* dialog, int limitMs) {
  // The QPointer turns null if the dialog is deleted before the time is up; a dialog merely hidden
  // counts as closed as well.
  QTimer::singleShot(limitMs, [dialog = QPointer<QWidget>(dialog), limitMs] {
    if (!dialog || !dialog->isVisible()) return;
    ADD_FAILURE() << "the dialog \"" << dialog->windowTitle().toStdString() << "\" ("
                  << dialog->metaObject()->className() << ") was still open " << limitMs
                  << " ms after its answer; it is closed now";
    CloseDialog(dialog);
  });
}

}  // namespace

void CloseDialog(QWidget* dialog) {
  // reject() ends a QDialog's modal loop with a result; other widgets are just closed, and null is
  // ignored.
  if (auto* box = qobject_cast<QDialog*>(dialog)) {
    box->reject();
  } else if (dialog) {
    dialog->close();
  }
}

// Shared by the ModalAnswer and its pending timer, so a poll that fires after the object is gone
// still finds valid state and sees `over`.
struct ModalAnswer::State {
  std::function<bool(QWidget*)> wanted;
  std::function<void(QWidget*)> answer;
  int limitMs = 0;
  QElapsedTimer started;
  bool answered = false;
  bool over = false;  // answered, given up or withdrawn
};

namespace {

void PollForWantedModal(const std::shared_ptr<ModalAnswer::State>& state) {
  if (state->over) return;
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && state->wanted(modal)) {
    // Set before the answer runs, because the answer may run events of its own or end the
    // ModalAnswer, whose destructor would otherwise report a missing dialog.
    state->over = state->answered = true;
    // The answer usually closes the dialog and may delete it; only one that still exists is
    // watched.
    const QPointer<QWidget> dialog(modal);
    state->answer(modal);
    if (dialog) WatchAnsweredDialog(dialog, state->limitMs);
    return;
  }
  // A modal window that `wanted` turned down is polled again until the limit, then closed, so that
  // the code blocked on it returns and the test can fail.
  if (state->started.elapsed() >= state->limitMs) {
    state->over = true;
    ADD_FAILURE() << "no dialog to answer came up within " << state->limitMs << " ms"
                  << (modal ? "; the modal window up is closed" : "");
    CloseDialog(modal);
    return;
  }
  QTimer::singleShot(10, [state] { PollForWantedModal(state); });
}

}  // namespace

ModalAnswer::ModalAnswer(std::function<bool(QWidget*)> wanted, std::function<void(QWidget*)> answer, int limitMs)
    : state_(std::make_shared<State>()) {
  state_->wanted = std::move(wanted);
  state_->answer = std::move(answer);
  state_->limitMs = limitMs;
  state_->started.start();
  QTimer::singleShot(0, [state = state_] { PollForWantedModal(state); });
}

ModalAnswer::~ModalAnswer() {
  if (!state_) return;
  if (!state_->over) ADD_FAILURE() << "no dialog to answer came up";
  // Withdraws the request: the timer still pending returns at its next poll.
  state_->over = true;
}

bool ModalAnswer::Answered() const { return state_ && state_->answered; }

namespace {

// Unlike ModalAnswer, this takes whichever modal window is up first and gives up without a test
// failure. The caller withdraws it by clearing `answer`.
void PollForModal(std::shared_ptr<PendingAnswer> pending) {
  if (!pending->answer) return;  // answered or withdrawn
  if (QWidget* modal = QApplication::activeModalWidget()) {
    auto answer = std::move(pending->answer);
    const QPointer<QWidget> dialog(modal);
    answer(modal);
    if (dialog) WatchAnsweredDialog(dialog, kAnsweredDialogLimitMs);
    return;
  }
  // Looks are counted, not time: 3 attempts mean three looks about 10 ms apart, and the third
  // brings the count to 0 and sets no further timer.
  if (--pending->attemptsLeft > 0) QTimer::singleShot(10, [pending] { PollForModal(pending); });
}

}  // namespace

std::shared_ptr<PendingAnswer> AnswerNextModal(std::function<void(QWidget* dialog)> answer, int attempts) {
  auto pending = std::make_shared<PendingAnswer>(PendingAnswer{std::move(answer), attempts});
  QTimer::singleShot(0, [pending] { PollForModal(pending); });
  return pending;
}

namespace {

QString PlainOfRich(const QString& html) {
  QString text = QTextDocumentFragment::fromHtml(html).toPlainText();
  // Qt marks a <br> and a paragraph's end with Unicode separators of their own; as newlines they
  // compare with ordinary strings.
  text.replace(QChar::LineSeparator, u'\n').replace(QChar::ParagraphSeparator, u'\n');
  return text;
}

}  // namespace

QString ShownAsAutoText(const QString& text) { return Qt::mightBeRichText(text) ? PlainOfRich(text) : text; }

QString ShownText(const QLabel* label) {
  switch (label->textFormat()) {
    case Qt::PlainText: return label->text();
    case Qt::RichText: return PlainOfRich(label->text());
    default: return ShownAsAutoText(label->text());
  }
}

namespace {

void WaitForListing(QFileDialog* dialog, int rows, std::function<void(const FileDialogColumns&)> report,
                    QElapsedTimer started) {
  // The tree is found by the object name that Qt's own file dialog gives it. A native dialog has
  // no such widget, so the report then comes after 5 s with `listed` false and no columns.
  auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  const bool listed = tree && tree->model() && tree->model()->rowCount(tree->rootIndex()) >= rows;
  if (!listed && started.elapsed() < 5000) {
    // With the dialog as context the timer is dropped if the dialog is deleted, and `report` is
    // then not called.
    QTimer::singleShot(20, dialog, [=] { WaitForListing(dialog, rows, report, started); });
    return;
  }
  // A while more: the columns fit once the rows are in, and again after the dialog grew.
  QTimer::singleShot(100, dialog, [=] {
    FileDialogColumns seen;
    seen.listed = listed;
    if (tree) {
      seen.viewport = tree->viewport()->width();
      for (int c = 0; c < tree->header()->count(); ++c) {
        if (tree->header()->isSectionHidden(c)) continue;
        seen.columns.push_back({tree->model()->headerData(c, Qt::Horizontal).toString().toStdString(),
                                tree->header()->sectionSize(c),
                                std::max(static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(c),
                                         tree->header()->sectionSizeHint(c))});
      }
    }
    report(seen);
  });
}

}  // namespace

int FileDialogColumns::Total() const {
  int total = 0;
  for (const Column& c : columns) total += c.width;
  return total;
}

void WhenFileDialogListed(QFileDialog* dialog, int rows, std::function<void(const FileDialogColumns&)> report) {
  // Started once and passed along by value, so the 5 s run from this call and not from each retry.
  QElapsedTimer started;
  started.start();
  WaitForListing(dialog, rows, std::move(report), started);
}

}  // namespace vlmtest
