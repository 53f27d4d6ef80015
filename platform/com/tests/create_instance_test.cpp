// The whole path of an in-process server: regsvr registers the test server, then objects are
// created by ProgID and CLSID through the registry and called through their interfaces.
#include <atomic>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "adder_interfaces.h"
#include "plat/com/bstr.h"
#include "server_fixture.h"
#include "vlmtest/log_capture.h"

namespace {

using namespace plat;
using vlmtest::CLSID_VlmTestAdder;
using vlmtest::IAdder;
using vlmtest::INamed;

// Registration is a separate step and not part of the setup, so that tests of missing or broken
// registrations can start without the server's keys.
class ComServerTest : public vlmtest::IsolatedTest {
 protected:
  void Register() {
    const vlmtest::RegsvrRun run = vlmtest::RunRegsvr({"/s", vlmtest::AdderLibrary()});
    // The tool's output goes into the failure message, as its exit code alone does not tell what
    // went wrong.
    ASSERT_EQ(run.exitCode, 0) << run.output;
  }
  const std::string clsidKey_ = "CLSID\\" + GuidToString(CLSID_VlmTestAdder);
};

TEST_F(ComServerTest, RegisteredServerIsCreatedByProgIdAndCalled) {
  Register();
  EXPECT_EQ(vlmtest::ReadClassesDefault(clsidKey_ + "\\InprocServer32"), vlmtest::AdderLibrary());
  // The server names no threading model, so this is the default that WriteAll stores.
  EXPECT_EQ(vlmtest::ReadClassesDefault(clsidKey_ + "\\InprocServer32", "ThreadingModel"), "Apartment");

  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID("VlmTest.Adder.1", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_VlmTestAdder);
  // Cleared so that the second lookup has to fill it in itself and cannot pass on the result of
  // the first.
  clsid = GUID_NULL;
  ASSERT_EQ(CLSIDFromProgID(u"VlmTest.Adder", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_VlmTestAdder);
  std::string progId;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_VlmTestAdder, &progId), S_OK);
  // The versioned name comes back, not the version-independent one, although both are stored under
  // the class key.
  EXPECT_EQ(progId, "VlmTest.Adder.1");

  ComPtr<IAdder> adder;
  ASSERT_EQ(CreateInstance("VlmTest.Adder.1", &adder), S_OK);
  LONG sum = 0;
  EXPECT_EQ(adder->Add(2, 3, &sum), S_OK);
  EXPECT_EQ(sum, 5);
  // The true sum is 2147483648, one more than a LONG holds.
  EXPECT_EQ(adder->Add(INT_MAX, 1, &sum), DISP_E_OVERFLOW);

  ComPtr<INamed> named;
  ASSERT_EQ(adder.As(&named), S_OK);
  // The temporary Bstr is freed at the end of this statement, so the GetName below works only
  // because the server made its own copy. The non-ASCII letter also checks the conversion both
  // ways.
  ASSERT_EQ(named->SetName(Bstr("Zo\xC3\xAB").Get()), S_OK);
  Bstr name;
  ASSERT_EQ(named->GetName(name.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(name.ToUtf8(), "Zo\xC3\xAB");

  // Back from the second interface to the first: the same object, one count.
  ComPtr<IAdder> again;
  ASSERT_EQ(named.As(&again), S_OK);
  EXPECT_EQ(again.Get(), adder.Get());
  EXPECT_EQ(adder->AddRef(), 4u);  // adder, named, again and this one
  adder->Release();
}

TEST_F(ComServerTest, ServerStaysLoadedWhileAnObjectLives) {
  Register();
  const std::string path = vlmtest::AdderLibrary();
  ComPtr<IAdder> adder;
  ASSERT_EQ(CreateInstance(CLSID_VlmTestAdder, &adder), S_OK);
  ASSERT_TRUE(vlmtest::IsLoaded(path));

  // RTLD_NOLOAD gives a handle only if the library is already mapped, so this finds the copy in
  // use and cannot load one by itself. It does add a loader reference, which must be closed before
  // the check that the library has gone.
  void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  auto canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(::dlsym(handle, kDllCanUnloadNow));
  ASSERT_NE(canUnloadNow, nullptr);
  // Asks the server directly, to see its own count apart from what the library table does with the
  // answer.
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  ComPtr<INamed> named;
  ASSERT_EQ(adder.As(&named), S_OK);
  adder.Reset();
  EXPECT_EQ(canUnloadNow(), S_FALSE);  // the second interface still holds the object
  named.Reset();
  // The last interface is gone, but the library stays mapped until the table is asked to free what
  // is unused.
  EXPECT_EQ(canUnloadNow(), S_OK);
  ::dlclose(handle);

  CoFreeUnusedLibraries();
  // Holds only because the handle opened above was closed; while it was open, the library would
  // have stayed mapped after the table's own dlclose.
  EXPECT_FALSE(vlmtest::IsLoaded(path));
  // Loaded again on demand.
  ASSERT_EQ(CreateInstance(CLSID_VlmTestAdder, &adder), S_OK);
  LONG sum = 0;
  // Calls into the newly loaded code, to show that the table did not keep an entry point from the
  // unloaded copy.
  EXPECT_EQ(adder->Add(-4, 1, &sum), S_OK);
  EXPECT_EQ(sum, -3);
}

TEST_F(ComServerTest, FreeUnusedLibrariesKeepsAServerInUse) {
  Register();
  ComPtr<IAdder> adder;
  ASSERT_EQ(CreateInstance(CLSID_VlmTestAdder, &adder), S_OK);
  // The living adder makes the server answer S_FALSE, so the table must leave it loaded.
  CoFreeUnusedLibraries();
  ASSERT_TRUE(vlmtest::IsLoaded(vlmtest::AdderLibrary()));
  LONG sum = 0;
  EXPECT_EQ(adder->Add(20, 22, &sum), S_OK);  // would crash had the code been unmapped
  EXPECT_EQ(sum, 42);
}

TEST_F(ComServerTest, DelayedUnloadWaitsForTheServerToStayIdle) {
  Register();
  const std::string path = vlmtest::AdderLibrary();
  ComPtr<IAdder> adder;
  ASSERT_EQ(CreateInstance(CLSID_VlmTestAdder, &adder), S_OK);
  adder.Reset();
  // The first idle answer only starts the clock: no time has passed since it was noted, which is
  // less than 50 ms, so the library stays.
  CoFreeUnusedLibrariesEx(50, 0);  // first idle answer: noted, not yet unloaded
  EXPECT_TRUE(vlmtest::IsLoaded(path));
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  // At least 80 ms have passed since the idle answer was noted, more than the 50 ms asked for, so
  // this call unloads.
  CoFreeUnusedLibrariesEx(50, 0);
  EXPECT_FALSE(vlmtest::IsLoaded(path));
}

// An idle answer noted before the server was used again does not count: the delay runs from the
// last use.
TEST_F(ComServerTest, AServerUsedAgainAfterAnIdleAnswerWaitsTheWholeDelayAgain) {
  Register();
  const std::string path = vlmtest::AdderLibrary();
  ComPtr<IAdder> adder;
  ASSERT_EQ(CreateInstance(CLSID_VlmTestAdder, &adder), S_OK);
  adder.Reset();
  // The long delay makes sure that this call only notes the idle time and does not unload.
  CoFreeUnusedLibrariesEx(60000, 0);  // idle from here on, as far as the table has seen
  ASSERT_TRUE(vlmtest::IsLoaded(path));
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  // Using the server again must wipe the time noted above.
  ASSERT_EQ(CreateInstance(CLSID_VlmTestAdder, &adder), S_OK);
  adder.Reset();
  // Were the old note still valid, its 80 ms would exceed the 50 ms and the library would go here.
  // Since it was wiped, this call starts a new count.
  CoFreeUnusedLibrariesEx(50, 0);
  EXPECT_TRUE(vlmtest::IsLoaded(path)) << "unloaded although it was used again just now";
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  CoFreeUnusedLibrariesEx(50, 0);
  EXPECT_FALSE(vlmtest::IsLoaded(path));
}

// Four workers create and call 100 objects each while another thread keeps asking for unused
// libraries to be freed. A library unmapped between the lookup of its class object and the end of
// a call would crash the test or make a creation fail.
TEST_F(ComServerTest, ThreadsCreateWhileLibrariesAreFreed) {
  Register();
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&failures, t] {
      for (int i = 0; i < 100; ++i) {
        ComPtr<IAdder> adder;
        LONG sum = 0;
        // The order matters: Add runs only when creation succeeded, and `sum` is compared only
        // when Add did. Each t + i tells whether the call returned the result of its own
        // arguments.
        if (FAILED(CreateInstance(CLSID_VlmTestAdder, &adder)) || FAILED(adder->Add(t, i, &sum)) || sum != t + i)
          ++failures;
      }
    });
  }
  // With a delay of 1000 ms a server used again within the second stays loaded, so these calls
  // mostly compete with the workers for the table and its idle times.
  std::thread freer([&done] {
    while (!done) CoFreeUnusedLibrariesEx(1000, 0);
  });
  for (auto& w : workers) w.join();
  // Set only after the workers have ended, so that the freeing goes on during all their calls;
  // `freer` must be joined before `done` goes out of scope.
  done = true;
  freer.join();
  EXPECT_EQ(failures, 0);
}

TEST_F(ComServerTest, UnregisterRemovesTheKeys) {
  Register();
  const vlmtest::RegsvrRun run = vlmtest::RunRegsvr({"/u", "/s", vlmtest::AdderLibrary()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The class key and both ProgID keys have to go, as a ProgID left behind would lead to a class
  // that is no longer registered.
  for (const std::string& key : {clsidKey_, std::string("VlmTest.Adder.1"), std::string("VlmTest.Adder")}) {
    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), KEY_READ, &h), ERROR_FILE_NOT_FOUND) << key;
  }
  CLSID clsid;
  // The two lookups fail differently: an unknown ProgID is a bad class string, while an unknown
  // CLSID is a class that is not registered.
  EXPECT_EQ(CLSIDFromProgID("VlmTest.Adder.1", &clsid), CO_E_CLASSSTRING);
  ComPtr<IAdder> adder;
  EXPECT_EQ(CreateInstance(CLSID_VlmTestAdder, &adder), REGDB_E_CLASSNOTREG);
}

TEST_F(ComServerTest, UnregisterLeavesAProgIdThatAnotherClassTookOver) {
  Register();
  const std::string other = "{21995C2F-D0DB-458F-9178-7EB7F038E828}";
  // Stands for a second class that registered itself under the same version-independent name after
  // this one.
  vlmtest::WriteClassesDefault("VlmTest.Adder\\CLSID", other);
  ASSERT_EQ(vlmtest::RunRegsvr({"/u", "/s", vlmtest::AdderLibrary()}).exitCode, 0);
  EXPECT_EQ(vlmtest::ReadClassesDefault("VlmTest.Adder\\CLSID"), other);
  // The versioned name still pointed to the test server's own CLSID, so it was removed as usual;
  // "<missing>" is the helper's answer for an absent value.
  EXPECT_EQ(vlmtest::ReadClassesDefault("VlmTest.Adder.1\\CLSID"), "<missing>");
}

TEST_F(ComServerTest, BrokenRegistrationsGiveTheirCodes) {
  const std::string notALibrary = env_.path("fake.so").string();
  // An existing file with an absolute path passes the table's first check and is refused only by
  // dlopen, hence CO_E_ERRORINDLL and not CO_E_DLLNOTFOUND.
  vlmtest::WriteFile(notALibrary, "this is not an ELF object\n");
  const struct {
    const char* name;
    const char* clsid;
    const char* serverPath;  // null: nothing registered
    HRESULT expected;
  } cases[] = {
      {"unregistered class", "{00000000-1111-2222-3333-000000000001}", nullptr, REGDB_E_CLASSNOTREG},
      {"missing library", "{00000000-1111-2222-3333-000000000002}", "/nonexistent/libgone.so", CO_E_DLLNOTFOUND},
      {"relative path", "{00000000-1111-2222-3333-000000000003}", "libvlmtest_adder.so", CO_E_DLLNOTFOUND},
      {"empty path", "{00000000-1111-2222-3333-000000000004}", "", CO_E_DLLNOTFOUND},
      {"folder", "{00000000-1111-2222-3333-000000000005}", "/", CO_E_DLLNOTFOUND},
      {"no DllGetClassObject", "{00000000-1111-2222-3333-000000000006}", "@noentry", CO_E_ERRORINDLL},
      {"not a library", "{00000000-1111-2222-3333-000000000007}", "@fake", CO_E_ERRORINDLL},
      {"class the server lacks", "{00000000-1111-2222-3333-000000000008}", "@adder", CLASS_E_CLASSNOTAVAILABLE},
  };
  // The names with @ stand for paths known only at run time and are replaced before the key is
  // written. The root folder is an absolute path but no regular file, so it gets the same code as
  // a missing library.
  for (const auto& c : cases) {
    if (c.serverPath) {
      std::string path = c.serverPath;
      if (path == "@noentry") path = vlmtest::NoEntryLibrary();
      if (path == "@fake") path = notALibrary;
      if (path == "@adder") path = vlmtest::AdderLibrary();
      vlmtest::WriteClassesDefault(std::string("CLSID\\") + c.clsid + "\\InprocServer32", path);
    }
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromString(c.clsid, &clsid), S_OK);
    // Non-null at the start, so that the check below proves that each failure clears the result.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), c.expected) << c.name;
    EXPECT_EQ(object, nullptr) << c.name;
  }
  // The library did load before its entry point was found missing, so it has to be closed again on
  // that path.
  EXPECT_FALSE(vlmtest::IsLoaded(vlmtest::NoEntryLibrary()));  // not kept when it is no server
}

TEST_F(ComServerTest, ThePlatformDiagnosticsSayWhyAServerDidNotLoad) {
  const std::string notALibrary = env_.path("fake.so").string();
  vlmtest::WriteFile(notALibrary, "this is not an ELF object\n");
  const struct {
    const char* clsid;
    std::string serverPath;
    // Part of the message that must appear. For the file that is no library it ends before the
    // loader's own reason, whose wording is not fixed.
    std::string said;
  } cases[] = {
      {"{00000000-1111-2222-3333-000000000011}", "libvlmtest_adder.so", "not an absolute path of a file"},
      {"{00000000-1111-2222-3333-000000000012}", notALibrary, notALibrary + " does not load: "},
      {"{00000000-1111-2222-3333-000000000013}", vlmtest::NoEntryLibrary(), "has no DllGetClassObject"},
  };
  for (const auto& c : cases) {
    vlmtest::WriteClassesDefault(std::string("CLSID\\") + c.clsid + "\\InprocServer32", c.serverPath);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromString(c.clsid, &clsid), S_OK);
    void* object = nullptr;
    // Created anew for each case, directly before the call, so that a message from an earlier case
    // cannot satisfy this one.
    vlmtest::LogCapture log("vlm.platform");
    EXPECT_TRUE(FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object))) << c.said;
    EXPECT_TRUE(log.Said(c.said)) << c.said;
  }
}

TEST_F(ComServerTest, ProgIdErrors) {
  vlmtest::WriteClassesDefault("VlmTest.Malformed\\CLSID", "{not a guid}");
  // CurVer leads to a name that has no key, so following it must end in an error and not in a
  // class.
  vlmtest::WriteClassesDefault("VlmTest.DanglingCurVer\\CurVer", "VlmTest.Nowhere.1");
  const struct {
    const char* progId;
    HRESULT expected;
  } cases[] = {
      {"VlmTest.Nothing", CO_E_CLASSSTRING},
      {"VlmTest.Malformed", CO_E_CLASSSTRING},
      {"VlmTest.DanglingCurVer", CO_E_CLASSSTRING},
      {"", CO_E_CLASSSTRING},
      {nullptr, E_INVALIDARG},
  };
  // An empty name is an unknown class string, while a null pointer is a wrong argument, so the two
  // give different codes.
  for (const auto& c : cases) {
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(CLSIDFromProgID(c.progId, &clsid), c.expected) << (c.progId ? c.progId : "(null)");
  }
  ComPtr<IAdder> adder;
  EXPECT_EQ(CreateInstance("VlmTest.Nothing", &adder), CO_E_CLASSSTRING);
  std::string progId;
  // No class was registered in this test, so there is no key from which a ProgID could be read.
  EXPECT_EQ(ProgIDFromCLSID(CLSID_VlmTestAdder, &progId), REGDB_E_CLASSNOTREG);
}

TEST_F(ComServerTest, ContextAndAggregationAreChecked) {
  Register();
  void* object = nullptr;
  // The class is registered, but only as an in-process server, so asking for a local server alone
  // finds nothing.
  EXPECT_EQ(CoCreateInstance(CLSID_VlmTestAdder, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
  ComPtr<IAdder> outer;
  ASSERT_EQ(CreateInstance(CLSID_VlmTestAdder, &outer), S_OK);
  // The test class does not support being part of another object, so a non-null outer pointer is
  // refused and `object` stays null.
  EXPECT_EQ(CoCreateInstance(CLSID_VlmTestAdder, outer.Get(), CLSCTX_ALL, IID_IUnknown, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoCreateInstance(CLSID_VlmTestAdder, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
}

// A class served by the process itself, without a library or a registration.
struct LocalAdder final : ComObject<LocalAdder, IAdder> {
  // The added 1000 tells this class from the one in the library: 1 + 2 gives 1003 here and 3
  // there.
  HRESULT Add(LONG a, LONG b, LONG* sum) override {
    *sum = a + b + 1000;
    return S_OK;
  }
};

TEST_F(ComServerTest, ClassObjectsRegisteredInProcessComeFirst) {
  const CLSID local = MakeGuid("{00000000-1111-2222-3333-0000000000AA}");
  // The module is null because the code is part of the test program itself and there is no library
  // to keep loaded.
  auto factory = ClassFactory::Make(nullptr, [](ServerModule*, REFIID iid, void** out) -> HRESULT {
    return LocalAdder::CreateObject(iid, out);
  });
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(local, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  ComPtr<IAdder> adder;
  // Succeeds without a registry key for this CLSID, so the class object registered in the process
  // must have been used.
  ASSERT_EQ(CreateInstance(local, &adder), S_OK);
  LONG sum = 0;
  adder->Add(1, 2, &sum);
  EXPECT_EQ(sum, 1003);
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  // After the revocation the lookup has only the registry left, which does not know the class.
  EXPECT_EQ(CreateInstance(local, &adder), REGDB_E_CLASSNOTREG);
  // A cookie is good for one revocation; the second attempt finds no registration.
  EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
}

TEST(CoInitialize, CountsPerThread) {
  EXPECT_EQ(CoInitialize(), S_OK);
  // S_FALSE reports that the thread was initialized already, but the call still counts and needs
  // its own CoUninitialize.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  CoUninitialize();
  CoUninitialize();
  // S_OK and not S_FALSE shows that the two calls above brought the thread's count back to zero.
  EXPECT_EQ(CoInitialize(), S_OK);
  CoUninitialize();
}

}  // namespace
