// The general page's way to the several-artists dialog. The dialog is not part of this library
// yet: until it is, the artist menu offers no several-artists item.
#include "sheets/disc_general_page.h"

namespace vlmapi {

bool CDiscGeneralPage::HasSeveralArtistsDialog() { return false; }

std::optional<CDiscGeneralPage::SeveralArtists> CDiscGeneralPage::RunSeveralArtistsDialog(const std::string&,
                                                                                        const std::string&) {
  return std::nullopt;
}

}  // namespace vlmapi
