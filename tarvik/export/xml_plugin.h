#pragma once
// The XML export plug-in: one wizard page that picks the target file; its run hands that path to
// the host, whose writer produces the XML (ICatalogPluginHost::ExportXml).
//
// Options (IPluginOptions): "TargetPath" (the file to write) and "UnixText" ("0" or "1").
#include "export/catalog_plugin.h"
#include "export/export_file_page.h"

namespace tarvik {

class CXMLPlugin : public CCatalogPluginBase {
 public:
  static constexpr plat::UINT kNameString = 6489;
  static constexpr plat::UINT kDescriptionString = 6500;
  static constexpr plat::UINT kFilterString = 6501;
  static constexpr plat::UINT kStatusString = 6026;
  static constexpr const char* kSection = "XML Export";
  static constexpr const char* kDefaultExtension = "vxl";
  static constexpr const char* kRuntimeClassName = "CXMLPlugin";

  explicit CXMLPlugin(plat::ServerModule* module);

  CExportFilePage& Page() { return page_; }

  plat::HRESULT SetOption(const char* name, const char* value) override;
  plat::HRESULT GetOption(const char* name, plat::BSTR* value) override;
  plat::HRESULT ListOptions(plat::BSTR* names) override;

 protected:
  ~CXMLPlugin() override;
  // No target path or no host: E_FAIL. Otherwise the status text, then the host's writer.
  plat::HRESULT RunExport() override;

 private:
  CExportFilePage page_;
};

// The class factory's creator (DllGetClassObject's table).
plat::HRESULT CreateXMLPluginObject(plat::ServerModule* module, plat::REFIID iid, void** object) noexcept;

}  // namespace tarvik
