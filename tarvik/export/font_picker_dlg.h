#pragma once
// The font picker of the style values: a font value is a CSS size keyword, one blank and a face
// name ("small Verdana"). The dialog offers the installed scalable fonts, the seven size keywords
// and a sample drawn in the chosen face and size.
//
// The list's rules (which fonts are listed, under which name, in which order) live in
// FontNameList, fed by the font database or by a test; CFontNameCombo shows such a list.
#include <QComboBox>
#include <QFont>
#include <memory>
#include <string>
#include <vector>

#include "plat/types.h"
#include "plat/ui/dialog.h"

namespace tarvik {

inline constexpr int IDD_FONT_PICKER = 617;
inline constexpr int IDC_FONT_NAME = 2452;
inline constexpr int IDC_FONT_SIZE = 2559;
inline constexpr int IDC_FONT_PREVIEW = 2560;

inline constexpr int kFontSizeCount = 7;
// The CSS size keywords by size index.
extern const char* const kFontSizeKeywords[kFontSizeCount];
// The sample's size in points: 7 + 2 x index, 5 for no size (-1).
int FontPreviewPoints(int sizeIndex);
// The sample's pixel height at a vertical resolution: (points x dpi + 36) / 72, whole pixels.
int FontPreviewPixelHeight(int sizeIndex, int dpiY);

// Font types.
inline constexpr plat::DWORD RASTER_FONTTYPE = 0x1;
inline constexpr plat::DWORD DEVICE_FONTTYPE = 0x2;
inline constexpr plat::DWORD TRUETYPE_FONTTYPE = 0x4;

// Which fonts a list takes and how it orders them.
inline constexpr plat::DWORD kFontListTrueType = 0x1;
inline constexpr plat::DWORD kFontListRaster = 0x2;
inline constexpr plat::DWORD kFontListDevice = 0x4;
inline constexpr plat::DWORD kFontListVariablePitch = 0x10;
inline constexpr plat::DWORD kFontListFixedPitch = 0x20;
inline constexpr plat::DWORD kFontBoldFixedPitch = 0x100;
inline constexpr plat::DWORD kFontFixedPitchFirst = 0x200;
inline constexpr plat::DWORD kFontListDefaultStyle = 0x337;
// The picker's own list: scalable fonts of both pitches, alphabetical.
inline constexpr plat::DWORD kFontPickerStyle = 0x31;

// One font family as the font database reports it.
struct EnumeratedFont {
  std::string fullName;  // family and style, as a user sees it
  std::string faceName;  // the family
  plat::DWORD type = TRUETYPE_FONTTYPE;
  bool fixedPitch = false;
};

struct FontEntry {
  std::string faceName;
  std::string displayName;
  plat::DWORD type = 0;
  bool fixedPitch = false;
};

class FontNameList {
 public:
  explicit FontNameList(plat::DWORD style = kFontListDefaultStyle) : style_(style) {}
  void SetStyle(plat::DWORD style) { style_ = style; }
  plat::DWORD Style() const { return style_; }
  void Clear() { entries_.clear(); }
  // Applies the type and pitch filters and puts the font at its place; a name that is already
  // listed (without regard to case) is not added again. False when the font was not taken.
  bool Add(const EnumeratedFont& font);
  // Every family of the font database.
  void FillFromSystem();
  const std::vector<FontEntry>& Entries() const { return entries_; }
  // Index of the entry whose face equals `face` exactly, or -1.
  int FindFace(const std::string& face) const;

 private:
  plat::DWORD style_;
  std::vector<FontEntry> entries_;
};

// The owner-drawn combo of font names: item i shows entry i, with a glyph for the font type.
class CFontNameCombo : public QComboBox {
 public:
  explicit CFontNameCombo(QWidget* parent = nullptr);
  ~CFontNameCombo() override;
  FontNameList& List() { return list_; }
  const FontNameList& List() const { return list_; }
  // Lists the system's fonts (or the list as it stands, with fromSystem false).
  void Fill(bool fromSystem = true);
  // Selects the entry whose face equals `face` exactly; none otherwise.
  void SelectFace(const std::string& face);
  std::string SelectedDisplayName() const;
  std::string SelectedFaceName() const;
  int SelectedCharset() const;       // 1 (the default set) when nothing is selected
  plat::DWORD SelectedFontType() const;  // 0 when nothing is selected

 private:
  FontNameList list_;
  class Delegate;
};

class CFontPickerDlg : public plat::Dialog {
 public:
  explicit CFontPickerDlg(QWidget* parent = nullptr);
  ~CFontPickerDlg() override;

  // Takes a value's size and face; false (nothing changed) for a malformed value.
  bool ParseFontValue(const char* value);
  // The value of the current choice as a new malloc'd text, or null without a size or a face.
  char* FormatFontValue() const;

  int SizeIndex() const { return sizeIndex_; }
  const std::string& Face() const { return face_; }
  // The sample's font as last made (for tests and pictures).
  const QFont& PreviewFont() const { return previewFont_; }
  // Replaces the system's fonts (tests, pictures): the dialog lists these instead.
  void SetFonts(std::vector<EnumeratedFont> fonts);

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;

 private:
  void UpdatePreview();

  std::string face_;
  int sizeIndex_ = -1;
  QFont previewFont_;
  bool fontsGiven_ = false;
  bool ready_ = false;  // the controls hold their first data
  std::vector<EnumeratedFont> fonts_;
  CFontNameCombo* fontCombo_ = nullptr;
};

}  // namespace tarvik
