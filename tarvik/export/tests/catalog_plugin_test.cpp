// The plug-in base: what GetInfo reports, the alternate interface id, source and host handling,
// the page descriptors, the error text, and the run between the batch calls.
#include "export/catalog_plugin.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>

#include "plat/com/bstr.h"
#include "plugin_fakes.h"
#include "vlmtest/ui_support.h"

namespace {

// Drives the plug-in base through a small subclass and through fakes that stand in for the catalog
// database and the host, so no real export runs. A test that needs a plug-in builds a fresh one
// and shares no state with its neighbours. For a run, the source comes first, then Run opens a
// batch, calls the subclass's RunExport, closes the batch and passes the report values left there
// to the host. Strings and descriptor blocks handed out by the plug-in belong to the test, which
// frees them.
VLM_USE_QT_APPLICATION();

using namespace plat;
using plugintest::BatchCountingDatabase;
using plugintest::RecordingHost;
using tarvik::CCatalogPluginBase;

// A plug-in whose kind, texts, pages, run report and export result the test sets.
class TestPlugin final : public CCatalogPluginBase {
 public:
  TestPlugin() : CCatalogPluginBase(nullptr) {}
  using CCatalogPluginBase::AddPage;
  using CCatalogPluginBase::SetDescription;
  using CCatalogPluginBase::SetKindWord;
  using CCatalogPluginBase::SetLastErrorText;
  using CCatalogPluginBase::SetName;
  using CCatalogPluginBase::SetReportsExtra;

  // Set by the test before Run to choose how RunExport ends; exports and reportSeenAtStart go the
  // other way and tell the test what happened.
  HRESULT exportResult = S_OK;
  bool throwInExport = false;
  DWORD reportValues[3] = {};
  int exports = 0;
  // Starts at a value no cleared report holds, so a 0 found here later was really read by
  // RunExport.
  DWORD reportSeenAtStart = 0xFFFFFFFF;

 protected:
  // Reads the first report value before writing its own, so a leftover of the previous run would
  // show. The throw comes after the count and before the report is filled: a throwing run still
  // counts as one export.
  HRESULT RunExport() override {
    ++exports;
    reportSeenAtStart = RunReportValues()[0];
    if (throwInExport) throw std::runtime_error("broken export");
    for (int i = 0; i < 3; ++i) MutableRunReport()[i] = reportValues[i];
    return exportResult;
  }
};

// Attach takes over the reference the new object starts with; a plain assignment would add a
// second one and the plug-in would never be destroyed. The default kind is one for which GetInfo
// succeeds.
ComPtr<TestPlugin> MakePlugin(DWORD kind = CCatalogPluginBase::kKindBit1) {
  ComPtr<TestPlugin> plugin;
  plugin.Attach(new TestPlugin);
  plugin->SetKindWord(kind);
  plugin->SetName("Test export");
  return plugin;
}

// Reads the struct as six 32-bit words, so a reordered, widened or padded field is noticed. The
// test sets only the three values; 24, 7 and the closing 0 must come from the struct's own
// defaults.
TEST(PluginRunReport, IsTwentyFourBytesWithSizeCodeThreeValuesAndAZeroWord) {
  tarvik::PluginRunReport report;
  report.value1 = 11, report.value2 = 22, report.value3 = 33;
  const auto* words = reinterpret_cast<const std::uint32_t*>(&report);
  EXPECT_EQ(sizeof report, 24u);
  EXPECT_EQ(words[0], 24u);
  EXPECT_EQ(words[1], 7u);
  EXPECT_EQ(words[2], 11u);
  EXPECT_EQ(words[3], 22u);
  EXPECT_EQ(words[4], 33u);
  EXPECT_EQ(words[5], 0u);
}

// Separately built plug-ins and hosts agree on these by value alone, hence the literals. The two
// ids differ in a single digit, 650 against 652.
TEST(PluginInterfaces, KeepTheirIdentifiersAndTheMessageNumber) {
  EXPECT_EQ(tarvik::IID_ICatalogPlugin, MakeGuid("{C922A650-518F-11D3-8BDD-0080ADB8683C}"));
  EXPECT_EQ(tarvik::IID_ICatalogPluginAlt, MakeGuid("{C922A652-518F-11D3-8BDD-0080ADB8683C}"));
  EXPECT_EQ(tarvik::WM_PLUGIN_PAGE_STATE, 0x470u);
}

// Kind bit 1 gives flag 1, kind bit 0 gives flag 2 and takes precedence, and the extra setting
// adds 4: kind 3 with extra is 2 + 4 = 6.
TEST(PluginGetInfo, ReportsFlagsByKindAndExtraFlag) {
  struct Case {
    const char* what;
    DWORD kind;
    DWORD extra;
    HRESULT result;
    DWORD flags;
  } cases[] = {
      {"neither kind bit", 0, 0, E_NOTIMPL, 0},
      {"neither kind bit, extra", 0, 1, E_NOTIMPL, 4},
      {"kind bit 1 (the HTML site)", 2, 0, S_OK, 1},
      {"kind bit 1 and extra (the XML file)", 2, 1, S_OK, 5},
      {"kind bit 0", 1, 0, S_OK, 2},
      {"both kind bits: bit 0 wins", 3, 1, S_OK, 6},
  };
  for (const Case& c : cases) {
    auto plugin = MakePlugin(c.kind);
    plugin->SetReportsExtra(c.extra);
    // The odd starting flags prove that GetInfo writes them even when it answers E_NOTIMPL, while
    // the null name must stay as it was.
    tarvik::PluginInfo info{0xDEAD, nullptr, nullptr};
    EXPECT_EQ(plugin->GetInfo(&info), c.result) << c.what;
    EXPECT_EQ(info.flags, c.flags) << c.what;
    if (SUCCEEDED(c.result)) {
      EXPECT_EQ(BstrToUtf8(info.name), "Test export") << c.what;
    } else {
      EXPECT_EQ(info.name, nullptr) << c.what << ": untouched";
    }
    // SysFreeString accepts null, so the failing cases and the absent description need no branch.
    SysFreeString(info.name);
    SysFreeString(info.description);
  }
}

TEST(PluginGetInfo, GivesADescriptionOnlyWhenThereIsOne) {
  auto plugin = MakePlugin();
  tarvik::PluginInfo info{};
  ASSERT_EQ(plugin->GetInfo(&info), S_OK);
  EXPECT_EQ(info.description, nullptr);
  // Freed before info is used again, because the next GetInfo overwrites the pointer.
  SysFreeString(info.name);
  plugin->SetDescription("Writes things");
  ASSERT_EQ(plugin->GetInfo(&info), S_OK);
  EXPECT_EQ(BstrToUtf8(info.description), "Writes things");
  SysFreeString(info.name);
  SysFreeString(info.description);
}

TEST(PluginQueryInterface, AnswersTheAlternateIdWithTheSamePointerOnlyWithKindBit1) {
  for (DWORD kind : {DWORD{0}, DWORD{1}, DWORD{2}, DWORD{3}}) {
    auto plugin = MakePlugin(kind);
    void* main = nullptr;
    void* alternate = nullptr;
    ASSERT_EQ(plugin->QueryInterface(tarvik::IID_ICatalogPlugin, &main), S_OK);
    const HRESULT hr = plugin->QueryInterface(tarvik::IID_ICatalogPluginAlt, &alternate);
    if (kind & 2) {
      EXPECT_EQ(hr, S_OK) << kind;
      EXPECT_EQ(alternate, main) << kind;
      // A successful QueryInterface adds a reference even when it returns the same pointer, so
      // both answers are released separately.
      static_cast<IUnknown*>(alternate)->Release();
    } else {
      EXPECT_EQ(hr, E_NOINTERFACE) << kind;
      EXPECT_EQ(alternate, nullptr) << kind;
    }
    static_cast<IUnknown*>(main)->Release();
  }
}

TEST(PluginSetSource, RefusesANullDatabaseAndChangesNothing) {
  auto plugin = MakePlugin();
  auto db = BatchCountingDatabase::Make();
  const DWORD ids[] = {7, 8};
  ASSERT_EQ(plugin->SetSource(db.Get(), 2, ids), S_OK);
  // Passes a count of 1 where 2 was stored, so a partial update before the refusal would show up
  // as a list holding only 7.
  EXPECT_EQ(plugin->SetSource(nullptr, 1, ids), E_INVALIDARG);
  EXPECT_EQ(plugin->Source(), db.Get());
  EXPECT_EQ(plugin->RecordIds(), (std::vector<DWORD>{7, 8}));
}

TEST(PluginSetSource, RefusesACountWithoutIds) {
  auto plugin = MakePlugin();
  auto db = BatchCountingDatabase::Make();
  EXPECT_EQ(plugin->SetSource(db.Get(), 3, nullptr), E_INVALIDARG);
  EXPECT_EQ(plugin->Source(), nullptr);
}

TEST(PluginSetSource, KeepsAPrivateCopyOfTheIdsAndAnEmptySelectionForCountZero) {
  auto plugin = MakePlugin();
  auto db = BatchCountingDatabase::Make();
  DWORD ids[] = {1, 2, 3};
  ASSERT_EQ(plugin->SetSource(db.Get(), 3, ids), S_OK);
  // Changing the caller's array after the call shows whether the plug-in still reads from it.
  ids[0] = 99;
  EXPECT_EQ(plugin->RecordIds(), (std::vector<DWORD>{1, 2, 3}));
  // Null ids are fine with a count of zero, and the call replaces the earlier three ids instead of
  // keeping them.
  ASSERT_EQ(plugin->SetSource(db.Get(), 0, nullptr), S_OK);
  EXPECT_EQ(plugin->Source(), db.Get());
  EXPECT_TRUE(plugin->RecordIds().empty());
}

TEST(PluginSetHost, HoldsOneReferenceAndReleasesItOnNullAndOnDestruction) {
  auto host = RecordingHost::Make();
  // Counts are compared with this baseline, since the test's own pointer already holds the host.
  const ULONG alone = host->RefCount();
  {
    auto plugin = MakePlugin();
    ASSERT_EQ(plugin->SetHost(host.Get()), S_OK);
    EXPECT_EQ(host->RefCount(), alone + 1);
    ASSERT_EQ(plugin->SetHost(nullptr), S_OK);
    EXPECT_EQ(host->RefCount(), alone);
    EXPECT_EQ(plugin->Host(), nullptr);
    // Left set on purpose: the plug-in's destruction at the end of the block has to give this
    // reference back.
    ASSERT_EQ(plugin->SetHost(host.Get()), S_OK);
  }
  EXPECT_EQ(host->RefCount(), alone);
}

TEST(PluginHostText, AsksForTheOwnerNameWithA512ByteBuffer) {
  auto plugin = MakePlugin();
  std::string name = "unchanged";
  EXPECT_FALSE(plugin->AskHostOwnerName(&name)) << "no host";
  auto host = RecordingHost::Make();
  plugin->SetHost(host.Get());
  EXPECT_FALSE(plugin->AskHostOwnerName(&name)) << "the host has no text";
  host->ownerName = "Mira Holt";
  ASSERT_TRUE(plugin->AskHostOwnerName(&name));
  EXPECT_EQ(name, "Mira Holt");
  EXPECT_EQ(host->lastHostTextBytes, 512u);
}

TEST(PluginGetLastError, AnswersSFalseAndNullWithoutATextElseTheText) {
  auto plugin = MakePlugin();
  // A junk pointer shows that GetLastError clears the output itself. S_FALSE passes SUCCEEDED, so
  // a caller testing only that must still expect a null text.
  BSTR text = reinterpret_cast<BSTR>(0x1);
  EXPECT_EQ(plugin->GetLastError(&text), S_FALSE);
  EXPECT_EQ(text, nullptr);
  plugin->SetLastErrorText("The folder is full");
  ASSERT_EQ(plugin->GetLastError(&text), S_OK);
  EXPECT_EQ(BstrToUtf8(text), "The folder is full");
  SysFreeString(text);
}

TEST(PluginGetPropertyPages, WithoutPagesAnswersNoBlock) {
  auto plugin = MakePlugin();
  // Both outputs start with junk, so the null and the 0 below must have been written by the call.
  tarvik::PROPSHEETPAGE* pages = reinterpret_cast<tarvik::PROPSHEETPAGE*>(0x1);
  DWORD count = 77;
  EXPECT_EQ(plugin->GetPropertyPages(0, &pages, &count), S_OK);
  EXPECT_EQ(pages, nullptr);
  EXPECT_EQ(count, 0u);
}

TEST(PluginGetPropertyPages, CopiesEveryPagesDescriptorInPageOrder) {
  auto plugin = MakePlugin();
  // The pages are locals and the descriptors point at these very objects: the plug-in refers to
  // its pages without owning them. Only the second gets a title, so only its descriptor may carry
  // PSP_USETITLE.
  tarvik::CIEPropertyPage first(601), second(602);
  second.SetDescriptorTitle("Second");
  plugin->AddPage(&first);
  plugin->AddPage(&second);
  tarvik::PROPSHEETPAGE* pages = nullptr;
  DWORD count = 0;
  ASSERT_EQ(plugin->GetPropertyPages(12345, &pages, &count), S_OK);
  ASSERT_EQ(count, 2u);
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages[0].dwSize, sizeof(tarvik::PROPSHEETPAGE));
  EXPECT_EQ(pages[0].page, &first);
  EXPECT_EQ(pages[0].templateId, 601u);
  EXPECT_EQ(pages[0].dwFlags & tarvik::PSP_USETITLE, 0u);
  EXPECT_EQ(pages[1].page, &second);
  EXPECT_EQ(pages[1].templateId, 602u);
  EXPECT_NE(pages[1].dwFlags & tarvik::PSP_USETITLE, 0u);
  EXPECT_STREQ(first.RuntimeClassName(), "CIEPropertyPage");
  // One block holds all the descriptors, so a single free is enough.
  CoTaskMemFree(pages);
}

TEST(PluginRun, WithoutASourceFailsAndExportsNothing) {
  auto plugin = MakePlugin();
  EXPECT_EQ(plugin->Run(), E_FAIL);
  EXPECT_EQ(plugin->exports, 0);
}

// EndBatch is expected once in every case, even after a failing BeginBatch or an exception, which
// comes back as E_UNEXPECTED instead of crossing the interface.
TEST(PluginRun, ExportsBetweenTheBatchCallsWhateverTheOutcome) {
  struct Case {
    const char* what;
    HRESULT begin;
    HRESULT exportResult;
    bool throws;
    HRESULT result;
    int exports;
  } cases[] = {
      {"a run that succeeds", S_OK, S_OK, false, S_OK, 1},
      {"the export's failure is the result", S_OK, E_ACCESSDENIED, false, E_ACCESSDENIED, 1},
      {"a failing BeginBatch is the result; no export", E_OUTOFMEMORY, S_OK, false, E_OUTOFMEMORY, 0},
      {"an exception in the export stays inside", S_OK, S_OK, true, E_UNEXPECTED, 1},
  };
  for (const Case& c : cases) {
    auto plugin = MakePlugin();
    auto db = BatchCountingDatabase::Make();
    db->beginResult = c.begin;
    plugin->exportResult = c.exportResult;
    plugin->throwInExport = c.throws;
    // An empty selection is still a source, so Run goes ahead with it.
    ASSERT_EQ(plugin->SetSource(db.Get(), 0, nullptr), S_OK);
    EXPECT_EQ(plugin->Run(), c.result) << c.what;
    EXPECT_EQ(plugin->exports, c.exports) << c.what;
    EXPECT_EQ(db->beginCalls, 1) << c.what;
    EXPECT_EQ(db->endCalls, 1) << c.what;
  }
}

TEST(PluginRun, SendsARunReportOnlyWhenTheFirstValueIsSetAndClearsItForTheNextRun) {
  auto plugin = MakePlugin();
  auto db = BatchCountingDatabase::Make();
  auto host = RecordingHost::Make();
  plugin->SetSource(db.Get(), 0, nullptr);
  plugin->SetHost(host.Get());

  ASSERT_EQ(plugin->Run(), S_OK);
  EXPECT_TRUE(host->reports.empty()) << "no values, no report";

  plugin->reportValues[0] = 5, plugin->reportValues[1] = 6, plugin->reportValues[2] = 7;
  ASSERT_EQ(plugin->Run(), S_OK);
  ASSERT_EQ(host->reports.size(), 1u);
  const tarvik::PluginRunReport& report = host->reports[0];
  EXPECT_EQ(report.size, 24u);
  EXPECT_EQ(report.code, 7u);
  EXPECT_EQ(report.value1, 5u);
  EXPECT_EQ(report.value2, 6u);
  EXPECT_EQ(report.value3, 7u);
  EXPECT_EQ(report.reserved, 0u);

  // The values 6 and 7 stay in place, so the missing second report shows that the first value
  // alone decides. The previous run left 5 there, which RunExport would see if Run did not clear
  // it.
  plugin->reportValues[0] = 0;
  ASSERT_EQ(plugin->Run(), S_OK);
  EXPECT_EQ(plugin->reportSeenAtStart, 0u) << "each run starts with cleared values";
  EXPECT_EQ(host->reports.size(), 1u);
}

// A null name is a bad argument, kept apart from a name that is merely unknown.
TEST(PluginOptions, TheBaseKnowsNoOption) {
  auto plugin = MakePlugin();
  BSTR value = nullptr;
  EXPECT_EQ(plugin->SetOption("Anything", "1"), tarvik::DISP_E_UNKNOWNNAME);
  EXPECT_EQ(plugin->SetOption(nullptr, "1"), E_INVALIDARG);
  EXPECT_EQ(plugin->GetOption("Anything", &value), tarvik::DISP_E_UNKNOWNNAME);
  EXPECT_EQ(value, nullptr);
}

// Next contributes 2 and Back contributes 1, so both together give 3.
TEST(PageStateButtons, CombineNextAndBack) {
  EXPECT_EQ(tarvik::PageStateButtons(true, true), 3u);
  EXPECT_EQ(tarvik::PageStateButtons(true, false), 2u);
  EXPECT_EQ(tarvik::PageStateButtons(false, true), 1u);
  EXPECT_EQ(tarvik::PageStateButtons(false, false), 0u);
}

}  // namespace
