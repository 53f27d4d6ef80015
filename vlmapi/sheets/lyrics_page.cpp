/*
 * Moves one track's lyrics and the selected tracks' instrumental flag between the sheet's edit set
 * and two controls. OnInitDialog loads both and decides whether the lyrics can be edited; the
 * click handler and OnApply then go by the control's enabled state. A click changes only how the
 * lyrics look, and nothing reaches the edit set before OnApply.
 */
#include "sheets/lyrics_page.h"

#include <QCheckBox>
#include <QLabel>
#include <QTextDocument>
#include <QVBoxLayout>

#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/disc_prop_sheet.h"
#include "vlmapi/v_rich_edit_ctrl.h"
#include "sheets/long_text.h"

namespace vlmapi {

namespace {

// Room for a verse at a readable width.
constexpr int kLyricsMinChars = 64;
constexpr int kLyricsMinLines = 14;

}  // namespace

// The guard gets a callback instead of a state because the controls do not exist yet; EscapeState
// looks them up when it is called.
CLyricsPage::CLyricsPage(CDiscPropSheet& sheet)
    : CVPropertyPage(IDD_LYRICS_PAGE, IDS_LYRICS_CAPTION), sheet_(sheet), guard_(*this, [this] {
        return EscapeState();
      }) {
  OnCommandId(IDC_LYRICS_INSTRUMENTAL, [this] { OnInstrumentalClicked(); });
}

CLyricsPage::~CLyricsPage() = default;

// --- The page's face -----------------------------------------------------------------------------

void CLyricsPage::CreateControls() {
  QWidget* parent = ControlParent();
  auto* column = new QVBoxLayout(parent);
  auto* lyrics = AddControl<CVRichEditCtrl>(IDC_LYRICS_TEXT);
  const QFontMetrics metrics = lyrics->fontMetrics();
  lyrics->setMinimumSize(metrics.averageCharWidth() * kLyricsMinChars, metrics.lineSpacing() * kLyricsMinLines);
  auto* label = new QLabel(QString::fromStdString(plat::LoadString(IDS_LYRICS_TEXT_LABEL)), parent);
  label->setBuddy(lyrics);
  column->addWidget(label);
  column->addWidget(lyrics, 1);
  column->addSpacing(metrics.lineSpacing() / 2);
  auto* instrumental = AddControl<QCheckBox>(IDC_LYRICS_INSTRUMENTAL,
                                             QString::fromStdString(plat::LoadString(IDS_LYRICS_INSTRUMENTAL_LABEL)));
  column->addWidget(instrumental, 0, Qt::AlignLeft);
  QWidget::setTabOrder(lyrics, instrumental);
}

// Null while the control does not exist, which HasContent and EscapeState rely on.
CVRichEditCtrl* CLyricsPage::LyricsEdit() const { return dynamic_cast<CVRichEditCtrl*>(GetDlgItem(IDC_LYRICS_TEXT)); }

// A selection count of 0 passes as a single track; a missing edit set does not.
bool CLyricsPage::SingleTrack() const {
  const CDiscEditSet* set = sheet_.GetEditSet();
  return set && set->GetSelectionCount() <= 1;
}

// --- Loading -------------------------------------------------------------------------------------

plat::BOOL CLyricsPage::OnInitDialog() {
  guard_.Watch();
  CDiscEditSet* set = sheet_.GetEditSet();
  CVRichEditCtrl* lyrics = LyricsEdit();
  // The 2 comes back when the tracks differ, and OnApply hands the same 2 to SetInt.
  instrumental_ = set ? set->GetInt(kFieldInstrumental, 0, 2, nullptr) : 0;
  const bool several = set && (set->GetSelectionCount() > 1 || set->GetRecordCount() > 1);
  // Three states only where the tracks differ; the box shows the third until it is clicked.
  if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(IDC_LYRICS_INSTRUMENTAL)))
    box->setTristate(several && instrumental_ == 2);
  // Each track has lyrics of its own: with several selected there is nothing to show or write.
  lyrics->setEnabled(SingleTrack());
  // Stays empty with several tracks, so the disabled edit is loaded blank.
  std::string text;
  if (set && SingleTrack()) set->GetText(&text, kFieldLyrics, "");
  LoadLongText(lyrics, text);
  ShowReadOnly(SingleTrack() && instrumental_ != 0);
  UpdatePageData(plat::FALSE);
  return plat::TRUE;
}

void CLyricsPage::DoDataExchange(plat::DataExchange& dx) { plat::DDX_Check(dx, IDC_LYRICS_INSTRUMENTAL, instrumental_); }

// Starts from the page's palette each time, so leaving the read-only look needs no saved colour.
void CLyricsPage::ShowReadOnly(bool readOnly) {
  CVRichEditCtrl* lyrics = LyricsEdit();
  lyrics->setReadOnly(readOnly);
  // The page's own colours, with the button face behind an instrumental track's lyrics.
  QPalette palette = GetWidget()->palette();
  if (readOnly) {
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
      palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Button));
  }
  lyrics->setPalette(palette);
}

void CLyricsPage::OnInstrumentalClicked() {
  // Never clears the lyrics: they stay stored and show again once the box is cleared.
  if (!LyricsEdit()->isEnabled()) return;
  ShowReadOnly(IsDlgButtonChecked(IDC_LYRICS_INSTRUMENTAL) != 0);
}

// --- Apply ---------------------------------------------------------------------------------------

plat::BOOL CLyricsPage::OnApply() {
  // Must come first: it brings the box's state into instrumental_, which is written below.
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  CDiscEditSet* set = sheet_.GetEditSet();
  if (!set) return plat::TRUE;
  set->SetInt(kFieldInstrumental, instrumental_, 2);
  CVRichEditCtrl* lyrics = LyricsEdit();
  // A disabled edit is blank because several tracks are selected; storing it would replace their
  // lyrics with nothing.
  if (lyrics->isEnabled()) {
    set->SetText(kFieldLyrics, StoredLongText(lyrics).c_str());
    // EscapeState reads this flag, so applied lyrics stop counting as unsaved.
    lyrics->document()->setModified(false);
  }
  if (SingleTrack()) set->SetDirty(0);
  return plat::TRUE;
}

// --- State ---------------------------------------------------------------------------------------

plat::BOOL CLyricsPage::HasContent() {
  // Once the controls exist, what is on screen decides, applied or not. The box's third state is
  // not 1 and so does not count as content.
  if (CVRichEditCtrl* lyrics = LyricsEdit()) {
    const bool any = IsDlgButtonChecked(IDC_LYRICS_INSTRUMENTAL) == 1 || !lyrics->document()->isEmpty();
    return any ? plat::TRUE : plat::FALSE;
  }
  const CDiscEditSet* set = sheet_.GetEditSet();
  if (!set) return plat::FALSE;
  if (set->GetInt(kFieldInstrumental, 0, 2, nullptr) == 1) return plat::TRUE;
  std::string text;
  // Lyrics count only for a single track; with several, the flag alone can answer yes.
  return SingleTrack() && !set->GetText(&text, kFieldLyrics, "").empty() ? plat::TRUE : plat::FALSE;
}

// A page without controls has nothing to lose and answers clean.
EscapeTextState CLyricsPage::EscapeState() const {
  const CVRichEditCtrl* lyrics = LyricsEdit();
  return lyrics && lyrics->document()->isModified() ? EscapeTextState::kUnsaved : EscapeTextState::kClean;
}

}  // namespace vlmapi
