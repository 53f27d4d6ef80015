// CMediaScanner::ScanFolders: a scan of many folders whose saves are grouped into catalog batches.
//
// Outside a batch every record save opens the catalog, reads and rewrites its bucket and commits
// the file on its own; a batch shares all of that among its saves. The run holds one only for a
// slice of time, so that another program (or another database object) waits about a slice.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "medialib/media_scanner.h"
#include "vlmimg/trace_log.h"

namespace vlmapi {
namespace {

// One group of saves: the catalog's batch from Begin to Commit. Committed when it goes out of
// scope too, so that an exception leaving the run leaves no lock behind.
class ScanSaveGroup {
 public:
  explicit ScanSaveGroup(tarvik::ICatalogDatabase* database) : database_(database) {}
  ~ScanSaveGroup() { (void)Commit(); }
  ScanSaveGroup(const ScanSaveGroup&) = delete;
  ScanSaveGroup& operator=(const ScanSaveGroup&) = delete;

  // Takes the batch unless it is held. A batch that cannot be had (a read-only or closed catalog)
  // leaves each save to lock the catalog alone, as a single folder's scan does.
  void Begin() {
    if (open_ || !database_) return;
    // A program woken when the last group let go of the lock gets it before this run takes it
    // again: the lock does not queue its waiters.
    if (committedOnce_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    open_ = plat::SUCCEEDED(database_->BeginBatch());
    start_ = std::chrono::steady_clock::now();
  }
  bool Open() const { return open_; }
  std::chrono::steady_clock::duration Age() const { return std::chrono::steady_clock::now() - start_; }
  // Ends the batch; inside a caller's batch this only leaves the nested level. S_OK when none was
  // held.
  plat::HRESULT Commit() {
    if (!open_) return plat::S_OK;
    open_ = false;
    committedOnce_ = true;
    return database_->EndBatch();
  }

 private:
  tarvik::ICatalogDatabase* database_;
  bool open_ = false;
  bool committedOnce_ = false;
  std::chrono::steady_clock::time_point start_{};
};

void TraceRun(vlmimg::CTraceLog* log, const char* text, plat::HRESULT hr) {
  if (!log || !log->enabled) return;
  char line[96];
  std::snprintf(line, sizeof line, "%s (%08x)", text, static_cast<unsigned>(hr));
  log->Write(line, plat::TRUE);
}

}  // namespace

MediaFolderRunResult CMediaScanner::ScanFolders(IMediaScanOptions* options, const std::vector<std::string>& folders,
                                                const MediaFolderProgress& progress, int sliceMs) {
  MediaFolderRunResult result;
  if (!options) return result;
  const auto slice = std::chrono::milliseconds(std::max(0, sliceMs));
  vlmimg::CTraceLog* log = host_ ? host_->GetTraceLog() : nullptr;
  // What the run learns of the folders' devices holds for the run only: media come and go.
  struct RunState {
    CMediaScanner* scanner;
    explicit RunState(CMediaScanner* s) : scanner(s) {
      scanner->inRun_ = true;
      scanner->fixedDevices_.clear();
      scanner->iniWrites_ = std::make_unique<plat::ini::ProfileWriteBatch>();
    }
    ~RunState() {
      scanner->FlushFolderIniWrites();
      scanner->iniWrites_.reset();
      scanner->inRun_ = false;
      scanner->fixedDevices_.clear();
    }
  } runState(this);
  ScanSaveGroup group(host_ ? host_->GetDatabase() : nullptr);
  // Ends the group under way; the memo learns whether its saves reached the file. The group's ini
  // files are replaced after it, with one wait for the disk for all of them instead of one a
  // folder: on a thread while the next group is scanned, and at the run's end (the last folder, a
  // cancel or a failure) before the run goes on to report.
  auto commit = [&](bool runEnds) -> plat::HRESULT {
    plat::HRESULT hr = plat::S_OK;
    if (group.Open()) {
      hr = group.Commit();
      NoteGroupCommitted(plat::SUCCEEDED(hr));
      if (plat::FAILED(hr)) TraceRun(log, "The scanned folders could not be committed to the catalog", hr);
    }
    if (runEnds || plat::FAILED(hr)) FlushFolderIniWrites();
    else iniWrites_->FlushInBackground();
    return hr;
  };
  for (std::size_t i = 0; i < folders.size(); ++i) {
    group.Begin();
    std::vector<MediaFileEntry> entries;
    plat::DWORD stamp = 0;
    if (ListFolderFiles(folders[i].c_str(), &entries, &stamp, plat::TRUE))
      ScanFolder(options, folders[i].c_str(), &entries, stamp, nullptr);
    ++result.scanned;
    const bool last = i + 1 == folders.size();
    plat::HRESULT hr = lastSave_;
    // The saves before a failed one are kept: the group is committed all the same.
    if (plat::FAILED(hr) || last || group.Age() >= slice) {
      const plat::HRESULT committed = commit(plat::FAILED(hr) || last);
      if (plat::SUCCEEDED(hr)) hr = committed;
    }
    if (plat::FAILED(hr)) {
      result.saved = hr;
      return result;
    }
    if (progress && !progress(i + 1, folders.size())) {
      result.cancelled = true;
      result.saved = commit(true);
      return result;
    }
  }
  return result;
}

void CMediaScanner::WriteFolderIniId(const std::string& iniPath, const std::string& section, const char* idText) {
  int error = 0;
  const bool written = iniWrites_ ? iniWrites_->Write(iniPath, section, "ID", idText, &error)
                                  : plat::ini::WriteProfileString(iniPath, section, "ID", idText, &error);
  if (!written) {
    vlmimg::CTraceLog* log = host_ ? host_->GetTraceLog() : nullptr;
    if (log && log->enabled) log->Write("The folder's ini file could not be written", plat::TRUE);
  }
}

void CMediaScanner::FlushFolderIniWrites() {
  if (!iniWrites_) return;
  const auto failed = iniWrites_->Flush();
  vlmimg::CTraceLog* log = host_ ? host_->GetTraceLog() : nullptr;
  if (!log || !log->enabled) return;
  for (const auto& [path, error] : failed)
    log->Write(("The folder's ini file could not be written: " + path + " (errno " + std::to_string(error) + ")").c_str(),
               plat::TRUE);
}

}  // namespace vlmapi
