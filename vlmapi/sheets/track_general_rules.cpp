// What the track general page shows and writes, without a window.
#include <climits>
#include <cstdio>
#include <optional>

#include "plat/cd/cd_time.h"
#include "sheets/track_general_page.h"

namespace vlmapi::TrackGeneralRules {

namespace {

namespace cd = plat::cdtime;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from `at` on as a number no larger than `limit`; nullopt for no digits or a larger one.
std::optional<long long> ReadNumber(const std::string& text, std::size_t* at, long long limit) {
  // On success *at is left just behind the last digit, where the caller goes on reading.
  const std::size_t start = *at;
  long long value = 0;
  while (*at < text.size() && IsDigit(text[*at])) {
    value = value * 10 + (text[*at] - '0');
    // Tested after every digit, so the value cannot overflow however long the digits run. With
    // limit 59, "75" fails at the 5.
    if (value > limit) return std::nullopt;
    ++*at;
  }
  if (*at == start) return std::nullopt;
  return value;
}

}  // namespace

std::string TimeText(int frames) {
  if (frames < 0) return {};
  char text[32];
  // Whole seconds only: at 75 frames a second, 15,030 frames are 200 seconds and give "3:20".
  std::snprintf(text, sizeof text, "%d:%02d", frames / cd::kFramesPerMinute, frames / cd::kFramesPerSecond % 60);
  return text;
}

TypedTime ReadTypedTime(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  // Nothing but blanks is an empty time, not a refused one.
  if (at == text.size()) return {};
  const TypedTime refused{TypedTime::Kind::kRefused, 0};
  const std::optional<long long> minutes = ReadNumber(text, &at, INT_MAX / cd::kFramesPerMinute);
  // The colon must follow the minutes directly, so "3 :20" is refused, and so is a bare "3".
  if (!minutes || at >= text.size() || text[at] != ':') return refused;
  ++at;
  // One digit is enough: "3:5" is three minutes and five seconds.
  const std::optional<long long> seconds = ReadNumber(text, &at, 59);
  if (!seconds) return refused;
  while (at < text.size() && IsBlank(text[at])) ++at;
  if (at != text.size()) return refused;
  const long long frames = *minutes * cd::kFramesPerMinute + *seconds * cd::kFramesPerSecond;
  // The limit on the minutes alone is not enough. At 75 frames a second 477218 minutes pass, but
  // with 36 seconds the sum is 2,147,483,700, above INT_MAX.
  if (frames > INT_MAX) return refused;
  return {TypedTime::Kind::kValid, static_cast<int>(frames)};
}

int RatingItem(int rating) {
  if (rating < 0) return -1;
  // Rounds up to the next step: 0 stays 0, 1 gives 1, 65 gives 7 and 91 gives 10.
  return rating < 100 ? (rating + 9) / 10 : 10;
}

std::string TrackArtistList(const std::string& text) {
  return text.find('|') != std::string::npos ? text : std::string();
}

std::string DiscArtistList(const std::string& text) {
  // A "|" in first place does not count by itself: "|A" gives an empty list, "A|B" is kept.
  return text.size() > 1 && text.find('|', 1) != std::string::npos ? text : std::string();
}

bool ShowsSeveralArtists(const std::string& artistList, const std::string& artist, const std::string& discArtist,
                         const std::string& discArtistList) {
  return !artistList.empty() || (artist == discArtist && !discArtistList.empty());
}

MultiArtistPreset PresetFor(const std::string& artistList, const std::string& artist, const std::string& marker,
                            const std::string& discArtist, const std::string& discArtistList) {
  using Kind = MultiArtistPreset::Kind;
  if (!artistList.empty()) return {Kind::kStored, artistList};
  // The marker stands for differing artists and is no name, so the dialog starts empty.
  if (artist.empty() || artist == marker) return {};
  if (artist == discArtist && !discArtistList.empty()) return {Kind::kStored, discArtistList};
  return {Kind::kName, artist};
}

std::string ArtistListToWrite(const std::string& loadedList, const std::string& list, bool listTouched,
                              const std::string& loadedArtist, const std::string& artist, const std::string& marker) {
  // An empty marker cannot signal differing lists, so the page's own list is written then.
  if (listTouched || marker.empty() || loadedList != marker) return list;
  // The tracks' lists differ: they stay unless another artist was typed for all of them.
  return artist != loadedArtist ? std::string() : marker;
}

bool IsGreyMarker(const std::string& text, const std::string& marker, bool several) {
  // Without the test for an empty marker, every empty box would count as one.
  return several && !marker.empty() && text == marker;
}

}  // namespace vlmapi::TrackGeneralRules
