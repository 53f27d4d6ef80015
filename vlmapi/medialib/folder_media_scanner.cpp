// The attached-folder scanner: its own host; hands the ordered files to its owner.
#include "medialib/media_scanner.h"
#include "plat/ui/message_box.h"
#include "vlmimg/trace_log.h"

namespace vlmapi {
namespace {
// "The Windows Media reader is missing" (shown once per scanner).
constexpr plat::UINT kWmaReaderMissingText = 5750;
}  // namespace

CFolderMediaScanner::CFolderMediaScanner(IMediaScanOwner* owner)
    : CMediaScanner(static_cast<IMediaScanHost*>(this)),
      traceLog_(std::make_unique<vlmimg::CTraceLog>("da3reded.log")),
      owner_(owner) {}

CFolderMediaScanner::~CFolderMediaScanner() = default;

std::unique_ptr<CRecordRef> CFolderMediaScanner::FindAlbumRecord(const CRecordRef*, plat::DWORD*, const CRecordRef*,
                                                                 plat::BOOL* existed) {
  *existed = plat::FALSE;
  return nullptr;
}

void CFolderMediaScanner::OnFilesScanned() {
  if (owner_) owner_->SetFileOrder(files_, fileCount_);
}

plat::BOOL CFolderMediaScanner::IgnoreFolderIni() { return plat::TRUE; }

tarvik::ICatalogDatabase* CFolderMediaScanner::GetDatabase() { return owner_ ? owner_->GetDatabase() : nullptr; }

void CFolderMediaScanner::EnsureWmaReader() {
  if (wmaReaderTried_) return;
  wmaReaderTried_ = true;
  if (!LoadWmaEditor()) plat::AfxMessageBox(kWmaReaderMissingText, plat::MB_OK);
}

vlmimg::CTraceLog* CFolderMediaScanner::GetTraceLog() { return traceLog_.get(); }

}  // namespace vlmapi
