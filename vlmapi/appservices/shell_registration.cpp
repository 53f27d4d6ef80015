// The CD play handler, audio-CD autoplay and the start at log-in: the registry entries and their
// desktop counterparts (desktop entries, mimeapps.list, the autostart folder, GNOME's settings).
#include "vlmapi/shell_registration.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "appservices/api_log.h"
#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"
#include "plat/module/module.h"
#include "plat/registry/reg_key.h"
#include "plat/registry/registry.h"
#include "plat/resources/resources.h"
#include "plat/text/compare.h"

// Registers the program as CD player, for autoplay and for log-in start by writing registry values
// and matching desktop files or settings together. Before mimeapps.list or the autostart entry is
// changed, its former state is packed into a binary registry value. The way back reads that
// record, restores the file and deletes the record last, so a failed restore can be tried again.
// Queries rebuild the expected commands from the current program path and compare them with what
// is stored. The closing part walks the desktop's default lists and entries to find the commands
// for a MIME type. The program path override and the settings port are shared state, guarded by
// one mutex.
extern char** environ;

namespace vlmapi {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAudioCdIcon = "AudioCD\\DefaultIcon";
constexpr const char* kCdaFileIcon = "cdafile\\DefaultIcon";
// The default value of this key names the verb that autoplay runs: SetAudioCdAutoplay writes
// "play" or an empty string here, and GetAudioCdAutoplay reads it back.
constexpr const char* kAudioCdShell = "AudioCD\\shell";
constexpr const char* kAudioCdPlay = "AudioCD\\shell\\play";
constexpr const char* kAudioCdCommand = "AudioCD\\shell\\play\\command";
// The extension's default value points to the class "cdafile", and the commands for such files
// hang under that class, so both parts are needed for a file to reach the player.
constexpr const char* kCdaExtension = ".cda";
constexpr const char* kCdaFilePlay = "cdafile\\shell\\play";
constexpr const char* kCdaFileCommand = "cdafile\\shell\\play\\command";
// The ampersand marks the access key in a Windows menu.
constexpr const char* kPlayVerbLabel = "&Play";
constexpr const char* kSystemPlayerCommand = "cdplayer.exe /play %1";
constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "Velmorin";
// What stood on the desktop before we changed it, until it has been put back.
constexpr const char* kRestoreKey = "Software\\Halvorne\\Velmorin\\ShellRestore";
// These two values are also flags: as long as one exists, the desktop side counts as already
// changed, and its saved content must not be overwritten.
constexpr const char* kRestoreMimeApps = "MimeApps";
constexpr const char* kRestoreAutostart = "Autostart";

constexpr const char* kAudioCdMime = "x-content/audio-cdda";
// Serves both as the file name in the applications folder and as the id in mimeapps.list. The two
// must stay equal, or the default would name an entry that cannot be found.
constexpr const char* kCdPlayEntryName = "velmorin-cdplay.desktop";
constexpr const char* kDefaultAppsSection = "[Default Applications]";
constexpr const char* kMediaHandlingSchema = "org.gnome.desktop.media-handling";

// The registry reads into a 1024-byte buffer: a longer value does not match anything.
constexpr plat::DWORD kValueBuffer = 1024;

// --- Registry ---------------------------------------------------------------------------------

void SetDefaultValue(plat::HKEY root, const char* subKey, const std::string& text) {
  plat::RegKey key;
  if (key.Create(root, subKey, plat::KEY_WRITE) != plat::ERROR_SUCCESS) {
    qCDebug(lcApi) << "shell: cannot create" << subKey;
    return;
  }
  if (key.SetString(nullptr, text) != plat::ERROR_SUCCESS) qCDebug(lcApi) << "shell: cannot write" << subKey;
}

// Gives nullopt for a missing key, a missing value, a type other than REG_SZ or a value too long
// for the buffer. An existing empty string comes back as an empty string, which GetAudioCdAutoplay
// tells apart by itself.
std::optional<std::string> QueryDefaultValue(plat::HKEY root, const char* subKey) {
  plat::RegKey key;
  if (key.Open(root, subKey, plat::KEY_READ) != plat::ERROR_SUCCESS) return std::nullopt;
  char buffer[kValueBuffer] = {};
  // One byte less than the buffer is offered. The buffer starts zeroed, so the text is terminated
  // even when the stored value has no zero of its own.
  plat::DWORD size = kValueBuffer - 1;
  plat::DWORD type = 0;
  if (plat::RegQueryValueEx(key.get(), nullptr, &type, reinterpret_cast<plat::BYTE*>(buffer), &size) !=
          plat::ERROR_SUCCESS ||
      type != plat::REG_SZ)
    return std::nullopt;
  return std::string(buffer);
}

// Compares without regard to case, so a path registered with other capitals still matches. A value
// that cannot be read matches nothing.
bool DefaultValueIs(const char* subKey, const std::string& expected) {
  const std::optional<std::string> value = QueryDefaultValue(plat::HKEY_CLASSES_ROOT, subKey);
  return value && plat::EqualsNoCase(*value, expected);
}

// An absent record is nullopt, not an empty vector. TakeDesktopCdRole and WriteAutostart rely on
// that to decide whether the former state still has to be saved.
std::optional<std::vector<plat::BYTE>> QueryRestoreValue(const char* name) {
  plat::RegKey key;
  if (key.Open(plat::HKEY_CURRENT_USER, kRestoreKey, plat::KEY_READ) != plat::ERROR_SUCCESS) return std::nullopt;
  std::vector<plat::BYTE> bytes;
  if (key.QueryBytes(name, &bytes) != plat::ERROR_SUCCESS) return std::nullopt;
  return bytes;
}

// The result matters to the callers: they change a desktop file only after this has succeeded,
// since otherwise there would be nothing to restore from.
bool SetRestoreValue(const char* name, const std::vector<std::uint8_t>& bytes) {
  plat::RegKey key;
  return key.Create(plat::HKEY_CURRENT_USER, kRestoreKey) == plat::ERROR_SUCCESS &&
         key.SetBinary(name, bytes.data(), static_cast<plat::DWORD>(bytes.size())) == plat::ERROR_SUCCESS;
}

// Does nothing when the restore key does not exist. Call it only once the desktop is back as it
// was, because the former state is gone afterwards.
void DeleteRestoreValue(const char* name) {
  plat::RegKey key;
  if (key.Open(plat::HKEY_CURRENT_USER, kRestoreKey, plat::KEY_WRITE) == plat::ERROR_SUCCESS)
    plat::RegDeleteValue(key.get(), name);
}

// --- Files ------------------------------------------------------------------------------------

std::string XdgFolder(const char* variable, const char* fallbackUnderHome) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;  // relative values are invalid and ignored
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "") + "/" + fallbackUnderHome;
}

// An empty file gives an empty string, while one that cannot be opened or read gives nullopt.
// SetOurDefault's callers need the difference to know whether the file existed.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  // The loop ends with 0 at the end of the file and with -1 on an error. Text read before an error
  // is dropped, so that half a file is not edited and written back.
  if (n < 0) return std::nullopt;
  return text;
}

// Replaces the file through a temporary one beside it, so a failure never leaves half a file.
// A file reached through a symbolic link (a dotfile manager's) is written where the link points,
// keeping the link; an existing file keeps its permissions.
bool WriteWholeFile(const std::string& path, const std::string& text) {
  std::error_code ec;
  fs::path target = path;
  if (fs::is_symlink(target, ec)) {
    // A link whose target does not exist cannot be resolved. The target then stays the link's own
    // path, and the rename below replaces the link.
    const fs::path resolved = fs::canonical(target, ec);
    if (!ec) target = resolved;
  }
  // The error is not examined here: if the folder could not be made, opening the temporary file
  // fails and ends the call.
  fs::create_directories(target.parent_path(), ec);
  struct stat st {};
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  // The temporary file sits in the target's folder because rename replaces a file in one step only
  // within a file system. The process id keeps two running processes from sharing one name.
  const std::string temp = target.string() + ".tmp-" + std::to_string(::getpid());
  // Created for the owner alone, and given its final mode once the content is complete. O_NOFOLLOW
  // makes the open fail when a symbolic link has that name.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take fewer bytes than offered, so the loop continues from what was accepted. Empty
    // text skips the loop and yields an empty file.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // The data is flushed before the rename; otherwise a crash could leave the new name pointing at
  // content that had not reached the disk.
  const bool ok = done == text.size() && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  // close comes first in the condition so that the descriptor is closed on each path. The rename
  // is reached only when writing and closing both succeeded.
  if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    qCDebug(lcApi) << "shell: cannot write" << target.c_str();
    return false;
  }
  return true;
}

// True when the file is gone (or was never there, or its folder is not).
bool RemoveFile(const std::string& path) {
  // ENOTDIR means that part of the path is not a folder, so the file cannot exist there either.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) return true;
  qCDebug(lcApi) << "shell: cannot remove" << path.c_str();
  return false;
}

// --- Desktop entries ----------------------------------------------------------------------------

// A string value of a key file: backslash, newline, tab and carriage return escaped.
std::string EscapeKeyFileValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Returns the title already escaped, ready to follow "Name=". Escaping it again in a caller would
// double its backslashes.
std::string ProgramTitle() {
  std::string title;
  if (!plat::LoadString(0xE000, title) || title.empty()) title = "Velmorin";
  return EscapeKeyFileValue(title);
}

// --- mimeapps.list --------------------------------------------------------------------------------

// A key file as lines; each keeps whether a line feed ended it, so the text comes back byte for
// byte.
struct Line {
  std::string text;
  bool newline = true;
};

// For "a\nb" the result is {"a", true} and {"b", false}; for "a\n" it is the single line {"a",
// true}, with no empty line after it. Empty text gives no lines. A carriage return stays in the
// text, so files with CRLF endings survive as well.
std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back({text.substr(start), false});
      break;
    }
    lines.push_back({text.substr(start, end - start), true});
    start = end + 1;
  }
  return lines;
}

std::string JoinLines(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& l : lines) out += l.text + (l.newline ? "\n" : "");
  return out;
}

// Removes carriage returns too, so that headers and keys in files with CRLF endings compare equal.
// The view points into the caller's string and must not outlive it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool IsSectionHeader(const Line& l) { return Trim(l.text).starts_with('['); }

// The index of the [Default Applications] header, or -1.
int FindDefaultSection(const std::vector<Line>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (Trim(lines[i].text) == kDefaultAppsSection) return static_cast<int>(i);
  return -1;
}

// The line of `key` in the section that starts at `header`, or -1.
int FindKeyLine(const std::vector<Line>& lines, int header, std::string_view key) {
  for (std::size_t i = static_cast<std::size_t>(header) + 1; i < lines.size() && !IsSectionHeader(lines[i]); ++i) {
    const std::string_view text = lines[i].text;
    const std::size_t eq = text.find('=');
    if (eq != std::string_view::npos && Trim(text.substr(0, eq)) == key) return static_cast<int>(i);
  }
  return -1;
}

// The first desktop entry a value line names ("key=a.desktop;b.desktop;" names a.desktop).
std::string FirstEntryOf(std::string_view line) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  std::string_view value = Trim(line.substr(eq + 1));
  const std::size_t semi = value.find(';');
  // Without a semicolon, find gives npos and substr takes the whole value, so "key=a.desktop"
  // works as well.
  return std::string(Trim(value.substr(0, semi)));
}

std::string OurDefaultLine() { return std::string(kAudioCdMime) + "=" + kCdPlayEntryName + ";"; }

// What mimeapps.list held before we made our entry the default, to put it back exactly.
struct MimeAppsBefore {
  bool fileExisted = false;
  bool lineExisted = false;
  bool sectionAdded = false;
  bool headerNewlineAdded = false;  // the section's header ended the file without a line feed
  std::string oldLine;  // the line we replaced
  std::string prefix;   // what we put before an added section ("" or a line feed)
};

constexpr std::uint8_t kRestoreFormat = 1;

// Format byte, flag byte, then two strings; UnpackMimeApps must read them in this order. A section
// added to an existing file gives the flags 1 + 4 = 5, a replaced line in an existing file 1 + 2 =
// 3.
std::vector<std::uint8_t> Pack(const MimeAppsBefore& b) {
  plat::MemoryFile file;
  plat::Archive ar(file, plat::Archive::Mode::kStore);
  ar.WriteU8(kRestoreFormat);
  ar.WriteU8(static_cast<std::uint8_t>((b.fileExisted ? 1 : 0) | (b.lineExisted ? 2 : 0) | (b.sectionAdded ? 4 : 0) |
                                        (b.headerNewlineAdded ? 8 : 0)));
  ar.WriteString(b.oldLine);
  ar.WriteString(b.prefix);
  return file.Detach();
}

std::optional<MimeAppsBefore> UnpackMimeApps(const std::vector<plat::BYTE>& bytes) {
  try {
    plat::MemoryFile file(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    plat::Archive ar(file, plat::Archive::Mode::kLoad);
    // A record with another format byte counts as no record, and GiveDesktopCdRoleBack then
    // removes our line alone. Change the constant when the layout changes.
    if (ar.ReadU8() != kRestoreFormat) return std::nullopt;
    const std::uint8_t flags = ar.ReadU8();
    MimeAppsBefore b;
    b.fileExisted = flags & 1;
    b.lineExisted = flags & 2;
    b.sectionAdded = flags & 4;
    b.headerNewlineAdded = flags & 8;
    b.oldLine = ar.ReadString();
    b.prefix = ar.ReadString();
    return b;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Makes our entry the default for audio CDs. `before` (when given) receives what was there.
std::string SetOurDefault(const std::string& text, MimeAppsBefore* before) {
  std::vector<Line> lines = SplitLines(text);
  const int header = FindDefaultSection(lines);
  if (header < 0) {
    // For text ending in "a=b" without a line feed, the prefix is "\n", so that the header starts
    // its own line. It is recorded because RestoreDefault has to cut it off again.
    std::string prefix = !text.empty() && text.back() != '\n' ? "\n" : "";
    if (before) {
      before->sectionAdded = true;
      before->prefix = prefix;
    }
    return text + prefix + kDefaultAppsSection + "\n" + OurDefaultLine() + "\n";
  }
  const int keyLine = FindKeyLine(lines, header, kAudioCdMime);
  if (keyLine >= 0) {
    if (before) {
      before->lineExisted = true;
      before->oldLine = lines[static_cast<std::size_t>(keyLine)].text;
    }
    // Only the text is replaced. The newline flag stays, so a last line without a line feed
    // remains one.
    lines[static_cast<std::size_t>(keyLine)].text = OurDefaultLine();
  } else {
    // A header that ends the file without a line feed gets one before our line.
    if (!lines[static_cast<std::size_t>(header)].newline) {
      lines[static_cast<std::size_t>(header)].newline = true;
      if (before) before->headerNewlineAdded = true;
    }
    // Our line goes directly below the header, ahead of keys already there. RestoreDefault finds
    // it by its key, so it may have moved by then.
    lines.insert(lines.begin() + header + 1, Line{OurDefaultLine(), true});
  }
  return JoinLines(lines);
}

// Puts back what SetOurDefault changed. A line that no longer names our entry (the user chose
// another program since) is left as it is.
std::string RestoreDefault(const std::string& text, const MimeAppsBefore& before) {
  std::vector<Line> lines = SplitLines(text);
  const int header = FindDefaultSection(lines);
  if (header < 0) return text;
  const int keyLine = FindKeyLine(lines, header, kAudioCdMime);
  if (keyLine >= 0 && FirstEntryOf(lines[static_cast<std::size_t>(keyLine)].text) == kCdPlayEntryName) {
    if (before.lineExisted) {
      lines[static_cast<std::size_t>(keyLine)].text = before.oldLine;
    } else {
      lines.erase(lines.begin() + keyLine);
      // The header loses its line feed only if it is the last line again. A bare "[Default
      // Applications]" gained "\n" and our line; with both taken away, the text equals the
      // original byte for byte.
      if (before.headerNewlineAdded && static_cast<std::size_t>(header) + 1 == lines.size())
        lines[static_cast<std::size_t>(header)].newline = false;
    }
  }
  if (before.sectionAdded) {
    // The header we added goes only when nothing follows it before the next section or the end.
    // Defaults that other programs have put there keep it in place.
    const bool empty = static_cast<std::size_t>(header) + 1 == lines.size() ||
                       IsSectionHeader(lines[static_cast<std::size_t>(header) + 1]);
    if (empty) {
      const bool last = static_cast<std::size_t>(header) + 1 == lines.size();
      lines.erase(lines.begin() + header);
      std::string out = JoinLines(lines);
      // With "a=b" and the prefix "\n", removing our header leaves "a=b\n", and cutting one
      // character gives "a=b" back. If another section now follows, the line feed must stay, as it
      // separates the two.
      if (last && !before.prefix.empty() && out.ends_with(before.prefix)) out.resize(out.size() - before.prefix.size());
      return out;
    }
  }
  return JoinLines(lines);
}

// Looks at the user's own mimeapps.list alone and at the first entry named there. Our entry in
// second place does not count as the default.
bool DesktopDefaultIsOurs() {
  const std::optional<std::string> text = ReadWholeFile(MimeAppsListPath());
  if (!text) return false;
  const std::vector<Line> lines = SplitLines(*text);
  const int header = FindDefaultSection(lines);
  if (header < 0) return false;
  const int keyLine = FindKeyLine(lines, header, kAudioCdMime);
  return keyLine >= 0 && FirstEntryOf(lines[static_cast<std::size_t>(keyLine)].text) == kCdPlayEntryName;
}

// Each step relies on the one before: the entry file must exist before a default names it, and the
// record must exist before the list is edited. A failure in either of the first two leaves
// mimeapps.list untouched.
void TakeDesktopCdRole(const std::string& program) {
  if (!WriteWholeFile(CdPlayDesktopEntryPath(), CdPlayDesktopEntry(program))) return;
  const std::string path = MimeAppsListPath();
  const std::optional<std::string> text = ReadWholeFile(path);
  const bool alreadyOurs = QueryRestoreValue(kRestoreMimeApps).has_value();
  MimeAppsBefore before;
  before.fileExisted = text.has_value();
  // With a record already present, `before` is not filled. A second registration would otherwise
  // save our own line as the former state, and the user's earlier choice would be lost.
  const std::string changed = SetOurDefault(text.value_or(std::string()), alreadyOurs ? nullptr : &before);
  // What was there is kept before the file changes, so nothing is ever lost.
  if (!alreadyOurs && !SetRestoreValue(kRestoreMimeApps, Pack(before))) return;
  // Registering again usually gives identical text, and the file is then not rewritten.
  if (!text || changed != *text) WriteWholeFile(path, changed);
}

// A failed write of the list returns early and keeps both the record and our entry file, so the
// default still names an existing entry and the next call can try again.
void GiveDesktopCdRoleBack() {
  const std::optional<std::vector<plat::BYTE>> saved = QueryRestoreValue(kRestoreMimeApps);
  const std::optional<MimeAppsBefore> before = saved ? UnpackMimeApps(*saved) : std::nullopt;
  const std::string path = MimeAppsListPath();
  const std::optional<std::string> text = ReadWholeFile(path);
  if (text) {
    // Without a record of what was there, our line alone goes.
    const std::string restored = RestoreDefault(*text, before.value_or(MimeAppsBefore{}));
    // A list that did not exist before and is empty now is deleted instead of being left behind.
    // If other content has been added meanwhile, the file stays.
    if (before && !before->fileExisted && restored.empty()) RemoveFile(path);
    else if (restored != *text && !WriteWholeFile(path, restored)) return;
  }
  if (saved) DeleteRestoreValue(kRestoreMimeApps);
  RemoveFile(CdPlayDesktopEntryPath());
}

// --- Autostart ---------------------------------------------------------------------------------

// Both answer whether the entry is now as asked; a failure leaves what was there.
bool WriteAutostart(const std::string& program) {
  const std::string path = AutostartEntryPath();
  const bool keptBefore = QueryRestoreValue(kRestoreAutostart).has_value();
  if (!keptBefore) {
    const std::optional<std::string> existing = ReadWholeFile(path);
    plat::MemoryFile file;
    plat::Archive ar(file, plat::Archive::Mode::kStore);
    ar.WriteU8(existing ? 1 : 0);
    ar.WriteString(existing.value_or(std::string()));
    if (!SetRestoreValue(kRestoreAutostart, file.Detach())) return false;
  }
  if (WriteWholeFile(path, AutostartDesktopEntry(program))) return true;
  // Nothing was changed, so there is nothing to restore later.
  if (!keptBefore) DeleteRestoreValue(kRestoreAutostart);
  return false;
}

// Without a record the entry is deleted, and a missing file counts as success, so switching off
// twice works. The record goes only after the file is back in its former state.
bool RestoreAutostart() {
  const std::string path = AutostartEntryPath();
  const std::optional<std::vector<plat::BYTE>> saved = QueryRestoreValue(kRestoreAutostart);
  bool existed = false;
  std::string bytes;
  if (saved) {
    try {
      plat::MemoryFile file(std::span<const std::uint8_t>(saved->data(), saved->size()));
      plat::Archive ar(file, plat::Archive::Mode::kLoad);
      existed = ar.ReadU8() != 0;
      bytes = ar.ReadString();
    } catch (const std::exception&) {
      // The first byte may have been read as "existed" before the string failed. Without this
      // reset, an empty file would be written as if it were the former entry.
      existed = false;
    }
  }
  if (!(existed ? WriteWholeFile(path, bytes) : RemoveFile(path))) return false;
  if (saved) DeleteRestoreValue(kRestoreAutostart);
  return true;
}

// --- GNOME's settings -------------------------------------------------------------------------------

// Runs a program with an argument vector (never a shell) and collects its standard output.
// Answers its exit code, or -1 when it could not run or took longer than a few seconds.
int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both pipe ends close on exec, but the copy made by dup2 does not carry that flag, so the child
  // keeps just its standard output.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // The pointers lead into the strings of `argv`, which must live until the spawn returns. The
  // cast is needed because the POSIX signature takes char* although it does not change the text.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool timedOut = false;
  for (;;) {
    // The remaining time is worked out anew on each pass, so output that trickles in cannot extend
    // the five seconds. The steady clock is unaffected by changes to the system time.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{pipeFds[0], POLLIN, 0};
    // Covers both a timeout and an interruption by a signal; the top of the loop then decides
    // whether time is left.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[1024];
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    // Zero means that the write end is closed. This works because the parent closed its own copy
    // after the spawn; with that copy open, the end would never come.
    if (n <= 0) break;
    if (output) output->append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  // The child is collected after a kill as well, or it would remain as a zombie. An interrupted
  // wait is repeated.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// GVariant text of a string array: "['a', 'b']" or "@as []".
std::vector<std::string> ParseStringList(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while ((i = text.find_first_of("'\"", i)) != std::string_view::npos) {
    const char quote = text[i++];
    std::string item;
    while (i < text.size() && text[i] != quote) {
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      item += text[i++];
    }
    // Steps over the closing quote. If the quote is missing, the index ends up one past the end,
    // where find_first_of answers npos and the loop stops.
    ++i;
    out.push_back(std::move(item));
  }
  return out;
}

std::string FormatStringList(const std::vector<std::string>& values) {
  // A bare "[]" does not say what its elements are, so the type is written in front.
  if (values.empty()) return "@as []";
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += '\'';
    for (char c : values[i]) {
      // The quote and the backslash are escaped so that ParseStringList reads the same text back:
      // it's becomes 'it\'s'.
      if (c == '\'' || c == '\\') out += '\\';
      out += c;
    }
    out += '\'';
  }
  return out + "]";
}

// Talks to GNOME through the gsettings tool, one process for each read or write, so each call may
// wait for as long as RunProgram allows.
class GsettingsPort final : public DesktopSettingsPort {
 public:
  bool Available() override {
    // Asked once and remembered for the life of the object, which spares a process on each later
    // call. Listing the keys fails when the tool or the schema is missing.
    std::call_once(checked_, [this] {
      available_ = RunProgram({"gsettings", "list-keys", kMediaHandlingSchema}, nullptr) == 0;
    });
    return available_;
  }
  bool GetStringList(const char* schema, const char* key, std::vector<std::string>* out) override {
    std::string text;
    // `out` is left untouched on failure, so the caller must look at the result before using the
    // list.
    if (RunProgram({"gsettings", "get", schema, key}, &text) != 0) return false;
    *out = ParseStringList(text);
    return true;
  }
  bool SetStringList(const char* schema, const char* key, const std::vector<std::string>& values) override {
    return RunProgram({"gsettings", "set", schema, key, FormatStringList(values)}, nullptr) == 0;
  }

 private:
  std::once_flag checked_;
  bool available_ = false;
};

// Audio CDs start their default program (ours, once registered) on insertion, or go back to the
// desktop asking what to do. GNOME keeps each type in at most one of its three lists.
void SetDesktopAutoplay(bool on) {
  DesktopSettingsPort* port = GetDesktopSettingsPort();
  if (!port || !port->Available()) return;
  // Reads a list, adds or removes the audio CD type and writes the list back, keeping the other
  // types in it. If reading fails nothing is written, since a list built from nothing would wipe
  // the user's other choices.
  auto update = [&](const char* key, bool wanted) {
    std::vector<std::string> values;
    if (!port->GetStringList(kMediaHandlingSchema, key, &values)) return;
    const auto it = std::find(values.begin(), values.end(), kAudioCdMime);
    // Leaves a list that is already right. It also ensures that the erase below has a found
    // element and not the end iterator.
    if (wanted == (it != values.end())) return;
    if (wanted) values.push_back(kAudioCdMime);
    else values.erase(it);
    if (!port->SetStringList(kMediaHandlingSchema, key, values)) qCDebug(lcApi) << "shell: gsettings refused" << key;
  };
  update("autorun-x-content-start-app", on);
  // Switching on clears the two competing lists. Switching off merely takes the type out of the
  // start list and does not put it back into the others.
  if (on) {
    update("autorun-x-content-ignore", false);
    update("autorun-x-content-open-folder", false);
  }
}

// Guards the two variables below, which are reached through the getters and setters that follow.
std::mutex g_mutex;
std::string g_programOverride;
DesktopSettingsPort* g_port = nullptr;

}  // namespace

DesktopSettingsPort::~DesktopSettingsPort() = default;

DesktopSettingsPort* GetDesktopSettingsPort() {
  static GsettingsPort gsettings;
  // The lock covers the choice of the pointer, not its use afterwards.
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_port ? g_port : &gsettings;
}

// The pointer is stored without taking ownership, so the port must outlive its use. Null brings
// the built-in gsettings port back.
void SetDesktopSettingsPort(DesktopSettingsPort* port) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_port = port;
}

// The path goes into the commands that are written as well as those that are compared. Setting a
// different override makes IsCdPlayHandler answer FALSE until the handler is registered again.
std::string GetShellProgramPath() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_programOverride.empty()) return g_programOverride;
  }
  return plat::GetModuleFilePath(nullptr);
}

void SetShellProgramPath(const char* path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Null and an empty string both clear the override.
  g_programOverride = path ? path : "";
}

// IsCdPlayHandler compares the stored value with this exact text, so a change of format makes
// earlier registrations look foreign. The quotes keep a path with spaces in one piece, and the
// shell puts the drive or file in place of %1.
std::string AudioCdPlayCommand(const std::string& program) { return "\"" + program + "\" /autorun \"%1\""; }
std::string CdaFilePlayCommand(const std::string& program) { return "\"" + program + "\" /nologo \"%1\""; }
std::string OtherProgramCommand(const std::string& program) { return "\"" + program + "\" \"%1\""; }
std::string RunKeyCommand(const std::string& program) { return "\"" + program + "\" /nologo"; }
std::string ProgramIconValue(const std::string& program) { return program + ",7"; }

// Two layers in a fixed order: first the quoting of an Exec argument, then the escaping of a key
// file value. For a$b the first gives "a\$b" and the second "a\\$b"; a single backslash in the
// path ends up as four.
std::string QuoteDesktopExecArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A percent sign starts a field code in an Exec line, so a literal one is doubled: 50% becomes
    // 50%%.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return EscapeKeyFileValue(quoted);
}

// The %U stands outside the quoted argument so that the desktop replaces it with the disc's
// address. NoDisplay keeps the entry out of the menus, while the MimeType line still offers it for
// audio CDs.
std::string CdPlayDesktopEntry(const std::string& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + ProgramTitle() + "\n"
         "Exec=" + QuoteDesktopExecArgument(program) + " /autorun %U\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=" + kAudioCdMime + ";\n";
}

std::string AutostartDesktopEntry(const std::string& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + ProgramTitle() + "\n"
         "Exec=" + QuoteDesktopExecArgument(program) + " /nologo\n"
         "Terminal=false\n";
}

std::string CdPlayDesktopEntryPath() { return XdgFolder("XDG_DATA_HOME", ".local/share") + "/applications/" + kCdPlayEntryName; }
std::string AutostartEntryPath() { return XdgFolder("XDG_CONFIG_HOME", ".config") + "/autostart/velmorin.desktop"; }
// The user's own list, and the one such list that is written here. System lists are read by
// DesktopDefaultCommands but not changed.
std::string MimeAppsListPath() { return XdgFolder("XDG_CONFIG_HOME", ".config") + "/mimeapps.list"; }

// All parts must agree: three registry values, the default in mimeapps.list and the presence of
// the entry file. Icons and verb labels are not looked at. An exception, such as one from
// fs::exists, counts as "no".
plat::BOOL IsCdPlayHandler() {
  try {
    const std::string program = GetShellProgramPath();
    const bool registry = DefaultValueIs(kAudioCdCommand, AudioCdPlayCommand(program)) &&
                          DefaultValueIs(kCdaExtension, "cdafile") &&
                          DefaultValueIs(kCdaFileCommand, CdaFilePlayCommand(program));
    return registry && DesktopDefaultIsOurs() && fs::exists(CdPlayDesktopEntryPath()) ? plat::TRUE : plat::FALSE;
  } catch (const std::exception& e) {
    qCWarning(lcApi) << "shell: cannot tell the CD play handler:" << e.what();
    return plat::FALSE;
  }
}

// Writes the registry side first and the desktop side last. Registry failures are logged by
// SetDefaultValue and do not stop the sequence; callers can ask IsCdPlayHandler for the outcome.
void RegisterCdPlayHandler(int mode, const char* otherProgram) {
  try {
    const std::string program = GetShellProgramPath();
    // The icons are set before the mode is examined, so they are written even for an unknown mode.
    SetDefaultValue(plat::HKEY_CLASSES_ROOT, kAudioCdIcon, ProgramIconValue(program));
    SetDefaultValue(plat::HKEY_CLASSES_ROOT, kCdaFileIcon, ProgramIconValue(program));
    std::string audioCd, cdaFile;
    switch (mode) {
      case kCdPlayThisProgram:
        audioCd = AudioCdPlayCommand(program);
        cdaFile = CdaFilePlayCommand(program);
        break;
      // The command is a fixed text with no path, so `program` plays no part here beyond the
      // icons.
      case kCdPlaySystemPlayer: audioCd = cdaFile = kSystemPlayerCommand; break;
      case kCdPlayOtherProgram:
        if (!otherProgram || !*otherProgram) return;  // no program to name: the icons only
        audioCd = cdaFile = OtherProgramCommand(otherProgram);
        break;
      default: return;
    }
    SetDefaultValue(plat::HKEY_CLASSES_ROOT, kAudioCdPlay, kPlayVerbLabel);
    SetDefaultValue(plat::HKEY_CLASSES_ROOT, kAudioCdCommand, audioCd);
    // The extension is tied to the class for our program only. The other modes leave whatever
    // class .cda has now.
    if (mode == kCdPlayThisProgram) SetDefaultValue(plat::HKEY_CLASSES_ROOT, kCdaExtension, "cdafile");
    SetDefaultValue(plat::HKEY_CLASSES_ROOT, kCdaFilePlay, kPlayVerbLabel);
    SetDefaultValue(plat::HKEY_CLASSES_ROOT, kCdaFileCommand, cdaFile);
    // The other two modes have no desktop entry of their own to install, so the desktop returns to
    // what it had before we took the role.
    if (mode == kCdPlayThisProgram) TakeDesktopCdRole(program);
    else GiveDesktopCdRoleBack();
  } catch (const std::exception& e) {
    qCWarning(lcApi) << "shell: CD play handler not registered:" << e.what();
  }
}

// Any verb that is not empty counts as on, whichever it is. The registry alone decides; GNOME's
// lists are not asked.
plat::BOOL GetAudioCdAutoplay() {
  const std::optional<std::string> verb = QueryDefaultValue(plat::HKEY_CLASSES_ROOT, kAudioCdShell);
  return verb && !verb->empty() ? plat::TRUE : plat::FALSE;
}

// The result speaks for the registry alone. The desktop's lists are updated even if the registry
// refused, and their failures are merely logged.
plat::LONG SetAudioCdAutoplay(plat::BOOL on) {
  try {
    plat::RegKey key;
    plat::LONG result = key.Create(plat::HKEY_CLASSES_ROOT, kAudioCdShell, plat::KEY_WRITE);
    if (result == plat::ERROR_SUCCESS) result = key.SetString(nullptr, on ? "play" : "");
    SetDesktopAutoplay(on != plat::FALSE);
    return result;
  } catch (const std::exception& e) {
    qCWarning(lcApi) << "shell: autoplay not set:" << e.what();
    return static_cast<plat::LONG>(plat::ERROR_NOT_ENOUGH_MEMORY);
  }
}

// The presence of the value is what counts; neither its type nor the command in it is checked. A
// value larger than the buffer makes the query fail and reads as off.
plat::BOOL IsAutoRun() {
  plat::RegKey key;
  if (key.Open(plat::HKEY_CURRENT_USER, kRunKey, plat::KEY_READ) != plat::ERROR_SUCCESS) return plat::FALSE;
  plat::BYTE buffer[kValueBuffer];
  plat::DWORD size = kValueBuffer;
  return plat::RegQueryValueEx(key.get(), kRunValue, nullptr, buffer, &size) == plat::ERROR_SUCCESS ? plat::TRUE
                                                                                                     : plat::FALSE;
}

plat::LONG SetAutoRun(plat::BOOL on) {
  try {
    plat::RegKey key;
    const plat::LONG opened = key.Create(plat::HKEY_CURRENT_USER, kRunKey, plat::KEY_READ | plat::KEY_WRITE);
    if (opened != plat::ERROR_SUCCESS) return opened;
    // The desktop's entry first: the Run value, which IsAutoRun reads, changes only once the entry
    // did, so that a failure leaves both as they were.
    if (on) {
      const std::string program = GetShellProgramPath();
      // Returning here leaves the Run value untouched, so IsAutoRun goes on giving its earlier
      // answer.
      if (!WriteAutostart(program)) {
        qCWarning(lcApi) << "shell: the autostart entry cannot be written:" << AutostartEntryPath().c_str();
        return plat::ERROR_ACCESS_DENIED;
      }
      const std::string command = RunKeyCommand(program);
      // Stored with its terminating zero, as the Run key's readers expect.
      const plat::LONG set =
          plat::RegSetValueEx(key.get(), kRunValue, plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(command.c_str()),
                              static_cast<plat::DWORD>(command.size() + 1));
      if (set != plat::ERROR_SUCCESS) {
        // Puts the entry back from the record that WriteAutostart kept. The caller receives the
        // registry's error, whatever this restore achieves.
        RestoreAutostart();
        return set;
      }
    } else {
      if (!RestoreAutostart()) {
        qCWarning(lcApi) << "shell: the autostart entry cannot be restored:" << AutostartEntryPath().c_str();
        return plat::ERROR_ACCESS_DENIED;
      }
      // The result is ignored because the value may already be absent, and switching off twice
      // should still succeed.
      plat::RegDeleteValue(key.get(), kRunValue);
    }
    // Release hands over the raw handle, so it can be closed here and the result of closing
    // returned.
    return plat::RegCloseKey(key.Release());
  } catch (const std::exception& e) {
    qCWarning(lcApi) << "shell: start at log-in not changed:" << e.what();
    return static_cast<plat::LONG>(plat::ERROR_NOT_ENOUGH_MEMORY);
  }
}

// --- The desktop's program for a file type ---------------------------------------------------------

namespace {

// The absolute folders of a colon-separated XDG list (relative entries are invalid and skipped).
std::vector<std::string> XdgFolderList(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  const std::string text = value && *value ? value : fallback;
  std::vector<std::string> folders;
  std::size_t start = 0;
  // The bound includes the end of the text, so the last entry is handled like the others. After
  // it, start is one past the end and the loop stops; an empty piece after a trailing colon is
  // skipped.
  while (start <= text.size()) {
    std::size_t end = text.find(':', start);
    if (end == std::string::npos) end = text.size();
    std::string folder = text.substr(start, end - start);
    if (!folder.empty() && folder.front() == '/') folders.push_back(std::move(folder));
    start = end + 1;
  }
  return folders;
}

// The session's desktops in lower case ("gnome"), whose own lists come before the common one.
std::vector<std::string> SessionDesktopNames() {
  std::vector<std::string> names;
  const char* value = std::getenv("XDG_CURRENT_DESKTOP");
  std::string text = value ? value : "";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(':', start);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(start, end - start);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A name is part of a file name: nothing that leads elsewhere.
    if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..") names.push_back(name);
    start = end + 1;
  }
  return names;
}

// The user's folder comes first, so an entry installed there hides a system entry with the same
// id.
std::vector<std::string> DataFolders() {
  std::vector<std::string> folders{XdgFolder("XDG_DATA_HOME", ".local/share")};
  for (std::string& f : XdgFolderList("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) folders.push_back(std::move(f));
  return folders;
}

// The mimeapps.list files in the order in which they count.
std::vector<std::string> MimeAppsLists() {
  std::vector<std::string> lists;
  const std::vector<std::string> desktops = SessionDesktopNames();
  auto add = [&](const std::string& folder) {
    for (const std::string& d : desktops) lists.push_back(folder + "/" + d + "-mimeapps.list");
    lists.push_back(folder + "/mimeapps.list");
  };
  add(XdgFolder("XDG_CONFIG_HOME", ".config"));
  for (const std::string& f : XdgFolderList("XDG_CONFIG_DIRS", "/etc/xdg")) add(f);
  for (const std::string& f : DataFolders()) add(f + "/applications");
  return lists;
}

// Every desktop entry a value line names, in order.
std::vector<std::string> EntriesOf(std::string_view line) {
  std::vector<std::string> entries;
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return entries;
  std::string_view value = line.substr(eq + 1);
  while (!value.empty()) {
    const std::size_t semi = value.find(';');
    const std::string_view item = Trim(value.substr(0, semi));
    if (!item.empty()) entries.emplace_back(item);
    if (semi == std::string_view::npos) break;
    value.remove_prefix(semi + 1);
  }
  return entries;
}

// An entry id names a file inside an applications folder, never a path out of it.
bool IsPlainEntryId(const std::string& id) {
  // ".desktop" has eight characters, so a longer id has at least one character before it. The
  // slash is refused because the id is appended to a folder path.
  return id.size() > 8 && id.ends_with(".desktop") && id.find('/') == std::string::npos && id.front() != '.';
}

// The text of an installed entry: applications/<id>, or for an id with dashes the file in the
// sub-folders they may stand for ("kde4-player.desktop" as kde4/player.desktop).
std::optional<std::string> ReadDesktopEntry(const std::string& id) {
  for (const std::string& folder : DataFolders()) {
    std::vector<std::string> candidates{folder + "/applications/" + id};
    // Each pass turns the dashes up to the current one into slashes: a-b-c.desktop gives
    // a/b-c.desktop, then a/b/c.desktop. The name with all its dashes is tried first.
    for (std::size_t dash = id.find('-'); dash != std::string::npos; dash = id.find('-', dash + 1)) {
      std::string nested = id;
      for (std::size_t i = 0; i <= dash; ++i)
        if (nested[i] == '-') nested[i] = '/';
      candidates.push_back(folder + "/applications/" + nested);
    }
    for (const std::string& path : candidates) {
      std::error_code ec;
      // Skips folders and special files; opening a FIFO for reading, for instance, would block
      // until a writer came. The error code form keeps a missing path from throwing.
      if (!fs::is_regular_file(path, ec)) continue;
      if (std::optional<std::string> text = ReadWholeFile(path)) return text;
    }
  }
  return std::nullopt;
}

// A string value of a key file with its escapes undone.
std::string UnescapeKeyFileValue(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default: out += text[i];
    }
  }
  return out;
}

// The value of `key` in group `group` of a key file (the first one), unescaped.
std::optional<std::string> KeyFileValue(const std::vector<Line>& lines, std::string_view group, std::string_view key) {
  bool inGroup = false;
  for (const Line& l : lines) {
    const std::string_view text = Trim(l.text);
    if (text.starts_with('[')) {
      inGroup = text == "[" + std::string(group) + "]";
      continue;
    }
    if (!inGroup || text.starts_with('#')) continue;
    const std::size_t eq = text.find('=');
    // Trimming comes before unescaping, so that a space written as \s at either end of the value
    // survives.
    if (eq != std::string_view::npos && Trim(text.substr(0, eq)) == key) return UnescapeKeyFileValue(Trim(text.substr(eq + 1)));
  }
  return std::nullopt;
}

// The Exec line of the entry's action named like `action` (either case).
std::string ActionCommand(const std::vector<Line>& lines, std::string_view action) {
  constexpr std::string_view kPrefix = "[Desktop Action ";
  for (const Line& l : lines) {
    const std::string_view text = Trim(l.text);
    if (!text.starts_with(kPrefix) || !text.ends_with(']')) continue;
    // The text starts with the prefix and ends with a bracket of its own, so the length cannot go
    // below zero; "[Desktop Action ]" gives an empty id.
    const std::string_view id = text.substr(kPrefix.size(), text.size() - kPrefix.size() - 1);
    if (!plat::EqualsNoCase(std::string(id), std::string(action))) continue;
    // The group name is passed as the file spells it, without its brackets, because KeyFileValue
    // is strict about case. The first matching action decides, even if it has no Exec line.
    return KeyFileValue(lines, text.substr(1, text.size() - 2), "Exec").value_or(std::string());
  }
  return {};
}

}  // namespace

// Goes through the lists in order and through the entries of each; the first usable entry wins. An
// id that is malformed, not installed, hidden or without a command is passed over, and the search
// goes on to the next id and then to the next list. If nothing fits, the result is empty.
DesktopHandlerCommands DesktopDefaultCommands(const char* mimeType) {
  DesktopHandlerCommands found;
  if (!mimeType || !*mimeType) return found;
  try {
    for (const std::string& list : MimeAppsLists()) {
      const std::optional<std::string> text = ReadWholeFile(list);
      if (!text) continue;
      const std::vector<Line> lines = SplitLines(*text);
      const int header = FindDefaultSection(lines);
      if (header < 0) continue;
      const int keyLine = FindKeyLine(lines, header, mimeType);
      if (keyLine < 0) continue;
      for (const std::string& id : EntriesOf(lines[static_cast<std::size_t>(keyLine)].text)) {
        if (!IsPlainEntryId(id)) continue;
        const std::optional<std::string> entryText = ReadDesktopEntry(id);
        if (!entryText) continue;
        const std::vector<Line> entry = SplitLines(*entryText);
        // In a desktop entry, Hidden=true means that the user has deleted it, so it must not be
        // chosen although the file exists.
        if (plat::EqualsNoCase(KeyFileValue(entry, "Desktop Entry", "Hidden").value_or("false"), "true")) continue;
        const std::optional<std::string> exec = KeyFileValue(entry, "Desktop Entry", "Exec");
        if (!exec || exec->empty()) continue;
        found.entry = id;
        // The Exec text keeps its quoting and its field codes such as %U; the caller has to
        // interpret both before running it.
        found.play = *exec;
        found.enqueue = ActionCommand(entry, "enqueue");
        // The second name is tried when no action "enqueue" gives a command. If neither does, the
        // field stays empty while `play` is still usable.
        if (found.enqueue.empty()) found.enqueue = ActionCommand(entry, "queue");
        return found;
      }
    }
  } catch (const std::exception& e) {
    qCWarning(lcApi) << "shell: cannot read the program for" << mimeType << e.what();
  }
  // A fresh object is returned because an exception may have interrupted the filling of `found`,
  // and a half-filled answer would name an entry without its commands.
  return DesktopHandlerCommands{};
}

}  // namespace vlmapi
