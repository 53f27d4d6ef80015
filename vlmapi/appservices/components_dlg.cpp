// The components dialog: the model that lists our files beside the program, and its thin view.
#include "vlmapi/components_dlg.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <filesystem>

#include "appservices/api_log.h"
#include "plat/module/module.h"
#include "plat/resources/resources.h"
#include "plat/text/compare.h"
#include "plat/ui/message_box.h"
#include "vlmimg/host_app.h"
#include "vlmimg/report_list_ctrl.h"
#include "vlmimg/version_info.h"

namespace vlmapi {

namespace fs = std::filesystem;

namespace {

// Lists the programs and shared libraries beside the running program, with their versions, in a
// two-column dialog that can copy the list as text. ComponentList scans the folders and holds the
// entries; CComponentsDlg shows them through a report control that keeps only a reference to that
// list. CreateControls has to run before OnInitDialog, which looks up the tree, scans, and adds
// one row per entry. Each row carries its entry's index as item data, and the version column is
// read back through that index.
constexpr plat::UINT kCaptionString = 7020;
constexpr plat::UINT kCopyButtonString = 7021;
constexpr const char* kPluginsFolder = "Plugins";
// Kept in upper case because AddPass upper-cases each name before comparing, so "unins000" matches
// too.
constexpr const char* kUninstallerPrefix = "UNINS";

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

// "libfoo.so" and "libfoo.so.1" are shared libraries by name.
bool NamedLikeSharedLibrary(const std::string& name) {
  return name.ends_with(".so") || name.find(".so.") != std::string::npos;
}

// The ELF header's type, and whether a program header names an interpreter (a position-independent
// executable is ET_DYN like a library, but it has one).
bool IsElfExecutable(const std::string& path) {
  // A file that can't be opened or read, or isn't 64-bit ELF, simply counts as not executable.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool executable = false;
  Elf64_Ehdr eh{};
  if (::pread(fd, &eh, sizeof eh, 0) == static_cast<ssize_t>(sizeof eh) && std::equal(eh.e_ident, eh.e_ident + SELFMAG, ELFMAG) &&
      eh.e_ident[EI_CLASS] == ELFCLASS64) {
    if (eh.e_type == ET_EXEC) {
      executable = true;
    } else if (eh.e_type == ET_DYN && eh.e_phentsize == sizeof(Elf64_Phdr)) {
      // The cap of 256 bounds the reads when a damaged header claims a huge table.
      for (unsigned i = 0; i < eh.e_phnum && i < 256; ++i) {
        Elf64_Phdr ph{};
        // Entries lie back to back: with e_phoff 64 and 56-byte headers, entry 2 is read at 64 + 2
        // * 56 = 176.
        if (::pread(fd, &ph, sizeof ph, static_cast<off_t>(eh.e_phoff + i * sizeof ph)) != static_cast<ssize_t>(sizeof ph)) break;
        if (ph.p_type == PT_INTERP) {
          executable = true;
          break;
        }
      }
    }
  }
  ::close(fd);
  return executable;
}

// The list in its report control: column 1 reads the version by the item's data.
class ComponentsListCtrl : public vlmimg::CReportListCtrl {
 public:
  explicit ComponentsListCtrl(const ComponentList& list) : list_(list) {}
  void GetCellText(int item, std::uintptr_t data, int column, std::string& text) override {
    // The bounds check sends a stale index, like the name column, to the base class instead of
    // past the end of the entries.
    if (column == 1 && data < list_.Entries().size()) text = list_.Entries()[data].version;
    else vlmimg::CReportListCtrl::GetCellText(item, data, column, text);
  }

 private:
  const ComponentList& list_;
};

}  // namespace

// --- Model -------------------------------------------------------------------------------------

std::string ComponentList::ProgramFolder() {
  return fs::path(plat::GetModuleFilePath(nullptr)).parent_path().string();
}

bool ComponentList::IsExecutableFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
    return false;
  // The name is tested as well because some shared libraries, libc.so.6 for one, carry an
  // interpreter and would pass the ELF test.
  return !NamedLikeSharedLibrary(fs::path(path).filename().string()) && IsElfExecutable(path);
}

void ComponentList::Scan(const std::string& folder) {
  entries_.clear();
  const std::string base = folder.empty() ? ProgramFolder() : folder;
  // Each pass sorts only its own names, so programs come first, then libraries, then plugins.
  AddPass(base, true);
  AddPass(base, false);
  AddPass((fs::path(base) / kPluginsFolder).string(), false);
}

// A folder that is missing or can't be opened sets ec, so the loop never runs and the pass adds
// nothing.
void ComponentList::AddPass(const std::string& folder, bool executables) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string path = it->path().string();
    // The library pass takes only names ending in ".so"; a versioned "libfoo.so.1" is listed by
    // neither kind of pass.
    if (executables ? IsExecutableFile(path) : name.ends_with(".so") && fs::is_regular_file(it->path(), ec))
      names.push_back(name);
  }
  // Name order, as a listing of the folder shows them.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int c = plat::CompareNoCase(a, b);
    // Names that differ only in case fall back to a plain comparison, which keeps the order the
    // same on every scan.
    return c != 0 ? c < 0 : a < b;
  });
  for (const std::string& name : names) {
    // Uninstallers are known by their name in any case; the list shows names as they are on disk,
    // so that a support question can name the very file.
    if (QString::fromStdString(name).toUpper().toStdString().starts_with(kUninstallerPrefix)) continue;
    const std::string path = (fs::path(folder) / name).string();
    entries_.push_back({name, vlmimg::CVersionInfo(path.c_str()).GetCompactProductVersion()});
  }
}

std::string ComponentList::CopyText() const {
  std::string text;
  // One line per entry, name and version parted by a tab; an entry without a version still gets
  // its tab.
  for (const ComponentEntry& e : entries_)
    if (!e.name.empty()) text += e.name + "\t" + e.version + "\n";
  return text;
}

// --- View --------------------------------------------------------------------------------------

struct CComponentsDlg::View {
  explicit View(const ComponentList& list) : listCtrl(list) {}
  ComponentsListCtrl listCtrl;
};

CComponentsDlg::CComponentsDlg(QWidget* parent) : plat::Dialog(kTemplateId, parent) {}

// Defaulted here, where View is a complete type, as destroying view_ requires.
CComponentsDlg::~CComponentsDlg() = default;

void CComponentsDlg::CreateControls() {
  QWidget* w = GetWidget();
  SetWindowText(Text(kCaptionString).toStdString());
  auto* tree = AddControl<QTreeView>(kListId);
  tree->setMinimumSize(420, 260);
  auto* copy = AddControl<QPushButton>(kCopyButtonId, Text(kCopyButtonString));
  // Without this, Copy would become the default button on gaining focus and take the Enter key
  // from OK.
  copy->setAutoDefault(false);
  auto* ok = AddControl<QPushButton>(plat::IDOK, Text(plat::IDS_BUTTON_BASE_OK));
  ok->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(copy);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  auto* outer = new QVBoxLayout(w);
  outer->addWidget(tree, 1);
  outer->addLayout(buttons);

  view_ = std::make_unique<View>(list_);
  OnCommandId(kCopyButtonId, [this] { CopyToClipboard(); });
}

plat::BOOL CComponentsDlg::OnInitDialog() {
  plat::Dialog::OnInitDialog();
  auto* tree = qobject_cast<QTreeView*>(GetDlgItem(kListId));
  if (!tree || !view_) return plat::TRUE;
  vlmimg::CReportListCtrl& list = view_->listCtrl;
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  GetWidget()->adjustSize();
  // The minimum width less 4 is a floor: at 416 the columns get 277 and 139. Subtracting the first
  // from the total gives the rounding remainder to the second.
  const int width = std::max(tree->viewport()->width(), tree->minimumWidth() - 4);
  list.InsertColumn(0, plat::LoadString(kNameColumnString), vlmimg::LVCFMT_LEFT, width * 2 / 3);
  list.InsertColumn(1, plat::LoadString(kVersionColumnString), vlmimg::LVCFMT_LEFT, width - width * 2 / 3);
  list.EnsureSmallImageList();
  {
    vlmimg::CWaitCursorScope wait;
    list_.Scan(folder);
  }
  // The index is passed as row and as data, so the entries must not be rescanned while these rows
  // exist.
  for (std::size_t i = 0; i < list_.Entries().size(); ++i)
    list.InsertItem(static_cast<int>(i), list_.Entries()[i].name, i);
  list.Attach(tree);
  return plat::TRUE;
}

void CComponentsDlg::CopyToClipboard() {
  vlmimg::CWaitCursorScope wait;
  const std::string text = list_.CopyText();
  if (text.empty()) return;  // an empty list leaves the clipboard as it was
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
}

void ShowComponentsDlg(QWidget* parent) {
  // Standard exceptions from building or running the dialog end here as a log line and don't reach
  // the caller.
  try {
    CComponentsDlg dialog(parent);
    dialog.DoModal();
  } catch (const std::exception& e) {
    qCWarning(lcApi) << "components dialog:" << e.what();
  }
}

}  // namespace vlmapi
