#pragma once
// The catalog's list of ignored words and its stream "igwords".
//
// Stream layout (root storage of the catalog file, little-endian):
//   u32 version 256 | u32 0 | u32 word count N | N x { u32 0 | u16 length L | L UTF-16 units }
// Any other version or a non-zero reserved field makes the stream unreadable, and so does a
// stream that ends before the words it announces. A catalog without the stream uses the built-in
// list "a", "an", "the".
//
// IgnoredWordList is the database object's list in one of three states: not loaded, the
// built-in list, or a list read from the stream or set by SetIgnoredWords. It also carries the
// bodies of the five ICatalogDatabase operations that use it, so that the object's slots only
// forward to it; what it needs of its database object comes through IgnoredWordsHost.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/collation.h"
#include "plat/com/oleauto.h"
#include "plat/storage/storage.h"

namespace tarvik {

inline constexpr char16_t kIgnoredWordsStreamName[] = u"igwords";
inline constexpr std::uint32_t kIgnoredWordsVersion = 256;

// Codes of an unreadable stream (the same numbers the suite gives an archive's end-of-file
// and bad-data errors).
inline constexpr plat::HRESULT kIgnoredWordsShortRead = static_cast<plat::HRESULT>(0x80070026);
inline constexpr plat::HRESULT kIgnoredWordsBadData = static_cast<plat::HRESULT>(0x8007000D);

// The stream's bytes for a list of words (each at most 65,535 units; longer words are refused
// with E_INVALIDARG by SetIgnoredWords before they get here).
std::vector<std::uint8_t> SerializeIgnoredWords(const std::vector<std::u16string>& words);
// Parses the stream's bytes. Counts and lengths are checked against the bytes that remain before
// anything is allocated. Words of length 0 are dropped (they cannot be set again). On failure
// *words is left empty and kIgnoredWordsShortRead or kIgnoredWordsBadData is returned.
plat::HRESULT ParseIgnoredWords(std::span<const std::uint8_t> bytes, std::vector<std::u16string>* words);
// The same over a stream from its current position; a failing Read gives its own code.
plat::HRESULT ReadIgnoredWords(plat::IStream* stream, std::vector<std::u16string>* words);

// What the list needs from its database object.
class IgnoredWordsHost {
 public:
  // A catalog is open (its path is not empty).
  virtual bool HasCatalog() const = 0;
  // LockStorage with the object's path and read-only flag (fallback allowed) / UnlockStorage, which
  // answers what the unlock answered (for the outermost level: its commit).
  virtual plat::HRESULT LockCatalog() = 0;
  virtual plat::HRESULT UnlockCatalog() = 0;
  // What writing the stream under the lock answered (and answers it): a success is committed with
  // the lock, by its outermost unlock; a failure fails the lock, so that none of it is committed.
  virtual plat::HRESULT Written(plat::HRESULT hr) = 0;
  // The root storage while locked, else null.
  virtual plat::IStorage* CatalogRoot() = 0;
  // Destroys every field-index stream (they are ordered by the old list).
  virtual void DropFieldIndexes() = 0;

 protected:
  ~IgnoredWordsHost() = default;
};

class IgnoredWordList {
 public:
  enum class State { kNotLoaded, kBuiltIn, kLoaded };

  IgnoredWordList();
  ~IgnoredWordList();
  IgnoredWordList(const IgnoredWordList&) = delete;
  IgnoredWordList& operator=(const IgnoredWordList&) = delete;

  State GetState() const;
  // The words in use now; null while not loaded. Holding the pointer keeps that list alive and
  // unchanged, whatever happens to this object: index builds take one and use it throughout.
  std::shared_ptr<const IgnoredWordSet> Snapshot() const;

  // A new catalog starts with the built-in list; closing a catalog frees the list.
  void SetDefaultIgnoredWords();
  void FreeIgnoredWords();

  // With the catalog locked. S_FALSE when a list is loaded already; E_UNEXPECTED without a root
  // storage; no stream gives the built-in list and S_OK; other open failures are returned; an
  // unreadable stream leaves the list not loaded and returns the parser's code.
  plat::HRESULT LoadIgnoredWords(plat::IStorage* root);
  // With the catalog locked. Writes the current list (create or truncate); on a write failure
  // the stream is destroyed and the write's code returned. E_UNEXPECTED without a root storage.
  // Nothing is committed here: the lock's outermost unlock commits the file.
  plat::HRESULT SaveIgnoredWords(plat::IStorage* root) const;

  // Loads the list when it is not loaded and the host has a catalog open; failures leave it
  // not loaded (the next call tries again). Returns the words to use, null for none.
  std::shared_ptr<const IgnoredWordSet> MakeAvailable(IgnoredWordsHost& host);

  // ---- Bodies of the ICatalogDatabase operations ----
  plat::HRESULT GetIgnoredWords(IgnoredWordsHost& host, int which, plat::DWORD* count, plat::BSTR** words);
  plat::HRESULT SetIgnoredWords(IgnoredWordsHost& host, plat::DWORD count, const plat::WCHAR* const* words);
  plat::HRESULT CompareW(IgnoredWordsHost& host, const plat::WCHAR* a, const plat::WCHAR* b, plat::DWORD flags,
                         int* result);
  plat::HRESULT CompareA(IgnoredWordsHost& host, const char* a, const char* b, plat::DWORD flags, int* result);
  plat::HRESULT GetSortInitial(IgnoredWordsHost& host, const plat::VARIANT* value, plat::WCHAR* initial);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvik
