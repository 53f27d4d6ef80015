/*
 * Keeps process-wide state in atomics for the modal bits and the database-error flag, and in a
 * mutex-guarded string for the chooser's message. Registry values are not cached: each call builds
 * its key path and goes through WriteValue or ReadValue, which open and close the key themselves.
 * A failed write is not reported, and a failed read yields the caller's default.
 */
#include "player_services.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>
#include <algorithm>

#include "plat/module/module.h"
#include "plat/registry/registry.h"

namespace player {
namespace {

std::atomic<plat::UINT> g_modalBits{0};
std::atomic<bool> g_fatalDatabaseError{false};

// A function-local static is built on first use, so even a call made during another file's static
// initialization finds it ready.
std::mutex& ChooserMutex() {
  static std::mutex mutex;
  return mutex;
}
std::string& ChooserText() {
  static std::string text;
  return text;
}

// Values of up to 1024 bytes, as the readers' buffers hold.
constexpr plat::DWORD kValueBuffer = 1024;

plat::HKEY Hive(plat::BOOL perUser) { return perUser ? plat::HKEY_CURRENT_USER : plat::HKEY_LOCAL_MACHINE; }

std::string PlayerKey(const char* subkey) {
  return std::string("SOFTWARE\\Halvorne\\Velmorin\\") + (subkey ? subkey : "");
}

std::string SuiteKey(const char* product, const char* subkey) {
  return std::string("SOFTWARE\\Halvorne\\") + (product ? product : "") + "\\" + (subkey ? subkey : "");
}

void WriteValue(const std::string& keyPath, const char* name, plat::DWORD type, const void* data, plat::DWORD size,
                plat::BOOL perUser) {
  plat::HKEY key = nullptr;
  // Creates the key if it is missing, so a first write needs no preparation.
  if (plat::RegCreateKeyEx(Hive(perUser), keyPath.c_str(), plat::KEY_WRITE, &key) != plat::ERROR_SUCCESS) return;
  plat::RegSetValueEx(key, name, type, static_cast<const plat::BYTE*>(data), size);
  plat::RegCloseKey(key);
}

// False when the key or value is missing, of another type or does not fit the buffer.
bool ReadValue(const std::string& keyPath, const char* name, plat::DWORD wantedType, plat::BYTE* buffer,
               plat::DWORD capacity, plat::DWORD* size, plat::BOOL perUser) {
  plat::HKEY key = nullptr;
  if (plat::RegOpenKeyEx(Hive(perUser), keyPath.c_str(), plat::KEY_READ, &key) != plat::ERROR_SUCCESS) return false;
  plat::DWORD type = 0;
  *size = capacity;
  plat::LONG rc = plat::RegQueryValueEx(key, name, &type, buffer, size);
  plat::RegCloseKey(key);
  return rc == plat::ERROR_SUCCESS && type == wantedType;
}

void WriteString(const std::string& keyPath, const char* name, const char* text, plat::BOOL perUser) {
  const char* value = text ? text : "";
  // The size counts the terminating zero, as REG_SZ data should; null text is stored as an empty
  // string.
  WriteValue(keyPath, name, plat::REG_SZ, value, static_cast<plat::DWORD>(std::strlen(value) + 1), perUser);
}

std::string ReadString(const std::string& keyPath, const char* name, const char* defaultText, plat::BOOL perUser) {
  char buffer[kValueBuffer];
  plat::DWORD size = 0;
  if (!ReadValue(keyPath, name, plat::REG_SZ, reinterpret_cast<plat::BYTE*>(buffer), sizeof buffer, &size, perUser)) {
    return defaultText ? defaultText : "";
  }
  // Registry strings may come without a terminating zero, so the scan also stops at the byte count
  // read: "abcd" gives four characters whether 4 or 5 bytes were stored.
  return std::string(buffer, strnlen(buffer, std::min<plat::DWORD>(size, sizeof buffer)));
}

}  // namespace

plat::BOOL TryEnterModal(plat::UINT bit) {
  // Setting the bit and reading the earlier bits is one atomic step, so of two simultaneous
  // callers only one sees it clear. With 1 held, entering 4 succeeds and leaves 5; entering 1
  // again returns FALSE, and that caller must not call LeaveModal, which would clear the holder's
  // bit.
  plat::UINT before = g_modalBits.fetch_or(bit);
  return (before & bit) ? plat::FALSE : plat::TRUE;
}

void LeaveModal(plat::UINT bit) { g_modalBits.fetch_and(~bit); }

std::string StripMenuAmpersands(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '&') out += c;
  }
  return out;
}

void SetPlayerRegDword(const char* subkey, const char* name, plat::DWORD value, plat::BOOL perUser) {
  WriteValue(PlayerKey(subkey), name, plat::REG_DWORD, &value, sizeof value, perUser);
}

plat::DWORD GetPlayerRegDword(const char* subkey, const char* name, plat::DWORD defaultValue, plat::BOOL perUser) {
  plat::DWORD value = 0;
  plat::DWORD size = 0;
  // A value of the right type but shorter than a DWORD is refused too, so a partly filled number
  // is not returned.
  if (!ReadValue(PlayerKey(subkey), name, plat::REG_DWORD, reinterpret_cast<plat::BYTE*>(&value), sizeof value, &size,
                 perUser) ||
      size != sizeof value) {
    return defaultValue;
  }
  return value;
}

void SetPlayerRegString(const char* subkey, const char* name, const char* text, plat::BOOL perUser) {
  WriteString(PlayerKey(subkey), name, text, perUser);
}

std::string GetPlayerRegString(const char* subkey, const char* name, const char* defaultText, plat::BOOL perUser) {
  return ReadString(PlayerKey(subkey), name, defaultText, perUser);
}

void SetSuiteRegString(const char* product, const char* subkey, const char* name, const char* text,
                       plat::BOOL perUser) {
  WriteString(SuiteKey(product, subkey), name, text, perUser);
}

std::string GetSuiteRegString(const char* product, const char* subkey, const char* name, const char* defaultText,
                              plat::BOOL perUser) {
  return ReadString(SuiteKey(product, subkey), name, defaultText, perUser);
}

bool FatalDatabaseErrorSeen() { return g_fatalDatabaseError.load(); }

void SetFatalDatabaseErrorSeen() { g_fatalDatabaseError.store(true); }

// The exchange hands back the old flag so that a test can restore it afterwards.
bool SetFatalDatabaseErrorSeenForTesting(bool seen) { return g_fatalDatabaseError.exchange(seen); }

void SetChooserMessage(const std::string& text) {
  std::lock_guard lock(ChooserMutex());
  ChooserText() = text;
}

std::string TakeChooserMessage() {
  std::lock_guard lock(ChooserMutex());
  // Reading and clearing happen under one lock, so a message is handed out once; a second call
  // gets an empty string.
  return std::exchange(ChooserText(), std::string{});
}

std::string ProgramFolder() {
  std::filesystem::path program = plat::GetModuleFilePath(nullptr);
  return program.parent_path().string();
}

}  // namespace player
