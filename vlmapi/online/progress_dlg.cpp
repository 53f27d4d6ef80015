#include "vlmapi/progress_dlg.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "appservices/api_log.h"
#include "plat/module/module.h"
#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"

namespace vlmapi {

namespace {

// Texts of the dialog's own layout.
constexpr UINT IDS_PROGRESS_TITLE = 7541;
constexpr UINT IDS_PROGRESS_ELAPSED = 7542;
constexpr UINT IDS_PROGRESS_REMAINING = 7543;
constexpr int IDC_PROGRESS_ELAPSED_LABEL = 7542;
constexpr int IDC_PROGRESS_REMAINING_LABEL = 7543;

constexpr UINT kEndTimerPeriod = 200;
constexpr UINT kClockTimerPeriod = 1000;

// Heap status texts on their way to a dialog, so that a dialog destroyed before it took them can
// free them. The serial tells a text from a later one that malloc placed at the same address.
struct PendingText {
  plat::HWND window;
  std::uint64_t serial;
};

class PendingTexts {
 public:
  static PendingTexts& Get() {
    static auto* texts = new PendingTexts;  // lives past every dialog
    return *texts;
  }
  std::uint64_t Add(char* text, plat::HWND window) {
    std::lock_guard lock(mutex_);
    const std::uint64_t serial = ++serial_;
    texts_[text] = {window, serial};
    return serial;
  }
  // True when the text was still pending under that serial (the caller now owns it).
  bool Remove(char* text, std::uint64_t serial) {
    std::lock_guard lock(mutex_);
    auto it = texts_.find(text);
    if (it == texts_.end() || it->second.serial != serial) return false;
    texts_.erase(it);
    return true;
  }
  // A text the dialog took from its queue: no longer pending, whoever sent it.
  void Taken(char* text) {
    std::lock_guard lock(mutex_);
    texts_.erase(text);
  }
  void FreeAllFor(plat::HWND window) {
    std::lock_guard lock(mutex_);
    for (auto it = texts_.begin(); it != texts_.end();) {
      if (it->second.window == window) {
        std::free(it->first);
        it = texts_.erase(it);
      } else {
        ++it;
      }
    }
  }
  int Count(plat::HWND window) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& [text, pending] : texts_) n += (!window || pending.window == window) ? 1 : 0;
    return n;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<char*, PendingText> texts_;
  std::uint64_t serial_ = 0;
};

QString Text(UINT id) { return QString::fromStdString(plat::LoadString(id)); }

}  // namespace

// --- Shared block -------------------------------------------------------------------------------

namespace {
std::atomic<int> g_liveBlocks{0};
}  // namespace

int WorkerSharedBlock::LiveCount() { return g_liveBlocks.load(); }

WorkerSharedBlock* WorkerSharedBlock::Create(void* request, plat::HWND window) {
  auto* block = new WorkerSharedBlock;
  g_liveBlocks.fetch_add(1);
  block->request = request;
  block->window = window;
  return block;
}

void WorkerSharedBlock::AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }

void WorkerSharedBlock::Release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete this;
    g_liveBlocks.fetch_sub(1);
  }
}

void* WorkerSharedBlock::LockedRequest() {
  plat::CriticalSectionGuard guard(lock);
  return request;
}

WorkerBlockRef::~WorkerBlockRef() {
  if (block_) block_->Release();
}

BOOL PostProgressStatus(plat::HWND window, const char* text) {
  const std::size_t length = text ? std::strlen(text) : 0;
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (!copy) return plat::FALSE;
  if (length) std::memcpy(copy, text, length);
  copy[length] = '\0';
  PendingTexts& pending = PendingTexts::Get();
  const std::uint64_t serial = pending.Add(copy, window);
  if (plat::PostMessage(window, VLM_MSG_PROGRESS_STATUS, 0, reinterpret_cast<plat::LPARAM>(copy))) return plat::TRUE;
  // Not queued: unless the dialog freed it while going away, the copy is still ours.
  if (pending.Remove(copy, serial)) std::free(copy);
  return plat::FALSE;
}

int PendingProgressStatusCount(plat::HWND window) { return PendingTexts::Get().Count(window); }

// --- Model --------------------------------------------------------------------------------------

void WorkerProgressModel::Start(DWORD now) {
  started_ = true;
  startTick_ = now;
  finishEstimate_ = 0;
}

bool WorkerProgressModel::SetProgress(UINT value, DWORD now) {
  if (cancelled_) return false;
  if (value == 0 && !hasOrigin_) {
    hasOrigin_ = true;
    progressOrigin_ = now;
  }
  // Ticks compare by their difference, so the estimate survives the counter wrapping.
  const auto sinceOrigin = static_cast<std::int32_t>(now - progressOrigin_);
  if (hasOrigin_ && sinceOrigin > 0) {
    if (value != 0) {
      const std::uint64_t scaled = (static_cast<std::uint64_t>(sinceOrigin) * 10000u + value / 2) / value;
      finishEstimate_ = progressOrigin_ + static_cast<DWORD>(scaled);
      if (finishEstimate_ == 0) finishEstimate_ = 1;  // 0 means "no estimate"
    } else {
      finishEstimate_ = 0;
    }
  }
  return true;
}

int WorkerProgressModel::BarPosition(UINT value) { return static_cast<int>(std::min<UINT>(value / 100, 100)); }

DWORD WorkerProgressModel::Remaining(DWORD now) const {
  if (!HasEstimate()) return 0;
  const auto left = static_cast<std::int32_t>(finishEstimate_ - now);
  return left > 0 ? static_cast<DWORD>(left) : 0;
}

std::string WorkerProgressModel::FormatDuration(DWORD ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u:%02u", ms / 3600000u, (ms / 60000u) % 60u, (ms / 1000u) % 60u);
  return text;
}

// --- Dialog -------------------------------------------------------------------------------------

CWorkerProgressDlg::CWorkerProgressDlg(QWidget* parent, UINT templateId) : plat::Dialog(templateId, parent) {
  OnMessage(plat::WM_TIMER, [this](plat::WPARAM id, plat::LPARAM) -> plat::LRESULT {
    OnTimer(id);
    return 0;
  });
  OnMessage(plat::WM_DESTROY, [this](plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
    OnDestroy();
    return 0;
  });
  OnMessage(VLM_MSG_PROGRESS_POS, [this](plat::WPARAM value, plat::LPARAM) -> plat::LRESULT {
    SetProgress(static_cast<UINT>(value));
    return 0;
  });
  OnMessage(VLM_MSG_PROGRESS_STATUS, [this](plat::WPARAM wParam, plat::LPARAM lParam) -> plat::LRESULT {
    // A heap text is ours to free whenever one comes, also when a sender's own text wins.
    auto* heapText = reinterpret_cast<char*>(lParam);
    if (heapText) PendingTexts::Get().Taken(heapText);
    if (wParam) {
      SetStatusText(reinterpret_cast<const char*>(wParam));
    } else {
      SetStatusText(heapText ? heapText : "");
    }
    std::free(heapText);
    return 0;
  });
}

CWorkerProgressDlg::~CWorkerProgressDlg() {
  // A modeless dialog deleted without DestroyDialog still goes through OnDestroy.
  if (GetSafeHwnd() && GetOwnerThreadId() == plat::GetCurrentThreadId()) DestroyDialog();
  ReleaseBlock();
}

void CWorkerProgressDlg::CreateControls() {
  QWidget* w = GetWidget();
  if (GetWindowText().empty()) w->setWindowTitle(Text(IDS_PROGRESS_TITLE));
  auto* status = AddControl<QLabel>(IDC_PROGRESS_STATUS);
  // Status lines quote servers and discs: their characters, never markup.
  status->setTextFormat(Qt::PlainText);
  status->setWordWrap(true);
  status->setMinimumWidth(QFontMetrics(status->font()).averageCharWidth() * 52);
  status->setMinimumHeight(QFontMetrics(status->font()).lineSpacing() * 2);
  status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* bar = AddControl<QProgressBar>(IDC_PROGRESS_BAR);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  bar->hide();  // until the first progress report

  auto* times = new QGridLayout;
  auto* elapsedLabel = AddControl<QLabel>(IDC_PROGRESS_ELAPSED_LABEL, Text(IDS_PROGRESS_ELAPSED));
  auto* elapsed = AddControl<QLabel>(IDC_PROGRESS_ELAPSED);
  auto* remainingLabel = AddControl<QLabel>(IDC_PROGRESS_REMAINING_LABEL, Text(IDS_PROGRESS_REMAINING));
  auto* remaining = AddControl<QLabel>(IDC_PROGRESS_REMAINING);
  times->addWidget(elapsedLabel, 0, 0);
  times->addWidget(elapsed, 0, 1);
  times->addWidget(remainingLabel, 1, 0);
  times->addWidget(remaining, 1, 1);
  times->setColumnStretch(1, 1);
  // Only derived dialogs write the times; the rows stay hidden until then.
  for (QWidget* c : {static_cast<QWidget*>(elapsedLabel), static_cast<QWidget*>(elapsed),
                     static_cast<QWidget*>(remainingLabel), static_cast<QWidget*>(remaining)}) {
    c->hide();
  }

  auto* cancel = AddControl<QPushButton>(plat::IDCANCEL, Text(plat::IDS_BUTTON_BASE_CANCEL));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(w);
  layout->addWidget(status);
  layout->addWidget(bar);
  layout->addLayout(times);
  layout->addStretch(1);
  layout->addLayout(buttons);
}

void CWorkerProgressDlg::DoDataExchange(plat::DataExchange& dx) { plat::DDX_Text(dx, IDC_PROGRESS_STATUS, statusText); }

BOOL CWorkerProgressDlg::OnInitDialog() {
  plat::Dialog::OnInitDialog();
  if (!caption.empty()) SetWindowText(caption);
  if (HasWorker() && !StartWorker()) {
    qCWarning(lcApi) << "progress dialog: the worker thread could not be started";
    EndDialog(plat::IDABORT);
    return plat::TRUE;
  }
  UpdateData(plat::FALSE);
  model_.Start(TickCount());
  clockTimer_ = SetTimer(kClockTimer, kClockTimerPeriod) != 0;
  return plat::TRUE;
}

bool CWorkerProgressDlg::StartWorker() {
  void* param = request;
  if (!messageLoopMode) {
    block_ = WorkerSharedBlock::Create(request, GetSafeHwnd());
    block_->AddRef();  // the worker's
    param = block_;
  }
  auto* thread = new plat::WinThread(threadProc, param);
  if (!thread->CreateThread(plat::CREATE_SUSPENDED)) {
    delete thread;
    if (block_) block_->Release();  // the worker's reference, never handed over
    ReleaseBlock();
    return false;
  }
  thread_ = thread->Handle();
  threadId_ = thread->ThreadId();
  thread->SetAutoDelete(true);
  if (thread->ResumeThread() == 0xFFFFFFFF) {
    // Never ran: deleting the object ends it (waiters see it end) and the block is still ours.
    thread->SetAutoDelete(false);
    delete thread;
    thread_ = {};
    threadId_ = 0;
    if (block_) block_->Release();
    ReleaseBlock();
    return false;
  }
  endTimer_ = SetTimer(kWorkerEndTimer, kEndTimerPeriod) != 0;
  return true;
}

void CWorkerProgressDlg::ReleaseBlock() {
  if (!block_) return;
  // Whatever ends the dialog (Cancel, a quit that ends every loop, its destruction), the caller's
  // request may go once DoModal returns: a worker still running finds it gone from here on.
  {
    plat::CriticalSectionGuard guard(block_->lock);
    block_->request = nullptr;
  }
  block_->Release();
  block_ = nullptr;
}

void CWorkerProgressDlg::OnTimer(plat::UINT_PTR id) {
  if (id == kWorkerEndTimer) {
    if (thread_.IsValid() && thread_.Wait(0) != plat::WAIT_TIMEOUT) {
      KillTimer(kWorkerEndTimer);
      endTimer_ = false;
      EndDialog(plat::IDOK);
    }
  } else if (id == kClockTimer && model_.Started()) {
    const DWORD now = TickCount();
    UpdateElapsed(model_.Elapsed(now));
    if (model_.HasEstimate()) UpdateRemaining(model_.Remaining(now));
  }
}

void CWorkerProgressDlg::OnCancel() {
  if (!confirmationQuestion.empty()) {
    const int answer = plat::MessageBox(GetWidget(), confirmationQuestion, {}, plat::MB_YESNO | plat::MB_ICONQUESTION);
    if (answer != plat::IDYES) return;
    // The worker may have ended, and the dialog with it, while the question was open.
    if (!GetSafeHwnd()) return;
  }
  if (!HasWorker()) {
    SetStatusText(plat::LoadString(IDS_PROGRESS_CANCELLING).c_str());
    model_.MarkCancelled();
    return;
  }
  if (messageLoopMode) {
    plat::PostThreadMessage(threadId_, plat::WM_QUIT, 0, 0);
    return;  // the end timer closes the dialog once the thread has ended
  }
  if (thread_.IsValid() && thread_.Wait(0) == plat::WAIT_TIMEOUT) {
    ReleaseBlock();  // detaches the worker from the request
    KillTimer(kWorkerEndTimer);
    endTimer_ = false;
    EndDialog(plat::IDCANCEL);
    return;
  }
  EndDialog(plat::IDOK);
}

void CWorkerProgressDlg::OnDestroy() {
  request = nullptr;
  ReleaseBlock();
  if (endTimer_) KillTimer(kWorkerEndTimer);
  if (clockTimer_) KillTimer(kClockTimer);
  endTimer_ = clockTimer_ = false;
  // Status texts posted to us and not yet taken die with the window's queue: free them here.
  PendingTexts::Get().FreeAllFor(GetSafeHwnd());
}

void CWorkerProgressDlg::SetStatusText(const char* text) {
  if (model_.Cancelled()) return;
  statusText = text ? text : "";
  SetDlgItemText(IDC_PROGRESS_STATUS, statusText);
}

void CWorkerProgressDlg::SetProgress(UINT value) {
  if (!model_.SetProgress(value, TickCount())) return;
  if (auto* bar = qobject_cast<QProgressBar*>(GetDlgItem(IDC_PROGRESS_BAR))) {
    if (bar->isHidden()) bar->show();
    bar->setValue(WorkerProgressModel::BarPosition(value));
  }
}

BOOL CWorkerProgressDlg::CreateModeless(QWidget* parent) {
  SetParentWidget(parent);
  // Our own module first, then the chain with the language library, as any template lookup goes.
  plat::ResourceModuleScope scope(plat::GetModuleHandleFromAddress(reinterpret_cast<const void*>(&PostProgressStatus)));
  return plat::Dialog::CreateModeless();
}

BOOL CWorkerProgressDlg::PumpAndCheckCancel() {
  plat::MSG msg;
  while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
    if (msg.message == plat::WM_QUIT) {
      plat::PostQuitMessage(static_cast<int>(msg.wParam));
      return plat::FALSE;
    }
    plat::TranslateMessage(&msg);
    plat::DispatchMessage(&msg);
  }
  return model_.Cancelled() ? plat::FALSE : plat::TRUE;
}

void CWorkerProgressDlg::ShowTimeRow(int id, DWORD milliseconds) {
  SetDlgItemText(id, WorkerProgressModel::FormatDuration(milliseconds));
  const int label = id == IDC_PROGRESS_ELAPSED ? IDC_PROGRESS_ELAPSED_LABEL : IDC_PROGRESS_REMAINING_LABEL;
  ShowDlgItem(label, plat::SW_SHOW);
  ShowDlgItem(id, plat::SW_SHOW);
}

void CWorkerProgressDlg::ShowElapsedTime(DWORD milliseconds) { ShowTimeRow(IDC_PROGRESS_ELAPSED, milliseconds); }
void CWorkerProgressDlg::ShowRemainingTime(DWORD milliseconds) { ShowTimeRow(IDC_PROGRESS_REMAINING, milliseconds); }

void CWorkerProgressDlg::UpdateElapsed(DWORD) {}
void CWorkerProgressDlg::UpdateRemaining(DWORD) {}

DWORD CWorkerProgressDlg::TickCount() const {
  using namespace std::chrono;
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace vlmapi
