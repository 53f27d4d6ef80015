#include "vlmimg/restore_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>  // renameat2, RENAME_EXCHANGE
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "host/img_log.h"
#include "plat/ini/regular_file.h"

namespace vlmimg {
namespace {

using State = RestoreJournal::State;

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
// A journal names a file name, a folder and a few numbers, and the fields of the stopped restores it
// took over, one after another (about a kilobyte each), with the record of what they left;
// anything much larger is no journal.
constexpr std::size_t kMaxJournalBytes = 256 * 1024;
// The stopped restores a journal holds, one beneath the other: each stays only while it could not be
// settled, so that a long row of them means as many restores stopped and left unsettleable in turn.
constexpr std::size_t kMostLevels = 128;
constexpr std::size_t kMaxTokenBytes = 32;
constexpr std::size_t kPrintBlock = 64 * 1024;
// How often a journal that another process replaces while it is looked at is looked at again.
constexpr int kJournalOpenAttempts = 3;

// A journal that stays is met again at every lock of its catalog: what keeps it is said once per
// process for each journal and reason.
bool FirstTime(const std::string& journal, std::string_view reason) {
  static std::mutex lock;
  static std::set<std::string> said;
  const std::lock_guard<std::mutex> guard(lock);
  return said.insert(journal + '\0' + std::string(reason)).second;
}

// The journal each catalog's last recovery (by its resolved path) left unsettled.
std::mutex unsettledLock;
std::map<std::string, RecoveryResult>& Unsettled() {
  static std::map<std::string, RecoveryResult> unsettled;
  return unsettled;
}

// What the last settle of each catalog kept beside, until it is said.
std::map<std::string, RecoveryResult>& KeptBeside() {
  static std::map<std::string, RecoveryResult> kept;
  return kept;
}

void NoteRecovery(const std::string& resolved, const RecoveryResult& r) {
  const std::lock_guard<std::mutex> guard(unsettledLock);
  if (!r.kept.empty() || !r.unreachable.empty()) KeptBeside()[resolved] = r;
  // Only a journal that failed is the user's to move; one a running restore holds, or one whose
  // folders cannot be written, is no such thing.
  if (r.outcome == RestoreRecovery::kFailed) Unsettled()[resolved] = r;
  else Unsettled().erase(resolved);
}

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

// Whether the file or folder that `sb` describes is this process's user's (or root's), or of
// `owner` (-1: none such): what another user put at a working name is not the restore's.
bool OwnedBy(const struct stat& sb, long owner) {
  return sb.st_uid == ::geteuid() || sb.st_uid == 0 || (owner >= 0 && sb.st_uid == static_cast<uid_t>(owner));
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

// The record of what stopped restores left and the names it is kept under, written before anything
// of it moves: one entry for each catalog and covers folder, "<number>,<level>,<role>,<id>" (a folder
// the restore worked with through a link it no longer leads to: and ",<its path in hexadecimal>"),
// the entries joined by ';'. The level counts the stopped restores from the journal's own (0) down to
// the one it took over first; the role names the working name of that level's where the thing
// stands: "nc" its restored catalog, "oc" the old catalog's second name, "nf" and "of" its two
// covers working names, "wf" the folder it worked with (kept where it is, by a link). The id is what
// identifies it: a catalog's print, a folder's mark token ("-": none). Entries of one number are a
// pair: the catalog and its own covers folder. The paths are made from the level's fields, never
// taken from the record (but for "wf", which is only ever linked to, and only while it holds the
// restore's mark or has it beside it).
struct KeptEntry {
  unsigned number = 0;
  unsigned level = 0;
  std::string role;
  std::string id;
  // "wf": the folder; "nf", "of": the covers folder its working names are beside, as planned (a
  // folder renamed since may have been the one that told where that was)
  std::string path;
  bool Catalog() const { return role == "nc" || role == "oc"; }
};

constexpr unsigned kMostKeptNumber = 1000000;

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

std::string Serialize(const RestoreJournal& j) {
  std::string bytes(j.legacyNames ? kMagicV2 : kMagic);
  bytes += '\0';
  for (const auto& [key, value] : Fields(j)) {
    bytes.append(key).append(1, '\0').append(value).append(1, '\0');
  }
  bytes.append(kEnd).append(1, '\0');
  return bytes;
}

enum class Parsed { kWhole, kCutShort, kForeign };

// The journal's fields as written: the catalog's and the covers folder's names as stored.
struct StoredJournal {
  RestoreJournal j;
  std::string catalogName;
  std::string covers;  // a name beside the catalog, or an absolute path, or empty
};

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

// ---- File steps ----------------------------------------------------------------------------------
// Each answers 0 or an errno.

int WriteAllTo(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // A file system that cannot sync a folder (EINVAL) has nothing more to bring to the disk.
  const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  return error;
}

int Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Gives the file `from` the name `to` where nothing has it (EEXIST otherwise), and leaves no
// second name: a second name of it, or a rename that replaces nothing where the file system
// cannot make one.
int TakeFreeName(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) {
    (void)::unlink(from.c_str());  // a second name left here is the journal's, and harmless
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return errno;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  struct stat sb{};
  if (::lstat(to.c_str(), &sb) == 0) return EEXIST;
  return Rename(from, to);
}

// Puts the folder `incoming` at `target`'s name and the folder there aside, in one step. Where
// the file system cannot exchange two names, the one that is there goes to `spare` first: a
// stop between the two renames leaves no folder at `target`'s name, and the next settle then
// finds each folder by its mark and puts `incoming` there.
int Exchange(const std::string& incoming, const std::string& target, const std::string& spare) {
  if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return error;
  qCDebug(lcImg) << "restore: the file system cannot exchange" << target.c_str() << "with another folder";
  if (spare.empty()) return EEXIST;
  if (const int e = Rename(target, spare)) return e;
  if (const int e = Rename(incoming, target)) {
    (void)Rename(spare, target);
    return e;
  }
  return 0;
}

// What a restore writes into its mark: a user's file that merely has a mark's name is no mark.
constexpr std::string_view kMarkText = "velmorin restore mark\n";

std::string MarkBytes(const std::string& token) { return std::string(kMarkText) + token + "\n"; }

// Whether the file at `path` (a mark's name: "." + token + ".restore-mark") is a restore's mark: a
// regular file of this user's (or root's) holding what the restore wrote, or nothing (a mark of the
// versions before, which wrote none).
bool IsMarkFile(const std::string& path) {
  const std::string name = NameOf(path);
  constexpr std::string_view kEnding = ".restore-mark";
  if (name.size() <= kEnding.size() + 1) return false;
  const std::string token = name.substr(1, name.size() - kEnding.size() - 1);
  struct stat sb{};
  if (::lstat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode) || !OwnedBy(sb, -1)) return false;
  if (sb.st_size == 0) return true;
  const std::string expected = MarkBytes(token);
  if (static_cast<std::size_t>(sb.st_size) != expected.size()) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // The administrator's restore made it, readable to root alone: its size and owner tell it.
  if (fd < 0) return (errno == EACCES || errno == EPERM) && sb.st_uid == 0;
  std::string bytes(expected.size(), '\0');
  const ssize_t n = ::read(fd, bytes.data(), bytes.size());
  ::close(fd);
  return n == static_cast<ssize_t>(expected.size()) && bytes == expected;
}

// What stands at a name where a covers folder may be.
enum class Folder {
  kAbsent,
  kMarked,    // a folder holding the restore's mark: the new covers folder
  kUnmarked,  // a folder without it: the old covers folder, where the journal put it
  kOther,     // anything else: nobody's to move
  kForeign,   // at a working name, another user's: not the restore's, never touched or counted
};

// `owner`: at a working name, whose a folder without the mark may be (the old covers folder's
// owner); for the covers folder itself, which is the user's whoever owns it, kAnyOwner.
constexpr long kAnyOwner = -2;

Folder Look(const std::string& path, const std::string& mark, long owner = kAnyOwner) {
  struct stat sb{};
  if (path.empty() || ::lstat(path.c_str(), &sb) != 0) return Folder::kAbsent;
  if (owner != kAnyOwner && !OwnedBy(sb, owner)) {
    // The new covers folder may have been given the old one's owner: its mark, made by the restore,
    // tells it.
    const bool marked = S_ISDIR(sb.st_mode) && IsMarkFile(Join(path, mark));
    return marked ? Folder::kMarked : Folder::kForeign;
  }
  if (!S_ISDIR(sb.st_mode)) return Folder::kOther;
  return IsMarkFile(Join(path, mark)) ? Folder::kMarked : Folder::kUnmarked;
}

// Removes what stands at one of the catalog's working names, unless it is a folder or another
// user's: a file, or a link (never followed). 0 when nothing is there any more or what stays is
// not the restore's, which is logged.
int RemoveNonFolder(const std::string& path, long owner) {
  struct stat sb{};
  if (::lstat(path.c_str(), &sb) != 0) return 0;
  if (!OwnedBy(sb, owner)) {
    qCWarning(lcImg) << "restore: leaves" << path.c_str() << "alone: it is another user's";
    return 0;
  }
  if (S_ISDIR(sb.st_mode)) {
    qCWarning(lcImg) << "restore: leaves" << path.c_str() << "alone: it is no file the restore made";
    return 0;
  }
  return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

// Whether the open folder is the root of a file system mounted there (or on another device than
// `dev`): nothing of it is the restore's to remove.
bool OtherFileSystem(int fd, dev_t dev) {
  struct statx sx{};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) != 0) return true;
  if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT)) return true;
  return ::makedev(sx.stx_dev_major, sx.stx_dev_minor) != dev;
}

// Removes the folder `name` of the open folder `parent`, its entries first, `last` of them (the
// restore's mark, which tells the folder is the restore's for as long as anything of it is left)
// after all others. The folder is walked through descriptors opened without following links: a
// link in it is removed, never followed. It stays on the file system `dev`: a disk mounted in it is
// left whole, and so is the folder it is mounted on (EXDEV). A write-protected folder is made
// writable for its owner first (its entries go in any case; a folder copied from a CD is
// write-protected).
int RemoveTreeAt(int parent, const std::string& name, dev_t dev, const std::string& last = {}, int depth = 0) {
  if (depth > 256) return ELOOP;
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOTDIR || errno == ELOOP) return ::unlinkat(parent, name.c_str(), 0) == 0 ? 0 : errno;
    return errno == ENOENT ? 0 : errno;
  }
  if (OtherFileSystem(fd, dev)) {
    ::close(fd);
    return EXDEV;  // the caller says once what is left over, and why
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  struct stat sb{};
  if (::fstat(fd, &sb) == 0 && (sb.st_mode & S_IRWXU) != S_IRWXU) (void)::fchmod(fd, sb.st_mode | S_IRWXU);
  std::vector<std::pair<std::string, bool>> entries;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string entryName = entry->d_name;
    if (entryName == "." || entryName == ".." || (depth == 0 && entryName == last)) continue;
    struct stat es{};
    const bool isDir = ::fstatat(fd, entry->d_name, &es, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(es.st_mode);
    entries.emplace_back(entryName, isDir);
    errno = 0;
  }
  int error = errno;
  for (const auto& [entryName, isDir] : entries) {
    if (error) break;
    if (isDir) error = RemoveTreeAt(fd, entryName, dev, {}, depth + 1);
    else if (::unlinkat(fd, entryName.c_str(), 0) != 0 && errno != ENOENT) error = errno;
  }
  if (!error && depth == 0 && !last.empty() && ::unlinkat(fd, last.c_str(), 0) != 0 && errno != ENOENT) error = errno;
  ::closedir(dir);
  if (error) return error;
  return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}

int RemoveTree(const std::string& path, const std::string& last) {
  const int parent = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return errno;
  struct stat ps{};
  const int error = ::fstat(parent, &ps) != 0 ? errno : RemoveTreeAt(parent, NameOf(path), ps.st_dev, last);
  ::close(parent);
  return error;
}

// Removes the restore's mark from the covers folder. A write-protected folder (it has the mode of
// the folder it replaced) is writable for its owner for that moment only; `unprotecting` is called
// first, to note in the journal that it is, so that a stop in that moment is put right by the next
// settle (ProtectAgain), and by no other.
template <typename Note>
int RemoveMark(const std::string& folder, const std::string& mark, Note unprotecting) {
  const std::string path = Join(folder, mark);
  if (!IsMarkFile(path)) return 0;  // none, or a file of the user's that has a mark's name
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
  if (errno != EACCES) return errno;
  struct stat sb{};
  if (::lstat(folder.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode) || sb.st_uid != ::geteuid() || (sb.st_mode & S_IWUSR))
    return EACCES;
  if (const int e = unprotecting()) return e;
  if (::chmod(folder.c_str(), (sb.st_mode & 07777) | S_IWUSR) != 0) return errno;
  const int error = ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
  (void)::chmod(folder.c_str(), sb.st_mode & 07777);
  return error;
}

// Takes back the owner's write permission that a settle's RemoveMark gave the covers folder for a
// moment (the journal says it did): only where the folder has exactly the mode the restore gave it
// (`mode`, without that permission) plus that one. A journal never widens a folder's permissions,
// nor takes more away.
void ProtectAgain(const std::string& folder, unsigned mode) {
  if (mode == 0 || (mode & S_IWUSR)) return;
  struct stat sb{};
  if (::lstat(folder.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode) || sb.st_uid != ::geteuid() ||
      (sb.st_mode & 07777) != (mode | S_IWUSR))
    return;
  if (::chmod(folder.c_str(), mode) != 0)
    qCWarning(lcImg) << "restore: the covers folder" << folder.c_str() << "cannot be write-protected again:"
                     << std::strerror(errno);
}

int RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

// The steps made reach the disk before the working files and the journal go.
int SyncFolders(const RestoreJournal& j) {
  const std::string catalogFolder = FolderOf(j.catalog);
  if (const int e = SyncFolder(catalogFolder)) return e;
  if (j.covers.empty() || FolderOf(j.covers) == catalogFolder) return 0;
  return SyncFolder(FolderOf(j.covers));
}

// What follows the journal's name and a dot in the name of a version of it (with `anyToken`; else
// what follows the token and its dot): exactly what a restore makes, "<token>.XXXXXX" (mkostemp's six
// letters and digits), or the fixed "new" of the version before. A file of the user's that merely
// begins alike ("<journal>.keep.1", "<journal>.2026-12-18.bak") is not one.
bool IsVersionName(const std::string& rest, bool anyToken) {
  std::string random = rest;
  if (anyToken) {
    if (rest == "new") return true;
    const std::size_t dot = rest.find('.');
    if (dot == std::string::npos || !IsToken(rest.substr(0, dot))) return false;
    random = rest.substr(dot + 1);
  }
  return random.size() == 6 &&
         std::all_of(random.begin(), random.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// Removes what killed processes left of the journal's versions under their own names: files of
// this user's whose names start with `prefix` (the journal's name and a token, or with `anyToken`
// the journal's name and a dot), none that a running restore holds locked. 0 or the first errno.
int SweepJournalVersions(const std::string& journal, const std::string& prefix, bool anyToken) {
  const std::string folder = FolderOf(journal);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  int error = 0;
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) found.push_back(name);
  }
  for (const std::string& name : found) {
    if (!IsVersionName(name.substr(prefix.size()), anyToken)) continue;
    struct stat sb{};
    if (::fstatat(fd, name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(sb.st_mode) || !OwnedBy(sb, -1) ||
        (sb.st_uid == 0 && ::geteuid() != 0))
      continue;
    if (anyToken) {
      // Held by a restore that runs: it is that restore's version on its way to the journal's name.
      const int held = ::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (held < 0) continue;
      const bool free = ::flock(held, LOCK_EX | LOCK_NB) == 0;
      ::close(held);
      if (!free) continue;
    }
    if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT && error == 0) error = errno;
  }
  ::closedir(dir);
  return error;
}

// The journal goes last. Its removal need not reach the disk at once: a journal that comes back
// after a power loss is settled again and finds every step made.
int RemoveJournal(const std::string& journal, const std::string& token) {
  // The versions left under their own names first: with the journal gone, nobody looks for them.
  if (const int e = SweepJournalVersions(journal, JournalVersionPrefix(journal, token), false)) return e;
  return RemoveFile(journal);
}

// Replaces the journal with `bytes` through a version of the token's, which the caller's lock moves
// to (where one is given). 0 or the errno.
int ReplaceJournalBytes(const std::string& journal, const std::string& token, const std::string& bytes, int* lock);

// The longest name of a folder's entry.
constexpr std::size_t kNameMax = 255;

// `text` cut to at most `bytes` bytes, never inside a UTF-8 character.
std::string CutTo(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t n = bytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// The names a catalog and its covers folder are kept under with the number n, beside the catalog:
// "cat.tkb" becomes "cat.n.tkb", whose covers folder the catalog engine finds at "cat.n_covers"
// beside it (a name without an extension: "cat-n" and "cat-n_covers"). A name too long for the
// number gives up the last bytes of its stem.
struct KeptNames {
  std::string catalog, covers;
};
KeptNames KeptNamesOf(const std::string& catalog, unsigned n) {
  const std::string name = NameOf(catalog);
  const std::size_t dot = name.rfind('.');
  const bool extension = dot != std::string::npos && dot > 0;
  const std::string stem = extension ? name.substr(0, dot) : name;
  const std::string ending = extension ? name.substr(dot) : std::string();
  const std::string number = (extension ? "." : "-") + std::to_string(n);
  const std::size_t tail = number.size() + std::max<std::size_t>(ending.size(), 7);
  const std::string cut = CutTo(stem, kNameMax > tail ? kNameMax - tail : 0);
  return {Join(FolderOf(catalog), cut + number + ending), Join(FolderOf(catalog), cut + number + "_covers")};
}

// Where a covers folder kept with the number n goes when it is not beside the catalog (a covers
// link led out of the catalog's folder): beside its own place, as "<the covers folder's name>.n",
// and the catalog's kept covers name is a link to it.
std::string KeptBesideItself(const std::string& from, const std::string& coversName, unsigned n) {
  const std::string number = "." + std::to_string(n);
  return Join(FolderOf(from), CutTo(coversName, kNameMax - number.size()) + number);
}

// The text of a link at `linkFolder` that leads to `target`: relative where both are reached from
// one folder, so that the tree may be moved whole.
std::string LinkTextTo(const std::string& target, const std::string& linkFolder) {
  const std::string resolvedTarget = Join(Resolved(FolderOf(target)), NameOf(target));
  const auto relative = std::filesystem::path(resolvedTarget).lexically_relative(Resolved(linkFolder));
  return relative.empty() ? resolvedTarget : relative.string();
}

// Whether the restore's mark is in `folder` or in a folder at one of its working names beside it:
// only then is a folder that a covers link led to, or leads to now, the one the restore worked with.
bool HoldsTheMark(const RestoreJournal& j, const std::string& folder) {
  RestoreJournal at = j;
  at.covers = folder;
  at.coversTarget = NameOf(folder);  // beside it by its own name: a folder elsewhere is not the one
  FillWorkingNames(&at);
  const std::string mark = RestoreMarkName(j.token);
  if (Look(folder, mark) == Folder::kMarked) return true;
  for (const std::string* path : {&at.newCovers, &at.oldCovers}) {
    if (Look(*path, mark, j.oldCoversOwner) == Folder::kMarked) return true;
  }
  return false;
}

// Whether a folder of the restore's stands at one of its working names beside `folder` (made of
// the name the covers folder had when the restore began).
bool HasFoldersBeside(const RestoreJournal& j, const std::string& folder) {
  RestoreJournal at = j;
  at.covers = folder;
  FillWorkingNames(&at);
  const std::string mark = RestoreMarkName(j.token);
  for (const std::string* path : {&at.newCovers, &at.oldCovers}) {
    const Folder there = Look(*path, mark, j.oldCoversOwner);
    if (there == Folder::kMarked || there == Folder::kUnmarked) return true;
  }
  return false;
}

// The covers folder the restore of `j` worked with, put in j->covers (which holds, as it is read,
// the folder the covers folder's name resolves to now). false: a link at the covers folder's name
// leads elsewhere than when the restore began and the restore was between its steps, so that which
// covers go with the catalog depends on where the link leads: it waits for the link to be pointed
// back (or a new restore); j->covers is then the folder it used.
bool FindWorkedFolder(RestoreJournal* j) {
  if (j->legacyNames || j->covers.empty()) return true;
  const std::string linkNow = LinkText(j->coversNamed);
  struct stat there{};
  const bool reached = ::stat(j->covers.c_str(), &there) == 0;
  if (!reached && !linkNow.empty() && linkNow == j->coversLink) {
    // A link that leads nowhere now (its disk not connected): the folder it names, as named.
    j->covers = Resolved(linkNow.front() == '/' ? linkNow : Join(FolderOf(j->coversNamed), linkNow));
    return true;
  }
  if (linkNow == j->coversLink && !(reached && NameOf(j->covers) != j->coversTarget)) return true;
  std::string used = j->coversNamed;
  if (!j->coversLink.empty()) {
    used = Resolved(j->coversLink.front() == '/' ? j->coversLink : Join(FolderOf(j->coversNamed), j->coversLink));
  }
  // The link was changed. Where the folder it leads to now holds the restore's mark or has it beside
  // it, the tree moved and the link was repaired (or the folder was renamed in its folder and the
  // link pointed to it): that is the restore's folder. Not where the folder alone went elsewhere,
  // leaving the restore's other folders beside the place it had.
  if (HoldsTheMark(*j, j->covers) &&
      (Resolved(FolderOf(j->covers)) == Resolved(FolderOf(used)) || !HasFoldersBeside(*j, used)))
    return true;
  if (j->state != State::kPrepared && j->state != State::kDone) {
    j->covers = used;
    return false;
  }
  // Through (or never begun): what is left of it is cleared beside the folder it used, and only
  // where the restore's mark is there; a folder that is not found may come back with its disk. A
  // folder the link's text names that holds nothing of the restore's is never acted on, nor is its
  // mode ever changed (the journal's text may come from anywhere).
  struct stat sb{};
  if (NameOf(used) == j->coversTarget && (::stat(used.c_str(), &sb) != 0 || HoldsTheMark(*j, used))) {
    qCDebug(lcImg) << "restore: the covers link" << j->coversNamed.c_str() << "changed; clears what is left beside"
                   << used.c_str();
    j->covers = used;
    if (Look(used, RestoreMarkName(j->token)) != Folder::kMarked) j->unprotected = false;
  } else {
    j->covers.clear();  // only the working names beside the catalog are the restore's
    j->unprotected = false;
  }
  return true;
}

// ---- Settling ------------------------------------------------------------------------------------

struct Settler {
  const RestoreJournal& j;
  std::string journal;
  int* lock;
  // A journal found on disk, not this process's own restore: the file at the catalog's name is
  // never removed, whatever the journal says of it.
  bool recovering;
  SettleResult result;
  std::string mark = RestoreMarkName(j.token);
  // Whether the covers folder's owner has a write permission a settle gave it for a moment, as the
  // journal says (and as it was last written).
  bool unprotected = j.unprotected;
  bool writtenUnprotected = j.unprotected;
  // The journal of a stopped restore that a new one took over, settled inside the new one's: it
  // writes no journal and removes none (the journal at the name is the new restore's).
  bool superseded = false;
  // Marked done: which side won.
  bool restoredSide = j.restored;
  // The side names chosen for what a stopped restore left (RestoreJournal::kept).
  std::string kept = j.kept;
  // The stopped restore's journal was put back at the journal's name: its own settle comes next.
  bool stoppedBack = false;

  // The journal as this settle writes it: marked `state`, with what it says by now.
  RestoreJournal Now(State state) const {
    RestoreJournal now = j;
    now.state = state;
    now.unprotected = unprotected;
    now.restored = restoredSide;
    now.kept = kept;
    return now;
  }

  // The owner a file or folder at one of the working names may have besides this user: the old
  // catalog's second name is the old catalog's, the old covers folder set aside is its owner's.
  long OwnerAt(const std::string* path) const {
    // The restored catalog is given the old one's owner, as the new covers folder is.
    if (path == &j.oldCatalog || path == &j.newCatalog) return j.oldCatalogOwner;
    if (path == &j.newCovers || path == &j.oldCovers) return j.oldCoversOwner;
    return -1;
  }

  // The print of the file at a working name, where it is the restore's (not another user's).
  int WorkingPrint(const std::string* path, ContentPrint* print) const {
    struct stat sb{};
    if (::lstat(path->c_str(), &sb) == 0 && !OwnedBy(sb, OwnerAt(path))) {
      *print = {};
      return 0;
    }
    return PrintOf(*path, print);
  }

  // Whether the covers folder the restore worked with can be looked at: it is there, or a folder of
  // the restore's beside it is, or the journal does not say it was there and its own folder is. A
  // covers folder the journal says was there, not found and nothing of the restore's beside it, is
  // on a disk that is not connected (an empty mount point may stand in its place) or gone for good;
  // which of the two is not known, so nothing the journal names is taken for gone.
  bool CoversReachable() const {
    if (j.covers.empty()) return true;
    struct stat sb{};
    if (::stat(j.covers.c_str(), &sb) == 0) return true;
    for (const std::string* path : {&j.newCovers, &j.oldCovers}) {
      if (::lstat(path->c_str(), &sb) == 0) return true;
    }
    const bool wasThere = j.oldCoversPresent || j.oldCoversOwner >= 0 || (j.state != State::kPrepared && j.swapsCovers);
    return !wasThere && ::stat(FolderOf(j.covers).c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
  }

  // The journal stays until the covers folder is there again; says so once.
  void Unreachable() {
    if (FirstTime(journal, "unreachable"))
      qCWarning(lcImg) << "restore: the journal of" << j.catalog.c_str() << "stays: its covers folder"
                       << j.covers.c_str() << "is not there (a disk not connected?)";
    result.blocking = j.covers;
    result.cause = RestoreCause::kCoversUnreachable;
  }

  int Fail(int error, const std::string& blocking) {
    result.error = error;
    result.blocking = blocking;
    return error;
  }

  // Whether something still stands at one of the restore's working names (before its commit, one
  // of those it makes by then: the old covers folder goes aside only once it is committed).
  bool WorkingNameTaken(bool committed) const {
    for (const std::string* path : {&j.newCatalog, &j.oldCatalog, &j.newCovers, &j.oldCovers}) {
      if ((!committed && path == &j.oldCovers) || Protected(*path)) continue;
      struct stat sb{};
      if (!path->empty() && ::lstat(path->c_str(), &sb) == 0 &&
          (OwnedBy(sb, OwnerAt(path)) || Look(*path, mark, OwnerAt(path)) == Folder::kMarked))
        return true;
    }
    return false;
  }

  // Without the commit mark nothing of the user's was touched: what the restore made goes. A
  // folder at the new covers' name goes only where it is the restore's (it holds the mark, which
  // goes last, or nothing yet, as just after it was made). The journal stays while anything is
  // left at a working name of its own.
  void SweepPrepared() {
    for (const std::string* path : {&j.newCatalog, &j.oldCatalog}) {
      if (Protected(*path)) continue;
      if (const int e = RemoveNonFolder(*path, OwnerAt(path))) return (void)Fail(e, *path);
    }
    if (!CoversReachable()) {
      // Nothing of the user's was touched: the catalog may be written meanwhile.
      Unreachable();
      result.leftovers = true;
      return;
    }
    if (!j.newCovers.empty() && !Protected(j.newCovers)) {
      const Folder made = Look(j.newCovers, mark, OwnerAt(&j.newCovers));
      if (made == Folder::kMarked) {
        if (const int e = RemoveTree(j.newCovers, mark)) return (void)Fail(e, j.newCovers);
      } else if (made == Folder::kOther) {
        if (const int e = RemoveFile(j.newCovers)) return (void)Fail(e, j.newCovers);
      } else if (made == Folder::kUnmarked && ::rmdir(j.newCovers.c_str()) != 0) {
        if (errno != ENOTEMPTY && errno != EEXIST) return (void)Fail(errno, j.newCovers);
        if (FirstTime(journal, "unmarked"))
          qCWarning(lcImg) << "restore: leaves" << j.newCovers.c_str() << "alone: it is no folder the restore made";
      }
    }
    if (WorkingNameTaken(false)) {
      result.leftovers = true;
      result.blocking = j.newCovers;
      return;
    }
    // Never committed: a stopped restore it took over is in force again, as it was.
    if (const int e = Finish(false)) Fail(e, journal);
  }

  // The end of a settle that left nothing: the journal goes. One that took over a stopped restore
  // and was not made (never committed, or undone) puts that one's journal back as it was, for its
  // own settle; one that was made kept what that one left beside first (FinishStopped).
  int Finish(bool made) {
    if (superseded) return 0;
    if (j.stopped.empty() || made) return RemoveJournal(journal, j.token);
    // What this restore removed reaches the disk before the journal stops naming it.
    if (const int e = SyncFolders(j)) return e;
    if (const int e = ReplaceJournalBytes(journal, j.token, j.stopped, lock)) return e;
    (void)SweepJournalVersions(journal, JournalVersionPrefix(journal, j.token), false);
    qCDebug(lcImg) << "restore: the stopped restore of" << j.catalog.c_str() << "it took over is in force again";
    stoppedBack = true;
    return 0;
  }

  // Once both steps are made or undone: whatever stands at a working name is left over; the mark
  // leaves the covers folder; the old catalog's second name goes last of the files, the journal
  // after everything. What cannot go stays for the next settle.
  void ClearLeftovers() {
    // The steps reach the disk before what they replaced goes; where they cannot, everything
    // stays for the next settle (the restore is made all the same).
    if (const int e = SyncFolders(j)) {
      if (FirstTime(journal, "sync"))
        qCWarning(lcImg) << "restore: the folders of" << j.catalog.c_str() << "cannot be synced:" << std::strerror(e);
      result.leftovers = true;
      result.blocking = FolderOf(j.catalog);
      return;
    }
    std::string stays;
    auto note = [&](int error, const std::string& path) {
      if (error == 0) return;
      if (stays.empty()) stays = path;
      if (FirstTime(journal, path))
        qCWarning(lcImg) << "restore: what is left of it at" << path.c_str() << "cannot go yet:" << std::strerror(error);
    };
    if (!superseded && restoredSide && !j.stopped.empty()) {
      // Made over a stopped restore: what that one left is kept beside before anything of this
      // one's goes (the catalog and covers this one replaced are part of it).
      if (!FinishStopped()) return;
    }
    if (!CoversReachable()) {
      for (const std::string* path : {&j.newCatalog, &j.oldCatalog}) {
        if (!Protected(*path)) note(RemoveNonFolder(*path, OwnerAt(path)), *path);
      }
      Unreachable();
      result.leftovers = true;
      return;
    }
    if (!j.covers.empty()) {
      for (const std::string* path : {&j.newCovers, &j.oldCovers}) {
        if (Protected(*path)) continue;
        const Folder there = Look(*path, mark, OwnerAt(path));
        if (there == Folder::kMarked || there == Folder::kUnmarked) note(RemoveTree(*path, mark), *path);
        else if (there == Folder::kOther) note(RemoveFile(*path), *path);
      }
      if (Look(j.covers, mark) == Folder::kMarked) {
        // Where the folder must be made writable for the mark's removal, the journal says so first.
        note(RemoveMark(j.covers, mark,
                        [&] {
                          unprotected = true;
                          return WriteUnprotected();
                        }),
             Join(j.covers, mark));
      }
      if (unprotected && !superseded && Look(j.covers, mark) == Folder::kUnmarked) {
        ProtectAgain(j.covers, j.coversMode);
        struct stat sb{};
        if (::lstat(j.covers.c_str(), &sb) != 0 || (sb.st_mode & 07777) == j.coversMode) unprotected = false;
      }
    }
    for (const std::string* path : {&j.newCatalog, &j.oldCatalog}) {
      if (!Protected(*path)) note(RemoveNonFolder(*path, OwnerAt(path)), *path);
    }
    if (stays.empty() && WorkingNameTaken(true)) stays = j.newCovers;
    if (!stays.empty()) {
      // The journal stays: it no longer says a permission was given that was taken back, so that
      // the owner's own change of the folder's mode is never undone by a later settle.
      if (unprotected != writtenUnprotected) (void)WriteUnprotected();
      result.leftovers = true;
      result.blocking = stays;
      return;
    }
    if (const int e = Finish(restoredSide)) {
      result.leftovers = true;
      result.blocking = journal;
      qCWarning(lcImg) << "restore: the journal" << journal.c_str() << "cannot go yet:" << std::strerror(e);
    }
  }

  // Rewrites the journal, marked done, with what it says of the covers folder's write permission.
  int WriteUnprotected() {
    if (superseded) return 0;  // the mark is removed and the permission taken back at once
    if (const int e = WriteRestoreJournal(Now(State::kDone), lock)) return e;
    writtenUnprotected = unprotected;
    return 0;
  }

  // What stopped restores left that a made one keeps beside (Keeping): working names a settle of
  // this journal leaves where they are, as they are kept next.
  std::set<std::string> protect = {};
  bool Protected(const std::string& path) const { return protect.count(path) != 0; }

  bool FinishStopped();

  enum class Side { kOld, kNew, kChanged };

  // Which catalog stands at its name. The restored one is known by its print once it left its
  // working name; a catalog that is neither the old nor the restored one was changed since.
  Side CatalogSide(bool* newWaiting) {
    ContentPrint at, waiting;
    if (const int e = WorkingPrint(&j.newCatalog, &waiting)) return Fail(e, j.newCatalog), Side::kChanged;
    if (const int e = PrintOf(j.catalog, &at)) return Fail(e, j.catalog), Side::kChanged;
    // The old catalog, or nothing where there was none.
    const bool old = j.oldCatalogPrint.present ? at == j.oldCatalogPrint : !at.present;
    *newWaiting = waiting == j.newCatalogPrint;
    if (*newWaiting) return old ? Side::kOld : Side::kChanged;
    if (at == j.newCatalogPrint) return Side::kNew;
    return old ? Side::kOld : Side::kChanged;
  }

  bool OldCatalogKept() {
    if (!j.oldCatalogPrint.present) return true;
    ContentPrint kept;
    return WorkingPrint(&j.oldCatalog, &kept) == 0 && kept == j.oldCatalogPrint;
  }

  // The working name (or the covers folder's own) where a folder of the kind stands; empty: none.
  std::string Where(Folder kind) {
    for (const std::string* path : {&j.covers, &j.newCovers, &j.oldCovers}) {
      if (Look(*path, mark, path == &j.covers ? kAnyOwner : OwnerAt(path)) == kind) return *path;
    }
    return {};
  }
  std::string FreeWorkingName() {
    for (const std::string* path : {&j.newCovers, &j.oldCovers}) {
      if (Look(*path, mark, OwnerAt(path)) == Folder::kAbsent) return *path;
    }
    return {};
  }

  // Puts the folder at `from` at the covers folder's name; what is there goes to a free working
  // name. A folder there that is not the old covers folder (there was none when the restore was
  // committed) is nobody's to move.
  int CoversTo(const std::string& from) {
    if (from == j.covers) return 0;
    const Folder there = Look(j.covers, mark);
    if (there == Folder::kAbsent) {
      const int e = Rename(from, j.covers);
      return e ? Fail(e, j.covers) : 0;
    }
    if (there == Folder::kOther || (there == Folder::kUnmarked && !j.oldCoversPresent)) {
      if (FirstTime(journal, "not ours"))
        qCWarning(lcImg) << "restore: the covers folder" << j.covers.c_str() << "is no folder this restore replaces";
      return Fail(there == Folder::kOther ? ENOTDIR : EEXIST, j.covers);
    }
    // The spare name is needed only where the file system cannot exchange the two in one step.
    if (const int e = Exchange(from, j.covers, FreeWorkingName())) return Fail(e, j.covers);
    return 0;
  }

  int Forward(Side side, bool newWaiting) {
    if (side == Side::kOld && newWaiting) {
      if (Rename(j.newCatalog, j.catalog) != 0) return Fail(errno, j.catalog);
    }
    if (!j.swapsCovers) return 0;
    return CoversTo(Where(Folder::kMarked));
  }

  int Backward(Side side) {
    if (side == Side::kNew) {
      // Where there was no catalog, the name is free again; the restored file is left over.
      const int e = j.oldCatalogPrint.present ? Rename(j.oldCatalog, j.catalog) : Rename(j.catalog, j.newCatalog);
      if (e) return Fail(e, j.catalog);
    }
    if (!j.swapsCovers) return 0;
    if (j.oldCoversPresent) return CoversTo(Where(Folder::kUnmarked));
    if (Look(j.covers, mark) == Folder::kMarked) {
      const std::string spare = FreeWorkingName();
      if (spare.empty()) return Fail(EEXIST, j.newCovers);
      if (Rename(j.covers, spare) != 0) return Fail(errno, j.covers);
    }
    return 0;
  }

  // A settle that cannot tell which side to leave: the journal stays, and says why once. Where the
  // covers folder's own folder is not there, it is not known yet: connected again, it may be told.
  void CannotTell(const char* why) {
    if (!CoversReachable()) {
      Unreachable();
      result.lasting = true;
      Fail(ENOENT, j.covers);
      return;
    }
    if (FirstTime(journal, why))
      qCWarning(lcImg) << "restore: the journal of" << j.catalog.c_str() << "stays:" << why;
    result.lasting = true;
    result.cause = RestoreCause::kSidesUnknown;
    Fail(ENOTRECOVERABLE, journal);
  }

  void Settle() {
    switch (j.state) {
      case State::kPrepared: return SweepPrepared();
      case State::kDone: return ClearLeftovers();
      case State::kCommitted:
      case State::kRollingBack: break;
    }
    // Until the journal is marked done, the new covers folder holds the mark wherever it is. Where
    // no folder holds it, the covers folder was changed by someone else (a copy of this folder
    // that shares it settled its own restore): which covers go with which catalog is unknown.
    if (j.swapsCovers && Where(Folder::kMarked).empty())
      return CannotTell("the new covers folder it made is nowhere beside the covers folder");
    bool newWaiting = false;
    const Side side = CatalogSide(&newWaiting);
    if (result.error) return;
    bool forward = j.state == State::kCommitted;
    if (side == Side::kChanged) {
      // Written since the restore stopped: that catalog is the user's latest, and stays; the covers
      // that go with it are those of the side it was made from: the restored ones where the
      // restored catalog left its working name and the old one was not put back.
      if (FirstTime(journal, "changed"))
        qCWarning(lcImg) << "restore: the catalog" << j.catalog.c_str()
                         << "changed since its restore stopped; it is kept as it is";
      forward = !newWaiting && OldCatalogKept();
    }
    // What each way needs: the restored catalog and covers, or the old ones. An open never
    // removes the file at the catalog's name: where there was no catalog, only this process's own
    // restore may take its restored catalog back.
    const bool newCoversThere = !j.swapsCovers || !Where(Folder::kMarked).empty();
    const bool newCatalogThere = side == Side::kChanged || side == Side::kNew || newWaiting;
    const bool oldCoversThere = !j.swapsCovers || !j.oldCoversPresent || !Where(Folder::kUnmarked).empty();
    const bool oldCatalogThere =
        side == Side::kChanged || side == Side::kOld ||
        (j.oldCatalogPrint.present ? OldCatalogKept() : !recovering);
    const bool canForward = newCoversThere && newCatalogThere;
    const bool canBack = oldCoversThere && oldCatalogThere;
    if (forward && !canForward && canBack) {
      qCDebug(lcImg) << "restore: the restored catalog or covers are gone; the old ones stay";
      forward = false;
    } else if (!forward && !canBack && canForward) {
      qCDebug(lcImg) << "restore: the old catalog or covers are gone; the restored ones stay";
      forward = true;
    } else if (!canForward && !canBack) {
      return CannotTell("neither the old nor the restored catalog with its covers is found beside it");
    }
    if ((forward ? Forward(side, newWaiting) : Backward(side)) != 0) return;
    result.restored = forward;
    restoredSide = forward;
    // Both steps are made: from here on nothing is undone. The mark says so only once the folders
    // whose names the steps changed are on the disk, each on its own file system: a mark that
    // reached the disk before them would, after a power cut, clear away the side that is in place.
    // Where the folders cannot be synced or the mark cannot be written, the journal still says the
    // steps are to be made (or undone); nothing more goes, and the next settle finds them made.
    int e = SyncFolders(j);
    if (e == 0) e = WriteRestoreJournal(Now(State::kDone), lock);
    if (e != 0) {
      if (FirstTime(journal, "mark"))
        qCWarning(lcImg) << "restore: the journal" << journal.c_str() << "cannot be marked done:" << std::strerror(e);
      result.unmarked = e;
      result.blocking = journal;
      return;
    }
    ClearLeftovers();
  }
};

// ---- Keeping beside what stopped restores left -----------------------------------------------------

// A stopped restore this one took over (or the journal's own, level 0), its names resolved as an
// open of the catalog resolves them.
struct Level {
  RestoreJournal j;
  // Between its steps, the folder a covers link led to when it stopped and leads to no more, where
  // that folder holds its mark or has it beside it: kept where it is, by a link.
  std::string worked;
  std::vector<KeptEntry> record;  // its own record, where it was made and kept beside
  // The folders its covers working names may be beside: the covers folder its journal names, as it
  // resolves now, and the one its covers link led to when it began.
  std::set<std::string> bases;
};

// A stopped restore's journal as a level beneath `taker`: false where the bytes are no whole journal
// of the catalog's. Its covers folder is one of the catalog's, or none. A link that leads elsewhere
// now moves it to the folder the link led to only where that folder is provably the restore's; the
// text of a journal never takes it to any other folder.
bool LevelOf(const RestoreJournal& taker, const std::string& bytes, Level* level) {
  StoredJournal stored;
  if (Parse(bytes, &stored) != Parsed::kWhole || stored.catalogName != NameOf(taker.catalog)) return false;
  RestoreJournal& s = level->j;
  s = stored.j;
  s.catalog = taker.catalog;
  if (!stored.covers.empty()) {
    s.coversNamed = stored.covers.front() == '/' ? stored.covers : Join(FolderOf(taker.catalog), stored.covers);
    s.covers = Resolved(s.coversNamed);
    const std::string caller = taker.coversNamed.empty() ? taker.covers : taker.coversNamed;
    if (!CoversFoldersOf(taker.catalog, taker.catalog, caller).count(s.covers)) {
      s.covers.clear();
      s.coversNamed.clear();
    } else {
      level->bases.insert(s.covers);
      if (!s.legacyNames && !s.coversLink.empty())
        level->bases.insert(Resolved(s.coversLink.front() == '/' ? s.coversLink : Join(FolderOf(s.coversNamed), s.coversLink)));
      RestoreJournal probe = s;
      if (FindWorkedFolder(&probe)) {
        s = probe;
      } else if (HoldsTheMark(probe, probe.covers)) {
        s = probe;
        level->worked = probe.covers;
      }
    }
  }
  FillWorkingNames(&s);
  if (!ParseKeptEntries(s.kept, &level->record)) level->record.clear();
  return true;
}

// The journal and the stopped restores beneath it, the one it took over first last.
std::vector<Level> ChainOf(const RestoreJournal& top) {
  std::vector<Level> chain(1);
  chain[0].j = top;
  if (!top.covers.empty()) chain[0].bases.insert(top.covers);
  if (!ParseKeptEntries(top.kept, &chain[0].record)) chain[0].record.clear();
  for (const std::string& bytes : Levels(top.stopped)) {
    Level level;
    if (!LevelOf(top, bytes, &level)) break;
    chain.push_back(std::move(level));
  }
  return chain;
}

// Where an entry of the record stands before it is kept: made from its level's fields.
std::string EntryPath(const std::vector<Level>& chain, const KeptEntry& e) {
  if (e.level >= chain.size()) return {};
  const RestoreJournal& l = chain[e.level].j;
  if (e.role == "nc") return l.newCatalog;
  if (e.role == "oc") return l.oldCatalog;
  if (e.role == "wf") return e.path;
  if (e.role != "nf" && e.role != "of") return {};
  if (e.path.empty()) return e.role == "nf" ? l.newCovers : l.oldCovers;
  // Beside the folder the plan found them beside, where that is one they may be beside.
  if (!chain[e.level].bases.count(e.path) && e.path != l.covers) return {};
  RestoreJournal at = l;
  at.covers = e.path;
  FillWorkingNames(&at);
  return e.role == "nf" ? at.newCovers : at.oldCovers;
}

// The name of the covers folder a level's working folders stand for.
std::string CoversNameOf(const RestoreJournal& l) {
  return l.legacyNames || l.coversTarget.empty() ? NameOf(l.covers) : l.coversTarget;
}

// A covers folder's place where it is renamed to (empty: it is kept where it is, by a link); the
// catalog's kept covers name is that place itself where the folder is beside the catalog.
std::string FolderTarget(const std::vector<Level>& chain, const KeptEntry& e, const std::string& from,
                         const KeptNames& names) {
  if (e.role == "wf") return {};
  if (Resolved(FolderOf(from)) == Resolved(FolderOf(chain[0].j.catalog))) return names.covers;
  return KeptBesideItself(from, CoversNameOf(chain[e.level].j), e.number);
}

// What keeping one entry came to.
enum class Kept { kKept, kGone, kUnreachable, kTaken, kFailed };

// Plans what is kept: every catalog and covers folder the stopped restores left that no settle of
// theirs would clear, each with what identifies it, paired by what is known (a folder with a
// restore's mark with that restore's catalog; a folder without a mark with the old catalog of the
// restore whose old covers it was, where that restore's own folder with the mark is found too, so
// that it cannot be that one with its mark gone), and numbered: the pairs of the old sides first,
// then those of the restored ones, then what is alone. `cleared`: the levels settled as their own
// settle would settle them.
std::vector<KeptEntry> PlanKept(const std::vector<Level>& chain, std::vector<unsigned>* cleared) {
  struct Candidate {
    KeptEntry e;
    std::string from;
    ContentPrint print;
    std::vector<unsigned> oldOf;  // a folder without a mark: whose old covers it may be, deepest first
    int pair = -1;
  };
  std::vector<KeptEntry> pending;
  std::vector<unsigned> between, replaced = {0};
  for (unsigned k = 1; k < chain.size(); ++k) {
    const RestoreJournal& l = chain[k].j;
    if (l.state == State::kPrepared || (l.state == State::kDone && !l.restored)) {
      cleared->push_back(k);
      continue;
    }
    if (l.state == State::kDone) {
      cleared->push_back(k);
      if (!chain[k].record.empty()) {
        // Made, and what it keeps is named: that record holds everything beneath it.
        for (KeptEntry e : chain[k].record) {
          e.level += k;
          if (e.level < chain.size()) pending.push_back(std::move(e));
        }
        break;
      }
      replaced.push_back(k);
      continue;
    }
    between.push_back(k);
  }
  std::vector<Candidate> found;
  auto addCatalog = [&](unsigned k, const char* role) {
    const RestoreJournal& l = chain[k].j;
    const std::string& path = std::string_view(role) == "nc" ? l.newCatalog : l.oldCatalog;
    struct stat sb{};
    if (path.empty() || ::lstat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode) || !OwnedBy(sb, l.oldCatalogOwner))
      return;
    ContentPrint print;
    if (PrintOf(path, &print) != 0 || !print.present) return;
    for (const Candidate& c : found) {
      if (c.e.Catalog() && c.print == print) return;  // a second name of the same bytes: it goes
    }
    for (const KeptEntry& e : pending) {
      if (e.Catalog() && e.id == PrintText(print)) return;
    }
    found.push_back({{0, k, role, PrintText(print), {}}, path, print, {}, -1});
  };
  auto addFolder = [&](unsigned k, const char* role, const std::string& path, long owner, std::vector<unsigned> oldOf) {
    if (path.empty()) return;
    std::string token;
    bool folder = false;
    for (const Level& level : chain) {
      const Folder there = Look(path, RestoreMarkName(level.j.token), owner);
      if (there == Folder::kMarked) {
        token = level.j.token;
        folder = true;
        break;
      }
      folder = there == Folder::kUnmarked;
      if (!folder) break;
    }
    if (!folder) return;
    // A made restore's own new folder is no part of what it replaced.
    if (k != 0 && chain[k].j.state == State::kDone && token == chain[k].j.token) return;
    if (k == 0 && token == chain[0].j.token) return;
    for (const Candidate& c : found) {
      if (!c.e.Catalog() && Resolved(c.from) == Resolved(path)) return;
    }
    for (const KeptEntry& e : pending) {
      if (!e.Catalog() && Resolved(EntryPath(chain, e)) == Resolved(path)) return;
    }
    Candidate c{{0, k, role, token.empty() ? "-" : token, std::string_view(role) == "wf" ? path : chain[k].j.covers},
                path, {}, {}, -1};
    if (token.empty()) c.oldOf = std::move(oldOf);
    found.push_back(std::move(c));
  };
  // The restores between their steps, the one taken over first first.
  for (auto it = between.rbegin(); it != between.rend(); ++it) {
    const unsigned k = *it;
    const RestoreJournal& l = chain[k].j;
    addCatalog(k, "nc");
    addCatalog(k, "oc");
    addFolder(k, "nf", l.newCovers, l.oldCoversOwner, {k});
    addFolder(k, "of", l.oldCovers, l.oldCoversOwner, {k});
    if (!chain[k].worked.empty()) addFolder(k, "wf", chain[k].worked, kAnyOwner, {k});
  }
  // What the restores made over them replaced: the catalog and covers folder that were in place,
  // where a restore beneath was between its steps then.
  for (const unsigned k : replaced) {
    std::vector<unsigned> beneath;
    for (auto it = between.rbegin(); it != between.rend(); ++it) {
      if (*it > k) beneath.push_back(*it);
    }
    if (beneath.empty()) continue;
    const RestoreJournal& l = chain[k].j;
    std::vector<unsigned> oldOf;
    for (const unsigned b : beneath) {
      if (!l.covers.empty() && !chain[b].j.covers.empty() && Resolved(chain[b].j.covers) == Resolved(l.covers))
        oldOf.push_back(b);
    }
    addCatalog(k, "oc");
    addFolder(k, "nf", l.newCovers, l.oldCoversOwner, oldOf);
    addFolder(k, "of", l.oldCovers, l.oldCoversOwner, oldOf);
  }
  // Pairs.
  auto markFound = [&](const std::string& token) {
    return std::any_of(found.begin(), found.end(), [&](const Candidate& c) { return !c.e.Catalog() && c.e.id == token; });
  };
  for (std::size_t f = 0; f < found.size(); ++f) {
    if (found[f].e.Catalog()) continue;
    ContentPrint wanted;
    if (found[f].e.id != "-") {
      for (const Level& level : chain) {
        if (level.j.token == found[f].e.id) wanted = level.j.newCatalogPrint;
      }
    } else {
      for (const unsigned b : found[f].oldOf) {
        const RestoreJournal& l = chain[b].j;
        if (l.oldCoversPresent && markFound(l.token)) {
          wanted = l.oldCatalogPrint;
          break;
        }
      }
    }
    if (!wanted.present) continue;
    for (std::size_t c = 0; c < found.size(); ++c) {
      if (found[c].e.Catalog() && found[c].pair < 0 && found[c].print == wanted) {
        found[c].pair = static_cast<int>(f);
        found[f].pair = static_cast<int>(c);
        break;
      }
    }
  }
  // Groups, in the order of their numbers.
  struct Group {
    int catalog = -1, folder = -1;
    int rank = 0;
    unsigned depth = 0;
  };
  std::vector<Group> groups;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Candidate& c = found[i];
    Group g;
    if (c.e.Catalog()) {
      g.catalog = static_cast<int>(i);
      g.folder = c.pair;
      g.rank = c.pair >= 0 ? 1 : 2;
      for (const unsigned b : between) {
        if (c.print == chain[b].j.oldCatalogPrint && c.pair >= 0) g.rank = 0, g.depth = std::max(g.depth, b);
        if (c.print == chain[b].j.newCatalogPrint) g.depth = std::max(g.depth, b);
      }
    } else if (c.pair < 0) {
      g.folder = static_cast<int>(i);
      g.rank = 3;
    } else {
      continue;
    }
    groups.push_back(g);
  }
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.depth > b.depth;
  });
  // The first number from which every name of every group is free, after those named already.
  unsigned first = 1;
  for (const KeptEntry& e : pending) first = std::max(first, e.number + 1);
  auto free = [](const std::string& path) {
    struct stat sb{};
    return path.empty() || ::lstat(path.c_str(), &sb) != 0;
  };
  for (; first < kMostKeptNumber; ++first) {
    bool allFree = true;
    for (std::size_t g = 0; g < groups.size() && allFree; ++g) {
      const KeptNames names = KeptNamesOf(chain[0].j.catalog, first + static_cast<unsigned>(g));
      allFree = free(names.catalog) && free(names.covers);
      if (allFree && groups[g].folder >= 0) {
        KeptEntry e = found[groups[g].folder].e;
        e.number = first + static_cast<unsigned>(g);
        allFree = free(FolderTarget(chain, e, found[groups[g].folder].from, names));
      }
    }
    if (allFree) break;
  }
  std::vector<KeptEntry> entries = std::move(pending);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (const int i : {groups[g].catalog, groups[g].folder}) {
      if (i < 0) continue;
      KeptEntry e = found[i].e;
      e.number = first + static_cast<unsigned>(g);
      entries.push_back(std::move(e));
    }
  }
  return entries;
}

// Keeps one entry of the record under its name, recognising what a stopped keep already did: the
// thing at its kept name and its working name gone, or a second name of it left by `link`.
Kept KeepEntry(const std::vector<Level>& chain, const KeptEntry& e, std::vector<std::string>* names, int* error) {
  const std::string from = EntryPath(chain, e);
  if (from.empty()) return Kept::kGone;
  const KeptNames kept = KeptNamesOf(chain[0].j.catalog, e.number);
  const RestoreJournal& l = chain[e.level].j;
  struct stat fs{}, ts{};
  const bool fromThere = ::lstat(from.c_str(), &fs) == 0;
  auto unreachableOrGone = [&] {
    struct stat ps{};
    return ::stat(FolderOf(from).c_str(), &ps) != 0 ? Kept::kUnreachable : Kept::kGone;
  };
  if (e.Catalog()) {
    const bool toThere = ::lstat(kept.catalog.c_str(), &ts) == 0;
    if (!fromThere) return toThere ? (names->push_back(kept.catalog), Kept::kKept) : Kept::kGone;
    if (!S_ISREG(fs.st_mode) || !OwnedBy(fs, l.oldCatalogOwner)) return Kept::kGone;
    if (toThere) {
      if (fs.st_dev != ts.st_dev || fs.st_ino != ts.st_ino) return Kept::kTaken;
      if ((*error = RemoveFile(from)) != 0) return Kept::kFailed;
    } else if ((*error = TakeFreeName(from, kept.catalog)) != 0) {
      return *error == EEXIST ? Kept::kTaken : Kept::kFailed;
    } else if (::lstat(from.c_str(), &fs) == 0 && (*error = RemoveFile(from)) != 0) {
      // The second name `link` left could not go: the next settle finds it a second name and
      // removes it, as the journal stays.
      return Kept::kFailed;
    }
    names->push_back(kept.catalog);
    return Kept::kKept;
  }
  if (e.role == "wf") {
    if (::lstat(kept.covers.c_str(), &ts) == 0) {
      if (!S_ISLNK(ts.st_mode) || LinkText(kept.covers) != LinkTextTo(from, FolderOf(kept.covers))) return Kept::kTaken;
      names->push_back(kept.covers);
      return Kept::kKept;
    }
    // Only a folder the restore provably worked with: its mark is in it or beside it.
    const bool marked = HoldsTheMark(l, from) || (e.id != "-" && Look(from, RestoreMarkName(e.id)) == Folder::kMarked);
    if (!fromThere || !S_ISDIR(fs.st_mode) || !marked) return fromThere ? Kept::kGone : unreachableOrGone();
    if (::symlink(LinkTextTo(from, FolderOf(kept.covers)).c_str(), kept.covers.c_str()) != 0) {
      *error = errno;
      return *error == EEXIST ? Kept::kTaken : Kept::kFailed;
    }
    names->push_back(kept.covers);
    return Kept::kKept;
  }
  const std::string target = FolderTarget(chain, e, from, kept);
  const bool targetThere = ::lstat(target.c_str(), &ts) == 0;
  if (fromThere) {
    const Folder there = Look(from, e.id == "-" ? RestoreMarkName(l.token) : RestoreMarkName(e.id), l.oldCoversOwner);
    if (there != Folder::kMarked && there != Folder::kUnmarked) return Kept::kGone;
    if (targetThere) return Kept::kTaken;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      *error = errno;
      if (*error == EINVAL || *error == ENOSYS || *error == EOPNOTSUPP) *error = Rename(from, target);
      if (*error == EEXIST) return Kept::kTaken;
      if (*error != 0) return Kept::kFailed;
    }
  } else if (!targetThere) {
    return unreachableOrGone();
  }
  if (target != kept.covers) {
    if (::lstat(kept.covers.c_str(), &ts) != 0) {
      if (::symlink(LinkTextTo(target, FolderOf(kept.covers)).c_str(), kept.covers.c_str()) != 0) {
        *error = errno;
        return *error == EEXIST ? Kept::kTaken : Kept::kFailed;
      }
    } else if (!S_ISLNK(ts.st_mode) || LinkText(kept.covers) != LinkTextTo(target, FolderOf(kept.covers))) {
      return Kept::kTaken;
    }
  }
  names->push_back(kept.covers);
  if (target != kept.covers) names->push_back(target);
  return Kept::kKept;
}

// Keeps beside what the stopped restores this one took over left, as the record planned it, the
// record written before anything moves; then clears what their own settles would clear, and
// removes the second names of catalogs kept and the restores' marks. What cannot be reached (its
// disk not connected) is said, and left where it was: the journal does not wait for it. false: not
// all of it could be done yet (an error); the journal stays, marked done, with its record, and the
// catalog, this restore's whole, may be written.
bool Settler::FinishStopped() {
  std::vector<Level> chain = ChainOf(Now(State::kDone));
  std::vector<unsigned> cleared;
  std::vector<KeptEntry> entries;
  if (kept.empty()) {
    entries = PlanKept(chain, &cleared);
    kept = entries.empty() ? std::string() : KeptText(entries);
    if (!entries.empty()) {
      if (const int e = WriteRestoreJournal(Now(State::kDone), lock)) {
        result.leftovers = true;
        result.blocking = journal;
        if (FirstTime(journal, "kept"))
          qCWarning(lcImg) << "restore: the journal" << journal.c_str() << "cannot name what it keeps yet:" << std::strerror(e);
        return false;
      }
    }
  } else {
    std::vector<KeptEntry> planned;
    (void)PlanKept(chain, &cleared);  // which levels are cleared as their own settles clear them
    if (!ParseKeptEntries(kept, &entries)) entries.clear();
  }
  chain[0].record = entries;
  for (const KeptEntry& e : entries) protect.insert(EntryPath(chain, e));
  bool whole = true;
  std::set<std::string> keptPrints, folders = {FolderOf(j.catalog)};
  // The links first: a folder kept where it is is known for the restore's by the folders beside it,
  // which move next.
  std::vector<std::size_t> order;
  for (const bool links : {true, false}) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if ((entries[i].role == "wf") == links) order.push_back(i);
    }
  }
  for (const std::size_t i : order) {
    KeptEntry& e = entries[i];
    int error = 0;
    std::vector<std::string> names;
    Kept outcome = KeepEntry(chain, e, &names, &error);
    if (outcome == Kept::kTaken) {
      // Something of somebody else's took the name since it was planned: a number of its own.
      const std::string from = EntryPath(chain, e);
      for (unsigned n = e.number + 1; n < kMostKeptNumber; ++n) {
        const KeptNames other = KeptNamesOf(j.catalog, n);
        struct stat sb{};
        KeptEntry probe = e;
        probe.number = n;
        const std::string target = e.Catalog() ? other.catalog : FolderTarget(chain, probe, from, other);
        if (::lstat(other.catalog.c_str(), &sb) == 0 || ::lstat(other.covers.c_str(), &sb) == 0 ||
            (!target.empty() && ::lstat(target.c_str(), &sb) == 0))
          continue;
        e.number = n;
        break;
      }
      kept = KeptText(entries);
      if (const int w = WriteRestoreJournal(Now(State::kDone), lock)) {
        error = w;
        outcome = Kept::kFailed;
      } else {
        outcome = KeepEntry(chain, e, &names, &error);
      }
    }
    const std::string from = EntryPath(chain, e);
    switch (outcome) {
      case Kept::kKept:
        if (e.Catalog()) keptPrints.insert(e.id);
        for (const std::string& name : names) {
          qCWarning(lcImg) << "restore: what a stopped restore left is kept as" << name.c_str();
          result.kept.push_back(name);
          folders.insert(FolderOf(name));
        }
        break;
      case Kept::kUnreachable:
        qCWarning(lcImg) << "restore: what a stopped restore left at" << from.c_str()
                         << "cannot be reached (a disk not connected?) and stays there";
        result.unreachable.push_back(from);
        break;
      case Kept::kGone: break;
      case Kept::kTaken:
      case Kept::kFailed:
        qCWarning(lcImg) << "restore: what a stopped restore left at" << from.c_str() << "cannot be kept yet:"
                         << std::strerror(error ? error : EEXIST);
        whole = false;
        if (result.blocking.empty()) result.blocking = from;
        break;
    }
    // In the planned order only: a later entry's folder may be what tells an earlier one's.
    if (!whole) break;
  }
  if (!whole) {
    result.leftovers = true;
    return false;
  }
  // The restores' marks leave the folders kept.
  for (const KeptEntry& e : entries) {
    if (e.Catalog() || e.id == "-") continue;
    const KeptNames names = KeptNamesOf(j.catalog, e.number);
    const std::string from = EntryPath(chain, e);
    const std::string folder = e.role == "wf" ? from : FolderTarget(chain, e, from, names);
    if (Look(folder, RestoreMarkName(e.id)) == Folder::kMarked) {
      const int error = RemoveMark(folder, RestoreMarkName(e.id), [] { return 0; });
      if (error != 0) {
        qCWarning(lcImg) << "restore: the mark in" << folder.c_str() << "cannot go yet:" << std::strerror(error);
        whole = false;
        if (result.blocking.empty()) result.blocking = Join(folder, RestoreMarkName(e.id));
      }
    }
  }
  // Second names of catalogs whose bytes are kept, at the stopped restores' own working names.
  for (const Level& level : chain) {
    for (const std::string* path : {&level.j.newCatalog, &level.j.oldCatalog}) {
      struct stat sb{};
      ContentPrint print;
      if (&level == &chain[0] || path->empty() || Protected(*path) || ::lstat(path->c_str(), &sb) != 0 ||
          !S_ISREG(sb.st_mode) || !OwnedBy(sb, level.j.oldCatalogOwner) || PrintOf(*path, &print) != 0 ||
          !keptPrints.count(PrintText(print)))
        continue;
      if (const int e = RemoveFile(*path)) {
        whole = false;
        if (result.blocking.empty()) result.blocking = *path;
        qCWarning(lcImg) << "restore: the second name" << path->c_str() << "cannot go:" << std::strerror(e);
      }
    }
  }
  // The stopped restores that were never committed, or through: as their own settles would.
  for (const unsigned k : cleared) {
    Settler sub{chain[k].j, journal, lock, true, {}};
    sub.superseded = true;
    sub.protect = protect;
    if (chain[k].j.state == State::kPrepared) sub.SweepPrepared();
    else sub.ClearLeftovers();
    if (sub.result.error != 0) {
      whole = false;
      if (result.blocking.empty()) result.blocking = sub.result.blocking;
    } else if (sub.result.cause == RestoreCause::kCoversUnreachable && !chain[k].j.covers.empty()) {
      result.unreachable.push_back(chain[k].j.covers);
    }
    if (!chain[k].j.covers.empty()) folders.insert(FolderOf(chain[k].j.covers));
  }
  // What moved reaches the disk before the journal that names it goes.
  for (const std::string& folder : folders) {
    struct stat sb{};
    if (::stat(folder.c_str(), &sb) == 0 && SyncFolder(folder) != 0) whole = false;
  }
  if (!whole) {
    result.leftovers = true;
    if (result.blocking.empty()) result.blocking = journal;
    return false;
  }
  // What moved is no working name any more: nothing of this journal's is kept from going.
  protect.clear();
  for (const KeptEntry& e : entries) {
    const std::string from = EntryPath(chain, e);
    struct stat sb{};
    if (::lstat(from.c_str(), &sb) == 0) protect.insert(from);
  }
  return true;
}

// Whether this process may change the folders a settle changes. A read-only file system says so
// to root as well.
int WritableFolders(const std::string& catalog, const std::string& covers) {
  if (::access(FolderOf(catalog).c_str(), W_OK) != 0) return errno;
  // A covers folder that is not there (its disk not connected, an empty mount point in its place,
  // which may be another user's) is the settle's to say.
  struct stat sb{};
  if (!covers.empty() && ::stat(covers.c_str(), &sb) == 0 && ::access(FolderOf(covers).c_str(), W_OK) != 0)
    return errno;
  return 0;
}

// The names a settle looks at as they stand, no file read: while none of them changes, a settle
// that could not recognise its files would come to the same again.
std::string Signature(const RestoreJournal& j, const std::string& journal) {
  std::string out;
  for (const std::string* path :
       {&journal, &j.catalog, &j.newCatalog, &j.oldCatalog, &j.coversNamed, &j.covers, &j.newCovers, &j.oldCovers}) {
    struct stat sb{};
    if (path->empty() || ::lstat(path->c_str(), &sb) != 0) {
      out += "-;";
      continue;
    }
    char text[200];
    std::snprintf(text, sizeof text, "%llx:%llx:%o:%llx:%lld.%09ld:%lld.%09ld;",
                  static_cast<unsigned long long>(sb.st_dev), static_cast<unsigned long long>(sb.st_ino),
                  static_cast<unsigned>(sb.st_mode), static_cast<unsigned long long>(sb.st_size),
                  static_cast<long long>(sb.st_mtim.tv_sec), sb.st_mtim.tv_nsec,
                  static_cast<long long>(sb.st_ctim.tv_sec), sb.st_ctim.tv_nsec);
    out += text;
  }
  return out;
}

// What the last settle of a journal that stays came to, while none of its names changes.
struct Remembered {
  std::string signature;
  RecoveryResult result;
  bool stepsMade = false;  // its steps were made and only its mark could not be written
  bool restored = false;   // ...and the side they left in place is the restored one
};

// The free room of the journal's disk: a journal whose mark could not be written on a full disk is
// tried again once room is made there.
std::string Room(const std::string& journal) {
  struct statvfs fs{};
  if (::statvfs(FolderOf(journal).c_str(), &fs) != 0) return "?";
  return std::to_string(fs.f_bavail) + ":" + std::to_string(fs.f_favail);
}

std::mutex unrecognisedLock;
std::map<std::string, Remembered>& UnrecognisedJournals() {
  static std::map<std::string, Remembered> journals;
  return journals;
}

std::optional<Remembered> Unrecognised(const std::string& journal, const std::string& signature) {
  const std::lock_guard<std::mutex> guard(unrecognisedLock);
  const auto found = UnrecognisedJournals().find(journal);
  if (found == UnrecognisedJournals().end()) return std::nullopt;
  if (found->second.signature == signature + (found->second.stepsMade ? Room(journal) : std::string())) {
    return found->second;
  }
  UnrecognisedJournals().erase(found);
  return std::nullopt;
}

void Remember(const std::string& journal, const std::string& signature, const RecoveryResult& r,
              bool stepsMade = false, bool restored = false) {
  const std::lock_guard<std::mutex> guard(unrecognisedLock);
  UnrecognisedJournals()[journal] = {signature + (stepsMade ? Room(journal) : std::string()), r, stepsMade, restored};
}

// Whether `path` is root's and was refused (`error`) to this process, which is not root: a file of
// the administrator's restore that only the administrator can settle.
bool RefusedAsRoots(int error, const std::string& path) {
  struct stat sb{};
  return (error == EACCES || error == EPERM) && ::geteuid() != 0 && ::lstat(path.c_str(), &sb) == 0 && sb.st_uid == 0;
}

void Forget(const std::string& journal) {
  const std::lock_guard<std::mutex> guard(unrecognisedLock);
  UnrecognisedJournals().erase(journal);
}

// Opens the journal as outside input: a regular file of this user's (or root's), of bounded size,
// without following a link or waiting on a pipe; locked, so that a restore running in another
// process keeps it. ENOENT: none; EBUSY: another process holds it; EPERM: not one to read.
int OpenJournal(const std::string& path, int* out, std::string* bytes) {
  for (int attempt = 0; attempt < kJournalOpenAttempts; ++attempt) {
    // The name first: another user's file is nobody's journal whatever its mode lets this user do.
    struct stat named{};
    if (::lstat(path.c_str(), &named) != 0) return errno;
    if (!S_ISREG(named.st_mode) || (named.st_uid != ::geteuid() && named.st_uid != 0) ||
        named.st_size > static_cast<off_t>(kMaxJournalBytes))
      return EPERM;
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == ELOOP ? EPERM : errno;
    struct stat sb{};
    if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || (sb.st_uid != ::geteuid() && sb.st_uid != 0) ||
        sb.st_size > static_cast<off_t>(kMaxJournalBytes)) {
      ::close(fd);
      return EPERM;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      ::close(fd);
      return e == EWOULDBLOCK ? EBUSY : e;
    }
    // The journal may have been replaced while it was opened: the lock is on the one at the name.
    struct stat now{};
    if (::lstat(path.c_str(), &now) != 0 || now.st_dev != sb.st_dev || now.st_ino != sb.st_ino) {
      ::close(fd);
      continue;
    }
    char block[4096];
    bytes->clear();
    for (;;) {
      const ssize_t n = ::read(fd, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int e = errno;
        ::close(fd);
        return e;
      }
      if (n == 0) break;
      bytes->append(block, static_cast<std::size_t>(n));
      if (bytes->size() > kMaxJournalBytes) {
        ::close(fd);
        return EPERM;
      }
    }
    *out = fd;
    return 0;
  }
  return EBUSY;
}

}  // namespace

int PrintOf(const std::string& path, ContentPrint* print) {
  *print = {};
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? 0 : errno;
  struct stat sb{};
  if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    ::close(fd);
    return 0;
  }
  std::vector<unsigned char> block(kPrintBlock);
  std::uint64_t hash = 0x6a09e667f3bcc908ull, size = 0;
  int error = 0;
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    // Eight bytes at a time, each word mixed in fully; a short tail is padded with zeros (the
    // size tells it apart).
    for (std::size_t at = 0; at < static_cast<std::size_t>(n); at += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, block.data() + at, std::min<std::size_t>(8, static_cast<std::size_t>(n) - at));
      hash ^= word;
      hash *= 0x9e3779b97f4a7c15ull;
      hash ^= hash >> 29;
    }
    size += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  if (error) return error;
  *print = ContentPrint{true, size, hash ^ size};
  return 0;
}

std::string ResolvedCatalogPath(const std::string& catalog) { return Resolved(catalog); }

bool AnotherUsersFile(const std::string& path) {
  struct stat sb{};
  return ::lstat(path.c_str(), &sb) == 0 && !OwnedBy(sb, -1);
}

std::string RestoreJournalPath(const std::string& catalog) {
  const std::string resolved = Resolved(catalog);
  return plat::WorkingFilePath(resolved, "." + NameHash(NameOf(resolved)) + ".restore");
}

std::string RestoreMarkName(const std::string& token) { return "." + token + ".restore-mark"; }

bool IsRestoreMark(const std::string& path) { return IsRestoreMarkName(NameOf(path)) && IsMarkFile(path); }

bool IsRestoreMarkName(const std::string& name) {
  constexpr std::string_view kEnding = ".restore-mark";
  return name.size() > kEnding.size() + 1 && name.front() == '.' &&
         name.compare(name.size() - kEnding.size(), kEnding.size(), kEnding) == 0 &&
         IsToken(name.substr(1, name.size() - kEnding.size() - 1));
}

RestoreJournal PlanRestore(const std::string& catalog, const std::string& coversFolder, const std::string& token) {
  RestoreJournal j;
  j.catalog = Resolved(catalog);
  j.token = token;
  if (!coversFolder.empty()) {
    // Named as the caller names it, its folder resolved: a link at its name stays a link.
    const std::string named = WithoutFinalSlash(coversFolder);
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(named, error).string();
    j.coversNamed = Join(Resolved(FolderOf(error ? named : absolute)), NameOf(named));
    j.covers = Resolved(named);
    j.coversLink = LinkText(j.coversNamed);
    j.coversTarget = NameOf(j.covers);
    struct stat sb{};
    if (::stat(j.covers.c_str(), &sb) == 0) j.oldCoversOwner = sb.st_uid;
  }
  struct stat sb{};
  if (::stat(j.catalog.c_str(), &sb) == 0) j.oldCatalogOwner = sb.st_uid;
  FillWorkingNames(&j);
  return j;
}

int MakeNewCoversFolder(const RestoreJournal& j) {
  if (::mkdir(j.newCovers.c_str(), 0777) != 0) return errno;
  const std::string mark = Join(j.newCovers, RestoreMarkName(j.token));
  int fd;
  do fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  // A folder without its mark is empty: a sweep of the journal removes it all the same.
  if (fd < 0) return errno;
  int error = WriteAllTo(fd, MarkBytes(j.token));
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

namespace {

// How a version of the journal takes the journal's name.
enum class Takes {
  kFreeName,  // the first version: never over a file there
  kStopped,   // the first version of a restore that takes over a stopped one: over that one's journal
  kVersion,   // a later one: over the version before
};

// Writes `bytes` as a version of the journal: whole, on the disk and locked before it takes the
// journal's name. The first one without a name until then where the file system has such files and
// /proc can name them, else under a version name of its own (the journal's name, the token and a
// few random characters, made with O_EXCL: another user's file at any one name is passed by);
// it never replaces a file at the journal's name. The others replace what is there in one step.
int WriteJournalBytes(const std::string& journal, const std::string& token, const std::string& bytes, Takes takes,
                      int* lock) {
  if (bytes.size() > kMaxJournalBytes) return EFBIG;
  const bool first = takes != Takes::kVersion;
  int fd = -1;
  std::string target;
  bool unnamed = false;
  if (first) {
    // What restores killed while they named their first version left.
    (void)SweepJournalVersions(journal, NameOf(journal) + ".", true);
  }
  if (takes == Takes::kFreeName && ::access("/proc/self/fd", X_OK) == 0) {
    do fd = ::open(FolderOf(journal).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    unnamed = fd >= 0;
    if (!unnamed && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  }
  if (!unnamed) {
    target = Join(FolderOf(journal), JournalVersionPrefix(journal, token)) + "XXXXXX";
    fd = ::mkostemp(target.data(), O_CLOEXEC);
    if (fd < 0) return errno;
  }
  int error = lock && ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? errno : 0;
  if (error == 0) error = WriteAllTo(fd, bytes);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (error == 0) {
    if (unnamed) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, journal.c_str(), AT_SYMLINK_FOLLOW) != 0) error = errno;
    } else if (takes == Takes::kFreeName) {
      error = TakeFreeName(target, journal);
    } else {
      error = Rename(target, journal);
    }
  }
  const bool named = error == 0;
  if (error == 0) error = SyncFolder(FolderOf(journal));
  if (error != 0) {
    // A version that did not take the name goes. A first version that took a free name but may not
    // be on the disk goes too: no working file was made after it. Any other stays: it says no more
    // than the version before, made (the next settle finds which steps were made), or holds the
    // stopped restore it replaced.
    if (!named && !target.empty()) ::unlink(target.c_str());
    if (named && takes == Takes::kFreeName) ::unlink(journal.c_str());
    ::close(fd);
    return error;
  }
  if (lock) {
    if (*lock >= 0) ::close(*lock);
    *lock = fd;
  } else {
    ::close(fd);
  }
  return 0;
}

int ReplaceJournalBytes(const std::string& journal, const std::string& token, const std::string& bytes, int* lock) {
  return WriteJournalBytes(journal, token, bytes, Takes::kVersion, lock);
}

}  // namespace

int WriteRestoreJournal(const RestoreJournal& j, int* lock) {
  Takes takes = Takes::kVersion;
  if (j.state == State::kPrepared) takes = j.stopped.empty() ? Takes::kFreeName : Takes::kStopped;
  return WriteJournalBytes(RestoreJournalPath(j.catalog), j.token, Serialize(j), takes, lock);
}

SettleResult SettleRestore(const RestoreJournal& j, int* lock) {
  Settler settler{j, RestoreJournalPath(j.catalog), lock, false, {}};
  settler.Settle();
  // Made over a stopped restore: that one no longer keeps the catalog from being written.
  if (settler.result.error == 0 && settler.result.unmarked == 0 && settler.restoredSide && !j.stopped.empty())
    NoteRecovery(j.catalog, RecoveryResult{});
  return settler.result;
}

RecoveryResult TakeKeptBeside(const std::string& catalog) {
  const std::string resolved = Resolved(catalog);
  const std::lock_guard<std::mutex> guard(unsettledLock);
  const auto found = KeptBeside().find(resolved);
  if (found == KeptBeside().end()) return {};
  RecoveryResult r = std::move(found->second);
  KeptBeside().erase(found);
  return r;
}

RecoveryResult UnsettledRestoreOf(const std::string& catalog) {
  const std::string resolved = Resolved(catalog);
  const std::lock_guard<std::mutex> guard(unsettledLock);
  const auto found = Unsettled().find(resolved);
  return found == Unsettled().end() ? RecoveryResult{} : found->second;
}

namespace {

// A journal found on disk, read and checked, ready to be settled; or the outcome that stops it.
struct Loaded {
  RestoreJournal j;
  int fd = -1;
  ~Loaded() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens, reads and checks the journal of the catalog; false with r filled in where it stops there.
bool Load(const std::string& catalog, const std::string& coversFolder, RecoveryResult& r, Loaded& loaded) {
  const std::string resolved = Resolved(catalog);
  r.journal = RestoreJournalPath(resolved);
  auto ignore = [&](int error, const char* why) {
    if (FirstTime(r.journal, why)) qCWarning(lcImg) << "restore: leaves" << r.journal.c_str() << "alone:" << why;
    r.outcome = RestoreRecovery::kIgnored;
    r.error = error;
    return false;
  };
  std::string bytes;
  if (const int e = OpenJournal(r.journal, &loaded.fd, &bytes)) {
    if (e == ENOENT) return false;
    if (e == EBUSY) {
      qCDebug(lcImg) << "restore: the journal" << r.journal.c_str() << "is held by a restore that runs";
      r.outcome = RestoreRecovery::kLeftAlone;
      r.error = EBUSY;
      r.blocking = r.journal;
      return false;
    }
    if (e == EPERM) return ignore(e, "it is no regular file of this user's of a journal's size");
    if (FirstTime(r.journal, "read"))
      qCWarning(lcImg) << "restore: the journal" << r.journal.c_str() << "cannot be read:" << std::strerror(e);
    r.outcome = RestoreRecovery::kFailed;
    r.cause = RefusedAsRoots(e, r.journal) ? RestoreCause::kNeedsAdministrator : RestoreCause::kCannotWrite;
    r.error = e;
    r.blocking = r.journal;
    return false;
  }

  StoredJournal stored;
  const Parsed parsed = Parse(bytes, &stored);
  if (parsed == Parsed::kForeign) return ignore(EINVAL, "it is no journal this version knows");
  if (parsed == Parsed::kCutShort) {
    // Cut short as it was first written: no working file was made yet.
    if (const int e = WritableFolders(r.journal, {})) {
      r.outcome = RestoreRecovery::kLeftAlone;
      r.error = e;
      return false;
    }
    qCDebug(lcImg) << "restore: removes the journal" << r.journal.c_str() << "that was cut short";
    if (::unlink(r.journal.c_str()) != 0 && errno != ENOENT) {
      r.outcome = RestoreRecovery::kFailed;
      r.cause = RestoreCause::kCannotWrite;
      r.error = errno;
      r.blocking = r.journal;
      return false;
    }
    r.outcome = RestoreRecovery::kSettled;
    return false;
  }
  RestoreJournal& j = stored.j;
  if (stored.catalogName != NameOf(resolved)) return ignore(EINVAL, "it names another catalog");
  r.beforeCommit = j.state == State::kPrepared && j.stopped.empty();
  j.catalog = resolved;
  if (!stored.covers.empty()) {
    // As named then, resolved now: a covers folder that is a link finds its target wherever the
    // tree has gone since.
    j.coversNamed = stored.covers.front() == '/' ? stored.covers : Join(FolderOf(resolved), stored.covers);
    j.covers = Resolved(j.coversNamed);
    if (!CoversFoldersOf(catalog, resolved, coversFolder).count(j.covers))
      return ignore(EINVAL, "it names a folder that is not the catalog's covers folder");
    // The folder the restore worked with is the one its covers link led to then (or, the tree moved
    // and the link repaired, the one it leads to now, where the restore's folders are). One between
    // its steps whose link leads elsewhere waits for the link to be pointed back, as which covers
    // go with the catalog depends on it.
    if (!FindWorkedFolder(&j)) {
      if (FirstTime(r.journal, "link"))
        qCWarning(lcImg) << "restore: the journal of" << resolved.c_str() << "stays: the covers folder"
                         << j.coversNamed.c_str() << "leads elsewhere than when its restore stopped ("
                         << (j.coversLink.empty() ? j.coversTarget.c_str() : j.coversLink.c_str()) << ")";
      r.outcome = RestoreRecovery::kFailed;
      r.cause = j.coversLink.empty() ? RestoreCause::kCoversFolderReplaced : RestoreCause::kCoversLinkChanged;
      r.error = ENOTRECOVERABLE;
      r.blocking = j.coversNamed;
      r.coversLink = j.coversNamed;
      r.coversLed = j.coversLink.empty() ? j.coversTarget : j.coversLink;
      return false;
    }
  }
  FillWorkingNames(&j);

  if (const int e = WritableFolders(j.catalog, j.covers)) {
    qCDebug(lcImg) << "restore: the journal" << r.journal.c_str() << "stays: its folders cannot be written";
    r.outcome = RestoreRecovery::kLeftAlone;
    r.error = e;
    r.blocking = r.journal;
    return false;
  }
  loaded.j = std::move(j);
  return true;
}

// A restore that took over a stopped one and was undone puts that one's journal back: it is
// settled next, as found. Each takes over at most one, so this ends.
constexpr int kMostStoppedInTurn = 64;

RecoveryResult Recover(const std::string& catalog, const std::string& coversFolder, int depth = 0) {
  RecoveryResult r;
  Loaded loaded;
  if (!Load(catalog, coversFolder, r, loaded)) return r;
  const RestoreJournal& j = loaded.j;
  // A journal that at the last lock could not be settled for a reason that lasts (its files not
  // recognised; its mark not written, the disk's free room the same since), none of its names
  // changed since, would come to the same again: it is neither read again nor said again.
  const std::string before = Signature(j, r.journal);
  Settler settler{j, r.journal, &loaded.fd, true, {}};
  if (std::optional<Remembered> known = Unrecognised(r.journal, before)) {
    if (!known->stepsMade) return known->result;
    // Its steps are made and stay so while nothing changed: only the mark is tried again, no
    // catalog read again and nothing said again.
    settler.restoredSide = known->restored;
    if (SyncFolders(j) != 0 || WriteRestoreJournal(settler.Now(State::kDone), &loaded.fd) != 0) return known->result;
    Forget(r.journal);
    settler.ClearLeftovers();
  } else {
    qCDebug(lcImg) << "restore: settles the" << StateName(j.state) << "restore of" << j.catalog.c_str();
    settler.Settle();
  }
  if (settler.stoppedBack && depth < kMostStoppedInTurn) {
    ::close(std::exchange(loaded.fd, -1));
    return Recover(catalog, coversFolder, depth + 1);
  }
  if (settler.result.unmarked != 0) {
    // The steps are made, but the journal still says they are to be made: not settled until it
    // says so, and nothing is written meanwhile that a later settle would take for a change.
    r.outcome = RestoreRecovery::kFailed;
    r.cause = settler.result.cause == RestoreCause::kNone ? RestoreCause::kCannotWrite : settler.result.cause;
    r.error = settler.result.unmarked;
    r.blocking = r.journal;
    Remember(r.journal, Signature(j, r.journal), r, true, settler.restoredSide);
    return r;
  }
  if (settler.result.error != 0) {
    if (!settler.result.lasting && FirstTime(r.journal, settler.result.blocking))
      qCWarning(lcImg) << "restore: settling the restore of" << j.catalog.c_str() << "failed at"
                     << settler.result.blocking.c_str() << ":" << std::strerror(settler.result.error);
    r.outcome = RestoreRecovery::kFailed;
    r.cause = settler.result.cause != RestoreCause::kNone ? settler.result.cause
              : RefusedAsRoots(settler.result.error, settler.result.blocking) ? RestoreCause::kNeedsAdministrator
                                                                              : RestoreCause::kCannotWrite;
    r.error = settler.result.error;
    r.blocking = settler.result.blocking;
    if (settler.result.lasting) Remember(r.journal, Signature(j, r.journal), r);
    return r;
  }
  if (settler.result.leftovers && !j.stopped.empty() && !settler.restoredSide) {
    // Not made, and what it made cannot all go yet: the stopped restore it took over is in force
    // until its journal is back, and keeps the catalog from being written as it did.
    r.outcome = RestoreRecovery::kFailed;
    r.cause = settler.result.cause == RestoreCause::kNone ? RestoreCause::kCannotWrite : settler.result.cause;
    r.error = settler.result.cause == RestoreCause::kCoversUnreachable ? ENOENT : EBUSY;
    r.blocking = settler.result.blocking;
    return r;
  }
  r.outcome = RestoreRecovery::kSettled;
  r.kept = settler.result.kept;
  r.unreachable = settler.result.unreachable;
  r.blocking = settler.result.leftovers ? settler.result.blocking : std::string();
  r.cause = settler.result.leftovers ? settler.result.cause : RestoreCause::kNone;
  return r;
}

}  // namespace

RecoveryResult RecoverRestore(const std::string& catalog, const std::string& coversFolder) {
  RecoveryResult r = Recover(catalog, coversFolder);
  NoteRecovery(Resolved(catalog), r);
  // What killed restores left of their journals' versions (and the fixed working name of the
  // version before) goes with the open that settles the journal or finds none; while no journal is
  // there, once for each process.
  // A journal that stays keeps the catalog from being written: what a restore killed while it
  // named a version of it left goes too (a restore that runs holds its versions locked).
  const bool none = r.outcome == RestoreRecovery::kNothing;
  if ((none && FirstTime(r.journal, "swept")) || (r.outcome == RestoreRecovery::kSettled && r.blocking.empty()) ||
      r.outcome == RestoreRecovery::kFailed)
    (void)SweepJournalVersions(r.journal, NameOf(r.journal) + ".", true);
  return r;
}

StoppedRestore TakeOverStoppedRestore(const std::string& catalog, const std::string& coversFolder) {
  StoppedRestore taken;
  taken.found = RecoverRestore(catalog, coversFolder);
  const RecoveryResult& r = taken.found;
  // A journal that stays (unsettled, or settled with what is left of it): any cause.
  const bool stays = r.outcome == RestoreRecovery::kFailed ||
                     (r.outcome == RestoreRecovery::kSettled && !r.blocking.empty());
  if (!stays) return taken;
  std::string bytes;
  int fd = -1;
  const int e = OpenJournal(r.journal, &fd, &bytes);
  if (e == ENOENT) {
    taken.found = {};
    return taken;
  }
  if (e != 0) return taken;  // held by a restore that runs, another user's, unreadable: `found` says
  StoredJournal stored;
  if (Parse(bytes, &stored) != Parsed::kWhole || stored.catalogName != NameOf(Resolved(catalog))) {
    ::close(fd);
    return taken;
  }
  qCWarning(lcImg) << "restore: a new restore of" << catalog.c_str() << "takes over the one that stopped part way";
  taken.bytes = std::move(bytes);
  taken.lock = fd;
  return taken;
}

}  // namespace vlmimg
