// Loading the preview module: it sits beside the module that holds this code.
#include "export/page_snapshot.h"

#include "plat/module/module.h"

namespace tarvik {

std::unique_ptr<IPageSnapshotter> CreatePageSnapshotter(std::string* error) {
  auto fail = [error](std::string why) -> std::unique_ptr<IPageSnapshotter> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  const std::string self =
      plat::GetModuleFilePath(plat::GetModuleHandleFromAddress(reinterpret_cast<const void*>(&CreatePageSnapshotter)));
  // Only the module beside this library, by its absolute path: never one found on a search path.
  const size_t slash = self.find_last_of('/');
  if (self.empty() || self[0] != '/' || slash == std::string::npos)
    return fail("the folder of the engine library is unknown");
  const std::string path = self.substr(0, slash + 1) + kPreviewModuleName;
  // The module stays loaded for the rest of the process: the browser engine cannot be unloaded.
  static plat::HMODULE module = nullptr;
  if (!module) module = plat::LoadLibrary(path.c_str());
  if (!module) return fail(path + ": " + plat::GetLastLoadErrorText());
  auto create = reinterpret_cast<CreatePageSnapshotterFn>(plat::GetProcAddress(module, kPreviewEntryName));
  if (!create) return fail(path + ": no entry point " + kPreviewEntryName);
  std::unique_ptr<IPageSnapshotter> made(create());
  if (!made) return fail(path + ": the browser could not be made");
  return made;
}

}  // namespace tarvik
