// The credits page: two labelled credit lists one above the other.
#include "credits_page.h"

#include <QLabel>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include "plat/resources/resources.h"
#include "sheets/edited_now.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/disc_prop_sheet.h"

namespace vlmapi {

namespace {

// Fixed layout: two lists of equal height, wide enough for a name, a role and a track range.
constexpr int kListWidth = 440;
constexpr int kListHeight = 150;

}  // namespace

// Both lists keep working on the same sheet and differ only in the field they edit and the role
// group they are given.
CCreditsPage::CCreditsPage(plat::UINT captionId, plat::UINT label1Id, plat::DWORD code1, int group1,
                           plat::UINT label2Id, plat::DWORD code2, int group2, CDiscPropSheet* sheet)
    : CVPropertyPage(kTemplateId, captionId),
      list1_(sheet, code1, group1),
      list2_(sheet, code2, group2),
      sheet_(sheet),
      label1Id_(label1Id),
      label2Id_(label2Id) {}

CCreditsPage::~CCreditsPage() = default;

std::unique_ptr<CCreditsPage> CCreditsPage::MakeAuthorsPage(CDiscPropSheet& sheet) {
  return std::make_unique<CCreditsPage>(IDS_CREDITS_PAGE_AUTHORS, IDS_CREDITS_LABEL_AUTHORS, kFieldAuthorCredits, 2,
                                        IDS_CREDITS_LABEL_PRODUCTION, kFieldProductionCredits, 1, &sheet);
}

// Musicians and guests are separate fields but share role group 3, unlike the two lists of the
// authors page.
std::unique_ptr<CCreditsPage> CCreditsPage::MakeMusiciansPage(CDiscPropSheet& sheet) {
  return std::make_unique<CCreditsPage>(IDS_CREDITS_PAGE_MUSICIANS, IDS_CREDITS_LABEL_MUSICIANS,
                                        kFieldMusicianCredits, 3, IDS_CREDITS_LABEL_GUESTS, kFieldGuestMusicians, 3,
                                        &sheet);
}

void CCreditsPage::CreateControls() {
  auto* layout = new QVBoxLayout(ControlParent());
  auto addList = [&](int labelId, int listId) {
    auto* label = AddControl<QLabel>(labelId);
    auto* tree = AddControl<QTreeView>(listId);
    tree->setFixedSize(kListWidth, kListHeight);
    label->setBuddy(tree);
    layout->addWidget(label);
    layout->addWidget(tree);
  };
  addList(IDC_CREDITS_LABEL1, IDC_CREDITS_LIST1);
  layout->addSpacing(8);
  addList(IDC_CREDITS_LABEL2, IDC_CREDITS_LIST2);
  layout->addStretch(1);
}

// The captions come from the ids given to the constructor, as one page class serves both pages.
// They are set again on each exchange, whichever way it runs.
void CCreditsPage::DoDataExchange(plat::DataExchange& dx) {
  CVPropertyPage::DoDataExchange(dx);
  SetDlgItemText(IDC_CREDITS_LABEL1, plat::LoadString(label1Id_));
  SetDlgItemText(IDC_CREDITS_LABEL2, plat::LoadString(label2Id_));
}

plat::BOOL CCreditsPage::OnInitDialog() {
  const plat::BOOL result = CVPropertyPage::OnInitDialog();
  // The pairs hold pointers, so Load works on the page's own lists and not on copies.
  for (auto [list, id] : {std::pair{&list1_, IDC_CREDITS_LIST1}, std::pair{&list2_, IDC_CREDITS_LIST2}}) {
    auto* tree = static_cast<QTreeView*>(GetDlgItem(id));
    const int scrollBar = tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
    // The columns get the width inside the frame on both sides: with a frame of 1 that is 440 - 2
    // = 438.
    list->Load(tree, this, kListWidth - 2 * tree->frameWidth(), scrollBar);
  }
  return result;
}

// Reading the lists on every call would be wasteful, so readFor_ remembers the records and tracks
// they were last read for and Load runs again only when those change. Once the page exists this
// step is skipped and the lists answer with the rows they hold, edits included.
plat::BOOL CCreditsPage::HasContent() {
  // Before the page is made the tab still tells what the records hold.
  const CDiscEditSet* set = sheet_ ? sheet_->GetEditSet() : nullptr;
  if (!IsCreated() && set) {
    std::vector<plat::DWORD> now = EditedNow(*set);
    if (now != readFor_) {
      list1_.Load();
      list2_.Load();
      readFor_ = std::move(now);
    }
  }
  return list1_.HasCredits() || list2_.HasCredits() ? plat::TRUE : plat::FALSE;
}

// Both lists renumber their rows before the base class activates the page.
plat::BOOL CCreditsPage::OnSetActive() {
  // The tracks page may have put the tracks in another order meanwhile.
  list1_.FollowTrackOrder();
  list2_.FollowTrackOrder();
  return CVPropertyPage::OnSetActive();
}

// Each list decides for itself in Save whether it has anything to write, and Save reports TRUE
// even for a field it cannot write. The results are therefore ignored and this page does not hold
// up an apply.
plat::BOOL CCreditsPage::OnApply() {
  list1_.Save();
  list2_.Save();
  return plat::TRUE;
}

}  // namespace vlmapi
