#pragma once
// Names from folders and files, for media folders whose tags are incomplete: the folder-name
// patterns, the detection of folders that hold one disc of a set (CD1, CD2 ...), the rule that
// decides between a tag value and a name value, and the track order. The entry points the scan
// calls (ReadFolderNames, MergeName, OrderMediaTracks) are declared in media_file_info.h; these
// are the pieces under them.
#include <string>

#include "medialib/media_file_info.h"

namespace vlmapi {

// "/a/b/c" -> parent "/a/b", name "c". A path without "/" is itself the name (empty parent);
// trailing slashes are dropped first; the root gives an empty name.
void SplitFolderPath(const std::string& path, std::string* parent, std::string* name);

// A name longer than 6 characters that ends with "(19xx)" or "(20xx)": the year goes to *year and
// the name loses the parentheses and the blanks before them. False (nothing changed) otherwise.
bool TakeTrailingYear(std::string* name, std::string* year);

// Whether the folder `name` inside `parent` is one disc of a set: a name of 1 to 6 characters
// ending in 1 or 2 digits (the disc number), with its sibling discs present as folders named by
// the same beginning and the numbers before it (and disc 2 beside disc 1), written plainly or with
// two digits. *count is the number of consecutive discs found.
bool DetectDiscSet(const std::string& parent, const std::string& name, int* number, int* count);

}  // namespace vlmapi
