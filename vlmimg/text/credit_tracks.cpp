// The text of a credit's tracks: runs of track numbers per disc, with disc letters on multi-disc
// records.
#include <set>
#include <string>
#include <vector>

#include "vlmimg/credits.h"

namespace vlmimg {

namespace {

char DiscLetter(int disc) { return static_cast<char>('A' + (disc < 25 ? disc : 25)); }

// Runs of listed indexes in [start, end), numbered from 1 at the segment start. A letter, when
// given, prefixes the runs, or stands alone when one run covers the whole segment.
std::string FormatTrackRange(int start, int end, const std::set<int>& listed, char letter) {
  std::string text;
  bool wholeSegment = false;
  int runs = 0;
  for (int i = start; i < end;) {
    if (!listed.count(i)) {
      ++i;
      continue;
    }
    int last = i;
    while (last + 1 < end && listed.count(last + 1)) ++last;
    const int first = i - start + 1, final = last - start + 1;
    if (!text.empty()) text += ',';
    if (first == final) {
      text += std::to_string(first);
    } else {
      text += std::to_string(first) + (final == first + 1 ? "," : "-") + std::to_string(final);
    }
    wholeSegment = i == start && last == end - 1;
    ++runs;
    i = last + 1;
  }
  if (text.empty() || !letter) return text;
  if (runs == 1 && wholeSegment) return std::string(1, letter);
  return letter + text;
}

// Where each disc starts; empty for a single-disc record.
std::vector<int> DiscStarts(ITrackLayout* layout, int trackCount) {
  std::vector<int> starts;
  if (trackCount <= 0 || !layout->IsDiscStart(0)) return starts;
  starts.push_back(0);
  for (int i = 1; i < trackCount; ++i)
    if (layout->IsDiscStart(i)) starts.push_back(i);
  return starts;
}

std::string AllTracksText(const std::vector<int>& discStarts, int trackCount) {
  if (discStarts.empty()) return "1-" + std::to_string(trackCount);
  const int discs = static_cast<int>(discStarts.size());
  if (discs == 1) return "A";
  if (discs == 2) return "A,B";
  return std::string("A-") + DiscLetter(discs - 1);
}

}  // namespace

std::string FormatCreditTracks(ITrackLayout* layout, plat::BOOL allTracks, const plat::WORD* tracks,
                               int trackCount) {
  const int n = layout ? layout->GetTrackCount() : 0;
  const std::vector<int> starts = n > 0 ? DiscStarts(layout, n) : std::vector<int>();
  if (!tracks || trackCount <= 0) return allTracks && n > 0 ? AllTracksText(starts, n) : std::string();
  const std::set<int> listed(tracks, tracks + trackCount);
  if (starts.empty()) return FormatTrackRange(0, n, listed, 0);
  std::string text;
  for (std::size_t disc = 0; disc < starts.size(); ++disc) {
    const int end = disc + 1 < starts.size() ? starts[disc + 1] : n;
    const std::string segment = FormatTrackRange(starts[disc], end, listed, DiscLetter(static_cast<int>(disc)));
    if (segment.empty()) continue;
    if (!text.empty()) text += ',';
    text += segment;
  }
  return text;
}

}  // namespace vlmimg
