/*
 * Remembers what a site export read and wrote, so that a later run can tell whether anything has
 * changed since. A memo holds the output folder, a key, clock readings and the state of each input
 * and output file. PathFor derives the memo's file name from a hash of the folder, Save writes the
 * memo as text lines, and Load reads them back. FilesAndClockUnchanged then takes every state and
 * clock text afresh and compares it with the stored one. It does not look at the key, so comparing
 * that is left to the caller.
 */
#include "export/site_export_memo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "views/collection_page.h"

namespace tarvik {

namespace {

// Load compares the whole first line with this text, so changing it makes it reject every memo
// saved before.
constexpr char kMemoHeader[] = "velmorin-site-export 1";

std::int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Hex keeps a clock text free of spaces and line breaks, which separate fields and lines in the
// memo: "A:" becomes "413a".
std::string HexOf(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// Takes only the lower-case digits that HexOf writes. Empty input succeeds and gives empty text.
bool FromHex(std::string_view hex, std::string* out) {
  if (hex.size() % 2 != 0) return false;
  out->clear();
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

// The order of the fields must match GetState, which reads them by position.
void PutState(std::ostream& out, const SiteFileState& s) {
  out << (s.exists ? 1 : 0) << ' ' << s.device << ' ' << s.inode << ' ' << s.size << ' ' << s.modifiedNs << ' '
      << s.changedNs << ' ' << s.mode;
}

bool GetState(std::istream& in, SiteFileState* s) {
  int exists = 0;
  if (!(in >> exists >> s->device >> s->inode >> s->size >> s->modifiedNs >> s->changedNs >> s->mode)) return false;
  s->exists = exists != 0;
  return true;
}

// "<state> <path>": the path is the rest of the line, spaces and all.
bool ParseFileLine(const std::string& rest, CSiteExportMemo::File* file) {
  std::istringstream in(rest);
  if (!GetState(in, &file->state)) return false;
  // Takes exactly one separator, so a path that itself starts with a space keeps it.
  if (in.get() != ' ') return false;
  std::getline(in, file->path);
  return !file->path.empty();
}

// Relative values are passed over. With no absolute one the result is empty, PathFor returns an
// empty path, and Save refuses that.
std::string CacheHome() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') return cache;
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::string(home) + "/.cache";
  return {};
}

bool MakeFolders(const std::string& path) {
  // The search starts at 1 to skip the root slash: "/a/b/c" makes "/a" and "/a/b" here, and the
  // last line makes "/a/b/c".
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

SiteFileState SiteFileState::Of(const std::string& path) {
  SiteFileState state;
  struct stat info{};
  // lstat describes a symbolic link itself, not its target. Any failure, not just a missing file,
  // returns the default state.
  if (::lstat(path.c_str(), &info) != 0) return state;
  state.exists = true;
  state.device = static_cast<std::uint64_t>(info.st_dev);
  state.inode = static_cast<std::uint64_t>(info.st_ino);
  state.size = static_cast<std::uint64_t>(info.st_size);
  state.modifiedNs = Nanoseconds(info.st_mtim);
  state.changedNs = Nanoseconds(info.st_ctim);
  state.mode = static_cast<std::uint32_t>(info.st_mode);
  return state;
}

// ---------------------------------------------------------------------------------------------

void SiteKeyHash::Mix(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    value_ ^= bytes[i];
    value_ *= 0x100000001b3ull;
  }
}

void SiteKeyHash::AddNumber(std::uint64_t value) {
  unsigned char bytes[8];
  // Low byte first whatever the machine's byte order: 258 is mixed as 2, 1 and six zeros.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  Mix(bytes, sizeof bytes);
}

// The length goes in first, so "ab" then "c" is fed differently from "a" then "bc".
void SiteKeyHash::Add(std::string_view piece) {
  AddNumber(piece.size());
  Mix(piece.data(), piece.size());
}

std::string SiteKeyHash::Hex() const {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value_));
  return text;
}

// ---------------------------------------------------------------------------------------------

std::string CSiteExportMemo::PathFor(const std::string& outputFolder) {
  const std::string cache = CacheHome();
  if (cache.empty() || outputFolder.empty()) return {};
  // One memo per folder, however it was spelled.
  std::string folder = outputFolder;
  // realpath needs an existing folder; otherwise the spelling as given is hashed. The buffer it
  // allocates is ours to free.
  if (char* real = ::realpath(outputFolder.c_str(), nullptr)) {
    folder = real;
    std::free(real);
  }
  SiteKeyHash hash;
  hash.Add(folder);
  return cache + "/halvorne/site-export/" + hash.Hex() + ".memo";
}

// Starts from an empty memo. After a false return the fields may be partly filled and must not be
// used.
bool CSiteExportMemo::Load(const std::string& path) {
  *this = CSiteExportMemo();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  if (!std::getline(in, line) || line != kMemoHeader) return false;
  bool ended = false;
  while (std::getline(in, line)) {
    const std::size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    // A line with no space, such as "end", is all word and has an empty rest.
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (word == "folder") {
      folder = rest;
    } else if (word == "key") {
      key = rest;
    } else if (word == "in" || word == "out") {
      File file;
      if (!ParseFileLine(rest, &file)) return false;
      (word == "in" ? inputs : outputs).push_back(std::move(file));
    } else if (word == "clock") {
      std::istringstream fields(rest);
      PageClockReading reading;
      std::string hex;
      if (!(fields >> reading.tag >> reading.stored)) return false;
      fields >> hex;  // an empty text has no hex digits
      if (!FromHex(hex, &reading.text)) return false;
      clock.push_back(std::move(reading));
    } else if (word == "end") {
      ended = true;
      break;
    } else {
      return false;
    }
  }
  // A memo cut short (a full disk) is no memo.
  return ended && !folder.empty() && !key.empty();
}

bool CSiteExportMemo::Save(const std::string& path) const {
  if (path.empty()) return false;
  // A line break inside a value would split its line and spoil the memo. Clock texts need no such
  // check because they are stored as hex.
  const auto storable = [](const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; };
  if (!storable(folder) || !storable(key)) return false;
  for (const auto* list : {&inputs, &outputs})
    for (const File& file : *list)
      if (!storable(file.path) || file.path.empty()) return false;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || !MakeFolders(path.substr(0, slash))) return false;

  // The temporary file sits in the memo's own folder, so the rename stays on one file system and
  // replaces the old memo in one step.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  ::close(fd);
  bool ok = false;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << kMemoHeader << '\n' << "folder " << folder << '\n' << "key " << key << '\n';
    for (const PageClockReading& reading : clock)
      out << "clock " << reading.tag << ' ' << reading.stored << ' ' << HexOf(reading.text) << '\n';
    for (const File& file : inputs) {
      out << "in ";
      PutState(out, file.state);
      out << ' ' << file.path << '\n';
    }
    for (const File& file : outputs) {
      out << "out ";
      PutState(out, file.state);
      out << ' ' << file.path << '\n';
    }
    out << "end\n";
    out.flush();
    // Checked after the flush, so that a failed write of buffered data counts; the block then
    // closes the file before the rename.
    ok = static_cast<bool>(out);
  }
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

void CSiteExportMemo::Remove(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

bool CSiteExportMemo::FilesAndClockUnchanged() const {
  for (const PageClockReading& reading : clock)
    if (CCollectionPage::ClockText(reading.tag, reading.stored) != reading.text) return false;
  for (const File& file : inputs)
    if (SiteFileState::Of(file.path) != file.state) return false;
  // Output paths are joined to the folder with no separator added, so one of the two must supply
  // the slash. A deleted output counts as a change.
  for (const File& file : outputs)
    if (SiteFileState::Of(folder + file.path) != file.state) return false;
  return true;
}

}  // namespace tarvik
