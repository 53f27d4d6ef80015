#pragma once
// Fakes at the plug-ins' two seams: a database that only counts its batch calls (and can refuse
// to begin one), and a host that records what a plug-in tells it.
#include <string>
#include <vector>

#include "export/catalog_plugin.h"
#include "plat/com/com.h"
#include "plat/text/text.h"
#include "vlmtest/forwarding_database.h"

namespace plugintest {

using plat::DWORD;
using plat::HRESULT;

class BatchCountingDatabase final : public vlmtest::ForwardingDatabase<BatchCountingDatabase> {
 public:
  HRESULT beginResult = plat::S_OK;
  int beginCalls = 0;
  int endCalls = 0;

  HRESULT BeginBatch() override {
    ++beginCalls;
    return beginResult;
  }
  HRESULT EndBatch() override {
    ++endCalls;
    return plat::S_OK;
  }
  // No catalog behind it: everything else answers E_NOTIMPL, but closing succeeds and the
  // database says it is read-only.
  HRESULT Close() override { return plat::S_OK; }
  HRESULT IsReadOnly(plat::BOOL* readOnly) override {
    *readOnly = plat::TRUE;
    return plat::S_OK;
  }
};

// Records every call; ExportXml answers `exportResult`.
class RecordingHost final : public plat::ComObject<RecordingHost, tarvik::ICatalogPluginHost> {
 public:
  std::string ownerName;  // empty: GetHostText fails
  HRESULT exportResult = plat::S_OK;
  std::vector<std::string> statusTexts;
  std::vector<std::string> exportPaths;
  std::vector<tarvik::PluginRunReport> reports;
  int hostTextCalls = 0;
  DWORD lastHostTextBytes = 0;

  HRESULT GetHostText(int kind, DWORD bufferBytes, plat::WCHAR* buffer) override {
    ++hostTextCalls;
    lastHostTextBytes = bufferBytes;
    if (kind != tarvik::kHostTextOwnerName || ownerName.empty()) return plat::E_FAIL;
    const std::u16string text = plat::Utf8ToUtf16(ownerName);
    std::size_t n = 0;
    for (; n < text.size() && n + 1 < bufferBytes / 2; ++n) buffer[n] = text[n];
    buffer[n] = 0;
    return plat::S_OK;
  }
  HRESULT SetStatusText(const plat::WCHAR* text) override {
    statusTexts.push_back(plat::Utf16ToUtf8(text));
    return plat::S_OK;
  }
  HRESULT SetProgress(DWORD, DWORD) override { return plat::S_OK; }
  HRESULT OnRunReport(const tarvik::PluginRunReport* report) override {
    reports.push_back(*report);
    return plat::S_OK;
  }
  HRESULT Reserved() override { return plat::E_NOTIMPL; }
  int QueryCancel() override { return 0; }
  HRESULT ExportXml(const plat::WCHAR* path) override {
    exportPaths.push_back(plat::Utf16ToUtf8(path));
    return exportResult;
  }
  plat::ULONG RefCount() {
    AddRef();
    return Release();
  }
};

}  // namespace plugintest
