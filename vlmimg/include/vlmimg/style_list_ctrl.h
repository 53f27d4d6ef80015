#pragma once
// A template's style model as a two-column property list: captions indented by depth on the
// left, values on the right, changed in place (check boxes, colour swatches with the colour
// chooser, font samples with a font chooser of the derived class, a number edit, a drop-down of
// fields). Every change goes into the tree at once and is announced through OnStyleChanged.
// The rows, rules and edits live here; attached to a QTreeView the list shows and edits them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vlmimg/draw_helpers.h"
#include "vlmimg/export.h"
#include "vlmimg/style_model.h"
#include "vlmimg/ui_types.h"

class QTreeView;

namespace vlmimg {

// The message the parent gets after a change (wParam and lParam 0).
inline constexpr UINT VLM_MSG_STYLE_CHANGED = 0x8218;

struct StyleFieldEntry {
  std::string name;
  std::string caption;
};

// A font text's preview: size in points (0: none given) and face.
struct StyleFontSpec {
  unsigned points = 0;
  std::string face;
};
// "12pt/15pt Face" or a CSS size keyword and a face ("small Verdana"); nothing otherwise.
VLMIMG_API std::optional<StyleFontSpec> ParseStyleFontText(const char* text);
// The face at the end of a font text: a quoted one ("M+ 1p", with \" and \\ escaped) whole, as
// a style sheet reads it; else a bare face of letters, digits, blanks, "_", "-", "+", "." and
// non-ASCII characters up to the first other character (values written before faces were quoted
// hold the face bare). Nothing when there is no face or a quote is not closed.
VLMIMG_API std::optional<std::string> ReadStyleFontFace(const char* text);
// A face as a font text holds it: bare when a style sheet reads it as it is (words of letters,
// digits and "_" that do not start with a digit), else quoted with \ and " escaped; control
// characters are dropped.
VLMIMG_API std::string QuoteStyleFontFace(const std::string& face);
// The font height in pixels for a size in points at a vertical resolution.
VLMIMG_API int StyleFontPixelHeight(unsigned points, int dpiY);

class VLMIMG_API CStyleListCtrl {
 public:
  struct Row {
    StyleNode* node = nullptr;
    int indent = 0;
  };
  enum class EditAction { None, Beep, Toggled, NumberEditor, ColourChosen, FontChosen, FieldEditor };
  static constexpr int kCheckSize = 13;  // SM_CXMENUCHECK and SM_CYMENUCHECK
  static constexpr int kValueColumnReserve = 79;

  CStyleListCtrl();
  virtual ~CStyleListCtrl();
  CStyleListCtrl(const CStyleListCtrl&) = delete;
  CStyleListCtrl& operator=(const CStyleListCtrl&) = delete;

  void SetModel(StyleNode* firstTopLevel);
  StyleNode* GetModel() const { return model_; }
  void ResetToDefaults();
  void SetFieldTable(std::vector<StyleFieldEntry> fields);
  const std::vector<StyleFieldEntry>& FieldTable() const { return fields_; }

  const std::vector<Row>& Rows() const { return rows_; }
  bool IsNodeEnabled(const StyleNode* node) const;
  // 1-based row of the field table named by a field node's text (case-insensitive), cached in the
  // node; -1 when none.
  int FieldIndex(StyleNode* node) const;
  // What the value cell shows as text: the number, the field's caption, or the font text when it
  // makes no font; empty for the others.
  std::string ValueText(StyleNode* node) const;
  // The check box of a bool row centred in its value cell.
  static RECT CheckBoxRect(const RECT& valueCell);
  // The first 16 distinct colours of the model in tree order, the rest white.
  std::vector<COLORREF> CustomColours() const;

  // Starts an edit of a row; x, y is the click in the value cell's coordinates space of the list
  // (-1, -1 from the keyboard), valueCell that cell's rectangle.
  EditAction BeginEdit(int row, int x, int y, const RECT& valueCell);
  // The in-place editors' results: stored when they differ, then announced.
  void StoreNumber(int row, const std::string& text);
  void StoreField(int row, int fieldRow);
  int EditedRow() const { return editedRow_; }
  void EndInPlaceEdit() { editedRow_ = -1; }

  // The font chooser of the derived class: a new malloc'd text or null when cancelled.
  virtual char* ChooseFontText(const char* current) = 0;
  // The colour chooser (the colour dialog by default): the chosen colour or nothing.
  virtual std::optional<COLORREF> ChooseColour(COLORREF initial, const std::vector<COLORREF>& custom);
  // After every stored change.
  virtual void OnStyleChanged();

  // Shows and edits the model in a dialog's tree view (not owned).
  void Attach(QTreeView* view);
  void Detach();
  QTreeView* GetView() const;
  // Paints one row (the view's delegate calls it; tests paint into images).
  void DrawRow(QPainter* painter, int row, const RECT& rowRect, int captionWidth, UINT itemState, bool focused);

 private:
  void Rebuild();
  void RefreshView();
  void Announce();

  StyleNode* model_ = nullptr;
  std::vector<Row> rows_;
  std::vector<StyleFieldEntry> fields_;
  int editedRow_ = -1;
  CHandCursor hand_;
  struct View;
  friend struct View;
  std::unique_ptr<View> view_;
};

}  // namespace vlmimg
