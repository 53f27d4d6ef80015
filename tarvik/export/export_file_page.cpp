// The export-to-file page: texts by mode, the path checks of Next and the page-state message.
#include "export/export_file_page.h"

#include <glob.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/catalog_server_app.h"
#include "plat/guard.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"
#include "vlmimg/draw_helpers.h"
#include "vlmimg/host_app.h"
#include "vlmimg/path_history_combo.h"

using namespace plat;

namespace tarvik {
namespace {

// Asks for one path on a wizard page, checks it when Next is pressed and keeps the accepted result
// in targetPath_. The mode flags pick the label texts, the visibility of the check box and the
// kind of check. OnInitDialog builds the history combo; a path chosen there comes back as a posted
// message that recomputes the page-state flags, as does each activation of the page. OnWizardNext
// pulls in the check box, runs CheckExportFileTarget on the combo text and stores path, option and
// history only if that check agrees.
constexpr UINT kStrFolderHeading = 5484, kStrFolderExplanation = 5485;
constexpr UINT kStrFileHeading = 5486, kStrFileExplanation = 5487;
constexpr UINT kStrReadAltHeading = 5475, kStrReadAltExplanation = 5476;
constexpr UINT kStrReadHeading = 5490, kStrReadExplanation = 5491;
constexpr UINT kStrFolderCaption = 5495, kStrFileCaption = 5496;
constexpr UINT kStrFileNotFound = 5467, kStrNoImportMatch = 5477;
constexpr UINT kStrCreateFolder = 5492, kStrNotAFolder = 5493, kStrCannotCreate = 5494;
constexpr UINT kStrTargetIsFolder = 5497;
constexpr UINT kStrBrowse = 8100, kStrUnixText = 8101;

std::string Message(UINT id, const std::string& path) { return FormatPlaceholders(LoadString(id), {path}); }

// Follows symbolic links, so a link to a folder counts as a folder. A path that cannot be examined
// counts as no folder.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Looks at the link itself, so a dangling symbolic link exists here although IsFolder denies it.
// In folder mode such a path gets the not-a-folder message instead of an offer to create it.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// One trailing separator goes ("\" as typed on the other system, "/" here), never the root.
std::string StripOneTrailingSeparator(std::string path) {
  // "/out/" becomes "/out" and "/out//" becomes "/out/"; the size test leaves a lone "/" alone.
  if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

// Some match of the pattern that is not a folder (wildcards allowed).
bool MatchesAFile(const std::string& pattern) {
  // Zeroed so that globfree has a valid structure to work on even when glob finds nothing or
  // fails.
  glob_t found{};
  bool any = false;
  if (::glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found) == 0) {
    // The order of matches is irrelevant because the first one that is not a folder settles the
    // answer. A pattern matching folders alone gives false.
    for (size_t i = 0; i < found.gl_pathc && !any; ++i) any = !IsFolder(found.gl_pathv[i]);
  }
  ::globfree(&found);
  return any;
}

}  // namespace

ExportFileTexts ExportFileTextsForMode(DWORD mode) {
  const UINT caption = (mode & kExportFileFolder) ? kStrFolderCaption : kStrFileCaption;
  // The write flag outranks the alternate wording: mode 0x3 gets the file heading for writing,
  // while 0x2 gets the alternate one for reading.
  if (mode & kExportFileWrite) {
    if (mode & kExportFileFolder) return {kStrFolderHeading, kStrFolderExplanation, kStrFolderCaption};
    return {kStrFileHeading, kStrFileExplanation, kStrFileCaption};
  }
  if (mode & kExportFileAltWording) return {kStrReadAltHeading, kStrReadAltExplanation, caption};
  return {kStrReadHeading, kStrReadExplanation, caption};
}

bool ShowsUnixTextOption(DWORD mode) {
  // Comparing with the full mask demands both bits: mode 0x9 shows the option, 0x8 or 0x1 alone
  // does not.
  const DWORD both = kExportFileWrite | kExportFileUnixOption;
  return (mode & both) == both;
}

DWORD ExportFilePageState(bool pathTyped, DWORD hostFlags) {
  return PageStateButtons(pathTyped, (hostFlags & kHostFlagNoPageBefore) == 0);
}

ExportFileDecision CheckExportFileTarget(DWORD mode, const std::string& typed, QWidget* parent) {
  // goOn starts out false, so each early return below refuses to move on, though path is already
  // filled in.
  ExportFileDecision decision;
  decision.path = typed;
  // The folder flag is tested before the write flag, so modes 0x4 and 0x5 go through the same
  // checks, creation included.
  if (mode & kExportFileFolder) {
    decision.path = StripOneTrailingSeparator(typed);
    const std::string& path = decision.path;
    if (!Exists(path)) {
      // Anything but OK returns without a further message; the user stays on the page and can edit
      // the path.
      if (MessageBox(parent, Message(kStrCreateFolder, path), {}, MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return decision;
      // Creates just the last component: for "/a/b" with "/a" absent the call fails and the
      // message below appears. The process umask reduces the 0777 permissions.
      if (::mkdir(path.c_str(), 0777) != 0) {
        MessageBox(parent, Message(kStrCannotCreate, path), {}, MB_OK | MB_ICONEXCLAMATION);
        return decision;
      }
    } else if (!IsFolder(path)) {
      MessageBox(parent, Message(kStrNotAFolder, path), {}, MB_OK | MB_ICONEXCLAMATION);
      return decision;
    }
  } else if (!(mode & kExportFileWrite)) {
    if (!MatchesAFile(typed)) {
      const UINT id = (mode & kExportFileAltWording) ? kStrNoImportMatch : kStrFileNotFound;
      MessageBox(parent, Message(id, typed), {}, MB_OK | MB_ICONEXCLAMATION);
      return decision;
    }
  } else if (IsFolder(typed)) {
    // An existing file is fine (whoever writes it replaces it); a folder never is.
    MessageBox(parent, Message(kStrTargetIsFolder, typed), {}, MB_OK | MB_ICONEXCLAMATION);
    return decision;
  }
  decision.goOn = true;
  return decision;
}

// ---- The page -----------------------------------------------------------------------------------

// The history combo; a chosen path makes the page recompute its buttons once the combo is done.
class CExportFilePage::PathCombo : public vlmimg::CPathHistoryCombo {
 public:
  PathCombo(CExportFilePage* page, UINT filterId, const char* defaultExt, const char* section, DWORD mode)
      : CPathHistoryCombo(page->GetWidget(), kPathComboId, kBrowseId, filterId, defaultExt, section, "Path", mode),
        page_(page) {}
  void OnPathChosen() override { page_->PostMessage(kPathChosenMessage); }

 private:
  // Not owned: the page holds this combo in combo_ and therefore outlives it.
  CExportFilePage* page_;
};

namespace {
// The path histories live in the host application's profile, under the library's profile name.
template <class F>
void WithHostProfile(F&& body) {
  if (vlmimg::IHostApp* app = vlmimg::GetRegisteredHostApp()) {
    // The object must stay in scope around body(), which needs the changed profile name while it
    // reads or writes the history.
    ScopedProfileName name(app->Profile(), "Tarvik");
    body();
  } else {
    body();
  }
}
}  // namespace

// The null tests matter because building a std::string from a null pointer is undefined.
CExportFilePage::CExportFilePage(CCatalogPluginBase* plugin, const char* section, const char* initialPath,
                                 UINT filterId, const char* defaultExt, DWORD mode, UINT titleId)
    : CIEPropertyPage(kTemplateId),
      plugin_(plugin),
      section_(section ? section : ""),
      initialPath_(initialPath ? initialPath : ""),
      filterId_(filterId),
      defaultExt_(defaultExt ? defaultExt : ""),
      mode_(mode) {
  SetDescriptorTitle(LoadString(titleId));
  // Reads the option outside WithHostProfile, just as OnWizardNext writes it. Moving only one of
  // the two under the host's profile name could make them use different places.
  unixText_ = TheServerApp().GetProfileInt(section_.c_str(), "UnixText", 0) ? 1 : 0;
  OnMessage(kPathChosenMessage, [this](WPARAM, LPARAM) -> LRESULT {
    ReportPageState();
    return 0;
  });
}

// Defined here because destroying the unique_ptr needs the complete PathCombo type, which the
// header only declares.
CExportFilePage::~CExportFilePage() = default;

// The three labels start without text; OnSetActive fills them according to the mode.
void CExportFilePage::CreateControls() {
  QWidget* parent = ControlParent();
  // The room a wizard page has, so the sheet does not shrink around the few controls.
  parent->setMinimumSize(480, 220);
  auto* heading = AddControl<QLabel>(kHeadingId);
  auto* explanation = AddControl<QLabel>(kExplanationId);
  explanation->setWordWrap(true);
  auto* caption = AddControl<QLabel>(kCaptionId);
  auto* combo = new QComboBox(parent);
  combo->setEditable(true);
  combo->setMinimumWidth(320);
  RegisterControl(kPathComboId, combo);
  auto* browse = AddControl<QPushButton>(kBrowseId, QString::fromStdString(LoadString(kStrBrowse)));
  // Keeps Enter from triggering the browse button when it has the focus.
  browse->setAutoDefault(false);
  auto* unix = AddControl<QCheckBox>(kUnixTextId, QString::fromStdString(LoadString(kStrUnixText)));

  auto* layout = new QVBoxLayout(parent);
  layout->addWidget(heading);
  layout->addWidget(explanation);
  layout->addSpacing(12);
  auto* row = new QGridLayout;
  row->addWidget(caption, 0, 0);
  row->addWidget(combo, 0, 1);
  row->addWidget(browse, 0, 2);
  row->setColumnStretch(1, 1);
  layout->addLayout(row);
  layout->addWidget(unix);
  layout->addStretch(1);
}

BOOL CExportFilePage::OnInitDialog() {
  const BOOL result = CIEPropertyPage::OnInitDialog();
  // The combo receives pointers into section_ and defaultExt_. As combo_ is the last member
  // declared, it is destroyed before those strings.
  combo_ = std::make_unique<PathCombo>(this, filterId_, defaultExt_.c_str(), section_.c_str(), mode_);
  // An empty initial path is handed over as null. Attach runs under the same profile name as
  // SaveHistory in OnWizardNext, so both work on one history.
  WithHostProfile([&] { combo_->Attach(initialPath_.empty() ? nullptr : initialPath_.c_str()); });
  return result;
}

void CExportFilePage::DoDataExchange(DataExchange& dx) { DDX_Check(dx, kUnixTextId, unixText_); }

// Before OnInitDialog has built the combo, the stored target path stands in for the typed text.
std::string CExportFilePage::ComboText() const { return combo_ ? combo_->GetText() : targetPath_; }

void CExportFilePage::ReportPageState() {
  // Without a plug-in the host flags count as 0, which leaves kHostFlagNoPageBefore clear and so
  // allows Back.
  lastState_ = PostPageState(ExportFilePageState(!ComboText().empty(), plugin_ ? plugin_->HostFlags() : 0));
}

// The sheet calls these from its button and tab handlers: nothing may leave them as an exception.
BOOL CExportFilePage::OnSetActive() {
  return Guarded<BOOL>(FALSE, FALSE, [&]() -> BOOL {
    const ExportFileTexts texts = ExportFileTextsForMode(mode_);
    SetDlgItemText(kHeadingId, LoadString(texts.heading));
    SetDlgItemText(kExplanationId, LoadString(texts.explanation));
    SetDlgItemText(kCaptionId, LoadString(texts.caption));
    ShowDlgItem(kUnixTextId, ShowsUnixTextOption(mode_) ? SW_SHOW : SW_HIDE);
    vlmimg::SetBoldLabel(GetWidget(), kHeadingId);
    ReportPageState();
    return CIEPropertyPage::OnSetActive();
  });
}

LRESULT CExportFilePage::OnWizardNext() {
  // A failure of its own keeps the wizard on the page.
  return Guarded<LRESULT>(-1, -1, [&]() -> LRESULT {
    // Must come before the profile write below, since this exchange is what brings the check box
    // into unixText_. The path is not part of the exchange and is read through ComboText.
    if (!UpdateData(TRUE)) return -1;
    const ExportFileDecision decision = CheckExportFileTarget(mode_, ComboText(), GetWidget());
    if (!decision.goOn) return -1;
    // Takes the path from the decision, not from the combo: in folder mode it has lost its
    // trailing separator.
    targetPath_ = decision.path;
    TheServerApp().WriteProfileInt(section_.c_str(), "UnixText", unixText_);
    WithHostProfile([&] {
      if (combo_) combo_->SaveHistory();
    });
    return 0;
  });
}

}  // namespace tarvik
