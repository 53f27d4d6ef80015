// The track general page's way to the multiple-artist dialog.
#include "sheets/multi_artist_dlg.h"
#include "sheets/track_general_page.h"

namespace vlmapi {

std::optional<MultiArtistChoice> ShowMultiArtistDialog(QWidget* parent, const MultiArtistPreset& preset) {
  CMultiArtistDlg dialog(parent);
  if (preset.kind == MultiArtistPreset::Kind::kStored) dialog.SetStoredValue(preset.value);
  if (preset.kind == MultiArtistPreset::Kind::kName) dialog.AddName(preset.value);
  if (dialog.DoModal() != plat::IDOK) return std::nullopt;
  // One name left is one artist: no list is kept for it.
  if (!dialog.HasSeveralNames()) return MultiArtistChoice{dialog.GetFirstName(), std::string()};
  return MultiArtistChoice{dialog.GetDisplayText(), dialog.GetStoredValue()};
}

}  // namespace vlmapi
