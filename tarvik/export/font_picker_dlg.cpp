// The font picker: value text, the font list's rules, the owner-drawn font combo and the dialog.
#include "export/font_picker_dlg.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>

#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"
#include "vlmimg/image_list.h"

using namespace plat;

namespace tarvik {

// Lets the user pick a font face and one of seven size keywords, and turns the pair into text such
// as "x-large DejaVu Sans" and back. FontNameList filters and sorts the fonts, CFontNameCombo
// shows them row for row through its own delegate, and the dialog joins that combo with the size
// list and a preview. A keyword's position in this array is the size index used throughout.
// ParseFontValue and SetFonts prepare the dialog before it is initialised; afterwards each
// selection change updates face_ and sizeIndex_, from which FormatFontValue builds its result.
const char* const kFontSizeKeywords[kFontSizeCount] = {"xx-small", "x-small", "small",   "medium",
                                                       "large",    "x-large", "xx-large"};

namespace {

constexpr UINT kStrCaption = 8140;
constexpr UINT kStrFontLabel = 8141;
constexpr UINT kStrSizeLabel = 8142;
constexpr UINT kStrSample = 8143;
// Two 14 x 12 glyphs: TrueType and device font, magenta as the transparent colour.
constexpr UINT kFontGlyphsBitmap = 130;
constexpr int kGlyphWidth = 14;
constexpr int kGlyphHeight = 12;
constexpr int kNameIndent = 20;
constexpr int kGlyphIndent = 3;
// A face name is kept to what a font description holds.
constexpr size_t kMaxFaceBytes = 31;
// The longest keyword has 8 characters, so cutting at 15 can never turn a wrong word into a match.
constexpr size_t kMaxKeywordChars = 15;

QString Text(UINT id) { return QString::fromStdString(LoadString(id)); }

// Negative, zero or positive as a sorts before, with or after b. The bytes are decoded first, so
// case is also ignored outside ASCII.
int CompareNoCase(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive);
}

// The first `bytes` bytes of UTF-8 text, not cutting a character in two.
std::string CutUtf8(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte dropped. If it is a continuation byte, the cut lies inside a
  // character and moves back to its lead byte: 30 ASCII letters and a two-byte letter, cut at 31,
  // give 30 bytes.
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

// Indexes 0 to 6 give 7, 9, 11 and so on up to 19 points.
int FontPreviewPoints(int sizeIndex) { return 7 + 2 * sizeIndex; }

// Adding 36, half of 72, rounds to the nearest pixel instead of down: index 2 at 96 dpi is 11
// points, 1056 + 36 = 1092, and 1092 / 72 gives 15, where the exact value is 14.67.
int FontPreviewPixelHeight(int sizeIndex, int dpiY) { return (FontPreviewPoints(sizeIndex) * dpiY + 36) / 72; }

// ---- FontNameList ------------------------------------------------------------------------------

bool FontNameList::Add(const EnumeratedFont& font) {
  // Each type bit that is set needs its own style bit, so a font carrying two of them must pass
  // both tests. A font with none of these bits is filtered by pitch alone.
  if ((font.type & DEVICE_FONTTYPE) && !(style_ & kFontListDevice)) return false;
  if ((font.type & RASTER_FONTTYPE) && !(style_ & kFontListRaster)) return false;
  if ((font.type & TRUETYPE_FONTTYPE) && !(style_ & kFontListTrueType)) return false;
  if (font.fixedPitch ? !(style_ & kFontListFixedPitch) : !(style_ & kFontListVariablePitch)) return false;

  FontEntry entry;
  entry.faceName = font.faceName;
  // The full name is shown only if it is no longer than the face name: "Sans Light" for the face
  // "Sans" is listed as "Sans". Sorting and the duplicate test work on this shown name.
  entry.displayName = font.fullName.size() <= font.faceName.size() ? font.fullName : font.faceName;
  entry.type = font.type;
  entry.fixedPitch = font.fixedPitch;

  // With fixed-pitch fonts first the array holds two sorted runs; otherwise one.
  const bool twoRuns = (style_ & kFontFixedPitchFirst) != 0;
  size_t pos = 0;
  // A variable-pitch font starts its search behind the fixed-pitch run. With "Fixed, Terminal,
  // Arial, Times", where the first two are fixed, "Helvetica" starts at 2, passes "Arial" and goes
  // in at 3.
  if (twoRuns && !entry.fixedPitch) {
    while (pos < entries_.size() && entries_[pos].fixedPitch) ++pos;
  }
  for (; pos < entries_.size(); ++pos) {
    const FontEntry& other = entries_[pos];
    // A fixed-pitch font that meets the first variable one has reached the end of its run and
    // belongs right here, whatever the names are.
    if (twoRuns && entry.fixedPitch && !other.fixedPitch) break;
    const int order = CompareNoCase(other.displayName, entry.displayName);
    // Names equal but for case count as duplicates and the first one stays. The search covers a
    // single run, so with two runs a fixed and a variable font may share a name.
    if (order == 0) return false;
    if (order > 0) break;
  }
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(pos), std::move(entry));
  return true;
}

void FontNameList::FillFromSystem() {
  entries_.clear();
  for (const QString& family : QFontDatabase::families()) {
    // Families the system marks as private are not meant to be offered to users.
    if (QFontDatabase::isPrivateFamily(family)) continue;
    EnumeratedFont font;
    font.faceName = family.toStdString();
    // The name a user sees: the family with its first style, unless that is the plain one.
    const QStringList styles = QFontDatabase::styles(family);
    static const QStringList plain = {"Regular", "Normal", "Book", "Roman", "Medium"};
    font.fullName = font.faceName;
    if (!styles.isEmpty() && !plain.contains(styles.first(), Qt::CaseInsensitive))
      font.fullName += " " + styles.first().toStdString();
    const bool scalable = QFontDatabase::isSmoothlyScalable(family) || QFontDatabase::isScalable(family);
    // Just these two types are assigned here, so fonts from the system never get the device glyph
    // in the combo.
    font.type = scalable ? TRUETYPE_FONTTYPE : RASTER_FONTTYPE;
    font.fixedPitch = QFontDatabase::isFixedPitch(family);
    // The result is ignored on purpose of the filter: a font that the style excludes, or a
    // duplicate, is simply not listed.
    Add(font);
  }
}

// Compares the face name exactly, case included, unlike the sorting in Add. The result is also the
// combo row, and -1 means not found.
int FontNameList::FindFace(const std::string& face) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].faceName == face) return static_cast<int>(i);
  return -1;
}

// ---- CFontNameCombo ----------------------------------------------------------------------------

class CFontNameCombo::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(CFontNameCombo* combo) : QStyledItemDelegate(combo), combo_(combo) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Fill stores the list index plus one. An item without data converts to 0, becomes row -1 and
    // is not painted.
    const int row = index.data(Qt::UserRole).toInt() - 1;
    const auto& entries = combo_->List().Entries();
    if (row < 0 || row >= static_cast<int>(entries.size()) || !(option.state & QStyle::State_Enabled)) return;
    const FontEntry& entry = entries[static_cast<size_t>(row)];
    const QPalette& palette = option.palette;
    painter->save();
    // The whole row first gets the base colour; the highlight is painted later over the text part
    // alone, so the glyph column stays unhighlighted.
    painter->fillRect(option.rect, palette.color(QPalette::Base));
    const QRect inner = option.rect.adjusted(1, 1, -1, -1);
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QColor back = selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base);
    const QColor fore = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    QFont font = combo_->font();
    if ((combo_->List().Style() & kFontBoldFixedPitch) && entry.fixedPitch) font.setWeight(QFont::Bold);
    painter->setFont(font);
    // The glyph covers pixels 3 to 16 of the inner area and the text starts at 20, which leaves a
    // small gap between them.
    QRect textRect = inner.adjusted(kNameIndent, 0, 0, 0);
    painter->fillRect(textRect, back);
    painter->setPen(fore);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      QString::fromStdString(entry.displayName));
    // Stays -1 for a font that is neither TrueType nor device, which then has an empty glyph
    // column. TrueType wins if both bits are set.
    int glyph = -1;
    if (entry.type & TRUETYPE_FONTTYPE) glyph = 0;
    else if (entry.type & DEVICE_FONTTYPE) glyph = 1;
    if (glyph >= 0) {
      const QImage& glyphs = Glyphs();
      if (!glyphs.isNull())
        painter->drawImage(QPoint(inner.left() + kGlyphIndent, inner.top() + (inner.height() - kGlyphHeight) / 2),
                           glyphs, QRect(glyph * kGlyphWidth, 0, kGlyphWidth, kGlyphHeight));
    }
    if (option.state & QStyle::State_HasFocus) {
      painter->setPen(QPen(palette.color(QPalette::Text), 1, Qt::DotLine));
      painter->setBrush(Qt::NoBrush);
      // An outline drawn with a one-pixel pen reaches one pixel beyond the rectangle's width and
      // height, so both are reduced to stay inside the row.
      painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Based on the application font, so rows have one height whether or not an entry is bold. The
    // 2 makes up for the one-pixel margin that paint takes off at top and bottom.
    size.setHeight(QFontMetrics(QApplication::font()).height() + 2);
    return size;
  }

 private:
  // The glyph strip with its magenta made transparent, made at the first drawing.
  const QImage& Glyphs() const {
    if (!glyphsLoaded_) {
      // Set before loading, so a picture that cannot be loaded is not tried again at every paint;
      // the null image is kept and paint skips the glyph.
      glyphsLoaded_ = true;
      QImage strip = vlmimg::LoadPictureResource("BITMAP", kFontGlyphsBitmap);
      if (!strip.isNull()) {
        // The format needs an alpha channel, as the value 0 written below means a fully
        // transparent pixel. The comparison masks alpha out and looks at the colour alone.
        strip = strip.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < strip.height(); ++y)
          for (int x = 0; x < strip.width(); ++x)
            if ((strip.pixel(x, y) & 0xFFFFFF) == 0xFF00FF) strip.setPixel(x, y, 0);
      }
      glyphs_ = strip;
    }
    return glyphs_;
  }

  CFontNameCombo* combo_;
  // Mutable because paint is const, yet fills this cache on first use.
  mutable bool glyphsLoaded_ = false;
  mutable QImage glyphs_;
};

CFontNameCombo::CFontNameCombo(QWidget* parent) : QComboBox(parent) { setItemDelegate(new Delegate(this)); }

CFontNameCombo::~CFontNameCombo() = default;

// With false, shows what list_ already holds. Rows follow the list order, and the Selected
// functions rely on this when they use the current row as a list index, so a changed list needs
// another Fill.
void CFontNameCombo::Fill(bool fromSystem) {
  if (fromSystem) list_.FillFromSystem();
  setUpdatesEnabled(false);
  clear();
  const auto& entries = list_.Entries();
  for (size_t i = 0; i < entries.size(); ++i)
    addItem(QString::fromStdString(entries[i].displayName), static_cast<int>(i + 1));
  // Qt selects the first item added to an empty combo; this takes that back, so nothing is chosen
  // until SelectFace or the user does it.
  setCurrentIndex(-1);
  setUpdatesEnabled(true);
}

// An unknown face gives -1, which clears the selection.
void CFontNameCombo::SelectFace(const std::string& face) { setCurrentIndex(list_.FindFace(face)); }

std::string CFontNameCombo::SelectedDisplayName() const {
  const int i = currentIndex();
  return i >= 0 && i < static_cast<int>(list_.Entries().size()) ? list_.Entries()[static_cast<size_t>(i)].displayName
                                                               : std::string();
}

std::string CFontNameCombo::SelectedFaceName() const {
  const int i = currentIndex();
  return i >= 0 && i < static_cast<int>(list_.Entries().size()) ? list_.Entries()[static_cast<size_t>(i)].faceName
                                                               : std::string();
}

int CFontNameCombo::SelectedCharset() const { return 1; }

DWORD CFontNameCombo::SelectedFontType() const {
  const int i = currentIndex();
  return i >= 0 && i < static_cast<int>(list_.Entries().size()) ? list_.Entries()[static_cast<size_t>(i)].type : 0;
}

// ---- CFontPickerDlg ----------------------------------------------------------------------------

CFontPickerDlg::CFontPickerDlg(QWidget* parent) : Dialog(IDD_FONT_PICKER, parent) {}

CFontPickerDlg::~CFontPickerDlg() = default;

// Splits at the first blank, so the face may contain blanks itself: "x-large DejaVu Sans" gives
// index 5 and "DejaVu Sans". When it returns false, sizeIndex_ and face_ keep their former values.
bool CFontPickerDlg::ParseFontValue(const char* value) {
  if (!value) return false;
  const std::string text(value);
  const size_t blank = text.find(' ');
  // Refuses a value without a blank and one that ends right after it, such as "small ", since no
  // face would remain.
  if (blank == std::string::npos || blank + 1 == text.size()) return false;
  const QString keyword = QString::fromStdString(text.substr(0, blank)).left(static_cast<int>(kMaxKeywordChars));
  for (int i = 0; i < kFontSizeCount; ++i) {
    if (keyword.compare(QLatin1String(kFontSizeKeywords[i]), Qt::CaseInsensitive) == 0) {
      sizeIndex_ = i;
      face_ = text.substr(blank + 1);
      return true;
    }
  }
  return false;
}

// The caller owns the returned text and must release it with free, as it comes from strdup. Null
// means that no size or no face is chosen.
char* CFontPickerDlg::FormatFontValue() const {
  if (sizeIndex_ < 0 || sizeIndex_ >= kFontSizeCount || face_.empty()) return nullptr;
  const std::string value = std::string(kFontSizeKeywords[sizeIndex_]) + " " + face_;
  return ::strdup(value.c_str());
}

void CFontPickerDlg::SetFonts(std::vector<EnumeratedFont> fonts) {
  fonts_ = std::move(fonts);
  // Kept apart from the vector, so that an empty list also counts as given and the system fonts
  // are not loaded in its place.
  fontsGiven_ = true;
}

void CFontPickerDlg::CreateControls() {
  SetWindowText(LoadString(kStrCaption));
  // The Qt parent owns the combo; fontCombo_ is a plain pointer to it.
  fontCombo_ = new CFontNameCombo(ControlParent());
  RegisterControl(IDC_FONT_NAME, fontCombo_);
  auto* sizes = AddControl<QComboBox>(IDC_FONT_SIZE);
  auto* preview = AddControl<QLabel>(IDC_FONT_PREVIEW, Text(kStrSample));
  preview->setAlignment(Qt::AlignCenter);
  preview->setFrameShape(QFrame::StyledPanel);
  preview->setMinimumSize(320, 72);
  auto* ok = AddControl<QPushButton>(IDOK, Text(IDS_BUTTON_BASE_OK));
  auto* cancel = AddControl<QPushButton>(IDCANCEL, Text(IDS_BUTTON_BASE_CANCEL));
  ok->setDefault(true);
  cancel->setAutoDefault(false);

  auto* fontLabel = new QLabel(Text(kStrFontLabel), ControlParent());
  fontLabel->setBuddy(fontCombo_);
  auto* sizeLabel = new QLabel(Text(kStrSizeLabel), ControlParent());
  sizeLabel->setBuddy(sizes);
  auto* grid = new QGridLayout;
  grid->addWidget(fontLabel, 0, 0);
  grid->addWidget(fontCombo_, 0, 1);
  grid->addWidget(sizeLabel, 1, 0);
  grid->addWidget(sizes, 1, 1);
  grid->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* outer = new QVBoxLayout(GetWidget());
  outer->addLayout(grid);
  outer->addWidget(preview, 1);
  outer->addLayout(buttons);

  OnNotifyCode(IDC_FONT_NAME, CBN_SELCHANGE, [this] { UpdatePreview(); });
  OnNotifyCode(IDC_FONT_SIZE, CBN_SELCHANGE, [this] { UpdatePreview(); });
}

BOOL CFontPickerDlg::OnInitDialog() {
  // The style has to be set before fonts go in, because Add filters and orders each font by the
  // style in force at that moment.
  fontCombo_->List().SetStyle(kFontPickerStyle);
  if (fontsGiven_) {
    fontCombo_->List().Clear();
    for (const EnumeratedFont& font : fonts_) fontCombo_->List().Add(font);
    fontCombo_->Fill(false);
  } else {
    fontCombo_->Fill(true);
  }
  if (auto* sizes = qobject_cast<QComboBox*>(GetDlgItem(IDC_FONT_SIZE))) {
    // The first addItem selects row 0, and the blocker keeps that from being reported as a
    // selection change.
    const QSignalBlocker quiet(sizes);
    for (const char* keyword : kFontSizeKeywords) sizes->addItem(QLatin1String(keyword));
  }
  // Comes after both lists are filled, because the exchange in DoDataExchange can only select rows
  // that exist.
  Dialog::OnInitDialog();
  ready_ = true;
  UpdatePreview();
  return TRUE;
}

void CFontPickerDlg::DoDataExchange(DataExchange& dx) {
  DDX_CBIndex(dx, IDC_FONT_SIZE, sizeIndex_);
  if (dx.saving()) {
    face_ = fontCombo_->SelectedDisplayName();
  } else {
    // Selecting the stored face is no user choice, so its change signal is held back. If the face
    // is not in the list, nothing is selected, and the next save leaves face_ empty.
    const QSignalBlocker quiet(fontCombo_);
    fontCombo_->SelectFace(face_);
  }
}

void CFontPickerDlg::UpdatePreview() {
  // Selection changes while the first data goes in are not choices yet.
  if (!ready_) return;
  // Each change goes into face_ and sizeIndex_ at once, so the preview below is drawn from the
  // current choice.
  UpdateData(TRUE);
  auto* preview = qobject_cast<QLabel*>(GetDlgItem(IDC_FONT_PREVIEW));
  if (!preview) return;
  // The cut applies to the preview font alone; face_ keeps its full length for FormatFontValue.
  QFont font(QString::fromStdString(CutUtf8(face_, kMaxFaceBytes)));
  // Qt accepts only pixel sizes above zero, hence the lower bound of 1.
  font.setPixelSize(std::max(1, FontPreviewPixelHeight(sizeIndex_, preview->logicalDpiY())));
  previewFont_ = font;
  preview->setFont(font);
  preview->update();
}

}  // namespace tarvik
