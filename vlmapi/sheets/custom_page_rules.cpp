/*
 * Turns a stored page definition into positions, captions and flags for a custom page, and edits
 * such a definition for the layout dialog. PlanPage goes over the fields twice, first to find how
 * many fit and how wide their labels are, then to give them rectangles; LinkPlaceFor judges by the
 * resulting plan. CCustomPagesModel edits a working copy: LoadPage fills it from the set, the list
 * and property methods change it, and SaveCurrentPage writes it back. LoadPage discards unsaved
 * edits, so a caller that wants them saves before loading another page. The list order is held
 * apart from captions and options, which are indexed by field.
 */
#include "sheets/custom_page_rules.h"

#include <algorithm>

#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "vlmapi/date_parse.h"
#include "vlmapi/xmcd.h"

namespace vlmapi {

namespace CustomPageRules {

Kind KindOf(int fieldIndex) {
  if (fieldIndex < 0) return Kind::kNone;
  if (fieldIndex < 10) return Kind::kText;
  if (fieldIndex < 20) return Kind::kCheck;
  if (fieldIndex < 25) return Kind::kMemo;
  if (fieldIndex < vlmimg::kCustomFieldCount) return Kind::kDate;
  return Kind::kNone;
}

// Tests only the bit of the given mode: a mask of 2 shows the page for discs and hides it for
// tracks, and a mask of 4 hides it from neither.
bool ShownInMode(const vlmimg::CustomPageDef& def, bool trackMode) { return (def.hideMask & ModeBit(trackMode)) == 0; }

bool IsEditable(int option, bool trackMode) { return !trackMode || (option & kOptionTrackEditable) != 0; }

std::string LabelText(const std::string& caption) {
  if (!caption.empty() && caption.back() == ':') return caption;
  return caption + ":";
}

// Strips a single colon, so "Bought:" gives "Bought" while "Bought::" keeps one.
std::string CalendarTitle(const std::string& caption) {
  if (!caption.empty() && caption.back() == ':') return caption.substr(0, caption.size() - 1);
  return caption;
}

// The range bit works in reverse: leaving it clear sets kDateNoRange. Option 0x01 thus gives
// kDateNoRange alone, and 0x14 gives kDateFullDate alone.
plat::DWORD DateFlags(int option) {
  plat::DWORD flags = 0;
  if ((option & kOptionDateRanges) == 0) flags |= kDateNoRange;
  if (option & kOptionDateFullDate) flags |= kDateFullDate;
  if (option & kOptionDateExtraButton) flags |= kDateShowToday;
  return flags;
}

std::string MemoText(const std::string& stored) { return UnescapeXmcdValue(stored.c_str()); }

// The CR of a CR LF pair is dropped and its LF copied on the next turn, so "a\r\nb\rc" becomes
// "a\nb\nc".
std::string MemoDisplay(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
      out += '\n';  // a lone CR breaks the line as well
    }
  }
  return out;
}

// Expects line feeds only, as MemoDisplay yields them, because each one gets a CR put before it
// whatever precedes it.
std::string MemoStored(const std::string& shown) {
  std::string out;
  out.reserve(shown.size() + shown.size() / 16);
  for (char c : shown) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string PageTitle(const vlmimg::CustomPageDef& def, int page) {
  if (!def.caption.empty()) return def.caption;
  return plat::FormatPlaceholders(plat::LoadString(IDS_CUSTOM_PAGE_DEFAULT_TITLE), std::to_string(page + 1));
}

namespace {

// Keeps a stored count that is negative or too large from driving the loop outside the field
// entries.
int ListedCount(const vlmimg::CustomPageDef& def) { return std::clamp(def.count, 0, vlmimg::kCustomFieldCount); }

}  // namespace

Plan PlanPage(const vlmimg::CCustomPageSet& set, const vlmimg::CustomPageDef& def, const Metrics& metrics,
              const QRect& area, bool trackMode, const std::function<int(const std::string&)>& textWidth) {
  Plan plan;
  // Measuring: which fields fit, and the widest label among them.
  int height = 0;
  int widest = 0;
  Kind previous = Kind::kNone;
  const int listed = ListedCount(def);
  // Entries with an unknown index are skipped before any gap is added, so they leave no hole in
  // the page.
  for (int i = 0; i < listed; ++i) {
    const int field = def.fieldIndexes[i];
    const Kind kind = KindOf(field);
    if (kind == Kind::kNone) continue;
    Placed placed;
    placed.fieldIndex = field;
    placed.editable = IsEditable(def.fieldValues[i], trackMode);
    set.GetFieldName(field, placed.caption, plat::TRUE);
    const bool first = plan.placed.empty();
    int labelWidth = 0;
    int rowHeight = 0;
    if (kind == Kind::kCheck) {
      // The small gap applies only between two neighbouring check boxes. The placing pass repeats
      // this choice and must stay in step with it, or rows would end up outside the height
      // measured here.
      if (!first) height += previous == Kind::kCheck ? metrics.checkGap : metrics.rowGap;
      rowHeight = metrics.checkHeight;
    } else {
      if (!first) height += metrics.rowGap;
      placed.caption = LabelText(placed.caption);
      labelWidth = textWidth ? textWidth(placed.caption) : 0;
      rowHeight = kind == Kind::kMemo ? metrics.memoHeight : metrics.rowHeight;
    }
    height += rowHeight;
    // A row ending exactly on the limit still fits. With rows of 20, gaps of 4 and a height of 68,
    // three rows reach 20, 44 and 68; a fourth would need 92, so with five listed fields leftOut
    // becomes 2. Leaving before the next lines keeps the rejected field's label from widening the
    // column.
    if (height > area.height()) {
      plan.leftOut = listed - i;
      break;
    }
    widest = std::max(widest, labelWidth);
    previous = kind;
    plan.placed.push_back(std::move(placed));
  }
  // With a widest label of 90, a gap of 6 and an area 300 wide the column is 96; in an area 160
  // wide it is cut to 80, leaving 74 for the labels. A page of check boxes alone has only the gap
  // as its column.
  plan.labelColumn = std::min(widest + metrics.labelGap, area.width() / 2);

  // Placing, from the area's top.
  int y = area.top();
  previous = Kind::kNone;
  bool first = true;
  for (Placed& placed : plan.placed) {
    const Kind kind = KindOf(placed.fieldIndex);
    const int controlLeft = area.left() + plan.labelColumn;
    const int controlWidth = area.width() - plan.labelColumn;
    if (kind == Kind::kCheck) {
      if (!first) y += previous == Kind::kCheck ? metrics.checkGap : metrics.rowGap;
      placed.control = QRect(controlLeft, y, controlWidth, metrics.checkHeight);
      y += metrics.checkHeight;
    } else {
      if (!first) y += metrics.rowGap;
      const int height2 = kind == Kind::kMemo ? metrics.memoHeight : metrics.rowHeight;
      const int width = kind == Kind::kDate ? std::min(controlWidth, metrics.dateWidth) : controlWidth;
      // The label is one text row high even beside a memo, so it stays level with the memo's top.
      // The lower bound of 0 matters when half the area is narrower than the gap.
      placed.label = QRect(area.left(), y, std::max(plan.labelColumn - metrics.labelGap, 0), metrics.rowHeight);
      placed.control = QRect(controlLeft, y, width, height2);
      y += height2;
    }
    previous = kind;
    first = false;
  }
  return plan;
}

// The empty plan is tested first, so a page showing no fields keeps its invitation even when its
// definition asks for no link.
LinkPlace LinkPlaceFor(const Plan& plan, const vlmimg::CustomPageDef& def) {
  if (plan.placed.empty()) return LinkPlace::kCentredInvitation;
  return (def.hideMask & kNoCustomizeLink) ? LinkPlace::kHidden : LinkPlace::kCustomize;
}

}  // namespace CustomPageRules

// --- The layout dialog's model -------------------------------------------------------------------

namespace {

// Bit 0 alone: a newly added field is editable in track mode too.
constexpr int kDefaultOption = 1;

}  // namespace

// Keeps a reference, so the set has to outlive the model.
CCustomPagesModel::CCustomPagesModel(vlmimg::CCustomPageSet& set) : set_(set) {}

std::string CCustomPagesModel::DefaultPageCaption(int page) const {
  return plat::FormatPlaceholders(plat::LoadString(IDS_CUSTOM_PAGE_DEFAULT_TITLE), std::to_string(page + 1));
}

void CCustomPagesModel::LoadPage(int page) {
  page = std::clamp(page, 0, vlmimg::kCustomPageCount - 1);
  // Resets all fields, not just the listed ones, so nothing typed for the previous page carries
  // over to a field added to this one.
  options_.fill(kDefaultOption);
  for (std::string& c : captions_) c.clear();
  const vlmimg::CustomPageDef& def = set_.GetPage(page);
  fields_.clear();
  const int listed = std::clamp(def.count, 0, vlmimg::kCustomFieldCount);
  for (int i = 0; i < listed; ++i) {
    const int field = def.fieldIndexes[i];
    // The index addresses options_ and captions_ directly, so one out of range must be dropped
    // here.
    if (field < 0 || field >= vlmimg::kCustomFieldCount) continue;
    options_[field] = def.fieldValues[i];
    captions_[field] = def.labels[i];
    fields_.push_back(field);
  }
  selection_ = fields_.empty() ? -1 : 0;
  page_ = page;
  caption = def.caption.empty() ? DefaultPageCaption(page) : def.caption;
  showForDiscs = (def.hideMask & CustomPageRules::kHiddenForDiscs) == 0;
  showForTracks = (def.hideMask & CustomPageRules::kHiddenForTracks) == 0;
  showLink = (def.hideMask & CustomPageRules::kNoCustomizeLink) == 0;
}

namespace {

std::string Trimmed(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

// The definition is built afresh from the working copy, with the mask made from the three check
// boxes alone.
void CCustomPagesModel::SaveCurrentPage() {
  if (page_ < 0) return;
  vlmimg::CustomPageDef def;
  def.count = static_cast<int>(fields_.size());
  for (int i = 0; i < def.count; ++i) {
    const int field = fields_[static_cast<size_t>(i)];
    def.fieldIndexes[i] = field;
    def.fieldValues[i] = options_[field];
    // A caption of blanks only is trimmed to an empty one, which means the field has none of its
    // own.
    def.labels[i] = Trimmed(captions_[field]);
  }
  // An unchanged default title is stored as empty, so PageTitle goes on deriving it from the
  // string resource and the page number.
  def.caption = caption == DefaultPageCaption(page_) ? std::string() : caption;
  def.hideMask = (showForDiscs ? 0 : CustomPageRules::kHiddenForDiscs) |
                 (showForTracks ? 0 : CustomPageRules::kHiddenForTracks) |
                 (showLink ? 0 : CustomPageRules::kNoCustomizeLink);
  set_.SetPage(page_, def);
}

std::string CCustomPagesModel::ItemText(int fieldIndex) const {
  std::string text;
  set_.GetDefaultCaption(fieldIndex, text, plat::FALSE);
  if (fieldIndex >= 0 && fieldIndex < vlmimg::kCustomFieldCount && !captions_[fieldIndex].empty())
    text += " [" + captions_[fieldIndex] + "]";
  return text;
}

// A row outside the list clears the selection.
void CCustomPagesModel::Select(int row) {
  selection_ = row >= 0 && row < static_cast<int>(fields_.size()) ? row : -1;
}

CCustomPagesModel::Buttons CCustomPagesModel::ButtonStates() const {
  Buttons b;
  const int count = static_cast<int>(fields_.size());
  b.remove = b.properties = selection_ >= 0;
  b.up = selection_ > 0;
  b.down = selection_ >= 0 && selection_ < count - 1;
  return b;
}

std::array<CCustomPagesModel::MenuGroup, 4> CCustomPagesModel::AddMenu() const {
  static constexpr plat::UINT kGroupCaptions[] = {6814, 6815, 6922, 6923};
  // Each group runs from its own entry up to, but not including, the next one; the fifth entry
  // closes the last group. The bounds must agree with KindOf.
  static constexpr int kFirst[] = {0, 10, 20, 25, 30};
  std::array<MenuGroup, 4> groups;
  for (int g = 0; g < 4; ++g) {
    groups[static_cast<size_t>(g)].caption = "&" + plat::LoadString(kGroupCaptions[g]);
    for (int field = kFirst[g]; field < kFirst[g + 1]; ++field) {
      MenuItem item;
      item.fieldIndex = field;
      set_.GetDefaultCaption(field, item.text, plat::TRUE);
      const vlmimg::CustomPageDef* page = nullptr;
      // The page being edited is told apart by address and does not count as elsewhere. Its stored
      // definition may still list a field just removed from the working copy, and that field must
      // remain available for adding.
      const bool elsewhere = set_.FindField(field, &page, nullptr) && page != &set_.GetPage(page_);
      const bool listed = std::find(fields_.begin(), fields_.end(), field) != fields_.end();
      item.greyed = elsewhere || listed;
      groups[static_cast<size_t>(g)].items.push_back(std::move(item));
    }
  }
  return groups;
}

// An unknown index is refused first, since it appears in no menu group and the greyed test would
// let it through.
bool CCustomPagesModel::Add(int fieldIndex) {
  if (CustomPageRules::KindOf(fieldIndex) == CustomPageRules::Kind::kNone) return false;
  for (const MenuGroup& group : AddMenu())
    for (const MenuItem& item : group.items)
      if (item.fieldIndex == fieldIndex && item.greyed) return false;
  fields_.push_back(fieldIndex);
  selection_ = static_cast<int>(fields_.size()) - 1;
  return true;
}

// The selection stays on the same row and so moves to the following field; after the last row it
// steps back, reaching -1 once the list is empty. The field's caption and options are kept, so
// adding it again before another load restores them.
void CCustomPagesModel::Remove() {
  if (selection_ < 0) return;
  fields_.erase(fields_.begin() + selection_);
  if (selection_ >= static_cast<int>(fields_.size())) selection_ = static_cast<int>(fields_.size()) - 1;
}

void CCustomPagesModel::MoveUp() {
  if (selection_ <= 0) return;
  // Swapping the indexes is enough, as captions and options follow their field.
  std::swap(fields_[static_cast<size_t>(selection_)], fields_[static_cast<size_t>(selection_ - 1)]);
  --selection_;
}

void CCustomPagesModel::MoveDown() {
  if (selection_ < 0 || selection_ >= static_cast<int>(fields_.size()) - 1) return;
  std::swap(fields_[static_cast<size_t>(selection_)], fields_[static_cast<size_t>(selection_ + 1)]);
  ++selection_;
}

CCustomPagesModel::FieldProperties CCustomPagesModel::PropertiesOfSelection() const {
  FieldProperties p;
  if (selection_ < 0) return p;
  const int field = fields_[static_cast<size_t>(selection_)];
  p.label = captions_[field];
  if (p.label.empty()) set_.GetDefaultCaption(field, p.label, plat::FALSE);
  // Bit n becomes entry n: an option value of 0x11 sets entries 0 and 4.
  for (int bit = 0; bit < 5; ++bit) p.options[static_cast<size_t>(bit)] = (options_[field] >> bit) & 1;
  // The cast relies on the order of Kind matching the numbers documented for FieldProperties.
  p.kind = static_cast<int>(CustomPageRules::KindOf(field));
  return p;
}

// The item text is taken before the change and compared afterwards, so a change of options alone
// is stored but answers false.
bool CCustomPagesModel::ApplyProperties(const FieldProperties& answer) {
  if (selection_ < 0) return false;
  const int field = fields_[static_cast<size_t>(selection_)];
  const std::string before = ItemText(field);
  std::string defaultCaption;
  set_.GetDefaultCaption(field, defaultCaption, plat::FALSE);
  // Storing the default caption as empty keeps the field on the default and its list text free of
  // a bracketed copy.
  captions_[field] = answer.label == defaultCaption ? std::string() : answer.label;
  int option = 0;
  for (int bit = 0; bit < 5; ++bit)
    if (answer.options[static_cast<size_t>(bit)]) option |= 1 << bit;
  options_[field] = option;
  return ItemText(field) != before;
}

}  // namespace vlmapi
