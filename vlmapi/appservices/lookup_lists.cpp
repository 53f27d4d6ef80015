/*
 * Supplies the values offered for a catalog field, by two routes. Fields in kLookupLists have a
 * text of one item per line, either the user's own from the settings record or the built-in array
 * when that is empty; FillLookupList cuts it at the line breaks and feeds a CValueSink.
 * FillFieldValueList instead asks the database for values already stored, merges the fields that
 * GroupOf puts together, drops duplicates and feeds the same kind of sink. Its total and added
 * counters carry a stopped fill over to the next call, so a caller that wants to resume must hand
 * them back unchanged.
 */
#include "vlmapi/lookup_lists.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_set>

#include "appservices/api_log.h"
#include "plat/com/hresult.h"
#include "plat/resources/resources.h"
#include "plat/text/text.h"
#include "vlmapi/settings_record.h"

namespace vlmapi {

using plat::DWORD;

namespace {

// Built-in lists, offered until the user keeps a list of their own. Inch sizes are written the
// way sleeves print them: digits, a double quote, a blank. "Musical " keeps its trailing blank:
// values stored from this list must still match it.
constexpr const char* kFormatList[] = {
    "CD", "3\" CD", "5\" CD", "CD box set", "2CD", "CDR", "DVD", "MP3", "FLAC", "SHN", "OGG", "WAV", "LP",
    "LP box set", "EP", "7\" vinyl", "10\" vinyl", "12\" vinyl", "MD", "CA", "Tape", "VHS", "LD"};
constexpr const char* kCategoryList[] = {
    "blues", "classical", "country", "data", "folk", "jazz", "misc", "newage", "reggae", "rock",
    "soundtrack"};
constexpr const char* kGenreList[] = {
    "A Cappella", "Acid", "Acid Jazz", "Acid Punk", "Acoustic", "Alt.Rock", "Alternative", "Ambient", "Anime",
    "Avantgarde", "Ballad", "Bass", "Beat", "Bebob", "Big Band", "Black Metal", "Bluegrass", "Blues",
    "Booty Bass", "BritPop", "Cabaret", "Celtic", "Chamber Music", "Chanson", "Chorus",
    "Christian Gangsta Rap", "Christian Rap", "Christian Rock", "Classic Rock", "Classical", "Club",
    "Club-House", "Comedy", "Contemporary Christian", "Country", "Crossover", "Cult", "Dance", "Dance Hall",
    "Darkwave", "Data", "Death Metal", "Disco", "Dream", "Drum & Bass", "Drum Solo", "Duet", "Easy Listening",
    "Electronic", "Ethnic", "Eurodance", "Euro-House", "Euro-Techno", "Fast-Fusion", "Folk", "Folk/Rock",
    "Folklore", "Freestyle", "Funk", "Fusion", "Game", "Gangsta Rap", "Goa", "Gospel", "Gothic",
    "Gothic Rock", "Grunge", "Hard Rock", "Hardcore", "Heavy Metal", "Hip-Hop", "House", "Humour", "Indie",
    "Industrial", "Instrumental", "Instrumental Pop", "Instrumental Rock", "Jazz", "Jazz+Funk", "JPop",
    "Jungle", "Latin", "Lo-Fi", "Meditative", "Merengue", "Metal", "Musical ", "National Folk",
    "Native American", "Negerpunk", "New Age", "New Wave", "Noise", "Oldies", "Opera", "Other", "Polka",
    "Polsk Punk", "Pop", "Pop/Funk", "Pop-Folk", "Porn Groove", "Power Ballad", "Pranks", "Primus",
    "Progressive Rock", "Psychedelic", "Psychedelic Rock", "Punk", "Punk Rock", "R&B", "Rap", "Rave",
    "Reggae", "Retro", "Revival", "Rhythmic Soul", "Rock", "Rock & Roll", "Salsa", "Samba", "Satire",
    "Showtunes", "Ska", "Slow Jam", "Slow Rock", "Sonata", "Soul", "Sound Clip", "Soundtrack",
    "Southern Rock", "Space", "Speech", "Swing", "Symphonic Rock", "Symphony", "Synthpop", "Tango", "Techno",
    "Techno-Industrial", "Terror", "Thrash Metal", "Top 40", "Trailer", "Trance", "Tribal", "Trip-Hop",
    "Vocal"};
constexpr const char* kLocationList[] = {
    "Car", "Home", "Work"};
constexpr const char* kStatusList[] = {
    "Borrowed", "Heard", "Loaned", "Lost", "Ordered", "Owned", "Sold", "Want"};
constexpr const char* kSourceList[] = {
    "AM Radio", "Audience", "Bootleg", "FM Radio", "Internet Radio", "Official", "Soundtrack", "TV"};
constexpr const char* kGenerationList[] = {
    "1st Gen", "2nd Gen", "3rd Gen", "4th Gen", ">4th Gen", "Unknown"};
constexpr const char* kQualityList[] = {
    "Excellent", "Good", "Listenable"};
// The letters tell analogue from digital for recording, mixing and mastering in turn: ADD is an
// analogue recording that was mixed and mastered digitally.
constexpr const char* kSparsList[] = {
    "AAA", "AAD", "ADD", "DDD"};
constexpr const char* kPackagingList[] = {
    "CD case", "Slim CD case", "Super CD case", "Double CD case", "DVD case", "Digipak", "Sleeve"};
constexpr const char* kConditionList[] = {
    "Acceptable", "Good", "Excellent", "Mint", "Sealed"};
// Each row ties a field code to the settings key of the user's list and to the built-in values.
// The key is what a user's list is looked up by, so changing one would leave lists already saved
// under it unread.
constexpr LookupListInfo kLookupLists[] = {
    {0xAB621BC9, "user_formats", kFormatList},
    {0x1600323E, "user_categories", kCategoryList},
    {0xAD003362, "user_genres", kGenreList},
    {0x7216F2F9, "user_locations", kLocationList},
    {0x14197ED0, "user_stati", kStatusList},
    {0x1451944B, "user_rsrc", kSourceList},
    {0xEAF021A0, "user_rgen", kGenerationList},
    {0x11217F83, "user_rqual", kQualityList},
    {0xE9CF9E64, "user_spars", kSparsList},
    {0x65BE1BEE, "user_packagings", kPackagingList},
    {0xA60A6830, "user_conditions", kConditionList},
};

constexpr DWORD kLabelCode = 0x05962560;
constexpr DWORD kReissueLabelCode = 0x88E347E0;
constexpr DWORD kCountryCode = 0xD21EE055;
constexpr DWORD kArtistCountryCode = 0xBB6BF04A;
constexpr DWORD kRecordingCountryCode = 0xC9518137;

// Index flags of a distinct-value query: bit 0 takes the values of tracks too.
constexpr DWORD kWithTrackValues = 1;

// The fields whose values are offered together: a label may have been typed as either label, and
// a country as any of the three countries.
struct FieldGroup {
  DWORD codes[3];
  DWORD flags[3];
  DWORD count;
};

// Gives the codes to query together, at most three, which is also the size of the arrays in
// QueryResult. kReissueLabelCode, for example, yields both label codes with count 2, and a code
// outside the two groups yields itself alone with count 1. Only the countries leave track values
// out.
FieldGroup GroupOf(DWORD code) {
  if (code == kLabelCode || code == kReissueLabelCode) {
    return {{kLabelCode, kReissueLabelCode, 0}, {kWithTrackValues, kWithTrackValues, 0}, 2};
  }
  if (code == kCountryCode || code == kArtistCountryCode || code == kRecordingCountryCode) {
    return {{kCountryCode, kArtistCountryCode, kRecordingCountryCode}, {0, 0, 0}, 3};
  }
  return {{code, 0, 0}, {kWithTrackValues, 0, 0}, 1};
}

// The value arrays a query hands back, cleared and freed whatever way the fill ends.
struct QueryResult {
  // Stays 0 until the query has succeeded, so the destructor does not touch the arrays after a
  // failed call.
  DWORD fields = 0;
  int counts[3] = {};
  plat::VARIANT* values[3] = {};

  // Each value releases its own storage before the array that holds it goes. Values the fill has
  // already cleared are empty by now, and clearing an empty VARIANT does nothing, so the fill may
  // stop anywhere.
  ~QueryResult() {
    for (DWORD i = 0; i < fields; ++i) {
      if (!values[i]) continue;
      for (int j = 0; j < counts[i]; ++j) plat::VariantClear(&values[i][j]);
      plat::CoTaskMemFree(values[i]);
    }
  }
};

// The abort callback is asked before this many values of one field, counted from its first.
constexpr int kAbortPollInterval = 1024;
// Bytes per item that a receiver may set aside.
constexpr int kBytesPerItemHint = 16;

// Integers become decimal digits and strings become UTF-8. A null BSTR, and a value of any other
// type, gives an empty text, which FillFieldValueList passes over.
std::string ValueText(const plat::VARIANT& value) {
  switch (value.vt) {
    case plat::VT_I4: return std::to_string(value.lVal);
    case plat::VT_BSTR: return plat::Utf16ToUtf8(std::u16string_view(value.bstrVal ? value.bstrVal : u""));
    default: return {};
  }
}

// Either pointer may be null. The pair -1, -1 means there is nothing to resume: the next call's
// test for counters of at least 0 fails and it starts afresh.
void SetCounters(int* total, int* added, int totalValue, int addedValue) {
  if (total) *total = totalValue;
  if (added) *added = addedValue;
}

}  // namespace

std::span<const LookupListInfo> LookupLists() { return kLookupLists; }

const LookupListInfo* FindLookupList(DWORD code) {
  const auto* it = std::find_if(std::begin(kLookupLists), std::end(kLookupLists),
                                [code](const LookupListInfo& info) { return info.code == code; });
  return it == std::end(kLookupLists) ? nullptr : it;
}

plat::BOOL IsLookupListField(DWORD code) { return FindLookupList(code) != nullptr; }

// A code without a list leaves the text empty. A null settings record leads to the built-in list,
// and so does an empty stored text, which means that a user's list cannot be kept as an empty one.
std::string* GetLookupListText(std::string* out, CSettingsRecord* settings, DWORD code) {
  if (!out) return out;
  out->clear();
  const LookupListInfo* info = FindLookupList(code);
  if (!info) return out;
  if (settings) settings->GetSettingString(out, kLookupListSection, info->settingKey, "");
  if (out->empty()) {
    for (size_t i = 0; i < info->builtIn.size(); ++i) {
      if (i > 0) out->push_back('\n');
      out->append(info->builtIn[i]);
    }
  }
  return out;
}

// Adds to the sink without resetting it and returns the number of items given. The text "a\n\nb\n"
// gives three: "a", an empty one and "b".
int FillLookupList(CSettingsRecord* settings, CValueSink* sink, DWORD code) {
  if (!sink) return 0;
  std::string text;
  GetLookupListText(&text, settings, code);
  int given = 0;
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos) {
      sink->AddValue(std::string(rest).c_str(), 0);
      ++given;
      break;
    }
    // Every line is an item, an empty one too; only the text after a final line break is none.
    sink->AddValue(std::string(rest.substr(0, end)).c_str(), 0);
    ++given;
    rest.remove_prefix(end + 1);
  }
  return given;
}

// Returns the number of distinct values met, including those an earlier call already gave. Say one
// field has 3000 values and the callback stops the fill before value 1024, with 900 distinct so
// far: total becomes 3000 and added 900. The next call then passes over the first 900 distinct
// values and adds from there on.
int FillFieldValueList(tarvik::ICatalogDatabase* database, CValueSink* sink, DWORD code,
                       tarvik::IEnumAbortCallback* abort, int* total, int* added) {
  // Declared outside the try block so that the count reached can still be returned after an
  // exception.
  std::unordered_set<std::string> seen;
  try {
    if (!database || !sink) {
      SetCounters(total, added, -1, -1);
      return 0;
    }
    const FieldGroup group = GroupOf(code);
    QueryResult result;
    const plat::HRESULT hr = database->GetDistinctValues(kAlbumRecordKind, group.count, group.flags,
                                                         group.codes, 0, result.counts, result.values, nullptr, abort);
    if (plat::FAILED(hr)) {
      qCDebug(lcApi) << "FillFieldValueList: the distinct values of" << Qt::hex << code << "failed with" << hr;
      SetCounters(total, added, -1, -1);
      return 0;
    }
    result.fields = group.count;

    int found = 0;
    for (DWORD i = 0; i < group.count; ++i) found += std::max(result.counts[i], 0);
    int start = 0;
    // A fill resumes only if the raw count, duplicates included, is the same as last time;
    // otherwise the sink is emptied and filled from the start. Skipping by number relies on the
    // query giving its values in the same order again.
    if (total && added && *total >= 0 && *added >= 0 && *total == found) {
      start = *added;
    } else {
      sink->Reset();
    }
    sink->Reserve(std::max(found - start, 0), kBytesPerItemHint);
    seen.reserve(static_cast<size_t>(found));

    const std::string marker = plat::LoadString(IDS_MULTIPLE_VALUES);
    bool stopped = false;
    for (DWORD i = 0; i < group.count && !stopped; ++i) {
      for (int j = 0; j < result.counts[i]; ++j) {
        if (abort && j % kAbortPollInterval == 0 && abort->QueryAbort() == 1) {
          stopped = true;
          break;
        }
        plat::VARIANT& value = result.values[i][j];
        std::string text = ValueText(value);
        plat::VariantClear(&value);
        if (text.empty() || text == marker) continue;
        // Taken before the insert, this is the index the text gets if it is new. Skipped values
        // still enter the set, so a later duplicate of one of them is not added either.
        const int number = static_cast<int>(seen.size());
        const auto [kept, isNew] = seen.insert(std::move(text));
        if (isNew && number >= start) sink->AddValue(kept->c_str(), 0);
      }
    }
    if (stopped) {
      SetCounters(total, added, found, static_cast<int>(seen.size()));
    } else {
      SetCounters(total, added, -1, -1);
    }
  } catch (const std::exception& e) {
    qCWarning(lcApi) << "FillFieldValueList stopped:" << e.what();
    SetCounters(total, added, -1, -1);
  }
  return static_cast<int>(seen.size());
}

}  // namespace vlmapi
