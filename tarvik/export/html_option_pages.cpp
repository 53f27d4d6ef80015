// The template options page and the HTML options page of the HTML export wizard.
#include "export/html_option_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTreeView>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/field_codes.h"
#include "export/export_file_page.h"
#include "export/font_picker_dlg.h"
#include "export/html_plugin.h"
#include "export/html_template_page.h"
#include "plat/registry/registry.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"
#include "views/field_values.h"
#include "vlmimg/path_history_combo.h"
#include "vlmimg/template_file.h"

using namespace plat;

namespace tarvik {
namespace {

constexpr UINT kStrNoOptions = 5599;
constexpr UINT kStrOwnersTitle = 5680;
constexpr UINT kStrDefaultTitle = 5681;
constexpr UINT kStrBadPresetName = 6980;
constexpr UINT kStrBrowse = 8100;
constexpr UINT kStrReset = 8144, kStrOptionsCaption = 8145;
constexpr UINT kStrOutputFolder = 8146, kStrExtension = 8148, kStrSiteTitle = 8149, kStrCustomHead = 8150;
constexpr UINT kStrPreviewIndex = 8151, kStrSavePreset = 8152, kStrRelativePath = 8153;

// Browse modes of the path combos: the output folder may be new (save mode), the media folder
// must be there.
constexpr DWORD kOutputBrowseMode = vlmimg::CPathHistoryCombo::kSaveMode | vlmimg::CPathHistoryCombo::kFolderMode;
constexpr DWORD kMediaBrowseMode = vlmimg::CPathHistoryCombo::kFolderMode;

// LoadString gives std::string and fromStdString reads it as UTF-8, so the resource strings must
// be UTF-8 to show properly in the labels.
QString Text(UINT id) { return QString::fromStdString(LoadString(id)); }

// The file name of a path (after its last separator of either kind).
std::string FileNameOf(const std::string& path) {
  // "C:\themes\Blue.htm" and "themes/Blue.htm" both give "Blue.htm". A text without a separator
  // comes back whole, and one that ends in a separator gives an empty name.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// An empty name passes here. OnWizardNext tests for that separately before it stores a preset.
bool IsValidPresetName(const std::string& name) { return name.find_first_of("<>/\\|*?:\"") == std::string::npos; }

// The whole text is compared and is expected without a dot: "HTML" passes, while ".html" and
// "xhtml" do not.
bool IsBrowsablePageExtension(const std::string& extension) {
  return ::strcasecmp(extension.c_str(), "htm") == 0 || ::strcasecmp(extension.c_str(), "html") == 0;
}

// LoadValues passes "@" as the profile default, which tells "never stored" apart from "stored
// empty". So ("@", 1) gives "html", ("@", 0) gives "htm", and ("", 1) stays empty.
std::string EffectiveExtension(const std::string& stored, int useHtmlExt) {
  if (stored != "@") return stored;
  return useHtmlExt != 0 ? "html" : "htm";
}

// Just one separator goes, so "out//" becomes "out/". The length test keeps a lone "/" intact,
// which means the result is empty only when the input was.
std::string StripOneTrailingSeparator(const std::string& path) {
  if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) return path.substr(0, path.size() - 1);
  return path;
}

// ---- CTemplateOptionsPage ----------------------------------------------------------------------

class CTemplateOptionsPage::PageStyleList : public vlmimg::CStyleListCtrl {
 public:
  // The page owns this list and therefore outlives it, so a plain back pointer is enough. Font
  // edits go through the page's EditFont, where an editor set with SetFontEditor takes effect for
  // the list as well.
  explicit PageStyleList(CTemplateOptionsPage* page) : page_(page) {}
  char* ChooseFontText(const char* current) override { return page_->EditFont(current); }

 private:
  CTemplateOptionsPage* page_;
};

CTemplateOptionsPage::CTemplateOptionsPage(CHTMLPlugin* plugin)
    : CIEPropertyPage(IDD_TEMPLATE_OPTIONS_PAGE), plugin_(plugin), list_(std::make_unique<PageStyleList>(this)) {}

// The page owns the model tree and the list merely shows it, so the list lets go before the tree
// is freed.
CTemplateOptionsPage::~CTemplateOptionsPage() {
  if (list_) list_->Detach();
  vlmimg::FreeStyleModel(model_);
}

// Defined here and not in the header because the conversion to the base class needs the full
// PageStyleList, which only this file has.
vlmimg::CStyleListCtrl* CTemplateOptionsPage::StyleList() const { return list_.get(); }

void CTemplateOptionsPage::CreateControls() {
  auto* caption = new QLabel(Text(kStrOptionsCaption), ControlParent());
  auto* tree = AddControl<QTreeView>(IDC_STYLE_LIST);
  caption->setBuddy(tree);
  auto* empty = new QLabel(Text(kStrNoOptions), ControlParent());
  // The label has no control id. ShowModel finds it by this object name, so the two strings must
  // stay the same.
  empty->setObjectName("noOptions");
  empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  empty->setFrameShape(QFrame::StyledPanel);
  empty->setEnabled(false);
  auto* reset = AddControl<QPushButton>(IDC_STYLE_RESET, Text(kStrReset));
  // Qt makes push buttons in a dialog auto-default, and then Enter could press Reset and wipe the
  // user's style values.
  reset->setAutoDefault(false);

  auto* stack = new QStackedLayout;
  stack->addWidget(tree);
  stack->addWidget(empty);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(reset);
  auto* outer = new QVBoxLayout(GetWidget());
  outer->addWidget(caption);
  outer->addLayout(stack, 1);
  outer->addLayout(buttons);

  OnCommandId(IDC_STYLE_RESET, [this] {
    if (model_) list_->ResetToDefaults();
  });
}

BOOL CTemplateOptionsPage::OnInitDialog() {
  CIEPropertyPage::OnInitDialog();
  // The flag and the choices belong to the page, not to its window, so the labels are looked up
  // once and reused if the window is created again.
  if (!fieldChoicesBuilt_) {
    fieldChoicesBuilt_ = true;
    ICatalogDatabase* source = plugin_ ? plugin_->Source() : nullptr;
    CustomPageSetSlot slot;
    for (const DiscFieldRow& row : DiscFields()) {
      std::string label;
      GetViewFieldLabel(&label, row.label, source, &slot);
      // A row may have a null name. It becomes an empty string, since building a std::string from
      // null is undefined.
      fieldChoices_.push_back({row.name ? row.name : "", label});
    }
  }
  list_->SetFieldTable(fieldChoices_);
  if (auto* tree = qobject_cast<QTreeView*>(GetDlgItem(IDC_STYLE_LIST))) list_->Attach(tree);
  return TRUE;
}

// The tree goes away with the window, but list_ lives as long as the page. It is detached while
// the tree still exists; model_ and the remembered template and section stay for the next window.
void CTemplateOptionsPage::OnWidgetDestroying() {
  list_->Detach();
  CIEPropertyPage::OnWidgetDestroying();
}

// Replaces the style tree with the one for the given template and section. The pair is remembered
// first, so OnSetActive does not load it again until the choice changes, even when the template
// turned out to have no options.
void CTemplateOptionsPage::ReloadModel(const std::string& templatePath, const std::string& settingsSection) {
  seenTemplatePath_ = templatePath;
  seenSettingsSection_ = settingsSection;
  // The list must drop the old tree before it is freed, or it would be left pointing at released
  // memory.
  list_->SetModel(nullptr);
  vlmimg::FreeStyleModel(model_);
  // Ownership passes from the smart pointer to model_, which is freed by the next reload or by the
  // destructor.
  model_ = LoadExportStyleModel(templatePath, settingsSection).release();
  // The plug-in's settings hold the same raw pointer. It has to be replaced right away, because
  // the tree it named was freed above.
  if (plugin_) plugin_->Settings().styleModel = model_;
}

// Shows either the tree with the model or the "no options" label, never both. Each control is
// looked up and tested, so a missing one is skipped.
void CTemplateOptionsPage::ShowModel() {
  QWidget* tree = GetDlgItem(IDC_STYLE_LIST);
  auto* empty = GetWidget() ? GetWidget()->findChild<QLabel*>("noOptions") : nullptr;
  if (model_) {
    list_->SetModel(model_);
    if (tree) {
      tree->setEnabled(true);
      tree->show();
    }
    if (empty) empty->hide();
  } else {
    list_->SetModel(nullptr);
    if (tree) {
      tree->setEnabled(false);
      tree->hide();
    }
    if (empty) empty->show();
  }
  EnableDlgItem(IDC_STYLE_RESET, model_ != nullptr);
}

BOOL CTemplateOptionsPage::OnSetActive() {
  if (!CIEPropertyPage::OnSetActive()) return FALSE;
  std::string path, section;
  if (plugin_) {
    path = plugin_->TemplatePage().ChosenTemplatePath();
    section = plugin_->TemplatePage().ChosenSettingsSection();
  }
  // The model is reloaded only for another template or preset, so edits survive Back and Next.
  if (path != seenTemplatePath_ || section != seenSettingsSection_) ReloadModel(path, section);
  ShowModel();
  PostPageState(PSWIZB_BACK | PSWIZB_NEXT);
  return TRUE;
}

LRESULT CTemplateOptionsPage::OnWizardNext() {
  // The style values are written only when there is a section to keep them under. Otherwise they
  // live in model_ for this run and reach the export through the settings below.
  if (model_ && !seenSettingsSection_.empty()) {
    if (HKEY key = HtmlPagesProfile().GetSectionKey(seenSettingsSection_.c_str()))
      vlmimg::SaveStyleModel(model_, key, TRUE);
  }
  if (plugin_) {
    plugin_->Settings().styleModel = model_;
    // Saving as a preset has to be asked for anew after each pass through this page, so an old
    // check cannot overwrite a preset with changed style values unnoticed.
    plugin_->HtmlOptionsPage().ClearSaveAsPreset();
  }
  return 0;
}

void CTemplateOptionsPage::OnReset() {
  // The wizard was cancelled: the shown values go back to their defaults and are not stored.
  if (model_) list_->ResetToDefaults();
}

char* CTemplateOptionsPage::EditFont(const char* current) {
  // A replacement editor takes over completely: the dialog is not even constructed.
  if (fontEditor_) return fontEditor_(current);
  CFontPickerDlg dialog(GetWidget());
  dialog.ParseFontValue(current);
  if (dialog.DoModal() != IDOK) return nullptr;
  return dialog.FormatFontValue();
}

// ---- CHtmlOptionsPage --------------------------------------------------------------------------

class CHtmlOptionsPage::PathCombo : public vlmimg::CPathHistoryCombo {
 public:
  // The controls do not exist yet when the page is constructed, so the base gets null for them and
  // AttachTo supplies them later. `prefix` names the history entries. `reports` is true for the
  // output folder, whose text decides whether Next is available, and false for the media folder.
  PathCombo(CHtmlOptionsPage* page, UINT comboId, UINT buttonId, const char* prefix, DWORD mode, bool reports)
      : CPathHistoryCombo(nullptr, comboId, buttonId, 0, nullptr, kHtmlSection, prefix, mode),
        page_(page),
        reports_(reports) {}

  // The history is the library's own (the "Tarvik" profile), whatever program hosts the wizard.
  void AttachTo(QComboBox* combo, QPushButton* button) {
    // This runs before the null test, and combo_ is set even to null, so StoreHistory then knows
    // there is nothing to collect.
    Attach(nullptr, combo, button);
    combo_ = combo;
    if (!combo) return;
    // Filling the combo would otherwise send change signals as if the user had picked a folder.
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (const std::string& path : LoadHistory(HtmlPagesProfile(), Section(), Prefix()))
      combo->addItem(QString::fromStdString(path));
    // StoreHistory puts the folder just used first, so the page opens with the last one. With no
    // history the text stays empty and ReportState keeps Next off.
    if (combo->count() > 0) combo->setCurrentIndex(0);
  }
  // `current` goes first (as the folder is used: without a trailing separator).
  void StoreHistory(const std::string& current) {
    if (!combo_) return;
    std::vector<std::string> items;
    // Only the drop-down entries are gathered here. A folder typed into the edit line need not be
    // among them, which is why `current` is passed separately.
    for (int i = 0; i < combo_->count(); ++i) items.push_back(combo_->itemText(i).toStdString());
    SaveHistory(HtmlPagesProfile(), Section(), Prefix(), current, items);
  }
  void OnPathChosen() override {
    if (reports_) page_->ReportState();
  }

 private:
  CHtmlOptionsPage* page_;
  bool reports_;
  QComboBox* combo_ = nullptr;
};

CHtmlOptionsPage::CHtmlOptionsPage(CHTMLPlugin* plugin)
    : CIEPropertyPage(IDD_HTML_OPTIONS_PAGE),
      plugin_(plugin),
      outputCombo_(std::make_unique<PathCombo>(this, IDC_OUTPUT_FOLDER, IDC_OUTPUT_BROWSE, "Path", kOutputBrowseMode, true)),
      mediaCombo_(
          std::make_unique<PathCombo>(this, IDC_MEDIA_FOLDER, IDC_MEDIA_BROWSE, "MediaFolder", kMediaBrowseMode, false)) {}

// Defaulted here because unique_ptr needs the complete PathCombo to delete it, and the header only
// declares that class.
CHtmlOptionsPage::~CHtmlOptionsPage() = default;

// The template options page calls this on Next, possibly before this page has a window. The member
// is cleared in any case, and the controls only if they exist; otherwise LoadValues shows the
// cleared state later. The preset name itself is kept.
void CHtmlOptionsPage::ClearSaveAsPreset() {
  saveAsPreset_ = false;
  if (GetDlgItem(IDC_SAVE_PRESET)) {
    CheckDlgButton(IDC_SAVE_PRESET, 0);
    EnableDlgItem(IDC_PRESET_NAME, FALSE);
  }
}

std::string CHtmlOptionsPage::DefaultSiteTitle() const {
  std::string owner;
  if (plugin_ && plugin_->AskHostOwnerName(&owner)) return FormatPlaceholders(LoadString(kStrOwnersTitle), {owner});
  return LoadString(kStrDefaultTitle);
}

void CHtmlOptionsPage::CreateControls() {
  // Qt's default tab order follows the order in which widgets are created, so moving these
  // creation lines also changes how Tab walks through the page.
  QWidget* parent = ControlParent();
  auto* output = new QComboBox(parent);
  output->setEditable(true);
  RegisterControl(IDC_OUTPUT_FOLDER, output);
  auto* outputBrowse = AddControl<QPushButton>(IDC_OUTPUT_BROWSE, Text(kStrBrowse));
  auto* extension = new QComboBox(parent);
  extension->setEditable(true);
  RegisterControl(IDC_EXTENSION, extension);
  auto* title = AddControl<QLineEdit>(IDC_SITE_TITLE);
  auto* head = AddControl<QPlainTextEdit>(IDC_CUSTOM_HEAD);
  // Tab moves on to the next control instead of putting a tab character into the head text.
  head->setTabChangesFocus(true);
  head->setMinimumHeight(48);
  auto* preview = AddControl<QCheckBox>(IDC_PREVIEW_INDEX, Text(kStrPreviewIndex));
  auto* relative = AddControl<QCheckBox>(IDC_RELATIVE_PATH, Text(kStrRelativePath));
  auto* media = new QComboBox(parent);
  media->setEditable(true);
  RegisterControl(IDC_MEDIA_FOLDER, media);
  auto* mediaBrowse = AddControl<QPushButton>(IDC_MEDIA_BROWSE, Text(kStrBrowse));
  auto* savePreset = AddControl<QCheckBox>(IDC_SAVE_PRESET, Text(kStrSavePreset));
  auto* presetName = AddControl<QLineEdit>(IDC_PRESET_NAME);
  for (QPushButton* b : {outputBrowse, mediaBrowse}) b->setAutoDefault(false);

  auto label = [parent](UINT id, QWidget* buddy) {
    auto* l = new QLabel(Text(id), parent);
    l->setBuddy(buddy);
    return l;
  };
  auto* grid = new QGridLayout;
  grid->addWidget(label(kStrOutputFolder, output), 0, 0);
  grid->addWidget(output, 0, 1);
  grid->addWidget(outputBrowse, 0, 2);
  grid->addWidget(label(kStrExtension, extension), 1, 0);
  grid->addWidget(extension, 1, 1);
  grid->addWidget(label(kStrSiteTitle, title), 2, 0);
  grid->addWidget(title, 2, 1, 1, 2);
  grid->addWidget(label(kStrCustomHead, head), 3, 0, Qt::AlignTop);
  grid->addWidget(head, 3, 1, 1, 2);
  grid->addWidget(preview, 4, 0, 1, 3);
  grid->addWidget(relative, 5, 0, 1, 3);
  // The media folder has no label of its own. It sits in the second column under the check that
  // turns it on, as the preset name does below its check.
  grid->addWidget(media, 6, 1);
  grid->addWidget(mediaBrowse, 6, 2);
  grid->addWidget(savePreset, 7, 0, 1, 3);
  grid->addWidget(presetName, 8, 1, 1, 2);
  grid->setColumnStretch(1, 1);
  auto* outer = new QVBoxLayout(GetWidget());
  outer->addLayout(grid);
  outer->addStretch(1);

  // These handlers follow the user's clicks. UpdateEnables applies the same rules after values are
  // loaded by code, so a change to one belongs in the other too.
  OnCommandId(IDC_SAVE_PRESET, [this] { EnableDlgItem(IDC_PRESET_NAME, IsDlgButtonChecked(IDC_SAVE_PRESET) != 0); });
  OnCommandId(IDC_RELATIVE_PATH, [this] {
    const BOOL on = IsDlgButtonChecked(IDC_RELATIVE_PATH) != 0;
    EnableDlgItem(IDC_MEDIA_FOLDER, on);
    EnableDlgItem(IDC_MEDIA_BROWSE, on);
  });
  // The preview check follows the extension once the combo has settled on its text.
  OnNotifyCode(IDC_EXTENSION, CBN_SELCHANGE, [this] { PostMessage(kExtensionChangedMessage); });
  // Picking from the list and typing are separate notifications, and both can change the
  // extension, so both post the same message.
  OnNotifyCode(IDC_EXTENSION, CBN_EDITCHANGE, [this] { PostMessage(kExtensionChangedMessage); });
  OnMessage(kExtensionChangedMessage, [this](WPARAM, LPARAM) -> LRESULT {
    UpdatePreviewEnable();
    return 0;
  });
}

BOOL CHtmlOptionsPage::OnInitDialog() {
  CIEPropertyPage::OnInitDialog();
  if (auto* extension = qobject_cast<QComboBox*>(GetDlgItem(IDC_EXTENSION))) {
    // Adding the first item already changes the selection. The blocker keeps that from posting the
    // extension message before any value has been loaded.
    const QSignalBlocker quiet(extension);
    extension->addItem("htm");
    extension->addItem("html");
    extension->setCurrentIndex(0);
  }
  // Attaching also fills the history, and in the plain setup that is where the folder texts come
  // from: LoadValues sets them only for a preset.
  outputCombo_->AttachTo(qobject_cast<QComboBox*>(GetDlgItem(IDC_OUTPUT_FOLDER)),
                         qobject_cast<QPushButton*>(GetDlgItem(IDC_OUTPUT_BROWSE)));
  mediaCombo_->AttachTo(qobject_cast<QComboBox*>(GetDlgItem(IDC_MEDIA_FOLDER)),
                        qobject_cast<QPushButton*>(GetDlgItem(IDC_MEDIA_BROWSE)));
  return TRUE;
}

void CHtmlOptionsPage::OnWidgetDestroying() { CIEPropertyPage::OnWidgetDestroying(); }

// Carries values both ways: UpdateData(FALSE) fills the controls from the members,
// UpdateData(TRUE) reads them back. The checks go through int copies that are taken over only when
// saving. The two folder combos are not part of this; OnWizardNext reads them itself.
void CHtmlOptionsPage::DoDataExchange(DataExchange& dx) {
  int preview = previewIndex_ ? 1 : 0;
  int save = saveAsPreset_ ? 1 : 0;
  int relative = relativePath_ ? 1 : 0;
  DDX_CBString(dx, IDC_EXTENSION, extension_);
  DDX_Text(dx, IDC_SITE_TITLE, siteTitle_);
  DDX_Text(dx, IDC_CUSTOM_HEAD, customHead_);
  DDX_Check(dx, IDC_PREVIEW_INDEX, preview);
  DDX_Check(dx, IDC_SAVE_PRESET, save);
  DDX_Text(dx, IDC_PRESET_NAME, presetName_);
  DDX_Check(dx, IDC_RELATIVE_PATH, relative);
  if (dx.saving()) {
    previewIndex_ = preview != 0;
    saveAsPreset_ = save != 0;
    relativePath_ = relative != 0;
    // The name becomes a registry key (and reads like a file name): no path or wildcard characters.
    if (saveAsPreset_ && !IsValidPresetName(presetName_)) {
      // The name is checked only while the preset box is ticked, so a bad text such as "a/b" left
      // in the disabled field does not hold up Next.
      dx.PrepareControl(IDC_PRESET_NAME);
      dx.Fail(LoadString(kStrBadPresetName));
    }
    // The box may still be ticked if the posted extension message has not been handled yet.
    // Clearing the value here means that an extension such as "php" never asks for the browser.
    if (!IsBrowsablePageExtension(extension_)) previewIndex_ = false;
  }
}

// Runs on every activation and replaces the members with what the profile holds. Only Next writes
// there, so a title or extension typed before Back is not kept. Presets use the same names with a
// leading "_" in their own section.
void CHtmlOptionsPage::LoadValues() {
  AppProfile& profile = HtmlPagesProfile();
  const bool presetMode = plugin_ && plugin_->TemplatePage().IsPresetMode();
  if (presetMode) {
    const std::string preset = plugin_->TemplatePage().ChosenSettingsSection();
    outputCombo_->SetText(profile.GetProfileString(preset.c_str(), "_Path", "").c_str());
    mediaCombo_->SetText(profile.GetProfileString(preset.c_str(), "_MediaFolder", "").c_str());
    extension_ = profile.GetProfileString(preset.c_str(), "_Extension", "htm");
    siteTitle_ = profile.GetProfileString(preset.c_str(), "_SiteTitle", "");
    customHead_ = profile.GetProfileString(preset.c_str(), "_CustomHead", "");
    relativePath_ = profile.GetProfileInt(preset.c_str(), "_RelativePath", 0) != 0;
  } else {
    extension_ = EffectiveExtension(profile.GetProfileString(kHtmlSection, "Extension", "@"),
                                    static_cast<int>(profile.GetProfileInt(kHtmlSection, "UseHtmlExt", 1)));
    siteTitle_ = profile.GetProfileString(kHtmlSection, "SiteTitle", "");
    customHead_ = profile.GetProfileString(kHtmlSection, "CustomHead", "");
    relativePath_ = profile.GetProfileInt(kHtmlSection, "RelativePath", 0) != 0;
  }
  // Never stored and stored empty look the same here, so a title the user cleared is offered again
  // as the default on the next visit.
  if (siteTitle_.empty()) siteTitle_ = DefaultSiteTitle();
  // This choice is not part of a preset. It is read from the plain section in both modes, just as
  // OnWizardNext writes it.
  previewIndex_ = profile.GetProfileInt(kHtmlSection, "PreviewIndex", 1) != 0;
  UpdateData(FALSE);
}

void CHtmlOptionsPage::UpdatePreviewEnable() {
  // The text comes from the control, since extension_ is not updated before Next.
  const bool browsable = IsBrowsablePageExtension(GetDlgItemText(IDC_EXTENSION));
  EnableDlgItem(IDC_PREVIEW_INDEX, browsable);
  // The tick is removed, not just greyed out. Returning to "html" enables the box again but leaves
  // it clear.
  if (!browsable) CheckDlgButton(IDC_PREVIEW_INDEX, 0);
}

void CHtmlOptionsPage::UpdateEnables() {
  EnableDlgItem(IDC_PRESET_NAME, IsDlgButtonChecked(IDC_SAVE_PRESET) != 0);
  const BOOL relative = IsDlgButtonChecked(IDC_RELATIVE_PATH) != 0;
  EnableDlgItem(IDC_MEDIA_FOLDER, relative);
  EnableDlgItem(IDC_MEDIA_BROWSE, relative);
}

void CHtmlOptionsPage::ReportState() {
  // This is the visible half of the rule that a folder is required; OnWizardNext refuses an empty
  // one as well.
  PostPageState(outputCombo_->GetText().empty() ? PSWIZB_BACK : (PSWIZB_BACK | PSWIZB_NEXT));
}

BOOL CHtmlOptionsPage::OnSetActive() {
  LoadValues();
  // Needs extension_, which LoadValues has just set. Only the enabling is done here; a stored tick
  // that does not suit the extension is dropped by DoDataExchange on Next.
  EnableDlgItem(IDC_PREVIEW_INDEX, IsBrowsablePageExtension(extension_));
  ReportState();
  UpdateEnables();
  return CIEPropertyPage::OnSetActive();
}

// Each refusal returns -1, which keeps the wizard on this page, and comes before the first write,
// so neither the profile nor the export settings are changed by a rejected Next.
LRESULT CHtmlOptionsPage::OnWizardNext() {
  if (!UpdateData(TRUE)) return -1;
  const std::string outputText = outputCombo_->GetText();
  const std::string mediaText = mediaCombo_->GetText();
  if (StripOneTrailingSeparator(outputText).empty()) return -1;
  // The same questions and messages as every export into a folder: create it after asking, refuse
  // a file of that name.
  const ExportFileDecision target = CheckExportFileTarget(kExportFileWrite | kExportFileFolder, outputText, GetWidget());
  if (!target.goOn) return -1;
  // From here on the path that the check returned is used, not the text as typed.
  const std::string output = target.path;
  // Relative paths need a folder to be relative to. Without one the option is turned off, and it
  // is stored and exported that way.
  if (mediaText.empty()) relativePath_ = false;
  outputFolder_ = output;
  mediaFolder_ = relativePath_ ? StripOneTrailingSeparator(mediaText) : std::string();

  AppProfile& profile = HtmlPagesProfile();
  const bool presetMode = plugin_ && plugin_->TemplatePage().IsPresetMode();
  // Working from a preset leaves the plain setup and the folder histories untouched. Changes made
  // on this page go into a preset only through the save check.
  if (!presetMode) {
    outputCombo_->StoreHistory(outputFolder_);
    // The typed media folder enters the history even if the relative option is off and
    // mediaFolder_ is therefore empty.
    mediaCombo_->StoreHistory(StripOneTrailingSeparator(mediaText));
    profile.WriteProfileString(kHtmlSection, "Extension", extension_.c_str());
    profile.WriteProfileString(kHtmlSection, "SiteTitle", siteTitle_.c_str());
    profile.WriteProfileString(kHtmlSection, "CustomHead", customHead_.c_str());
    profile.WriteProfileInt(kHtmlSection, "RelativePath", relativePath_ ? 1 : 0);
  }
  profile.WriteProfileInt(kHtmlSection, "PreviewIndex", previewIndex_ ? 1 : 0);
  // A ticked box with an empty name stores nothing and does not stop the wizard.
  if (saveAsPreset_ && !presetName_.empty()) StorePreset();

  if (plugin_) {
    HtmlExportSettings& settings = plugin_->Settings();
    settings.outputFolder = outputFolder_;
    settings.mediaFolder = mediaFolder_;
    settings.relativePath = relativePath_;
    settings.extension = extension_;
    settings.siteTitle = siteTitle_;
    settings.customHead = customHead_;
    settings.openInBrowser = previewIndex_;
  }
  return 0;
}

// Relies on OnWizardNext having set the folder members and relativePath_ first. The names written
// here must match those LoadValues reads in preset mode.
void CHtmlOptionsPage::StorePreset() {
  AppProfile& profile = HtmlPagesProfile();
  const std::string section = PresetSettingsSection(presetName_);
  vlmimg::StyleNode* model = plugin_ ? plugin_->OptionsPage().StyleModel() : nullptr;
  if (model) {
    // The style values share the preset's section with the page's own values, which are told apart
    // by their leading "_".
    if (HKEY key = profile.GetSectionKey(section.c_str())) vlmimg::SaveStyleModel(model, key, TRUE);
  }
  const std::string templatePath = plugin_ ? plugin_->TemplatePage().ChosenTemplatePath() : std::string();
  const std::string styleSheet = plugin_ ? plugin_->TemplatePage().ChosenStyleSheetPath() : std::string();
  const char* s = section.c_str();
  profile.WriteProfileString(s, "_Extension", extension_.c_str());
  profile.WriteProfileString(s, "_SiteTitle", siteTitle_.c_str());
  profile.WriteProfileString(s, "_CustomHead", customHead_.c_str());
  // Only the file name of the template is kept, whereas the style sheet is stored with its full
  // path.
  profile.WriteProfileString(s, "_BaseTemplate", FileNameOf(templatePath).c_str());
  profile.WriteProfileString(s, "_CSS", styleSheet.c_str());
  profile.WriteProfileInt(s, "_RelativePath", relativePath_ ? 1 : 0);
  // With the relative option off nothing is written, so saving over an existing preset leaves its
  // old media folder entry in place.
  if (relativePath_) profile.WriteProfileString(s, "_MediaFolder", mediaFolder_.c_str());
  profile.WriteProfileString(s, "_Path", outputFolder_.c_str());
}

}  // namespace tarvik
