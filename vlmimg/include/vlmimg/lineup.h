#pragma once
// The line-up of a band in an artist record: name, role and period of each member, stored in a
// record field as a byte blob in the archive form of the credit blob: version 256, two ignored
// zero integers, the number of named rows, then name, role and period of each named row.
#include <string>
#include <vector>

#include "plat/com/oleauto.h"
#include "plat/types.h"
#include "vlmimg/export.h"

namespace vlmimg {

inline constexpr std::uint32_t kLineupBlobVersion = 256;

struct LineupEntry {
  std::string name;  // a row without a name counts as absent
  std::string role;
  std::string period;  // free text, such as a range of years
};

using CLineupArray = std::vector<LineupEntry>;

// The named rows as VT_ARRAY|VT_UI1; FALSE (and *out untouched) when it cannot be made.
VLMIMG_API plat::BOOL LineupToVariant(const CLineupArray* lineup, plat::VARIANT* out);
// With a list: reads the rows (VT_EMPTY and an empty array empty it; a damaged blob empties it
// and answers FALSE). With a null list: whether the stored line-up has rows. Any other type
// answers FALSE and leaves the list as it was.
VLMIMG_API plat::BOOL VariantToLineup(const plat::VARIANT* value, CLineupArray* lineup);

}  // namespace vlmimg
