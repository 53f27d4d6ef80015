#pragma once
// A catalog record that notes every field the property sheet (or an album accessor, CDiscRecord)
// writes into it, so that a commit can carry only what was changed into the record as the catalog
// holds it then.
//
// The journal stands in front of the record object that the sheet's pages edit: reads, the header
// and Save go straight through; SetField, DeleteField and the UTF-8 and number writes of
// ICatalogRecordText go through as well and are noted by code and index, with the value the
// record gave for that field before the first write. A field written back with the value it had
// (the same text, the same number, or nothing for an empty value) is no change. Every other
// interface of the record is handed out as the record answers it.
//
// Pictures (SetPicture, DeletePicture) are stored by the catalog apart from the record, at once:
// a sheet's journal holds them instead, in the order written, until a commit carries them into
// the catalog with the record (ApplyTo, Save), inside the commit's batch. So a picture the user
// chose reaches the catalog only with the rest of the sheet's save: Cancel drops it, and a save
// that failed keeps it for the next. Reads of a held picture answer it. An album accessor's
// journal writes its pictures through at once (Pictures::kWrittenThrough).
//
// CopyFrom is refused: a whole-record copy cannot be told field by field, and a commit would lose
// it. The journal and its record belong to the thread of the record's database.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plat/com/com_object.h"
#include "plat/com/com_ptr.h"
#include "plat/com/variant.h"
#include "tarvik/catalog.h"

namespace vlmapi {

class CRecordJournal final
    : public plat::ComObject<CRecordJournal, tarvik::ICatalogRecord, tarvik::ICatalogRecordText> {
 public:
  // Answered by QueryInterface with the journal itself (no reference is taken for the caller
  // beyond the usual one).
  static constexpr plat::IID kIid = plat::MakeGuid("{5E0B7A13-92C4-4D6F-8B1E-3A7C0D94F251}");

  // Whether Of finds the journal. A sheet's journal is found, so that an edit set given a record it
  // journals already does not copy it again. The journal an album accessor keeps in front of its
  // own record is not: a sheet over that record still edits a copy, so that Cancel cancels.
  enum class Findable { kYes, kNo };
  // Whether pictures written through the journal wait for its commit (above).
  enum class Pictures { kHeld, kWrittenThrough };

  explicit CRecordJournal(plat::ComPtr<tarvik::ICatalogRecord> record, Findable findable = Findable::kYes,
                          Pictures pictures = Pictures::kHeld);

  // The journal in front of a record, or null when the record has none (or is not found).
  static CRecordJournal* Of(tarvik::ICatalogRecord* record);

  // The record the writes reach.
  tarvik::ICatalogRecord* Record() const { return record_.Get(); }
  // Whether any noted field now differs from what it was before its first write, or a picture is
  // held.
  bool HasChanges() const;
  // Writes every changed field into `target` (SetField, or DeleteField for a field deleted here),
  // in the order of their first writes, then every held picture, in the order written; the first
  // failure ends it and is answered.
  plat::HRESULT ApplyTo(tarvik::ICatalogRecord* target) const;
  // Forgets every note and every held picture; the record's fields are what the next writes are
  // compared with.
  void Forget();
  // Stands in front of another record from now on (the one a commit saved) and forgets every note.
  void Rebase(plat::ComPtr<tarvik::ICatalogRecord> record);

  // From now on every write that gives a field another value than it held counts one in
  // `counter`, which the journal's owner shares: others may hold the journal longer than it does.
  void CountChangesIn(std::shared_ptr<std::uint64_t> counter) { changes_ = std::move(counter); }

  // The notes as they are now, for RollBackTo.
  struct Snapshot;
  std::shared_ptr<const Snapshot> Mark() const;
  // Takes every write since `mark` back out: the record's fields written since then hold again
  // what they held at the mark (or are deleted when they had no value), and the notes are those of
  // the mark. The first failed write back is answered; the notes are the mark's all the same.
  plat::HRESULT RollBackTo(const Snapshot& mark);

  plat::HRESULT QueryInterface(plat::REFIID iid, void** object) override;

  // ICatalogRecord
  plat::HRESULT SetField(plat::DWORD code, plat::LONG index, const plat::VARIANT* value) override;
  plat::HRESULT GetField(plat::DWORD code, plat::LONG index, plat::VARIANT* out) override;
  plat::HRESULT DeleteField(plat::DWORD code, plat::LONG index) override;
  plat::HRESULT ListCodes(plat::ULONG capacity, plat::ULONG* count, plat::DWORD* codes) override;
  plat::HRESULT SetPicture(const plat::WCHAR* name, plat::DWORD flags, const plat::BYTE* bytes,
                           plat::ULONG size) override;
  plat::HRESULT GetPicture(const plat::WCHAR* name, plat::DWORD flags, plat::ULONG* size, plat::BYTE** bytes) override;
  plat::HRESULT DeletePicture(const plat::WCHAR* name, plat::DWORD flags) override;
  plat::HRESULT Save() override;
  plat::HRESULT GetHeader(tarvik::RecordHeader* header) override;
  plat::HRESULT SetHeader(const tarvik::RecordHeader* header) override;
  plat::HRESULT CopyFrom(tarvik::ICatalogRecord* source, plat::DWORD flags) override;

  // ICatalogRecordText
  plat::HRESULT GetFieldUtf8(plat::DWORD code, plat::LONG index, const char** text, plat::ULONG* size) override;
  plat::HRESULT GetFieldInt(plat::DWORD code, plat::LONG index, plat::LONG* value) override;
  plat::HRESULT SetFieldUtf8(plat::DWORD code, plat::LONG index, const char* text, plat::ULONG size) override;
  plat::HRESULT SetFieldInt(plat::DWORD code, plat::LONG index, plat::LONG value) override;

 private:
  ~CRecordJournal() override;

  struct Note {
    plat::DWORD code = 0;
    plat::LONG index = 0;
    plat::Variant before;  // VT_EMPTY when the field had no value
    plat::Variant now;
    bool written = false;  // `now` holds what was written last (else `before` is the value)
    bool deleted = false;
  };

  // A picture written through a sheet's journal: the forms it reaches (kPictureFile, the covers
  // folder's file; kPictureStream, the record's own copy) and the bytes, or a removal.
  struct HeldPicture {
    std::u16string name;
    plat::DWORD forms = 0;
    bool removed = false;
    std::vector<plat::BYTE> bytes;
  };
  static constexpr plat::DWORD kPictureFile = 1;
  static constexpr plat::DWORD kPictureStream = 4;

  plat::HRESULT Restore(plat::DWORD code, plat::LONG index, const plat::Variant& value, bool deleted);
  void Hold(HeldPicture picture);
  plat::HRESULT ApplyPicturesTo(tarvik::ICatalogRecord* target) const;
  // The held picture a read finds in the form it looks at first: nullptr when the catalog's is
  // read (the journal holds nothing of that form), else the bytes, empty when it was removed.
  const std::vector<plat::BYTE>* HeldFor(const std::u16string& name, plat::DWORD form, bool* removed) const;
  Note& NoteFor(plat::DWORD code, plat::LONG index);
  bool Changed(const Note& note) const;
  // Counts one change when the field's value is to become `value` (nothing for a delete).
  void CountChange(const Note& note, const plat::Variant* value);
  plat::HRESULT Written(plat::DWORD code, plat::LONG index, plat::Variant value);

  plat::ComPtr<tarvik::ICatalogRecord> record_;
  Findable findable_;
  Pictures pictures_;
  std::vector<Note> notes_;
  std::map<std::pair<plat::DWORD, plat::LONG>, std::size_t> byField_;
  std::vector<HeldPicture> held_;  // in the order written; each form of a name once
  std::string textScratch_;  // GetFieldUtf8's text for a record without the direct readers
  std::shared_ptr<std::uint64_t> changes_;
};

struct CRecordJournal::Snapshot {
  std::vector<Note> notes;
  std::map<std::pair<plat::DWORD, plat::LONG>, std::size_t> byField;
  std::vector<HeldPicture> held;
};

}  // namespace vlmapi
