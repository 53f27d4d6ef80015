/*
 * Collects the sort names given for artists' display names and writes them to the catalog's artist
 * dictionary. RecordSortName and ForgetSlot maintain pending_, which maps a display name to its
 * sort name and the slots that claim it; GetSortName looks there before it asks the database.
 * Apply runs each pair through ApplyPair, which creates a hidden artist or adds the display name
 * to the artist owning the sort name. Conflicts gather in one text for a message box, while
 * NoteFailure keeps the first other error in failure_ and failureCause_. Applying leaves pending_
 * as it is; Clear empties it.
 */
#include "vlmapi/artist_alias_updater.h"

#include <algorithm>

#include "plat/com/com.h"
#include "plat/com/error_info.h"
#include "plat/com/oleauto.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/text/text.h"
#include "plat/ui/message_box.h"

namespace vlmapi {

namespace {

constexpr plat::DWORD kArtistCode = 0x9FEFA437;
// CreateHiddenArtist passes this to FindArtist to have a missing artist made. ApplyPair passes 0
// in its place, because it only wants to know whether the name is held.
constexpr plat::DWORD kCreateArtist = 1;
// This code and the two conflict codes below have the top bit set, so FAILED is true for them.
// They must be tested before the general failure check, or an expected outcome would be noted as
// an error.
constexpr plat::HRESULT kNameNotHeld = static_cast<plat::HRESULT>(0x8CB00001);
constexpr plat::HRESULT kNameConflict = static_cast<plat::HRESULT>(0x8CB00006);
constexpr plat::HRESULT kNameConflictOther = static_cast<plat::HRESULT>(0x8CB00007);

bool IsConflict(plat::HRESULT hr) { return hr == kNameConflict || hr == kNameConflictOther; }

// The names an artist has in the dictionary, as the engine hands them out; freed on destruction.
class ArtistNames {
 public:
  ~ArtistNames() {
    // Each name is a separate allocation and has to go before the array that holds the pointers to
    // it.
    for (plat::DWORD i = 0; i < count_; ++i) plat::SysFreeString(names_[i].name);
    plat::CoTaskMemFree(names_);
  }
  // Call this once per object: a second call would overwrite names_ without freeing the first
  // array.
  plat::HRESULT Load(tarvik::ICatalogDatabase* db, const std::u16string& name) {
    return db->GetArtistNames(kArtistCode, name.c_str(), 0, &count_, &names_);
  }
  plat::DWORD Count() const { return names_ ? count_ : 0; }
  std::u16string Name(plat::DWORD i) const {
    // A BSTR carries its own length, and a null one stands for an empty string.
    const plat::BSTR text = names_[i].name;
    return text ? std::u16string(text, plat::SysStringLen(text)) : std::u16string();
  }
  plat::LONG Flags(plat::DWORD i) const { return names_[i].flags; }

 private:
  plat::DWORD count_ = 0;
  tarvik::ArtistNameOut* names_ = nullptr;
};

}  // namespace

CArtistAliasUpdater::CArtistAliasUpdater(tarvik::ICatalogDatabase* database) : database_(database) {}

CArtistAliasUpdater::~CArtistAliasUpdater() = default;

// Returns *out, which ends up empty when there is no display name, no database, no sort name or a
// failed lookup; the caller cannot tell these apart. displayName must not point into *out, since
// that is cleared first.
std::string& CArtistAliasUpdater::GetSortName(std::string* out, const char* displayName) {
  out->clear();
  if (!displayName || !*displayName) return *out;
  // A name recorded but not yet applied hides what the dictionary holds, even when the recorded
  // sort name is empty.
  if (auto found = pending_.find(displayName); found != pending_.end()) {
    *out = found->second.sortName;
    return *out;
  }
  if (!database_) return *out;
  ArtistNames names;
  if (plat::FAILED(names.Load(database_.Get(), plat::Utf8ToUtf16(displayName)))) return *out;
  // The last name flagged as the sort name wins.
  for (plat::DWORD i = 0; i < names.Count(); ++i)
    if (names.Flags(i) & kArtistNameSort) *out = plat::Utf16ToUtf8(names.Name(i));
  return *out;
}

void CArtistAliasUpdater::RecordSortName(const char* displayName, const char* sortName, int slot) {
  // Releasing the slot first means that a slot backs at most one pair. Without it, a place whose
  // display name was edited would keep the pair for the old name alive.
  ForgetSlot(slot);
  const std::string sort = sortName ? sortName : "";
  PendingSortName& entry = pending_[displayName ? displayName : ""];
  // The latest place to name a different sort name wins; earlier claims lapse.
  if (entry.sortName != sort) {
    // For example, slots 1 and 2 claim a name and slot 3 then gives it another sort name: the
    // claims become just 3. A later ForgetSlot(1) finds nothing, and the new pair lasts until slot
    // 3 lets go.
    entry.claims.clear();
    entry.sortName = sort;
  }
  entry.claims.push_back(slot);
}

void CArtistAliasUpdater::ForgetSlot(int slot) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    auto& claims = it->second.claims;
    auto found = std::find(claims.begin(), claims.end(), slot);
    if (found == claims.end()) continue;
    claims.erase(found);
    // A pair nobody claims any more must not be applied. The erase invalidates the iterator, so
    // the loop has to end here; no other entry can hold the slot anyway.
    if (claims.empty()) pending_.erase(it);
    return;
  }
}

void CArtistAliasUpdater::Clear() { pending_.clear(); }

// Either output may be null when the caller needs just the other one. Both stay untouched when the
// result is FALSE.
plat::BOOL CArtistAliasUpdater::GetPending(const char* displayName, std::string* sortName,
                                           std::vector<int>* claims) const {
  auto found = pending_.find(displayName ? displayName : "");
  if (found == pending_.end()) return plat::FALSE;
  if (sortName) *sortName = found->second.sortName;
  if (claims) *claims = found->second.claims;
  return plat::TRUE;
}

std::string CArtistAliasUpdater::Apply() {
  std::string conflicts = ApplyPairs();
  ShowConflicts(conflicts);
  return conflicts;
}

std::string CArtistAliasUpdater::ApplyPairs() {
  // Each run reports its own errors, so the result of an earlier run is dropped first.
  failure_ = plat::S_OK;
  failureCause_ = plat::S_OK;
  std::string conflicts;
  // A pair that fails or conflicts does not stop the ones after it.
  for (const auto& [displayName, entry] : pending_) ApplyPair(displayName.c_str(), entry.sortName.c_str(), &conflicts);
  return conflicts;
}

void CArtistAliasUpdater::ShowConflicts(const std::string& conflicts) const {
  if (!conflicts.empty())
    plat::AfxMessageBox(plat::FormatPlaceholders(plat::LoadString(IDS_ALIAS_CONFLICTS), conflicts), plat::MB_OK);
}

void CArtistAliasUpdater::NoteFailure(plat::HRESULT hr) {
  // Successes and later failures are ignored, so callers may pass in a result unchecked. The cause
  // is fetched just for the failure that is kept.
  if (!plat::FAILED(hr) || plat::FAILED(failure_)) return;
  failure_ = hr;
  failureCause_ = plat::TakeErrorCause(hr);
}

// Unlike NoteFailure, this replaces a failure noted before.
void CArtistAliasUpdater::NoteLost(plat::HRESULT hr, plat::HRESULT cause) {
  failure_ = hr;
  failureCause_ = cause;
}

void CArtistAliasUpdater::AddConflict(std::string* conflicts, const std::string& displayName,
                                      const std::string& sortName) const {
  if (conflicts)
    *conflicts += plat::FormatPlaceholders(plat::LoadString(IDS_ALIAS_CONFLICT_LINE), displayName, sortName);
}

void CArtistAliasUpdater::ApplyPair(const char* displayName, const char* sortName, std::string* conflicts) {
  if (!database_ || !displayName || !*displayName || !sortName || !*sortName) return;
  plat::DWORD artistId = 0;
  plat::ComPtr<tarvik::ICatalogRecord> record;
  const plat::HRESULT hr =
      database_->FindArtist(kArtistCode, plat::Utf8ToUtf16(sortName).c_str(), 0, &artistId, record.ReleaseAndGetAddressOf());
  // Only the id and the result matter here. CreateHiddenArtist fetches a record of its own.
  record.Reset();
  // This has to come before the success test, because the code for an unheld name is itself a
  // failure code.
  if (hr == kNameNotHeld) {
    CreateHiddenArtist(displayName, sortName, conflicts);
  } else if (plat::SUCCEEDED(hr)) {
    AddAlias(displayName, sortName, artistId, conflicts);
  } else {
    NoteFailure(hr);
  }
}

// No artist owns the sort name: a new artist record, hidden, with the sort and display names (one
// name flagged as both when they are the same).
void CArtistAliasUpdater::CreateHiddenArtist(const std::string& displayName, const std::string& sortName,
                                             std::string* conflicts) {
  const std::u16string sort = plat::Utf8ToUtf16(sortName);
  const std::u16string display = plat::Utf8ToUtf16(displayName);
  plat::DWORD artistId = 0;
  plat::ComPtr<tarvik::ICatalogRecord> record;
  if (const plat::HRESULT found = database_->FindArtist(kArtistCode, sort.c_str(), kCreateArtist, &artistId,
                                                        record.ReleaseAndGetAddressOf());
      plat::FAILED(found)) {
    NoteFailure(found);
    return;
  }
  // The entries point into sort and display, so both strings must outlive the SetArtistNames call.
  std::vector<tarvik::ArtistNameIn> names;
  if (displayName != sortName) {
    names = {{sort.c_str(), kArtistNameSort}, {display.c_str(), kArtistNameDisplay}};
  } else {
    names = {{sort.c_str(), kArtistNameSort | kArtistNameDisplay}};
  }
  std::vector<plat::LONG> results(names.size(), 0);
  const plat::HRESULT hr = database_->SetArtistNames(kArtistCode, plat::FALSE, artistId,
                                                     static_cast<plat::DWORD>(names.size()), names.data(), results.data());
  if (IsConflict(hr)) {
    AddConflict(conflicts, displayName, sortName);
  } else if (plat::FAILED(hr)) {
    NoteFailure(hr);
  } else if (record) {
    // Also when the names were there already (S_FALSE): an earlier Apply stored them but not the
    // record, which the dictionary then names without its being there.
    const tarvik::RecordHeader hidden{artistId, tarvik::kRecordFlagHidden, 0};
    // The header is set before the save, so that the record is stored as hidden from the start.
    record->SetHeader(&hidden);
    NoteFailure(record->Save());
  }
}

// An artist owns the sort name: the display name joins its names as an alias, unless it is there
// already; a sort name that is only that artist's display name or alias is a conflict.
void CArtistAliasUpdater::AddAlias(const std::string& displayName, const std::string& sortName,
                                   plat::DWORD artistId, std::string* conflicts) {
  const std::u16string sort = plat::Utf8ToUtf16(sortName);
  const std::u16string display = plat::Utf8ToUtf16(displayName);
  ArtistNames owned;
  if (const plat::HRESULT loaded = owned.Load(database_.Get(), sort); plat::FAILED(loaded)) {
    NoteFailure(loaded);
    return;
  }
  // The count serves as "not found", since valid indexes end one below it. The search compares the
  // exact text, so a stored name that differs in case does not match.
  plat::DWORD found = owned.Count();
  for (plat::DWORD i = 0; i < owned.Count() && found == owned.Count(); ++i)
    if (owned.Name(i) == sort) found = i;
  if (found == owned.Count() || !(owned.Flags(found) & kArtistNameSort)) {
    AddConflict(conflicts, displayName, sortName);
    return;
  }
  std::vector<std::u16string> texts;
  for (plat::DWORD i = 0; i < owned.Count(); ++i) texts.push_back(owned.Name(i));
  // This also covers a display name equal to the sort name, which was found among the names above.
  // Nothing is written then.
  if (std::find(texts.begin(), texts.end(), display) != texts.end()) return;
  texts.push_back(display);
  // Built only once texts is complete: its entries point into those strings, and a further
  // push_back could move them. The existing names go in again with their flags; with two of them,
  // indexes 0 and 1 keep theirs and the new name at index 2 gets 0, a plain alias.
  std::vector<tarvik::ArtistNameIn> names;
  for (plat::DWORD i = 0; i < texts.size(); ++i)
    names.push_back({texts[i].c_str(), i < owned.Count() ? owned.Flags(i) : 0});
  std::vector<plat::LONG> results(names.size(), 0);
  const plat::HRESULT hr = database_->SetArtistNames(kArtistCode, plat::FALSE, artistId,
                                                     static_cast<plat::DWORD>(names.size()), names.data(), results.data());
  // NoteFailure ignores a success, so the result needs no further test.
  if (IsConflict(hr)) AddConflict(conflicts, displayName, sortName);
  else NoteFailure(hr);
}

}  // namespace vlmapi
