#pragma once
// What a page, sheet or dialog that stores through the settings accessor does with its commit: a
// save that failed is said, as the disc sheet says it (string 7016 with the reason), and the caller
// keeps its window open with the user's values. The accessor is shared (the player goes on using
// its own), so the window's writes are taken back out of it again: Cancel then leaves nothing of
// them, and the next OK writes them again. What others noted before stays for their next commit.
#include <QWidget>
#include <string>

#include "plat/types.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/export.h"

namespace vlmapi {

// The sentence for a save that failed because of `cause`, in the user's words. The cause is what
// the save's error object names (plat::TakeErrorCause of its code, taken right after the call
// that failed): the disk is full, the catalog is read-only, the device failed.
VLMAPI_API std::string SaveFailureText(plat::HRESULT cause);
// Tells the user, over `parent`, that the save failed because of `cause` (as above).
VLMAPI_API void SaySaveFailed(QWidget* parent, plat::HRESULT cause);
// One apply of a window's values into an accessor: made before the window writes anything.
class VLMAPI_API CSettingsApply {
 public:
  explicit CSettingsApply(CSettingsRecord* settings);
  CSettingsApply(const CSettingsApply&) = delete;
  CSettingsApply& operator=(const CSettingsApply&) = delete;

  // Commits the accessor: true when it was saved or had nothing to save (no accessor included);
  // false after taking the writes since this object was made back out of it and telling the user
  // why the save failed. The window keeps whatever tells it what is stored as it was before, so
  // that the next OK writes its values again.
  bool CommitOrSay(QWidget* parent);

 private:
  CSettingsRecord* settings_;
  CSettingsRecord::WriteMark mark_;
};

}  // namespace vlmapi
