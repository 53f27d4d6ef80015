/*
 * Passes a caption, given as an id or as text, with the parent and start page to the base sheet,
 * and reports null as current page.
 */
#include "vlmapi/v_property_sheet.h"

namespace vlmapi {

CVPropertySheet::CVPropertySheet(plat::UINT captionId, QWidget* parent, plat::UINT startPage)
    : plat::PropertySheet(captionId, parent, startPage) {}

CVPropertySheet::CVPropertySheet(const std::string& caption, QWidget* parent, plat::UINT startPage)
    : plat::PropertySheet(caption, parent, startPage) {}

CVPropertySheet::~CVPropertySheet() = default;

plat::PropertyPage* CVPropertySheet::GetCurrentPage() { return nullptr; }

}  // namespace vlmapi
