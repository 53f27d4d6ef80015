// The general page's way to the several-artists dialog, over the disc sheet's window so that the
// dialog completes names from the catalog's artists.
#include "sheets/disc_general_page.h"

#include "sheets/multi_artist_dlg.h"

namespace vlmapi {

bool CDiscGeneralPage::HasSeveralArtistsDialog() { return true; }

std::optional<CDiscGeneralPage::SeveralArtists> CDiscGeneralPage::RunSeveralArtistsDialog(const std::string& stored,
                                                                                        const std::string& name) {
  CMultiArtistDlg dialog(sheet_.GetWidget());
  if (!stored.empty())
    dialog.SetStoredValue(stored);
  else if (!name.empty())
    dialog.AddName(name);
  if (dialog.DoModal() != plat::IDOK) return std::nullopt;
  SeveralArtists answer;
  answer.several = dialog.HasSeveralNames() != plat::FALSE;
  if (answer.several) {
    answer.displayText = dialog.GetDisplayText();
    answer.storedValue = dialog.GetStoredValue();
  } else {
    answer.firstName = dialog.GetFirstName();
  }
  return answer;
}

}  // namespace vlmapi
