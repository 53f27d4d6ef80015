#pragma once
// A menu as the resource tables describe it: items with command id, text and MF_* flags, popups
// with their own items. The UI layer builds its menus from this tree.
#include <string>
#include <vector>

#include "plat/types.h"

namespace plat {

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_MENUBARBREAK = 0x0020;
inline constexpr UINT MF_MENUBREAK = 0x0040;
inline constexpr UINT MFT_RADIOCHECK = 0x0200;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MFS_DEFAULT = 0x1000;

struct MenuItem {
  UINT id = 0;
  std::string text;  // UTF-8, with '&' before the mnemonic and '\t' before the accelerator text
  UINT flags = MF_STRING;
  std::vector<MenuItem> children;  // the items of a popup

  bool IsPopup() const { return (flags & MF_POPUP) != 0; }
  bool IsSeparator() const { return (flags & MF_SEPARATOR) != 0; }
};

struct Menu {
  UINT id = 0;
  std::vector<MenuItem> items;

  // The popup at a position, as sub-menus are addressed by index; null when there is none.
  const MenuItem* SubMenu(size_t position) const {
    return position < items.size() && items[position].IsPopup() ? &items[position] : nullptr;
  }
};

}  // namespace plat
