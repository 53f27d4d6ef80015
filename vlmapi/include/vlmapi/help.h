#pragma once
// Help pages open in the desktop's browser: the topic "options" is the page
// "<program folder>/help/html/options.htm", opened as a file URL through the common library's
// OpenUrl (whose opener tests replace with SetUrlOpener).
#include <string>

#include "vlmapi/export.h"

namespace vlmapi {

// A topic is a name, never a path: letters, digits, "_" and "-" only, and not empty.
VLMAPI_API bool IsValidHelpTopic(const char* topic);
// The page's path for a valid topic under a help folder ("" for an invalid topic).
VLMAPI_API std::string HelpPagePath(const std::string& helpFolder, const char* topic);
// The folder that holds "html/"; "<folder of the running program>/help" unless a host set another
// one with SetHelpFolder (null or "" restores the default).
VLMAPI_API std::string GetHelpFolder();
VLMAPI_API void SetHelpFolder(const char* folder);

// Opens the topic's page. Non-zero when the browser was started; 0 for an invalid topic, a
// missing page or an opener that could not be started (nothing is shown then).
VLMAPI_API int ShowHelpTopic(const char* topic);

}  // namespace vlmapi
