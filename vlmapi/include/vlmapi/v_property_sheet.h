#pragma once
// The sheet base class of every property sheet of the suite.
#include <string>

#include "plat/ui/property_sheet.h"
#include "vlmapi/export.h"

namespace vlmapi {

class VLMAPI_API CVPropertySheet : public plat::PropertySheet {
 public:
  // The caption as a string id of the language library, or as a text.
  CVPropertySheet(plat::UINT captionId, QWidget* parent = nullptr, plat::UINT startPage = 0);
  CVPropertySheet(const std::string& caption, QWidget* parent = nullptr, plat::UINT startPage = 0);
  ~CVPropertySheet() override;

  // A hook for sheets that track their page themselves (the disc sheet answers its active page);
  // this class has none to give.
  virtual plat::PropertyPage* GetCurrentPage();
};

}  // namespace vlmapi
