/*
 * Gives catalog fields their keys, kinds and display names, and turns group values into captions.
 * Keys and kinds come from constant tables searched by field code. Display names come from string
 * resources or, for custom fields, from a page set that the caller passes or that is loaded from
 * the database's settings. FormatGroupValue chooses a caption helper by flag first and field code
 * second, and for dates and ratings it also hands out a numeric sort key.
 */
#include "vlmapi/field_vocabulary.h"

#include <QCheckBox>
#include <QDate>
#include <QLocale>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "plat/resources/resources.h"
#include "plat/text/text.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/dialog.h"
#include "vlmapi/settings_record.h"

namespace vlmapi {

using plat::BOOL;
using plat::DWORD;

namespace {

// Template keys in the order the template language lists them.
constexpr FieldKey kFieldKeys[] = {
    {"title", 0x062B99E2}, {"artist", 0x9FEFA437}, {"artistsort", 0x880604FF}, {"year", 0xE8BE72B2},
    {"kind", 0xCFF4B037}, {"categ", 0x1600323E}, {"genre", 0xAD003362}, {"format", 0xAB621BC9},
    {"label", 0x05962560}, {"engineer", 0xB931EE0D}, {"producer", 0x26419F64},
    {"conductor", 0xF2645351}, {"soloist", 0xFFEF52CD}, {"orchestra", 0xE67A628B},
    {"performer", 0xDA528B72}, {"author", 0xA025E8F3}, {"composer", 0x3C26E848},
    {"composersort", 0xE41102F0}, {"custom1", 0x3ECBFC6C}, {"custom2", 0x3ECBFC6D},
    {"custom3", 0x3ECBFC6E}, {"custom4", 0x3ECBFC6F}, {"shelfid", 0xEF1AD35F}, {"price", 0x05E7F753},
    {"origprice", 0xE1DDE8A3}, {"dateadded", 0xD117E0DB}, {"size", 0x2FE341BB}, {"country", 0xD21EE055},
    {"company", 0xD18EE3B8}, {"reissuelabel", 0x88E347E0}, {"distributor", 0xE9EF765C},
    {"store", 0x061F750D}, {"location", 0x7216F2F9}, {"status", 0x14197ED0}, {"borrower", 0x5BB32092},
    {"custom5", 0x28555D81}, {"custom6", 0x5E5060EB}, {"custom7", 0x33EA1B18}, {"custom8", 0x32EEB628},
    {"custom9", 0x2859BF81}, {"custom10", 0x5E50649E}, {"rating", 0xC663B5A5}, {"source", 0x1451944B},
    {"generation", 0xEAF021A0}, {"quality", 0x11217F83}, {"tour", 0x002FF78A},
    {"recordingcity", 0x0C55F021}, {"recordingcountry", 0xC9518137}, {"venue", 0x6172051F},
    {"studio", 0x89C62DD4}, {"spars", 0xE9CF9E64}, {"packaging", 0x65BE1BEE}, {"condition", 0xA60A6830},
    {"bookletpages", 0x017D9FA0}, {"medialabel", 0xF07AD9C0}, {"ensemble", 0x8A41C72B},
    {"chorus", 0xA18F6534},
};
// Stops the build when a row is added or dropped without this count being changed too.
static_assert(std::size(kFieldKeys) == 57);

// Fields that are not text. A field without a row here (most of them) is text.
constexpr FieldKind kFieldKinds[] = {
    // Numbers, dates, times and prices.
    {0x7B2C5C9E, 2}, {0xFF0EE431, 2}, {0x002FDCEF, 2}, {0x294D7234, 2}, {0x05A970C6, 2},
    {0xA393B51A, 2}, {0x1F2520ED, 2}, {0x81E935E5, 2}, {0xCE69B7C3, 2}, {0xC485DAE7, 2},
    {0x24E38E77, 2}, {0x55B66067, 2}, {0x26BDCC4F, 2}, {0x0F65FA47, 2}, {0x2E15AA53, 2},
    {0x1F31A28A, 2}, {0x05E7F753, 2}, {0xE1DDE8A3, 2}, {0xD117E0DB, 2}, {0x726FFD03, 2},
    {0x2FE341BB, 2}, {0xE3132A80, 2}, {0xE519C83E, 2}, {0xC663B5A5, 2}, {0xC2E5EE24, 2},
    {0xA7D28833, 2}, {0x79CDEE74, 2}, {0x226D2588, 2}, {0x7DC20618, 2}, {0x7DC205E9, 2},
    {0x3602C7F0, 2}, {0xFD481803, 2}, {0xFE349509, 2}, {0xCCA3AF12, 2}, {0xEDBD6513, 2},
    {0x7EFE5974, 2}, {0xCE01C40B, 2}, {0x017D9FA0, 2}, {0xFF901841, 2}, {0x672FDB05, 2},
    {0x4E3F518E, 2}, {0x251E61A5, 2}, {0x5A6363D1, 2}, {0xD97E75DF, 2}, {0x5B4DF679, 2},
    {0xC735CB05, 2}, {0x3E773B77, 2}, {0x5CB5A09F, 2},
    // Yes/no.
    {0x002C1FF9, 3}, {0x002B7B10, 3}, {0x45B0BCC6, 3}, {0x36E74233, 3}, {0x69863143, 3},
    {0xC9464F42, 3}, {0x334E5E7F, 3}, {0xD0B5993E, 3}, {0x1FCD819B, 3}, {0x002EA2CA, 3},
    {0xE38A5C4C, 3}, {0x05D8B23D, 3}, {0x9113AB3D, 3}, {0xC56DF72C, 3}, {0xDEB64CC6, 3},
    {0xCBD645B2, 3}, {0x6A4F00A5, 3}, {0x02F67850, 3}, {0xF7690C29, 3}, {0xF76922A1, 3},
    {0x76342F5F, 3}, {0xE485A8A3, 3}, {0xE4858F31, 3}, {0xF7691C9B, 3}, {0x762082C8, 3},
    {0x75251DD8, 3}, {0xE489F131, 3}, {0xF769204E, 3}, {0x3E663B77, 3}, {0x18016A4C, 3},
    {0x8D532CFA, 3}, {0xCD9F9FF4, 3},
    // Long text.
    {0x734D36D2, 4}, {0x503D0C16, 4}, {0x05A39303, 4}, {0x924D8A0D, 4},
    // Byte values.
    {0x316451F7, 5}, {0x3482B4AE, 5}, {0xCCB979B5, 5}, {0x2648F558, 5}, {0x86B446A1, 5},
    {0x56C84FD4, 5}, {0x69C297BB, 5}, {0x0007ABA3, 5},
};

// The date-added group: values 0 and 1 and "no date" stand for themselves, all others count
// months down from this base after January 1900.
constexpr int kAddedToday = 0;
constexpr int kAddedThisMonth = 1;
// The largest 32-bit int, so in ascending order the undated group comes last.
constexpr int kNoDateAdded = 0x7FFFFFFF;
// Counting down gives newer months smaller values: ascending order runs today, this month, then
// the newest month to the oldest.
constexpr long long kMonthBase = 100000;
constexpr int kFirstYear = 1900;
constexpr int kLastYear = 9999;  // a four-digit year; anything later is no real date

constexpr int kMaxRating = 100;

// The copy comes from strdup, so whoever ends up with the sort key must release it with free.
char* DuplicateDecimal(long long value) {
  const std::string text = std::to_string(value);
  return ::strdup(text.c_str());
}

void SetSortKey(char** sortKey, long long value) {
  if (sortKey) *sortKey = DuplicateDecimal(value);
}

// The caption of a date-added group value.
std::string DateAddedCaption(const plat::VARIANT& value) {
  // A value that is not a 32-bit integer, such as an empty one, counts as having no date.
  if (value.vt != plat::VT_I4) return plat::LoadString(IDS_GROUP_UNKNOWN_DATE);
  switch (value.lVal) {
    case kAddedToday: return plat::LoadString(IDS_GROUP_ADDED_TODAY);
    case kAddedThisMonth: return plat::LoadString(IDS_GROUP_ADDED_THIS_MONTH);
    case kNoDateAdded: return plat::LoadString(IDS_GROUP_UNKNOWN_DATE);
    default: break;
  }
  // For example, 98510 gives 1490 months: 1490 / 12 = 124 makes the year 2024, and 1490 % 12 = 2
  // makes month 3, March. The 64-bit base keeps the subtraction from overflowing for very negative
  // values.
  const long long months = kMonthBase - value.lVal;
  // Rejects values above the base, which would fall before 1900, and those past the year 9999, so
  // stray small values such as 2 do not become far-future months.
  if (months < 0 || months / 12 > kLastYear - kFirstYear) return plat::LoadString(IDS_GROUP_UNKNOWN_DATE);
  const int year = static_cast<int>(months / 12) + kFirstYear;
  const int month = static_cast<int>(months % 12) + 1;
  // The month's own name (not the form used inside a date) in the user's language, then the year.
  const QLocale locale;
  return (locale.standaloneMonthName(month, QLocale::LongFormat) + u' ' + QString::number(year)).toStdString();
}

// The decile text of a rating; ratings above the scale count as its top.
std::string RatingCaption(int rating) {
  if (rating <= 0) return plat::LoadString(IDS_GROUP_NO_RATING);
  rating = std::min(rating, kMaxRating);
  // Subtracting 1 puts each round number at the top of its decile: 1 to 10 give index 0, 11 gives
  // 1 and 100 gives 9. The checks above keep the index within 0 to 9.
  return plat::LoadString(kRatingDecileStrings[(rating - 1) / 10]);
}

}  // namespace

// Both spans view constant tables with static storage, so callers may keep them.
std::span<const FieldKey> FieldKeys() { return kFieldKeys; }
std::span<const FieldKind> FieldKinds() { return kFieldKinds; }

// An unknown code clears the output instead of leaving the caller's old text in it.
void GetFieldKey(DWORD code, std::string* out) {
  if (!out) return;
  const auto* it = std::find_if(std::begin(kFieldKeys), std::end(kFieldKeys),
                                [code](const FieldKey& row) { return row.code == code; });
  if (it == std::end(kFieldKeys)) {
    out->clear();
  } else {
    *out = it->key;
  }
}

int GetFieldKind(DWORD code) {
  const auto* it = std::find_if(std::begin(kFieldKinds), std::end(kFieldKinds),
                                [code](const FieldKind& row) { return row.code == code; });
  return it == std::end(kFieldKinds) ? kFieldKindText : it->kind;
}

// Only the low byte of the first value decides the branch: 0 gives 3, 101 gives 1 and 102 or more
// gives 4. For 1 to 100 the second value matters, giving 5 when it is nonzero and 1 otherwise. A
// null pair gives 1.
int GetDefaultMediaType(const DWORD pair[2]) {
  if (!pair) return 1;
  const DWORD kind = pair[0] & 0xFF;
  if (kind == 0) return 3;
  if (kind == 101) return 1;
  if (kind >= 102) return 4;
  return pair[1] ? 5 : 1;
}

// Returns the pointer it was given, null included, so the call can be used inside an expression.
std::string* GetFieldDisplayName(std::string* out, int labelId, tarvik::ICatalogDatabase* database,
                                 const vlmimg::CCustomPageSet* pages) {
  if (!out) return out;
  // Only -1 down to -kCustomFieldCount mean custom fields; any other id is looked up as a string
  // resource.
  if (labelId >= 0 || labelId < -vlmimg::kCustomFieldCount) {
    *out = plat::LoadString(static_cast<plat::UINT>(labelId));
    return out;
  }
  // Maps -1 to index 0, -2 to index 1 and so on.
  const int index = -labelId - 1;
  if (pages) {
    pages->GetFieldName(index, *out, plat::FALSE);
    return out;
  }
  // No page set was passed, so a temporary one is built from the group captions. It must be loaded
  // before the name is read; without a database it keeps its initial state.
  vlmimg::CCustomPageSet stored(IDS_CUSTOM_TEXT_GROUP, IDS_CUSTOM_CHECK_GROUP, IDS_CUSTOM_MEMO_GROUP,
                                IDS_CUSTOM_DATE_GROUP);
  if (database) {
    CSettingsRecord settings(database, plat::TRUE);
    CSettingsPageStore store(&settings);
    stored.Load(&store);
  }
  stored.GetFieldName(index, *out, plat::FALSE);
  return out;
}

// Returns FALSE only for an empty or null value that neither the initial flag nor a special field
// code handles; out is then still set, to an empty text. A sort key is produced only for the
// date-added and rating groups.
BOOL FormatGroupValue(const plat::VARIANT* value, std::string* out, DWORD code, DWORD flags, char** sortKey) {
  // Cleared up front so that the branches without a sort key leave null rather than a stale
  // pointer.
  if (sortKey) *sortKey = nullptr;
  plat::VARIANT empty;
  plat::VariantInit(&empty);
  const plat::VARIANT& v = value ? *value : empty;
  std::string text;
  BOOL result = plat::TRUE;
  // The flag wins over the field code. The mask keeps the low 16 bits, so -2 becomes 0xFFFE, the
  // "other initial" group; a value that is not an integer becomes 0, no initial.
  if (flags & kGroupByInitial) {
    GetInitialGroupName(v.vt == plat::VT_I4 ? static_cast<plat::WORD>(v.lVal & 0xFFFF) : 0, &text);
  } else if (code == kDateAddedGroupCode) {
    text = DateAddedCaption(v);
    // A value of another type gets the undated key, matching the caption it was given.
    SetSortKey(sortKey, v.vt == plat::VT_I4 ? v.lVal : kNoDateAdded);
  } else if (code == kRatingCode) {
    const int rating = v.vt == plat::VT_I4 ? v.lVal : 0;
    text = RatingCaption(rating);
    // Groups that show one caption sort as one.
    SetSortKey(sortKey, std::clamp(rating, 0, kMaxRating));
  } else {
    switch (v.vt) {
      case plat::VT_EMPTY: result = plat::FALSE; break;
      case plat::VT_I4: text = std::to_string(v.lVal); break;
      // A null BSTR is read as an empty string, because a string view must not be built from a
      // null pointer.
      case plat::VT_BSTR: text = plat::Utf16ToUtf8(std::u16string_view(v.bstrVal ? v.bstrVal : u"")); break;
      default: text = "?"; break;
    }
  }
  if (out) *out = std::move(text);
  return result;
}

void GetInitialGroupName(plat::WORD initial, std::string* out) {
  if (!out) return;
  switch (initial) {
    case 0: *out = plat::LoadString(IDS_GROUP_NO_INITIAL); break;
    case u'0': *out = plat::LoadString(IDS_GROUP_DIGITS); break;
    case 0xFFFE: *out = plat::LoadString(IDS_GROUP_OTHER_INITIAL); break;
    default: {
      // Every other value is taken as one UTF-16 unit and shown as that character.
      const char16_t c = initial;
      *out = plat::Utf16ToUtf8(std::u16string_view(&c, 1));
      break;
    }
  }
}

void DDX_TriStateCheck(plat::DataExchange& dx, int id, int& value) {
  // The third state means "the edited records differ"; only then may the user pick it again.
  if (!dx.saving() && value == 2) {
    // Done before DDX_Check, so the box already accepts a third state when the value 2 is put in.
    // A missing control, or one that is not a check box, is skipped.
    if (auto* box = qobject_cast<QCheckBox*>(dx.dialog().GetDlgItem(id))) box->setTristate(true);
  }
  plat::DDX_Check(dx, id, value);
}

}  // namespace vlmapi
