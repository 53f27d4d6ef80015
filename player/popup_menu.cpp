/*
 * Turns a list of entries into a popup menu run by the bar's modal loop. CalcSize measures the
 * entries into a row layout, and painting, hit testing and submenu anchors read their positions
 * from it, so an entry appended later has no row until CalcSize runs again. Mouse moves go through
 * the hit test to ChangeHot, which opens a hot entry's submenu in a nested loop. A chosen command
 * ends the innermost loop, and OpenSubmenu hands it up one level at a time until the outermost
 * TrackPopup returns it. Toolbar pictures are decoded on first need and shared by the menus of the
 * process.
 */
#include "popup_menu.h"

#include <QApplication>
#include <QBitmap>
#include <QFontMetrics>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolTip>
#include <QtWidgets/qdrawutil.h>
#include <algorithm>
#include <map>
#include <numeric>

#include "plat/module/module.h"
#include "plat/resources/resource_table.h"
#include "splash_wnd.h"
#include "tray_tip_window.h"

// The program's own resource tables (generated from player/pictures).
VLM_RESOURCE_EXPORT const VlmResourceTable* VlmGetResources();

namespace player {

// The module is found through the address of VlmGetResources, so the search runs in whichever
// module that symbol was linked from.
plat::ResourceBytes LoadProgramResource(const char* type, UINT id) {
  plat::HMODULE program = plat::GetModuleHandleFromAddress(reinterpret_cast<const void*>(&VlmGetResources));
  return plat::FindResource(program, type, id);
}

// ---- Models -------------------------------------------------------------------------------------

bool EntryTakesClick(UINT flags) { return (flags & (kMenuSeparator | kMenuPopup | kMenuDisabled)) == 0; }

// MeasureItem and DrawItem both ask this, so a row is measured in the same font it is later drawn
// in.
bool EntryDrawsBold(UINT flags) { return (flags & kMenuDefault) && !(flags & (kMenuDisabled | kMenuGrayed)); }

namespace {

// Leaves out the at signs, and the mnemonic markers the language library's texts carry (the menu
// has no keyboard navigation, so no letter is underlined).
QString ShownText(const QString& raw) {
  QString out;
  out.reserve(raw.size());
  for (qsizetype i = 0; i < raw.size(); ++i) {
    const QChar c = raw[i];
    if (c == u'@') continue;
    // A single marker is dropped and a doubled one gives one ampersand: "&Open" becomes "Open" and
    // "A && B" becomes "A & B". A lone marker at the very end is dropped too.
    if (c == u'&') {
      if (i + 1 < raw.size() && raw[i + 1] == u'&') {
        out += u'&';
        // Steps over the second ampersand of the pair, which would otherwise be read as a marker
        // of its own.
        ++i;
      }
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

// Splits at the first tab only; further tabs stay in the right part. hasRight is set even when
// nothing follows the tab.
EntryText SplitEntryText(const std::string& text) {
  const QString all = QString::fromStdString(text);
  EntryText parts;
  const qsizetype tab = all.indexOf(u'\t');
  if (tab < 0) {
    parts.left = ShownText(all);
    return parts;
  }
  parts.left = ShownText(all.left(tab));
  parts.right = ShownText(all.mid(tab + 1));
  parts.hasRight = true;
  return parts;
}

// For example "Open &file...\tCtrl+O" gives "Open file": the right part goes, then the marker,
// then the ellipsis. The last trim removes a space that stood before the ellipsis.
std::string MenuTextAsTitle(const std::string& menuText) {
  QString title = SplitEntryText(menuText).left.trimmed();
  for (const QString& ellipsis : {QStringLiteral("..."), QStringLiteral("\u2026")}) {
    if (title.endsWith(ellipsis)) title.chop(ellipsis.size());
  }
  return title.trimmed().toStdString();
}

// The command id doubles as the id of its menu text in the string table.
std::string CommandTitle(UINT command) { return MenuTextAsTitle(plat::LoadString(command)); }

// The extra 2 is a border of one pixel on each side. With a side bar of 20, entries 100 wide and
// rows of 20, 9 and 20, the client is 122 x 51.
QSize MenuRowLayout::ClientSize() const {
  return {sideBarWidth + entryWidth + 2, std::accumulate(heights.begin(), heights.end(), 0) + 2};
}

// In that example row 2 starts at x 21 and y 30 (1 + 20 + 9). An index out of range gives a null
// rectangle, which RowScreenRect tests for.
QRect MenuRowLayout::RowRect(int index) const {
  if (index < 0 || index >= static_cast<int>(heights.size())) return {};
  int top = 1;
  for (int i = 0; i < index; ++i) top += heights[static_cast<size_t>(i)];
  return QRect(sideBarWidth + 1, top, entryWidth, heights[static_cast<size_t>(index)]);
}

// Rows are half open, so neighbours never share a pixel: a first row 20 high takes y 1 to 20, and
// y 21 belongs to the next. The border and the side bar answer -1.
int MenuRowLayout::HitTest(QPoint client) const {
  if (client.x() < sideBarWidth + 1 || client.x() >= sideBarWidth + 1 + entryWidth) return -1;
  int top = 1;
  for (size_t i = 0; i < heights.size(); ++i) {
    if (client.y() >= top && client.y() < top + heights[i]) return static_cast<int>(i);
    top += heights[i];
  }
  return -1;
}

// A separator keeps the current hot entry, so crossing one on the way to another row does not
// close an open submenu. A miss (-1) passes through and clears the hot entry.
int NextHotEntry(int hit, int currentHot, const std::vector<PopupMenuEntry>& entries) {
  if (hit >= 0 && hit < static_cast<int>(entries.size()) && entries[static_cast<size_t>(hit)].isSeparator())
    return currentHot;
  return hit;
}

// The data is four little-endian 16-bit words (version, width, height, count) followed by count
// command ids from byte 8. The result is built in a local, so toolbar is left untouched on
// failure.
bool ParseToolbarResource(plat::ByteView bytes, ToolbarResource* toolbar) {
  std::uint16_t version = 0, width = 0, height = 0, count = 0;
  if (!bytes.Le16At(0, &version) || !bytes.Le16At(2, &width) || !bytes.Le16At(4, &height) ||
      !bytes.Le16At(6, &count))
    return false;
  // The whole id list is checked here, which is why the reads in the loop ignore their result.
  // Three ids need 6 bytes after the first 8; a count of zero is accepted.
  if (width == 0 || height == 0 || !bytes.Has(8, std::size_t{count} * 2)) return false;
  ToolbarResource parsed;
  parsed.imageWidth = width;
  parsed.imageHeight = height;
  for (std::uint16_t i = 0; i < count; ++i) {
    std::uint16_t id = 0;
    bytes.Le16At(8 + std::size_t{i} * 2, &id);
    // Zero ids have no picture in the strip and are left out, so a command's index is also its
    // picture's index: ids 101, 0, 102 use pictures 0 and 1.
    if (id != 0) parsed.commands.push_back(id);
  }
  *toolbar = std::move(parsed);
  return true;
}

// ---- The menu -----------------------------------------------------------------------------------

CPopupMenu::CPopupMenu() = default;

// Only submenus still owned here are freed. One that DetachSubmenu moved to a slot has left
// ownedSubmenu empty and lives on.
CPopupMenu::~CPopupMenu() {
  // Children first, while the entries that point at them still exist.
  for (PopupMenuEntry& entry : entries_) entry.ownedSubmenu.reset();
}

// Makes both fonts on the first call and keeps them, so a later change of the application's menu
// font does not reach this menu.
const QFont& CPopupMenu::NormalFont() {
  if (!fontsMade_) {
    fontsMade_ = true;
    font_ = QApplication::font("QMenu");
    boldFont_ = font_;
    boldFont_.setWeight(QFont::DemiBold);
  }
  return font_;
}

// The call is needed for its side effect: it makes the bold font too.
const QFont& CPopupMenu::BoldFont() {
  NormalFont();
  return boldFont_;
}

// With imageCommand 0, DrawItem looks up the picture by the command itself.
void CPopupMenu::AppendItem(UINT flags, const std::string& text, UINT command, UINT imageCommand) {
  PopupMenuEntry entry;
  entry.flags = flags;
  entry.text = text;
  entry.command = command;
  entry.imageCommand = imageCommand;
  entries_.push_back(std::move(entry));
}

// The item must not be null: its back pointer to this menu is set before the entry takes
// ownership.
void CPopupMenu::AppendCustomItem(UINT flags, std::unique_ptr<CPopupMenuItem> item, UINT command) {
  PopupMenuEntry entry;
  entry.flags = flags;
  entry.command = command;
  item->menu_ = this;
  entry.item = std::move(item);
  entries_.push_back(std::move(entry));
}

// The flags are stored as given. The caller must include kMenuPopup, which draws the arrow and
// keeps a click from choosing the entry.
void CPopupMenu::AppendSubmenu(UINT flags, const std::string& text, std::unique_ptr<CPopupBar> submenu,
                               UINT imageCommand) {
  PopupMenuEntry entry;
  entry.flags = flags;
  entry.text = text;
  entry.imageCommand = imageCommand;
  // Must be read before the move empties the pointer. This plain pointer stays set after ownership
  // goes to a slot, so the entry still finds its torn-off bar.
  entry.submenu = submenu.get();
  entry.ownedSubmenu = std::move(submenu);
  entries_.push_back(std::move(entry));
}

// An empty factory gives an entry without a submenu, which ChangeHot then treats as having nothing
// to open.
void CPopupMenu::AppendClassSubmenu(UINT flags, const std::string& text, const PopupBarFactory& make,
                                    PopupBarSlot* ownerSlot, UINT imageCommand) {
  AppendSubmenu(flags, text, make ? make() : nullptr, imageCommand);
  // The entry just appended is the last one. The slot is not owned and must stay valid as long as
  // DetachSubmenu may be called for this entry.
  entries_.back().ownerSlot = ownerSlot;
}

// The pictures are fetched again on next use. Their size is part of every text row's size, so the
// layout must be calculated again as well.
void CPopupMenu::SetToolbar(UINT toolbarId) {
  toolbarId_ = toolbarId;
  stripLoaded_ = false;
  icons_.clear();
}

void CPopupMenu::SetSideBar(UINT bitmapId, QColor fill) {
  sideBarId_ = bitmapId;
  sideBarFill_ = fill;
  sideBarLoaded_ = false;
}

namespace {

// A toolbar's images, decoded once per process: every tray menu and submenu shows the same ones.
struct ImageStrip {
  // icons[i] is the picture of toolbar.commands[i].
  ToolbarResource toolbar;
  std::vector<QPixmap> icons;
};

// Call on the GUI thread: it makes QPixmaps and fills a map without a lock. The returned reference
// stays valid, as a std::map does not move its elements when others are added.
const ImageStrip& LoadImageStripOnce(UINT toolbarId) {
  static std::map<UINT, ImageStrip> strips;
  auto found = strips.find(toolbarId);
  if (found != strips.end()) return found->second;
  // The empty strip is stored before loading, so a resource that fails to load is remembered as
  // empty and not tried again.
  ImageStrip& strip = strips[toolbarId];
  const plat::ResourceBytes bytes = LoadProgramResource("TOOLBAR", toolbarId);
  ToolbarResource parsed;
  if (!bytes || !ParseToolbarResource(plat::ByteView(bytes.data, bytes.size), &parsed)) return strip;
  const QImage images = LoadProgramBitmap(toolbarId);
  if (images.isNull()) return strip;
  // Set only once the pictures are there; without them the image size stays 0 x 0 and rows reserve
  // no room for pictures.
  strip.toolbar = parsed;
  for (size_t i = 0; i < parsed.commands.size(); ++i) {
    // The pictures lie side by side in one bitmap: at 16 pixels wide, the third starts at x 32.
    const QImage image =
        images.copy(static_cast<int>(i) * parsed.imageWidth, 0, parsed.imageWidth, parsed.imageHeight);
    QPixmap icon = QPixmap::fromImage(image);
    // Pixels of exactly this magenta become transparent.
    icon.setMask(QBitmap::fromImage(image.createMaskFromColor(qRgb(255, 0, 255), Qt::MaskInColor)));
    strip.icons.push_back(icon);
  }
  return strip;
}

}  // namespace

QPixmap ToolbarCommandIcon(UINT toolbarId, UINT command) {
  if (toolbarId == 0 || command == 0) return {};
  const ImageStrip& strip = LoadImageStripOnce(toolbarId);
  for (size_t i = 0; i < strip.toolbar.commands.size() && i < strip.icons.size(); ++i)
    if (strip.toolbar.commands[i] == command) return strip.icons[i];
  return {};
}

// The flag goes up before the load, so this runs once per SetToolbar whatever the outcome. Copying
// the icons is cheap, as QPixmap shares its data.
void CPopupMenu::LoadImageStrip() {
  if (stripLoaded_) return;
  stripLoaded_ = true;
  toolbar_ = ToolbarResource();
  icons_.clear();
  if (toolbarId_ == 0) return;
  const ImageStrip& strip = LoadImageStripOnce(toolbarId_);
  toolbar_ = strip.toolbar;
  icons_ = strip.icons;
}

QSize CPopupMenu::ImageSize() {
  LoadImageStrip();
  return {toolbar_.imageWidth, toolbar_.imageHeight};
}

QPixmap CPopupMenu::GetCommandIcon(UINT command) {
  LoadImageStrip();
  if (command == 0) return {};
  for (size_t i = 0; i < toolbar_.commands.size() && i < icons_.size(); ++i)
    if (toolbar_.commands[i] == command) return icons_[i];
  return {};
}

// Climbs while the parent bar is itself a menu and stops below a parent of another kind. A menu
// without a parent answers itself.
CPopupMenu* CPopupMenu::RootMenu() {
  CPopupMenu* menu = this;
  while (auto* up = dynamic_cast<CPopupMenu*>(menu->parentBar())) menu = up;
  return menu;
}

// With 16 x 15 pictures, a font 17 high and texts of 60 and 40 pixels, a row is 60 + 10 + 40 + 2 *
// 16 + 8 = 150 wide and 17 + 4 = 21 high. The 10 keeps the two texts apart; the second picture
// width is the arrow's column.
QSize CPopupMenu::MeasureItem(PopupMenuEntry& entry) {
  if (entry.isSeparator()) return {0, 9};
  if (entry.item) return entry.item->Measure();
  const QSize image = ImageSize();
  const QFontMetrics metrics(EntryDrawsBold(entry.flags) ? BoldFont() : NormalFont());
  const EntryText text = SplitEntryText(entry.text);
  int width = metrics.horizontalAdvance(text.left) + 10;
  int height = metrics.height();
  if (text.hasRight) width += metrics.horizontalAdvance(text.right);
  height = std::max(height, image.height()) + 4;
  width += 2 * image.width() + 8;
  return {width, height};
}

// All rows share the width of the widest entry. The layout is built in a local and replaces the
// old one only when complete.
QSize CPopupMenu::CalcSize() {
  NormalFont();
  MenuRowLayout layout;
  for (PopupMenuEntry& entry : entries_) {
    const QSize size = MeasureItem(entry);
    layout.heights.push_back(size.height());
    layout.entryWidth = std::max(layout.entryWidth, size.width());
  }
  if (!sideBarLoaded_ && sideBarId_ != 0) {
    sideBarLoaded_ = true;
    sideBar_ = QPixmap::fromImage(LoadProgramBitmap(sideBarId_));
    if (sideBar_.isNull()) sideBarId_ = 0;  // a picture that does not load leaves no side bar
  }
  layout.sideBarWidth = hasSideBar() ? sideBar_.width() : 0;
  layout_ = layout;
  return layout_.ClientSize();
}

// The null test comes before the mapping, which would otherwise turn a bad index into a real point
// on the screen.
QRect CPopupMenu::RowScreenRect(int index) const {
  const QRect row = layout_.RowRect(index);
  return row.isNull() ? QRect() : QRect(ClientToScreen(row.topLeft()), row.size());
}

void CPopupMenu::InvalidateItem(CPopupMenuItem* item) {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].item.get() == item) InvalidateClient(RowRect(static_cast<int>(i)));
}

// Hands a torn-off submenu from its entry to the owner's slot, so that it can outlive this menu.
// An entry without a slot is passed over and its submenu stays owned by the menu.
void CPopupMenu::DetachSubmenu(CPopupBar* bar) {
  for (PopupMenuEntry& entry : entries_) {
    if (entry.submenu != bar || !entry.ownerSlot) continue;
    if (!entry.ownedSubmenu) return;  // already in its slot (an earlier tear-off of this drag)
    PopupBarSlot& slot = *entry.ownerSlot;
    if (slot.get() != bar) slot.reset();  // the bar torn off before goes, window and object
    slot = std::move(entry.ownedSubmenu);
    return;
  }
}

// ---- Painting -----------------------------------------------------------------------------------

void CPopupMenu::Draw(QPainter& painter, const QRect& update) {
  const QSize client = ClientRect().size();
  const QColor menu = palette().color(QPalette::Window);
  int left = 0;
  if (hasSideBar()) {
    left = sideBar_.width();
    // A picture shorter than the menu sits at the bottom with the fill above it: 150 high in a
    // client of 200, it starts at y 50. A taller one is cut off at the bottom.
    if (sideBar_.height() < client.height()) {
      painter.fillRect(QRect(0, 0, left, client.height() - sideBar_.height()), sideBarFill_);
      painter.drawPixmap(0, client.height() - sideBar_.height(), sideBar_);
    } else {
      painter.drawPixmap(0, 0, sideBar_);
    }
  }
  painter.setPen(menu);
  painter.setBrush(Qt::NoBrush);
  // This is the one-pixel border the layout reserves. Qt draws an outline one pixel beyond the
  // rectangle's size, hence the adjustment.
  painter.drawRect(QRect(left, 0, client.width() - left, client.height()).adjusted(0, 0, -1, -1));
  painter.setFont(NormalFont());
  for (size_t i = 0; i < entries_.size(); ++i) {
    const QRect row = RowRect(static_cast<int>(i));
    if (!row.intersects(update)) continue;
    painter.fillRect(row, menu);
    painter.save();
    // Keeps long texts and custom items inside their row. Setting a clip replaces the one before,
    // so the update area has to be intersected in again.
    painter.setClipRect(row.intersected(update));
    DrawItem(painter, row, entries_[i], static_cast<int>(i) == hot_);
    painter.restore();
  }
}

void CPopupMenu::DrawItem(QPainter& painter, const QRect& row, PopupMenuEntry& entry, bool highlighted) {
  const QPalette& pal = palette();
  const QColor menu = pal.color(QPalette::Window);
  if (entry.isSeparator()) {
    painter.fillRect(row, menu);
    const int y = row.top() + 3;
    painter.setPen(pal.color(QPalette::Mid));
    painter.drawLine(row.left() - 1, y, row.right() + 1, y);
    painter.setPen(pal.color(QPalette::Light));
    painter.drawLine(row.left() - 1, y + 1, row.right() + 1, y + 1);
    return;
  }
  if (entry.item) {
    entry.item->Draw(painter, row, highlighted);
    return;
  }
  const QSize image = ImageSize();
  const bool disabled = (entry.flags & kMenuDisabled) != 0;
  const bool checked = (entry.flags & kMenuChecked) != 0;
  const QPixmap icon = GetCommandIcon(entry.imageCommand ? entry.imageCommand : entry.command);
  // The picture with 2 pixels around it, centred in the row: a 16 x 15 picture in a row 21 high
  // gets a 20 x 19 cell, one pixel down.
  const QRect cell(row.left(), row.top() + (row.height() - (image.height() + 4)) / 2, image.width() + 4,
                   image.height() + 4);

  // The highlight starts right of the cell, so the picture keeps the menu's own background.
  if (highlighted) painter.fillRect(QRect(cell.right() + 1, row.top(), row.right() - cell.right(), row.height()),
                                    pal.color(QPalette::Highlight));
  if (!icon.isNull()) {
    // A checked entry's cell looks pressed in; a hot one that is enabled and not checked looks
    // raised.
    if (checked) {
      qDrawShadeRect(&painter, cell, pal, true, 1);
      if (!highlighted) painter.fillRect(cell.adjusted(1, 1, -1, -1), QBrush(Qt::white, Qt::Dense4Pattern));
    } else if (highlighted && !disabled) {
      qDrawShadeRect(&painter, cell, pal, false, 1);
    }
    const QPixmap shown = disabled ? QIcon(icon).pixmap(icon.size(), QIcon::Disabled) : icon;
    painter.drawPixmap(cell.topLeft() + QPoint(2, 2), shown);
  } else if (checked && (entry.flags & plat::MFT_RADIOCHECK)) {
    // A radio entry without a picture shows a dot 5 pixels across (12 - 2 * 3.5) in the middle of
    // the box.
    const QRect box(row.left() + 2, row.top() + (row.height() - 12) / 2, 12, 12);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(highlighted ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::WindowText));
    painter.drawEllipse(QRectF(box).adjusted(3.5, 3.5, -3.5, -3.5));
    painter.restore();
  } else if (checked) {
    // An entry without a picture still shows that it is checked.
    const QRect box(row.left() + 2, row.top() + (row.height() - 12) / 2, 12, 12);
    QPainterPath tick;
    tick.moveTo(box.left() + 2, box.top() + 6);
    tick.lineTo(box.left() + 5, box.top() + 9);
    tick.lineTo(box.left() + 10, box.top() + 3);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(highlighted ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::WindowText), 1.8));
    painter.drawPath(tick);
    painter.restore();
  }

  // The counterpart of MeasureItem's sum: in the 150 pixel row the text gets 150 - 32 - 8 = 110,
  // exactly 60 + 10 + 40, and the last 16 stay free for the arrow.
  const QRect text(row.left() + image.width() + 8, row.top(), row.width() - 2 * image.width() - 8, row.height());
  QColor color;
  if (highlighted) color = disabled ? menu : pal.color(QPalette::HighlightedText);
  else color = disabled ? pal.color(QPalette::Disabled, QPalette::WindowText) : pal.color(QPalette::WindowText);
  painter.setFont(EntryDrawsBold(entry.flags) ? BoldFont() : NormalFont());
  const EntryText parts = SplitEntryText(entry.text);
  const int flags = Qt::AlignVCenter | Qt::TextSingleLine;
  if (disabled && !highlighted) {
    // The engraved look of a disabled entry: a light copy one pixel down and right.
    painter.setPen(pal.color(QPalette::Light));
    painter.drawText(text.translated(1, 1), flags | Qt::AlignLeft, parts.left);
    if (parts.hasRight) painter.drawText(text.translated(1, 1), flags | Qt::AlignRight, parts.right);
  }
  painter.setPen(color);
  painter.drawText(text, flags | Qt::AlignLeft, parts.left);
  if (parts.hasRight) painter.drawText(text, flags | Qt::AlignRight, parts.right);

  if (entry.flags & kMenuPopup) {
    // At least 12 pixels, so the arrow has a column even when the menu has no pictures.
    const int w = std::max(image.width(), 12);
    const QRect arrow(row.right() + 1 - w, row.top(), w, row.height());
    const QPoint c = arrow.center();
    QPainterPath path;
    path.moveTo(c.x() - 2, c.y() - 4);
    path.lineTo(c.x() + 2, c.y());
    path.lineTo(c.x() - 2, c.y() + 4);
    path.closeSubpath();
    painter.fillPath(path, highlighted ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::WindowText));
  }
}

// ---- Hot tracking, submenus, clicks -------------------------------------------------------------

void CPopupMenu::ChangeHot(int index) {
  // Moves within one row end here, so they neither repaint nor open the submenu again.
  if (index == hot_) return;
  const int old = hot_;
  // Set before the submenu opens: its nested loop runs inside this call, and OnParentMouse
  // compares against hot_ meanwhile.
  hot_ = index;
  if (old >= 0 && old < static_cast<int>(entries_.size())) {
    PopupMenuEntry& entry = entries_[static_cast<size_t>(old)];
    if (entry.item) entry.item->SetHot(false);
    InvalidateClient(RowRect(old));
    // Closes a submenu that is still in its loop. A torn-off one runs no loop, so the call leaves
    // it on screen.
    if (entry.submenu && entry.submenu->windowExists()) entry.submenu->EndModalLoop(-1);
  }
  if (index >= 0 && index < static_cast<int>(entries_.size())) {
    PopupMenuEntry& entry = entries_[static_cast<size_t>(index)];
    if (entry.item) entry.item->SetHot(true);
    InvalidateClient(RowRect(index));
  }
  ShowEntryTip(index);
  if (index >= 0 && index < static_cast<int>(entries_.size())) {
    // Kept as the last step because the nested loop may destroy this menu; no member may be
    // touched after it. Outside a modal loop, hovering only highlights.
    if (entries_[static_cast<size_t>(index)].submenu && inModalLoop()) OpenSubmenu(index);
  }
}

void CPopupMenu::ShowEntryTip(int index) {
  if (tipWindow()) tipWindow()->HideTip();
  if (index < 0 || index >= static_cast<int>(entries_.size()) || !inModalLoop()) return;
  CPopupMenuItem* item = entries_[static_cast<size_t>(index)].item.get();
  const QString whole = item ? item->TipText(RowRect(index)) : QString();
  if (whole.isEmpty()) return;
  // Under the row, from its left edge, wrapped to the screen: a title of thousands of characters
  // still shows whole.
  const QRect row = RowScreenRect(index);
  const QRect screen = ScreenRectAt(row.center());
  const QFontMetrics metrics(QToolTip::font());
  // Two lines fewer than fit the screen: 1080 high at 18 per line gives 60 - 2 = 58. The inner max
  // guards the division, the outer one keeps at least one line.
  const int lines = std::max(1, screen.height() / std::max(1, metrics.lineSpacing()) - 2);
  const QString text = WrapTipText(whole, metrics, screen.width() * 2 / 3, lines);
  TipWindow()->ShowTip(this, row.left(), row.bottom() + 1, text.toStdString(), nullptr, kTipTopLeftAtAnchor);
}

// The index must be valid and its entry must have a submenu; ChangeHot checks both. The call
// returns only when the submenu's loop has ended.
void CPopupMenu::OpenSubmenu(int index) {
  CPopupBar* submenu = entries_[static_cast<size_t>(index)].submenu;
  // A submenu that was torn off earlier and lives on screen stays where the user put it.
  if (submenu->windowExists() && submenu->state() != kBarPopup) return;
  // One pixel wider on each side to cover the menu's border, so the submenu opens beside the
  // border and not over it.
  const QRect anchor = RowScreenRect(index).adjusted(-1, 0, 1, 0);
  // Either bar may be deleted while the nested loop runs, so both are watched and tested before
  // they are used again.
  QPointer<CPopupMenu> alive(this);
  QPointer<CPopupBar> child(submenu);
  const int result = submenu->TrackPopup(anchor, owner(), this, 0);
  if (!alive) return;
  const bool cancelled = child && child->isCancelled();
  // A command or a cancellation ends this loop too, passing the same outcome to the menu above. A
  // plain -1 means only the submenu closed, and this menu goes on.
  if (result != -1 || cancelled) {
    // Must come before the loop ends, because the caller reads the flag once TrackPopup returns.
    SetCancelledFlag(cancelled);
    EndModalLoop(result);
    return;
  }
  // The submenu held the grab. It is taken back only if this menu's own loop did not end in the
  // meantime.
  if (inModalLoop()) TakeCapture();
}

// While a submenu holds the grab, this menu learns of the mouse through it. Over the submenu's own
// entry or a separator the submenu stays open; any other place, a miss included, ends its loop.
// The hot entry itself changes with the next move this menu receives.
int CPopupMenu::OnParentMouse(CPopupBar* child, QPoint clientPoint, bool click) {
  const int hit = NextHotEntry(layout_.HitTest(clientPoint), hot_, entries_);
  if (hit != hot_) child->EndModalLoop(-1);
  return 1;
}

void CPopupMenu::mouseMoveEvent(QMouseEvent* event) {
  BarMouseMove(event);
  // While the bar is dragged or slid away, moves belong to the bar and must not open submenus.
  if (isDragging() || isSlidAway()) return;
  const QPoint client = ScreenToClient(event->globalPosition().toPoint());
  ChangeHot(NextHotEntry(layout_.HitTest(client), hot_, entries_));
}

void CPopupMenu::mouseReleaseEvent(QMouseEvent* event) {
  // The bar sees a left release first, as it may end a drag or a press of the close button. A
  // right release chooses an entry as well.
  if (event->button() == Qt::LeftButton && BarMouseRelease(event)) return;
  if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) return;
  ChooseAt(ScreenToClient(event->globalPosition().toPoint()));
}

// Answers false and leaves the menu open for a miss, a separator, a submenu entry or a disabled
// one, and whenever no loop runs to receive the command.
bool CPopupMenu::ChooseAt(QPoint client) {
  const int hit = layout_.HitTest(client);
  if (hit < 0 || !inModalLoop()) return false;
  const PopupMenuEntry& entry = entries_[static_cast<size_t>(hit)];
  if (!EntryTakesClick(entry.flags)) return false;
  EndModalLoop(static_cast<int>(entry.command));
  return true;
}

}  // namespace player
