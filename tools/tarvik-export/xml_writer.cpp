// The export host's XML writer (format in xml_writer.h).
#include "xml_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/field_codes.h"
#include "plat/com/com.h"
#include "plat/com/variant.h"
#include "plat/ini/regular_file.h"
#include "plat/text/text.h"
#include "plat/win32_errors.h"
#include "tarvik/catalog_record_interfaces.h"

using namespace plat;

namespace vlmexport {
namespace {

// Writes selected catalog albums as one XML file that replaces the target only when complete.
// WriteCatalogXml collects text in a chunk through AppendAlbum, AppendField and AppendXmlEscaped,
// and passes it to AtomicFile, which buffers it into a working file and renames that over the
// target in Commit. The calls must run Open, Write, Commit; Discard or the destructor drops an
// uncommitted file. Damaged albums are skipped and listed at the end, while a cancel or another
// error abandons the whole file.
constexpr DWORD kErrorDirectory = 267;  // ERROR_DIRECTORY: the name is a folder
constexpr std::size_t kFlushBytes = 1u << 20;
constexpr int kMaxTracks = 1024;          // as many as a record can address
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Folds related errno values into one code, so a quota or file size limit also reads as a full
// disk; what is not listed becomes E_FAIL, and the exact cause survives only in the text that Fail
// stores.
HRESULT ErrnoToHResult(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return HRESULT_FROM_WIN32(static_cast<std::uint32_t>(ERROR_DISK_FULL));
    case EACCES:
    case EPERM: return HRESULT_FROM_WIN32(static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
    case EROFS: return HRESULT_FROM_WIN32(static_cast<std::uint32_t>(ERROR_WRITE_PROTECT));
    case ENOENT:
    case ENOTDIR: return HRESULT_FROM_WIN32(static_cast<std::uint32_t>(ERROR_PATH_NOT_FOUND));
    case EISDIR: return HRESULT_FROM_WIN32(kErrorDirectory);
    case ENAMETOOLONG: return HRESULT_FROM_WIN32(static_cast<std::uint32_t>(ERROR_FILENAME_EXCED_RANGE));
    case ENOMEM: return E_OUTOFMEMORY;
    default: return E_FAIL;
  }
}

// Used for the error text of Open: "a/b.xml" gives "a", "/b.xml" gives "/" and "b.xml" gives ".".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The length of the valid UTF-8 sequence at the start of `s`, 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view s, char32_t* codePoint) {
  // The text must not be empty, since its first byte is read unchecked.
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t n;
  char32_t cp;
  if (b0 < 0x80) {
    *codePoint = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  *codePoint = cp;
  return n;
}

void AppendBase64(std::string& out, const std::vector<BYTE>& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  // Whole groups of three bytes become four digits; the one or two bytes left over are padded
  // below.
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kDigits[v >> 18], out += kDigits[(v >> 12) & 63], out += kDigits[(v >> 6) & 63], out += kDigits[v & 63];
  }
  // A single byte 0x4D is shifted to 0x4D0000, whose top two digits are 19 and 16, so the output
  // is "TQ==".
  if (i + 1 == bytes.size()) {
    const std::uint32_t v = bytes[i] << 16;
    out += kDigits[v >> 18], out += kDigits[(v >> 12) & 63], out += "==";
  } else if (i + 2 == bytes.size()) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kDigits[v >> 18], out += kDigits[(v >> 12) & 63], out += kDigits[(v >> 6) & 63], out += '=';
  }
}

// One field element of the field `code`, or nothing when the value is empty or of a type the format
// does not carry.
void AppendField(std::string& out, const char* indent, std::uint32_t code, const char* name, Variant& value) {
  const char* type = nullptr;
  std::string text;
  switch (value.Type()) {
    case VT_BSTR:
      type = "text";
      text = value.ToUtf8();
      break;
    case VT_BOOL:
      type = "bool";
      text.assign(1, value.boolVal ? '1' : '0');  // one char: GCC 12 misreads the literal assign as overlapping
      break;
    case VT_ARRAY | VT_UI1: {
      const std::vector<BYTE> bytes = value.Bytes();
      // An empty byte array writes no element, whereas an empty text still gets one.
      if (bytes.empty()) return;
      type = "bytes";
      AppendBase64(text, bytes);
      break;
    }
    case VT_EMPTY:
    case VT_NULL:
      return;
    default:
      // Converts the caller's value in place, which is why it is taken by non-const reference; a
      // value that has no integer form is left out.
      if (FAILED(value.ChangeType(VT_I4))) return;
      type = "int";
      // A date's year reaches into bit 31: as a signed number every date from 2028 on would be
      // negative and sort before all the others.
      text = tarvik::IsPackedDateField(code) ? std::to_string(static_cast<std::uint32_t>(value.lVal))
                                             : std::to_string(value.lVal);
      break;
  }
  out += indent;
  out += "<field name=\"";
  // The name goes out unescaped, so the field tables must hold names free of markup characters.
  out += name;
  out += "\" type=\"";
  out += type;
  out += "\">";
  AppendXmlEscaped(out, text, false);
  out += "</field>\n";
}

}  // namespace

void AppendXmlEscaped(std::string& out, std::string_view text, bool attribute) {
  while (!text.empty()) {
    char32_t cp = 0;
    const std::size_t n = Utf8SequenceLength(text, &cp);
    // Just one byte is dropped, so reading resumes at the next possible start: "a", FF, "b" comes
    // out as "a", U+FFFD, "b".
    if (n == 0) {
      out += kReplacement;
      text.remove_prefix(1);
      continue;
    }
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      // Escaped too because "]]>" may not appear literally in XML character data.
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      // A parser turns a literal carriage return into a line feed, so only the reference survives
      // being read back. Line feeds and tabs need the same in attributes, where they would become
      // spaces.
      case '\r': out += "&#13;"; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      default:
        if (cp < 0x20 || cp == 0xFFFE || cp == 0xFFFF) {
          out += kReplacement;
        } else {
          out.append(text.data(), n);
        }
    }
    text.remove_prefix(n);
  }
}

// ---- AtomicFile ---------------------------------------------------------------------------------

AtomicFile::~AtomicFile() { Discard(); }

HRESULT AtomicFile::Fail(int error, const char* what) {
  error_ = std::string(what) + ": " + std::strerror(error);
  return ErrnoToHResult(error);
}

HRESULT AtomicFile::Open(const std::string& path) {
  // Reopening drops an unfinished working file of the previous target.
  Discard();
  error_.clear();
  if (path.empty()) return E_INVALIDARG;
  target_ = path;
  struct stat st {};
  // lstat looks at the link itself, so a link to a folder is not taken for a folder here.
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error_ = path + " is a folder";
      return HRESULT_FROM_WIN32(kErrorDirectory);
    }
    // A file being replaced keeps its permissions; a link is replaced by a new file.
    if (S_ISREG(st.st_mode)) finalMode_ = st.st_mode & 07777;
  } else {
    finalMode_ = NewFileMode();  // read without setting the process's umask
  }
  // mkostemp fills in the X's in place, so the string must be writable, and it is stored as the
  // working name only once the file exists.
  std::string pattern = plat::WorkingFilePath(path, ".XXXXXX");
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);  // O_CREAT | O_EXCL, mode 0600
  if (fd_ < 0) return Fail(errno, ("cannot create a file in " + FolderOf(path)).c_str());
  temporary_ = pattern;
  // The extra 64 KiB leaves room for the write that crosses the flush threshold, so the buffer
  // seldom has to grow.
  buffer_.reserve(kFlushBytes + 64 * 1024);
  return S_OK;
}

HRESULT AtomicFile::Flush() {
  std::size_t done = 0;
  // write may take only part of the buffer, so the loop goes on from the bytes already accepted.
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      // A signal such as the host's Ctrl+C can interrupt the call before any byte is written; that
      // is no write error.
      if (errno == EINTR) continue;
      return Fail(errno, ("cannot write " + temporary_).c_str());
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return S_OK;
}

HRESULT AtomicFile::Write(std::string_view bytes) {
  if (fd_ < 0) return E_UNEXPECTED;
  buffer_.append(bytes);
  // Success may mean only that the bytes are buffered: a full disk can show up in a later Write or
  // in Commit.
  return buffer_.size() >= kFlushBytes ? Flush() : S_OK;
}

HRESULT AtomicFile::Commit() {
  if (fd_ < 0) return E_UNEXPECTED;
  HRESULT hr = Flush();
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (SUCCEEDED(hr) && ::fsync(fd_) != 0) hr = Fail(errno, ("cannot write " + temporary_).c_str());
  if (SUCCEEDED(hr) && ::fchmod(fd_, finalMode_) != 0) hr = Fail(errno, "cannot set the file's mode");
  // Given up before closing, so that a later Discard or the destructor cannot close the same
  // descriptor number again.
  const int fd = std::exchange(fd_, -1);
  // close can still report a delayed write error, and it must be seen while the old target is
  // untouched. An earlier failure keeps its own code.
  if (::close(fd) != 0 && SUCCEEDED(hr)) hr = Fail(errno, ("cannot write " + temporary_).c_str());
  // The rename swaps the name in one step: other programs see either the old file or the complete
  // new one.
  if (SUCCEEDED(hr) && ::rename(temporary_.c_str(), target_.c_str()) != 0)
    hr = Fail(errno, ("cannot replace " + target_).c_str());
  if (FAILED(hr)) {
    ::unlink(temporary_.c_str());
  }
  // After a successful rename the working name is no longer this object's to remove.
  temporary_.clear();
  return hr;
}

// May be called at any time and repeatedly: after Commit there is no descriptor left, so no file
// is removed. The error text is kept.
void AtomicFile::Discard() {
  if (fd_ >= 0) {
    ::close(std::exchange(fd_, -1));
    ::unlink(temporary_.c_str());
  }
  temporary_.clear();
  buffer_.clear();
}

// ---- The writer ---------------------------------------------------------------------------------

namespace {

HRESULT AppendAlbum(std::string& out, tarvik::ICatalogDatabase* db, DWORD id) {
  ComPtr<tarvik::ICatalogRecord> record;
  const HRESULT got = db->GetRecord(2, id, 0, record.ReleaseAndGetAddressOf());
  // The only failure returned, and it comes before anything is appended, so the caller can skip
  // the album without leaving half an element in the chunk.
  if (FAILED(got)) return got;
  out += "  <album id=\"";
  out += std::to_string(id);
  out += "\">\n";
  Variant value;
  for (const tarvik::DiscFieldRow& field : tarvik::DiscFields()) {
    // Cleared for each field so that no earlier value or type carries over; a field that cannot be
    // read is simply left out.
    value.Clear();
    if (SUCCEEDED(record->GetField(field.code, 0, &value))) AppendField(out, "    ", field.code, field.name, value);
  }
  static const char16_t* const kPictures[] = {u"cover", u"bandpic0"};
  static const char* const kPictureNames[] = {"cover", "bandpic0"};
  for (std::size_t p = 0; p < std::size(kPictures); ++p) {
    ULONG size = 0;
    // No buffer is passed because only the size is exported, not the picture's data.
    if (SUCCEEDED(record->GetPicture(kPictures[p], 0, &size, nullptr)) && size > 0) {
      out += "    <picture name=\"";
      out += kPictureNames[p];
      out += "\" size=\"";
      out += std::to_string(size);
      out += "\"/>\n";
    }
  }
  int tracks = 0;
  value.Clear();
  // An unreadable count leaves 0 tracks; the clamp turns -1 into 0 and 5000 into 1024.
  if (SUCCEEDED(record->GetField(tarvik::kFieldTrackCount, 0, &value)) && SUCCEEDED(value.ChangeType(VT_I4)))
    tracks = std::clamp<int>(value.lVal, 0, kMaxTracks);
  // Tracks count from 1, as index 0 addresses the album's own fields in the calls above.
  for (int t = 1; t <= tracks; ++t) {
    out += "    <track index=\"";
    out += std::to_string(t);
    out += "\">\n";
    for (const tarvik::TrackFieldRow& field : tarvik::TrackFields()) {
      // Rows without a field code have nothing to ask the record for.
      if (field.code == 0) continue;
      value.Clear();
      if (SUCCEEDED(record->GetField(field.code, t, &value))) AppendField(out, "      ", field.code, field.name, value);
    }
    out += "    </track>\n";
  }
  out += "  </album>\n";
  return S_OK;
}

}  // namespace

XmlExportResult WriteCatalogXml(tarvik::ICatalogDatabase* db, std::span<const DWORD> ids, const std::string& path,
                                const XmlExportCallbacks& callbacks) {
  XmlExportResult result;
  if (!db || path.empty()) {
    result.result = E_INVALIDARG;
    result.error = "no catalog or no target file";
    return result;
  }
  // Its destructor removes the working file on any way out that has not committed.
  AtomicFile file;
  result.result = file.Open(path);
  if (FAILED(result.result)) {
    result.error = file.Error();
    return result;
  }
  std::string chunk;
  chunk.reserve(64 * 1024);
  chunk += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog xmlns=\"";
  chunk += kXmlNamespace;
  // The count is that of the selection, written before any album is read, so it includes those
  // later listed as missing.
  chunk += "\" version=\"" + std::to_string(kXmlFormatVersion) + "\" albums=\"" + std::to_string(ids.size()) + "\">\n";
  const DWORD total = static_cast<DWORD>(ids.size());
  HRESULT hr = S_OK;
  for (DWORD i = 0; i < total && SUCCEEDED(hr); ++i) {
    // Polled once before each album, so a cancel waits for the album in progress, and one that
    // comes after the last poll no longer stops the export.
    if (callbacks.cancelled && callbacks.cancelled()) {
      hr = E_ABORT;
      result.error = "the export was cancelled";
      break;
    }
    hr = AppendAlbum(chunk, db, ids[i]);
    if (FAILED(hr) && tarvik::ClassifyAlbumReadFailure(hr) == tarvik::AlbumReadFailure::kSkip) {
      // One damaged album does not cost the others: it is named at the end.
      result.unreadable.push_back({ids[i], hr, {}});
      // The loop runs only while hr is a success, so the skipped album's failure must be reset.
      // Progress still advances for it, which lets the count reach the total.
      hr = S_OK;
      if (callbacks.progress) callbacks.progress(i + 1, total);
      continue;
    }
    if (FAILED(hr)) {
      result.error = "album " + std::to_string(ids[i]) + " could not be read";
      break;
    }
    // Albums gather here until 64 KiB are ready; what remains after the loop goes out with the
    // closing tag.
    if (chunk.size() >= 64 * 1024) {
      result.bytes += chunk.size();
      hr = file.Write(chunk);
      chunk.clear();
    }
    ++result.albums;
    if (callbacks.progress) callbacks.progress(i + 1, total);
  }
  if (SUCCEEDED(hr)) {
    for (const tarvik::UnreadableAlbum& album : result.unreadable)
      chunk += "  <missing id=\"" + std::to_string(album.id) + "\"/>\n";
    chunk += "</catalog>\n";
    result.bytes += chunk.size();
    hr = file.Write(chunk);
    if (SUCCEEDED(hr)) hr = file.Commit();
  }
  if (FAILED(hr)) {
    // A cancel or an unreadable album has already set its own sentence; otherwise the failure came
    // from the file.
    if (result.error.empty()) result.error = file.Error();
    file.Discard();
  }
  // Set only after the commit: the file is in place, and the code tells the caller that albums are
  // missing from it.
  if (SUCCEEDED(hr) && !result.unreadable.empty()) {
    tarvik::AddIndexedArtists(db, &result.unreadable);
    hr = tarvik::kExportIncomplete;
    result.error = tarvik::UnreadableAlbumsReport(result.unreadable);
  }
  result.result = hr;
  return result;
}

}  // namespace vlmexport
