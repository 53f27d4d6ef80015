#pragma once
// Performer credits of an album record: who played or did what, optionally on which tracks, the
// table of 90 performer roles whose names come from the language library, the text of a credit's
// tracks, and the byte blob a credit list is stored as in a record field.
//
// Credit blob (little-endian, strings in the archive string form): version 256, two ignored
// zero integers, the number of named credits, then per named credit: name, role id (int32; 0 is a
// custom role), the custom role text only when the role id is 0, a track mode byte (0 no list and
// all tracks, 1 no list and no particular tracks, 2 a list follows), and for mode 2 an int16
// count (at least 1) with that many 16-bit 0-based track indexes.
#include <string>
#include <vector>

#include "plat/com/oleauto.h"
#include "plat/types.h"
#include "vlmimg/export.h"

namespace vlmimg {

inline constexpr int kRoleCount = 90;
inline constexpr std::uint32_t kCreditBlobVersion = 256;

struct VLMIMG_API CCredit {
  std::string name;        // a credit without a name counts as absent
  int role = 0;            // 1 to 90 from the role table, 0 for a custom role
  std::string customRole;  // the role text when role is 0
  std::vector<plat::WORD> tracks;  // 0-based track indexes; empty: no particular tracks
  plat::BOOL allTracks = 1;        // with no track list: TRUE covers every track, FALSE none

  // A null or empty text clears the role; an exact (case-sensitive) role name sets that role;
  // any other text becomes a custom role.
  void SetRole(const char* text);
  plat::BOOL HasName() const { return name.empty() ? 0 : 1; }
  // Same name, role and custom role; tracks are not compared.
  plat::BOOL operator==(const CCredit& other) const;
};

class VLMIMG_API CCreditArray : public std::vector<CCredit> {
 public:
  using std::vector<CCredit>::vector;
  // Index of the first credit equal by CCredit::operator==, or -1.
  int Find(const CCredit& credit) const;
};

// The caller's view of a record's tracks.
class ITrackLayout {
 public:
  virtual int GetTrackCount() = 0;
  // TRUE when the track starts a disc of a multi-disc record; for track 0, whether the record is
  // multi-disc at all.
  virtual plat::BOOL IsDiscStart(int track) = 0;

 protected:
  ~ITrackLayout() = default;
};

// The localized role name, "" outside 1 to 90 (and while no language library has the string).
// The text stays valid until FreeRoleNameCache.
VLMIMG_API const char* GetRoleName(int role);
// The role's group 1 to 4, 0 outside 1 to 90.
VLMIMG_API int GetRoleGroup(int role);
// The group of the first role whose name equals the text exactly, else 0.
VLMIMG_API int GetRoleGroupFromName(const char* text);
// Forgets the cached role names (at library exit, or after the language library changed).
VLMIMG_API void FreeRoleNameCache();

// The text of a credit's tracks: "1-3,5", "A1,B2,3", "B", "1-12", "A-C" ...
VLMIMG_API std::string FormatCreditTracks(ITrackLayout* layout, plat::BOOL allTracks,
                                          const plat::WORD* tracks, int trackCount);

// Writes the blob into a malloc block that the caller frees with free().
VLMIMG_API plat::BOOL CreditsToBlob(const CCreditArray* credits, void** data, int* length);
// Reads a blob; length 0 empties the list. A damaged blob empties the list and answers FALSE.
VLMIMG_API plat::BOOL BlobToCredits(const void* data, int length, CCreditArray* credits);
// The blob as VT_ARRAY|VT_UI1; FALSE (and *out untouched) when it cannot be made.
VLMIMG_API plat::BOOL CreditsToVariant(const CCreditArray* credits, plat::VARIANT* out);
// VT_EMPTY and an empty byte array empty the list; a byte array is read as a blob; any other
// type answers FALSE and leaves the list as it was.
VLMIMG_API plat::BOOL VariantToCredits(const plat::VARIANT* value, CCreditArray* credits);
// Same named credits in the same order, none bound to tracks.
VLMIMG_API plat::BOOL CreditListsEqual(const CCreditArray* a, const CCreditArray* b);

}  // namespace vlmimg
