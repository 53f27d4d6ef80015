#pragma once
// The export plug-in contract: the interface every export plug-in of the library implements
// (ICatalogPlugin), the sink its host hands over (ICatalogPluginHost), the two records that cross
// between them, the option interface for hosts without a wizard (IPluginOptions), the shared
// implementation both plug-ins derive from (CCatalogPluginBase) and the base of their wizard
// pages (CIEPropertyPage) with the page-state message.
//
// A host creates a plug-in by class id, gives it the host sink, the host flags and a database
// with a list of record ids, shows the pages that GetPropertyPages describes in a wizard sheet
// (or sets the same values through IPluginOptions), and finally calls Run. Everything runs on the
// host's thread; the sink is called back on it.
//
// Ownership: GetPropertyPages hands out one CoTaskMem block that the host frees with
// CoTaskMemFree; the page objects it points at stay members of the plug-in, so the plug-in must
// outlive the host's wizard. GetInfo and GetLastError hand out BSTRs the caller frees.
#include <string>
#include <vector>

#include "plat/com/com.h"
#include "plat/types.h"
#include "plat/ui/messages.h"
#include "plat/ui/property_page.h"
#include "tarvik/catalog_database_interfaces.h"

namespace tarvik {

// ---- Records ------------------------------------------------------------------------------------

// Filled by ICatalogPlugin::GetInfo. flags: 4 when the plug-in reports extra information, plus 2
// for kind bit 0, otherwise plus 1 for kind bit 1 (HTML site: 1, XML file: 5).
struct PluginInfo {
  plat::DWORD flags;
  plat::BSTR name;         // the caller frees it
  plat::BSTR description;  // null when the plug-in has none; the caller frees it
};

inline constexpr plat::DWORD kRunReportSize = 24;
inline constexpr plat::DWORD kRunReportCode = 7;

// Passed to ICatalogPluginHost::OnRunReport after a run whose first value is non-zero.
struct PluginRunReport {
  plat::DWORD size = kRunReportSize;
  plat::DWORD code = kRunReportCode;
  plat::DWORD value1 = 0;
  plat::DWORD value2 = 0;
  plat::DWORD value3 = 0;
  plat::DWORD reserved = 0;
};
static_assert(sizeof(PluginRunReport) == 24, "the run report is 24 bytes on the wire");

// The page descriptor a plug-in hands to its host, one per wizard page. dwSize is the size of the
// descriptor as the plug-in wrote it (a host steps through the block by the first one's dwSize);
// `page` is the page object, which the host adds to a plat::PropertySheet in wizard mode. With
// PSP_USETITLE the page's tab title (PropertyPage::GetTitle) is meant to be shown.
inline constexpr plat::DWORD PSP_DEFAULT = 0x0000;
inline constexpr plat::DWORD PSP_USETITLE = 0x0008;

struct PROPSHEETPAGE {
  plat::DWORD dwSize;
  plat::DWORD dwFlags;
  plat::UINT templateId;
  plat::PropertyPage* page;  // owned by the plug-in
};

// ---- Interfaces ---------------------------------------------------------------------------------

struct ICatalogPluginHost;

struct ICatalogPlugin : plat::IUnknown {
  static constexpr plat::IID kIid = plat::MakeGuid("{C922A650-518F-11D3-8BDD-0080ADB8683C}");

  virtual plat::HRESULT GetInfo(PluginInfo* info) = 0;                        // 3
  virtual plat::HRESULT SetHost(ICatalogPluginHost* host) = 0;                // 4
  // E_INVALIDARG for a null database (nothing changes) or for ids missing with a count above 0.
  virtual plat::HRESULT SetSource(ICatalogDatabase* database, plat::DWORD count,
                                  const plat::DWORD* ids) = 0;                // 5
  // *pages: null with no pages, else one CoTaskMem block of *count descriptors.
  virtual plat::HRESULT GetPropertyPages(plat::DWORD reserved, PROPSHEETPAGE** pages,
                                         plat::DWORD* count) = 0;             // 6
  // S_FALSE with a null text when the last run left no error text.
  virtual plat::HRESULT GetLastError(plat::BSTR* text) = 0;                   // 7
  virtual plat::HRESULT SetHostFlags(plat::DWORD flags) = 0;                  // 8
  virtual plat::HRESULT Run() = 0;                                            // 9

 protected:
  ~ICatalogPlugin() = default;
};

// Answered, with the same pointer as ICatalogPlugin, by a plug-in whose kind word has bit 1 set.
inline constexpr plat::IID IID_ICatalogPlugin = ICatalogPlugin::kIid;
inline constexpr plat::IID IID_ICatalogPluginAlt = plat::MakeGuid("{C922A652-518F-11D3-8BDD-0080ADB8683C}");

// What a host asks GetHostText for.
inline constexpr int kHostTextOwnerName = 2;
// The buffer size (bytes) the plug-ins pass to GetHostText.
inline constexpr plat::DWORD kHostTextBufferBytes = 512;

struct ICatalogPluginHost : plat::IUnknown {
  static constexpr plat::IID kIid = plat::MakeGuid("{A3B7305B-9519-405B-8D4A-27D99E72C578}");

  // Fills `buffer` (bufferBytes bytes, UTF-16, 0-terminated) with a text of the host; only
  // kHostTextOwnerName is asked. A failure means "no text".
  virtual plat::HRESULT GetHostText(int kind, plat::DWORD bufferBytes, plat::WCHAR* buffer) = 0;  // 3
  virtual plat::HRESULT SetStatusText(const plat::WCHAR* text) = 0;                               // 4
  virtual plat::HRESULT SetProgress(plat::DWORD done, plat::DWORD total) = 0;                     // 5
  virtual plat::HRESULT OnRunReport(const PluginRunReport* report) = 0;                           // 6
  // Holds its slot; no plug-in calls it.
  virtual plat::HRESULT Reserved() = 0;                                                           // 7
  // 1: the user cancelled; anything else goes on.
  virtual int QueryCancel() = 0;                                                                  // 8
  // The host writes the whole selection it gave SetSource as an XML file at `path`.
  virtual plat::HRESULT ExportXml(const plat::WCHAR* path) = 0;                                   // 9

 protected:
  ~ICatalogPluginHost() = default;
};

inline constexpr plat::IID IID_ICatalogPluginHost = ICatalogPluginHost::kIid;

// Options of a plug-in by name, for a host that does not show the pages: what a page would have
// taken on Next, set directly. Names and values are UTF-8; the values are this object's only (the
// pages' saved settings are not touched). Every plug-in of the library answers it.
//   SetOption: E_INVALIDARG for a null name or value, DISP_E_UNKNOWNNAME for a name the plug-in
//     does not know, E_INVALIDARG for a value it cannot take.
//   GetOption: the current value as a new BSTR (the caller frees it); DISP_E_UNKNOWNNAME as above.
//   ListOptions: the names the plug-in knows, one per line, as a new BSTR.
struct IPluginOptions : plat::IUnknown {
  static constexpr plat::IID kIid = plat::MakeGuid("{F20CFF6D-49C9-4EDD-85CC-4C66C28CDCFF}");

  virtual plat::HRESULT SetOption(const char* name, const char* value) = 0;  // 3
  virtual plat::HRESULT GetOption(const char* name, plat::BSTR* value) = 0;  // 4
  virtual plat::HRESULT ListOptions(plat::BSTR* names) = 0;                 // 5

 protected:
  ~IPluginOptions() = default;
};

inline constexpr plat::IID IID_IPluginOptions = IPluginOptions::kIid;
inline constexpr plat::HRESULT DISP_E_UNKNOWNNAME = plat::MakeHResult(0x80020006);

// ---- Classes and registration -------------------------------------------------------------------

inline constexpr plat::CLSID CLSID_HTMLPlugin = plat::MakeGuid("{0245E9B0-3227-11d5-BCF7-0080ADB8683C}");
inline constexpr plat::CLSID CLSID_XMLPlugin = plat::MakeGuid("{5187EA24-1D5D-4820-A5CA-C45CD2DB4575}");
inline constexpr char kHTMLPluginProgId[] = "Tarvik.HTMLPlugin";
inline constexpr char kXMLPluginProgId[] = "Tarvik.XMLExportPlugin";
// Under HKEY_LOCAL_MACHINE; one subkey per plug-in named by its class id in braces, whose default
// value is the display name. Hosts enumerate it.
inline constexpr char kPluginsKey[] = "SOFTWARE\\Halvorne\\Tarvik\\Plugins";

// ---- Page-state message -------------------------------------------------------------------------

// Posted by a plug-in page to its parent (the host's wizard) with wParam 0 and lParam a set of
// wizard-button flags (plat::PSWIZB_BACK, plat::PSWIZB_NEXT), whenever the buttons the page allows
// may have changed.
inline constexpr plat::UINT WM_PLUGIN_PAGE_STATE = plat::WM_USER + 0x70;
static_assert(WM_PLUGIN_PAGE_STATE == 0x470);

// Host flag bit 0: no page of the host comes before the plug-in's first page.
inline constexpr plat::DWORD kHostFlagNoPageBefore = 0x1;

// The flags a page reports: Next when its required input is present; Back when it may go back.
plat::DWORD PageStateButtons(bool inputPresent, bool mayGoBack);

class CCatalogPluginBase;

// Base of every plug-in wizard page: a wizard-capable property page made from a dialog template
// id, with no caption, header title or subtitle, and the descriptor the plug-in hands to hosts.
class CIEPropertyPage : public plat::PropertyPage {
 public:
  explicit CIEPropertyPage(plat::UINT templateId);
  ~CIEPropertyPage() override;

  static constexpr const char* kRuntimeClassName = "CIEPropertyPage";
  virtual const char* RuntimeClassName() const { return kRuntimeClassName; }

  // This page's descriptor as GetPropertyPages copies it (PSP_USETITLE once a title is set).
  const PROPSHEETPAGE& Descriptor() const { return descriptor_; }
  void SetDescriptorTitle(const std::string& title);

  // Posts WM_PLUGIN_PAGE_STATE to the sheet the page sits in (nothing when there is none).
  // Answers the flags posted.
  plat::DWORD PostPageState(plat::DWORD buttons);

 private:
  PROPSHEETPAGE descriptor_{};
};

// The shared implementation of ICatalogPlugin. A derived plug-in sets the kind word and the extra
// flag in its constructor, loads name and description, registers its pages (members of the
// derived object, in wizard order) and overrides RunExport. The object keeps `module` locked
// while it lives.
class CCatalogPluginBase : public plat::ComObject<CCatalogPluginBase, ICatalogPlugin, IPluginOptions> {
 public:
  explicit CCatalogPluginBase(plat::ServerModule* module);

  // Kind word bits.
  static constexpr plat::DWORD kKindBit0 = 0x1;
  static constexpr plat::DWORD kKindBit1 = 0x2;  // also answers IID_ICatalogPluginAlt

  // ICatalogPlugin. Each runs inside the library's exception guard.
  plat::HRESULT GetInfo(PluginInfo* info) override;
  plat::HRESULT SetHost(ICatalogPluginHost* host) override;
  plat::HRESULT SetSource(ICatalogDatabase* database, plat::DWORD count, const plat::DWORD* ids) override;
  plat::HRESULT GetPropertyPages(plat::DWORD reserved, PROPSHEETPAGE** pages, plat::DWORD* count) override;
  plat::HRESULT GetLastError(plat::BSTR* text) override;
  plat::HRESULT SetHostFlags(plat::DWORD flags) override;
  // No source: E_FAIL. Otherwise clears the run report, BeginBatch; RunExport only when that
  // succeeded; EndBatch in either case; a run report to the host when value 1 is non-zero. An
  // export that left out albums it could not read answers the success kExportIncomplete
  // (unreadable_albums.h), its error text naming them.
  plat::HRESULT Run() override;

  // IPluginOptions: the defaults know no option.
  plat::HRESULT SetOption(const char* name, const char* value) override;
  plat::HRESULT GetOption(const char* name, plat::BSTR* value) override;
  plat::HRESULT ListOptions(plat::BSTR* names) override;

  // For the pages and the derived run.
  plat::DWORD KindWord() const { return kind_; }
  plat::DWORD HostFlags() const { return hostFlags_; }
  ICatalogPluginHost* Host() const { return host_.Get(); }
  ICatalogDatabase* Source() const { return source_.Get(); }
  const std::vector<plat::DWORD>& RecordIds() const { return recordIds_; }
  const std::string& Name() const { return name_; }
  const std::string& Description() const { return description_; }
  const plat::DWORD* RunReportValues() const { return runReport_; }
  // Owner name from the host (GetHostText kind 2 with a 512-byte buffer); false without a host
  // or when the host has no text.
  bool AskHostOwnerName(std::string* name) const;

 protected:
  ~CCatalogPluginBase() override;

  // The export itself, between the source's batch calls; the base answers E_NOTIMPL.
  virtual plat::HRESULT RunExport();
  // Non-options interfaces; IID_ICatalogPluginAlt when kind bit 1 is set.
  void* FindInterface(plat::REFIID iid) override;

  void SetKindWord(plat::DWORD kind) { kind_ = kind; }
  void SetReportsExtra(plat::DWORD extra) { reportsExtra_ = extra; }
  void SetName(std::string name) { name_ = std::move(name); }
  void SetDescription(std::string text) { description_ = std::move(text); }
  void AddPage(CIEPropertyPage* page) { pages_.push_back(page); }
  void SetLastErrorText(std::string text) { lastError_ = std::move(text); }
  plat::DWORD* MutableRunReport() { return runReport_; }

 private:
  plat::DWORD kind_ = 0;
  plat::DWORD hostFlags_ = 0;
  std::string name_;
  std::string description_;
  std::vector<CIEPropertyPage*> pages_;  // not owned
  plat::ComPtr<ICatalogPluginHost> host_;
  plat::ComPtr<ICatalogDatabase> source_;
  std::vector<plat::DWORD> recordIds_;
  plat::DWORD runReport_[5] = {};
  plat::DWORD reportsExtra_ = 0;
  std::string lastError_;
};

// A ClassFactory::Creator for a plug-in class T constructed from the module pointer.
template <class T>
plat::HRESULT CreatePluginObject(plat::ServerModule* module, plat::REFIID iid, void** object) noexcept {
  if (!object) return plat::E_POINTER;
  *object = nullptr;
  return plat::Guarded(plat::E_OUTOFMEMORY, plat::E_FAIL, [&]() -> plat::HRESULT {
    plat::ComPtr<T> created;
    created.Attach(new T(module));
    return created->QueryInterface(iid, object);
  });
}

}  // namespace tarvik
