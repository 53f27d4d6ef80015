// The command-line export host.
#include "export_host.h"

#include <csignal>
#include <unistd.h>

#include "plat/text/format.h"
#include "plat/text/text.h"
#include "xml_writer.h"

using namespace plat;

namespace vlmexport {
namespace {

// Relays an export's status, progress and errors to a stream and turns Ctrl+C into a cancel
// request. The first signal just sets the process-wide flag below; QueryCancel merges it with the
// host's own flag, and ExportXml hands that test, together with SetProgress, to WriteCatalogXml as
// callbacks. Nothing clears either flag, so a cancelled host stays cancelled.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) {
  if (g_interrupted) {
    // SIGINT is blocked while its handler runs, so the raised signal waits and ends the process
    // through the default action once the handler returns.
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
    return;
  }
  g_interrupted = 1;
}

}  // namespace

void CancelOnInterrupt() {
  struct sigaction action {};
  // The flags stay zero: the handler remains installed for a second Ctrl+C, and blocking calls may
  // fail with EINTR instead of restarting.
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
}

bool InterruptRequested() { return g_interrupted != 0; }

CExportHost::CExportHost(tarvik::ICatalogDatabase* db, std::vector<DWORD> ids, std::FILE* out)
    : db_(db), ids_(std::move(ids)), out_(out) {}

HRESULT CExportHost::GetHostText(int kind, DWORD bufferBytes, WCHAR* buffer) {
  if (!buffer || bufferBytes < sizeof(WCHAR)) return E_INVALIDARG;
  buffer[0] = 0;
  if (kind != tarvik::kHostTextOwnerName || ownerName_.empty()) return E_FAIL;
  const std::u16string text = Utf8ToUtf16(ownerName_);
  (void)CopyBounded(buffer, bufferBytes / sizeof(WCHAR), text);  // a long name is cut, never overrun
  return S_OK;
}

HRESULT CExportHost::SetStatusText(const WCHAR* text) {
  lastStatus_ = text ? Utf16ToUtf8(text) : std::string();
  if (out_) {
    std::fprintf(out_, "%s\n", lastStatus_.c_str());
    std::fflush(out_);
  }
  return S_OK;
}

HRESULT CExportHost::SetProgress(DWORD done, DWORD total) {
  if (observer_) observer_(done, total);
  if (total == 0) return S_OK;
  // Widened to 64 bits because done * 1000 can exceed 32; 1 of 3 gives 333, printed as 33.3%. The
  // cap keeps the result at 1000 or less.
  const long permille = static_cast<long>(static_cast<unsigned long long>(std::min(done, total)) * 1000u / total);
  if (permille == lastPermille_ && total == lastTotal_) return S_OK;
  lastPermille_ = permille;
  lastTotal_ = total;
  ++progressPrinted_;
  if (out_) {
    const bool terminal = ::isatty(::fileno(out_)) == 1;
    std::fprintf(out_, terminal ? "\r%5.1f%% (%u of %u)" : "%5.1f%% (%u of %u)\n", permille / 10.0, done, total);
    if (terminal && done >= total) std::fputc('\n', out_);
    std::fflush(out_);
  }
  return S_OK;
}

HRESULT CExportHost::OnRunReport(const tarvik::PluginRunReport* report) {
  if (!report || report->size != tarvik::kRunReportSize) return E_INVALIDARG;
  ++runReports_;
  if (out_) std::fprintf(out_, "run report: %u %u %u\n", report->value1, report->value2, report->value3);
  return S_OK;
}

int CExportHost::QueryCancel() { return cancel_.load() || InterruptRequested() ? 1 : 0; }

HRESULT CExportHost::ExportXml(const WCHAR* path) {
  // Cleared first so that a refused path does not leave the previous export's error behind.
  lastError_.clear();
  if (!path || !*path) return E_INVALIDARG;
  XmlExportCallbacks callbacks;
  callbacks.progress = [this](DWORD done, DWORD total) { (void)SetProgress(done, total); };
  callbacks.cancelled = [this] { return QueryCancel() == 1; };
  const XmlExportResult result = WriteCatalogXml(db_.Get(), ids_, Utf16ToUtf8(path), callbacks);
  lastError_ = result.error;
  return result.result;
}

}  // namespace vlmexport
