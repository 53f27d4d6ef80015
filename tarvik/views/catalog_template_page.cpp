// The page base: name-to-id dispatch of the engine's callbacks, the theme's page template and
// the registry key of its settings.
#include "catalog_template_page.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "engine/catalog_server_app.h"
#include "plat/resources/resources.h"
#include "plat/text/ascii.h"
#include "plat/text/format.h"
#include "vlmimg/data_folders.h"

namespace tarvik {
namespace {

constexpr plat::UINT kStringLinkEnd = 5505;
constexpr char kDefaultThemeTemplate[] = "Default V6.tkx";

bool IsRegularReadableFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream probe(path, std::ios::binary);
  return probe.good();
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CCatalogTemplatePage::CCatalogTemplatePage(const char* buffer, int length, CLinkBuilder* links,
                                           plat::BOOL elementSyntax)
    : vlmimg::CTemplateProcessor(buffer, length, elementSyntax), links_(links) {}

CCatalogTemplatePage::~CCatalogTemplatePage() = default;

int CCatalogTemplatePage::TagIdOf(const char* name) const { return FindTagId(name ? name : ""); }

const void* CCatalogTemplatePage::TagIdSpace() const {
  static const char kTagTableSpace = 0;
  return &kTagTableSpace;
}

int CCatalogTemplatePage::LookupTagId(const char* name) const {
  if (const int kept = KeptTagId(name); kept >= 0) return kept;
  const int id = FindTagId(name ? name : "");
  if (id < 0) ThrowError(plat::Format("Undefined tag: %s", name ? name : "").c_str());
  return id;
}

bool CCatalogTemplatePage::IsEngineName(const char* name) const {
  if (!name) return false;
  // A tag of a kept text is known to be IF, SYNTHESIZE or neither; a macro may still be defined
  // under its name while the page runs.
  if (const int builtin = KeptBuiltinTag(name); builtin >= 0) return builtin > 0 || (HasMacros() && FindMacro(name));
  return plat::EqualsAsciiNoCase(name, "if") || plat::EqualsAsciiNoCase(name, "synthesize") ||
         FindMacro(name) != nullptr;
}

plat::BOOL CCatalogTemplatePage::GetTagText(const char* name, int argc, char** argv, std::string& text) {
  const int id = LookupTagId(name);
  return argc > 0 ? GetTagTextWithArgs(id, argc, argv, text) : GetTagTextById(id, text);
}

plat::BOOL CCatalogTemplatePage::EvaluateCondition(const char* name) {
  return EvaluateConditionById(LookupTagId(name));
}

plat::BOOL CCatalogTemplatePage::NextIteration(const char* name, int argc, char** argv, int index) {
  if (IsEngineName(name)) return plat::FALSE;
  const int id = LookupTagId(name);
  return argc > 0 ? NextIterationWithArgs(id, argc, argv, index) : NextIterationById(id, index);
}

plat::BOOL CCatalogTemplatePage::BeginTag(const char* name, int argc, char** argv, plat::BOOL* repeat) {
  if (HandleBuiltinTag(name, argc, argv, repeat)) return plat::TRUE;
  const int id = LookupTagId(name);
  return argc > 0 ? BeginTagWithArgs(id, argc, argv, repeat) : BeginTagById(id, repeat);
}

void CCatalogTemplatePage::EndTag(const char* name, int argc, char** argv) {
  if (IsEngineName(name)) return;
  const int id = LookupTagId(name);
  if (argc > 0)
    EndTagWithArgs(id, argc, argv);
  else
    EndTagById(id);
}

plat::BOOL CCatalogTemplatePage::GetTagTextById(int, std::string&) { return plat::FALSE; }
plat::BOOL CCatalogTemplatePage::NextIterationById(int, int) { return plat::FALSE; }
plat::BOOL CCatalogTemplatePage::BeginTagById(int, plat::BOOL*) { return plat::FALSE; }
void CCatalogTemplatePage::EndTagById(int) {}
plat::BOOL CCatalogTemplatePage::EvaluateConditionById(int) { return plat::FALSE; }
plat::BOOL CCatalogTemplatePage::GetTagTextWithArgs(int, int, char**, std::string&) { return plat::FALSE; }
plat::BOOL CCatalogTemplatePage::NextIterationWithArgs(int, int, char**, int) { return plat::FALSE; }
plat::BOOL CCatalogTemplatePage::BeginTagWithArgs(int, int, char**, plat::BOOL*) { return plat::FALSE; }
void CCatalogTemplatePage::EndTagWithArgs(int, int, char**) {}

void CCatalogTemplatePage::Write(std::string_view text) {
  if (!text.empty()) OutputText(text.data(), int(text.size()));
}

void CCatalogTemplatePage::WriteLinkEnd() {
  // A page closes a link on almost every row: the text is loaded once for the page.
  if (!linkEndLoaded_) {
    linkEnd_ = LinkEndMarkup();
    linkEndLoaded_ = true;
  }
  Write(linkEnd_);
}

void CCatalogTemplatePage::OpenLink(plat::BOOL made, const std::string& markup, plat::BOOL* repeat) {
  const bool opened = made && !markup.empty();
  if (opened) Write(markup);
  if (repeat) *repeat = opened ? plat::TRUE : plat::FALSE;
  openLinks_.push_back(opened);
}

void CCatalogTemplatePage::CloseLink() {
  if (openLinks_.empty()) return;
  const bool opened = openLinks_.back();
  openLinks_.pop_back();
  if (opened) WriteLinkEnd();
}

const std::string& LinkEndMarkup() {
  // Read per call: the language library may be loaded after the first page of a process.
  thread_local std::string text;
  if (!plat::LoadString(kStringLinkEnd, text)) text = "</a>";
  return text;
}

std::string GetThemeTemplatePath() { return GetThemeTemplatePath(std::nullopt); }

namespace {

// The last answer of a page: the theme's name read under a hive stamp and whether the file it
// names was a readable file as it was then. Every page asks; while the settings keep their stamp
// the name stands, and while the file keeps its identity (a change of its mode or owner moves its
// change time) so does its readability.
struct ThemeFileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  mode_t mode = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const ThemeFileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && mode == o.mode &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

struct KeptThemeAnswer {
  bool valid = false;
  std::uint64_t stamp = 0;
  std::string folder;
  std::string theme;
  bool checked = false;  // the file was a regular file: identity and readable below hold
  ThemeFileIdentity identity;
  bool readable = false;
};

std::mutex gKeptThemeLock;
KeptThemeAnswer gKeptTheme;

}  // namespace

std::string GetThemeTemplatePath(const std::optional<std::uint64_t>& settingsStamp) {
  vlmimg::InitDataFolders(plat::FALSE);
  std::string folder;
  vlmimg::GetTemplatesFolder(folder);
  KeptThemeAnswer kept;
  if (settingsStamp) {
    std::lock_guard<std::mutex> lock(gKeptThemeLock);
    if (gKeptTheme.valid && gKeptTheme.stamp == *settingsStamp && gKeptTheme.folder == folder) kept = gKeptTheme;
  }
  KeptThemeAnswer now;
  now.valid = settingsStamp.has_value();
  now.stamp = settingsStamp.value_or(0);
  now.folder = folder;
  now.theme = kept.valid ? kept.theme : ReadTarvikProfileString(plat::TRUE, "Themes", "UITheme", "");
  bool readable = false;
  if (!now.theme.empty()) {
    const std::string path = folder + now.theme;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      now.checked = true;
      now.identity = {st.st_dev, st.st_ino, st.st_size, st.st_mode, st.st_mtim, st.st_ctim};
      if (kept.valid && kept.checked && kept.theme == now.theme && kept.identity == now.identity)
        now.readable = kept.readable;
      else
        now.readable = IsRegularReadableFile(path);
      readable = now.readable;
    }
  }
  std::string path = folder + (readable ? now.theme : std::string(kDefaultThemeTemplate));
  if (settingsStamp) {
    std::lock_guard<std::mutex> lock(gKeptThemeLock);
    gKeptTheme = std::move(now);
  }
  return path;
}

plat::HKEY OpenThemeSettingsKey(const vlmimg::CTemplateFile& templateFile) {
  const std::string subKey = "Software\\Halvorne\\Tarvik\\Themes\\" + FileNameOf(templateFile.GetPath());
  plat::HKEY key = nullptr;
  if (plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, subKey.c_str(), plat::KEY_READ | plat::KEY_WRITE, &key,
                           nullptr) != plat::ERROR_SUCCESS)
    return nullptr;
  return key;
}

}  // namespace tarvik
