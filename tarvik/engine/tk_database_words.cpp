// CTKDatabase: the collation slots and the catalog's ignored words. The list and the bodies of
// the five operations live in IgnoredWordList; the object lends it its catalog through a host.
#include "engine/ignored_words.h"
#include "engine/tk_database.h"
#include "engine/tk_database_state.h"
#include "plat/com/error_info.h"

namespace tarvik {

using namespace plat;

namespace {

// What the word list may use of its database object: the open path, the storage lock and the
// root storage while locked.
class DatabaseWordsHost final : public IgnoredWordsHost {
 public:
  explicit DatabaseWordsHost(CTKDatabase& db) : db_(db) {}

  bool HasCatalog() const override { return db_.IsOpen(); }
  HRESULT LockCatalog() override { return db_.LockStorage(db_.Path(), db_.OpenedReadOnly(), true); }
  HRESULT UnlockCatalog() override { return db_.UnlockStorage(); }
  HRESULT Written(HRESULT hr) override { return db_.NoteWrite(hr); }
  IStorage* CatalogRoot() override { return db_.RootStorage(); }
  // Every stored index is ordered by the old list and would answer in the wrong order.
  void DropFieldIndexes() override { db_.DropFieldIndexStreams(); }

 private:
  CTKDatabase& db_;
};

}  // namespace

std::shared_ptr<const IgnoredWordSet> CTKDatabase::CollationWords() {
  DatabaseWordsHost host(*this);
  return impl_->ignoredWords.MakeAvailable(host);
}

HRESULT CTKDatabase::GetIgnoredWords(int which, DWORD* count, BSTR** words) {
  DatabaseWordsHost host(*this);
  return impl_->ignoredWords.GetIgnoredWords(host, which, count, words);
}

// A call that writes: it starts without an error object (see SetArtistNames).
HRESULT CTKDatabase::SetIgnoredWords(DWORD count, const WCHAR* const* words) {
  SetErrorInfo(0, nullptr);
  DatabaseWordsHost host(*this);
  return impl_->ignoredWords.SetIgnoredWords(host, count, words);
}

HRESULT CTKDatabase::CompareW(const WCHAR* a, const WCHAR* b, DWORD flags, int* result) {
  DatabaseWordsHost host(*this);
  return impl_->ignoredWords.CompareW(host, a, b, flags, result);
}

HRESULT CTKDatabase::CompareA(const char* a, const char* b, DWORD flags, int* result) {
  DatabaseWordsHost host(*this);
  return impl_->ignoredWords.CompareA(host, a, b, flags, result);
}

HRESULT CTKDatabase::GetSortInitial(const VARIANT* value, WCHAR* initial) {
  DatabaseWordsHost host(*this);
  return impl_->ignoredWords.GetSortInitial(host, value, initial);
}

}  // namespace tarvik
