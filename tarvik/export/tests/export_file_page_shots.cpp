// Pictures of the export-to-file page as a host's wizard shows it: the XML export's page with a
// path typed, and the same page in the folder mode with the Unix-text check.
#include <QComboBox>
#include <QLineEdit>

#include "export/xml_plugin.h"
#include "plugin_wizard.h"
#include "vlmtest/ui_support.h"

namespace {

using namespace plat;
using namespace tarvik;

// A plug-in that only carries one page, for the folder mode.
class FolderPlugin final : public CCatalogPluginBase {
 public:
  FolderPlugin()
      : CCatalogPluginBase(nullptr),
        page_(this, "Folder Export", "/home/mira/Music/site", 6501, nullptr,
              kExportFileWrite | kExportFileFolder | kExportFileUnixOption, 6489) {
    SetKindWord(kKindBit1);
    AddPage(&page_);
  }

 private:
  CExportFilePage page_;
};

bool Shoot(ICatalogPlugin* plugin, const QString& folder, const char* name, const char* typed) {
  plugintest::PluginWizardSheet sheet("Export albums");
  sheet.AddPluginPages(plugin);
  bool saved = false;
  vlmtest::RunModal(sheet, [&] {
    PropertyPage* page = sheet.GetPage(0);
    if (typed) {
      auto* combo = vlmtest::Control<QComboBox>(page->GetWidget(), CExportFilePage::kPathComboId);
      combo->lineEdit()->setText(typed);
      Q_EMIT combo->lineEdit()->textEdited(typed);
    }
    vlmtest::PumpUntil([&] { return sheet.states.size() >= (typed ? 2u : 1u); });
    vlmtest::Settle(sheet.GetWidget());
    saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(sheet.GetWidget()), folder, name);
    sheet.PressButton(PSBTN_CANCEL);
  });
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  QString folder;
  if (const int code = vlmtest::StartPictureProgram(argc, argv, &folder)) return code;
  ComPtr<CXMLPlugin> xml;
  xml.Attach(new CXMLPlugin(nullptr));
  ComPtr<FolderPlugin> site;
  site.Attach(new FolderPlugin);
  const bool ok = Shoot(xml.Get(), folder, "export_file_page_xml", "/home/mira/Documents/albums.vxl") &&
                  Shoot(site.Get(), folder, "export_file_page_folder", nullptr);
  return ok ? 0 : 1;
}
