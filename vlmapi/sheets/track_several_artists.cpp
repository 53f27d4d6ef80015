/*
 * Takes the selected track through the multiple-artist dialog, from its preset to the applied
 * answer, and leaves the track and *outcome untouched until the user confirms.
 */
#include "sheets/track_list_menus.h"

#include "sheets/multi_artist_dlg.h"
#include "vlmapi/disc_prop_sheet.h"

namespace vlmapi {

bool RunSeveralArtists(CTrackCommandPage& page, const std::string& comboText, SeveralArtistsOutcome* outcome) {
  TrackList& list = page.CommandTracks();
  const TrackCommandContext context = page.CommandContext();
  const int track = SelectedTrack(list, context);
  if (track < 0) return false;
  const SeveralArtistsPreset preset =
      PresetSeveralArtists(list.entries[static_cast<size_t>(track)], comboText, context.discArtist,
                           context.discArtistList);
  CDiscPropSheet* sheet = page.CommandSheet();
  CMultiArtistDlg dialog(sheet && sheet->GetWidget() ? sheet->GetWidget() : page.CommandParent());
  // A stored list wins over a single name; with neither, the dialog is given nothing to start
  // from.
  if (!preset.stored.empty()) {
    dialog.SetStoredValue(preset.stored);
  } else if (!preset.name.empty()) {
    dialog.AddName(preset.name);
  }
  if (dialog.DoModal() != plat::IDOK) return false;
  std::string display;
  std::string stored;
  // For a single name `stored` stays empty, so ApplySeveralArtists receives the name without a
  // list.
  if (dialog.HasSeveralNames()) {
    display = dialog.GetDisplayText();
    stored = dialog.GetStoredValue();
  } else {
    display = dialog.GetFirstName();
  }
  *outcome = ApplySeveralArtists(list, track, display, stored, context.discArtist, context.discArtistList,
                                 page.CommandAliases());
  return true;
}

}  // namespace vlmapi
