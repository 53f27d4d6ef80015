// The XML export plug-in: what it reports, its one page, its options and its run, which hands the
// target path to the host's XML writer.
#include "export/xml_plugin.h"

#include <gtest/gtest.h>

#include "plat/com/bstr.h"
#include "plat/resources/resources.h"
#include "plugin_fakes.h"
#include "vlmtest/ui_support.h"

namespace {

using namespace plat;
using plugintest::BatchCountingDatabase;
using plugintest::RecordingHost;
using tarvik::CXMLPlugin;

VLM_USE_QT_APPLICATION();
[[maybe_unused]] const bool kPluginTexts = vlmtest::LoadEnglishLibrary();

ComPtr<CXMLPlugin> MakeXmlPlugin() {
  ComPtr<CXMLPlugin> plugin;
  plugin.Attach(new CXMLPlugin(nullptr));
  return plugin;
}

TEST(XmlPlugin, ReportsFlags5WithItsNameAndDescription) {
  ASSERT_TRUE(kPluginTexts);
  auto plugin = MakeXmlPlugin();
  tarvik::PluginInfo info{};
  ASSERT_EQ(plugin->GetInfo(&info), S_OK);
  EXPECT_EQ(info.flags, 5u);
  EXPECT_EQ(BstrToUtf8(info.name), LoadString(6489));
  EXPECT_FALSE(LoadString(6489).empty());
  EXPECT_EQ(BstrToUtf8(info.description), LoadString(6500));
  SysFreeString(info.name);
  SysFreeString(info.description);
}

TEST(XmlPlugin, AnswersTheAlternateIdWithTheSamePointer) {
  auto plugin = MakeXmlPlugin();
  ComPtr<tarvik::ICatalogPlugin> main, alternate;
  ASSERT_EQ(plugin->QueryInterface(tarvik::IID_ICatalogPlugin, main.ReleaseAndGetVoidAddressOf()), S_OK);
  ASSERT_EQ(plugin->QueryInterface(tarvik::IID_ICatalogPluginAlt, alternate.ReleaseAndGetVoidAddressOf()), S_OK);
  EXPECT_EQ(main.Get(), alternate.Get());
}

TEST(XmlPlugin, HasOneExportToFilePageThatWritesAFileUnderItsTitle) {
  auto plugin = MakeXmlPlugin();
  tarvik::PROPSHEETPAGE* pages = nullptr;
  DWORD count = 0;
  ASSERT_EQ(plugin->GetPropertyPages(0, &pages, &count), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(pages[0].templateId, 602u);
  EXPECT_EQ(pages[0].page, &plugin->Page());
  EXPECT_NE(pages[0].dwFlags & tarvik::PSP_USETITLE, 0u);
  EXPECT_EQ(plugin->Page().GetTitle(), LoadString(6489));
  EXPECT_EQ(plugin->Page().Mode(), tarvik::kExportFileWrite);
  EXPECT_STREQ(plugin->Page().RuntimeClassName(), "CExportFilePage");
  CoTaskMemFree(pages);
}

TEST(XmlPluginRun, HandsTheTargetToTheHostOrFailsWithoutOne) {
  struct Case {
    const char* what;
    const char* target;
    bool host;
    HRESULT hostResult;
    HRESULT result;
    bool exported;
  } cases[] = {
      {"target and host: the host writes", "/tmp/out.vxl", true, S_OK, S_OK, true},
      {"the host's failure is the result", "/tmp/out.vxl", true, HRESULT_FROM_WIN32(112), HRESULT_FROM_WIN32(112), true},
      {"no target path", "", true, S_OK, E_FAIL, false},
      {"no host", "/tmp/out.vxl", false, S_OK, E_FAIL, false},
  };
  for (const Case& c : cases) {
    auto plugin = MakeXmlPlugin();
    auto db = BatchCountingDatabase::Make();
    auto host = RecordingHost::Make();
    host->exportResult = c.hostResult;
    ASSERT_EQ(plugin->SetSource(db.Get(), 0, nullptr), S_OK);
    if (c.host) plugin->SetHost(host.Get());
    plugin->Page().SetTargetPath(c.target);
    EXPECT_EQ(plugin->Run(), c.result) << c.what;
    EXPECT_EQ(db->endCalls, 1) << c.what;
    if (c.exported) {
      ASSERT_EQ(host->exportPaths.size(), 1u) << c.what;
      EXPECT_EQ(host->exportPaths[0], c.target) << c.what;
      ASSERT_EQ(host->statusTexts.size(), 1u) << c.what;
      EXPECT_EQ(host->statusTexts[0], LoadString(6026)) << c.what;
    } else {
      EXPECT_TRUE(host->exportPaths.empty()) << c.what;
      EXPECT_TRUE(host->statusTexts.empty()) << c.what;
    }
    BSTR text = nullptr;
    EXPECT_EQ(plugin->GetLastError(&text), S_FALSE) << c.what << ": the XML plug-in keeps no error text";
  }
}

TEST(XmlPluginRun, AfterTheHostWasTakenAwayFails) {
  auto plugin = MakeXmlPlugin();
  auto db = BatchCountingDatabase::Make();
  auto host = RecordingHost::Make();
  plugin->SetSource(db.Get(), 0, nullptr);
  plugin->SetHost(host.Get());
  plugin->SetHost(nullptr);
  plugin->Page().SetTargetPath("/tmp/x.vxl");
  EXPECT_EQ(plugin->Run(), E_FAIL);
  EXPECT_TRUE(host->exportPaths.empty());
}

TEST(XmlPluginRun, KeepsATargetPathTypedWithoutTheDefaultExtension) {
  auto plugin = MakeXmlPlugin();
  auto db = BatchCountingDatabase::Make();
  auto host = RecordingHost::Make();
  plugin->SetSource(db.Get(), 0, nullptr);
  plugin->SetHost(host.Get());
  ASSERT_EQ(plugin->SetOption("TargetPath", "/tmp/albums"), S_OK);
  ASSERT_EQ(plugin->Run(), S_OK);
  ASSERT_EQ(host->exportPaths.size(), 1u);
  EXPECT_EQ(host->exportPaths[0], "/tmp/albums");
}

TEST(XmlPluginOptions, SetAndReadTargetPathAndUnixText) {
  auto plugin = MakeXmlPlugin();
  struct Case {
    const char* name;
    const char* value;
    HRESULT result;
  } cases[] = {
      {"TargetPath", "/srv/music/catalog.vxl", S_OK},
      {"UnixText", "1", S_OK},
      {"UnixText", "yes", E_INVALIDARG},
      {"Colour", "blue", tarvik::DISP_E_UNKNOWNNAME},
      {nullptr, "x", E_INVALIDARG},
      {"TargetPath", nullptr, E_INVALIDARG},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plugin->SetOption(c.name, c.value), c.result) << (c.name ? c.name : "null") << "=" << (c.value ? c.value : "null");
  Bstr value;
  ASSERT_EQ(plugin->GetOption("TargetPath", value.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(value.ToUtf8(), "/srv/music/catalog.vxl");
  ASSERT_EQ(plugin->GetOption("UnixText", value.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(value.ToUtf8(), "1") << "the refused value left it alone";
  EXPECT_EQ(plugin->GetOption("Colour", value.ReleaseAndGetAddressOf()), tarvik::DISP_E_UNKNOWNNAME);
  ASSERT_EQ(plugin->ListOptions(value.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(value.ToUtf8(), "TargetPath\nUnixText");
}

}  // namespace
