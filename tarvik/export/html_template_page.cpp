// The template and preset page of the HTML export wizard, with its preview.
#include "export/html_template_page.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QFileSystemWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/tk_database.h"
#include "export/html_plugin.h"
#include "export/page_snapshot.h"
#include "plat/registry/registry.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"
#include "views/collection_page.h"
#include "views/disc_collection.h"
#include "views/field_values.h"
#include "views/link_builder.h"
#include "views/page_pictures.h"
#include "views/picture_renderer.h"
#include "vlmimg/data_folders.h"
#include "vlmimg/host_app.h"
#include "vlmimg/hyperlink.h"
#include "vlmimg/template_file.h"

using namespace plat;

namespace tarvik {
namespace {

// Ids of the page's string resources, read through LoadString. The texts of kStrDeleteTemplate,
// kStrDeletePreset and kStrNoBrowser pass through FormatPlaceholders with one value each: the file
// name, the preset name or the browser error.
constexpr UINT kStrPresetsCaption = 6974, kStrTemplatesCaption = 6977;
constexpr UINT kStrNoTemplates = 6978, kStrNoPresets = 6979;
constexpr UINT kStrDeleteTemplate = 6981, kStrDeletePreset = 6982;
constexpr UINT kStrStandardSheet = 6989;
constexpr UINT kStrMakingPreview = 5716, kStrNoPreview = 5717;
constexpr UINT kStrShowTemplates = 8154, kStrShowPresets = 8155, kStrStyleSheet = 8156, kStrDelete = 8157;
constexpr UINT kStrGallery = 8158, kStrNoBrowser = 8159;
// The record kind handed to GetPicture when RenderPreview fetches covers.
constexpr int kRecordKindDisc = 2;
// The section name is kept to what the profile code reserves for it.
constexpr size_t kMaxSectionName = 15;
// Client size of the thumbnail in pixels. The status label gets the same size, so the frame does
// not change its layout when one replaces the other, and RenderPreview and OnSnapshot fall back to
// it when there is no preview control.
constexpr int kPreviewWidth = 220;
constexpr int kPreviewHeight = 280;

QString Text(UINT id) { return QString::fromStdString(LoadString(id)); }

// The length test comes first, because a text shorter than the tail would otherwise move the
// pointer to before its start.
bool EndsWithNoCase(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  return text.size() >= n && ::strcasecmp(text.c_str() + text.size() - n, tail) == 0;
}

// Expects the folder with its trailing slash, since the name is appended directly. stat follows
// links, so a link to a regular file counts as a file here and a dangling one does not.
bool IsRegularVisibleFile(const std::string& folder, const char* name) {
  if (name[0] == '.') return false;  // hidden
  struct stat st {};
  return ::stat((folder + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// File names of a folder in directory order (the order the file system gives).
std::vector<std::string> FolderFiles(const std::string& folder) {
  // A folder that cannot be opened gives an empty list, which the callers cannot tell from a
  // folder without files.
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    if (IsRegularVisibleFile(folder, entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

// Cuts at the last dot only: "my.page.htm" gives "my.page", and a name without a dot comes back
// whole.
std::string StemOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Accepts both kinds of slash, so a path stored with backslashes also yields its last part.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Path of the presets key under HKEY_CURRENT_USER for direct registry calls. It has to name the
// same place that HtmlPagesProfile reaches with its registry key "Halvorne" and profile name
// "Tarvik"; otherwise ListPresets would enumerate keys whose values the profile cannot read.
std::string PresetsKeyPath() { return std::string("Software\\Halvorne\\Tarvik\\") + kHtmlPresetsSection; }

bool ReadWholeFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  *text = bytes.str();
  return true;
}

// Writes a new file that must not exist yet (no link followed), owner-only.
bool WriteNewFile(const std::string& path, const void* data, size_t size) {
  // O_EXCL makes the call fail when anything already has this name, a link included. A caller that
  // wants to replace a file must unlink it first, as RenderPreview does before it writes the page
  // again.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  // write may take only part of the data, so the loop goes on from where it stopped. An
  // interrupted call is repeated; any other failure removes the partial file, so no half-written
  // page is left under the name.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(path.c_str());
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return ::close(fd) == 0;
}

// What the export link builder asks of the preview's render: pages would be ".htm", the style
// comes inline from the template, and nothing is reported.
class PreviewLinkSite final : public IExportLinkSite {
 public:
  explicit PreviewLinkSite(CHTMLPlugin* plugin) : plugin_(plugin) {}
  std::string PageExtension() override { return "htm"; }
  std::string StyleSheetPath() override { return {}; }
  // Passes the question on to the plug-in, and so to its host. A page made without a plug-in gets
  // an empty name.
  std::string HostOwnerName() override {
    std::string name;
    if (plugin_) plugin_->AskHostOwnerName(&name);
    return name;
  }
  void WritingFile(const std::string&) override {}

 private:
  CHTMLPlugin* plugin_;
};

}  // namespace

// ---- The preview's private folder -------------------------------------------------------------

// A folder only this user can enter, made with a name nobody can guess, removed with everything in
// it when the page goes. Each render gets a sub-folder of its own that holds the page and its
// pictures.
class CPreviewTempFolder {
 public:
  CPreviewTempFolder() {
    // An unset or empty TMPDIR falls back to /tmp, so base is never empty when its last character
    // is looked at.
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    if (base.back() != '/') base += '/';
    std::string pattern = base + "VelmorinTempDir.XXXXXX";
    // mkdtemp replaces the X characters in place and creates the folder with owner-only access. If
    // it fails, path_ stays empty, ok() answers false and the destructor has nothing to remove.
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~CPreviewTempFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);  // links are removed, never followed
  }
  CPreviewTempFolder(const CPreviewTempFolder&) = delete;
  CPreviewTempFolder& operator=(const CPreviewTempFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

  // A new sub-folder "vlmXXXX" (four hex digits from the clock, the next free one when taken).
  std::string NewRenderFolder(std::string* stem) {
    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    // The low 16 bits of the clock only choose where the search starts; mkdir decides whether a
    // name is free. If FFFF is taken, the next try is 0000, and after 65536 tries each name has
    // been tested once.
    unsigned unique = static_cast<unsigned>(ticks) & 0xFFFFu;
    for (int attempt = 0; attempt < 0x10000; ++attempt, unique = (unique + 1) & 0xFFFFu) {
      char name[16];
      std::snprintf(name, sizeof name, "vlm%04X", unique);
      const std::string folder = path_ + "/" + name;
      if (::mkdir(folder.c_str(), 0700) == 0) {
        *stem = name;
        return folder;
      }
      // Only a name already in use is worth another try. With any other error, such as a full
      // disk, the next name would fail as well, so the search ends and the caller gets an empty
      // string.
      if (errno != EEXIST) break;
    }
    return {};
  }

 private:
  std::string path_;
};

// ---- The thumbnail control ---------------------------------------------------------------------

class CPreviewStatic : public QWidget {
 public:
  explicit CPreviewStatic(QWidget* parent) : QWidget(parent) {}
  // Not owned; null shows nothing.
  void SetBitmap(const QImage* image) {
    // Keeps the bare pointer, so the image must outlive its use here. The page passes images held
    // in thumbnails_ and sets null before it clears them.
    image_ = image;
    update();
  }
  const QImage* Bitmap() const { return image_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!image_ || image_->width() <= 0 || image_->height() <= 0) return;
    QPainter painter(this);
    // Centres the image without scaling it. OnSnapshot has already fitted it to the control, so at
    // most one direction has a margin.
    painter.drawImage(QPoint((width() - image_->width()) / 2, (height() - image_->height()) / 2), *image_);
  }

 private:
  const QImage* image_ = nullptr;
};

// ---- Rules -------------------------------------------------------------------------------------

AppProfile& HtmlPagesProfile() {
  // The initializer runs once, on the first call, so all pages that ask share one profile object
  // with the key and name already set.
  static AppProfile* profile = [] {
    auto* p = new AppProfile("Tarvik");  // kept for the process, like the application object
    p->SetRegistryKey("Halvorne");
    p->SetProfileName("Tarvik");
    return p;
  }();
  return *profile;
}

// Returns the list text of a plain page file, or an empty string for a file that is not offered.
// "classic.htm" becomes "Classic (v4)", while "classic_album.htm" gives nothing because its stem
// ends in a further page's name.
std::string PageFileListText(const std::string& fileName) {
  if (!EndsWithNoCase(fileName, ".htm") && !EndsWithNoCase(fileName, ".html")) return {};
  std::string stem = StemOf(fileName);
  // The further pages of a page template are no templates of their own.
  if (stem.size() >= 6) {
    // The three endings are each six characters long, which is why the last six are compared and a
    // shorter stem skips the test.
    const std::string tail = stem.substr(stem.size() - 6);
    for (const char* page : {"_group", "_album", "_track"})
      if (::strcasecmp(tail.c_str(), page) == 0) return {};
  }
  // Only a to z are raised, independent of the locale; a stem that starts with a digit or a
  // non-ASCII byte stays as it is.
  if (!stem.empty() && stem[0] >= 'a' && stem[0] <= 'z') stem[0] = static_cast<char>(stem[0] - 'a' + 'A');
  return stem + " (v4)";
}

// Settings hang on the file name alone: "/a/Classic.tkx" and "/b/Classic.tkx" share the section
// that ends in "\Classic.tkx".
std::string TemplateSettingsSection(const std::string& templatePath) {
  return std::string(kHtmlSection) + "\\" + FileNameOf(templatePath);
}

// The result is used both as a profile section and, behind the common prefix, as a registry path
// in RenderPreview. Both uses need the same text.
std::string PresetSettingsSection(const std::string& presetName) {
  return std::string(kHtmlPresetsSection) + "\\" + presetName;
}

// Lists what can really be used. Page files are judged by name, but a .tkx is opened and its start
// page loaded, so a package that does not load is left out. Other files keep an empty text and are
// skipped. The folder must end in a slash.
std::vector<TemplateEntry> ListTemplates(const std::string& templatesFolder) {
  std::vector<TemplateEntry> entries;
  for (const std::string& name : FolderFiles(templatesFolder)) {
    const std::string path = templatesFolder + name;
    std::string text;
    if (EndsWithNoCase(name, ".htm") || EndsWithNoCase(name, ".html")) {
      text = PageFileListText(name);
    } else if (EndsWithNoCase(name, ".tkx")) {
      vlmimg::CTemplateFile file(path, vlmimg::CTemplateFile::kWebMode);
      char* body = nullptr;
      int length = 0, linesBefore = 0;
      std::string used;
      vlmimg::StyleNode* model = nullptr;
      if (file.LoadPage("start", &body, &length, &linesBefore, &used, &model, nullptr)) {
        // LoadPage hands over the body and the model. Only its success matters here, so both are
        // released at once, the body with free and the model with FreeStyleModel.
        std::free(body);
        vlmimg::FreeStyleModel(model);
        text = StemOf(name);
      }
    }
    if (text.empty()) continue;
    entries.push_back({path, TemplateSettingsSection(path), {}, {}, text});
  }
  return entries;
}

// Builds an entry from each subkey of the presets key whose base template still exists. A preset
// is listed under its own name but carries the path of its base template, so several presets can
// share one templatePath and differ in section and style sheet. Without the presets key the list
// is empty.
std::vector<TemplateEntry> ListPresets(const std::string& templatesFolder) {
  std::vector<TemplateEntry> entries;
  HKEY presets = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, PresetsKeyPath().c_str(), KEY_READ, &presets) != ERROR_SUCCESS) return entries;
  AppProfile& profile = HtmlPagesProfile();
  for (DWORD index = 0;; ++index) {
    char name[1025];
    // RegEnumKeyEx changes the count to the length of the name it returned, so the full buffer
    // size has to be set again for each key.
    DWORD chars = sizeof name;
    if (RegEnumKeyEx(presets, index, name, &chars) != ERROR_SUCCESS) break;
    const std::string section = PresetSettingsSection(name);
    const std::string base = profile.GetProfileString(section.c_str(), "_BaseTemplate", "");
    // The base is a file name of the templates folder; a path that leads elsewhere is no preset.
    if (base.empty() || base.find_first_of("/\\") != std::string::npos) continue;
    const std::string path = templatesFolder + base;
    if (!FileExists(path)) continue;
    entries.push_back({path, section, name, profile.GetProfileString(section.c_str(), "_CSS", ""), name});
  }
  RegCloseKey(presets);
  return entries;
}

// Compares names exactly, case included. The entry is moved out of the temporary list, and a
// caller that only wants to know whether the preset exists may pass null.
bool FindPreset(const std::string& templatesFolder, const std::string& presetName, TemplateEntry* entry) {
  for (TemplateEntry& found : ListPresets(templatesFolder)) {
    if (found.presetName == presetName) {
      if (entry) *entry = std::move(found);
      return true;
    }
  }
  return false;
}

// Pairs of file name and full path, in directory order. FillCssList shows the first and keeps the
// second.
std::vector<std::pair<std::string, std::string>> ListStyleSheets(const std::string& templatesFolder) {
  std::vector<std::pair<std::string, std::string>> sheets;
  for (const std::string& name : FolderFiles(templatesFolder)) {
    if (!EndsWithNoCase(name, ".css")) continue;
    const std::string path = templatesFolder + name;
    // A sheet that names a style model belongs to a template package, not to the user's choice.
    if (!vlmimg::ReadTemplateModelName(path.c_str()).empty()) continue;
    sheets.emplace_back(name, path);
  }
  return sheets;
}

// Key of the thumbnail cache and of the preview on show. Presets on one template can differ by
// sheet, so preset mode adds it: template "a.tkx" with sheet "b.css" gives "a.tkx|b.css". In
// template mode the path is enough, because RenderPreview puts a sheet into the page only for
// presets.
std::string PreviewKey(const TemplateEntry& entry, bool presetMode) {
  return presetMode ? entry.templatePath + "|" + entry.styleSheetPath : entry.templatePath;
}

// Finds the largest size with the capture's proportions that fits the client area. For a client of
// 220 by 280, a capture of 400 by 400 gives 220 by 220, and one of 400 by 800 gives 140 by 280.
// Sizes of zero or less give 0 by 0.
void FitThumbnail(int captureWidth, int captureHeight, int clientWidth, int clientHeight, int* width, int* height) {
  *width = *height = 0;
  if (captureWidth <= 0 || captureHeight <= 0 || clientWidth <= 0 || clientHeight <= 0) return;
  const double ratio = static_cast<double>(captureWidth) / captureHeight;
  // A client narrower in proportion than the capture is limited by its width, otherwise by its
  // height. The other side is cut to whole pixels and can reach 0 for an extreme capture: 1000 by
  // 1 at width 220 gives height 0, which OnSnapshot tests for.
  if (static_cast<double>(clientWidth) / clientHeight < ratio) {
    *width = clientWidth;
    *height = static_cast<int>(clientWidth / ratio);
  } else {
    *width = static_cast<int>(ratio * clientHeight);
    *height = clientHeight;
  }
}

// ---- The page ----------------------------------------------------------------------------------

struct CTemplatePresetPage::Watch {
  // The watcher only sets the flag, and OnFolderTimer reads and clears it. Many changes between
  // two ticks therefore cost one refill of the lists.
  QFileSystemWatcher watcher;
  bool signalled = false;
};

// Reads the remembered choice before a window exists. The controls come later: CreateControls
// builds them, OnInitDialog fills them, and a selection leads through UpdatePreview and
// RenderPreview to OnSnapshot, which shows the finished thumbnail. plugin may be null; the page
// then previews without records and hands over no settings on Next.
CTemplatePresetPage::CTemplatePresetPage(const char* section, CHTMLPlugin* plugin)
    : CIEPropertyPage(IDD_HTML_TEMPLATE_PAGE), plugin_(plugin), section_(section ? section : kHtmlSection) {
  if (section_.size() > kMaxSectionName) section_.resize(kMaxSectionName);
  AppProfile& profile = HtmlPagesProfile();
  savedTemplate_ = profile.GetProfileString(section_.c_str(), "Template", "");
  savedCss_ = profile.GetProfileString(section_.c_str(), "CSS", "");
  savedPreset_ = profile.GetProfileString(section_.c_str(), "Preset", "");
  disablePreview_ = profile.GetProfileInt(section_.c_str(), "DisablePreview", 0) != 0;
}

CTemplatePresetPage::~CTemplatePresetPage() {
  // The browser goes before the files it may still be reading.
  snapshotter_.reset();
  DeleteTempFiles();
}

const std::string& CTemplatePresetPage::TempFolderPath() const {
  static const std::string none;
  return tempFolder_ ? tempFolder_->path() : none;
}

// The pointer leads into thumbnails_ and holds only as long as the entry stays there.
const QImage* CTemplatePresetPage::CachedThumbnail(const std::string& key) const {
  const auto found = thumbnails_.find(key);
  return found == thumbnails_.end() ? nullptr : &found->second;
}

std::vector<std::string> CTemplatePresetPage::RefusedRequests() const {
  return snapshotter_ ? snapshotter_->RefusedRequests() : std::vector<std::string>();
}

// Row of the selected entry, or -1. When the list is empty it still holds one row with a "none"
// text; listEnabled_ is false then, which keeps that row from being taken for an entry.
int CTemplatePresetPage::SelectedIndex() const {
  auto* list = qobject_cast<QListWidget*>(GetDlgItem(IDC_TEMPLATE_LIST));
  if (!list || !listEnabled_) return -1;
  const int row = list->currentRow();
  return row >= 0 && row < static_cast<int>(entries_.size()) && list->item(row)->isSelected() ? row : -1;
}

// Points into entries_, so it is invalid after a refill or an erase. Callers that go on to do more
// take a copy.
const TemplateEntry* CTemplatePresetPage::SelectedEntry() const {
  const int row = SelectedIndex();
  return row < 0 ? nullptr : &entries_[static_cast<size_t>(row)];
}

void CTemplatePresetPage::CreateControls() {
  QWidget* parent = ControlParent();
  auto* caption = AddControl<QLabel>(IDC_TEMPLATE_CAPTION);
  auto* list = AddControl<QListWidget>(IDC_TEMPLATE_LIST);
  caption->setBuddy(list);
  auto* cssLabel = new QLabel(Text(kStrStyleSheet), parent);
  auto* css = AddControl<QComboBox>(IDC_STYLE_SHEET);
  cssLabel->setBuddy(css);
  auto* showTemplates = AddControl<QRadioButton>(IDC_SHOW_TEMPLATES, Text(kStrShowTemplates));
  auto* showPresets = AddControl<QRadioButton>(IDC_SHOW_PRESETS, Text(kStrShowPresets));
  auto* group = new QButtonGroup(parent);
  group->addButton(showTemplates);
  group->addButton(showPresets);

  // Registered by hand because this control is created here and not by AddControl; GetDlgItem can
  // then find it by id like the others.
  preview_ = new CPreviewStatic(parent);
  preview_->setFixedSize(kPreviewWidth, kPreviewHeight);
  RegisterControl(IDC_TEMPLATE_PREVIEW, preview_);
  auto* status = AddControl<QLabel>(IDC_PREVIEW_STATUS);
  status->setAlignment(Qt::AlignCenter);
  status->setWordWrap(true);
  status->setFixedSize(kPreviewWidth, kPreviewHeight);
  auto* link = AddControl<QLabel>(IDC_GALLERY_LINK, Text(kStrGallery));
  auto* remove = AddControl<QPushButton>(IDC_DELETE_PRESET, Text(kStrDelete));
  remove->setAutoDefault(false);

  auto* left = new QVBoxLayout;
  left->addWidget(caption);
  left->addWidget(list, 1);
  left->addWidget(cssLabel);
  left->addWidget(css);
  left->addWidget(showTemplates);
  left->addWidget(showPresets);
  auto* frame = new QFrame(parent);
  frame->setFrameShape(QFrame::StyledPanel);
  auto* stack = new QStackedLayout(frame);
  // StackAll lays the status text and the thumbnail over each other in the same place, and
  // SetPreviewState decides which of them is visible.
  stack->setStackingMode(QStackedLayout::StackAll);
  stack->addWidget(status);
  stack->addWidget(preview_);
  auto* right = new QVBoxLayout;
  right->addWidget(frame);
  right->addWidget(link);
  right->addWidget(remove, 0, Qt::AlignLeft);
  right->addStretch(1);
  auto* outer = new QHBoxLayout(GetWidget());
  outer->addLayout(left, 1);
  outer->addLayout(right);

  // Runs for changes made by the user. The fill methods block the list's signals, so code that
  // refills the list has to call these three updates itself.
  OnNotifyCode(IDC_TEMPLATE_LIST, LBN_SELCHANGE, [this] {
    UpdateCssEnable();
    UpdatePreview();
    UpdateState();
  });
  OnNotifyCode(IDC_STYLE_SHEET, CBN_SELCHANGE, [this] { UpdatePreview(); });
  OnCommandId(IDC_SHOW_TEMPLATES, [this] { OnModeClicked(); });
  OnCommandId(IDC_SHOW_PRESETS, [this] { OnModeClicked(); });
  OnCommandId(IDC_DELETE_PRESET, [this] { DeleteSelected(); });
  OnMessage(WM_TIMER, [this](WPARAM id, LPARAM) -> LRESULT {
    if (id == kFolderWatchTimer) {
      OnFolderTimer();
    } else if (id == kBrowserIdleTimer) {
      // The idle timer is used as a one-shot: it is stopped at its first tick and set again by the
      // next render.
      KillTimer(kBrowserIdleTimer);
      DestroyBrowser();
    }
    return 0;
  });
}

BOOL CTemplatePresetPage::OnInitDialog() {
  CIEPropertyPage::OnInitDialog();
  vlmimg::InitDataFolders(FALSE);
  vlmimg::GetTemplatesFolder(templatesFolder_);

  // The gallery of more templates is wherever the installation says ("TemplateGallery" in the
  // page's section); without an address the link is not shown.
  galleryUrl_ = HtmlPagesProfile().GetProfileString(section_.c_str(), "TemplateGallery", "");
  if (auto* label = qobject_cast<QLabel*>(GetDlgItem(IDC_GALLERY_LINK)); label && !galleryUrl_.empty()) {
    auto* link = new vlmimg::CHyperLink;
    link->Attach(label);
    link->SetURL(galleryUrl_.c_str());
    // The link object lives as long as its label.
    QObject::connect(label, &QObject::destroyed, [link] { delete link; });
  }

  // The remembered mode has to be known before the list is filled, since it decides whether
  // templates or presets are read and which saved value is looked for.
  const bool presets = HtmlPagesProfile().GetProfileInt(section_.c_str(), "ViewPresets", 0) != 0;
  FillTemplateList(true, presets, false);
  FillCssList(true, false);
  // FillTemplateList has already set presetMode_, so OnModeClicked returns at once if it is run
  // for this button.
  CheckRadioButton(IDC_SHOW_TEMPLATES, IDC_SHOW_PRESETS, presets ? IDC_SHOW_PRESETS : IDC_SHOW_TEMPLATES);

  // Watch the templates folder (polled by a timer, never waited on).
  std::string folder = templatesFolder_;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  watch_ = std::make_unique<Watch>();
  if (!folder.empty() && watch_->watcher.addPath(QString::fromStdString(folder))) {
    QObject::connect(&watch_->watcher, &QFileSystemWatcher::directoryChanged, [w = watch_.get()] { w->signalled = true; });
    SetTimer(kFolderWatchTimer, kFolderWatchPeriodMs);
  }

  // The page object can outlive its window. An old key would make UpdatePreview believe that the
  // new, still empty control already shows the preview.
  keyOnShow_.clear();
  ArrangeForMode(presetMode_);
  UpdateCssEnable();
  UpdatePreview();
  UpdateState();
  return TRUE;
}

// Takes down what belongs to the window, in an order that matters: timers stop before the things
// they use go, the control lets go of its image before thumbnails_ is cleared, and the browser
// ends before its files are removed.
void CTemplatePresetPage::OnWidgetDestroying() {
  KillTimer(kFolderWatchTimer);
  KillTimer(kBrowserIdleTimer);
  watch_.reset();
  if (preview_) preview_->SetBitmap(nullptr);
  preview_ = nullptr;
  thumbnails_.clear();
  DestroyBrowser();
  DeleteTempFiles();
  tempFolder_.reset();  // the private folder goes with the wizard
  entries_.clear();
  cssPaths_.clear();
  listEnabled_ = false;
  CIEPropertyPage::OnWidgetDestroying();
}

// Reads the list anew and picks a row: the entry selected before if keepSelection asks for it,
// else the saved one if selectSaved does, else the first. selectSaved wins when both are set, as
// nothing is remembered then. Entry i of entries_ belongs to row i of the list.
void CTemplatePresetPage::FillTemplateList(bool selectSaved, bool presetMode, bool keepSelection) {
  auto* list = qobject_cast<QListWidget*>(GetDlgItem(IDC_TEMPLATE_LIST));
  TemplateEntry remembered;
  bool haveRemembered = false;
  if (!selectSaved && keepSelection && listEnabled_) {
    if (const TemplateEntry* selected = SelectedEntry()) {
      // Copied, because the pointer leads into entries_, which is cleared below.
      remembered = *selected;
      haveRemembered = true;
    }
  }
  const bool hadItems = list && list->count() > 0;
  entries_.clear();
  // A refilled list must not count its old preview as current; the next UpdatePreview looks at the
  // selection again.
  if (hadItems) keyOnShow_.clear();
  presetMode_ = presetMode;
  entries_ = presetMode ? ListPresets(templatesFolder_) : ListTemplates(templatesFolder_);
  if (!list) return;

  // Clearing and filling would otherwise report selection changes while the list and entries_ do
  // not match.
  const QSignalBlocker quiet(list);
  list->clear();
  if (entries_.empty()) {
    // The text row has no entry behind it. Disabling the list and clearing listEnabled_ keeps
    // SelectedIndex at -1, so Next, Delete and the preview find nothing to work on.
    list->addItem(Text(presetMode ? kStrNoPresets : kStrNoTemplates));
    list->setEnabled(false);
    listEnabled_ = false;
    return;
  }
  for (const TemplateEntry& entry : entries_) list->addItem(QString::fromStdString(entry.listText));
  list->setEnabled(true);
  listEnabled_ = true;
  int select = -1;
  if (haveRemembered) {
    for (size_t i = 0; i < entries_.size() && select < 0; ++i)
      if (entries_[i] == remembered) select = static_cast<int>(i);
  }
  if (select < 0 && selectSaved) {
    for (size_t i = 0; i < entries_.size() && select < 0; ++i) {
      if (presetMode ? entries_[i].presetName == savedPreset_ : entries_[i].templatePath == savedTemplate_)
        select = static_cast<int>(i);
    }
  }
  if (select < 0) select = 0;
  list->setCurrentRow(select);
}

// Keeps cssPaths_ in step with the combo box: index i of one is index i of the other. Index 0 is
// the standard sheet with an empty path, so choosing it means no sheet of the user's own.
void CTemplatePresetPage::FillCssList(bool selectSaved, bool keepSelection) {
  auto* css = qobject_cast<QComboBox*>(GetDlgItem(IDC_STYLE_SHEET));
  std::string remembered;
  const bool haveRemembered = keepSelection && css && css->currentIndex() >= 0;
  // Read before cssPaths_ is cleared, since the selected path is looked up there.
  if (haveRemembered) remembered = SelectedStyleSheet();
  cssPaths_.clear();
  if (!css) return;
  const QSignalBlocker quiet(css);
  css->clear();
  css->addItem(Text(kStrStandardSheet));
  cssPaths_.emplace_back();
  for (const auto& [name, path] : ListStyleSheets(templatesFolder_)) {
    css->addItem(QString::fromStdString(name));
    cssPaths_.push_back(path);
  }
  int select = 0;
  // The selection to keep goes before the saved one. A sheet that is gone from the folder is not
  // found, and the choice falls back to index 0, the standard sheet.
  const std::string* wanted = haveRemembered ? &remembered : (selectSaved ? &savedCss_ : nullptr);
  if (wanted) {
    const auto found = std::find(cssPaths_.begin(), cssPaths_.end(), *wanted);
    if (found != cssPaths_.end()) select = static_cast<int>(found - cssPaths_.begin());
  }
  css->setCurrentIndex(select);
}

// An empty string stands for the template's own style. A disabled box also gives one, so a sheet
// left selected from another template is not applied to a template that has no use for it.
std::string CTemplatePresetPage::SelectedStyleSheet() const {
  auto* css = qobject_cast<QComboBox*>(GetDlgItem(IDC_STYLE_SHEET));
  if (!css || !css->isEnabled()) return {};
  const int i = css->currentIndex();
  return i >= 0 && i < static_cast<int>(cssPaths_.size()) ? cssPaths_[static_cast<size_t>(i)] : std::string();
}

// The sheet can be chosen only in template mode and only for a template whose start page loads and
// which then reports a style sheet. A preset brings its own sheet with it, so the box is disabled
// there.
void CTemplatePresetPage::UpdateCssEnable() {
  bool enable = false;
  const TemplateEntry* entry = SelectedEntry();
  if (!presetMode_ && entry && !entry->templatePath.empty()) {
    vlmimg::CTemplateFile file(entry->templatePath, vlmimg::CTemplateFile::kWebMode);
    char* body = nullptr;
    int length = 0, linesBefore = 0;
    std::string used;
    if (file.LoadPage("start", &body, &length, &linesBefore, &used, nullptr, nullptr)) {
      std::free(body);
      enable = file.HasStyleSheet() != FALSE;
    }
  }
  EnableDlgItem(IDC_STYLE_SHEET, enable);
}

void CTemplatePresetPage::ArrangeForMode(bool presetMode) {
  ShowDlgItem(IDC_GALLERY_LINK, presetMode || galleryUrl_.empty() ? SW_HIDE : SW_SHOW);
  ShowDlgItem(IDC_DELETE_PRESET, presetMode ? SW_SHOW : SW_HIDE);
  SetDlgItemText(IDC_TEMPLATE_CAPTION, LoadString(presetMode ? kStrPresetsCaption : kStrTemplatesCaption));
}

// Shows either the status label or the thumbnail. A value outside the known range is not stored
// and leaves the visibility as it is. previewState_ also tells DestroyBrowser and OnSetActive
// whether a drawing was under way.
void CTemplatePresetPage::SetPreviewState(int state) {
  if (state >= kPreviewEmpty && state <= kPreviewShown) previewState_ = state;
  QWidget* status = GetDlgItem(IDC_PREVIEW_STATUS);
  switch (state) {
    case kPreviewEmpty:
    case kPreviewRendering:
    case kPreviewUnavailable:
      SetDlgItemText(IDC_PREVIEW_STATUS, state == kPreviewEmpty       ? std::string()
                                         : state == kPreviewRendering ? LoadString(kStrMakingPreview)
                                                                      : LoadString(kStrNoPreview));
      if (status) status->show();
      if (preview_) preview_->hide();
      break;
    case kPreviewShown:
      if (status) status->hide();
      if (preview_) preview_->show();
      break;
    default:
      break;
  }
  if (status) status->update();
  if (preview_) preview_->update();
}

// Brings the preview in line with the selection by the cheapest way: nothing if the key is already
// on show, the cached thumbnail if there is one, otherwise a new render. A render ends later in
// OnSnapshot; until then the state stays kPreviewRendering.
void CTemplatePresetPage::UpdatePreview() {
  const TemplateEntry* entry = SelectedEntry();
  if (disablePreview_ || !listEnabled_ || SelectedIndex() < 0) {
    SetPreviewState(kPreviewEmpty);
    return;
  }
  if (!entry || entry->templatePath.empty()) {
    SetPreviewState(kPreviewUnavailable);
    return;
  }
  const std::string key = PreviewKey(*entry, presetMode_);
  if (key == keyOnShow_) return;
  // Set before the render, because OnSnapshot files the finished thumbnail under this key.
  keyOnShow_ = key;
  if (const QImage* cached = CachedThumbnail(key)) {
    if (preview_) preview_->SetBitmap(cached);
    SetPreviewState(kPreviewShown);
    return;
  }
  SetPreviewState(kPreviewRendering);
  if (!snapshotter_) {
    // The browser is made only when a render is needed. A factory_, when set, takes the place of
    // CreatePageSnapshotter.
    snapshotter_ = factory_ ? factory_(&previewError_) : CreatePageSnapshotter(&previewError_);
    if (!snapshotter_) {
      // Without the browser there is no preview; the page says why and everything else works.
      SetPreviewState(kPreviewUnavailable);
      // Must follow SetPreviewState, which writes the general "no preview" text into the same
      // label.
      SetDlgItemText(IDC_PREVIEW_STATUS, FormatPlaceholders(LoadString(kStrNoBrowser), {previewError_}));
      return;
    }
  }
  const TemplateEntry chosen = *entry;  // the render may refill nothing, but keep a copy anyway
  if (!RenderPreview(chosen)) SetPreviewState(kPreviewUnavailable);
  // Gives the browser kBrowserIdleMs after a render, whether or not it succeeded, before the timer
  // lets it go.
  SetTimer(kBrowserIdleTimer, kBrowserIdleMs);
}

// Builds the page as an export would, with a few records, into a folder of its own and hands its
// address to the browser. True means only that the browser has the page, not that an image exists.
// False leaves the state to UpdatePreview; most failures also put their reason into previewError_.
bool CTemplatePresetPage::RenderPreview(const TemplateEntry& entry) {
  vlmimg::CTemplateFile file(entry.templatePath, vlmimg::CTemplateFile::kWebMode);
  char* rawBody = nullptr;
  int length = 0, linesBefore = 0;
  std::string used;
  vlmimg::StyleNode* rawModel = nullptr;
  BOOL pageFile = FALSE;
  previewError_.clear();
  if (!file.LoadPage("start", &rawBody, &length, &linesBefore, &used, &rawModel, &pageFile)) {
    previewError_ = "the start page of " + entry.templatePath + " does not load";
    return false;
  }
  std::unique_ptr<char, decltype(&std::free)> body(rawBody, &std::free);
  vlmimg::StyleModelPtr model(rawModel);
  // A plain page file can come without a style model and gets the view's defaults. A template
  // package without a model stays without one.
  if (!model && pageFile) model.reset(CreateViewStyleDefaults());
  if (presetMode_ && model) {
    HKEY key = nullptr;
    const std::string subKey = std::string("Software\\Halvorne\\Tarvik\\") + entry.settingsSection;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, subKey.c_str(), KEY_READ, &key) == ERROR_SUCCESS)
      vlmimg::LoadStyleModel(model.get(), key, TRUE);
  }
  // ExpandVariables may replace the buffer, so the smart pointer gives it up before the call and
  // takes back whatever pointer comes out, on failure too.
  char* expanded = body.release();
  const BOOL expandedOk = file.ExpandVariables(&expanded, &length, model.get(), linesBefore);
  body.reset(expanded);
  if (!expandedOk) {
    previewError_ = FormatTemplateError(file, used);
    return false;
  }

  // A private folder for this page's files; the previous preview's files go first.
  if (!tempFolder_) tempFolder_ = std::make_unique<CPreviewTempFolder>();
  if (!tempFolder_->ok()) return false;
  // Removes the last render's sub-folder, so the private folder holds at most one page at a time.
  DeleteTempFiles();
  std::string stem;
  const std::string folder = tempFolder_->NewRenderFolder(&stem);
  if (folder.empty()) return false;
  renderFolder_ = folder;
  // The file carries the stem of its folder, for example "vlm0A3F/vlm0A3F.htm", so its name
  // changes with the render and OnSnapshot can tell an older page from the current one.
  pageFile_ = folder + "/" + stem + ".htm";

  // Without a plug-in, or with a source that is not a CTKDatabase, the page is built from an empty
  // collection and the cover loop below is skipped.
  CTKDatabase* database = plugin_ ? dynamic_cast<CTKDatabase*>(plugin_->Source()) : nullptr;
  std::vector<DWORD> ids;
  if (plugin_ && database) {
    const auto& all = plugin_->RecordIds();
    // At most kPreviewRecordLimit records are taken, from the front of the export's list, so the
    // cost of a preview does not grow with the size of the collection.
    ids.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(
                                              std::min<size_t>(all.size(), static_cast<size_t>(kPreviewRecordLimit))));
  }
  CDiscCollection collection(database, ids.data(), static_cast<DWORD>(ids.size()));
  PreviewLinkSite site(plugin_);
  CExportLinkBuilder links(folder + "/", &site, &collection);
  std::size_t coverJobsDone = 0;
  links.SetTemplate(model.get(), &file);
  if (presetMode_ && !entry.styleSheetPath.empty()) {
    std::string sheet;
    // A sheet that cannot be read is passed over, and the page keeps the template's style.
    if (ReadWholeFile(entry.styleSheetPath, &sheet)) links.SetInlineStyle(true, sheet);
  }
  PageExportOptions options;
  if (plugin_) {
    options.siteTitle = plugin_->Settings().siteTitle;
    options.customHead = plugin_->Settings().customHead;
  }
  options.styleModel = model.get();
  // Builds and writes the whole page. It can run more than once with the same links object, so
  // that a picture marked unwritable after one run is known in the next; output and page are new
  // each time.
  const auto renderPage = [&]() -> bool {
    CPageOutputFile output(pageFile_);
    CCollectionPage page(body.get(), length, &links, file.HasNewerModel(), &collection, &options);
    page.SetOutput(&output);
    page.SetName(used);
    if (!page.Run()) {
      previewError_ = page.GetErrorMessage();
      return false;
    }
    const auto& bytes = output.Bytes();
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (std::string joined; JoinTitleLines(text, &joined)) text = std::move(joined);
    // Encoded last, because joining the title lines works on the text before it is converted to
    // the charset the page declares.
    if (!page.DeclaredCharset().empty()) text = EncodePageForCharset(text, page.DeclaredCharset());
    ::unlink(pageFile_.c_str());  // the page built before, when a picture of it could not be made
    if (!WriteNewFile(pageFile_, text.data(), text.size())) {
      previewError_ = pageFile_ + ": " + std::strerror(errno);
      return false;
    }
    return true;
  };
  if (!renderPage()) return false;

  // As the export: the page judged each picture by its headers, each record's picture is decoded
  // once for all its files, and a picture whose files cannot be made gives way to its other form or
  // to none, the page being built again.
  while (database && links.CoverJobs().size() > coverJobsDone) {
    vlmimg::CWaitCursorScope wait;
    // The inner loop keeps one picture and its pixels until the record id changes, so it depends
    // on the jobs of one record following each other.
    links.SortCoverJobs();
    CoverImageJob job;
    DWORD recordId = 0;
    bool first = true, got = false, undecodable = false;
    std::unique_ptr<RecordPicture> picture;
    std::unique_ptr<CoverPicture> pixels;  // one decode for all files of the record
    while (links.NextCoverJob(&job)) {
      ++coverJobsDone;
      if (first || job.recordId != recordId) {
        first = false;
        recordId = job.recordId;
        pixels.reset();
        // The picture the page looked at when it linked these files (CExportLinkBuilder::ShowsPicture).
        picture = std::make_unique<RecordPicture>(
            [&](DWORD flags, BYTE** bytes, ULONG* size) {
              return database->GetPicture(kRecordKindDisc, recordId, "cover", bytes, size, flags);
            },
            true, links.PictureJudge(recordId, false));
        got = !picture->empty();
        if (got) pixels = std::make_unique<CoverPicture>(picture->data(), static_cast<DWORD>(picture->size()));
      }
      // Once a record has no picture, or one of its files has failed, its remaining jobs are still
      // counted but no longer tried.
      if (!got) continue;
      try {
        const std::string path = links.CoverFilePath(job);
        if (pixels->WriteFile(job, links.IsFullSize(job), path) == CoverFileResult::kUndecodable) {
          // Tells the links which form of the picture failed. The page is built again after the
          // other jobs, and its links then no longer rely on that form.
          links.NoteUnwritable(CExportLinkBuilder::FormOf(recordId, false, picture->data(), picture->size()));
          undecodable = true;
          got = false;
        }
      } catch (...) {
        got = false;  // the pictures folder cannot be made: the page shows without them
      }
    }
    // All files of this round could be decoded, so the links in the page hold and no rebuild is
    // needed.
    if (!undecodable) break;
    if (!renderPage()) return false;
  }
  // Star images come after the cover loop, when the page has its final form and the list of jobs
  // with it.
  for (const StarImageJob& star : links.StarJobs()) {
    std::string bytes;
    try {
      if (RenderStarImage(star.image.c_str(), star.color, &bytes, FALSE)) {
        const std::string path = links.StarFilePath(star);
        WriteNewFile(path, bytes.data(), bytes.size());
      }
    } catch (...) {
      break;  // as for the covers: the page shows without them
    }
  }

  ++renderCount_;
  // The thumbnail control has a fixed size, known before the page is laid out.
  const int clientWidth = preview_ ? preview_->width() : kPreviewWidth;
  const int clientHeight = preview_ ? preview_->height() : kPreviewHeight;
  const int dpiX = preview_ ? preview_->logicalDpiX() : 96;
  const int dpiY = preview_ ? preview_->logicalDpiY() : 96;
  // The page is laid out kPreviewPageWidth wide, scaled by the screen's resolution, and as high as
  // the proportions of the control demand. At 96 dpi with 220 by 280 the height is 280/220 of the
  // width, so a width of 880 would give 1120. max guards against a control of width 0.
  const int width = static_cast<int>(kPreviewPageWidth * (dpiX / 96.0));
  const int height = static_cast<int>(clientHeight * (dpiY / 96.0) * kPreviewPageWidth / std::max(1, clientWidth));
  const std::string url = QUrl::fromLocalFile(QString::fromStdString(pageFile_)).toString().toStdString();
  snapshotter_->Snapshot(url, width, height,
                         [this](const std::string& shownUrl, const QImage& image) { OnSnapshot(shownUrl, image); });
  return true;
}

// Called by the snapshotter with the address it drew and the image. It checks that both belong to
// the current render, scales the image to the control and caches it.
void CTemplatePresetPage::OnSnapshot(const std::string& url, const QImage& image) {
  const size_t slash = url.find_last_of("\\/");
  const std::string last = slash == std::string::npos ? url : url.substr(slash + 1);
  // DeleteTempFiles empties pageFile_ and each render gives it a new name, so an image that
  // arrives late for an earlier page does not end up under the current key. Only the last part of
  // the address is compared.
  if (pageFile_.empty() || ::strcasecmp(last.c_str(), FileNameOf(pageFile_).c_str()) != 0 || image.isNull()) {
    previewError_ = image.isNull() ? "the browser could not draw " + url : "the browser showed another page: " + url;
    SetPreviewState(kPreviewUnavailable);
    return;
  }
  const int clientWidth = preview_ ? preview_->width() : kPreviewWidth;
  const int clientHeight = preview_ ? preview_->height() : kPreviewHeight;
  int width = 0, height = 0;
  FitThumbnail(image.width(), image.height(), clientWidth, clientHeight, &width, &height);
  if (width <= 0 || height <= 0) {
    SetPreviewState(kPreviewUnavailable);
    return;
  }
  const QImage thumbnail = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (!keyOnShow_.empty()) {
    thumbnails_[keyOnShow_] = thumbnail;
    // The control gets the cached image and not the local one, which ends with this function while
    // the control keeps the pointer.
    if (preview_) preview_->SetBitmap(&thumbnails_[keyOnShow_]);
  }
  SetPreviewState(kPreviewShown);
}

void CTemplatePresetPage::DestroyBrowser() {
  // Unlike the thumbnails, the browser is let go: it is heavy and made again when needed. A
  // preview it was still drawing is drawn again the next time the page shows.
  if (previewState_ == kPreviewRendering) keyOnShow_.clear();
  snapshotter_.reset();
}

// Removes the files of the last render but keeps the private folder for the next one. With no
// render behind it there is nothing to do, so repeated calls are harmless.
void CTemplatePresetPage::DeleteTempFiles() {
  if (!renderFolder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(renderFolder_, ignored);  // links are removed, never followed
  }
  renderFolder_.clear();
  pageFile_.clear();
}

// Sends the wizard its button state: Next depends on a selection, Back on whether the host says
// there is no page before this one. To be called after each change of list or selection.
void CTemplatePresetPage::UpdateState() {
  const bool selected = listEnabled_ && SelectedIndex() >= 0;
  EnableDlgItem(IDC_DELETE_PRESET, selected);
  const bool mayGoBack = !plugin_ || !(plugin_->HostFlags() & kHostFlagNoPageBefore);
  PostPageState(PageStateButtons(selected, mayGoBack));
}

void CTemplatePresetPage::SaveSettings(const TemplateEntry& entry) {
  AppProfile& profile = HtmlPagesProfile();
  const char* s = section_.c_str();
  profile.WriteProfileInt(s, "ViewPresets", presetMode_ ? 1 : 0);
  // One of "Template" and "Preset" is always written empty, so the profile never names both.
  // Preset mode leaves the saved "CSS" alone, since that sheet belongs to the preset and is not
  // the user's choice in the box.
  if (presetMode_) {
    profile.WriteProfileString(s, "Template", "");
    profile.WriteProfileString(s, "Preset", entry.presetName.c_str());
  } else {
    profile.WriteProfileString(s, "Template", entry.templatePath.c_str());
    profile.WriteProfileString(s, "Preset", "");
    profile.WriteProfileString(s, "CSS", chosenStyleSheetPath_.c_str());
  }
}

// Has to run before SaveSettings, which writes chosenStyleSheetPath_ in template mode.
void CTemplatePresetPage::TakeStyleSheetResult(const TemplateEntry& entry) {
  chosenStyleSheetPath_ = presetMode_ ? entry.styleSheetPath : SelectedStyleSheet();
}

BOOL CTemplatePresetPage::OnSetActive() {
  if (!CIEPropertyPage::OnSetActive()) return FALSE;
  // A drawing state without a snapshotter means the browser was let go before it finished, for
  // example by Next. Coming back to the page starts that preview again.
  if (previewState_ == kPreviewRendering && !snapshotter_) UpdatePreview();
  UpdateState();
  return TRUE;
}

// Returns -1 to stay on the page when nothing usable is selected, and 0 to go on. On the way it
// records the choice in the page, in the profile and in the plug-in's settings, which the export
// later reads.
LRESULT CTemplatePresetPage::OnWizardNext() {
  if (!UpdateData(TRUE)) return -1;
  const TemplateEntry* entry = SelectedEntry();
  if (!listEnabled_ || !entry || entry->templatePath.empty()) return -1;
  const TemplateEntry chosen = *entry;
  chosenTemplatePath_ = chosen.templatePath;
  chosenSettingsSection_ = chosen.settingsSection;
  TakeStyleSheetResult(chosen);
  SaveSettings(chosen);
  DestroyBrowser();
  if (plugin_) {
    HtmlExportSettings& settings = plugin_->Settings();
    settings.templatePath = chosenTemplatePath_;
    settings.settingsSection = chosenSettingsSection_;
    // Emptied in template mode, so a preset taken on an earlier Next does not stay in the settings
    // when the user comes back and picks a template.
    settings.presetName = presetMode_ ? chosen.presetName : std::string();
    settings.styleSheetPath = chosenStyleSheetPath_;
  }
  return 0;
}

void CTemplatePresetPage::OnReset() {
  // A cancelled wizard still remembers the choice for the next time.
  if (const TemplateEntry* entry = SelectedEntry(); entry && !entry->templatePath.empty()) {
    const TemplateEntry chosen = *entry;
    TakeStyleSheetResult(chosen);
    SaveSettings(chosen);
  }
  CIEPropertyPage::OnReset();
}

void CTemplatePresetPage::OnModeClicked() {
  const bool presets = IsDlgButtonChecked(IDC_SHOW_PRESETS) != 0;
  // A click on the button already in force would otherwise refill the list and lose the selection.
  if (presets == presetMode_) return;
  FillTemplateList(false, presets, false);
  ArrangeForMode(presets);
  UpdateCssEnable();
  UpdatePreview();
  UpdateState();
}

void CTemplatePresetPage::OnFolderTimer() {
  if (!watch_ || !watch_->signalled) return;
  // Cleared in preset mode too, where nothing is refreshed: switching back to templates reads
  // their list anew through OnModeClicked.
  watch_->signalled = false;  // re-armed in both modes
  if (presetMode_) return;
  // Keeps the selected entry if it is still there, so a file added by another program does not
  // move the user's choice. The sheets live in the same folder and are read again as well.
  FillTemplateList(false, false, true);
  FillCssList(false, true);
  UpdateCssEnable();
  UpdatePreview();
  UpdateState();
}

// Deletes the selected preset or template file after a question and takes its row out of the list
// without reading the folder again.
void CTemplatePresetPage::DeleteSelected() {
  const TemplateEntry* entry = SelectedEntry();
  if (!listEnabled_ || !entry || entry->templatePath.empty()) return;
  const TemplateEntry chosen = *entry;
  const int row = SelectedIndex();
  chosenTemplatePath_ = chosen.templatePath;
  chosenSettingsSection_ = chosen.settingsSection;
  const std::string question =
      presetMode_ ? FormatPlaceholders(LoadString(kStrDeletePreset), {chosen.presetName})
                  : FormatPlaceholders(LoadString(kStrDeleteTemplate), {FileNameOf(chosen.templatePath)});
  if (MessageBox(GetWidget(), question, {}, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // For a preset only its registry key goes; the base template and the style sheet files stay, as
  // other presets may use them.
  if (presetMode_) {
    HKEY presets = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, PresetsKeyPath().c_str(), KEY_READ | KEY_WRITE, &presets) != ERROR_SUCCESS)
      return;
    RegDeleteTree(presets, chosen.presetName.c_str());
    RegDeleteKey(presets, chosen.presetName.c_str());
    RegCloseKey(presets);
  } else if (::unlink(chosen.templatePath.c_str()) != 0) {
    // A file that could not be removed keeps its row, so the list still matches the folder.
    return;
  }
  auto* list = qobject_cast<QListWidget*>(GetDlgItem(IDC_TEMPLATE_LIST));
  entries_.erase(entries_.begin() + row);
  if (list) {
    // Taking the row out moves the selection. The handler stays quiet until the list and entries_
    // agree again, and the updates are called below.
    const QSignalBlocker quiet(list);
    delete list->takeItem(row);
    if (entries_.empty()) {
      // The same state FillTemplateList leaves for an empty list: one text row, disabled, with no
      // entry behind it.
      list->addItem(Text(presetMode_ ? kStrNoPresets : kStrNoTemplates));
      list->setEnabled(false);
      listEnabled_ = false;
    }
  }
  UpdatePreview();
  UpdateState();
}

}  // namespace tarvik
