/*
 * Works out the disc sheet's caption, moves and tab marks from plain values, keeping no state. The
 * selection count decides first: none means whole discs, one a single track, more a group. For a
 * single track the buttons ask the same step function that carries out the move, so an enabled
 * button and its command agree.
 */
#include "sheets/disc_sheet_model.h"

#include "plat/resources/resources.h"
#include "plat/text/format.h"

namespace vlmapi {

namespace {

constexpr plat::UINT IDS_TRACKS_CAPTION = 5160;
constexpr plat::UINT IDS_DISC_CAPTION = 5180;
constexpr plat::UINT IDS_TRACK_CAPTION = 5181;
constexpr plat::UINT IDS_TRACK_OF_CAPTION = 5182;
constexpr plat::UINT IDS_DISCS_CAPTION = 5186;
constexpr plat::UINT IDS_SET_CAPTION = 6423;

std::string Formatted(plat::UINT id, int number) {
  return plat::FormatPlaceholders(plat::LoadString(id), std::to_string(number));
}

bool DiscMode(const DiscSheetScope& scope) { return scope.selectionCount == 0; }

}  // namespace

std::string DiscSheetCaption(const DiscSheetScope& scope) {
  if (scope.selectionCount > 1) return Formatted(IDS_TRACKS_CAPTION, scope.selectionCount);
  if (DiscMode(scope)) {
    if (scope.recordCount > 1) return Formatted(scope.volumeSet ? IDS_SET_CAPTION : IDS_DISCS_CAPTION, scope.recordCount);
    return plat::LoadString(IDS_DISC_CAPTION);
  }
  if (scope.trackCount <= 0) return plat::LoadString(IDS_TRACK_CAPTION);
  // singleTrack counts from 0, the caption from 1: track 0 of 12 fills in 1 and 12.
  return plat::FormatPlaceholders(plat::LoadString(IDS_TRACK_OF_CAPTION), std::to_string(scope.singleTrack + 1),
                                  std::to_string(scope.trackCount));
}

NavigationState DiscSheetNavigation(const DiscSheetScope& scope, bool canGoPrev, bool canGoNext) {
  if (DiscMode(scope)) return {canGoPrev, canGoNext};
  if (scope.selectionCount > 1) return {};
  return {DiscSheetTrackStep(scope, -1) >= 0, DiscSheetTrackStep(scope, +1) >= 0};
}

int DiscSheetTrackStep(const DiscSheetScope& scope, int step) {
  if (scope.selectionCount != 1 || scope.singleTrack < 0) return -1;
  const int to = scope.singleTrack + step;
  // An unknown count stops every move: with trackCount -1 the upper limit is -2, so even 0 fails.
  if (to < 0 || to > scope.trackCount - 1) return -1;
  return to;
}

std::vector<MarkColumn> TabMarkColumns(const QRect& item, bool selected) {
  const int right = item.x() + item.width();
  const int bottom = item.y() + item.height();
  const int first = selected ? right - 2 : right - 3;
  const int top = selected ? bottom - 6 : bottom - 4;
  const int last = selected ? bottom - 2 : bottom - 1;
  std::vector<MarkColumn> columns;
  // A selected 50 by 20 tab at 0,0 gives first 48, top 14, last 18: x runs from 48 down to 44,
  // where one pixel is left.
  for (int i = 0; top + i <= last; ++i) columns.push_back({first - i, top + i, last});
  return columns;
}

}  // namespace vlmapi
