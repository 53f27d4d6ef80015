#pragma once
// The rules of the folder sheet (an artist's own record) that need no window: the name list the
// names page hands its host, what a typed or imported link becomes, and what a browser or a file
// manager hands over when a link is dropped or pasted.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/types.h"
#include "vlmapi/artist_alias_updater.h"
#include "vlmapi/export.h"

namespace vlmapi {

// Asks the dictionary for a name given in its sort form.
inline constexpr plat::DWORD kArtistLookupSortForm = 0x4;
// The longest name list the names page builds, aliases included.
inline constexpr std::size_t kMaxArtistNames = 1024;

struct FolderNameEntry {
  std::string name;
  plat::DWORD flags = 0;
  bool operator==(const FolderNameEntry&) const = default;
};

// The sort and display names first (one entry with both flags when they are equal, byte for
// byte), then each alias line (lines end at CR LF or LF) trimmed of blanks, skipping empty lines
// and names already listed; at most kMaxArtistNames entries.
VLMAPI_API std::vector<FolderNameEntry> BuildFolderNameList(const std::string& sortName,
                                                            const std::string& displayName,
                                                            std::string_view aliases);

// A link as the user typed it: a text that begins with a scheme the desktop opens (http, https,
// ftp, file, mailto and like ones, compared ignoring case) stays as it is; an absolute path
// becomes a file URL; anything else is taken for a web address and gets "http://" in front.
VLMAPI_API std::string NormalizeLinkUrl(std::string_view text);

// Whether the link names a local file by a "file:" URL.
VLMAPI_API bool IsFileLink(std::string_view url);

// What the links page hands the desktop's opener for a stored link, and whether it asks first.
// Links are stored as they were typed or imported, so any spelling may come back. Only web
// addresses (http, https) and mail (mailto) without a control character or a line break inside
// open at once; every other link may start a program and waits for the user's yes: a file URL or
// anything without a scheme (a bare, relative or "~" path) as a file, any other scheme (and a web
// or mail address with a control character inside) as a link that is no web address. The target
// is the link without the blanks around it, its scheme in lower case.
struct LinkToOpen {
  enum class Ask { kNo, kFile, kOther };
  std::string target;
  Ask ask = Ask::kOther;
};
VLMAPI_API LinkToOpen PrepareLinkToOpen(std::string_view url);

// The name of a link imported from a file: the file's own name without its extension; a dot in
// a folder name or at the start of the file name cuts nothing.
VLMAPI_API std::string LinkNameFromPath(std::string_view path);

// The longest URL a shortcut file may give; a longer value is no link.
inline constexpr std::size_t kMaxShortcutUrl = 4095;
// The URL an Internet shortcut file (".url") names in "URL" of its "InternetShortcut" section;
// false for a file without one, a file that cannot be read as a profile (too large, not a
// regular file) and a value longer than kMaxShortcutUrl.
VLMAPI_API bool ReadShortcutUrl(const std::string& path, std::string* url);

// A link handed over by a browser as "text/x-moz-url": UTF-16 (little-endian, as browsers put
// it) of the URL, a line end and the page's title. Either may be empty; a title only of blanks
// is no title.
struct DroppedLink {
  std::string url;
  std::string title;
};
VLMAPI_API DroppedLink ParseMozUrl(const std::vector<std::uint8_t>& bytes);

}  // namespace vlmapi
