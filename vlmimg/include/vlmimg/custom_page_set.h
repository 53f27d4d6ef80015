#pragma once
// The four user-defined custom pages of the disc sheet: which of the 30 custom fields (text 0-9,
// check box 10-19, memo 20-24, date 25-29) each shows, with what labels, and where it is hidden.
// Each page travels as a small archive blob through a store the caller provides:
//   int32 version (256 or 257; written 257), int32 count (0-30),
//   count x {int32 field index, int32 field value, string label},
//   version 257: int32 hide mask, string caption.
#include <string>

#include "plat/types.h"
#include "vlmimg/export.h"

namespace vlmimg {

using plat::BOOL;
using plat::UINT;

inline constexpr int kCustomFieldCount = 30;
inline constexpr int kCustomPageCount = 4;

struct CustomPageDef {
  int count = 0;     // fields listed, 0 to 30
  int hideMask = 0;  // bit values 1 and 2 hide the page on the two kinds of disc sheet
  std::string caption;  // empty: the sheet's default
  int fieldIndexes[kCustomFieldCount] = {};
  int fieldValues[kCustomFieldCount] = {};  // per-field settings, kept for the property sheets
  std::string labels[kCustomFieldCount];    // empty: the default caption
};

// The caller's store of page blobs.
class VLMIMG_API ICustomPageStore {
 public:
  virtual ~ICustomPageStore();
  // A malloc block that the reader frees with free; size 0 or null data: no blob.
  virtual void ReadPage(int page, int* size, void** data) = 0;
  virtual void WritePage(int page, int size, const void* data) = 0;
};

class VLMIMG_API CCustomPageSet {
 public:
  // String ids of the four group captions (text, check box, memo, date): 6814, 6815, 6922, 6923
  // in every caller. The pages start empty.
  CCustomPageSet(UINT textCaption, UINT checkCaption, UINT memoCaption, UINT dateCaption);

  // Pages 0 to 3 from the store; a missing or damaged blob resets its page (no fields, no
  // caption, hide mask 0 for page 0 and 3 for the others).
  void Load(ICustomPageStore* store);
  // Pages 0 to 3 as version-257 blobs.
  void Save(ICustomPageStore* store) const;
  void SetPage(int page, const CustomPageDef& def);
  const CustomPageDef& GetPage(int page) const;

  // The first page and position that list a field; FALSE when none does. Out pointers may be null.
  BOOL FindField(int fieldIndex, const CustomPageDef** page, int* position) const;
  // The field's label on the first page that lists it (mnemonics removed unless menuForm), else
  // its plain default caption.
  void GetFieldName(int fieldIndex, std::string& out, BOOL menuForm) const;
  // The group caption and the field's number: "Text 4", or "Text &4" / "Text 1&0" in menu form;
  // empty for an index outside 0 to 29.
  void GetDefaultCaption(int fieldIndex, std::string& out, BOOL menuForm) const;

 private:
  void LoadPage(ICustomPageStore* store, int page);
  void SavePage(ICustomPageStore* store, int page) const;
  void ResetPage(int page);

  CustomPageDef pages_[kCustomPageCount];
  UINT captionIds_[4];
};

}  // namespace vlmimg
