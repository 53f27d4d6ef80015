// The option page for music files: their extensions and how several of them are played.
#include "vlmapi/media_files_prefs_page.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cctype>
#include <cstdlib>

#include "medialib/media_scanner.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/data_exchange.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/shell_registration.h"
#include "vlmimg/auto_combo_box.h"
#include "vlmimg/host_app.h"

namespace vlmapi {

namespace {

constexpr plat::UINT IDS_MEDIA_TITLE = 62300;
constexpr plat::UINT IDS_MEDIA_EXTENSIONS = 62301;
constexpr plat::UINT IDS_MEDIA_EXTENSIONS_NOTE = 62302;
constexpr plat::UINT IDS_MEDIA_METHOD = 62303;
constexpr plat::UINT IDS_MEDIA_PLAY_COMMAND = 62304;
constexpr plat::UINT IDS_MEDIA_ENQUEUE_COMMAND = 62305;
constexpr plat::UINT IDS_MEDIA_IGNORE_PARTIAL = 62306;

constexpr int kMediaMargin = 10;
constexpr int kMediaSpacing = 6;
// A command line or a list is never cut by its box.
constexpr int kMediaMaxChars = 1 << 16;

// Combo index -> stored method.
constexpr int kMediaMethodsInComboOrder[kPlayMethodCount] = {kPlayBuiltIn, kPlayWithPlsProgram, kPlayWithM3uProgram,
                                                             kPlayWithB4sProgram, kPlayWithOwnCommands};

QString MediaText(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

// Folders often carry the execute bit as well, so the test for a regular file is needed beside
// access(). stat follows links, so a link to a program is accepted.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program of a command line: the text in double quotes at its start, else its first word.
std::string ProgramOf(const std::string& commandLine) {
  // Leading blanks are skipped. "play -x" gives "play", and a quoted "/opt/a b/play" followed by
  // -x gives /opt/a b/play without the quotes. An opening quote that is never closed gives an
  // empty name, which the caller reports as no program.
  std::size_t start = commandLine.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  if (commandLine[start] == '"') {
    const std::size_t end = commandLine.find('"', start + 1);
    return end == std::string::npos ? std::string() : commandLine.substr(start + 1, end - start - 1);
  }
  const std::size_t end = commandLine.find(' ', start);
  return commandLine.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool FoundOnSearchPath(const std::string& program) {
  const char* value = std::getenv("PATH");
  const std::string path = value ? value : "";
  std::size_t start = 0;
  // Takes the entries apart at the colons. For "/a:/b" start is 0, then 3, then 6, which is past
  // the size of 5 and ends the loop. An unset PATH is one empty entry, which the check below
  // passes over.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string folder = path.substr(start, end - start);
    // Only absolute folders: an empty or relative entry would look in whatever folder is current.
    if (!folder.empty() && folder.front() == '/' && IsExecutableFile(folder + "/" + program)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// A method that is not in the table gets row 0, the built-in one. Converting that row back then
// gives another number than the stored one, and this is how OnApply recognises an unknown method.
int MediaMethodIndex(int method) {
  for (int i = 0; i < kPlayMethodCount; ++i)
    if (kMediaMethodsInComboOrder[i] == method) return i;
  return 0;
}

int MediaMethodOfIndex(int index) {
  // An index out of range, such as the -1 of a combo without a selection, counts as the built-in
  // method.
  return index >= 0 && index < kPlayMethodCount ? kMediaMethodsInComboOrder[index] : kPlayBuiltIn;
}

// Null means that there is no type to ask the desktop about; ShowCommands then does not look for a
// default program.
const char* MediaMethodMimeType(int method) {
  switch (method) {
    case kPlayWithPlsProgram: return "audio/x-scpls";
    case kPlayWithM3uProgram: return "audio/x-mpegurl";
    default: return nullptr;
  }
}

// Reduces whatever was typed to extensions joined by single semicolons: " .mp3, *.ogg" becomes
// "mp3;ogg". The result is the list to show, while `stored` gets the form to save.
std::string NormaliseMediaExtensions(const std::string& typed, std::string* stored) {
  std::string list;
  bool separator = false;
  for (char c : typed) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes of other characters than ASCII are neither blank nor punctuation: they stay.
    if (byte < 0x80 && (std::isspace(byte) || std::ispunct(byte))) {
      // Only noted here; the semicolon is added when the next extension starts. A run of
      // separators thus gives one semicolon, and those at the start or the end give none.
      separator = !list.empty();
      continue;
    }
    if (separator) list += ';';
    separator = false;
    list += c;
  }
  if (list.empty()) list = kDefaultMediaExtensions;
  // The default list is saved as "", which OnInitDialog turns back into the default list when it
  // loads the page.
  if (stored) *stored = list == kDefaultMediaExtensions ? std::string() : list;
  return list;
}

CommandLineCheck CheckUserCommandLine(const std::string& commandLine, std::string* program) {
  for (char c : commandLine) {
    const auto byte = static_cast<unsigned char>(c);
    // The control characters are tabs, line breaks and the like, and DEL. Bytes from 0x80 up pass,
    // so paths with UTF-8 names are accepted. In this case `program` is left untouched.
    if (byte < 0x20 || byte == 0x7F) return CommandLineCheck::kControlCharacters;
  }
  const std::string name = ProgramOf(commandLine);
  // Handed out before the checks below, so that the caller can name the program in its message
  // when it is refused.
  if (program) *program = name;
  if (name.empty()) return CommandLineCheck::kNoProgram;
  // A name with a slash is not looked up on the search path and has to be absolute:
  // "/usr/bin/play" is tested as it stands, while "./play" is refused because its meaning depends
  // on the current folder.
  if (name.find('/') != std::string::npos)
    return name.front() == '/' && IsExecutableFile(name) ? CommandLineCheck::kAccepted : CommandLineCheck::kNoProgram;
  return FoundOnSearchPath(name) ? CommandLineCheck::kAccepted : CommandLineCheck::kNoProgram;
}

CMediaFilesPrefsPage::CMediaFilesPrefsPage(CSettingsRecord* settings)
    : CVPropertyPage(IDD_MEDIA_FILES_PREFS_PAGE, IDS_MEDIA_TITLE),
      settings_(settings),
      methodCombo_(std::make_unique<vlmimg::CAutoComboBox>()) {
  // The page fills its own boxes at times, which sends the same notifications as typing. While
  // loading_ is not zero they do not mark the page as modified.
  auto mark = [this] {
    if (!loading_) SetModified(plat::TRUE);
  };
  for (int id : {IDC_MEDIA_PLAY_COMMAND, IDC_MEDIA_EXTENSIONS, IDC_MEDIA_ENQUEUE_COMMAND})
    OnNotifyCode(id, plat::EN_CHANGE, mark);
  OnNotifyCode(IDC_MEDIA_IGNORE_PARTIAL, plat::BN_CLICKED, mark);
  OnNotifyCode(IDC_MEDIA_PLAY_METHOD, plat::CBN_SELCHANGE, [this] {
    if (!loading_) OnMethodChanged();
  });
}

CMediaFilesPrefsPage::~CMediaFilesPrefsPage() = default;

void CMediaFilesPrefsPage::CreateControls() {
  QWidget* page = GetWidget();
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(kMediaMargin, kMediaMargin, kMediaMargin, kMediaMargin);
  outer->setSpacing(kMediaSpacing);
  auto label = [&](plat::UINT textId, QWidget* buddy) {
    auto* text = new QLabel(MediaText(textId), page);
    text->setBuddy(buddy);
    return text;
  };

  auto* extensions = AddControl<QLineEdit>(IDC_MEDIA_EXTENSIONS);
  // A line edit stops at 32767 characters by default, so the limit has to be raised.
  extensions->setMaxLength(kMediaMaxChars);
  outer->addWidget(label(IDS_MEDIA_EXTENSIONS, extensions));
  outer->addWidget(extensions);
  auto* note = new QLabel(MediaText(IDS_MEDIA_EXTENSIONS_NOTE), page);
  note->setWordWrap(true);
  outer->addWidget(note);
  outer->addSpacing(kMediaSpacing * 2);

  auto* method = AddControl<QComboBox>(IDC_MEDIA_PLAY_METHOD);
  methodCombo_->Attach(method);
  outer->addWidget(label(IDS_MEDIA_METHOD, method));
  outer->addWidget(method);
  auto* play = AddControl<QLineEdit>(IDC_MEDIA_PLAY_COMMAND);
  play->setMaxLength(kMediaMaxChars);
  outer->addWidget(label(IDS_MEDIA_PLAY_COMMAND, play));
  outer->addWidget(play);
  auto* enqueue = AddControl<QLineEdit>(IDC_MEDIA_ENQUEUE_COMMAND);
  enqueue->setMaxLength(kMediaMaxChars);
  outer->addWidget(label(IDS_MEDIA_ENQUEUE_COMMAND, enqueue));
  outer->addWidget(enqueue);
  outer->addSpacing(kMediaSpacing * 2);
  outer->addWidget(AddControl<QCheckBox>(IDC_MEDIA_IGNORE_PARTIAL, MediaText(IDS_MEDIA_IGNORE_PARTIAL)));
  outer->addStretch(1);
}

plat::BOOL CMediaFilesPrefsPage::OnInitDialog() {
  ++loading_;
  if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_MEDIA_PLAY_METHOD))) {
    combo->clear();
    const QString names = MediaText(IDS_MEDIA_METHODS);
    // Each line of the string becomes a row, so its lines must keep the order of
    // kMediaMethodsInComboOrder. Otherwise a row's name would stand for another method.
    for (const QString& name : names.split(QLatin1Char('\n'))) combo->addItem(name);
  }
  if (vlmimg::IHostApp* app = GetHostApp()) {
    plat::AppProfile& profile = app->Profile();
    method_ = static_cast<int>(profile.GetProfileInt(kMediaSettingsSection, kMediaPlayMethodKey, kPlayBuiltIn));
    playCommand_ = profile.GetProfileString(kMediaSettingsSection, kMediaPlayCommandKey, "");
    enqueueCommand_ = profile.GetProfileString(kMediaSettingsSection, kMediaEnqueueCommandKey, "");
    extensions_ = profile.GetProfileString(kMediaSettingsSection, kMediaExtensionsKey, "");
    ignorePartial_ = profile.GetProfileInt(kMediaSettingsSection, kMediaIgnorePartialKey, 0) != 0 ? 1 : 0;
  }
  if (extensions_.empty()) extensions_ = kDefaultMediaExtensions;
  // Keeps the number as it was stored, even when it is not in the table; loadedIndex_ is the row
  // shown for it. OnApply needs both to tell an unknown method from a real choice of that row.
  loadedMethod_ = method_;
  methodIndex_ = loadedIndex_ = MediaMethodIndex(method_);
  UpdatePageData(plat::FALSE);
  // Comes after the exchange because it replaces what that has put into the boxes. Only for the
  // user's own commands is `fill` false, so that the stored command lines stay visible.
  ShowCommands(MediaMethodOfIndex(methodIndex_), MediaMethodOfIndex(methodIndex_) != kPlayWithOwnCommands);
  --loading_;
  return plat::TRUE;
}

void CMediaFilesPrefsPage::OnMethodChanged() {
  SetModified(plat::TRUE);
  const auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_MEDIA_PLAY_METHOD));
  const int method = MediaMethodOfIndex(combo ? combo->currentIndex() : -1);
  // Raised because the texts set below would otherwise be taken for typing. The page has already
  // been marked above.
  ++loading_;
  if (method == kPlayWithOwnCommands) {
    // What the boxes showed belonged to the method chosen before, so the user's own commands start
    // from empty boxes.
    SetDlgItemText(IDC_MEDIA_PLAY_COMMAND, "");
    SetDlgItemText(IDC_MEDIA_ENQUEUE_COMMAND, "");
  }
  ShowCommands(method, method != kPlayWithOwnCommands);
  --loading_;
}

// The boxes can be edited only for the user's own commands. For the other methods they show, when
// `fill` is set, what the method uses.
void CMediaFilesPrefsPage::ShowCommands(int method, bool fill) {
  const bool own = method == kPlayWithOwnCommands;
  for (int id : {IDC_MEDIA_PLAY_COMMAND, IDC_MEDIA_ENQUEUE_COMMAND})
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id))) edit->setReadOnly(!own);
  if (!fill) return;
  // Both stay empty for a method that is neither built in nor has a MIME type, which clears the
  // texts of the method shown before.
  std::string play, enqueue;
  if (method == kPlayBuiltIn) {
    play = enqueue = plat::LoadString(IDS_MEDIA_BUILT_IN);
  } else if (const char* type = MediaMethodMimeType(method)) {
    const DesktopHandlerCommands commands = DesktopDefaultCommands(type);
    play = commands.play;
    enqueue = commands.enqueue;
  }
  SetDlgItemText(IDC_MEDIA_PLAY_COMMAND, play);
  SetDlgItemText(IDC_MEDIA_ENQUEUE_COMMAND, enqueue);
}

void CMediaFilesPrefsPage::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_CBIndex(dx, IDC_MEDIA_PLAY_METHOD, methodIndex_);
  plat::DDX_Text(dx, IDC_MEDIA_PLAY_COMMAND, playCommand_);
  plat::DDX_Text(dx, IDC_MEDIA_ENQUEUE_COMMAND, enqueueCommand_);
  plat::DDX_Text(dx, IDC_MEDIA_EXTENSIONS, extensions_);
  plat::DDX_Check(dx, IDC_MEDIA_IGNORE_PARTIAL, ignorePartial_);
  // The checks below belong to reading the boxes. When the values are being shown, stored command
  // lines must not be refused.
  if (!dx.saving()) return;
  // The exchange delivers only the combo's row, so the method has to be derived from it before it
  // is tested or saved.
  method_ = MediaMethodOfIndex(methodIndex_);
  if (method_ == kPlayWithOwnCommands) CheckCommandLines(dx);
}

void CMediaFilesPrefsPage::CheckCommandLines(plat::DataExchange& dx) {
  // The play command is required for this method. The enqueue command may be left empty, and the
  // loop below skips it then.
  if (playCommand_.empty()) {
    dx.PrepareControl(enqueueCommand_.empty() ? IDC_MEDIA_PLAY_COMMAND : IDC_MEDIA_ENQUEUE_COMMAND);
    dx.Fail(plat::LoadString(IDS_MEDIA_NO_PLAY_COMMAND));
  }
  for (auto [id, text] : {std::pair{IDC_MEDIA_PLAY_COMMAND, &playCommand_},
                          std::pair{IDC_MEDIA_ENQUEUE_COMMAND, &enqueueCommand_}}) {
    if (text->empty()) continue;
    std::string program;
    const CommandLineCheck check = CheckUserCommandLine(*text, &program);
    if (check == CommandLineCheck::kAccepted) continue;
    dx.PrepareControl(id);
    // This relies on Fail not returning: if it did, the next line would report a missing program
    // for the same text as well.
    if (check == CommandLineCheck::kControlCharacters) dx.Fail(plat::LoadString(IDS_MEDIA_COMMAND_CONTROL_CHARS));
    dx.Fail(plat::FormatPlaceholders(plat::LoadString(IDS_MEDIA_COMMAND_NO_PROGRAM), program));
  }
}

plat::BOOL CMediaFilesPrefsPage::OnApply() {
  if (!IsCreated()) return plat::TRUE;  // never shown: nothing of it changed
  // Runs DoDataExchange and with it the check of the command lines, so a refused command stops
  // here before anything is written to the profile.
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  vlmimg::IHostApp* app = GetHostApp();
  if (!app) return plat::TRUE;
  plat::AppProfile& profile = app->Profile();
  // A method this version does not know (a newer one wrote it) stays as stored, with its command
  // lines, while the user has not picked another.
  const bool keepUnknown = methodIndex_ == loadedIndex_ && MediaMethodOfIndex(loadedIndex_) != loadedMethod_;
  // Say 99 is stored and not in the table: loadedIndex_ is 0, which stands for kPlayBuiltIn and
  // not 99, so while row 0 is selected these three entries are not written.
  if (!keepUnknown) {
    profile.WriteProfileInt(kMediaSettingsSection, kMediaPlayMethodKey, method_);
    profile.WriteProfileString(kMediaSettingsSection, kMediaPlayCommandKey, playCommand_.c_str());
    profile.WriteProfileString(kMediaSettingsSection, kMediaEnqueueCommandKey, enqueueCommand_.c_str());
  }
  profile.WriteProfileInt(kMediaSettingsSection, kMediaIgnorePartialKey, ignorePartial_);
  std::string stored;
  // The user's spelling is replaced by the normalised list, which is also put back into the box so
  // that it shows what is in force.
  extensions_ = NormaliseMediaExtensions(extensions_, &stored);
  profile.WriteProfileString(kMediaSettingsSection, kMediaExtensionsKey, stored.c_str());
  // Without this the new text in the box would mark the page as modified again during its own
  // Apply.
  ++loading_;
  SetDlgItemText(IDC_MEDIA_EXTENSIONS, extensions_);
  --loading_;
  return plat::TRUE;
}

void CMediaFilesPrefsPage::OnWidgetDestroying() {
  // The helper is told of the destruction first and then lets go of the combo, both before the
  // base class carries on.
  methodCombo_->OnDestroy();
  methodCombo_->Detach();
  CVPropertyPage::OnWidgetDestroying();
}

}  // namespace vlmapi
