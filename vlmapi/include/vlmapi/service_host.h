#pragma once
// The collection service's host, the catalog's sync login, and the link that opens an album's
// page on the collection service.
#include <string>

#include "plat/types.h"
#include "tarvik/catalog.h"
#include "vlmapi/export.h"
#include "vlmimg/host_app.h"

namespace vlmapi {

class CSettingsRecord;

// The album field that holds its online id (16 hexadecimal digits).
inline constexpr plat::DWORD kOnlineIdCode = 0xFF412A5A;
// Setting keys of section "db_opts".
inline constexpr char kDbOptionsSection[] = "db_opts";
inline constexpr char kSyncLoginKey[] = "sync_login";
inline constexpr char kSyncDbKeyKey[] = "sync_dbkey";

// The host used when the profile names none. A user or an installer overrides it with the profile
// value below.
inline constexpr char kDefaultServiceHost[] = "zephra.halvorne.example";
// Under the profile name "Pindrel": section "Zephra", value "SyncHostName".
inline constexpr char kServiceProfileName[] = "Pindrel";
inline constexpr char kServiceSection[] = "Zephra";
inline constexpr char kServiceHostValue[] = "SyncHostName";

// The profile value read through the application's profile under "Pindrel" (the profile name is
// switched for the read and put back); kDefaultServiceHost when it is empty or there is no
// application.
VLMAPI_API std::string GetServiceHostName(vlmimg::IHostApp* app);

// The catalog's sync login (database information kind 4) as UTF-8; empty when the database has
// none or cannot tell. Returns *out.
VLMAPI_API std::string& GetDatabaseSyncLogin(std::string* out, tarvik::ICatalogDatabase* database);

// Opens the album's page on the collection service in the browser:
//   http://<host>/peek?u=<login>&t=redir&a=<online id>&d=<key>
// with login and key from the settings (db_opts: sync_login, sync_dbkey) and the album's online id,
// each percent-encoded. Nothing happens without settings, database or record id; a missing login,
// key, record or online id shows the message of errorStringId instead.
VLMAPI_API void OpenServicePage(CSettingsRecord* settings, tarvik::ICatalogDatabase* database,
                                plat::DWORD recordId, plat::UINT errorStringId);

// The address OpenServicePage opens (the values percent-encoded).
VLMAPI_API std::string ServicePageUrl(const std::string& host, const std::string& login,
                                      const std::string& onlineId, const std::string& key);

}  // namespace vlmapi
