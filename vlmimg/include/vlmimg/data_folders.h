#pragma once
// The catalog side's data folders (templates, saved queries, lists), the home view, and the
// clean-up helpers for folders and registry keys.
//
// The folders are read from the host application's profile under the profile name "Tarvik",
// section "HTML": "TemplateDir", "QueryDir", "ListDir" and the integer "HomeView". An empty
// setting takes a default. The Windows special folders map to the XDG user folders:
//   My Music     XDG_MUSIC_DIR of $XDG_CONFIG_HOME/user-dirs.dirs; none when it is not set there,
//                is no existing folder, or names the home folder itself (which is how a disabled
//                folder is written)
//   My Documents XDG_DOCUMENTS_DIR of the same file when that folder exists, else the home folder
//   the library's folder: the folder that holds libvlmimg.so
// Every folder path ends with '/'.
#include <ctime>
#include <string>

#include "plat/registry/registry.h"
#include "plat/types.h"
#include "vlmimg/export.h"

namespace vlmimg {

// Reads and settles the folders and the home view on the first call only; with `create`, default
// folders are made when missing (failures are silent: a path always results). Without a host
// application every folder takes its default and the home view is 0.
VLMIMG_API void InitDataFolders(plat::BOOL create);
// Forgets the settled folders and home view, so that the next InitDataFolders reads the profile
// again (for tests, which need every test to start from a fresh process state).
VLMIMG_API void ResetDataFolders();
// Empty before InitDataFolders.
VLMIMG_API std::string& GetTemplatesFolder(std::string& out);
VLMIMG_API std::string& GetQueriesFolder(std::string& out);
VLMIMG_API std::string& GetListsFolder(std::string& out);

VLMIMG_API int GetHomeView();
// 0 to 4: kept and written to the profile; the profile write's result is returned (FALSE without
// a host, the value is still kept). Any other value is returned unchanged and nothing is kept.
VLMIMG_API int SetHomeView(int view);

// Deletes the files of a folder and then the folder. With `recurse`, sub-folders are emptied one
// level deep (a sub-folder holding folders stays). A file whose last change is not earlier than
// `timeLimit` stays. Symbolic links are removed as links: nothing outside the tree is touched.
// TRUE when the folder is gone (or was never there); FALSE when anything stayed.
VLMIMG_API plat::BOOL DeleteFolderTree(const char* path, plat::BOOL recurse, const std::time_t* timeLimit);

// Deletes the subkey when it holds no values (its subkeys are not looked at).
VLMIMG_API plat::BOOL DeleteRegistryKeyIfEmpty(plat::HKEY parent, const char* subKey, plat::BOOL closeParent);

// The XDG user folders as described above, each ending with '/'; "" when there is none.
VLMIMG_API std::string GetUserMusicFolder();
VLMIMG_API std::string GetUserDocumentsFolder();
// The folder of the library file itself.
VLMIMG_API std::string GetLibraryFolder();
// "$XDG_DATA_HOME/halvorne/" (~/.local/share/halvorne/ when the variable is unset): where the
// suite keeps files it writes for itself, such as trace logs. "" when there is no home folder or,
// with `create`, the folder cannot be made.
VLMIMG_API std::string GetAppDataFolder(bool create);

}  // namespace vlmimg
