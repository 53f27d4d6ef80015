#pragma once
// The modal dialog behind which long online work runs: it starts a worker thread, shows a status
// line, a progress bar and (in derived dialogs) elapsed and remaining time, lets the user cancel,
// and ends itself once the thread has ended.
//
// Two ways of handing the work to the thread:
// - Shared-block mode (the default): the thread gets a WorkerSharedBlock holding a lock, the
//   request pointer and the dialog's window. Cancel clears the request pointer under the lock and
//   closes the dialog at once (DoModal answers IDCANCEL); the worker runs on, finds the pointer
//   cleared the next time it looks and writes nothing more into the request. A dialog that ends
//   any other way while the worker runs (a quit that ends every loop, its destruction) clears it
//   too: once DoModal has returned, the worker never reaches the request.
// - Message-loop mode: the thread gets the request pointer itself; Cancel posts WM_QUIT to the
//   thread and the dialog stays until the thread has ended.
// Without a thread procedure, a caller may create the dialog modeless, work on its own thread and
// poll PumpAndCheckCancel between steps.
//
// The worker's side of shared-block mode:
//   1. The thread procedure receives the WorkerSharedBlock*; hold it in a WorkerBlockRef, which
//      gives the worker's reference back in every outcome.
//   2. Read the request under the block's lock; a null request pointer means the user cancelled.
//   3. Do network and disk work without the lock.
//   4. Write results under the lock, and only while the request pointer is still set.
//   5. Send status and progress to the window the request names, never while holding the lock.
// The block is freed by whichever side lets go of it last: the dialog holds a reference until it
// is destroyed, the worker until its WorkerBlockRef goes. So neither side ever touches freed
// memory, whichever ends first (the thread may end while Cancel is taking the lock).
//
// Status texts from a worker: PostProgressStatus posts a heap copy with VLM_MSG_PROGRESS_STATUS;
// the dialog frees it when it handles the message or, when it is destroyed first, at its
// destruction; a post that fails frees its copy at once.
#include <atomic>
#include <memory>
#include <string>

#include "plat/sync/critical_section.h"
#include "plat/types.h"
#include "plat/ui/dialog.h"
#include "plat/ui/win_thread.h"
#include "vlmapi/export.h"

namespace vlmapi {

using plat::BOOL;
using plat::DWORD;
using plat::UINT;

// Messages to the dialog (any thread may send or post them).
// wParam: progress in 1/100 percent, 0 to 10000.
inline constexpr UINT VLM_MSG_PROGRESS_POS = 0x8065;
// wParam: a text the sender keeps (SendMessage), or 0; lParam: 0 or a text allocated with malloc
// that the dialog frees (PostMessage). Both 0 empties the status line.
inline constexpr UINT VLM_MSG_PROGRESS_STATUS = 0x8066;

// Template, controls, timers and strings.
inline constexpr UINT IDD_WORKER_PROGRESS = 541;
inline constexpr int IDC_PROGRESS_STATUS = 2290;
inline constexpr int IDC_PROGRESS_BAR = 2388;
inline constexpr int IDC_PROGRESS_ELAPSED = 1107;
inline constexpr int IDC_PROGRESS_REMAINING = 3673;
inline constexpr plat::UINT_PTR kWorkerEndTimer = 1234;  // tests the thread's end every 200 ms
inline constexpr plat::UINT_PTR kClockTimer = 1235;      // elapsed and remaining, every second
inline constexpr UINT IDS_PROGRESS_CANCELLING = 5698;    // status shown by a cancel without worker

// The block shared by the dialog and its worker in shared-block mode. Create answers it with one
// reference; the dialog takes a second one for the worker before the thread starts.
class VLMAPI_API WorkerSharedBlock {
 public:
  WorkerSharedBlock(const WorkerSharedBlock&) = delete;
  WorkerSharedBlock& operator=(const WorkerSharedBlock&) = delete;

  static WorkerSharedBlock* Create(void* request, plat::HWND window);
  void AddRef();
  // Frees the block when this was the last reference.
  void Release();

  plat::CCriticalSection lock;
  void* request = nullptr;  // cleared, under the lock, when the dialog lets go; never set again
  plat::HWND window = nullptr;

  // The request pointer as read under the lock (null: cancelled).
  void* LockedRequest();

  // Blocks of the process not yet freed (a diagnostic: a worker that never lets go shows here).
  static int LiveCount();

 private:
  WorkerSharedBlock() = default;
  ~WorkerSharedBlock() = default;
  std::atomic<int> refs_{1};
};

// The worker's hold on its block: takes over the reference the dialog gave the thread, and gives
// it back on destruction.
class VLMAPI_API WorkerBlockRef {
 public:
  explicit WorkerBlockRef(void* threadParam) : block_(static_cast<WorkerSharedBlock*>(threadParam)) {}
  ~WorkerBlockRef();
  WorkerBlockRef(const WorkerBlockRef&) = delete;
  WorkerBlockRef& operator=(const WorkerBlockRef&) = delete;

  WorkerSharedBlock* get() const { return block_; }
  WorkerSharedBlock* operator->() const { return block_; }

 private:
  WorkerSharedBlock* block_;
};

// Posts a heap copy of `text` as the dialog's status text. FALSE (and the copy freed) when the
// window is gone.
VLMAPI_API BOOL PostProgressStatus(plat::HWND window, const char* text);
// Heap texts posted to `window` that it has not yet taken (all windows for null).
VLMAPI_API int PendingProgressStatusCount(plat::HWND window);

// The dialog's arithmetic and state, without widgets: cancel state, the progress origin and the
// finish estimate, elapsed and remaining time.
class VLMAPI_API WorkerProgressModel {
 public:
  // Origin of the elapsed time (the end of OnInitDialog); clears the estimate.
  void Start(DWORD now);
  bool Started() const { return started_; }
  // Takes a progress report (1/100 percent); false when cancelled (the report is ignored).
  // A report of 0 sets the origin once; a later non-zero report sets the finish estimate, a later
  // 0 clears it.
  bool SetProgress(UINT value, DWORD now);
  // The bar position 0..100 for a report.
  static int BarPosition(UINT value);

  DWORD Elapsed(DWORD now) const { return now - startTick_; }
  bool HasEstimate() const { return finishEstimate_ != 0; }
  DWORD Remaining(DWORD now) const;  // 0 once the estimate has passed
  DWORD FinishEstimate() const { return finishEstimate_; }

  void MarkCancelled() { cancelled_ = true; }
  bool Cancelled() const { return cancelled_; }

  // "h:mm:ss".
  static std::string FormatDuration(DWORD milliseconds);

 private:
  bool started_ = false;
  bool cancelled_ = false;
  DWORD startTick_ = 0;
  DWORD finishEstimate_ = 0;
  DWORD progressOrigin_ = 0;
  bool hasOrigin_ = false;
};

class VLMAPI_API CWorkerProgressDlg : public plat::Dialog {
 public:
  explicit CWorkerProgressDlg(QWidget* parent = nullptr, UINT templateId = IDD_WORKER_PROGRESS);
  ~CWorkerProgressDlg() override;

  // Set between construction and DoModal.
  plat::WinThread::ThreadProc threadProc = nullptr;  // null: no worker
  void* request = nullptr;                           // the worker's request; null: no worker
  BOOL messageLoopMode = plat::FALSE;
  std::string confirmationQuestion;  // asked (Yes/No) before a cancel when not empty
  std::string caption;               // replaces the title when not empty
  std::string statusText;            // the first status line

  // DoModal answers IDOK when the thread ended by itself (or, in message-loop mode, after a
  // Cancel), IDCANCEL when Cancel detached a running shared-block worker, IDABORT when the thread
  // could not be started (the request is then untouched).

  void SetStatusText(const char* text);
  void SetProgress(UINT value);
  // It ends when its work does: a headless program runs it too.
  bool WaitsForTheUser() const override { return false; }
  // Modeless, as a top-level window; FALSE when it already exists.
  using plat::Dialog::CreateModeless;
  BOOL CreateModeless(QWidget* parent);
  // Handles the calling thread's waiting messages (and Qt's events); FALSE once cancelled or when
  // a WM_QUIT came by (it is posted again for the caller's own loop).
  BOOL PumpAndCheckCancel();

  // "h:mm:ss" into the elapsed and remaining controls, for derived dialogs' overrides.
  void ShowElapsedTime(DWORD milliseconds);
  void ShowRemainingTime(DWORD milliseconds);

  const WorkerProgressModel& Model() const { return model_; }
  // The worker's end, for callers that want to wait for a detached worker (invalid before start).
  plat::ThreadHandle WorkerThread() const { return thread_; }

 protected:
  void CreateControls() override;
  BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  void OnCancel() override;
  virtual void OnTimer(plat::UINT_PTR id);
  virtual void OnDestroy();
  // Called once a second while the dialog is open; empty here.
  virtual void UpdateElapsed(DWORD milliseconds);
  virtual void UpdateRemaining(DWORD milliseconds);
  // Ticks in milliseconds (a monotonic clock); tests may move it.
  virtual DWORD TickCount() const;

 private:
  bool HasWorker() const { return threadProc != nullptr && request != nullptr; }
  bool StartWorker();
  void ReleaseBlock();
  void ShowTimeRow(int id, DWORD milliseconds);

  WorkerProgressModel model_;
  plat::ThreadHandle thread_;
  DWORD threadId_ = 0;
  WorkerSharedBlock* block_ = nullptr;  // the dialog's reference, until it ends
  bool endTimer_ = false;
  bool clockTimer_ = false;
};

}  // namespace vlmapi
