// What an edit set edits at this moment, for a page that reads the records before it is made: a
// move to another disc or track gives another answer, so the page knows to read again.
#pragma once

#include <vector>

#include "plat/types.h"

namespace vlmapi {

class CDiscEditSet;

// The records' ids, then the selected tracks as (record index, track) pairs.
std::vector<plat::DWORD> EditedNow(const CDiscEditSet& set);

}  // namespace vlmapi
