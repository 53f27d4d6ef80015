/*
 * Builds the comments page and moves its four texts between the controls and the sheet's edit set.
 * The two long texts go through LoadRichText and StoredLongText, while the two line edits travel
 * through keywords_ and reviewSource_ by way of DoDataExchange. Each long text has a flag that is
 * false while the marker stands there in grey; the change handler uses it to restore the normal
 * colour once. The line edits have no such flag, and RecolourMarker compares their text with the
 * marker again after each change. OnApply writes the values back and clears the modified state
 * that EscapeState reads.
 */
#include "sheets/comments_page.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>
#include <QVBoxLayout>
#include <limits>

#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/disc_prop_sheet.h"
#include "vlmapi/v_rich_edit_ctrl.h"
#include "sheets/long_text.h"

namespace vlmapi {

namespace {

// The review takes most of the page; the extended data a third of its height.
constexpr int kCommentsStretch = 3;
// With 3 parts to 1, the review gets three quarters of the height left over once the minimum sizes
// are met.
constexpr int kCddbStretch = 1;
// Room for a line of a review at a readable width, and a few lines of each text.
constexpr int kCommentsMinChars = 64;
constexpr int kCommentsMinLines = 8;
constexpr int kCddbMinLines = 3;

// The buddy makes the label's mnemonic key move the focus to the control it names.
QLabel* AddLabel(QWidget* parent, plat::UINT textId, QWidget* buddy) {
  auto* label = new QLabel(QString::fromStdString(plat::LoadString(textId)), parent);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

CCommentsPage::CCommentsPage(CDiscPropSheet& sheet)
    : CVPropertyPage(IDD_COMMENTS_PAGE, IDS_COMMENTS_CAPTION), sheet_(sheet), guard_(*this, [this] {
        return EscapeState();
      }) {
  // Each notice is bound to the colour flag of its own control, so the two long texts leave the
  // grey independently of each other.
  OnNotifyCode(IDC_COMMENTS_TEXT, plat::EN_CHANGE, [this] { OnRichTextChanged(IDC_COMMENTS_TEXT, commentsNormal_); });
  OnNotifyCode(IDC_COMMENTS_CDDB, plat::EN_CHANGE, [this] { OnRichTextChanged(IDC_COMMENTS_CDDB, cddbNormal_); });
}

CCommentsPage::~CCommentsPage() = default;

// --- The page's face -----------------------------------------------------------------------------

void CCommentsPage::CreateControls() {
  QWidget* parent = ControlParent();
  auto* column = new QVBoxLayout(parent);

  auto* comments = AddControl<CVRichEditCtrl>(IDC_COMMENTS_TEXT);
  // The review's font sets the measure for the whole page: minimum sizes and gaps are multiples of
  // its character width and line spacing.
  const QFontMetrics metrics = comments->fontMetrics();
  comments->setMinimumSize(metrics.averageCharWidth() * kCommentsMinChars, metrics.lineSpacing() * kCommentsMinLines);
  column->addWidget(AddLabel(parent, IDS_COMMENTS_TEXT_LABEL, comments));
  column->addWidget(comments, kCommentsStretch);

  auto* cddb = AddControl<CVRichEditCtrl>(IDC_COMMENTS_CDDB);
  cddb->setMinimumHeight(metrics.lineSpacing() * kCddbMinLines);
  column->addSpacing(metrics.lineSpacing() / 2);
  column->addWidget(AddLabel(parent, IDS_COMMENTS_CDDB_LABEL, cddb));
  column->addWidget(cddb, kCddbStretch);
  column->addSpacing(metrics.lineSpacing() / 2);

  auto* grid = new QGridLayout;
  grid->setColumnStretch(1, 1);
  auto* keywords = AddControl<QLineEdit>(IDC_COMMENTS_KEYWORDS);
  auto* source = AddControl<QLineEdit>(IDC_COMMENTS_REVIEW_SOURCE);
  grid->addWidget(AddLabel(parent, IDS_COMMENTS_KEYWORDS_LABEL, keywords), 0, 0);
  grid->addWidget(keywords, 0, 1);
  grid->addWidget(AddLabel(parent, IDS_COMMENTS_REVIEW_SOURCE_LABEL, source), 1, 0);
  grid->addWidget(source, 1, 1);
  column->addLayout(grid);

  // A keyword list may be longer than a line edit takes by default; it must come back whole.
  for (QLineEdit* edit : {keywords, source}) edit->setMaxLength(std::numeric_limits<int>::max());
  QWidget::setTabOrder(comments, cddb);
  QWidget::setTabOrder(cddb, keywords);
  QWidget::setTabOrder(keywords, source);
}

// Null until the controls exist, so callers have to check; HasContent relies on that to tell
// whether the page was built.
CVRichEditCtrl* CCommentsPage::CommentsEdit() const { return dynamic_cast<CVRichEditCtrl*>(GetDlgItem(IDC_COMMENTS_TEXT)); }
CVRichEditCtrl* CCommentsPage::CddbEdit() const { return dynamic_cast<CVRichEditCtrl*>(GetDlgItem(IDC_COMMENTS_CDDB)); }

// True when a text may stand for more than one source, either several records or several selected
// tracks. With a single source, a line edit that happens to read like the marker is the user's own
// text.
bool CCommentsPage::Several() const {
  const CDiscEditSet* set = sheet_.GetEditSet();
  return set && (set->GetSelectionCount() > 1 || set->GetRecordCount() > 1);
}

// --- Loading -------------------------------------------------------------------------------------

plat::BOOL CCommentsPage::OnInitDialog() {
  guard_.Watch();
  // Cleared first, so that without an edit set the line edits come up empty instead of showing the
  // values of an earlier load.
  keywords_.clear();
  reviewSource_.clear();
  if (CDiscEditSet* set = sheet_.GetEditSet()) {
    LoadRichText(IDC_COMMENTS_TEXT, kFieldComment, commentsNormal_);
    LoadRichText(IDC_COMMENTS_CDDB, kFieldCddbExtended, cddbNormal_);
    set->GetText(&keywords_, kFieldKeywords, "");
    set->GetText(&reviewSource_, kFieldReviewSource, "");
  }
  UpdatePageData(plat::FALSE);
  // The colour can be chosen only after the exchange has put the texts into the controls.
  RecolourMarker(IDC_COMMENTS_KEYWORDS);
  RecolourMarker(IDC_COMMENTS_REVIEW_SOURCE);
  return plat::TRUE;
}

// Needs an edit set, which OnInitDialog has checked. normalColour is the flag of the control given
// by id and is left false when the marker was loaded.
void CCommentsPage::LoadRichText(int id, plat::DWORD code, bool& normalColour) {
  auto* edit = dynamic_cast<CVRichEditCtrl*>(GetDlgItem(id));
  std::string stored;
  sheet_.GetEditSet()->GetText(&stored, code, "");
  const bool marker = stored == sheet_.GetEditSet()->GetMarker();
  // The text goes in while the state says normal, so that its own change notice leaves the grey
  // that follows alone.
  normalColour = true;
  // The marker goes in unconverted, because OnApply's text must equal it exactly to count as
  // unchanged. Any other text is first turned into its shown form.
  LoadLongText(edit, marker ? stored : LongText::ShownComment(stored));
  // Set after loading: from here on the next change notice is taken as the user's, and turns the
  // grey off.
  normalColour = !marker;
  SetGreyText(edit, marker);
}

void CCommentsPage::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_Text(dx, IDC_COMMENTS_KEYWORDS, keywords_);
  plat::DDX_Text(dx, IDC_COMMENTS_REVIEW_SOURCE, reviewSource_);
}

// --- Apply ---------------------------------------------------------------------------------------

plat::BOOL CCommentsPage::OnApply() {
  // Brings the line edits into keywords_ and reviewSource_, which are written below. If the
  // exchange fails, nothing has been stored yet.
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  CDiscEditSet* set = sheet_.GetEditSet();
  if (!set) return plat::TRUE;
  // The marker left as it was writes nothing (the edit set's rule).
  for (CVRichEditCtrl* edit : {CommentsEdit(), CddbEdit()}) {
    if (!edit) continue;
    const plat::DWORD code = edit == CommentsEdit() ? kFieldComment : kFieldCddbExtended;
    set->SetText(code, StoredLongText(edit).c_str());
    // What is in the control is now in the edit set, so Escape no longer has to ask about it.
    edit->document()->setModified(false);
  }
  set->SetText(kFieldKeywords, keywords_.c_str());
  set->SetText(kFieldReviewSource, reviewSource_.c_str());
  return plat::TRUE;
}

// --- State ---------------------------------------------------------------------------------------

plat::BOOL CCommentsPage::HasContent() {
  CVRichEditCtrl* comments = CommentsEdit();
  CVRichEditCtrl* cddb = CddbEdit();
  // Once the controls exist they are the truth, since they also hold what was typed but not yet
  // applied.
  if (comments && cddb) {
    // The documents answer without copying a long text, the tabs ask at every paint.
    const bool any = !comments->document()->isEmpty() || !cddb->document()->isEmpty() ||
                     !GetDlgItemText(IDC_COMMENTS_KEYWORDS).empty() ||
                     !GetDlgItemText(IDC_COMMENTS_REVIEW_SOURCE).empty();
    return any ? plat::TRUE : plat::FALSE;
  }
  const CDiscEditSet* set = sheet_.GetEditSet();
  if (!set) return plat::FALSE;
  std::string text;
  for (plat::DWORD code : {kFieldComment, kFieldCddbExtended, kFieldKeywords, kFieldReviewSource})
    if (!set->GetText(&text, code, "").empty()) return plat::TRUE;
  return plat::FALSE;
}

// Looks at the two long texts alone; a changed keyword or source line does not make the state
// unsaved.
EscapeTextState CCommentsPage::EscapeState() const {
  for (const CVRichEditCtrl* edit : {CommentsEdit(), CddbEdit()})
    if (edit && edit->document()->isModified()) return EscapeTextState::kUnsaved;
  return EscapeTextState::kClean;
}

// --- The marker's colour -------------------------------------------------------------------------

void CCommentsPage::SetGreyText(QWidget* control, bool grey) {
  if (!control) return;
  // From the page's colours, not the control's own, which may be grey from before.
  QPalette palette = GetWidget()->palette();
  if (grey) {
    // The disabled text colour is borrowed for both enabled states, so the text looks grey while
    // the control stays editable.
    const QColor colour = palette.color(QPalette::Disabled, QPalette::Text);
    palette.setColor(QPalette::Active, QPalette::Text, colour);
    palette.setColor(QPalette::Inactive, QPalette::Text, colour);
  }
  control->setPalette(palette);
}

void CCommentsPage::OnRichTextChanged(int id, bool& normalColour) {
  // The user's own text is shown normally as soon as it replaces the marker.
  if (normalColour) return;
  normalColour = true;
  SetGreyText(GetDlgItem(id), false);
}

plat::BOOL CCommentsPage::OnFieldChanged(QWidget*, plat::UINT controlId) {
  RecolourMarker(static_cast<int>(controlId));
  // The answer depends on the number of records or tracks alone, not on which control changed.
  return Several() ? plat::TRUE : plat::FALSE;
}

void CCommentsPage::RecolourMarker(int id) {
  // OnFieldChanged passes on the id of whichever control changed. The rich edits keep their colour
  // through their own flags and must not be touched here.
  if (id != IDC_COMMENTS_KEYWORDS && id != IDC_COMMENTS_REVIEW_SOURCE) return;
  const CDiscEditSet* set = sheet_.GetEditSet();
  auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id));
  if (!set || !edit) return;
  SetGreyText(edit, Several() && edit->text().toStdString() == set->GetMarker());
}

}  // namespace vlmapi
