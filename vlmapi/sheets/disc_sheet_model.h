#pragma once
// The numbers and texts of the disc property sheet that need no widget: its caption, the state of
// the Previous and Next buttons, the move a navigation command makes, and the pixel columns of
// the content mark on a tab. The sheet view asks these; tests check them headless (exported for
// them).
#include <string>
#include <vector>

#include <QColor>
#include <QRect>

#include "plat/types.h"
#include "vlmapi/export.h"

namespace vlmapi {

// What the sheet edits, as its caption and buttons see it.
struct DiscSheetScope {
  int recordCount = 1;
  bool volumeSet = false;   // several records of one set (or the caller asked for the set view)
  int selectionCount = 0;   // selected tracks; 0 in disc mode
  int singleTrack = -1;     // the track when exactly one is selected, else -1
  int trackCount = -1;      // of the disc, as the caller gave it (<= 0: unknown)
};

// The caption in the sheet's words (string ids 5160, 5180, 5181, 5182, 5186, 6423).
VLMAPI_API std::string DiscSheetCaption(const DiscSheetScope& scope);

struct NavigationState {
  bool previous = false;
  bool next = false;
};
// With one selected track: by its place among trackCount tracks; in disc mode: what the edit set
// offers; with several selected tracks neither.
VLMAPI_API NavigationState DiscSheetNavigation(const DiscSheetScope& scope, bool canGoPrev, bool canGoNext);

// The track a Previous (step -1) or Next (+1) command moves to, or -1 when it moves none (disc
// mode, several tracks, or the first / last track).
VLMAPI_API int DiscSheetTrackStep(const DiscSheetScope& scope, int step);

// One column of the content mark: x, and the first and last row it covers (both painted).
struct MarkColumn {
  int x;
  int top;
  int bottom;
};
// The triangle in the bottom-right corner of a tab's rectangle: the selected tab's first column two
// pixels left of the rectangle's right edge over five rows, the others' three pixels left over
// four rows, each following column one pixel to the left and one row shorter at the top. The
// edges are those of a window rectangle, one past the last pixel (x + width, y + height).
VLMAPI_API std::vector<MarkColumn> TabMarkColumns(const QRect& item, bool selected);

// The colour of the mark.
inline constexpr QRgb kTabMarkColour = qRgb(0, 192, 0);

}  // namespace vlmapi
