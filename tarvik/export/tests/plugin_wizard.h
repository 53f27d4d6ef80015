#pragma once
// A stand-in for the host's wizard: a platform property sheet in wizard mode that shows the pages
// a plug-in describes and applies the page-state message to its Back / Next buttons, keeping
// every state it was sent.
#include <string>
#include <vector>

#include "export/catalog_plugin.h"
#include "plat/ui/property_sheet.h"

namespace plugintest {

class PluginWizardSheet : public plat::PropertySheet {
 public:
  explicit PluginWizardSheet(const std::string& caption) : PropertySheet(caption) {
    SetWizardMode();
    OnMessage(tarvik::WM_PLUGIN_PAGE_STATE, [this](plat::WPARAM, plat::LPARAM buttons) -> plat::LRESULT {
      states.push_back(static_cast<plat::DWORD>(buttons));
      SetWizardButtons(static_cast<plat::DWORD>(buttons));
      return 0;
    });
  }
  // Adds every page of the plug-in's descriptor block (stepping by the first one's size) and
  // frees the block; the page count.
  int AddPluginPages(tarvik::ICatalogPlugin* plugin) {
    tarvik::PROPSHEETPAGE* pages = nullptr;
    plat::DWORD count = 0;
    if (plat::FAILED(plugin->GetPropertyPages(0, &pages, &count)) || !pages) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(pages);
    for (plat::DWORD i = 0; i < count; ++i) {
      const auto* descriptor = reinterpret_cast<const tarvik::PROPSHEETPAGE*>(bytes + i * pages[0].dwSize);
      AddPage(descriptor->page);
    }
    plat::CoTaskMemFree(pages);
    return static_cast<int>(count);
  }

  std::vector<plat::DWORD> states;
};

}  // namespace plugintest
