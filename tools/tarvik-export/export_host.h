#pragma once
// The command-line export host: the sink an export plug-in reports to (status and progress on a
// terminal, Ctrl+C as cancel, the catalog owner's name) and the XML writer behind ExportXml.
//
// The host keeps the database and the record ids it gave the plug-in's SetSource, because
// ExportXml writes "the selection" without being told it again.
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "export/catalog_plugin.h"
#include "plat/com/com.h"

namespace vlmexport {

class CExportHost final : public plat::ComObject<CExportHost, tarvik::ICatalogPluginHost> {
 public:
  // `out` receives status lines and progress (null: nothing is printed).
  CExportHost(tarvik::ICatalogDatabase* db, std::vector<plat::DWORD> ids, std::FILE* out);

  void SetOwnerName(std::string name) { ownerName_ = std::move(name); }
  // Cancels the running export at its next poll (safe from another thread).
  void RequestCancel() { cancel_.store(true); }
  // Told of every SetProgress call, before the host decides whether to print it (tests).
  void SetProgressObserver(std::function<void(plat::DWORD, plat::DWORD)> observer) {
    observer_ = std::move(observer);
  }

  const std::vector<plat::DWORD>& Ids() const { return ids_; }
  // The XML writer's error sentence of the last ExportXml, empty after a success.
  const std::string& LastError() const { return lastError_; }
  const std::string& LastStatus() const { return lastStatus_; }
  // How many progress lines were printed (at most one per thousandth of the total).
  unsigned ProgressPrinted() const { return progressPrinted_; }
  unsigned RunReports() const { return runReports_; }

  // ICatalogPluginHost.
  plat::HRESULT GetHostText(int kind, plat::DWORD bufferBytes, plat::WCHAR* buffer) override;
  plat::HRESULT SetStatusText(const plat::WCHAR* text) override;
  plat::HRESULT SetProgress(plat::DWORD done, plat::DWORD total) override;
  plat::HRESULT OnRunReport(const tarvik::PluginRunReport* report) override;
  plat::HRESULT Reserved() override { return plat::E_NOTIMPL; }
  int QueryCancel() override;
  plat::HRESULT ExportXml(const plat::WCHAR* path) override;

 private:
  ~CExportHost() override = default;
  plat::ComPtr<tarvik::ICatalogDatabase> db_;
  std::vector<plat::DWORD> ids_;
  std::FILE* out_;
  std::string ownerName_;
  std::string lastError_;
  std::string lastStatus_;
  std::atomic<bool> cancel_{false};
  std::function<void(plat::DWORD, plat::DWORD)> observer_;
  long lastPermille_ = -1;
  plat::DWORD lastTotal_ = 0;
  unsigned progressPrinted_ = 0;
  unsigned runReports_ = 0;
};

// Ctrl+C (SIGINT) cancels the running export instead of ending the process; a second one ends it.
void CancelOnInterrupt();
bool InterruptRequested();

}  // namespace vlmexport
