/*
 * Works out where templates, queries and lists are kept and remembers the answer, together with
 * the home view, in one locked, process-wide record. InitDataFolders fills that record once, from
 * the host application's profile or from default locations, and the getters hand out copies.
 * Before it has run, or after ResetDataFolders, the getters return empty strings and view 0.
 * Separate helpers delete folders and registry keys.
 */
#include "vlmimg/data_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "plat/module/module.h"
#include "plat/registry/app_profile.h"
#include "vlmimg/host_app.h"

namespace vlmimg {
namespace {

constexpr const char* kProfileName = "Tarvik";
constexpr const char* kSection = "HTML";
// A configured folder longer than a path can be is refused (its default is used), never cut.
constexpr std::size_t kMaxFolderLength = 4095;

struct DataFolders {
  std::mutex lock;
  bool initialized = false;
  std::string templates, queries, lists;
  int homeView = 0;
};

DataFolders& Folders() {
  static DataFolders folders;
  return folders;
}

std::string WithSlash(std::string path) {
  // An empty path stays empty; adding a slash would turn "no folder" into the root folder.
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  const passwd* pw = getpwuid(getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

// A value of user-dirs.dirs: "$HOME/Music" or an absolute path; "" when the key is not set.
std::string ReadUserDir(const char* key) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string base = config && *config ? config : HomeFolder() + "/.config";
  std::ifstream in(base + "/user-dirs.dirs");
  const std::string prefix = std::string(key) + "=";
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 tests only the start of the line, so commented-out entries do not
    // match. The first line with the key decides the result.
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = line.substr(prefix.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // Replaces the five characters of "$HOME": with home /home/u, "$HOME/Music" becomes
    // /home/u/Music. Anything that is still not absolute gives an empty string.
    if (value.rfind("$HOME", 0) == 0) value = HomeFolder() + value.substr(5);
    return !value.empty() && value[0] == '/' ? value : std::string();
  }
  return {};
}

void MakeFolder(const std::string& path, bool create) {
  if (create) mkdir(path.c_str(), 0755);  // an existing folder is fine; failures stay silent
}

std::string DefaultTemplates(bool create) {
  const std::string path = GetLibraryFolder() + "Templates";
  MakeFolder(path, create);
  return path + "/";
}

// Prefers the music folder, then "My Music" under documents, then the library's own folder. The
// parent is made before the child because mkdir creates one level only. The path is returned
// whether or not the folder could be made.
std::string DefaultUserFolder(const char* name, bool create) {
  const std::string music = GetUserMusicFolder();
  if (!music.empty()) {
    MakeFolder(music + name, create);
    return music + name + "/";
  }
  const std::string documents = GetUserDocumentsFolder();
  if (!documents.empty()) {
    MakeFolder(documents + "My Music", create);
    MakeFolder(documents + "My Music/" + name, create);
    return documents + "My Music/" + name + "/";
  }
  MakeFolder(GetLibraryFolder() + name, create);
  return GetLibraryFolder() + name + "/";
}

bool Usable(const std::string& setting) {
  return !setting.empty() && setting.size() <= kMaxFolderLength;
}

bool DeleteTreeAt(int parentFd, const char* path, bool recurse, const std::time_t* timeLimit);

// Deletes the entries of an open folder; false when any entry stayed.
bool DeleteEntries(DIR* dir, bool recurse, const std::time_t* timeLimit) {
  bool allGone = true;
  const int fd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Looks at the entry itself and not at a link's target. A link to a folder is thus no
    // directory here and is unlinked like a file, leaving its target alone.
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // One entry that cannot be removed does not stop the loop; the rest are still tried and the
      // result becomes false.
      allGone = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (!recurse || !DeleteTreeAt(fd, name.c_str(), false, timeLimit)) allGone = false;
    } else if (timeLimit && st.st_mtime >= *timeLimit) {
      // A file modified at or after the limit stays: with a limit of 1000, a time of 999 is
      // deleted and 1000 is kept.
      allGone = false;
    } else if (unlinkat(fd, name.c_str(), 0) != 0) {
      allGone = false;
    }
  }
  return allGone;
}

// Works relative to the parent's descriptor and never follows a link, so a link swapped in
// during the walk cannot lead it out of the tree.
bool DeleteTreeAt(int parentFd, const char* path, bool recurse, const std::time_t* timeLimit) {
  const int fd = openat(parentFd, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    // On success the stream owns the descriptor and closedir closes it, so it is closed by hand
    // only when this call fails.
    DIR* dir = fdopendir(fd);
    if (!dir) {
      close(fd);
      return false;
    }
    const bool allGone = DeleteEntries(dir, recurse, timeLimit);
    closedir(dir);
    if (!allGone) return false;
  }
  // Also reached when the folder could not be opened, since an empty folder can be removed without
  // being readable. A folder that is already gone counts as deleted.
  if (unlinkat(parentFd, path, AT_REMOVEDIR) == 0) return true;
  return errno == ENOENT;
}

}  // namespace

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string GetUserMusicFolder() {
  const std::string music = ReadUserDir("XDG_MUSIC_DIR");
  // A music entry that points at the home folder itself counts as not set. Slashes are added on
  // both sides so that /home/u and /home/u/ compare equal.
  if (!IsFolder(music) || WithSlash(music) == WithSlash(HomeFolder())) return {};
  return WithSlash(music);
}

std::string GetUserDocumentsFolder() {
  const std::string documents = ReadUserDir("XDG_DOCUMENTS_DIR");
  if (IsFolder(documents)) return WithSlash(documents);
  return IsFolder(HomeFolder()) ? WithSlash(HomeFolder()) : std::string();
}

std::string GetLibraryFolder() {
  const std::string path = plat::GetModuleFilePath(plat::ThisModule());
  // Keeps the slash, so /opt/x/lib/a.so gives /opt/x/lib/ and callers can append a name directly.
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string GetAppDataFolder(bool create) {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base = data && *data ? data : "";
  if (base.empty()) {
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    base = home + "/.local/share";
    if (create) {
      mkdir((home + "/.local").c_str(), 0700);
      mkdir(base.c_str(), 0700);
    }
  } else if (create) {
    mkdir(base.c_str(), 0700);
  }
  const std::string folder = base + "/halvorne";
  // An existing folder is no failure. Without create nothing is touched, and the returned path may
  // not exist.
  if (create && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return folder + "/";
}

// The first call decides; later ones, even with a different create value, return at once until
// ResetDataFolders. The lock is held throughout and is not recursive, so nothing called from here
// may use the folder or home view functions on the same thread.
void InitDataFolders(plat::BOOL create) {
  DataFolders& f = Folders();
  std::lock_guard<std::mutex> guard(f.lock);
  if (f.initialized) return;
  std::string templateDir, queryDir, listDir;
  int homeView = 0;
  if (IHostApp* app = GetRegisteredHostApp()) {
    plat::AppProfile& profile = app->Profile();
    plat::ScopedProfileName scope(profile, kProfileName);
    templateDir = profile.GetProfileString(kSection, "TemplateDir", "");
    queryDir = profile.GetProfileString(kSection, "QueryDir", "");
    listDir = profile.GetProfileString(kSection, "ListDir", "");
    const plat::UINT stored = profile.GetProfileInt(kSection, "HomeView", 0);
    // The stored number is unsigned, so a negative entry shows up as a very large one and falls
    // back to 0 like other values above 4.
    homeView = stored <= 4 ? static_cast<int>(stored) : 0;
  }
  f.templates = Usable(templateDir) ? WithSlash(templateDir) : DefaultTemplates(create);
  f.queries = Usable(queryDir) ? WithSlash(queryDir) : DefaultUserFolder("Queries", create);
  f.lists = Usable(listDir) ? WithSlash(listDir) : DefaultUserFolder("Lists", create);
  f.homeView = homeView;
  f.initialized = true;
}

void ResetDataFolders() {
  DataFolders& f = Folders();
  std::lock_guard<std::mutex> guard(f.lock);
  f.initialized = false;
  f.templates.clear();
  f.queries.clear();
  f.lists.clear();
  f.homeView = 0;
}

std::string& GetTemplatesFolder(std::string& out) {
  std::lock_guard<std::mutex> guard(Folders().lock);
  // Copies while the lock is held, so the caller never keeps a reference into the shared record.
  return out = Folders().templates;
}

std::string& GetQueriesFolder(std::string& out) {
  std::lock_guard<std::mutex> guard(Folders().lock);
  return out = Folders().queries;
}

std::string& GetListsFolder(std::string& out) {
  std::lock_guard<std::mutex> guard(Folders().lock);
  return out = Folders().lists;
}

int GetHomeView() {
  std::lock_guard<std::mutex> guard(Folders().lock);
  return Folders().homeView;
}

int SetHomeView(int view) {
  if (view < 0 || view > 4) return view;
  {
    std::lock_guard<std::mutex> guard(Folders().lock);
    Folders().homeView = view;
  }
  // Runs after the lock is released, so the profile is not written under it. The new view is
  // already in memory, even when there is no host application to store it.
  IHostApp* app = GetRegisteredHostApp();
  if (!app) return plat::FALSE;
  plat::ScopedProfileName scope(app->Profile(), kProfileName);
  return app->Profile().WriteProfileInt(kSection, "HomeView", view);
}

plat::BOOL DeleteFolderTree(const char* path, plat::BOOL recurse, const std::time_t* timeLimit) {
  if (!path || !*path) return plat::FALSE;
  // AT_FDCWD makes a relative path start at the current directory; an absolute path ignores it.
  return DeleteTreeAt(AT_FDCWD, path, recurse != plat::FALSE, timeLimit) ? plat::TRUE : plat::FALSE;
}

plat::BOOL DeleteRegistryKeyIfEmpty(plat::HKEY parent, const char* subKey, plat::BOOL closeParent) {
  plat::BOOL result = plat::FALSE;
  plat::HKEY key = nullptr;
  // Without a subkey name the open would give the parent itself, and the parent is not ours to
  // delete.
  const bool named = subKey && *subKey;
  if (named && plat::RegOpenKeyEx(parent, subKey, plat::KEY_READ, &key) == plat::ERROR_SUCCESS) {
    char name[2];
    plat::DWORD nameChars = sizeof name;
    // Asks for the first value only to learn whether there is one. The tiny buffer is enough: a
    // longer name gives a different error from ERROR_NO_MORE_ITEMS, and the key is kept.
    const plat::LONG rc =
        plat::RegEnumValue(key, 0, name, &nameChars, nullptr, nullptr, nullptr);
    plat::RegCloseKey(key);
    if (rc == plat::ERROR_NO_MORE_ITEMS) {
      plat::RegDeleteKey(parent, subKey);
      result = plat::TRUE;
    }
  }
  // Happens on every path, even without a subkey name, so a caller that passes closeParent must
  // not use the parent again.
  if (closeParent) plat::RegCloseKey(parent);
  return result;
}

}  // namespace vlmimg
