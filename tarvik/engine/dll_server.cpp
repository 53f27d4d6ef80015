// Tarvik's in-process server entry points: class objects, unloading, registration and GetDB, and
// the profile routines of the library.
#include <algorithm>
#include <string>

#include "albumlist/list_ctrl.h"
#include "engine/catalog_server_app.h"
#include "engine/engine_log.h"
#include "engine/tk_database.h"
#include "export/html_plugin.h"
#include "export/xml_plugin.h"
#include "plat/com/com.h"
#include "plat/com/server_registration.h"
#include "plat/export.h"
#include "plat/registry/registry.h"
#include "views/protocol_impl.h"

using namespace plat;

namespace tarvik {
namespace {

// The one module object of the library: the class-object table, GetDB and DllCanUnloadNow all work
// with this same instance. An object created with another module would not count in the answer to
// whether the library may be unloaded.
ServerModule g_module;

// Puts the arguments into the order a ClassEntry expects, module first, where
// CTKDatabase::CreateObject takes it last.
HRESULT CreateDatabase(ServerModule* module, REFIID iid, void** object) noexcept {
  return CTKDatabase::CreateObject(iid, object, module);
}

// DllGetClassObject looks classes up here, while DllRegisterServer keeps its own list of the same
// five class ids. A new class must go into both: here to be created, there to be found through the
// registry.
const ClassEntry kClasses[] = {{CLSID_TarvikDatabase, &CreateDatabase},
                               {CLSID_TarvikProtocolHandler, &CreateProtocolHandlerObject},
                               {CLSID_HTMLPlugin, &CreatePluginObject<CHTMLPlugin>},
                               {CLSID_XMLPlugin, &CreateXMLPluginObject},
                               {CLSID_TarvikAlbumList, &CreateAlbumListObject}};

// Kept as text because it is written as a registry value. It must name the class registered as
// CLSID_TarvikProtocolHandler, or tarvik: URLs would lead to another class.
constexpr char kProtocolHandlerClsid[] = "{82D6F09F-4AC2-11D3-8BD9-0080ADB8683C}";

// Sets a REG_SZ value of a key below `root`, creating the key; false when that failed (callers
// pass most failures over).
bool WriteStringValue(HKEY root, const char* keyPath, const char* valueName, const char* text) {
  HKEY key = nullptr;
  // An existing key is opened and its other values stay, so registering a second time only
  // overwrites the same values.
  if (RegCreateKeyEx(root, keyPath, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
  // The size of a REG_SZ value counts the closing zero byte: "Apartment" has 9 characters and is
  // stored with 10 bytes.
  const LONG rc = RegSetValueEx(key, valueName, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                static_cast<DWORD>(std::string(text).size() + 1));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

// The section must not be null. Each profile routine tests it before it calls this.
std::string TarvikKeyPath(const char* section) { return std::string("SOFTWARE\\Halvorne\\Tarvik\\") + section; }

HKEY ProfileRoot(BOOL perUser) { return perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

}  // namespace
}  // namespace tarvik

using namespace tarvik;

PLAT_SERVER_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  // The out pointer is tested and then cleared before anything can fail, so a caller never finds a
  // stale pointer after an error.
  if (!object) return E_POINTER;
  *object = nullptr;
  // The application must be set up before a class object is handed out, since every object made
  // through that class object comes after this point.
  if (!TheServerApp().EnsureInitialized()) return CO_E_ERRORINDLL;
  return GetClassObjectFromTable(kClasses, g_module, clsid, iid, object);
}

PLAT_SERVER_EXPORT HRESULT DllCanUnloadNow() { return g_module.CanUnloadNow(); }

// Answers S_OK whichever writes failed. Each step stands alone, so a refused key does not keep the
// later ones from being written.
PLAT_SERVER_EXPORT HRESULT DllRegisterServer() {
  // The address of a function inside this library tells its module apart from the host program's,
  // so the path registered is the library's own.
  const std::string library = ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  // Every class of the library; a registration that fails is passed over, as every key below is.
  const struct {
    const CLSID& clsid;
    const char* progId;
    const char* description;
  } classes[] = {
      {CLSID_TarvikDatabase, kTarvikDatabaseProgId, "Tarvik catalog database"},
      {CLSID_TarvikProtocolHandler, kProtocolHandlerProgId, "Tarvik catalog pages (tarvik: URLs)"},
      {CLSID_HTMLPlugin, kHTMLPluginProgId, "Tarvik HTML site export plug-in"},
      {CLSID_XMLPlugin, kXMLPluginProgId, "Tarvik XML export plug-in"},
      {CLSID_TarvikAlbumList, kAlbumListProgId, kAlbumListTypeName},
  };
  for (const auto& c : classes) {
    ServerClassInfo info;
    info.clsid = c.clsid;
    info.progId = c.progId;
    info.description = c.description;
    // Apartment threading has COM create the objects on a single-threaded apartment's thread,
    // which suits a database object that refuses calls from any thread but its creator's.
    info.threadingModel = "Apartment";
    (void)RegisterServerClass(info, library);
  }
  // The system finds the handler of a URL scheme by the CLSID value under PROTOCOLS\Handler and
  // the scheme's name.
  WriteStringValue(HKEY_CLASSES_ROOT, "PROTOCOLS\\Handler\\tarvik", "CLSID", kProtocolHandlerClsid);
  WriteStringValue(HKEY_CLASSES_ROOT, "CLSID\\{FC5A53D0-4C0E-11D3-8BDA-0080ADB8683C}\\InprocServer32",
                   "ThreadingModel", "Apartment");
  // The machine-wide plug-in list: only an installer may write the machine's hive (here when
  // VELMORIN_HKLM_WRITABLE=1). Without it the per-user registration above still stands, which is
  // the usual case on a desktop: the log says so, the user is not warned.
  const bool html = WriteStringValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvorne\\Tarvik\\Plugins\\{0245E9B0-3227-11d5-BCF7-0080ADB8683C}",
                   nullptr, "HTML export");
  // Both results are taken before either is tested, so a failed first entry does not skip the
  // second. The null value name writes the key's default value.
  const bool xml = WriteStringValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvorne\\Tarvik\\Plugins\\{5187EA24-1D5D-4820-A5CA-C45CD2DB4575}",
                   nullptr, "XML Export");
  if (!html || !xml)
    qCDebug(lcTarvik, "the export plug-ins were not listed under HKEY_LOCAL_MACHINE\\%s (the machine's registry "
            "is read-only; an installer sets VELMORIN_HKLM_WRITABLE=1)", kPluginsKey);
  return S_OK;
}

// A database object that holds only the caller's reference.
PLAT_SERVER_EXPORT HRESULT GetDB(ICatalogDatabase** database) {
  if (!database) return E_INVALIDARG;
  *database = nullptr;
  // GetDB goes round the class table, so it needs the same set-up step as DllGetClassObject.
  if (!TheServerApp().EnsureInitialized()) return CO_E_ERRORINDLL;
  return CTKDatabase::CreateObject(IID_ICatalogDatabase, reinterpret_cast<void**>(database), &g_module);
}

// ---- Profile routines: SOFTWARE\Halvorne\Tarvik\<section>, per user or for the machine ----

BOOL tarvik::WriteTarvikProfileDword(BOOL perUser, const char* section, const char* entry, DWORD value) {
  if (!section || !entry) return FALSE;
  HKEY key = nullptr;
  // Writing creates a missing section, so the first write of a profile needs no preparation.
  if (RegCreateKeyEx(ProfileRoot(perUser), TarvikKeyPath(section).c_str(), KEY_WRITE, &key) != ERROR_SUCCESS)
    return FALSE;
  const LONG rc = RegSetValueEx(key, entry, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

DWORD tarvik::ReadTarvikProfileDword(BOOL perUser, const char* section, const char* entry,
                                                DWORD defaultValue) {
  if (!section || !entry) return defaultValue;
  HKEY key = nullptr;
  // Reading only opens the key: a missing section gives the default and is not created by asking
  // for it.
  if (RegOpenKeyEx(ProfileRoot(perUser), TarvikKeyPath(section).c_str(), KEY_READ, &key) != ERROR_SUCCESS)
    return defaultValue;
  DWORD value = 0, type = 0, size = sizeof value;
  // The size goes in as the room available, 4 bytes, and comes back as the size of the stored
  // data.
  const LONG rc = RegQueryValueEx(key, entry, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  // A value of another type or length counts as absent, so a text stored under this entry gives
  // the default and not its first bytes read as a number.
  return rc == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value ? value : defaultValue;
}

BOOL tarvik::WriteTarvikProfileString(BOOL perUser, const char* section, const char* entry,
                                                 const char* value) {
  // A null value is refused and does not clear the entry. An empty text is a valid value, stored
  // as its single closing zero.
  if (!section || !entry || !value) return FALSE;
  HKEY key = nullptr;
  if (RegCreateKeyEx(ProfileRoot(perUser), TarvikKeyPath(section).c_str(), KEY_WRITE, &key) != ERROR_SUCCESS)
    return FALSE;
  const LONG rc = RegSetValueEx(key, entry, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                static_cast<DWORD>(std::string(value).size() + 1));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

// At most 1023 bytes of the stored text; the default when there is no text value.
std::string tarvik::ReadTarvikProfileString(BOOL perUser, const char* section, const char* entry,
                                                       const char* defaultValue) {
  // Copied first, so every early return has a usable text even when the caller passes a null
  // default.
  const std::string fallback = defaultValue ? defaultValue : "";
  if (!section || !entry) return fallback;
  HKEY key = nullptr;
  if (RegOpenKeyEx(ProfileRoot(perUser), TarvikKeyPath(section).c_str(), KEY_READ, &key) != ERROR_SUCCESS)
    return fallback;
  char buffer[1024];
  DWORD type = 0, size = sizeof buffer;
  const LONG rc = RegQueryValueEx(key, entry, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  // The test for size 0 also protects the next line, where size - 1 would wrap round to a huge
  // index.
  if (rc != ERROR_SUCCESS || type != REG_SZ || size == 0) return fallback;
  // A stored text need not end in a zero byte, so the last byte read is made one. "abc" stored
  // with its zero has size 4, and writing buffer[3] changes nothing; a full buffer gets its zero
  // at index 1023.
  buffer[std::min<DWORD>(size, sizeof buffer) - 1] = 0;
  return buffer;
}
