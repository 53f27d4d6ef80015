#pragma once
// The HTML site export plug-in: its three wizard pages (template and preset, template options,
// HTML options) collect an HtmlExportSettings, and its run hands that to the export engine
// (html_export_engine.h) between the source database's batch calls.
//
// A host without a wizard sets the same values by name through IPluginOptions (the names are the
// profile value names of the pages):
//   Template      full path of the template file (".tkx", or a plain ".htm"/".html" page file)
//   CSS           the style sheet copied into the site (empty: the template's own style)
//   Preset        a preset of the profile: sets Template, CSS and the preset's settings section
//   Path          the output folder                MediaFolder   base of relative media links
//   Extension     page file extension, no dot      RelativePath  0 or 1
//   SiteTitle     CustomHead                       PreviewIndex  0 or 1: open the start page
//   $<variable>   one style value of the template's model ("$v4_coversize" = "200")
// Options set this way are the object's own; the pages' saved settings are not touched.
#include <map>
#include <string>

#include "export/catalog_plugin.h"
#include "export/html_export_engine.h"
#include "export/html_option_pages.h"
#include "export/html_template_page.h"

namespace tarvik {

class CHTMLPlugin final : public CCatalogPluginBase {
 public:
  static constexpr const char* kRuntimeClassName = "CHTMLPlugin";

  explicit CHTMLPlugin(plat::ServerModule* module);

  // The wizard pages, in the order the host shows them.
  CTemplatePresetPage& TemplatePage() { return templatePage_; }
  CTemplateOptionsPage& OptionsPage() { return optionsPage_; }
  CHtmlOptionsPage& HtmlOptionsPage() { return htmlOptionsPage_; }

  // What the pages took on Next, or the options set.
  HtmlExportSettings& Settings() { return settings_; }
  const HtmlExportSettings& Settings() const { return settings_; }

  // IPluginOptions
  plat::HRESULT SetOption(const char* name, const char* value) override;
  plat::HRESULT GetOption(const char* name, plat::BSTR* value) override;
  plat::HRESULT ListOptions(plat::BSTR* names) override;

  // The link builder of the running export; null outside a run.
  CExportLinkBuilder* CurrentLinkBuilder() const { return engine_ ? engine_->CurrentLinkBuilder() : nullptr; }
  // Status and progress for a file of the running export; nothing outside a run or without a host.
  void ReportFileProgress(const std::string& path);
  // Throws (E_ABORT) when the host's QueryCancel answers 1.
  void CheckCancel();

 protected:
  ~CHTMLPlugin() override;
  plat::HRESULT RunExport() override;

 private:
  class HostLink;

  HtmlExportSettings settings_;
  CTemplatePresetPage templatePage_;
  CTemplateOptionsPage optionsPage_;
  CHtmlOptionsPage htmlOptionsPage_;
  // Style values set by name, applied to the run's model.
  std::map<std::string, std::string> styleValues_;
  CHtmlExportEngine* engine_ = nullptr;  // during a run
};

}  // namespace tarvik
