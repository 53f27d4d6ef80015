#pragma once
// Sections of the theme's page template as the pages use them: the section's text with the style
// values filled in. Every page of a kind uses the same section with the same values, so the filled
// text is kept per process and used again while the package file is the same (its kept package
// object, see CTemplateFile::CurrentPackage) and the style values it was filled with are the
// values of the page asking (StyleModelValues; read again only when the settings' hive changed).
// Threads share the kept texts.
#include <cstdint>
#include <memory>
#include <string>

#include "vlmimg/style_model.h"
#include "vlmimg/template_file.h"

namespace tarvik {

struct KeptSection {
  std::shared_ptr<const void> package;
  std::string values;  // the StyleModelValues the text was filled with (or a mark of its own)
  std::string text;    // the section with its values filled in
  // Of page sections: the file the page came from, whether its header declares the newer model,
  // and the header's style model as it was filled (a page gets its own copy).
  std::string pathUsed;
  plat::BOOL newerModel = plat::FALSE;
  std::shared_ptr<const vlmimg::StyleNode> model;
  // The settings hive's stamp taken before the model's values were read (plat::RegGetHiveStamp):
  // while it is the same, so are the values.
  bool stamped = false;
  std::uint64_t settingsStamp = 0;
};

// What names one kept section: the template's path and mode, and a name of the caller's.
std::string KeptSectionKey(const vlmimg::CTemplateFile& file, const char* name);

// The section kept under `key` from `package`, or null (also for a null package).
std::shared_ptr<const KeptSection> FindKeptSection(const std::string& key, const std::shared_ptr<const void>& package);

// Keeps `section` under `key` in place of what was kept there; does nothing without a package.
void KeepSection(const std::string& key, std::shared_ptr<const KeptSection> section);

// A shared copy of a style model for KeptSection::model (null for null).
std::shared_ptr<const vlmimg::StyleNode> SharedStyleModelCopy(const vlmimg::StyleNode* model);

}  // namespace tarvik
