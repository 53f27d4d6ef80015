#pragma once
// What an HTML export wrote and what it read, kept after a complete run so that the next export
// of the same selection, template and settings into the same folder can tell that the site would
// come out byte for byte the same and need not be rendered again.
//
// The memo lives in the user's cache folder ("$XDG_CACHE_HOME/halvorne/site-export/", one file
// per output folder), never in the site: the published folder holds only the site's own files.
//
// A memo answers "unchanged" only when all of these hold:
//   - the key (a hash of the settings, the style values, the selection, the owner name, the
//     language and locale the pages are written in) is the one of the new run;
//   - every input file (the catalog, the template files, the style sheet, the covers folder and
//     the cover files read, the program's own modules) has the identity, size and times noted;
//   - every output file is still the one the run left (same identity, size and times);
//   - every text that depends on the clock (today's date, "3 days ago") reads the same now.
// Anything else, a missing or damaged memo included, means a full export. A run that fails or is
// cancelled leaves no memo behind.
#include <cstdint>
#include <string>
#include <vector>

#include "views/catalog_template_page.h"

namespace tarvik {

// A file as lstat sees it; exists is false for anything that is not there.
struct SiteFileState {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  std::uint32_t mode = 0;

  static SiteFileState Of(const std::string& path);
  bool operator==(const SiteFileState&) const = default;
};

// 64-bit FNV-1a over everything added; each piece is length-prefixed so that ("ab","c") and
// ("a","bc") differ.
class SiteKeyHash {
 public:
  void Add(std::string_view piece);
  void AddNumber(std::uint64_t value);
  std::uint64_t Value() const { return value_; }
  std::string Hex() const;

 private:
  void Mix(const void* data, std::size_t size);
  std::uint64_t value_ = 0xcbf29ce484222325ull;
};

class CSiteExportMemo {
 public:
  struct File {
    std::string path;  // outputs: relative to the output folder; inputs: absolute
    SiteFileState state;
    bool operator==(const File&) const = default;
  };

  std::string folder;  // the output folder the memo describes, with its trailing "/"
  std::string key;
  std::vector<File> inputs;
  std::vector<File> outputs;
  std::vector<PageClockReading> clock;

  // The memo file of an output folder; empty when there is no cache folder.
  static std::string PathFor(const std::string& outputFolder);
  // False when the file is missing, of another format or damaged.
  bool Load(const std::string& path);
  // Writes a temporary file renamed over `path` (the folders are made when missing). False when
  // it cannot be written or a path cannot be stored (a line break in it).
  bool Save(const std::string& path) const;
  static void Remove(const std::string& path);

  // True when every input and output file is as noted and every clock text reads the same now.
  bool FilesAndClockUnchanged() const;
};

}  // namespace tarvik
