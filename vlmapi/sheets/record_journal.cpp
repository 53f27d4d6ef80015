/*
 * Stands in front of a catalog record and remembers what is done to it. Field writes go straight
 * to the record, after a note has taken the value from before; pictures are either written through
 * or held back until Save or ApplyTo. The notes tell whether anything really changed, carry the
 * net changes to another record and let the fields be rolled back to a mark. notes_ and byField_
 * belong together, as the map stores positions in the list, so they are copied, restored and
 * cleared as a pair.
 */
#include "sheets/record_journal.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "plat/guard.h"
#include "plat/storage/storage_types.h"

namespace vlmapi {

namespace {

constexpr plat::VARTYPE kBytes = plat::VT_ARRAY | plat::VT_UI1;

// No value, an empty text or no bytes. A number is a value, 0 as well: a field that the reader
// takes as 1 when it is missing is changed by a 0.
bool IsNothing(const plat::VARIANT& v) {
  if (v.vt == plat::VT_EMPTY) return true;
  if (v.vt == plat::VT_BSTR) return plat::SysStringLen(v.bstrVal) == 0;
  if (v.vt == kBytes) return plat::Variant(v).Bytes().empty();
  return false;
}

// Compares by length and content, so embedded zeros count. An absent and an empty text both have
// length 0 and are equal, and memcmp is not reached for them.
bool SameText(plat::BSTR a, plat::BSTR b) {
  const plat::UINT n = plat::SysStringLen(a);
  return n == plat::SysStringLen(b) && (n == 0 || std::memcmp(a, b, n * sizeof(plat::WCHAR)) == 0);
}

// Whether a field written back holds what it held: the same value, the same value in the other of
// text and number, or an empty text where there was none (a page shows a missing text as empty
// and hands that back).
bool SameValue(const plat::Variant& before, const plat::Variant& now) {
  // Nothing equals only nothing; a field going from empty text to the number 0 has changed.
  if (IsNothing(before) || IsNothing(now)) return IsNothing(before) && IsNothing(now);
  if (before.vt == now.vt) {
    switch (now.vt) {
      case plat::VT_I4: return before.lVal == now.lVal;
      case plat::VT_BSTR: return SameText(before.bstrVal, now.bstrVal);
      case kBytes: return before.Bytes() == now.Bytes();
      // Values of other types count as different even when equal, so they are carried over rather
      // than lost.
      default: return false;
    }
  }
  if (before.vt == kBytes || now.vt == kBytes) return false;
  // The old value is converted to the new one's type, so the test has a direction: an old text
  // "05" equals a new number 5, but an old number 5 becomes "5" and differs from a new text "05".
  plat::Variant converted(before);
  if (plat::FAILED(converted.ChangeType(now.vt))) return false;
  // The types now match, so this call goes no deeper.
  return SameValue(converted, now);
}

}  // namespace

CRecordJournal::CRecordJournal(plat::ComPtr<tarvik::ICatalogRecord> record, Findable findable, Pictures pictures)
    : record_(std::move(record)), findable_(findable), pictures_(pictures) {}

CRecordJournal::~CRecordJournal() = default;

// The returned pointer is borrowed: it must not be released and is good only while the caller
// keeps its record.
CRecordJournal* CRecordJournal::Of(tarvik::ICatalogRecord* record) {
  if (!record) return nullptr;
  void* found = nullptr;
  if (plat::FAILED(record->QueryInterface(kIid, &found)) || !found) return nullptr;
  // Correct only because QueryInterface stores a CRecordJournal pointer for this id, not one of
  // its interface bases.
  auto* journal = static_cast<CRecordJournal*>(found);
  // The caller's record holds the journal alive.
  journal->Release();
  return journal;
}

// The journal's own interfaces come before the record's, or callers asking for one would get the
// bare record and write past the notes. A journal that is not findable passes on a question for
// kIid it does not answer itself, so a journal further in may reply.
plat::HRESULT CRecordJournal::QueryInterface(plat::REFIID iid, void** object) {
  if (!object) return plat::E_POINTER;
  if (iid == kIid && findable_ == Findable::kYes) {
    *object = this;
    AddRef();
    return plat::S_OK;
  }
  const plat::HRESULT own = ComObject::QueryInterface(iid, object);
  if (own == plat::S_OK || !record_) return own;
  // What the journal does not write through (the values by public number, the engine's own
  // object) is the record's to answer.
  return record_->QueryInterface(iid, object);
}

// ---- notes ---------------------------------------------------------------------------------------

CRecordJournal::Note& CRecordJournal::NoteFor(plat::DWORD code, plat::LONG index) {
  // One note is kept for each code and index, and only the first call reads the record. It must
  // therefore run before the write. The reference returned is good until another note is added, as
  // the list may then move.
  const auto key = std::make_pair(code, index);
  const auto found = byField_.find(key);
  if (found != byField_.end()) return notes_[found->second];
  Note note;
  note.code = code;
  note.index = index;
  // The value the record gave before the sheet wrote it; a field without one stays empty.
  if (record_ && plat::FAILED(record_->GetField(code, index, &note.before))) note.before.Clear();
  // The size before the push is the position the new note is about to get.
  byField_.emplace(key, notes_.size());
  notes_.push_back(std::move(note));
  return notes_.back();
}

bool CRecordJournal::Changed(const Note& note) const {
  // Deleting a field that held nothing is no change. This test comes first because a note can be
  // both written and deleted.
  if (note.deleted) return !IsNothing(note.before);
  // A note whose write the record refused changed nothing.
  return note.written && !SameValue(note.before, note.now);
}

bool CRecordJournal::HasChanges() const {
  // A held picture counts as a change without being compared with the record's own.
  if (!held_.empty()) return true;
  for (const Note& note : notes_)
    if (Changed(note)) return true;
  return false;
}

// Sends each changed field once, with its last value, in the order the fields were first written;
// pictures follow. A field set from 5 to 6 and back to 5 is not sent.
plat::HRESULT CRecordJournal::ApplyTo(tarvik::ICatalogRecord* target) const {
  if (!target) return plat::E_POINTER;
  for (const Note& note : notes_) {
    if (!Changed(note)) continue;
    const plat::HRESULT hr =
        note.deleted ? target->DeleteField(note.code, note.index) : target->SetField(note.code, note.index, &note.now);
    // Stops at the first failure; what was applied before it stays in the target.
    if (plat::FAILED(hr)) return hr;
  }
  return ApplyPicturesTo(target);
}

// Drops the memory only. Values already written to the record stay there, and the next write to a
// field takes a new value from before.
void CRecordJournal::Forget() {
  notes_.clear();
  byField_.clear();
  held_.clear();
}

// ---- held pictures -------------------------------------------------------------------------------

// A later write of a form replaces what an earlier one held for it.
void CRecordJournal::Hold(HeldPicture picture) {
  // Takes the newly held forms away from earlier entries of that name, so that each form of a name
  // is held at most once. After a removal of both forms, writing the stream leaves the earlier
  // entry with the file alone.
  for (HeldPicture& earlier : held_)
    if (earlier.name == picture.name) earlier.forms &= ~picture.forms;
  std::erase_if(held_, [](const HeldPicture& p) { return p.forms == 0; });
  // Always added at the end, since ApplyPicturesTo replays the entries in this order.
  held_.push_back(std::move(picture));
}

plat::HRESULT CRecordJournal::ApplyPicturesTo(tarvik::ICatalogRecord* target) const {
  // A picture the catalog keeps in the record because its covers folder cannot exist (S_FALSE) is
  // the record's copy: what was written after it for the record's copy of that name (a thumbnail,
  // the removal of an older copy) was meant for a record beside a file, and is not carried.
  std::vector<std::u16string> keptInRecord;
  for (const HeldPicture& p : held_) {
    const plat::WCHAR* name = p.name.c_str();
    if (p.forms == kPictureStream && std::find(keptInRecord.begin(), keptInRecord.end(), p.name) != keptInRecord.end())
      continue;
    plat::HRESULT hr;
    if (p.removed) {
      // A removal of both forms is passed as flags 0, the way DeletePicture here takes it too.
      hr = target->DeletePicture(name, p.forms == (kPictureFile | kPictureStream) ? 0 : p.forms);
    } else {
      hr = target->SetPicture(name, p.forms == kPictureFile ? kPictureFile : 0, p.bytes.data(),
                              static_cast<plat::ULONG>(p.bytes.size()));
      if (hr == plat::S_FALSE && p.forms == kPictureFile) keptInRecord.push_back(p.name);
    }
    if (plat::FAILED(hr)) return hr;
  }
  return plat::S_OK;
}

const std::vector<plat::BYTE>* CRecordJournal::HeldFor(const std::u16string& name, plat::DWORD form,
                                                       bool* removed) const {
  // Returns null when nothing is held for the form, and leaves `removed` alone then. An entry
  // without bytes counts as a removal. The pointer reaches into held_ and is good only until that
  // list changes.
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    if (it->name != name || !(it->forms & form)) continue;
    *removed = it->removed || it->bytes.empty();
    return &it->bytes;
  }
  return nullptr;
}

// The notes hold the old record's values, so they cannot be kept for a new one.
void CRecordJournal::Rebase(plat::ComPtr<tarvik::ICatalogRecord> record) {
  record_ = std::move(record);
  Forget();
}

std::shared_ptr<const CRecordJournal::Snapshot> CRecordJournal::Mark() const {
  // A full copy, independent of later writes; positions in its byField lead into its own notes.
  return std::make_shared<const Snapshot>(Snapshot{notes_, byField_, held_});
}

plat::HRESULT CRecordJournal::Restore(plat::DWORD code, plat::LONG index, const plat::Variant& value, bool deleted) {
  // An empty value stands for a field that was not there, so going back to it means deleting.
  // S_FALSE from that counts as success.
  if (deleted || value.vt == plat::VT_EMPTY) {
    const plat::HRESULT hr = record_->DeleteField(code, index);
    return hr == plat::S_FALSE ? plat::S_OK : hr;
  }
  return record_->SetField(code, index, &value);
}

plat::HRESULT CRecordJournal::RollBackTo(const Snapshot& mark) {
  if (!record_) return plat::E_UNEXPECTED;
  plat::HRESULT result = plat::S_OK;
  // Restore writes to the record itself and not through SetField, so no notes are added while this
  // loop walks the list.
  for (const Note& note : notes_) {
    const auto kept = mark.byField.find({note.code, note.index});
    plat::HRESULT hr = plat::S_OK;
    if (kept == mark.byField.end()) {
      // First written after the mark: back to what the record held before.
      hr = Restore(note.code, note.index, note.before, false);
    } else {
      // The position belongs to the mark's list, not to the current one.
      const Note& then = mark.notes[kept->second];
      hr = Restore(note.code, note.index, then.now, then.deleted);
    }
    // The first failure is the one reported, but the remaining fields are still written back.
    if (plat::FAILED(hr) && plat::SUCCEEDED(result)) result = hr;
  }
  // The journal takes on the mark's state even when a field could not be restored. Held pictures
  // need only this assignment, with no write to the record.
  notes_ = mark.notes;
  byField_ = mark.byField;
  held_ = mark.held;
  return result;
}

// Counts each write that alters the current value, unlike HasChanges, which compares with the
// start: 5 to 6 and back to 5 adds two here and leaves no change there. Must be called before the
// note is updated.
void CRecordJournal::CountChange(const Note& note, const plat::Variant* value) {
  if (!changes_) return;
  static const plat::Variant kNothing;
  // After a deletion `now` is empty, which is right for the comparison. A note whose write was
  // refused still has its first value as the current one.
  const plat::Variant& held = note.written || note.deleted ? note.now : note.before;
  if (!SameValue(held, value ? *value : kNothing)) ++*changes_;
}

plat::HRESULT CRecordJournal::Written(plat::DWORD code, plat::LONG index, plat::Variant value) {
  Note& note = NoteFor(code, index);
  CountChange(note, &value);
  note.now = std::move(value);
  note.written = true;
  // A write after a deletion brings the field back, so ApplyTo must set it, not delete it.
  note.deleted = false;
  return plat::S_OK;
}

// ---- ICatalogRecord ------------------------------------------------------------------------------

plat::HRESULT CRecordJournal::SetField(plat::DWORD code, plat::LONG index, const plat::VARIANT* value) {
  if (!record_) return plat::E_UNEXPECTED;
  // Without a value there is nothing to note; the record decides what to answer.
  if (!value) return record_->SetField(code, index, value);
  return plat::Guarded(plat::E_OUTOFMEMORY, plat::E_FAIL, [&]() -> plat::HRESULT {
    NoteFor(code, index);  // the value before, read before the write
    const plat::HRESULT hr = record_->SetField(code, index, value);
    if (plat::FAILED(hr)) return hr;
    Written(code, index, plat::Variant(*value));
    // Returns the record's own success code, which may be other than S_OK.
    return hr;
  });
}

plat::HRESULT CRecordJournal::DeleteField(plat::DWORD code, plat::LONG index) {
  if (!record_) return plat::E_UNEXPECTED;
  return plat::Guarded(plat::E_OUTOFMEMORY, plat::E_FAIL, [&]() -> plat::HRESULT {
    Note& note = NoteFor(code, index);
    const plat::HRESULT hr = record_->DeleteField(code, index);
    if (plat::FAILED(hr)) return hr;
    // Has to come before the note is cleared, as it compares with the value held until now.
    CountChange(note, nullptr);
    note.now.Clear();
    note.deleted = true;
    return hr;
  });
}

plat::HRESULT CRecordJournal::GetField(plat::DWORD code, plat::LONG index, plat::VARIANT* out) {
  // Needs no look at the notes, since field writes have already reached the record. Held pictures
  // have not, which is why GetPicture differs.
  return record_ ? record_->GetField(code, index, out) : plat::E_UNEXPECTED;
}

plat::HRESULT CRecordJournal::ListCodes(plat::ULONG capacity, plat::ULONG* count, plat::DWORD* codes) {
  return record_ ? record_->ListCodes(capacity, count, codes) : plat::E_UNEXPECTED;
}

plat::HRESULT CRecordJournal::SetPicture(const plat::WCHAR* name, plat::DWORD flags, const plat::BYTE* bytes,
                                         plat::ULONG size) {
  if (!record_) return plat::E_UNEXPECTED;
  if (pictures_ == Pictures::kWrittenThrough) return record_->SetPicture(name, flags, bytes, size);
  // Checked here because a held picture does not reach the record yet, so a bad call would
  // otherwise fail only when the pictures are applied.
  if (!name || !*name || (!bytes && size > 0)) return plat::E_INVALIDARG;
  return plat::Guarded(plat::E_OUTOFMEMORY, plat::E_FAIL, [&]() -> plat::HRESULT {
    // Every flag value without the file bit is held as the record's own copy.
    Hold({name, (flags & kPictureFile) ? kPictureFile : kPictureStream, false,
          std::vector<plat::BYTE>(bytes, bytes + size)});
    return plat::S_OK;
  });
}

plat::HRESULT CRecordJournal::GetPicture(const plat::WCHAR* name, plat::DWORD flags, plat::ULONG* size,
                                         plat::BYTE** bytes) {
  if (!record_) return plat::E_UNEXPECTED;
  // With nothing held, or without a name or size to work on, the record answers alone.
  if (held_.empty() || !name || !size) return record_->GetPicture(name, flags, size, bytes);
  // The form the catalog reads first, then the other, as it reads them.
  const plat::DWORD order[] = {flags == 2 ? kPictureFile : kPictureStream, flags == 2 ? kPictureStream : kPictureFile};
  for (const plat::DWORD form : order) {
    bool removed = false;
    const std::vector<plat::BYTE>* held = HeldFor(name, form, &removed);
    if (!held) return record_->GetPicture(name, flags, size, bytes);
    // A removed form is passed over, and the other form gets its turn.
    if (removed) continue;
    // A caller without a bytes pointer gets the size only. Otherwise the block comes from
    // CoTaskMemAlloc, and the caller has to free it with CoTaskMemFree.
    if (bytes) {
      *bytes = static_cast<plat::BYTE*>(plat::CoTaskMemAlloc(held->size()));
      if (!*bytes) return plat::E_OUTOFMEMORY;
      std::memcpy(*bytes, held->data(), held->size());
    }
    *size = static_cast<plat::ULONG>(held->size());
    return plat::S_OK;
  }
  // Reached only when both forms are held as removed, so the record, which may still have the
  // picture, must not be asked.
  if (bytes) *bytes = nullptr;
  *size = 0;
  return plat::STG_E_FILENOTFOUND;
}

plat::HRESULT CRecordJournal::DeletePicture(const plat::WCHAR* name, plat::DWORD flags) {
  if (!record_) return plat::E_UNEXPECTED;
  if (pictures_ == Pictures::kWrittenThrough) return record_->DeletePicture(name, flags);
  // Unknown bits are refused, because Hold would keep them as forms that no later write could
  // replace.
  if (!name || !*name || (flags & ~(kPictureFile | kPictureStream))) return plat::E_INVALIDARG;
  return plat::Guarded(plat::E_OUTOFMEMORY, plat::E_FAIL, [&]() -> plat::HRESULT {
    Hold({name, flags == 0 ? kPictureFile | kPictureStream : flags, true, {}});
    return plat::S_OK;
  });
}

plat::HRESULT CRecordJournal::Save() {
  if (!record_) return plat::E_UNEXPECTED;
  // Saved as the record it stands in front of: the pictures held go with it.
  const plat::HRESULT hr = ApplyPicturesTo(record_.Get());
  // The record is not saved when a picture fails. Notes and held pictures stay after a successful
  // save as well; Forget or Rebase clears them.
  return plat::FAILED(hr) ? hr : record_->Save();
}

plat::HRESULT CRecordJournal::GetHeader(tarvik::RecordHeader* header) {
  return record_ ? record_->GetHeader(header) : plat::E_UNEXPECTED;
}

plat::HRESULT CRecordJournal::SetHeader(const tarvik::RecordHeader* header) {
  return record_ ? record_->SetHeader(header) : plat::E_UNEXPECTED;
}

// Not offered: fields changed by a wholesale copy would have no notes.
plat::HRESULT CRecordJournal::CopyFrom(tarvik::ICatalogRecord*, plat::DWORD) { return plat::E_NOTIMPL; }

// ---- ICatalogRecordText --------------------------------------------------------------------------

// A record without the direct readers is read through GetField, converted as a caller of
// GetField converts.
plat::HRESULT CRecordJournal::GetFieldUtf8(plat::DWORD code, plat::LONG index, const char** text, plat::ULONG* size) {
  if (!text || !size) return plat::E_POINTER;
  *text = "";
  *size = 0;
  if (!record_) return plat::E_UNEXPECTED;
  // Read directly where the record can, which spares a conversion through a variant.
  plat::ComPtr<tarvik::ICatalogRecordText> direct;
  if (plat::SUCCEEDED(record_->QueryInterface(tarvik::IID_ICatalogRecordText, direct.ReleaseAndGetVoidAddressOf())) &&
      direct)
    return direct->GetFieldUtf8(code, index, text, size);
  return plat::Guarded(plat::E_OUTOFMEMORY, plat::E_FAIL, [&]() -> plat::HRESULT {
    plat::Variant value;
    const plat::HRESULT hr = record_->GetField(code, index, &value);
    if (plat::FAILED(hr)) return hr;
    // A value that has no text form gives S_FALSE, with the empty text and size 0 set above.
    if (value.vt != plat::VT_BSTR && plat::FAILED(value.ChangeType(plat::VT_BSTR))) return plat::S_FALSE;
    // The text belongs to the journal, and the next read that comes this way overwrites it, so
    // callers must copy what they want to keep.
    textScratch_ = value.ToUtf8();
    *text = textScratch_.c_str();
    *size = static_cast<plat::ULONG>(textScratch_.size());
    return plat::S_OK;
  });
}

plat::HRESULT CRecordJournal::GetFieldInt(plat::DWORD code, plat::LONG index, plat::LONG* value) {
  if (!value) return plat::E_POINTER;
  *value = 0;
  if (!record_) return plat::E_UNEXPECTED;
  plat::ComPtr<tarvik::ICatalogRecordText> direct;
  if (plat::SUCCEEDED(record_->QueryInterface(tarvik::IID_ICatalogRecordText, direct.ReleaseAndGetVoidAddressOf())) &&
      direct)
    return direct->GetFieldInt(code, index, value);
  return plat::Guarded(plat::E_OUTOFMEMORY, plat::E_FAIL, [&]() -> plat::HRESULT {
    plat::Variant read;
    const plat::HRESULT hr = record_->GetField(code, index, &read);
    if (plat::FAILED(hr)) return hr;
    // A value that is no number gives S_FALSE and 0, so a caller can tell it from a stored 0,
    // which gives S_OK.
    if (read.vt != plat::VT_I4 && plat::FAILED(read.ChangeType(plat::VT_I4))) return plat::S_FALSE;
    *value = read.lVal;
    return plat::S_OK;
  });
}

plat::HRESULT CRecordJournal::SetFieldUtf8(plat::DWORD code, plat::LONG index, const char* text, plat::ULONG size) {
  if (!text && size != 0) return plat::E_POINTER;
  return plat::Guarded(plat::E_OUTOFMEMORY, plat::E_FAIL, [&]() -> plat::HRESULT {
    // The size decides the length, so the text needs no terminator. Null with size 0 writes an
    // empty text.
    const plat::Variant value(std::string_view(text ? text : "", size));
    return SetField(code, index, &value);
  });
}

plat::HRESULT CRecordJournal::SetFieldInt(plat::DWORD code, plat::LONG index, plat::LONG value) {
  const plat::Variant number(value);
  // Goes through SetField, as the text form above does, so that the write is noted and counted.
  return SetField(code, index, &number);
}

}  // namespace vlmapi
