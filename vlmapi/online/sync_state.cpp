/*
 * Turns the service sync state into a byte record and back, and moves it to and from the settings.
 * Serialize and Deserialize mirror each other field by field, so a change to one needs the same
 * change in the other and a new kSyncStateVersion. Load and Save carry that record, while
 * dictionaryChanged travels beside it as an integer setting of its own. The remaining methods keep
 * the list of deleted ids free of duplicates and prepare the times and keys that later comparisons
 * use.
 */
#include "vlmapi/sync_state.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"
#include "appservices/api_log.h"
#include "plat/com/variant.h"
#include "vlmapi/service_host.h"
#include "vlmapi/settings_record.h"

namespace vlmapi {

// Accepts exactly 16 hex digits of either case. The scan stops at the seventeenth character, so an
// overlong text is not read to its end; "12AB" stops with n at 4 and fails.
bool IsWellFormedOnlineId(const char* id) {
  if (!id) return false;
  int n = 0;
  for (; id[n]; ++n) {
    const char c = id[n];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!hex || n >= 16) return false;
  }
  return n == 16;
}

std::vector<std::uint8_t> ServiceSyncState::Serialize() const {
  plat::MemoryFile file;
  plat::Archive ar(file, plat::Archive::Mode::kStore);
  ar.WriteU32(kSyncStateVersion);
  ar.WriteString(key);
  ar.WriteU32(static_cast<std::uint32_t>(deleted.size()));
  for (const std::string& id : deleted) ar.WriteString(id);
  ar.WriteU32(dictionaryTime);
  ar.WriteU32(0);
  return file.Detach();
}

bool ServiceSyncState::Deserialize(const std::uint8_t* bytes, std::size_t length) {
  try {
    plat::MemoryFile file(std::span<const std::uint8_t>(bytes, length));
    plat::Archive ar(file, plat::Archive::Mode::kLoad);
    if (ar.ReadU32() != kSyncStateVersion) return false;
    // All reads go into locals and the members change only after the last one, so a damaged record
    // leaves the previous state whole.
    std::string newKey = ar.ReadString();
    const std::uint32_t count = ar.ReadU32();
    std::vector<std::string> ids;
    // Each id takes at least its length byte: a count beyond the bytes left is damage, not a
    // reason to reserve gigabytes.
    if (count > length) return false;
    ids.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) ids.push_back(ar.ReadString());
    const std::uint32_t time = ar.ReadU32();
    ar.ReadU32();  // reserved
    key = std::move(newKey);
    deleted = std::move(ids);
    dictionaryTime = time;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int ServiceSyncState::Load(CSettingsRecord* settings) {
  if (!settings) return dictionaryChanged;
  plat::UINT length = 0;
  void* bytes = nullptr;
  settings->GetSettingBinary(kDbOptionsSection, kSyncStateKey, &length, &bytes);
  if (bytes && length > 0) {
    // A record that is present but unreadable clears these members; an absent one leaves them as
    // they were.
    if (!Deserialize(static_cast<const std::uint8_t*>(bytes), length)) {
      key.clear();
      token.clear();
      deleted.clear();
    }
  }
  std::free(bytes);
  dictionaryChanged = settings->GetSettingInt(kDbOptionsSection, kSyncDictionaryKey, 0) ? 1 : 0;
  return dictionaryChanged;
}

void ServiceSyncState::Save(CSettingsRecord* settings) {
  if (!settings) return;
  std::vector<std::uint8_t> bytes;
  try {
    bytes = Serialize();
  } catch (const std::exception& e) {
    qCWarning(vlmapi::lcApi) << "sync state not built:" << e.what();
    bytes.clear();
  }
  if (bytes.empty()) {
    // An empty byte array: the stored state becomes "none", never a half-written one.
    plat::Variant empty{std::span<const plat::BYTE>{}};
    settings->SetFieldVariant(HashFieldName(std::string(kDbOptionsSection) + "\\" + kSyncStateKey), 0, &empty);
  } else {
    settings->SetSettingBinary(kDbOptionsSection, kSyncStateKey, static_cast<int>(bytes.size()), bytes.data());
  }
  // The flag is cleared in the settings and in memory together, so a later Load returns 0 until
  // something sets it again.
  settings->SetSettingInt(kDbOptionsSection, kSyncDictionaryKey, 0);
  dictionaryChanged = 0;
}

plat::HRESULT ServiceSyncState::StoreDictionaryTime(tarvik::ICatalogDatabase* database) {
  plat::DWORD time = 0;
  plat::DWORD length = 0;
  const plat::HRESULT hr = database ? database->GetInfo(tarvik::kInfoArtistDictionaryTime, sizeof(time), &time, &length)
                                    : plat::E_POINTER;
  if (plat::FAILED(hr)) {
    dictionaryTime = 0;
  } else {
    // Zero means "time unknown", as after a failed GetInfo, so a real time of 0 is kept as 1.
    // CChangesSyncWriter::ArtistsChanged makes the same substitution before it compares.
    dictionaryTime = time == 0 ? 1 : time;
  }
  return hr;
}

int ServiceSyncState::AddDeleted(const std::string* id) {
  if (id && std::find(deleted.begin(), deleted.end(), *id) == deleted.end()) deleted.push_back(*id);
  return 0;
}

plat::BOOL ServiceSyncState::RemoveDeleted(const char* id) {
  if (!id) return 0;
  auto it = std::find(deleted.begin(), deleted.end(), std::string(id));
  if (it == deleted.end()) return 0;
  deleted.erase(it);
  return 1;
}

// Null text or an empty key counts as different, even when both are empty.
plat::BOOL ServiceSyncState::DiffersFrom(const char* text) const {
  if (!text || key.empty()) return 1;
  return key == text ? 0 : 1;
}

std::string& AssignServiceText(std::string* target, const char* text) {
  target->assign(text ? text : "");
  return *target;
}

}  // namespace vlmapi
