// The collection service's host, the catalog's sync login and the album page link.
#include "vlmapi/service_host.h"

#include <string>

#include "appservices/api_log.h"
#include "plat/com/com_ptr.h"
#include "plat/text/text.h"
#include "plat/ui/message_box.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/shell_open.h"
#include "vlmimg/text_utils.h"

namespace vlmapi {
namespace {

constexpr int SW_SHOW = 5;

}  // namespace

// A missing app and an empty or absent profile value both end in the default host.
std::string GetServiceHostName(vlmimg::IHostApp* app) {
  std::string host;
  if (app) {
    plat::AppProfile& profile = app->Profile();
    if (profile.GetProfileName() == kServiceProfileName) {
      host = profile.GetProfileString(kServiceSection, kServiceHostValue, "");
    } else {
      // The profile name is switched just around this one read, and only when another profile is
      // current.
      const plat::ScopedProfileName scope(profile, kServiceProfileName);
      host = profile.GetProfileString(kServiceSection, kServiceHostValue, "");
    }
  }
  return host.empty() ? std::string(kDefaultServiceHost) : host;
}

// The result is the caller's own string, cleared first, so no database or a failed query reads as
// an empty login.
std::string& GetDatabaseSyncLogin(std::string* out, tarvik::ICatalogDatabase* database) {
  out->clear();
  if (!database) return *out;
  // Room for any login the catalog keeps; a login cut short would sign in as somebody else.
  std::u16string buffer(1024, u'\0');
  plat::DWORD length = 0;
  // The size is passed in bytes, not characters: 1024 units of two bytes make 2048.
  if (plat::SUCCEEDED(database->GetInfo(tarvik::kInfoSyncLogin,
                                        static_cast<plat::DWORD>(buffer.size() * sizeof(char16_t)),
                                        buffer.data(), &length))) {
    // Cut at the first zero character; the returned length is not used.
    buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
    *out = plat::Utf16ToUtf8(buffer);
  }
  return *out;
}

// The three parameters are encoded because a character such as & inside a login would otherwise
// end its value early. The host goes in as it stands.
std::string ServicePageUrl(const std::string& host, const std::string& login, const std::string& onlineId,
                           const std::string& key) {
  return "http://" + host + "/peek?u=" + vlmimg::UrlEncode(login) + "&t=redir&a=" + vlmimg::UrlEncode(onlineId) +
         "&d=" + vlmimg::UrlEncode(key);
}

void OpenServicePage(CSettingsRecord* settings, tarvik::ICatalogDatabase* database, plat::DWORD recordId,
                     plat::UINT errorStringId) {
  if (!settings || !database || recordId == 0) return;
  const std::string host = GetServiceHostName(GetHostApp());
  std::string login;
  std::string key;
  // These reads open the settings record if need be, so a CFatalDatabaseException can leave this
  // function.
  settings->GetSettingString(&login, kDbOptionsSection, kSyncLoginKey, "");
  settings->GetSettingString(&key, kDbOptionsSection, kSyncDbKeyKey, "");
  if (!login.empty() && !key.empty()) {
    CRecordRef album;
    album.id = recordId;
    if (plat::SUCCEEDED(database->GetRecord(kAlbumRecordKind, recordId, 0, album.record.ReleaseAndGetAddressOf()))) {
      std::string onlineId;
      album.GetText(&onlineId, kOnlineIdCode, 0, "");
      if (!onlineId.empty()) {
        const int started = vlmimg::OpenUrl(ServicePageUrl(host, login, onlineId, key).c_str(), SW_SHOW);
        // A result of 32 or less means failure, as with ShellExecute. It is only logged; the user
        // gets no message for it.
        if (started <= 32) qCWarning(lcApi) << "the browser did not start:" << started;
        return;
      }
      qCDebug(lcApi) << "album" << Qt::hex << recordId << "has no online id";
    } else {
      qCDebug(lcApi) << "album" << Qt::hex << recordId << "does not open";
    }
  } else {
    qCDebug(lcApi) << "no sync login or key";
  }
  // Reached when the login or key is empty, the album does not open or it has no online id; the
  // user sees the same text for each, and the log tells them apart.
  plat::AfxMessageBox(errorStringId, plat::MB_OK);
}

}  // namespace vlmapi
