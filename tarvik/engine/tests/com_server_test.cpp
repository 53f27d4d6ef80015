// The catalog engine as a client sees it: a program that links only the platform registers the
// built library with regsvr, creates "Tarvik.Database" through CoCreateInstance and works on a
// catalog; two processes save into one catalog at the same time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "catalog_dump.h"
#include "engine/engine_codes.h"
#include "plat/com/com.h"
#include "plat/com/variant.h"
#include "plat/registry/registry.h"
#include "plat/text/text.h"
#include "tarvik/catalog.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"

namespace {

using namespace enginetest;
using plat::ComPtr;
using plat::HRESULT;
using tarvik::ICatalogDatabase;
using tarvik::ICatalogRecord;

constexpr std::uint32_t kTitle = 0x062B99E2;

std::string LibraryPath() { return (vlmtest::BinDir() / "libtarvik.so").string(); }

// A non-zero exit reports the tool's output as a non-fatal failure; the code is still returned, so
// that the caller's ASSERT decides whether the test goes on.
int RunRegsvr() {
  auto child = vlmtest::ChildProcess::Spawn({(vlmtest::BinDir() / "regsvr").string(), "/s", LibraryPath()});
  const int code = child.Wait();
  if (code != 0) ADD_FAILURE() << child.output();
  return code;
}

// A null value name reads the key's default value. Failures come back as marker texts, so a failed
// EXPECT_EQ shows whether the key or the value was the trouble; a value that is not REG_SZ or does
// not fit the buffer counts as "<no value>".
std::string RegString(plat::HKEY root, const char* path, const char* value) {
  plat::HKEY key = nullptr;
  if (plat::RegOpenKeyEx(root, path, plat::KEY_READ, &key) != plat::ERROR_SUCCESS) return "<no key>";
  char buffer[1024] = {};
  plat::DWORD type = 0, size = sizeof buffer;
  const auto rc = plat::RegQueryValueEx(key, value, &type, reinterpret_cast<plat::BYTE*>(buffer), &size);
  plat::RegCloseKey(key);
  return rc == plat::ERROR_SUCCESS && type == plat::REG_SZ ? std::string(buffer) : "<no value>";
}

// ASSERT_* cannot be used in a function that returns a value, so a failed creation is only
// recorded here and each caller must check the pointer before using it.
ComPtr<ICatalogDatabase> CreateDatabase() {
  ComPtr<ICatalogDatabase> db;
  const HRESULT hr = plat::CreateInstance("Tarvik.Database", &db);
  EXPECT_EQ(hr, plat::S_OK);
  return db;
}

// Each step runs only if the one before it succeeded, so the result is the first failure or else
// what Save returned.
HRESULT SaveTitle(ICatalogDatabase* db, std::uint32_t id, const char* title) {
  ComPtr<ICatalogRecord> record;
  HRESULT hr = db->CreateRecord(2, id, record.ReleaseAndGetAddressOf());
  plat::Variant text(title);
  if (plat::SUCCEEDED(hr)) hr = record->SetField(kTitle, 0, &text);
  if (plat::SUCCEEDED(hr)) hr = record->Save();
  return hr;
}

class ComServerTest : public vlmtest::IsolatedTest {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test goes on after a failed
  // registration.
  void SetUp() override { ASSERT_EQ(RunRegsvr(), 0); }
  std::u16string WidePath(const char* name) { return plat::Utf8ToUtf16(env_.path(name).string()); }
};

TEST_F(ComServerTest, RegistrationWritesTheClassAndProtocolKeys) {
  const char* clsidKey = "CLSID\\{FC5A53D0-4C0E-11D3-8BDA-0080ADB8683C}";
  EXPECT_EQ(RegString(plat::HKEY_CLASSES_ROOT, "Tarvik.Database\\CLSID", nullptr),
            "{FC5A53D0-4C0E-11D3-8BDA-0080ADB8683C}");
  EXPECT_EQ(RegString(plat::HKEY_CLASSES_ROOT, (std::string(clsidKey) + "\\InprocServer32").c_str(), nullptr),
            std::filesystem::canonical(LibraryPath()).string());
  EXPECT_EQ(RegString(plat::HKEY_CLASSES_ROOT, (std::string(clsidKey) + "\\InprocServer32").c_str(), "ThreadingModel"),
            "Apartment");
  EXPECT_EQ(RegString(plat::HKEY_CLASSES_ROOT, "PROTOCOLS\\Handler\\tarvik", "CLSID"),
            "{82D6F09F-4AC2-11D3-8BD9-0080ADB8683C}");
}

TEST_F(ComServerTest, PluginKeysGoToTheMachineHiveWhenItIsWritable) {
  // The lambda limits the variable to this one regsvr run, which is the second after the one in
  // SetUp; the exit code is checked only once the variable's scope has ended.
  const int code = [] {
    const vlmtest::ScopedEnvVar writable("VELMORIN_HKLM_WRITABLE", std::string("1"));
    return RunRegsvr();
  }();
  ASSERT_EQ(code, 0);
  EXPECT_EQ(RegString(plat::HKEY_LOCAL_MACHINE,
                      "SOFTWARE\\Halvorne\\Tarvik\\Plugins\\{0245E9B0-3227-11d5-BCF7-0080ADB8683C}", nullptr),
            "HTML export");
  EXPECT_EQ(RegString(plat::HKEY_LOCAL_MACHINE,
                      "SOFTWARE\\Halvorne\\Tarvik\\Plugins\\{5187EA24-1D5D-4820-A5CA-C45CD2DB4575}", nullptr),
            "XML Export");
}

TEST_F(ComServerTest, ClientCreatesACatalogThatOutsideReadersSee) {
  auto db = CreateDatabase();
  ASSERT_TRUE(db);
  ComPtr<tarvik::ICatalogDiscs> discs;
  // This second reference lives until the test ends, so the explicit Close below, not a release,
  // has to finish the work before the file is dumped.
  EXPECT_EQ(db.As(&discs), plat::S_OK);
  const std::u16string path = WidePath("client.tkb");
  // Create leaves the new catalog open in the object.
  ASSERT_EQ(db->Create(path.c_str()), plat::S_OK);
  EXPECT_EQ(db->Open(path.c_str(), plat::FALSE), tarvik::kAlreadyOpen);
  ASSERT_EQ(SaveTitle(db.Get(), 0x0A312B0C, "Blue Train"), plat::S_OK);
  ASSERT_EQ(db->Close(), plat::S_OK);

  const auto elements = DumpCatalog(env_.path("client.tkb"));
  // Sixteen bytes, read as four little-endian numbers. The third is the sequence: 1 from Create
  // plus 1 for the single save gives 02000000.
  EXPECT_EQ(Hex(elements.at("root").substr(0, 16)), "75991919" "00000100" "02000000" "01000000");
  EXPECT_EQ(elements.at("global"), std::string(4, '\0'));
  EXPECT_EQ(elements.at("dict_artist"), Le32Bytes(0x34268453) + Le32Bytes(0) + Le32Bytes(0));
  EXPECT_EQ(elements.at("cd_data"), "<storage>");
  // The stream name starts with the top three hex digits of the record id, 0A3 for 0x0A312B0C. The
  // check comes first because at() would throw on a missing element.
  ASSERT_TRUE(elements.count("cd_data/0A3-"));
  EXPECT_EQ(elements.at("cd_data/0A3-").substr(0, 24), Le32Bytes(0x19599197) + Le32Bytes(1) + Le32Bytes(0x0A312B0C) + Le32Bytes(1) + Le32Bytes(0) + Le32Bytes(0));
}

TEST_F(ComServerTest, FreshCatalogHasTheGoldenRootBytes) {
  auto db = CreateDatabase();
  ASSERT_TRUE(db);
  const std::u16string path = WidePath("fresh.tkb");
  ASSERT_EQ(db->Create(path.c_str()), plat::S_OK);
  // The only reference is dropped without a Close, so the root must be complete on disk even then.
  // The release has to precede CoFreeUnusedLibraries, which leaves a library with live objects
  // loaded.
  db.Reset();
  plat::CoFreeUnusedLibraries();
  EXPECT_EQ(Hex(DumpCatalog(env_.path("fresh.tkb")).at("root")), "75991919" "00000100" "01000000" "01000000");
}

TEST_F(ComServerTest, ForeignThreadGetsTheThreadCheckCode) {
  auto db = CreateDatabase();
  ASSERT_TRUE(db);
  const std::u16string path = WidePath("thread.tkb");
  ASSERT_EQ(db->Create(path.c_str()), plat::S_OK);
  HRESULT open = plat::S_OK, batch = plat::S_OK;
  // The raw pointer is used on the new thread without marshalling, so the calls reach the object
  // directly. The catalog is already open, yet the expected code is not kAlreadyOpen: the thread
  // check comes first. Joining before the checks makes reading both results race-free.
  std::thread([&] {
    open = db->Open(path.c_str(), plat::FALSE);
    batch = db->BeginBatch();
  }).join();
  EXPECT_EQ(open, tarvik::kWrongThreadOpen);
  EXPECT_EQ(batch, tarvik::kWrongThreadBeginBatch);
}

// Saves `count` records with ids first, first + 2, ... into the catalog once "go" exists.
VLMTEST_CHILD_ROLE(catalog_saver) {
  const std::u16string path = plat::Utf8ToUtf16(args.at(0));
  // Base 16 lets the id be passed without a prefix: "0A300001" becomes 0x0A300001.
  const std::uint32_t first = static_cast<std::uint32_t>(std::stoul(args.at(1), nullptr, 16));
  const int count = std::stoi(args.at(2));
  ComPtr<ICatalogDatabase> db;
  // Each step that can fail has its own exit code, 2 to 5, so the parent's failed check tells
  // which one it was.
  if (plat::FAILED(plat::CreateInstance("Tarvik.Database", &db))) return 2;
  if (plat::FAILED(db->Open(path.c_str(), plat::FALSE))) return 3;
  std::printf("ready\n");
  // Output to a pipe is buffered; without the flush the parent could wait in vain for this line.
  // It is sent only after Open, so both processes hold the catalog open before either saves.
  std::fflush(stdout);
  while (!std::filesystem::exists(args.at(3))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int i = 0; i < count; ++i) {
    // With 40 records, a start of 0A300000 ends at 0A30004E and a start of 0A300001 at 0A30004F:
    // the two sets interleave and never share an id.
    const std::uint32_t id = first + 2 * static_cast<std::uint32_t>(i);
    if (plat::FAILED(SaveTitle(db.Get(), id, "saved"))) return 4;
  }
  return db->Close() == plat::S_OK ? 0 : 5;
}

TEST_F(ComServerTest, TwoProcessesSavingAtOnceLoseNothing) {
  const std::string file = env_.path("shared.tkb").string();
  const std::string go = env_.path("go").string();
  {
    // The inner scope releases this object before the children start, so the parent has no part in
    // their contest.
    auto db = CreateDatabase();
    ASSERT_TRUE(db);
    ASSERT_EQ(db->Create(plat::Utf8ToUtf16(file).c_str()), plat::S_OK);
  }
  constexpr int kEach = 40;
  // Even and odd ids of the same buckets: both processes rewrite the same streams.
  auto a = vlmtest::ChildProcess::SpawnRole("catalog_saver", {file, "0A300000", std::to_string(kEach), go});
  auto b = vlmtest::ChildProcess::SpawnRole("catalog_saver", {file, "0A300001", std::to_string(kEach), go});
  ASSERT_TRUE(a.WaitForLine("ready")) << a.output();
  ASSERT_TRUE(b.WaitForLine("ready")) << b.output();
  // Written only after both children reported ready, so that their saving loops overlap instead of
  // running one after the other.
  vlmtest::WriteFile(go, "");
  EXPECT_EQ(a.Wait(60000), 0) << a.output();
  EXPECT_EQ(b.Wait(60000), 0) << b.output();

  auto db = CreateDatabase();
  ASSERT_TRUE(db);
  ASSERT_EQ(db->Open(plat::Utf8ToUtf16(file).c_str(), plat::TRUE), plat::S_OK);
  // Eight slots more than the 80 ids expected, so that surplus ids would show up in the count
  // instead of being cut off at exactly 80.
  plat::DWORD ids[2 * kEach + 8] = {}, count = 0;
  ASSERT_EQ(db->ListIds(2, plat::TRUE, 2 * kEach + 8, ids, &count), plat::S_OK);
  EXPECT_EQ(count, 2u * kEach);
  std::sort(ids, ids + count);
  // Once sorted, the ids must run without a gap from 0x0A300000 to 0x0A30004F, which rules out
  // lost and doubled records alike.
  for (plat::DWORD i = 0; i < count; ++i) EXPECT_EQ(ids[i], 0x0A300000u + i);
  db->Close();
  // The creation's sequence 1 plus one per save.
  EXPECT_EQ(DumpCatalog(file).at("root").substr(8, 4), Le32Bytes(1 + 2 * kEach));
}

}  // namespace
