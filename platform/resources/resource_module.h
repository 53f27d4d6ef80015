#pragma once
// A checked view of one module's resource tables.
#include <optional>
#include <string>

#include "plat/module/module.h"
#include "plat/resources/menu.h"
#include "plat/resources/resource_table.h"

namespace plat::detail {

class ResourceModule {
 public:
  // The module's tables when it exports them in the current layout and in sorted order; else
  // nullopt with `error` ERROR_RESOURCE_DATA_NOT_FOUND or ERROR_INVALID_DATA.
  static std::optional<ResourceModule> Open(HMODULE module, DWORD& error);

  HMODULE handle() const { return handle_; }
  const char* languageCode() const;

  const VlmStringResource* FindString(UINT id) const;
  const VlmMenuResource* FindMenu(UINT id) const;
  // `type` in any case.
  const VlmBinaryResource* FindBinary(const std::string& type, UINT id) const;

  // The tree of a menu row; nullopt when its rows are damaged (null children, nesting too deep).
  static std::optional<Menu> BuildMenu(const VlmMenuResource& row);

 private:
  ResourceModule(HMODULE handle, const VlmResourceTable* table) : handle_(handle), table_(table) {}
  static bool IsSound(const VlmResourceTable& table);

  HMODULE handle_;
  const VlmResourceTable* table_;
};

std::string UpperAscii(std::string text);

}  // namespace plat::detail
