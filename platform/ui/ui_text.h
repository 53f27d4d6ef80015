#pragma once
// Texts of the UI layer from the language library, with a literal only for the case that no
// language library is loaded at all: a button must never be blank.
#include <string>

#include "plat/resources/resources.h"

namespace plat::ui_detail {

inline std::string UiText(UINT id, const char* fallback) {
  std::string text;
  if (LoadString(id, text) && !text.empty()) return text;
  return fallback;
}

}  // namespace plat::ui_detail
