#pragma once
// Reading and writing the class registrations under HKEY_CLASSES_ROOT.
#include <optional>
#include <string>

#include "plat/registry/registry.h"

namespace plat::com_detail {

// The default value of HKCR\<path> as text; nullopt when the key or value is missing or not REG_SZ.
std::optional<std::string> ReadClassesDefault(const std::string& path);
// Creates HKCR\<path> and sets its value `name` (null: the default value) to `text`.
LONG WriteClassesString(const std::string& path, const char* name, const std::string& text);

}  // namespace plat::com_detail
