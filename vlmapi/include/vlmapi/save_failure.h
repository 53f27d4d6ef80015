#pragma once
// What a page, sheet or dialog that stores through the settings accessor does with its commit: a
// save that failed is said, as the disc sheet says it (string 7016 with the reason), and the caller
// keeps its window open with the user's values; the accessor keeps what it noted, so the next OK
// (or any later commit) stores it once the cause is gone.
#include <QWidget>
#include <string>

#include "plat/types.h"
#include "vlmapi/export.h"

namespace vlmapi {

class CSettingsRecord;

// The sentence for a save that failed with `hr`, in the user's words.
VLMAPI_API std::string SaveFailureText(plat::HRESULT hr);
// Tells the user, over `parent`, that the save failed with `hr`.
VLMAPI_API void SaySaveFailed(QWidget* parent, plat::HRESULT hr);
// Commits the accessor: true when it was saved or had nothing to save (no accessor included);
// false after telling the user why it failed.
VLMAPI_API bool CommitOrSay(CSettingsRecord* settings, QWidget* parent);

}  // namespace vlmapi
