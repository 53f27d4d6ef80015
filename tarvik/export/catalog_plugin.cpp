// The shared part of the export plug-ins: the ICatalogPlugin bodies, the run with its batch calls,
// the page descriptors for the host's wizard, and the page-state message of the plug-in pages.
#include "export/catalog_plugin.h"

#include <cstring>

#include "plat/com/bstr.h"
#include "plat/guard.h"
#include "plat/text/text.h"
#include "plat/ui/property_sheet.h"

using namespace plat;

namespace tarvik {

DWORD PageStateButtons(bool inputPresent, bool mayGoBack) {
  return (inputPresent ? PSWIZB_NEXT : 0) | (mayGoBack ? PSWIZB_BACK : 0);
}

// ---- CIEPropertyPage ----------------------------------------------------------------------------

CIEPropertyPage::CIEPropertyPage(UINT templateId) : PropertyPage(templateId, 0) {
  descriptor_.dwSize = sizeof(PROPSHEETPAGE);
  descriptor_.dwFlags = PSP_DEFAULT;
  descriptor_.templateId = templateId;
  descriptor_.page = this;
}

CIEPropertyPage::~CIEPropertyPage() = default;

void CIEPropertyPage::SetDescriptorTitle(const std::string& title) {
  SetTitle(title);
  descriptor_.dwFlags |= PSP_USETITLE;
}

DWORD CIEPropertyPage::PostPageState(DWORD buttons) {
  if (PropertySheet* sheet = GetSheet(); sheet && sheet->GetSafeHwnd())
    sheet->PostMessage(WM_PLUGIN_PAGE_STATE, 0, static_cast<LPARAM>(buttons));
  return buttons;
}

// ---- CCatalogPluginBase -------------------------------------------------------------------------

CCatalogPluginBase::CCatalogPluginBase(ServerModule* module) : ComObject(module) {}

// The host and the source go with their ComPtrs, the id copy with its vector; the module lock
// with ComObject.
CCatalogPluginBase::~CCatalogPluginBase() = default;

void* CCatalogPluginBase::FindInterface(REFIID iid) {
  if (iid == IID_ICatalogPluginAlt)
    return (kind_ & kKindBit1) ? static_cast<ICatalogPlugin*>(this) : nullptr;
  return ComObject::FindInterface(iid);
}

HRESULT CCatalogPluginBase::GetInfo(PluginInfo* info) {
  if (!info) return E_POINTER;
  return Guarded(E_OUTOFMEMORY, E_UNEXPECTED, [&]() -> HRESULT {
    info->flags = reportsExtra_ ? 4 : 0;
    if (kind_ & kKindBit0) {
      info->flags += 2;
    } else if (kind_ & kKindBit1) {
      info->flags += 1;
    } else {
      return E_NOTIMPL;
    }
    info->name = SysAllocStringUtf8(name_);
    info->description = description_.empty() ? nullptr : SysAllocStringUtf8(description_);
    return S_OK;
  });
}

HRESULT CCatalogPluginBase::SetHost(ICatalogPluginHost* host) {
  host_ = ComPtr<ICatalogPluginHost>(host);  // adds a reference to the new one, releases the old one
  return S_OK;
}

HRESULT CCatalogPluginBase::SetSource(ICatalogDatabase* database, DWORD count, const DWORD* ids) {
  // A count without ids would be read from nowhere: refuse it as a null database is refused.
  if (!database || (count > 0 && !ids)) return E_INVALIDARG;
  return Guarded(E_OUTOFMEMORY, E_UNEXPECTED, [&]() -> HRESULT {
    std::vector<DWORD> copy(ids, ids + count);
    source_ = ComPtr<ICatalogDatabase>(database);
    recordIds_ = std::move(copy);
    return S_OK;
  });
}

HRESULT CCatalogPluginBase::GetPropertyPages(DWORD /*reserved*/, PROPSHEETPAGE** pages, DWORD* count) {
  if (!pages || !count) return E_POINTER;
  *pages = nullptr;
  *count = 0;
  if (pages_.empty()) return S_OK;
  const DWORD size = pages_.front()->Descriptor().dwSize;
  auto* block = static_cast<unsigned char*>(CoTaskMemAlloc(static_cast<std::size_t>(size) * pages_.size()));
  if (!block) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    const PROPSHEETPAGE& own = pages_[i]->Descriptor();
    std::memset(block + i * size, 0, size);
    std::memcpy(block + i * size, &own, std::min<std::size_t>(size, sizeof own));
  }
  *pages = reinterpret_cast<PROPSHEETPAGE*>(block);
  *count = static_cast<DWORD>(pages_.size());
  return S_OK;
}

HRESULT CCatalogPluginBase::GetLastError(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  if (lastError_.empty()) return S_FALSE;
  *text = SysAllocStringUtf8(lastError_);
  return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT CCatalogPluginBase::SetHostFlags(DWORD flags) {
  hostFlags_ = flags;
  return S_OK;
}

HRESULT CCatalogPluginBase::Run() {
  if (!source_) return E_FAIL;
  // Keep the source alive through the run even if the export hands the plug-in a new one.
  ComPtr<ICatalogDatabase> source = source_;
  std::fill(std::begin(runReport_), std::end(runReport_), 0u);
  HRESULT result = source->BeginBatch();
  if (SUCCEEDED(result)) result = Guarded(E_OUTOFMEMORY, E_UNEXPECTED, [&] { return RunExport(); });
  (void)source->EndBatch();
  if (runReport_[0] != 0 && host_) {
    PluginRunReport report;
    report.value1 = runReport_[0];
    report.value2 = runReport_[1];
    report.value3 = runReport_[2];
    (void)host_->OnRunReport(&report);
  }
  return result;
}

HRESULT CCatalogPluginBase::RunExport() { return E_NOTIMPL; }

HRESULT CCatalogPluginBase::SetOption(const char* name, const char* value) {
  return !name || !value ? E_INVALIDARG : DISP_E_UNKNOWNNAME;
}

HRESULT CCatalogPluginBase::GetOption(const char* name, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  return name ? DISP_E_UNKNOWNNAME : E_INVALIDARG;
}

HRESULT CCatalogPluginBase::ListOptions(BSTR* names) {
  if (!names) return E_POINTER;
  *names = SysAllocStringUtf8("");
  return *names ? S_OK : E_OUTOFMEMORY;
}

bool CCatalogPluginBase::AskHostOwnerName(std::string* name) const {
  if (!host_ || !name) return false;
  WCHAR buffer[kHostTextBufferBytes / sizeof(WCHAR)] = {};
  if (FAILED(host_->GetHostText(kHostTextOwnerName, kHostTextBufferBytes, buffer))) return false;
  buffer[std::size(buffer) - 1] = 0;
  *name = Utf16ToUtf8(buffer);
  return true;
}

}  // namespace tarvik
