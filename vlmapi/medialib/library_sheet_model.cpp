/*
 * Turns stored scan flags, folder entries and charset rows into what the option controls show, and
 * turns edits back into values. Flags pass from the settings record through the check table and
 * back as a bit mask. The folder list's edits go through one case-insensitive search and answer
 * the row to select next. Code page rows are 1-based and are brought into range before the choice
 * list is built.
 */
#include "medialib/library_sheet_model.h"

#include <ctime>

#include "plat/resources/resources.h"
#include "plat/text/compare.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmimg/host_app.h"
#include "vlmimg/text_utils.h"

namespace vlmapi {
namespace {
constexpr plat::UINT kNeverText = 5031;
// A stored value of -1 counts as absent, so it can't be used as a flag set.
constexpr int kAbsentFlags = -1;
}  // namespace

plat::DWORD GetMediaLibraryFlags(CSettingsRecord* settings) {
  const int stored = settings->GetSettingInt("medialib", "flags", kAbsentFlags);
  if (stored != kAbsentFlags) return static_cast<plat::DWORD>(stored);
  int flags = static_cast<int>(kDefaultScanFlags);
  if (vlmimg::IHostApp* app = GetHostApp()) {
    plat::AppProfile& profile = app->Profile();
    flags = static_cast<int>(profile.GetProfileInt("Settings", "FileScanOpts_1", static_cast<int>(kDefaultScanFlags)));
    profile.WriteProfileString("Settings", "FileScanOpts_1", nullptr);
  }
  // Stored even when it is just the default, so later calls return early and no longer look at the
  // profile.
  settings->SetSettingInt("medialib", "flags", flags);
  return static_cast<plat::DWORD>(flags);
}

bool IsScanOptionChecked(const ScanOptionCheck& check, plat::DWORD flags) {
  const bool set = (flags & 0xFFFF & check.flag) != 0;
  return check.inverted ? !set : set;
}

plat::DWORD ScanFlagsFromChecks(const bool (&checked)[8]) {
  plat::DWORD flags = 0;
  // A bit is set when the check state differs from its inverted mark: all eight checks on give
  // 0xFD, with SCAN_NO_DISC_SETS clear.
  for (int i = 0; i < 8; ++i)
    if (checked[i] != kScanOptionChecks[i].inverted) flags |= kScanOptionChecks[i].flag;
  return flags;
}

int MediaFoldersModel::Find(const std::string& path, int except) const {
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (static_cast<int>(i) != except && plat::CompareNoCase(entries[i].path, path) == 0) return static_cast<int>(i);
  return -1;
}

int MediaFoldersModel::Add(const std::string& path) {
  if (path.empty()) return -1;
  const int existing = Find(path);
  if (existing >= 0) return existing;
  entries.push_back({path, 0});
  return static_cast<int>(entries.size()) - 1;
}

int MediaFoldersModel::Change(int row, const std::string& path) {
  if (row < 0 || row >= static_cast<int>(entries.size())) return -1;
  if (path.empty() || plat::CompareNoCase(entries[static_cast<std::size_t>(row)].path, path) == 0) return row;
  const int other = Find(path, row);
  if (other >= 0) {
    Remove(row);
    // Removing the row moves later rows up by one: changing row 1 to the folder of row 3 answers
    // 2.
    return other > row ? other - 1 : other;
  }
  // The time restarts at 0, since the old one belonged to the previous folder.
  entries[static_cast<std::size_t>(row)] = {path, 0};
  return row;
}

void MediaFoldersModel::Remove(int row) {
  if (row >= 0 && row < static_cast<int>(entries.size())) entries.erase(entries.begin() + row);
}

std::string MediaFoldersModel::TimeText(std::int64_t time) {
  if (time == 0) return plat::LoadString(kNeverText);
  // Only the low 32 bits count, read as unsigned, so -1 becomes 4294967295 rather than a time
  // before 1970.
  const std::time_t t = static_cast<std::time_t>(static_cast<std::uint32_t>(time));
  std::tm local{};
  if (!::localtime_r(&t, &local)) return {};
  char text[128];
  const std::size_t n = std::strftime(text, sizeof text, "%x %X", &local);
  return std::string(text, n);
}

int ValidCodePageRow(int row) {
  int count = 0;
  vlmimg::GetHtmlCharsets(&count);
  return row < 1 || row > count ? 1 : row;
}

std::vector<CodePageChoice> CodePageChoices(bool displayAll, int current, int* selected) {
  int count = 0;
  const vlmimg::HtmlCharset* table = vlmimg::GetHtmlCharsets(&count);
  current = ValidCodePageRow(current);
  std::vector<CodePageChoice> choices;
  // Stays -1 only when the charset table is empty, because the current row is otherwise always
  // listed.
  if (selected) *selected = -1;
  static constexpr std::string_view kWindowsSuffix = " (Windows)";
  for (int row = 1; row <= count; ++row) {
    const vlmimg::HtmlCharset& set = table[row - 1];
    if (!(set.flags & vlmimg::kCharsetWindows) && row != current && !displayAll) continue;
    std::string name = set.displayName ? set.displayName : "";
    if (!displayAll && name.ends_with(kWindowsSuffix)) name.resize(name.size() - kWindowsSuffix.size());
    // Taken before the push, so the size is the index the new entry gets.
    if (row == current && selected) *selected = static_cast<int>(choices.size());
    choices.push_back({std::move(name), row});
  }
  return choices;
}

}  // namespace vlmapi
