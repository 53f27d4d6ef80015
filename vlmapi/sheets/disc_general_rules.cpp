/*
 * Turns plain values into what a page shows and back, without touching a widget or keeping state
 * between calls. Disc positions are formatted by DiscInSetText and read by ParseDiscInSet, which
 * share kOpenDiscCount as the stored form of an open set. CommonTitleBeginning shortens a list of
 * titles to their shared start in successive cuts. For a name menu, BuildNameMenu first has
 * PlanNameMenu decide the fate of each known command, then applies that plan to copies of the
 * resource items and finally tidies the separators.
 */
#include "sheets/disc_general_rules.h"

#include <algorithm>
#include <cstdint>

#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "vlmapi/text_conversion.h"

namespace vlmapi {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Letters and digits of ASCII, and every byte of a non-ASCII character.
bool IsWordByte(char c) {
  // Plain char may be signed, so without the cast a byte from 0x80 up could compare as negative
  // and miss the first test.
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string Trimmed(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Reads decimal digits at *at; nothing when there are none or the number does not fit.
std::optional<std::uint32_t> ReadNumber(const std::string& text, size_t* at) {
  const size_t start = *at;
  std::uint64_t value = 0;
  while (*at < text.size() && IsDigit(text[*at])) {
    value = value * 10 + static_cast<std::uint64_t>(text[*at] - '0');
    // Checked after each digit, so value is at most UINT32_MAX before the next multiplication and
    // the 64-bit sum cannot wrap, however many digits follow.
    if (value > UINT32_MAX) return std::nullopt;
    ++*at;
  }
  // On success *at stands just past the last digit, which lets the caller look at what follows.
  if (*at == start) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

void SkipBlanks(const std::string& text, size_t* at) {
  while (*at < text.size() && IsBlank(text[*at])) ++*at;
}

bool InDiscRange(std::uint32_t n) { return n >= 1 && n <= static_cast<std::uint32_t>(kOpenDiscCount); }

// Cuts at the last `open` when it stands after the last `close` (or there is none).
void CutAtUnclosed(std::string* text, char open, char close) {
  const size_t lastOpen = text->rfind(open);
  if (lastOpen == std::string::npos) return;
  const size_t lastClose = text->rfind(close);
  if (lastClose == std::string::npos || lastClose < lastOpen) text->resize(lastOpen);
}

std::string DoubledAmpersands(const std::string& name) {
  std::string out;
  for (char c : name) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

// Removes separators at the ends and runs of them.
void TidySeparators(std::vector<plat::MenuItem>* items) {
  std::vector<plat::MenuItem> tidy;
  for (plat::MenuItem& item : *items) {
    // Testing against what was already kept handles both a leading separator and a run; a trailing
    // one shows up only at the end and is popped below.
    if (item.IsSeparator() && (tidy.empty() || tidy.back().IsSeparator())) continue;
    tidy.push_back(std::move(item));
  }
  while (!tidy.empty() && tidy.back().IsSeparator()) tidy.pop_back();
  *items = std::move(tidy);
}

// What the rules make of one item: its name, whether it stays, is greyed or checked.
struct ItemPlan {
  bool keep = true;
  std::string name;
  bool grayed = false;
  bool checked = false;
};

// The defaults keep an item enabled and unchecked, so PlanNameMenu sets just the departures from
// that.
struct MenuPlan {
  ItemPlan various, other, asIs, toggled, several;
};

// Three cases, tested in order: a various setting, no single name to sort, and one name. In the
// last, pending picks the check mark: empty or equal to the name checks asIs, equal to the toggled
// form checks toggled, and anything else is shown and checked in other.
MenuPlan PlanNameMenu(const GeneralNameMenuState& state) {
  MenuPlan plan;
  const std::string sortForm = ToggledSortForm(state.name);
  if (state.various != 0) {
    // With the value 2 the records differ, so the name stays empty and the greyed item is
    // formatted with no text.
    if (state.various == 1)
      plan.asIs.name = plat::LoadString(state.artistMenu ? IDS_VARIOUS_ARTISTS : IDS_VARIOUS_COMPOSERS);
    plan.asIs.grayed = true;
    plan.toggled.keep = false;
    plan.other.keep = false;
  } else if (state.name.empty() || (state.artistMenu && state.artistListSet)) {
    plan.asIs.keep = false;
    plan.toggled.keep = false;
    plan.other.grayed = true;
  } else {
    plan.toggled.name = sortForm;
    plan.toggled.keep = !sortForm.empty();
    plan.asIs.name = state.name;
    if (!state.pending.empty() && state.pending != state.name) {
      if (state.pending != sortForm) {
        plan.other.name = state.pending;
        plan.other.checked = true;
      } else {
        plan.toggled.checked = true;
      }
    } else {
      plan.asIs.checked = true;
    }
  }
  plan.various.checked = state.various == 1;
  plan.several.keep = state.artistMenu;
  plan.several.checked = state.artistListSet;
  return plan;
}

// The result points into plan, which must outlive it; null means the rules leave that item as the
// resource has it.
const ItemPlan* PlanOf(const MenuPlan& plan, plat::UINT id) {
  switch (id) {
    case ID_NAME_VARIOUS: return &plan.various;
    case ID_NAME_SORT_OTHER: return &plan.other;
    case ID_NAME_SORT_AS_IS: return &plan.asIs;
    case ID_NAME_SORT_TOGGLED: return &plan.toggled;
    case ID_NAME_SEVERAL_ARTISTS: return &plan.several;
    default: return nullptr;
  }
}

}  // namespace

std::string DiscInSetText(int number, int count) {
  // Tested before the open count, so 0 of 256 gives "1/1" and not "0/?".
  if (count < 1 || number < 1 || count < number) return "1/1";
  if (count == kOpenDiscCount) return std::to_string(number) + "/?";
  return std::to_string(number) + "/" + std::to_string(count);
}

std::optional<DiscInSet> ParseDiscInSet(const std::string& typed) {
  const std::string text = Trimmed(typed);
  if (text.empty()) return DiscInSet{1, 1};
  size_t at = 0;
  const std::optional<std::uint32_t> number = ReadNumber(text, &at);
  if (!number || !InDiscRange(*number)) return std::nullopt;
  const int n = static_cast<int>(*number);
  // A bare number means an open set: "3" gives 3 of 256, which DiscInSetText shows as "3/?".
  if (at == text.size()) return DiscInSet{n, kOpenDiscCount};
  if (text[at] != '/') return std::nullopt;
  ++at;
  // The length test comes first, so text[at] is not read when the text ends at the slash; "3/"
  // then fails in ReadNumber.
  if (at + 1 == text.size() && text[at] == '?') return DiscInSet{n, kOpenDiscCount};
  // The count may follow the slash after blanks, as a number read after it would skip them.
  SkipBlanks(text, &at);
  const std::optional<std::uint32_t> count = ReadNumber(text, &at);
  // Requiring the end of the text refuses "2/3x", and the last test refuses "4/3". "2/ 3" passes,
  // but "2 /3" was already refused at the slash.
  if (!count || at != text.size() || !InDiscRange(*count) || *count < *number) return std::nullopt;
  return DiscInSet{n, static_cast<int>(*count)};
}

std::vector<std::string> DiscInSetChoices() {
  std::vector<std::string> choices;
  for (int count = 1; count <= 6; ++count)
    for (int number = 1; number <= count; ++number) choices.push_back(DiscInSetText(number, count));
  return choices;
}

std::string CommonTitleBeginning(const std::vector<std::string>& titles) {
  if (titles.empty()) return {};
  std::string common = titles.front();
  for (size_t i = 1; i < titles.size() && !common.empty(); ++i) {
    const std::string& other = titles[i];
    const size_t limit = std::min(common.size(), other.size());
    size_t n = 0;
    while (n < limit && common[n] == other[n]) ++n;
    const bool nextIsWord =
        (n < common.size() && IsWordByte(common[n])) || (n < other.size() && IsWordByte(other[n]));
    // "Live 10" and "Live 12" agree up to "Live 1"; as a word character stands on both sides of
    // the cut, it moves back to "Live ". Bytes of non-ASCII characters count as word characters,
    // so a UTF-8 character is not split either.
    if (n > 0 && IsWordByte(common[n - 1]) && nextIsWord) {
      while (n > 0 && IsWordByte(common[n - 1])) --n;
    }
    common.resize(n);
  }
  // "Hits [Disc 1]" and "Hits [Disc 2]" share "Hits [Disc "; the cut leaves "Hits ", and the blank
  // goes last because the cuts can expose it.
  CutAtUnclosed(&common, '[', ']');
  CutAtUnclosed(&common, '(', ')');
  while (!common.empty() && IsBlank(common.back())) common.pop_back();
  return common;
}

// The category, the disc in set, the dates and the check boxes fall to the default.
bool ShowsMarkerInGrey(int id) {
  switch (id) {
    case IDC_GENERAL_TITLE:
    case IDC_GENERAL_LABEL:
    case IDC_GENERAL_NUMBER:
    case IDC_GENERAL_FORMAT:
    case IDC_GENERAL_COMPOSER:
    case IDC_GENERAL_ARTIST:
    case IDC_GENERAL_UPC:
    case IDC_GENERAL_DISTRIBUTOR:
    case IDC_GENERAL_COUNTRY:
    case IDC_GENERAL_COMPANY:
    case IDC_GENERAL_SUBTITLE:
    case IDC_GENERAL_REISSUE_LABEL:
      return true;
    default:
      return false;
  }
}

std::string ToggledSortForm(const std::string& name) {
  std::string toggled = name;
  ToggleSortName(&toggled);
  return toggled == name ? std::string() : toggled;
}

std::vector<plat::MenuItem> BuildNameMenu(const std::vector<plat::MenuItem>& resource, const GeneralNameMenuState& state) {
  const MenuPlan plan = PlanNameMenu(state);
  std::vector<plat::MenuItem> items;
  for (const plat::MenuItem& source : resource) {
    plat::MenuItem item = source;
    if (const ItemPlan* p = item.IsSeparator() ? nullptr : PlanOf(plan, item.id)) {
      if (!p->keep) continue;
      if (item.id == ID_NAME_VARIOUS) {
        item.text = plat::LoadString(state.artistMenu ? IDS_GENERAL_VARIOUS_ARTISTS_ITEM
                                                      : IDS_GENERAL_VARIOUS_COMPOSERS_ITEM);
      } else if (item.id != ID_NAME_SEVERAL_ARTISTS) {
        item.text = plat::FormatPlaceholders(item.text, DoubledAmpersands(p->name));
      }
      // Cleared first so that the state comes from the plan and not from flags set in the
      // resource.
      item.flags &= ~(plat::MF_GRAYED | plat::MF_CHECKED);
      if (p->grayed) item.flags |= plat::MF_GRAYED;
      if (p->checked) item.flags |= plat::MF_CHECKED;
    }
    items.push_back(std::move(item));
  }
  TidySeparators(&items);
  return items;
}

}  // namespace vlmapi
