/*
 * Shows a tree of style nodes as a flat list of rows and lets the user edit their values in place.
 * Rebuild walks the tree into rows, and the drawing and editing methods find their node by row
 * number and read or write it directly, so the node tree is the shared state. BeginEdit either
 * changes a value at once or names the editor to open, whose result comes back through StoreNumber
 * or StoreField. Each such edit that takes effect ends in Announce. The free functions read and
 * write font text and turn point sizes into pixels.
 */
#include "vlmimg/style_list_ctrl.h"

#include <QApplication>
#include <QColorDialog>
#include <QFont>
#include <QPainter>
#include <QTreeView>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/text/text.h"
#include "vlmimg/ux_theme.h"

namespace vlmimg {
namespace {

constexpr UINT kCaptionFlags = DT_VCENTER | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX | DT_END_ELLIPSIS;

// Lists a parent before its children and siblings in order: A with child B, followed by C, gives A
// at 0, B at 1, C at 0. It also sets listParent, which IsNodeEnabled climbs. The limits on
// siblings and depth end the walk even if the links form a loop.
void Walk(StyleNode* node, int depth, StyleNode* parent, std::vector<CStyleListCtrl::Row>& rows) {
  for (int guard = 0; node && guard < 100000; node = node->next, ++guard) {
    node->listParent = parent;
    rows.push_back({node, depth});
    if (depth < 64) Walk(node->children, depth + 1, node, rows);
  }
}

// Puts the cached lookup back to 0, which FieldIndex takes as not yet looked up.
void ClearFieldIndexes(StyleNode* node) {
  for (; node; node = node->next) {
    if (node->type == kStyleField) node->listFieldIndex = 0;
    ClearFieldIndexes(node->children);
  }
}

}  // namespace

namespace {

// Bytes from 0x80 up are accepted so that UTF-8 names pass whole. The unsigned parameter keeps
// isalnum within its defined range.
bool IsBareFaceByte(unsigned char c) {
  return std::isalnum(c) || c == ' ' || c == '_' || c == '-' || c == '+' || c == '.' || c >= 0x80;
}

// Stricter than IsBareFaceByte: a name with a hyphen can be read bare but is written quoted.
bool IsIdentifierWord(const std::string& word) {
  if (word.empty() || std::isdigit(static_cast<unsigned char>(word[0]))) return false;
  return std::all_of(word.begin(), word.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

}  // namespace

// A quoted name must have its closing quote, and a backslash takes the next character literally. A
// bare name ends at the first byte that can't belong to it, so "Arial; x" gives "Arial". A blank
// name counts as no name.
std::optional<std::string> ReadStyleFontFace(const char* text) {
  if (!text) return std::nullopt;
  while (*text == ' ' || *text == '\t') ++text;
  std::string face;
  if (*text == '"' || *text == '\'') {
    const char quote = *text++;
    for (; *text && *text != quote; ++text) {
      if (*text == '\\' && text[1]) ++text;
      face += *text;
    }
    if (*text != quote) return std::nullopt;
  } else {
    for (; *text && IsBareFaceByte(static_cast<unsigned char>(*text)); ++text) face += *text;
    while (!face.empty() && face.back() == ' ') face.pop_back();
  }
  if (face.find_first_not_of(' ') == std::string::npos) return std::nullopt;
  return face;
}

// Control characters are dropped first. Segoe UI stays bare, while Font 3 is quoted because its
// second word starts with a digit. Two spaces in a row give an empty word and so force quotes as
// well.
std::string QuoteStyleFontFace(const std::string& face) {
  std::string clean;
  for (char c : face) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
  }
  bool bare = !clean.empty() && clean.front() != ' ' && clean.back() != ' ';
  for (std::size_t start = 0; bare && start < clean.size();) {
    // find returns npos at the last word; the min turns that into the end of the text.
    const std::size_t end = std::min(clean.find(' ', start), clean.size());
    bare = IsIdentifierWord(clean.substr(start, end - start));
    start = end + 1;
  }
  if (bare) return clean;
  std::string quoted = "\"";
  for (char c : clean) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Accepts two forms: "12pt/14pt Arial" gives 12 points and Arial, the line height being read but
// not kept, and "small Arial" gives 11 points through the keyword table.
std::optional<StyleFontSpec> ParseStyleFontText(const char* text) {
  if (!text) return std::nullopt;
  unsigned size = 0, line = 0;
  int used = 0;
  // %n isn't counted in sscanf's result, so used shows whether the second "pt" matched too. For
  // "12pt/14 Arial" the result is 2 but used stays 0, and the text goes on to the keyword test,
  // which finds no match.
  if (std::sscanf(text, "%upt/%upt %n", &size, &line, &used) == 2 && used > 0) {
    if (std::optional<std::string> face = ReadStyleFontFace(text + used)) return StyleFontSpec{size, *face};
    return std::nullopt;
  }
  const char* space = std::strchr(text, ' ');
  if (!space || space - text > 15) return std::nullopt;
  const std::string keyword(text, size_t(space - text));
  static const struct {
    const char* word;
    unsigned points;
  } kSizes[] = {{"xx-small", 7}, {"x-small", 9}, {"small", 11}, {"medium", 13},
                {"large", 15},   {"x-large", 17}, {"xx-large", 19}};
  for (const auto& k : kSizes) {
    if (plat::CompareNoCase(keyword.c_str(), k.word) != 0) continue;
    const std::string rest(space + 1);
    if (rest.empty()) return std::nullopt;
    // A quoted face loses its quotes; a bare one is kept as written.
    if (rest[0] == '"' || rest[0] == '\'') {
      std::optional<std::string> face = ReadStyleFontFace(rest.c_str());
      // The face is cut to 31 bytes in the keyword form.
      return face ? std::optional<StyleFontSpec>(StyleFontSpec{k.points, face->substr(0, 31)}) : std::nullopt;
    }
    return StyleFontSpec{k.points, rest.substr(0, 31)};
  }
  return std::nullopt;
}

// Adding 36 before dividing rounds to the nearest pixel, as 36 * 10 / 720 is one half. At 96 dpi,
// 11 points give 10920 / 720 = 15, where the exact size is 14.67. The wide type holds the product
// until the cap of 4096 applies.
int StyleFontPixelHeight(unsigned points, int dpiY) {
  if (points < 1) return 0;
  const long long y = (static_cast<long long>(dpiY) * points + 36) * 10 / 720;
  return int(std::min<long long>(y < 0 ? -y : y, 4096));
}


// The pointer is kept and edits go straight into the nodes, so the tree must live as long as it is
// shown. The edited row is forgotten because its number belongs to the old rows.
void CStyleListCtrl::SetModel(StyleNode* model) {
  model_ = model;
  editedRow_ = -1;
  Rebuild();
}

// Must run after nodes are added or removed, since rows_ holds plain pointers to them.
void CStyleListCtrl::Rebuild() {
  rows_.clear();
  Walk(model_, 0, nullptr, rows_);
  RefreshView();
}

void CStyleListCtrl::ResetToDefaults() {
  if (!model_) return;
  ResetStyleModel(model_);
  // The reset may change field names, so positions cached from the old text are dropped.
  ClearFieldIndexes(model_);
  if (auto* tree = GetView()) tree->viewport()->update();
}

void CStyleListCtrl::SetFieldTable(std::vector<StyleFieldEntry> fields) {
  fields_ = std::move(fields);
  ClearFieldIndexes(model_);
}

// A node is disabled by a kStyleBoolGroup above it whose value is 0, at any distance. Its own
// value doesn't count, so a group that is off can still be switched on.
bool CStyleListCtrl::IsNodeEnabled(const StyleNode* node) const {
  for (const StyleNode* p = node ? node->listParent : nullptr; p; p = p->listParent)
    if (p->type == kStyleBoolGroup && p->value == 0) return false;
  return true;
}

// The result is 1-based, with -1 for no match, and is cached in the node. A name that equals
// fields_[0] gives 1, which leaves 0 free to mean not looked up.
int CStyleListCtrl::FieldIndex(StyleNode* node) const {
  if (!node || node->type != kStyleField) return -1;
  if (node->listFieldIndex == 0) {
    node->listFieldIndex = -1;
    for (size_t i = 0; node->text && i < fields_.size(); ++i) {
      if (plat::CompareNoCase(fields_[i].name.c_str(), node->text) == 0) {
        node->listFieldIndex = int(i + 1);
        break;
      }
    }
  }
  return node->listFieldIndex > int(fields_.size()) ? -1 : node->listFieldIndex;
}

std::string CStyleListCtrl::ValueText(StyleNode* node) const {
  if (!node) return {};
  switch (node->type) {
    case kStyleInt: return std::to_string(node->value);
    case kStyleField: {
      const int index = FieldIndex(node);
      return index > 0 ? fields_[size_t(index - 1)].caption : std::string();
    }
    // A font that parses gives an empty string because DrawRow shows a sample for it; text that
    // doesn't parse is shown as it is.
    case kStyleFont: return ParseStyleFontText(node->text) ? std::string() : std::string(node->text ? node->text : "");
    default: return {};
  }
}

// DrawRow and BeginEdit both use this, so the box that is clicked is the box that is drawn.
RECT CStyleListCtrl::CheckBoxRect(const RECT& cell) {
  const LONG x = cell.left + (cell.Width() - kCheckSize) / 2;
  const LONG y = cell.top + (cell.Height() - kCheckSize) / 2;
  return RECT{x, y, x + kCheckSize, y + kCheckSize};
}

// Takes the first 16 distinct colours in row order and fills the remaining places with white.
std::vector<COLORREF> CStyleListCtrl::CustomColours() const {
  std::vector<COLORREF> colours;
  for (const Row& row : rows_) {
    if (row.node->type != kStyleColor || colours.size() >= 16) continue;
    if (std::find(colours.begin(), colours.end(), row.node->value) == colours.end()) colours.push_back(row.node->value);
  }
  colours.resize(16, RGB(255, 255, 255));
  return colours;
}

CStyleListCtrl::EditAction CStyleListCtrl::BeginEdit(int row, int x, int y, const RECT& valueCell) {
  if (row < 0 || row >= int(rows_.size())) return EditAction::None;
  StyleNode* node = rows_[size_t(row)].node;
  if (!IsNodeEnabled(node)) return EditAction::None;
  switch (node->type) {
    case kStyleGroup: return EditAction::Beep;
    case kStyleBoolGroup:
    case kStyleBool: {
      // With x and y both -1 there is no point to test and the value toggles. Otherwise the point
      // must fall in the box or within the 4 pixels around it.
      if (x != -1 || y != -1) {
        const RECT box = CheckBoxRect(valueCell);
        if (!RECT{box.left - 4, box.top - 4, box.right + 4, box.bottom + 4}.Contains(x, y)) return EditAction::None;
      }
      node->value = node->value ? 0 : 1;
      Announce();
      return EditAction::Toggled;
    }
    case kStyleInt: editedRow_ = row; return EditAction::NumberEditor;
    case kStyleColor: {
      const std::optional<COLORREF> chosen = ChooseColour(node->value, CustomColours());
      if (!chosen) return EditAction::None;
      node->value = *chosen;
      Announce();
      return EditAction::ColourChosen;
    }
    case kStyleFont: {
      char* text = ChooseFontText(node->text);
      if (!text) return EditAction::None;
      // The old text is released with free and the new one becomes the node's, so ChooseFontText
      // must return malloc'd memory. A null result leaves the old text in place.
      std::free(node->text);
      node->text = text;
      Announce();
      return EditAction::FontChosen;
    }
    case kStyleField: editedRow_ = row; return EditAction::FieldEditor;
    default: return EditAction::None;
  }
}

void CStyleListCtrl::StoreNumber(int row, const std::string& text) {
  if (row < 0 || row >= int(rows_.size()) || rows_[size_t(row)].node->type != kStyleInt) return;
  StyleNode* node = rows_[size_t(row)].node;
  // atoi reads the leading digits, so "12abc" stores 12 and "abc" stores 0.
  const auto value = DWORD(std::atoi(text.substr(0, 31).c_str()));
  if (value == node->value) return;
  node->value = value;
  Announce();
}

// fieldRow counts from 0 and the cached index from 1, hence the + 1. strdup matches the free used
// on node text.
void CStyleListCtrl::StoreField(int row, int fieldRow) {
  if (row < 0 || row >= int(rows_.size()) || fieldRow < 0 || fieldRow >= int(fields_.size())) return;
  StyleNode* node = rows_[size_t(row)].node;
  if (node->type != kStyleField || FieldIndex(node) == fieldRow + 1) return;
  std::free(node->text);
  node->text = strdup(fields_[size_t(fieldRow)].name.c_str());
  node->listFieldIndex = fieldRow + 1;
  Announce();
}

std::optional<COLORREF> CStyleListCtrl::ChooseColour(COLORREF initial, const std::vector<COLORREF>& custom) {
  for (size_t i = 0; i < custom.size() && i < 16; ++i) QColorDialog::setCustomColor(int(i), ToQColor(custom[i]));
  const QColor c = QColorDialog::getColor(ToQColor(initial), nullptr, QString(), QColorDialog::DontUseNativeDialog);
  if (!c.isValid()) return std::nullopt;
  return FromQColor(c);
}

void CStyleListCtrl::OnStyleChanged() {}

void CStyleListCtrl::DrawRow(QPainter* p, int row, const RECT& rc, int captionWidth, UINT itemState, bool focused) {
  if (!p || row < 0 || row >= int(rows_.size())) return;
  StyleNode* node = rows_[size_t(row)].node;
  const int indent = rows_[size_t(row)].indent;
  const bool enabled = IsNodeEnabled(node);
  const bool selected = (itemState & ODS_SELECTED) != 0;
  COLORREF text = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT), bg = GetSysColor(COLOR_WINDOW);
  if (selected && focused) {
    text = GetSysColor(enabled ? COLOR_HIGHLIGHTTEXT : COLOR_GRAYTEXT);
    bg = GetSysColor(COLOR_HIGHLIGHT);
  } else if (selected) {
    bg = GetSysColor(COLOR_BTNFACE);
  }
  p->save();
  // The bottom pixel line is a separator, so the body and the value cell end one pixel higher.
  p->fillRect(ToQRect(RECT{rc.left, rc.bottom - 1, rc.right, rc.bottom}), ToQColor(GetSysColor(COLOR_BTNFACE)));
  const RECT body{rc.left, rc.top, rc.right, rc.bottom - 1};
  p->fillRect(ToQRect(body), ToQColor(bg));
  p->setPen(ToQColor(text));
  const QFont base = p->font();
  if (node->caption) {
    RECT caption{body.left, body.top, body.left + captionWidth, body.bottom};
    if (indent == 0 && node->type == kStyleGroup) {
      QFont bold = base;
      bold.setWeight(QFont::Bold);
      p->setFont(bold);
    }
    // Each level moves the caption 16 pixels: depth 2 starts at 36.
    GdiDrawText(p, node->caption, &caption, kCaptionFlags, 16 * indent + 4, 0);
    p->setFont(base);
  }
  RECT cell{body.left + captionWidth, body.top, body.right, body.bottom};
  switch (node->type) {
    case kStyleBoolGroup:
    case kStyleBool: {
      const RECT box = CheckBoxRect(cell);
      QStyleOptionButton opt;
      opt.rect = ToQRect(box);
      opt.state = (enabled ? QStyle::State_Enabled : QStyle::State_None) | (node->value ? QStyle::State_On : QStyle::State_Off);
      QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, p);
      break;
    }
    case kStyleInt:
      GdiDrawText(p, ValueText(node), &cell, kCaptionFlags | DT_CENTER, 4, 0);
      break;
    case kStyleColor: {
      const QRect swatch = ToQRect(RECT{cell.left + 5, cell.top + 2, cell.right - 5, cell.bottom - 3});
      if (swatch.width() > 0 && swatch.height() > 0) {
        p->fillRect(swatch, enabled ? ToQColor(node->value) : ToQColor(GetSysColor(COLOR_BTNFACE)));
        p->setPen(enabled ? QColor(Qt::black) : ToQColor(GetSysColor(COLOR_GRAYTEXT)));
        // A one-pixel pen draws the right and bottom edges just outside the rectangle, so it is
        // shrunk by 1 to stay on the swatch.
        p->drawRect(swatch.adjusted(0, 0, -1, -1));
      }
      break;
    }
    case kStyleFont: {
      // Keeps a large sample font inside its cell while respecting a clip that is already set.
      p->setClipRect(ToQRect(cell), Qt::IntersectClip);
      if (auto spec = ParseStyleFontText(node->text)) {
        QFont f(QString::fromStdString(spec->face));
        if (spec->points >= 1) f.setPixelSize(std::max(1, StyleFontPixelHeight(spec->points, p->device()->logicalDpiY())));
        p->setFont(f);
        GdiDrawText(p, "AaBbCc", &cell, kCaptionFlags | DT_CENTER);
        p->setFont(base);
      } else {
        GdiDrawText(p, ValueText(node), &cell, kCaptionFlags | DT_CENTER);
      }
      break;
    }
    case kStyleField: GdiDrawText(p, ValueText(node), &cell, kCaptionFlags | DT_CENTER); break;
    default: break;
  }
  p->restore();
  // Drawn after the restore so that the clip of a font cell doesn't cut the focus frame.
  if (focused && (itemState & (ODS_FOCUS | ODS_NOFOCUSRECT)) == ODS_FOCUS) {
    p->save();
    p->setPen(QPen(ToQColor(GetSysColor(COLOR_WINDOWTEXT)), 1, Qt::DotLine));
    p->drawRect(ToQRect(body).adjusted(0, 0, -1, -1));
    p->restore();
  }
}

}  // namespace vlmimg
