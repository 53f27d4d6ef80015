// The XML export plug-in: the target file comes from its page (or from a host's options), the
// XML itself from the host.
#include "export/xml_plugin.h"

#include <cstring>
#include <string_view>

#include "plat/com/bstr.h"
#include "plat/resources/resources.h"
#include "plat/text/text.h"
#include "vlmimg/error_codes.h"

using namespace plat;

namespace tarvik {
namespace {
// Exports XML by handing the host a UTF-16 path. The path and the text flag live in page_:
// SetOption writes them, GetOption reads them back as UTF-8 text, and RunExport takes the path
// from there. A path therefore has to be set before the run starts, or the run fails before the
// host is asked for anything.
constexpr std::string_view kOptionTargetPath = "TargetPath";
constexpr std::string_view kOptionUnixText = "UnixText";
}  // namespace

CXMLPlugin::CXMLPlugin(ServerModule* module)
    : CCatalogPluginBase(module),
      page_(this, kSection, nullptr, kFilterString, kDefaultExtension, kExportFileWrite, kNameString) {
  SetKindWord(kKindBit1);
  SetReportsExtra(1);
  SetName(LoadString(kNameString));
  SetDescription(LoadString(kDescriptionString));
  AddPage(&page_);
}

CXMLPlugin::~CXMLPlugin() = default;

HRESULT CXMLPlugin::RunExport() {
  try {
    ICatalogPluginHost* host = Host();
    if (page_.TargetPath().empty() || !host) return E_FAIL;
    const std::u16string status = Utf8ToUtf16(LoadString(kStatusString));
    (void)host->SetStatusText(status.c_str());
    // Kept in a local because c_str() points into it and must stay valid until ExportXml returns.
    const std::u16string path = Utf8ToUtf16(page_.TargetPath());
    return host->ExportXml(path.c_str());
  } catch (...) {
    // The result goes back as an HRESULT, so whatever the conversions or string lookups throw is
    // turned into a code here.
    return static_cast<HRESULT>(vlmimg::ExceptionToErrorCode(std::current_exception()));
  }
}

HRESULT CXMLPlugin::SetOption(const char* name, const char* value) {
  if (!name || !value) return E_INVALIDARG;
  // Comparing with a string_view compares characters, not pointers, and is case-sensitive:
  // "targetpath" ends in DISP_E_UNKNOWNNAME.
  if (name == kOptionTargetPath) {
    page_.SetTargetPath(value);
    return S_OK;
  }
  if (name == kOptionUnixText) {
    // Exactly "0" or "1" passes, so "true", "01" or an empty text is refused and the flag keeps
    // its old value.
    if (std::strcmp(value, "0") != 0 && std::strcmp(value, "1") != 0) return E_INVALIDARG;
    page_.SetUnixText(value[0] == '1');
    return S_OK;
  }
  return DISP_E_UNKNOWNNAME;
}

HRESULT CXMLPlugin::GetOption(const char* name, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  // Checked after *value is cleared, so every failure past the pointer check leaves the caller a
  // null string.
  if (!name) return E_INVALIDARG;
  std::string text;
  if (name == kOptionTargetPath) {
    text = page_.TargetPath();
  } else if (name == kOptionUnixText) {
    text = page_.UnixText() ? "1" : "0";
  } else {
    return DISP_E_UNKNOWNNAME;
  }
  *value = SysAllocStringUtf8(text);
  return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT CXMLPlugin::ListOptions(BSTR* names) {
  if (!names) return E_POINTER;
  *names = SysAllocStringUtf8(std::string(kOptionTargetPath) + "\n" + std::string(kOptionUnixText));
  return *names ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateXMLPluginObject(ServerModule* module, REFIID iid, void** object) noexcept {
  return CreatePluginObject<CXMLPlugin>(module, iid, object);
}

}  // namespace tarvik
