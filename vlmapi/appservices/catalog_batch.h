#pragma once
// One hold of a catalog's lock (BeginBatch ... EndBatch) with a result at its end: the last end of
// a batch writes what it held, so a save made inside is not made until Finish says so. The batch
// ends on every path; one left without Finish (an exception on the way) ends with a warning.
//
// A failure of the work inside keeps its error object (plat/com/error_info.h, the cause beside the
// code) through the end of the batch, which the caller answers after it.
#include "appservices/api_log.h"
#include "plat/com/com_ptr.h"
#include "plat/com/error_info.h"
#include "plat/com/hresult.h"
#include "tarvik/catalog.h"

namespace vlmapi {

class CatalogBatch {
 public:
  // Begins a batch on `database`; without a database nothing is held and every answer is S_OK.
  explicit CatalogBatch(tarvik::ICatalogDatabase* database)
      : begun_(database ? database->BeginBatch() : plat::S_OK),
        database_(database && plat::SUCCEEDED(begun_) ? database : nullptr) {}
  // Left on the way out of a failure: the failure's error object stays the thread's.
  ~CatalogBatch() {
    if (!database_) return;
    plat::ComPtr<plat::IErrorInfo> kept;
    (void)plat::GetErrorInfo(0, kept.ReleaseAndGetAddressOf());
    const plat::HRESULT hr = database_->EndBatch();
    if (plat::FAILED(hr)) qCWarning(lcApi, "ending a catalog batch failed (0x%08X)", static_cast<unsigned>(hr));
    (void)plat::SetErrorInfo(0, kept.Get());
  }
  CatalogBatch(const CatalogBatch&) = delete;
  CatalogBatch& operator=(const CatalogBatch&) = delete;

  // BeginBatch's answer: a batch that failed to begin holds nothing, and nothing may be saved in it.
  plat::HRESULT Begun() const { return begun_; }
  // Ends the batch and answers the end's own result (S_OK when nothing was held).
  plat::HRESULT Finish() {
    tarvik::ICatalogDatabase* database = database_;
    database_ = nullptr;
    return database ? database->EndBatch() : plat::S_OK;
  }
  // Ends the batch after `work` was done in it: the work's failure first, else the end's, else the
  // work's own answer.
  plat::HRESULT Finish(plat::HRESULT work) {
    if (plat::SUCCEEDED(work)) {
      const plat::HRESULT ended = Finish();
      return plat::FAILED(ended) ? ended : work;
    }
    plat::ComPtr<plat::IErrorInfo> kept;
    (void)plat::GetErrorInfo(0, kept.ReleaseAndGetAddressOf());
    (void)Finish();
    (void)plat::SetErrorInfo(0, kept.Get());
    return work;
  }

 private:
  plat::HRESULT begun_;
  tarvik::ICatalogDatabase* database_;
};

}  // namespace vlmapi
