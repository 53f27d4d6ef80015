// The restore journal's names and bytes: the paths and working names a restore makes, the
// journal's fields as it writes and reads them, and the stopped restores a journal took over, level
// by level.
#include "host/restore_journal_internal.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plat/ini/regular_file.h"

namespace vlmimg::restore_detail {

namespace {

constexpr std::string_view kMagic = "velmorin catalog restore journal 5";
// The version before: the stopped restore it took over held the one that one took over in turn,
// each inside the other, and its side names were chosen by side letters. Read as this one, its side
// names chosen anew.
constexpr std::string_view kMagicV4 = "velmorin catalog restore journal 4";
// The version before: it could not take over a stopped restore, and its done mark did not say which
// side won. Read as one that took over none.
constexpr std::string_view kMagicV3 = "velmorin catalog restore journal 3";
// The fields this version added to it.
constexpr std::size_t kFieldsAddedAfterV3 = 3;
// The version before: its working names kept only the first bytes of a name, and it knew nothing of
// where a covers link led or whose the old files were. Still settled as it was written.
constexpr std::string_view kMagicV2 = "velmorin catalog restore journal 2";
constexpr std::string_view kEnd = "end";
// The stopped restores a journal holds, one beneath the other: each stays only while it could not be
// settled, so that a long row of them means as many restores stopped and left unsettleable in turn.
constexpr std::size_t kMostLevels = 128;
constexpr std::size_t kMaxTokenBytes = 32;

}  // namespace

// ---- Names ---------------------------------------------------------------------------------------

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string WithoutFinalSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Absolute, every link on the way followed; the part that does not exist yet stays as written.
std::string Resolved(const std::string& path) {
  std::error_code error;
  auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
  if (error) {
    const auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
  }
  return WithoutFinalSlash(resolved.string());
}

// The text of the link at `path`; empty where no link is there.
std::string LinkText(const std::string& path) {
  std::vector<char> text(4096);
  const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
  return n <= 0 || static_cast<std::size_t>(n) >= text.size() ? std::string() : std::string(text.data(), n);
}

// 32-bit FNV-1a, as 8 hexadecimal digits: it tells apart catalogs whose names begin alike, of
// which a working name keeps only the first bytes.
std::string NameHash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const unsigned char c : name) hash = (hash ^ c) * 16777619u;
  char text[9];
  std::snprintf(text, sizeof text, "%08x", hash);
  return text;
}

bool IsToken(const std::string& token) {
  if (token.empty() || token.size() > kMaxTokenBytes) return false;
  for (const char c : token) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

namespace {

// One component that names something in a folder: no '/', not "." or "..".
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// A working name keeps the first bytes of its target's name, then a hash of the whole name, so that
// two targets whose names begin alike (a covers link pointed from one such folder to another) never
// share one, then the restore's token.
std::string WorkingName(const RestoreJournal& j, const std::string& target, const char* kind) {
  if (j.legacyNames) return plat::WorkingFilePath(target, "." + j.token + kind);
  return plat::WorkingFilePath(target, "." + NameHash(NameOf(target)) + "." + j.token + kind);
}

}  // namespace

// The covers folder's working names are beside it, made of the name it had when the restore began:
// a folder renamed since (its link pointed to it) keeps the restore's folders beside it.
void FillWorkingNames(RestoreJournal* j) {
  j->newCatalog = WorkingName(*j, j->catalog, ".catalog");
  j->oldCatalog = WorkingName(*j, j->catalog, ".catalog-old");
  j->newCovers = j->oldCovers = {};
  if (!j->covers.empty()) {
    const std::string named =
        j->legacyNames || j->coversTarget.empty() ? j->covers : Join(FolderOf(j->covers), j->coversTarget);
    j->newCovers = WorkingName(*j, named, ".covers");
    j->oldCovers = WorkingName(*j, named, ".covers-old");
  }
}

// The versions of a journal are written under names of their own before they take the journal's:
// its name, a dot, the restore's token, a dot and a few random characters. Nobody else's file can
// take or block such a name (one is made with O_EXCL until a free one is found), and what a killed
// process left of them is known by its start.
std::string JournalVersionPrefix(const std::string& journal, const std::string& token) {
  return NameOf(journal) + "." + token + ".";
}

// The covers folders a journal of this catalog may name: the one derived from each name of the
// catalog, and the caller's, each as what it resolves to.
std::set<std::string> CoversFoldersOf(const std::string& catalog, const std::string& resolved,
                                      const std::string& coversFolder) {
  std::set<std::string> folders;
  for (const std::string& name : {catalog, resolved}) {
    const std::filesystem::path p(name);
    const std::string derived = Join(FolderOf(Resolved(name)), p.stem().string() + "_covers");
    folders.insert(Resolved(derived));
  }
  if (!coversFolder.empty()) folders.insert(Resolved(WithoutFinalSlash(coversFolder)));
  return folders;
}

// ---- The journal's bytes -------------------------------------------------------------------------
// NUL-terminated fields: the magic, then pairs of a key and its value, then "end". A journal that
// lacks its end was cut short while it was first written, which happens before any working file is
// made. The catalog is named by its file name and the covers folder, where it is beside the
// catalog, by its name too: a folder that is moved or copied whole keeps its journal's meaning.

const char* StateName(State state) {
  switch (state) {
    case State::kPrepared: return "prepared";
    case State::kCommitted: return "committed";
    case State::kRollingBack: return "rolling-back";
    case State::kDone: return "done";
  }
  return "?";
}

std::string PrintText(const ContentPrint& print) {
  if (!print.present) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%llu:%016llx", static_cast<unsigned long long>(print.size),
                static_cast<unsigned long long>(print.hash));
  return text;
}

namespace {

bool ParsePrint(const std::string& text, ContentPrint* print) {
  *print = {};
  if (text == "-") return true;
  unsigned long long size = 0, hash = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%llu:%16llx%n", &size, &hash, &used) != 2 ||
      static_cast<std::size_t>(used) != text.size())
    return false;
  *print = ContentPrint{true, size, hash};
  return true;
}

bool ParseFlag(const std::string& text, bool* flag) {
  if (text != "yes" && text != "no") return false;
  *flag = text == "yes";
  return true;
}

bool ParseMode(const std::string& text, unsigned* mode) {
  unsigned value = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%o%n", &value, &used) != 1 || static_cast<std::size_t>(used) != text.size() ||
      value > 07777)
    return false;
  *mode = value;
  return true;
}

// The covers folder as the journal keeps it: as it is named beside the catalog (a link there is
// followed when the journal is read, wherever the tree has gone since), else its absolute path.
std::string StoredCovers(const RestoreJournal& j) {
  if (j.covers.empty()) return {};
  const std::string named = j.coversNamed.empty() ? j.covers : j.coversNamed;
  return FolderOf(named) == FolderOf(j.catalog) ? NameOf(named) : named;
}

std::string OwnerText(long owner) { return owner < 0 ? "-" : std::to_string(owner); }

bool ParseOwner(const std::string& text, long* owner) {
  if (text == "-") return *owner = -1, true;
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *owner = std::stol(text);
  return *owner <= 0xFFFFFFFEl;
}

// The journal of a stopped restore, as hexadecimal digits: its bytes hold NULs.
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char c : bytes) out.append({kDigits[c >> 4], kDigits[c & 15]});
  return out;
}

bool ParseHex(const std::string& text, std::string* bytes) {
  if (text.size() % 2 != 0) return false;
  auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  bytes->clear();
  for (std::size_t at = 0; at < text.size(); at += 2) {
    const int high = digit(text[at]), low = digit(text[at + 1]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

}  // namespace

bool ParseKeptEntries(const std::string& text, std::vector<KeptEntry>* out) {
  out->clear();
  if (text.empty()) return true;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find(';', at), text.size());
    const std::string entry = text.substr(at, end - at);
    std::vector<std::string> parts;
    for (std::size_t p = 0; p <= entry.size();) {
      const std::size_t comma = std::min(entry.find(',', p), entry.size());
      parts.push_back(entry.substr(p, comma - p));
      p = comma + 1;
    }
    auto number = [](const std::string& t, unsigned* n) {
      if (t.empty() || t.size() > 7 || t.find_first_not_of("0123456789") != std::string::npos) return false;
      *n = static_cast<unsigned>(std::stoul(t));
      return true;
    };
    KeptEntry e;
    if (parts.size() < 4 || parts.size() > 5 || !number(parts[0], &e.number) || !number(parts[1], &e.level) ||
        e.number == 0 || e.number > kMostKeptNumber || e.level > kMostLevels)
      return false;
    e.role = parts[2];
    e.id = parts[3];
    if (e.Catalog()) {
      ContentPrint print;
      if (!ParsePrint(e.id, &print) || !print.present || parts.size() != 4) return false;
    } else if (e.role == "nf" || e.role == "of" || e.role == "wf") {
      if (e.id != "-" && !IsToken(e.id)) return false;
      if (e.role == "wf" && parts.size() != 5) return false;
      if (parts.size() == 5 && (!ParseHex(parts[4], &e.path) || e.path.empty() || e.path.front() != '/' ||
                                e.path.find('\0') != std::string::npos))
        return false;
    } else {
      return false;
    }
    out->push_back(std::move(e));
    at = end + 1;
  }
  return true;
}

std::string KeptText(const std::vector<KeptEntry>& entries) {
  std::string text;
  for (const KeptEntry& e : entries) {
    if (!text.empty()) text += ';';
    text += std::to_string(e.number) + "," + std::to_string(e.level) + "," + e.role + "," + e.id;
    if (!e.Catalog() && !e.path.empty()) text += "," + Hex(e.path);
  }
  return text;
}

// ---- The stopped restores a journal took over ----------------------------------------------------
// A journal that takes over a stopped one keeps that one's bytes, to put them back as they were
// where it is not made. Where that one took over another in turn, the bytes are not nested: the
// field `stopped` holds each level once, side by side, the one taken over last first, each without
// the levels beneath it.

namespace {

// Where the value of the field `stopped` is among a journal's fields; false: it has none.
bool FindStoppedValue(const std::string& bytes, std::size_t* at, std::size_t* end) {
  std::size_t pos = bytes.find('\0');
  if (pos == std::string::npos) return false;
  for (++pos; pos < bytes.size();) {
    const std::size_t keyEnd = bytes.find('\0', pos);
    if (keyEnd == std::string::npos) return false;
    const std::string_view key(bytes.data() + pos, keyEnd - pos);
    if (key == kEnd) return false;
    const std::size_t valueEnd = bytes.find('\0', keyEnd + 1);
    if (valueEnd == std::string::npos) return false;
    if (key == "stopped") {
      *at = keyEnd + 1;
      *end = valueEnd;
      return true;
    }
    pos = valueEnd + 1;
  }
  return false;
}

// The value of `stopped` as its parts: the levels in hexadecimal. false: not such a value.
bool SplitLevels(const std::string& value, std::vector<std::string>* parts) {
  parts->clear();
  if (value.empty()) return true;
  for (std::size_t at = 0; at <= value.size();) {
    const std::size_t comma = std::min(value.find(',', at), value.size());
    std::string level;
    if (!ParseHex(value.substr(at, comma - at), &level) || level.empty()) return false;
    parts->push_back(std::move(level));
    at = comma + 1;
  }
  return parts->size() <= kMostLevels;
}

}  // namespace

// A stopped journal's bytes as its levels: itself without the levels beneath it, then each of those
// (a journal of the version before, which held them one inside another, unwound).
std::vector<std::string> Levels(const std::string& bytes) {
  std::vector<std::string> out;
  std::vector<std::string> todo = {bytes};
  while (!todo.empty() && out.size() < kMostLevels) {
    std::string level = std::move(todo.front());
    todo.erase(todo.begin());
    if (level.empty()) continue;
    std::size_t at = 0, end = 0;
    std::vector<std::string> beneath;
    if (!FindStoppedValue(level, &at, &end) || !SplitLevels(level.substr(at, end - at), &beneath)) {
      out.push_back(std::move(level));
      continue;
    }
    out.push_back(level.substr(0, at) + level.substr(end));
    todo.insert(todo.begin(), beneath.begin(), beneath.end());
  }
  return out;
}

namespace {

// The value of `stopped` for the levels from `first` on.
std::string LevelsText(const std::vector<std::string>& levels, std::size_t first = 0) {
  std::string text;
  for (std::size_t i = first; i < levels.size(); ++i) text += (i > first ? "," : "") + Hex(levels[i]);
  return text;
}

// A level's bytes with the levels beneath it put back: the journal as it was written.
std::string WithLevels(const std::string& level, const std::string& value) {
  std::size_t at = 0, end = 0;
  if (value.empty() || !FindStoppedValue(level, &at, &end)) return level;
  return level.substr(0, at) + value + level.substr(end);
}

std::vector<std::pair<std::string, std::string>> Fields(const RestoreJournal& j) {
  char mode[16];
  std::snprintf(mode, sizeof mode, "%o", j.coversMode);
  if (!j.legacyNames) {
    return {
        {"state", StateName(j.state)},
        {"catalog", NameOf(j.catalog)},
        {"covers", StoredCovers(j)},
        {"covers-link", j.coversLink},
        {"covers-target", j.coversTarget},
        {"token", j.token},
        {"new-catalog", PrintText(j.newCatalogPrint)},
        {"old-catalog", PrintText(j.oldCatalogPrint)},
        {"old-catalog-owner", OwnerText(j.oldCatalogOwner)},
        {"swaps-covers", j.swapsCovers ? "yes" : "no"},
        {"old-covers", j.oldCoversPresent ? "yes" : "no"},
        {"old-covers-owner", OwnerText(j.oldCoversOwner)},
        {"covers-mode", mode},
        {"unprotected", j.unprotected ? "yes" : "no"},
        {"restored", j.restored ? "yes" : "no"},
        {"kept", j.kept},
        {"stopped", LevelsText(Levels(j.stopped))},
    };
  }
  return {
      {"state", StateName(j.state)},
      {"catalog", NameOf(j.catalog)},
      {"covers", StoredCovers(j)},
      {"token", j.token},
      {"new-catalog", PrintText(j.newCatalogPrint)},
      {"old-catalog", PrintText(j.oldCatalogPrint)},
      {"swaps-covers", j.swapsCovers ? "yes" : "no"},
      {"old-covers", j.oldCoversPresent ? "yes" : "no"},
      {"covers-mode", mode},
  };
}

}  // namespace

std::string Serialize(const RestoreJournal& j) {
  std::string bytes(j.legacyNames ? kMagicV2 : kMagic);
  bytes += '\0';
  for (const auto& [key, value] : Fields(j)) {
    bytes.append(key).append(1, '\0').append(value).append(1, '\0');
  }
  bytes.append(kEnd).append(1, '\0');
  return bytes;
}

Parsed Parse(const std::string& bytes, StoredJournal* out) {
  std::string head = std::string(kMagic) + '\0';
  const std::string headV2 = std::string(kMagicV2) + '\0';
  const std::string headV3 = std::string(kMagicV3) + '\0';
  const bool legacy = bytes.compare(0, headV2.size(), headV2) == 0;
  const std::string headV4 = std::string(kMagicV4) + '\0';
  const bool v3 = bytes.compare(0, headV3.size(), headV3) == 0;
  const bool v4 = bytes.compare(0, headV4.size(), headV4) == 0;
  if (legacy) head = headV2;
  if (v3) head = headV3;
  if (v4) head = headV4;
  if (bytes.size() < head.size()) return head.compare(0, bytes.size(), bytes) == 0 ? Parsed::kCutShort : Parsed::kForeign;
  if (bytes.compare(0, head.size(), head) != 0) return Parsed::kForeign;
  const std::string tail = std::string(kEnd) + '\0';
  if (bytes.size() < head.size() + tail.size() || bytes.compare(bytes.size() - tail.size(), tail.size(), tail) != 0)
    return Parsed::kCutShort;

  std::vector<std::string> fields;
  for (std::size_t at = head.size(); at < bytes.size() - tail.size();) {
    const std::size_t nul = bytes.find('\0', at);
    fields.push_back(bytes.substr(at, nul - at));
    at = nul + 1;
  }
  if (fields.size() % 2 != 0) return Parsed::kForeign;
  StoredJournal s;
  RestoreJournal& j = s.j;
  j.legacyNames = legacy;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < fields.size(); i += 2) {
    const std::string& key = fields[i];
    const std::string& value = fields[i + 1];
    if (!seen.insert(key).second) return Parsed::kForeign;
    bool ok = true;
    if (key == "state") {
      ok = false;
      for (const State state : {State::kPrepared, State::kCommitted, State::kRollingBack, State::kDone}) {
        if (value == StateName(state)) j.state = state, ok = true;
      }
    } else if (key == "catalog") {
      s.catalogName = value;
      ok = IsPlainName(value);
    } else if (key == "covers") {
      s.covers = value;
      ok = value.empty() || IsPlainName(value) ||
           (value.front() == '/' && value == WithoutFinalSlash(std::filesystem::path(value).lexically_normal().string()));
    } else if (key == "token") {
      j.token = value;
      ok = IsToken(value);
    } else if (key == "new-catalog") {
      ok = ParsePrint(value, &j.newCatalogPrint);
    } else if (key == "old-catalog") {
      ok = ParsePrint(value, &j.oldCatalogPrint);
    } else if (key == "swaps-covers") {
      ok = ParseFlag(value, &j.swapsCovers);
    } else if (key == "old-covers") {
      ok = ParseFlag(value, &j.oldCoversPresent);
    } else if (key == "covers-mode") {
      ok = ParseMode(value, &j.coversMode);
    } else if (!legacy && key == "covers-link") {
      j.coversLink = value;
    } else if (!legacy && key == "covers-target") {
      j.coversTarget = value;
      ok = value.empty() || IsPlainName(value);
    } else if (!legacy && key == "old-catalog-owner") {
      ok = ParseOwner(value, &j.oldCatalogOwner);
    } else if (!legacy && key == "old-covers-owner") {
      ok = ParseOwner(value, &j.oldCoversOwner);
    } else if (!legacy && key == "unprotected") {
      ok = ParseFlag(value, &j.unprotected);
    } else if (!legacy && !v3 && key == "restored") {
      ok = ParseFlag(value, &j.restored);
    } else if (!legacy && !v3 && key == "kept") {
      // The version before chose side letters, not names: they are chosen anew.
      std::vector<KeptEntry> entries;
      j.kept = v4 ? std::string() : value;
      ok = v4 || ParseKeptEntries(value, &entries);
    } else if (!legacy && !v3 && key == "stopped") {
      std::vector<std::string> levels;
      ok = SplitLevels(value, &levels);
      if (ok && !levels.empty()) {
        const std::size_t comma = value.find(',');
        j.stopped = WithLevels(levels.front(), comma == std::string::npos ? std::string() : value.substr(comma + 1));
      }
    } else {
      ok = false;  // a key this version does not know: the journal is not ours to settle
    }
    if (!ok) return Parsed::kForeign;
  }
  if (seen.size() != Fields(j).size() - (v3 ? kFieldsAddedAfterV3 : 0) || (j.swapsCovers && s.covers.empty()))
    return Parsed::kForeign;
  // A restore that was committed knows its new catalog.
  if (j.state != State::kPrepared && !j.newCatalogPrint.present) return Parsed::kForeign;
  *out = std::move(s);
  return Parsed::kWhole;
}

}  // namespace vlmimg::restore_detail
