// The network settings block, the collection service's host, the catalog's sync login and the
// album page link.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "catalog_fixture.h"
#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"
#include "plat/resources/resources.h"
#include "plat/ui/message_box.h"
#include "vlmapi/http_client_settings.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/service_host.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/shell_open.h"
#include "vlmimg/version_info.h"
#include "vlmtest/log_capture.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;
using plat::ComPtr;

namespace {

// Checks how stored settings, profile values and catalog records become proxy fields, a user
// agent, a service host, a login and an album page address. TestHost carries just a profile: the
// host name tests pass it in directly, while the page tests register it, because OpenServicePage
// takes no host argument. The registered host, the URL opener and the message box responder are
// set through free functions and outlast a test, so ServiceHostTest resets them in TearDown.
// ServicePageTest observes both outcomes of a call: messages collect in boxes_, and opened
// addresses in a log written by a small script.
class TestHost : public vlmimg::IHostApp {
 public:
  TestHost() {
    profile_.SetRegistryKey("Halvorne");
  }
  plat::AppProfile& Profile() override { return profile_; }

 private:
  plat::AppProfile profile_{"Velmorin"};
};

// ---- LoadHttpClientSettings ----

class HttpClientSettingsTest : public apitest::CatalogTest {};

TEST_F(HttpClientSettingsTest, ProxyFromTheSettings) {
  // 127 characters fit the proxy field on their own. Port 3128 adds ":3128", which makes 132 and
  // is too long, so the last case expects the proxy off and the address emptied.
  const std::string longHost(127, 'h');
  struct Case {
    const char* name;
    int preconfig;  // -1: not written
    int useProxy;   // -1: not written
    const char* address;  // null: not written
    int port;             // -1: not written
    int expectPreconfig;
    int expectUse;
    std::string expectProxy;
  } cases[] = {
      {"preconfigured by default: the caller's values stay", -1, 1, "proxy.lan", 8080, 1, 77, "caller's"},
      {"no proxy: the caller's address stays", 0, 0, "proxy.lan", 8080, 0, 0, "caller's"},
      {"address and port 8080", 0, 1, "proxy.lan", 8080, 0, 1, "proxy.lan:8080"},
      {"port 80 is left out", 0, 1, "proxy.lan", 80, 0, 1, "proxy.lan"},
      {"no port means 80", 0, 1, "proxy.lan", -1, 0, 1, "proxy.lan"},
      {"empty address turns the proxy off", 0, 1, "", 8080, 0, 0, "caller's"},
      {"no address turns the proxy off", 0, 1, nullptr, 8080, 0, 0, "caller's"},
      {"127 characters fit", 0, 1, longHost.c_str(), 80, 0, 1, longHost},
      {"127 characters and a port do not fit", 0, 1, longHost.c_str(), 3128, 0, 0, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a fresh catalog, so a setting marked as not written is truly absent and not
    // left over from the row before.
    const std::string file = "proxy" + std::to_string(n++) + ".tkb";
    auto db = NewCatalog(file);
    CSettingsRecord settings(db.Get(), plat::FALSE);
    // Zero is a real value to store, so only negative numbers skip the write. The address likewise
    // tells null, not written, from "", written as empty.
    if (c.preconfig >= 0) settings.SetSettingInt("internet2", "preconfig_http_proxy", c.preconfig);
    if (c.useProxy >= 0) settings.SetSettingInt("internet2", "use_http_proxy", c.useProxy);
    if (c.address) settings.SetSettingString("internet2", "http_proxy_address", c.address);
    if (c.port >= 0) settings.SetSettingInt("internet2", "http_proxy_port", c.port);
    HttpClientSettings out{};
    // The 77 and the text below are marks that reveal which fields the loader touched. A
    // preconfigured proxy leaves both alone; a proxy that is off sets the first to 0 but keeps the
    // address; one that does not fit also clears the address.
    out.useProxy = 77;
    std::strcpy(out.proxy, "caller's");
    vlmtest::LogCapture log("vlm.api");
    LoadHttpClientSettings(&settings, &out);
    EXPECT_EQ(out.preconfiguredProxy, c.expectPreconfig) << c.name;
    EXPECT_EQ(out.useProxy, c.expectUse) << c.name;
    EXPECT_EQ(std::string(out.proxy), c.expectProxy) << c.name;
    // An empty address is expected just where the proxy did not fit, and there the loader must
    // also say so in the log.
    if (c.expectProxy.empty()) {
      EXPECT_TRUE(log.Said("proxy not used")) << c.name;
    }
  }
}

TEST_F(HttpClientSettingsTest, AddressBeyondTheFieldIsRefusedNotCut) {
  auto db = NewCatalog();
  CSettingsRecord settings(db.Get(), plat::FALSE);
  settings.SetSettingInt("internet2", "preconfig_http_proxy", 0);
  settings.SetSettingInt("internet2", "use_http_proxy", 1);
  // No port is written, so it counts as 80 and adds nothing: the 300 characters are too long by
  // themselves. A shortened name would point to a different host, hence off and empty.
  settings.SetSettingString("internet2", "http_proxy_address", std::string(300, 'p').c_str());
  HttpClientSettings out{};
  LoadHttpClientSettings(&settings, &out);
  EXPECT_EQ(out.useProxy, 0);
  EXPECT_EQ(out.proxy[0], '\0');
}

TEST_F(HttpClientSettingsTest, UserAgentNamesTheRunningProgramsVersion) {
  const vlmimg::CVersionInfo version;
  // Built from the running program's own version information, so the test needs no edit when the
  // version changes.
  const std::string expected =
      "Velmorin " + std::to_string(version.GetMajorVersion()) + "." + std::to_string(version.GetMinorVersion());
  HttpClientSettings out{};
  // Fills the field without a terminator, so the comparison holds only if the loader writes its
  // own closing zero.
  std::memset(out.userAgent, 'x', sizeof out.userAgent);
  // Null settings are accepted: the user agent is still filled in, and the proxy counts as
  // preconfigured.
  LoadHttpClientSettings(nullptr, &out);
  EXPECT_EQ(std::string(out.userAgent), expected);
  EXPECT_EQ(out.preconfiguredProxy, 1) << "no settings read as the defaults";
}

// ---- The service host and the sync login ----

class ServiceHostTest : public apitest::CatalogTest {
 protected:
  // The page tests register a host that is a fixture member and a responder that captures the
  // fixture. Both would be left dangling if they stayed set after the fixture is destroyed.
  void TearDown() override {
    RegisterHostApp(nullptr);
    vlmimg::SetUrlOpener(nullptr);
    plat::SetMessageBoxResponder({});
  }
  void SetHostValue(TestHost& host, const char* value) {
    // The guard lives to the end of the function, so the write goes to the "Pindrel" profile and
    // the old name returns afterwards. A failed ASSERT leaves just this helper; the calling test
    // goes on, marked as failed.
    const plat::ScopedProfileName pindrel(host.Profile(), "Pindrel");
    ASSERT_TRUE(host.Profile().WriteProfileString("Zephra", "SyncHostName", value));
  }
};

TEST_F(ServiceHostTest, HostComesFromThePindrelProfileOrTheDefault) {
  EXPECT_EQ(GetServiceHostName(nullptr), kDefaultServiceHost);
  TestHost host;
  EXPECT_EQ(GetServiceHostName(&host), kDefaultServiceHost) << "nothing set";
  SetHostValue(host, "");
  EXPECT_EQ(GetServiceHostName(&host), kDefaultServiceHost) << "empty";
  SetHostValue(host, "sync.example.net:8081");
  EXPECT_EQ(GetServiceHostName(&host), "sync.example.net:8081");
  EXPECT_EQ(host.Profile().GetProfileName(), "Velmorin") << "the profile name is put back";
  // The value lives under SOFTWARE\Halvorne\Pindrel\Zephra, not under the program's own profile.
  EXPECT_EQ(host.Profile().GetProfileString("Zephra", "SyncHostName", "none"), "none");
  // With the name already at "Pindrel", the lookup must still work and leave it there. This shows
  // that the previous name is restored, not a fixed one.
  host.Profile().SetProfileName("Pindrel");
  EXPECT_EQ(GetServiceHostName(&host), "sync.example.net:8081");
  EXPECT_EQ(host.Profile().GetProfileName(), "Pindrel");
}

// The sync state as the collection service's writers keep it: version 256, then the login.
std::vector<std::uint8_t> SyncState(const std::string& login) {
  plat::MemoryFile file;
  plat::Archive ar(file, plat::Archive::Mode::kStore);
  ar.WriteU32(256);
  ar.WriteString(login);
  return file.Detach();
}

TEST_F(ServiceHostTest, SyncLoginOfTheCatalog) {
  // 8 + 100 + 12 characters make a login of 120, which must come back whole.
  const std::string longLogin = "someone." + std::string(100, 'l') + "@example.org";
  struct Case {
    const char* name;
    bool write;
    std::string login;
  } cases[] = {
      {"no sync state", false, ""},
      {"a login", true, "zo\xC3\xAB@example.org"},
      {"a long login is not cut", true, longLogin},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string file = "login" + std::to_string(n++) + ".tkb";
    {
      // The inner scope releases the settings and the catalog before the file is opened again, so
      // the login is read from what was stored.
      auto db = NewCatalog(file);
      if (c.write) {
        CSettingsRecord settings(db.Get(), plat::FALSE);
        const auto state = SyncState(c.login);
        ASSERT_EQ(settings.SetSettingBinary("db_opts", "sync_rec", static_cast<int>(state.size()), state.data()),
                  plat::S_OK);
      }
    }
    auto db = OpenCatalog(file);
    // Starts with old text so that a result still carrying it would fail, above all in the case
    // without sync state, where empty is expected.
    std::string login = "stale";
    EXPECT_EQ(GetDatabaseSyncLogin(&login, db.Get()), c.login) << c.name;
  }
  std::string login = "stale";
  EXPECT_EQ(GetDatabaseSyncLogin(&login, nullptr), "");
}

// ---- The album page ----

class ServicePageTest : public ServiceHostTest {
 protected:
  void SetUp() override {
    ServiceHostTest::SetUp();
    ASSERT_TRUE(english_.ok());
    // The page address takes its host from the registered application, which is how "host.test"
    // gets into the expected addresses.
    RegisterHostApp(&host_);
    SetHostValue(host_, "host.test");
    // A fake browser appends each address it gets as one line.
    opener_ = env_.path("opener.sh").string();
    // The script logs to its own path plus ".log", the name OpenedAddresses looks for. The quoted
    // "$@" keeps an address in one piece.
    vlmtest::WriteFile(opener_, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.log\"\n");
    // The script can be started as a program only with its execute bit set.
    chmod(opener_.c_str(), 0755);
    vlmimg::SetUrlOpener(opener_.c_str());
    // Answers at once with OK and keeps the text, so a message neither waits for a person nor goes
    // unnoticed.
    plat::SetMessageBoxResponder([this](const plat::MessageBoxRequest& request) {
      boxes_.push_back(request.text);
      return plat::IDOK;
    });
    db_ = NewCatalog();
  }
  void TearDown() override {
    db_.Reset();
    ServiceHostTest::TearDown();
  }
  void StoreAlbum(plat::DWORD id, const char* onlineId) {
    ComPtr<tarvik::ICatalogRecord> record;
    ASSERT_EQ(db_->CreateRecord(2, id, record.ReleaseAndGetAddressOf()), plat::S_OK);
    const plat::Variant title("Album");
    ASSERT_EQ(record->SetField(apitest::kTitleCode, 0, &title), plat::S_OK);
    // Null leaves the field unset, which gives the album without an online id. Save comes last so
    // that the record is stored with its fields.
    if (onlineId) {
      const plat::Variant value(onlineId);
      ASSERT_EQ(record->SetField(kOnlineIdCode, 0, &value), plat::S_OK);
    }
    ASSERT_EQ(record->Save(), plat::S_OK);
  }
  // The browser runs detached: wait (bounded) for `lines` lines.
  std::string OpenedAddresses(size_t lines) {
    const std::string log = opener_ + ".log";
    // 400 rounds of 25 ms bound the wait at about ten seconds.
    for (int i = 0; i < 400; ++i) {
      if (std::filesystem::exists(log)) {
        const std::string text = vlmtest::ReadFile(log);
        // Counting line ends, not just finding the file, avoids taking a line that is still being
        // written.
        if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // After the time limit, whatever was logged is returned, so the caller's comparison fails and
    // shows the actual text.
    return std::filesystem::exists(log) ? vlmtest::ReadFile(log) : "";
  }

  vlmtest::EnglishLibrary english_;
  TestHost host_;
  std::string opener_;
  std::vector<std::string> boxes_;
  ComPtr<tarvik::ICatalogDatabase> db_;
};

TEST_F(ServicePageTest, MissingPiecesShowTheCallersMessage) {
  // This album is complete, so in the first two cases only the missing login or key can cause the
  // message. 0x0201 lacks its online id and 0x0301 is never stored.
  StoreAlbum(0x0101, "0123456789ABCDEF");
  StoreAlbum(0x0201, nullptr);
  struct Case {
    const char* name;
    const char* login;
    const char* key;
    plat::DWORD id;
  } cases[] = {
      {"no login", "", "key", 0x0101},
      {"no key", "user", "", 0x0101},
      {"album not in the catalog", "user", "key", 0x0301},
      {"album without online id", "user", "key", 0x0201},
  };
  CSettingsRecord settings(db_.Get(), plat::FALSE);
  for (const Case& c : cases) {
    // Emptied for each case, so the count of one belongs to this call alone.
    boxes_.clear();
    settings.SetSettingString("db_opts", "sync_login", c.login);
    settings.SetSettingString("db_opts", "sync_dbkey", c.key);
    OpenServicePage(&settings, db_.Get(), c.id, 5191);
    ASSERT_EQ(boxes_.size(), 1u) << c.name;
    EXPECT_EQ(boxes_[0], plat::LoadString(5191)) << c.name;
  }
  // Without settings, database or record id nothing happens at all.
  boxes_.clear();
  OpenServicePage(nullptr, db_.Get(), 0x0101, 5191);
  OpenServicePage(&settings, nullptr, 0x0101, 5191);
  OpenServicePage(&settings, db_.Get(), 0, 5191);
  EXPECT_TRUE(boxes_.empty());
  // Then one real opening: the log holds its line only.
  settings.SetSettingString("db_opts", "sync_login", "user");
  settings.SetSettingString("db_opts", "sync_dbkey", "key");
  OpenServicePage(&settings, db_.Get(), 0x0101, 5191);
  EXPECT_EQ(OpenedAddresses(1), "http://host.test/peek?u=user&t=redir&a=0123456789ABCDEF&d=key\n");
}

TEST_F(ServicePageTest, ValuesAreEncodedSoTheyCannotChangeTheAddress) {
  // Unencoded, this id would end its own value at "&", add a second t parameter and cut off the
  // rest at "#".
  StoreAlbum(0x0101, "01234567&t=x#AB");
  CSettingsRecord settings(db_.Get(), plat::FALSE);
  // The two UTF-8 bytes C3 AB become %C3%AB, the space %20, "&" %26 and "=" %3D. The text "u=evil"
  // thus stays part of the login and does not become a second u parameter.
  settings.SetSettingString("db_opts", "sync_login", "zo\xC3\xAB smith&u=evil");
  settings.SetSettingString("db_opts", "sync_dbkey", "k=1/2?#");
  OpenServicePage(&settings, db_.Get(), 0x0101, 5191);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(OpenedAddresses(1),
            "http://host.test/peek?u=zo%C3%AB%20smith%26u%3Devil&t=redir&a=01234567%26t%3Dx%23AB&d=k%3D1%2F2%3F%23\n");
}

TEST(ServicePageUrl, PlainValuesStayAsTheyAre) {
  // Letters, digits, "-" and "_" pass through unencoded. The function only builds the text, so
  // this test needs no catalog, host or opener.
  EXPECT_EQ(ServicePageUrl("h.example", "user-1_x", "00FF00FF00FF00FF", "KEY_2"),
            "http://h.example/peek?u=user-1_x&t=redir&a=00FF00FF00FF00FF&d=KEY_2");
}

}  // namespace
