#pragma once
// Profile (INI) files: sections of "key=value" lines, read and written by our own small parser.
//
// Names of sections and keys compare ignoring ASCII case, as profile files always have; values
// are trimmed of blanks and, when wrapped in one pair of double quotes, lose the quotes. Every
// line the parser does not change is written back byte for byte (comments, blank lines, lines it
// does not understand), with the line ends the file had ("\n" for a new file).
//
// Files are read only when they are regular files no longer than kMaxIniFileSize, and written
// atomically: a temporary file beside the target is written, flushed and renamed over it, so a
// reader sees the old file or the new one, never half of one. A link is written through (its
// target is replaced), so a linked profile stays linked.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plat/export.h"
#include "plat/ini/regular_file.h"

namespace plat::ini {

inline constexpr std::size_t kMaxIniFileSize = 1u << 20;

class PLAT_API IniFile {
 public:
  IniFile();
  ~IniFile();
  IniFile(const IniFile&);
  IniFile& operator=(const IniFile&);
  IniFile(IniFile&&) noexcept;
  IniFile& operator=(IniFile&&) noexcept;

  static IniFile Parse(std::string_view text);
  // Replaces the content with the file's. A missing file gives an empty document (kNotFound);
  // any other failure also leaves the document empty.
  RegularFileResult Load(const std::string& path);
  // The document as text.
  std::string Text() const;
  // Writes the document atomically; false (with *error an errno value) when it cannot be written,
  // in which case the file on disk is unchanged. A target that exists but is not a regular file
  // is refused (EINVAL).
  bool Save(const std::string& path, int* error = nullptr) const;

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // Changes the first entry of the key in the first section of that name, or adds the key at the
  // end of that section, or adds the section at the end of the document.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  // Removes every entry of the key in every section of that name; true when one was removed.
  bool Remove(std::string_view section, std::string_view key);
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;

 private:
  struct Line;
  std::vector<Line> lines_;
  std::string lineEnd_;
  bool byteOrderMark_ = false;
};

// The profile functions over one file (loaded at each call).
// The value, or `defaultValue` when the file, section or key is missing.
PLAT_API std::string GetProfileString(const std::string& path, std::string_view section, std::string_view key,
                                      std::string_view defaultValue);
// The leading decimal number of the value ("0x" for hexadecimal, a sign allowed), 0 when the
// value does not begin with one, `defaultValue` when the key is missing.
PLAT_API int GetProfileInt(const std::string& path, std::string_view section, std::string_view key, int defaultValue);
// Sets the key and writes the file atomically (creating it when missing); false when the file
// cannot be read as a profile (not regular, too large) or cannot be written.
PLAT_API bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                                 std::string_view value, int* error = nullptr);

// Profile writes to many files that share their waits for the disk. Each file is replaced as
// WriteProfileString replaces it (a temporary file beside it, flushed, renamed over it), but the
// disk is asked to write all the temporary files of a Flush before any of them is waited for, so
// writing a small file into each of many folders waits for the disk about once a Flush instead of
// once a file. The files on disk are unchanged until a flush; a file written twice before it is
// replaced once, with both keys. The batch flushes by itself, in the background, when it holds
// kMaxPendingFiles files that wait for no flush, and when it goes. A batch belongs to one thread.
class PLAT_API ProfileWriteBatch {
 public:
  static constexpr std::size_t kMaxPendingFiles = 128;
  ProfileWriteBatch();
  ~ProfileWriteBatch();
  ProfileWriteBatch(const ProfileWriteBatch&) = delete;
  ProfileWriteBatch& operator=(const ProfileWriteBatch&) = delete;

  // Reads the file (unless it is held already) and sets the key. false, with *error an errno
  // value, when the file cannot be read as a profile (not regular, too large, unreadable): it is
  // then neither held nor ever replaced.
  bool Write(const std::string& path, std::string_view section, std::string_view key, std::string_view value,
             int* error = nullptr);
  // Whether the file waits for Flush.
  bool Holds(const std::string& path) const;
  std::size_t PendingFiles() const;
  // Replaces every held file. Answers the files (as Write was given them) that could not be
  // replaced since the last Flush, each with its errno value; those files are unchanged.
  std::vector<std::pair<std::string, int>> Flush();
  // Starts replacing every held file on a thread of the batch's own and returns at once, so that
  // the caller's work goes on while the disk is waited for. The files stay held (Holds, Pending)
  // until the next FlushInBackground, Flush or the batch's end waits for that thread, and so
  // does a Write of one of them; the next Flush answers their failures.
  void FlushInBackground();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat::ini
