// The CDDB and internet settings without a window: the checks of typed text, the advanced
// dialog's rules, and the keys as a real catalog stores them and the player's drivers read them.
#include <gtest/gtest.h>

#include <string>

#include "settings_catalog_fixture.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "vlmapi/cddb_advanced_dlg.h"
#include "vlmapi/cddb_lookup.h"
#include "vlmapi/cddb_submit.h"
#include "vlmapi/email_dlg.h"
#include "vlmapi/http_client_settings.h"
#include "vlmapi/internet_prefs_page.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/ui_support.h"

namespace vlmapi {
namespace {

// The checks go from plain functions up to the stored settings, with no page or dialog opened. The
// text checks return 0 or the id of the message to show, and the dialog's rules parse ports,
// decide which fields are enabled and pick the first problem with its control. The server table is
// held against those same checks and against the default addresses. The store tests load
// InternetSettings from a catalog and save it against the copy loaded before, so that only
// differing keys are written. They then read the keys back through the loaders of the lookup and
// the submission.
TEST(InternetTextChecks, TypedTextIsRefusedWithTheMessageThatSaysWhy) {
  struct Case {
    const char* what;
    plat::UINT (*check)(const std::string&);
    std::string text;
    plat::UINT expected;
  } cases[] = {
      {"an address", CheckEmailAddressText, "me@example.org", 0},
      {"a lone at sign", CheckEmailAddressText, "@", 0},
      {"no at sign", CheckEmailAddressText, "me.example.org", IDS_NEED_EMAIL_ADDRESS},
      {"an empty address", CheckEmailAddressText, "", IDS_NEED_EMAIL_ADDRESS},
      {"CR LF and a command", CheckEmailAddressText, "me@example.org\r\nRCPT TO:<x@y>", IDS_UNSAFE_MAIL_ADDRESS},
      {"a lone line feed", CheckEmailAddressText, "me@exa\nmple.org", IDS_UNSAFE_MAIL_ADDRESS},
      {"a blank", CheckEmailAddressText, "me @example.org", IDS_UNSAFE_MAIL_ADDRESS},
      {"angle brackets", CheckEmailAddressText, "<me@example.org>", IDS_UNSAFE_MAIL_ADDRESS},
      {"http", CheckServerUrl, "http://cddb.example.org/~cddb/cddb.cgi", 0},
      {"https in capitals", CheckServerUrl, "HTTPS://cddb.example.org/cgi", 0},
      {"another scheme", CheckServerUrl, "ftp://cddb.example.org/cgi", IDS_BAD_SERVER_URL},
      {"no scheme", CheckServerUrl, "cddb.example.org/~cddb/cddb.cgi", IDS_BAD_SERVER_URL},
      {"no host", CheckServerUrl, "http:///cgi", IDS_BAD_SERVER_URL},
      {"only the scheme", CheckServerUrl, "http://", IDS_BAD_SERVER_URL},
      {"a blank", CheckServerUrl, "http://cddb.example.org/a b", IDS_BAD_SERVER_URL},
      {"a control character", CheckServerUrl, "http://cddb.example.org/\r\nX: y", IDS_BAD_SERVER_URL},
      {"a tab", CheckServerUrl, "http://cddb.example.org/\tx", IDS_BAD_SERVER_URL},
      {"a host", CheckHostName, "cddb.example.org", 0},
      {"an empty host", CheckHostName, "", 0},
      {"a host with a blank", CheckHostName, "cddb example", IDS_BAD_HOST_NAME},
      {"a host with a line break", CheckHostName, "cddb\nexample", IDS_BAD_HOST_NAME},
      {"a proxy", CheckProxyHost, "proxy.example.org", 0},
      {"a proxy with its credentials", CheckProxyHost, "user:secret@proxy.example.org", IDS_PROXY_WITH_CREDENTIALS},
      {"a proxy with a blank and credentials", CheckProxyHost, "us er@proxy", IDS_PROXY_WITH_CREDENTIALS},
      {"a proxy with a blank", CheckProxyHost, "proxy example", IDS_BAD_HOST_NAME},
      {"the longest proxy", CheckProxyHost, std::string(kMaxProxyHostLength, 'p'), 0},
      {"a proxy one too long", CheckProxyHost, std::string(kMaxProxyHostLength + 1, 'p'), IDS_HOST_NAME_TOO_LONG},
  };
  for (const Case& c : cases) EXPECT_EQ(c.check(c.text), c.expected) << c.what;
}

TEST(InternetTextChecks, OnlyBlanksAndTabsAroundATypedTextAreDropped) {
  EXPECT_EQ(TrimTypedText("  \tme@example.org \t"), "me@example.org");
  // Text made only of blanks comes out empty, so a check that follows sees a missing value:
  // CheckEmailAddressText answers it with IDS_NEED_EMAIL_ADDRESS.
  EXPECT_EQ(TrimTypedText(" \t "), "");
  EXPECT_EQ(TrimTypedText("me@example.org\r\n"), "me@example.org\r\n") << "line breaks stay for the check to see";
}

// Blanks around the number are accepted, blanks inside it are not. The value 4294967297 is 2 to
// the power of 32 plus 1: cut to 32 bits it would become 1 and pass as a usable port, so the
// parser has to notice the overflow.
TEST(CddbAdvancedRulesTest, PortsFromOneTo65535AreTakenAndNothingElse) {
  struct Case {
    const char* text;
    bool ok;
    plat::UINT port;
  } cases[] = {{"8880", true, 8880}, {"1", true, 1},      {"65535", true, 65535},  {" 25 ", true, 25},
               {"0", false, 0},      {"65536", false, 0}, {"8880x", false, 0},     {"", false, 0},
               {"-1", false, 0},     {"80 80", false, 0}, {"4294967297", false, 0}};
  for (const Case& c : cases) {
    plat::UINT port = 0;
    EXPECT_EQ(CddbAdvancedRules::ParsePort(c.text, &port), c.ok) << c.text;
    // For a refused text only the return value counts, and what the output then holds is left
    // open.
    if (c.ok) {
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

TEST(CddbAdvancedRulesTest, ThePreconfiguredProxyClearsAndDisablesTheOwnProxy) {
  struct Case {
    const char* what;
    bool preconfigured, useProxy, cddbp, smtp;
    // The first three flags belong to the proxy and the last two to cddbp and SMTP. The first is
    // on whenever the system's settings are not used; the second and third also need the own proxy
    // switched on. In the first case useProxy is true, yet all three are off because the system's
    // settings win.
    CddbAdvancedEnabling expected;
  } cases[] = {
      {"system settings over an own proxy", true, true, false, false, {false, false, false, false, false}},
      {"an own proxy", false, true, false, false, {true, true, true, false, false}},
      {"no proxy", false, false, false, false, {true, false, false, false, false}},
      {"cddbp and SMTP", true, false, true, true, {false, false, false, true, true}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CddbAdvancedRules::Enabling(c.preconfigured, c.useProxy, c.cddbp, c.smtp), c.expected) << c.what;
}

class CddbAdvancedCheckTest : public ::testing::Test {
 protected:
  // The rules return message texts and not ids, so the string library has to be loaded first. A
  // failed assertion here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()); }
};

// Cases with several faults fix the order: proxy, mail server, recipient, cddbp server. In "no
// proxy host" all four are missing and the proxy is named; in "no recipient" the cddbp server is
// missing too, but the recipient comes first. An empty field matters only when its transport is in
// use, whereas credentials in the proxy field are refused even when the proxy is off.
TEST_F(CddbAdvancedCheckTest, TheFirstMissingOrBadFieldIsNamedInTheOrderOfTheChecks) {
  struct Case {
    const char* what;
    bool useProxy;
    const char* proxy;
    bool smtp;
    const char* server;
    const char* address;
    bool cddbp;
    const char* cddbpServer;
    plat::UINT message;  // 0: all well
    // The id of the control at fault, or 0 when there is no problem.
    int control;
  } cases[] = {
      {"all well", true, "proxy", true, "mail", "a@b", true, "cddb", 0, 0},
      {"nothing in use", false, "", false, "", "", false, "", 0, 0},
      {"no proxy host", true, "", true, "", "", true, "", IDS_NEED_PROXY_HOST, IDC_ADV_PROXY_HOST},
      {"credentials in a proxy not in use", false, "u:p@proxy", false, "", "", false, "", IDS_PROXY_WITH_CREDENTIALS,
       IDC_ADV_PROXY_HOST},
      {"no mail server and no recipient", false, "", true, "", "", false, "", IDS_NEED_SMTP_SERVER,
       IDC_ADV_SMTP_SERVER},
      {"no recipient", false, "", true, "mail", "", true, "", IDS_NEED_EMAIL_ADDRESS, IDC_ADV_SUBMIT_ADDRESS},
      {"a recipient that adds a command", false, "", true, "mail", "a@b\r\nDATA", false, "", IDS_UNSAFE_MAIL_ADDRESS,
       IDC_ADV_SUBMIT_ADDRESS},
      {"a mail server with a blank", false, "", true, "mail server", "a@b", false, "", IDS_BAD_HOST_NAME,
       IDC_ADV_SMTP_SERVER},
      {"no cddbp server", false, "", false, "", "", true, "", IDS_NEED_CDDBP_SERVER, IDC_ADV_CDDBP_SERVER},
      {"a cddbp server with a line break", false, "", false, "", "", true, "cddb\r\nquit", IDS_BAD_HOST_NAME,
       IDC_ADV_CDDBP_SERVER},
  };
  for (const Case& c : cases) {
    const CddbAdvancedProblem problem =
        CddbAdvancedRules::Check(c.useProxy, c.proxy, c.smtp, c.server, c.address, c.cddbp, c.cddbpServer);
    // When all is well the message is an empty string, so id 0 is never passed to LoadString.
    EXPECT_EQ(problem.message, c.message ? plat::LoadString(c.message) : std::string()) << c.what;
    EXPECT_EQ(problem.controlId, c.control) << c.what;
  }
}

TEST_F(CddbAdvancedCheckTest, ThePortMessageNamesTheRange) {
  EXPECT_EQ(CddbAdvancedRules::PortMessage(), "Please enter an integer between 1 and 65535.");
}

TEST(CddbServerTableTest, TwelveRowsWithTheLookupsDefaultFirstAndNoClosedServer) {
  const char* const* servers = CddbServerTable();
  // The first row has to be the server the lookup falls back to, so that the list and an empty
  // catalog agree.
  EXPECT_STREQ(servers[0], kDefaultCddbServer);
  int offered = 0;
  for (int i = 0; i < kCddbServerCount; ++i) {
    ASSERT_NE(servers[i], nullptr) << i << ": an unused row is empty, not null";
    const std::string host = servers[i];
    if (host.empty()) continue;
    ++offered;
    // What the list offers must pass the checks made on typed text, both as a host for cddbp and
    // as the address built from it. Otherwise a server picked from the list would be refused on
    // OK.
    EXPECT_EQ(CheckHostName(servers[i]), 0u) << servers[i];
    EXPECT_EQ(CheckServerUrl(CddbLookupUrlOf(servers[i])), 0u) << servers[i];
    // The service these hosts belonged to closed; a user who picks one gets only failures.
    EXPECT_EQ(host.find("freedb"), std::string::npos) << host;
  }
  // The loop skips empty rows, so a table with nothing in it would pass without this check.
  EXPECT_GE(offered, 1);
  // The default addresses must be the ones built from the default server. If they drifted apart,
  // picking that server would count as a change from the default.
  EXPECT_EQ(CddbLookupUrlOf(kDefaultCddbServer), kDefaultCddbUrl);
  EXPECT_EQ(CddbSubmitUrlOf(kDefaultCddbServer), kDefaultSubmitUrl);
}

// Works on the catalog through the load and save functions alone, with the same marker for absent
// keys that the page's tests use.
class InternetSettingsStoreTest : public apitest::SettingsCatalogTest {
 protected:
  // A key as stored, "<none>" when absent.
  std::string Stored(const char* key) {
    std::string text;
    settings_->GetSettingString(&text, kInternetSection, key, "<none>");
    return text;
  }
};

TEST_F(InternetSettingsStoreTest, AnEmptyCatalogReadsTheDefaultsTheDriversUseToo) {
  InternetSettings loaded;
  LoadInternetSettings(settings_.get(), &loaded);
  // A default-constructed InternetSettings is the reference for what missing keys mean, and
  // loading an empty catalog must not differ from it in any field. The lines below fix a few of
  // those defaults as numbers.
  EXPECT_EQ(loaded, InternetSettings());
  EXPECT_EQ(loaded.cddbPort, 8880u);
  EXPECT_EQ(loaded.newCdAction, 3);
  EXPECT_EQ(loaded.useCdText, 1);

  CddbRequest lookup;
  // The drivers load the keys with code of their own. If their defaults differed from these, the
  // page would show one server while the player used another.
  LoadCddbSettings(settings_.get(), &lookup);
  EXPECT_EQ(lookup.server, loaded.cddbServer);
  EXPECT_EQ(lookup.httpUrl, loaded.lookupUrl);
  EXPECT_EQ(lookup.email, loaded.email);
  // The settings hold ports unsigned and the drivers hold them as int, hence the cast before the
  // comparison.
  EXPECT_EQ(lookup.port, static_cast<int>(loaded.cddbPort));
  CddbSubmitSettings submit;
  LoadCddbSubmitSettings(settings_.get(), &submit);
  EXPECT_EQ(submit.submitUrl, loaded.submitUrl);
  EXPECT_EQ(submit.smtpRecipient, loaded.submitAddress);
  EXPECT_EQ(submit.smtpPort, static_cast<int>(loaded.smtpPort));
}

// A port no connection can use reads as its default, so that the advanced dialog's OK never
// refuses a field the user did not touch; a usable port reads as stored.
TEST_F(InternetSettingsStoreTest, StoredPortsOutOfRangeReadAsTheirDefaults) {
  struct Case {
    const char* key;
    int stored;
    // A pointer to the member that belongs to the key, so one loop can check all three ports.
    plat::UINT InternetSettings::*port;
    plat::UINT expected;
  } cases[] = {
      {"cddb_port", 0, &InternetSettings::cddbPort, 8880},
      {"cddb_port", 70000, &InternetSettings::cddbPort, 8880},
      {"cddb_port", -1, &InternetSettings::cddbPort, 8880},
      {"cddb_port", 65536, &InternetSettings::cddbPort, 8880},
      {"cddb_port", 1, &InternetSettings::cddbPort, 1},
      {"cddb_port", 65535, &InternetSettings::cddbPort, 65535},
      {"smtp_server_port", 0, &InternetSettings::smtpPort, 25},
      {"smtp_server_port", 70000, &InternetSettings::smtpPort, 25},
      {"smtp_server_port", -1, &InternetSettings::smtpPort, 25},
      {"smtp_server_port", 587, &InternetSettings::smtpPort, 587},
      {"http_proxy_port", 0, &InternetSettings::proxyPort, 80},
      {"http_proxy_port", 70000, &InternetSettings::proxyPort, 80},
      {"http_proxy_port", -1, &InternetSettings::proxyPort, 80},
      {"http_proxy_port", 3128, &InternetSettings::proxyPort, 3128},
  };
  for (const Case& c : cases) {
    settings_->SetSettingInt(kInternetSection, c.key, c.stored);
    InternetSettings loaded;
    LoadInternetSettings(settings_.get(), &loaded);
    // The range is inclusive at both ends: 1 and 65535 come back as stored, while 0 and 65536 give
    // the default.
    EXPECT_EQ(loaded.*c.port, c.expected) << c.key << " " << c.stored;
    // Saved untouched, nothing is written: the stored value stays until the user changes it.
    EXPECT_EQ(SaveInternetSettings(settings_.get(), loaded, loaded), 0) << c.key << " " << c.stored;
    // The fallback of -77 is stored by none of the cases, so a deleted key cannot pass for an
    // unchanged one. The value -1 would not do, because it is itself among the cases.
    EXPECT_EQ(settings_->GetSettingInt(kInternetSection, c.key, -77), c.stored) << c.key << " " << c.stored;
    // All cases share one catalog, so the key goes back to its default and the next case starts
    // with usable ports throughout.
    settings_->SetSettingInt(kInternetSection, c.key, static_cast<int>(InternetSettings().*c.port));
  }
}

TEST_F(InternetSettingsStoreTest, OnlyTheChangedKeysAreWrittenAndTheDriversReadThem) {
  InternetSettings loaded;
  LoadInternetSettings(settings_.get(), &loaded);
  // Starting from a copy means that only the assignments below can differ from what was loaded.
  InternetSettings edited = loaded;
  edited.lookupProtocol = 1;
  edited.cddbServer = "cddb.example.org";
  edited.cddbPort = 8881;
  edited.submitProtocol = 1;
  edited.smtpServer = "mail.example.org";
  edited.smtpPort = 587;
  edited.submitAddress = "discs@example.org";
  edited.email = "me@example.org";
  edited.protoLevel5 = 0;
  edited.preconfiguredProxy = 0;
  edited.useProxy = 1;
  edited.proxyHost = "proxy.example.org";
  edited.proxyPort = 3128;

  // The result is the number of keys written. Thirteen members are assigned above and each differs
  // from its default, so a new assignment here has to raise the count.
  EXPECT_EQ(SaveInternetSettings(settings_.get(), edited, loaded), 13);
  EXPECT_EQ(Stored("FuzzyEvent"), "<none>") << "an unchanged key is not written";
  EXPECT_EQ(Stored("acquire_url"), "<none>");
  // Compared with itself the record has no differences, so nothing is written, although its values
  // are far from the defaults.
  EXPECT_EQ(SaveInternetSettings(settings_.get(), edited, edited), 0);

  CddbRequest lookup;
  LoadCddbSettings(settings_.get(), &lookup);
  EXPECT_TRUE(lookup.cddbp);
  EXPECT_EQ(lookup.server, "cddb.example.org");
  EXPECT_EQ(lookup.port, 8881);
  EXPECT_EQ(lookup.email, "me@example.org");
  EXPECT_EQ(lookup.network.useProxy, 1);
  EXPECT_STREQ(lookup.network.proxy, "proxy.example.org:3128");
  CddbSubmitSettings submit;
  LoadCddbSubmitSettings(settings_.get(), &submit);
  EXPECT_EQ(submit.protocol, kSubmitBySmtp);
  EXPECT_EQ(submit.smtpServer, "mail.example.org");
  EXPECT_EQ(submit.smtpPort, 587);
  EXPECT_EQ(submit.smtpRecipient, "discs@example.org");
  // protoLevel5 set to 0 reaches the submission as extended fields switched off.
  EXPECT_FALSE(submit.extendedFields);

  InternetSettings again;
  LoadInternetSettings(settings_.get(), &again);
  // Comparing the whole record also covers what the drivers' structures do not show, and proves
  // that the members left alone kept their values.
  EXPECT_EQ(again, edited);
}

}  // namespace
}  // namespace vlmapi
