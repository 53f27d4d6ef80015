#pragma once
// The dialog that explains a failed operation: a "Details" tab with a two-column list of named
// values (the operation, the disc, the error text of the result code) above a pane that shows the
// chosen row whole, wrapped to the pane's width, and, when the caller gives one, a "Transcript"
// tab with the full text of a network conversation. It is resizable with a size grip and never
// shrinks below its starting size.
//
// Use: construct, add rows (shown in the order added), optionally set the transcript, DoModal.
//
// ResultDetailsModel holds everything the dialog shows and the numbers of its layout; the dialog
// is a thin view over it. Tests and scripted runs install a responder (SetResultDetailsResponder)
// that receives the model in place of the modal run, the way message boxes are answered.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/types.h"
#include "plat/ui/dialog.h"
#include "vlmapi/export.h"
#include "vlmimg/ui_types.h"

namespace vlmapi {

// Ids of the dialog's layout, its texts and its picture in the language library.
inline constexpr plat::UINT kResultDetailsTemplate = 540;
inline constexpr int kResultDetailsTabsId = 2273;
inline constexpr int kResultDetailsListId = 2274;
inline constexpr int kResultDetailsTranscriptId = 2275;
inline constexpr int kResultDetailsCloseId = 2276;
inline constexpr int kResultDetailsRowTextId = 2277;  // the pane under the list
inline constexpr int kResultDetailsMarginRefId = 2315;  // only marks the margins of the layout
inline constexpr plat::UINT kDetailsTabText = 5021;
inline constexpr plat::UINT kTranscriptTabText = 5022;
inline constexpr plat::UINT kNameColumnText = 5023;
inline constexpr plat::UINT kValueColumnText = 5024;
inline constexpr plat::UINT kRowIconBitmap = 62;

struct DetailRow {
  std::string name;
  std::string value;
};

class VLMAPI_API ResultDetailsModel {
 public:
  // Appends a row; the value is cut at its first CR or LF (null texts count as empty).
  void AddRow(const char* name, const char* value);
  // A row whose value is the error text of a result code (an HRESULT or a Win32, WinINet or
  // sockets error number). `about`, when given, is the file or folder the code is about: a code
  // that says it was not found names it (GetErrorTextAbout).
  void AddResultRow(const char* name, plat::HRESULT code, const char* about = nullptr);
  // Stores the text (null: empty) and makes the transcript tab exist.
  void SetTranscript(const char* text);

  const std::vector<DetailRow>& Rows() const { return rows_; }
  const std::string& Transcript() const { return transcript_; }
  bool HasTranscript() const { return hasTranscript_; }
  // 1 (details) or 2 (details and transcript).
  int TabCount() const { return hasTranscript_ ? 2 : 1; }

  // A row's whole text as the pane under the list shows it: its name, then its value on a line of
  // its own (the value alone for a row without a name). Empty for a row that does not exist.
  std::string WholeText(int row) const;
  // The row the dialog chooses when it opens, from the width each row needs in the list and the
  // width the list shows: the first row the list cuts off, so that the pane shows it whole at
  // once; else the first row. -1 without rows.
  static int StartingRow(const std::vector<int>& rowWidths, int shownWidth);

  // The value column's text of a row as a list supplies it into a caller's buffer: at most
  // size - 1 bytes, never cutting a UTF-8 character, always NUL-terminated (nothing for size 0).
  // Answers the bytes copied.
  static std::size_t CopyValue(const std::string& value, char* buffer, std::size_t size);

 private:
  std::vector<DetailRow> rows_;
  std::string transcript_;
  bool hasTranscript_ = false;
};

// Margins and the size grip: the margins are those of the margin reference control, each raised
// to at least (grip + 1) / 2 + 1 so that the grip fits in the corner they leave.
struct ResultDetailsMetrics {
  int marginX = 0;
  int marginY = 0;
  int gripSize = 0;
};
VLMAPI_API ResultDetailsMetrics ComputeResultDetailsMetrics(int refLeft, int refTop, int textHeight);

// Where the controls go for a client size. The tab control keeps its top and fills the rest
// inside the margins; its pages keep a margin inside its display area; the close button keeps its
// size and top and sits a margin from the right edge.
struct ResultDetailsPlacement {
  vlmimg::RECT tabs;
  vlmimg::RECT close;
  vlmimg::RECT grip;  // empty when a margin is 0 (no grip drawn)
};
VLMAPI_API ResultDetailsPlacement PlaceResultDetails(const ResultDetailsMetrics& metrics, int clientWidth,
                                                     int clientHeight, int tabsTop, int closeWidth,
                                                     int closeHeight, int closeTop);
// The grip answers "bottom right" inside the corner rectangle of (2 mx - 1) x (2 my - 1) pixels.
VLMAPI_API bool ResultDetailsGripHit(const ResultDetailsMetrics& metrics, int x, int y, int clientWidth,
                                     int clientHeight);

// Answers a details dialog in place of the user: DoModal hands the responder the model and
// returns its answer. Process-wide; returns the previous responder; an empty function restores
// the real dialog.
using ResultDetailsResponder = std::function<int(const ResultDetailsModel& model)>;
VLMAPI_API ResultDetailsResponder SetResultDetailsResponder(ResultDetailsResponder responder);

class VLMAPI_API CResultDetailsDlg : public plat::Dialog {
 public:
  explicit CResultDetailsDlg(QWidget* parent = nullptr);
  ~CResultDetailsDlg() override;

  void AddRow(const char* name, const char* value) { model_.AddRow(name, value); }
  void AddResultRow(const char* name, plat::HRESULT code, const char* about = nullptr) {
    model_.AddResultRow(name, code, about);
  }
  void SetTranscript(const char* text) { model_.SetTranscript(text); }
  const ResultDetailsModel& Model() const { return model_; }

  // IDCANCEL when closed (or the responder's answer).
  plat::INT_PTR DoModal() override;

  // While the dialog runs: the metrics of its layout and its starting (minimum) size.
  const ResultDetailsMetrics& Metrics() const { return metrics_; }
  int MinimumWidth() const { return minWidth_; }
  int MinimumHeight() const { return minHeight_; }

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override {}

 private:
  void Relayout();
  void ShowTab(int tab);
  void SizeColumns(bool placeNames = false);
  void ChooseStartingRow();
  void ShowChosenRow();
  void FitRowText();

  ResultDetailsModel model_;
  ResultDetailsMetrics metrics_;
  int minWidth_ = 0;
  int minHeight_ = 0;
  struct View;
  std::unique_ptr<View> view_;
};

}  // namespace vlmapi
