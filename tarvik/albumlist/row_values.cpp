// Row values of the album list, read from catalog records.
#include "albumlist/row_values.h"

#include <QString>
#include <algorithm>
#include <array>

#include "albumlist/column_table.h"
#include "engine/catalog_record.h"
#include "engine/field_codes.h"
#include "engine/record_code_sets.h"
#include "engine/record_fields_view.h"
#include "engine/tk_database.h"
#include "plat/com/variant.h"
#include "plat/text/text.h"
#include "views/catalog_request.h"
#include "views/field_values.h"
#include "vlmimg/jpeg_codec.h"

namespace tarvik {
namespace {

constexpr char16_t kCoverPicture[] = u"cover";
constexpr plat::DWORD kPictureCoversFolderFirst = 2;

// Reads at index 0, where the disc's own values stand; tracks count from 1.
std::string DiscText(const CFieldReader& record, std::uint32_t code) {
  std::string text;
  record.GetText(text, code, 0, "");
  return text;
}

// Goes through QString because a bytewise lowering would leave non-ASCII UTF-8 letters alone, and
// names differing only in the case of such a letter would not match.
std::string ToLower(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

// "incollection" counts as set unless a record says otherwise.
int DefaultNumber(std::uint32_t code) { return code == kFieldInCollection ? 1 : 0; }

// The value a query term compares against: a failed read, empty text or the number 0 is no value.
plat::Variant ReadTermValue(ICatalogRecord* record, std::uint32_t code, int index) {
  plat::Variant value;
  if (plat::FAILED(record->GetField(code, index, &value))) return plat::Variant();
  // Folding these cases into VT_EMPTY lets TrackMatchesTerm recognise a missing value with one
  // check of vt.
  if ((value.vt == plat::VT_BSTR && (value.bstrVal == nullptr || value.bstrVal[0] == 0)) ||
      (value.vt == plat::VT_I4 && value.lVal == 0) || value.vt == plat::VT_NULL)
    return plat::Variant();
  return value;
}

// The type is tested first because bstrVal shares its storage with the other members of the
// variant and means nothing under another vt.
bool IsNonEmptyText(const plat::VARIANT& value) {
  return value.vt == plat::VT_BSTR && value.bstrVal != nullptr && value.bstrVal[0] != 0;
}

// The last term of the request that filters this column, or null.
const CatalogRequestTerm* FindTermForColumn(const CatalogRequest& request, int column) {
  const std::uint32_t code = ListColumn(column).code;
  const CatalogRequestTerm* found = nullptr;
  for (const CatalogRequestTerm& term : request.terms) {
    // A term on a sort name belongs to the visible artist or composer column, although its code
    // differs from the column's own.
    if (term.fieldCode == code || (term.fieldCode == kFieldArtistSort && column == kColumnArtist) ||
        (term.fieldCode == kFieldComposerSort && column == kColumnComposer))
      found = &term;
  }
  return found;
}

// LoadTrackRowValues does not test terms on these codes, so a page filtered by genre, for example,
// loses no track through that term.
bool IsUnfilteredCode(std::uint32_t code) {
  return code == kFieldModDate || code == kFieldFormat || code == kFieldGenre || code == kFieldDateAdded;
}

// Whether track t matches the term that filters column c.
bool TrackMatchesTerm(ICatalogDatabase* database, ICatalogRecord* record, const CatalogRequestTerm& term, int column,
                      int t) {
  const bool sortTerm = term.fieldCode == kFieldArtistSort || term.fieldCode == kFieldComposerSort;
  // A track column is compared by the track's own value, a disc column by the value at index 0,
  // which is the same for all tracks of the record.
  plat::Variant value = ReadTermValue(record, term.fieldCode, ListColumn(column).IsTrackValue() ? t : 0);
  // Becomes true when track and disc carry the same sort name, or when neither has one. It decides
  // further down whether the disc's artist list may speak for this track.
  bool sameAsDisc = false;
  if (sortTerm) {
    plat::Variant disc = ReadTermValue(record, term.fieldCode, 0);
    if (IsNonEmptyText(disc))
      sameAsDisc = IsNonEmptyText(value) && std::u16string_view(disc.bstrVal) == std::u16string_view(value.bstrVal);
    else
      sameAsDisc = value.vt == plat::VT_EMPTY;
    // The track inherits the disc's sort name only after sameAsDisc is settled; done earlier, an
    // inherited name would pass for one of the track's own.
    if (value.vt == plat::VT_EMPTY) value = disc;
  }
  // An overview term names only a sort initial, held as a character number: number 75 matches
  // values whose initial is 'K'. The term's text plays no part here.
  if (term.flags & kTermOverview) {
    plat::WCHAR initial = 0;
    if (plat::FAILED(database->GetSortInitial(&value, &initial))) return false;
    return static_cast<int>(initial) == term.number;
  }
  std::string text;
  VariantToFieldText(term.fieldCode, value, &text);
  int order = 1;
  // Equality is left to the database's comparison rather than a byte compare, so the filter
  // follows the catalog's rules. A failed comparison counts as no match.
  if (plat::SUCCEEDED(database->CompareA(text.c_str(), term.text.c_str(), 0, &order)) && order == 0) return true;
  if (term.fieldCode != kFieldArtistSort) return false;
  // The sort artist differs, but the track may still credit an artist of that sort name.
  CFieldReader reader(record);
  std::string list;
  reader.GetText(list, kFieldArtistList, t, "");
  // The disc's list stands in only for a track that shares the disc's sort name or its lack of
  // one. Otherwise a track by somebody else would be kept because of the disc's credits.
  if (list.empty() && sameAsDisc) reader.GetText(list, kFieldArtistList, 0, "");
  if (list.empty()) return false;
  // ArtistListMatches lowers the list's names but not the term, so the term has to be lowered
  // here.
  return ArtistListMatches(database, ToLower(term.text), list, kFieldArtistSort) != plat::FALSE;
}

// Loads the side-start flags of a record into the cache the caller passes from row to row, so the
// tracks of one disc share a single pass over the fields.
void FillSideStarts(ICatalogRecord* record, TrackSideCache& sides) {
  RecordHeader header{};
  const std::uint32_t id = plat::SUCCEEDED(record->GetHeader(&header)) ? header.id : 0;
  // Id 0 means the header could not be read and identifies no record, so it never counts as a hit.
  // A hit is judged by id alone: if the record changes under the same id, `valid` must be cleared
  // to read the flags again.
  if (sides.valid && sides.recordId == id && id != 0) return;
  CFieldReader reader(record);
  const int count = ReadTrackCount(reader);
  sides.sideStarts.assign(static_cast<std::size_t>(count), false);
  // Tracks count from 1 and the vector from 0, hence n - 1; TrackPositionValue relies on the same
  // shift.
  for (int n = 1; n <= count; ++n) sides.sideStarts[static_cast<std::size_t>(n - 1)] = reader.GetInt(kFieldSideStart, n, 0) != 0;
  sides.recordId = id;
  sides.valid = true;
}

}  // namespace

std::string GetDiscText(const CFieldReader& record, std::uint32_t code) {
  switch (code) {
    case kFieldComposer:
      // The flag wins over any composer name stored on the disc; the artist case below works the
      // same way.
      if (record.GetInt(kFieldVariousComposers, 0, 0) != 0) return LoadPageString(kStrVariousComposers);
      return DiscText(record, code);
    case kFieldArtist:
      if (record.GetInt(kFieldVariousArtists, 0, 0) != 0) return LoadPageString(kStrVariousArtists);
      return DiscText(record, code);
    case kFieldFormat: {
      std::string format = DiscText(record, code);
      return format.empty() ? std::string("CD") : format;
    }
    case kFieldGenre: {
      std::string genre = DiscText(record, code);
      const std::string second = DiscText(record, kFieldGenre2);
      if (second.empty()) return genre;
      // "Rock" and "Pop" give "Rock; Pop"; a second genre alone stands without the separator.
      return genre.empty() ? second : genre + "; " + second;
    }
    default:
      return DiscText(record, code);
  }
}

std::string FirstLineOf(std::string_view text) {
  const std::size_t cut = text.find_first_of("\r\n");
  if (cut == std::string_view::npos) return std::string(text);
  std::string line(text.substr(0, cut));
  // Line breaks at the end are not a further line: "One\r\n" gives "One", while "One\r\nTwo" gives
  // "One ...".
  if (text.find_first_not_of("\r\n", cut) != std::string_view::npos) line += " ...";
  return line;
}

namespace {

// A field code with its read traits (codesets::Traits), looked up once instead of at every read of
// every row.
struct KnownCode {
  std::uint32_t code;
  std::uint32_t traits;
};
// Being constexpr, it lets the fixed codes below be stored as compile-time constants, with no
// lookup of traits at run time.
constexpr KnownCode Known(std::uint32_t code) { return KnownCode{code, codesets::Traits(code)}; }

// The codes of a column, by column index.
const std::array<KnownCode, kListColumnCount>& ColumnCodes() {
  // Built on the first call and only read afterwards; the language guarantees that a local static
  // is initialised once even if threads meet here.
  static const std::array<KnownCode, kListColumnCount> codes = [] {
    std::array<KnownCode, kListColumnCount> known{};
    for (int c = 0; c < kListColumnCount; ++c) known[static_cast<std::size_t>(c)] = Known(ListColumn(c).code);
    return known;
  }();
  return codes;
}

// AlbumTimeSeconds over any reads that answer Int as CFieldReader::GetInt does.
template <typename Fields>
int AlbumTimeOf(Fields&& fields) {
  static constexpr KnownCode kTrackCount = Known(kFieldTrackCount);
  static constexpr KnownCode kTrackTime = Known(kFieldTrackTime);
  // The track count as ReadTrackCount clamps it.
  const int count = std::clamp(fields.Int(kTrackCount, 0, 0), 0, static_cast<int>(kMaxTrackNumber));
  // Summed in 64 bits, since the lengths of many tracks together may exceed an int.
  std::int64_t frames = 0;
  for (int t = 1; t <= count; ++t) {
    const int length = fields.Int(kTrackTime, t, 0);
    // One track without a length makes the whole time unknown; a partial sum would look like a
    // real but too short disc.
    if (length == 0 || length == -1) return 0;
    frames += length;
  }
  // Divided once at the end so that fractions of a second add up: three tracks of 100 frames give
  // 300 / 75 = 4 seconds, where dividing each track first would give 3.
  return static_cast<int>(frames / kTrackFramesPerSecond);
}

// Gives a CFieldReader the Int call AlbumTimeOf expects, passing on the code and dropping the
// traits. It keeps only a reference, so the reader must outlive it.
struct ReaderInts {
  const CFieldReader& reader;
  int Int(KnownCode code, int index, int defaultValue) const { return reader.GetInt(code.code, index, defaultValue); }
};

}  // namespace

int AlbumTimeSeconds(const CFieldReader& record) { return AlbumTimeOf(ReaderInts{record}); }

int CoverSizeValue(ICatalogRecord* record) {
  plat::ULONG size = 0;
  plat::BYTE* bytes = nullptr;
  if (plat::FAILED(record->GetPicture(kCoverPicture, kPictureCoversFolderFirst, &size, &bytes)) || bytes == nullptr) return 0;
  int width = 0, height = 0;
  const plat::BOOL jpeg = vlmimg::GetJpegSize(bytes, size, &width, &height);
  // Freed before the result is looked at, so the returns below need no cleanup of their own.
  plat::CoTaskMemFree(bytes);
  if (!jpeg || width <= 0 || height <= 0) return 0;
  // Width fills the high half and height the low 16 bits, so values order by width first: 600 x
  // 300 gives 600 * 65536 + 300 = 39321900. The product is unsigned because a width of 32768 or
  // more would overflow an int.
  return static_cast<int>(static_cast<std::uint32_t>(width) * 65536u + static_cast<std::uint32_t>(height & 0xFFFF));
}

// Walks from track 1 to t, counting sides and restarting the position at each side start. With
// starts at tracks 1 and 3 of four, track 4 is the second on side 2: 2 * 65536 + 2 = 131074.
int TrackPositionValue(const std::vector<bool>& sideStarts, int t) {
  // Answers false outside the vector, so asking about the track after the last one is allowed.
  const auto starts = [&](int n) { return n >= 1 && n <= static_cast<int>(sideStarts.size()) && sideStarts[static_cast<std::size_t>(n - 1)]; };
  // Sides count only if the first track opens one; flags on later tracks alone leave plain
  // numbering.
  if (!starts(1)) return t;
  int side = 1;
  int position = 1;
  for (int n = 2; n <= t; ++n) {
    if (starts(n)) {
      ++side;
      position = 1;
    } else {
      ++position;
    }
  }
  if (position > 1) return side * 65536 + position;
  const bool last = t >= static_cast<int>(sideStarts.size());
  // Position 1 needs a look ahead: if track t is the last or the next one opens a side, t has its
  // side to itself. With starts at 1 and 2 of three tracks, track 1 gives 65536 and track 2 gives
  // 131073.
  return side * 65536 + ((last || starts(t + 1)) ? 0 : 1);
}

plat::BOOL ArtistListMatches(ICatalogDatabase* database, std::string_view lowerTerm, std::string_view list,
                             std::uint32_t code) {
  std::vector<std::string_view> pieces;
  // Running up to and including size() visits the piece after a final '|' as well; setting start
  // to end + 1 then ends the loop. An empty list yields one empty piece, which is skipped.
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find('|', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view piece = list.substr(start, end - start);
    start = end + 1;
    if (piece.empty() || piece.front() == '\t') continue;
    // Only the part before the tab is the name: "Ann\tpiano|Bob" leaves "Ann" and "Bob". The
    // pieces are views into `list`, not copies.
    pieces.push_back(piece.substr(0, piece.find('\t')));
  }
  const bool sortCode = code == kFieldArtistSort;
  for (std::string_view piece : pieces) {
    // Under the sort code the listed name itself proves nothing, so only the dictionary below can
    // match. Without a database that code therefore yields FALSE.
    if (!sortCode && ToLower(piece) == lowerTerm) return plat::TRUE;
    if (database == nullptr) continue;
    plat::DWORD count = 0;
    ArtistNameOut* names = nullptr;
    const std::u16string wide = plat::Utf8ToUtf16(piece);
    if (plat::FAILED(database->GetArtistNames(kFieldArtist, wide.c_str(), 0, &count, &names)) || names == nullptr) continue;
    bool match = false;
    for (plat::DWORD i = 0; i < count; ++i) {
      // Once a match is found the comparison stops but the loop runs on, because each name in the
      // array still has to be freed.
      if (!match && (!sortCode || (names[i].flags & 1)) && ToLower(plat::BstrToUtf8(names[i].name)) == lowerTerm)
        match = true;
      plat::SysFreeString(names[i].name);
    }
    plat::CoTaskMemFree(names);
    if (match) return plat::TRUE;
  }
  return plat::FALSE;
}

namespace {

// A walked record's reads for CFieldReader: the direct way over its bytes, else the record's own.
class WalkedRecordText final : public ICatalogRecordText {
  // Called on the object itself (never through the interface) they are not virtual calls.
 public:
  explicit WalkedRecordText(CWalkedRecord& record) : record_(record) {}
  // Hands out the object without counting a reference, so a pointer obtained here must not be kept
  // beyond the row's load.
  HRESULT QueryInterface(const plat::IID& iid, void** out) override {
    if (!out) return plat::E_POINTER;
    *out = iid == ICatalogRecordText::kIid || iid == plat::IUnknown::kIid ? this : nullptr;
    return *out ? plat::S_OK : plat::E_NOINTERFACE;
  }
  // Lives on the stack of one row's load: no count to keep.
  plat::ULONG AddRef() override { return 1; }
  plat::ULONG Release() override { return 1; }
  // The interface passes a bare code, so its traits are looked up on each call; Int and TextView
  // take a KnownCode and skip that.
  HRESULT GetFieldUtf8(plat::DWORD code, plat::LONG index, const char** text, plat::ULONG* size) override {
    return Utf8(Known(code), index, text, size);
  }
  HRESULT GetFieldInt(plat::DWORD code, plat::LONG index, plat::LONG* value) override {
    return IntOf(Known(code), index, value);
  }
  // CFieldReader::GetInt and GetTextView without the calls between, the code's traits known.
  int Int(KnownCode code, int index, int defaultValue) {
    plat::LONG value = 0;
    // Only S_OK counts as an answer; other success codes also yield the default.
    return IntOf(code, index, &value) == plat::S_OK ? value : defaultValue;
  }
  // The scratch string goes unused since the text stays where it lies. It is in the signature so
  // that FillAlbumRow can call this class and ReaderFields alike.
  std::string_view TextView(std::string&, KnownCode code, int index) {
    const char* text = nullptr;
    plat::ULONG size = 0;
    return Utf8(code, index, &text, &size) == plat::S_OK ? std::string_view(text, size) : std::string_view();
  }
  HRESULT SetFieldUtf8(plat::DWORD, plat::LONG, const char*, plat::ULONG) override { return plat::E_NOTIMPL; }
  HRESULT SetFieldInt(plat::DWORD, plat::LONG, plat::LONG) override { return plat::E_NOTIMPL; }

 private:
  HRESULT Utf8(KnownCode code, plat::LONG index, const char** text, plat::ULONG* size) {
    if (CRecordFieldsView* view = record_.Fields()) {
      std::string_view found;
      bool longWay = false;
      const HRESULT hr = view->GetFieldUtf8(code.code, code.traits, index, &found, &longWay);
      // longWay means the view leaves the answer to the record object. Otherwise its result is
      // final, failures included, and the record is not opened; a failed read still leaves a valid
      // empty text.
      if (!longWay) {
        *text = plat::SUCCEEDED(hr) && found.data() != nullptr ? found.data() : "";
        *size = plat::SUCCEEDED(hr) ? static_cast<plat::ULONG>(found.size()) : 0;
        return hr;
      }
    }
    return record_.Record()->GetFieldUtf8(code.code, index, text, size);
  }
  // Takes the same two steps as Utf8: the view first, and the record object if there is no view or
  // it asks for the long way.
  HRESULT IntOf(KnownCode code, plat::LONG index, plat::LONG* value) {
    if (CRecordFieldsView* view = record_.Fields()) {
      std::int32_t number = 0;
      bool longWay = false;
      const HRESULT hr = view->GetFieldInt(code.code, code.traits, index, &number, &longWay);
      if (!longWay) {
        *value = number;
        return hr;
      }
    }
    return record_.Record()->GetFieldInt(code.code, index, value);
  }
  CWalkedRecord& record_;
};

// A record's reads through its CFieldReader, for FillAlbumRow.
struct ReaderFields {
  const CFieldReader& reader;
  int Int(KnownCode code, int index, int defaultValue) const { return reader.GetInt(code.code, index, defaultValue); }
  std::string_view TextView(std::string& scratch, KnownCode code, int index) const {
    return reader.GetTextView(scratch, code.code, index);
  }
};

// Every requested column of an album row; `record` opens the record itself for what only it
// gives (the cover picture). `fields` answers as `reader` does, the frequent reads more directly.
template <typename Fields, typename OpenRecord>
void FillAlbumRow(ListItemStore& store, const CFieldReader& reader, Fields&& fields, OpenRecord record, ListItem& item) {
  static constexpr KnownCode kVariousArtists = Known(kFieldVariousArtists);
  static constexpr KnownCode kGenre = Known(kFieldGenre);
  static constexpr KnownCode kGenre2 = Known(kFieldGenre2);
  static constexpr KnownCode kTotalInSet = Known(kFieldTotalInSet);
  static constexpr KnownCode kNumInSet = Known(kFieldNumInSet);
  static constexpr KnownCode kMediaType = Known(kFieldMediaType);
  const std::array<KnownCode, kListColumnCount>& codes = ColumnCodes();
  item.Bind(store);
  std::string scratch;
  // Walks only the requested columns, so a value that is costly to get, such as the cover size,
  // costs nothing while its column is not asked for.
  for (const int c : store.RequestedColumns()) {
    const ListColumnDef& def = ListColumn(c);
    const KnownCode code = codes[static_cast<std::size_t>(c)];
    switch (def.kind) {
      case kColumnKindText:
        if (def.HasRowText()) item.FreeValue(c);
        // GetDiscText's texts, the plain ones taken where the record hands them out.
        if (def.code == kFieldComposer || (def.code == kFieldArtist && fields.Int(kVariousArtists, 0, 0) != 0)) {
          item.TakeText(store, c, GetDiscText(reader, def.code));
        } else if (def.code == kFieldGenre) {
          // The two genres joined by "; ", as GetDiscText joins them; the first is copied before the
          // second read may reuse its bytes.
          const std::string genre(fields.TextView(scratch, kGenre, 0));
          const std::string_view second = fields.TextView(scratch, kGenre2, 0);
          if (second.empty())
            item.SetText(store, c, genre);
          else
            item.TakeText(store, c, genre.empty() ? std::string(second) : genre + "; " + std::string(second));
        } else {
          // The view may point into the record's bytes or into scratch, so it is handed to the
          // item before another read can disturb it.
          const std::string_view text = fields.TextView(scratch, code, 0);
          item.SetText(store, c, def.code == kFieldFormat && text.empty() ? std::string_view("CD") : text);
        }
        break;
      case kColumnKindLongText:
        item.FreeValue(c);
        item.TakeText(store, c, FirstLineOf(DiscText(reader, def.code)));
        break;
      default:
        switch (c) {
          // Album rows pass -1 here, where track rows pass their 0-based track.
          case kColumnBitrate: item.SetValue(c, BitrateColumnValue(reader, -1)); break;
          case kColumnCoverSize: item.SetValue(c, CoverSizeValue(record())); break;
          case kColumnTrackPosition: item.SetValue(c, 0); break;
          case kColumnTrackTime: item.SetValue(c, AlbumTimeOf(fields)); break;
          case kColumnTrackSize: item.SetValue(c, fields.Int(code, 0, 0) / 1024); break;
          default: item.SetValue(c, fields.Int(code, 0, DefaultNumber(def.code))); break;
        }
    }
  }
  item.discCount = fields.Int(kTotalInSet, 0, 1);
  // A set of fewer than two discs is numbered 1 whatever number the record holds.
  item.discNumber = item.discCount < 2 ? 1 : fields.Int(kNumInSet, 0, 1);
  item.mediaType = fields.Int(kMediaType, 0, 0);
  // Assigned rather than or-ed in, so it replaces any other flags the item had, and done last,
  // once the values are in place.
  item.flags = kItemValuesLoaded;
}

}  // namespace

void LoadAlbumRowValues(ListItemStore& store, ICatalogRecord* record, ListItem& item) {
  const CFieldReader reader(record);
  FillAlbumRow(store, reader, ReaderFields{reader}, [record] { return record; }, item);
}

void LoadAlbumRowValues(ListItemStore& store, CWalkedRecord& record, ListItem& item) {
  WalkedRecordText text(record);
  // The same object serves twice: behind the interface for the reader, and directly as `fields`
  // for the frequent reads. It must stay alive until FillAlbumRow returns.
  FillAlbumRow(store, CFieldReader::OverText(&text, record.Id()), text,
               [&record]() -> ICatalogRecord* { return record.Record(); }, item);
}

void LoadTrackRowValues(ListItemStore& store, ICatalogDatabase* database, const CatalogRequest* request,
                        ICatalogRecord* record, int k, ListItem& item, plat::BOOL* keep, TrackSideCache& sides) {
  item.Bind(store);
  const CFieldReader reader(record);
  const int t = k + 1;
  bool kept = true;
  // Without terms or without a database no track is dropped and *keep becomes TRUE.
  const bool filter = request != nullptr && !request->terms.empty() && database != nullptr;
  // Unlike the album rows this visits all columns, because a term may filter a column that is not
  // requested.
  for (int c = 0; c < kListColumnCount; ++c) {
    const ListColumnDef& def = ListColumn(c);
    if (filter && !IsUnfilteredCode(def.code)) {
      if (const CatalogRequestTerm* term = FindTermForColumn(*request, c))
        kept = TrackMatchesTerm(database, record, *term, c, t) && kept;
    }
    if (!store.IsRequested(c)) continue;
    switch (def.kind) {
      case kColumnKindText: {
        item.FreeValue(c);
        std::string text;
        if (def.IsTrackValue()) {
          reader.GetText(text, def.code, t, "");
          // A track without an artist of its own shows the disc's text, which may be the
          // various-artists text.
          if (c == kColumnArtist && text.empty()) {
            text = GetDiscText(reader, kFieldArtist);
          } else if (c == kColumnComposer && text.empty() && reader.GetInt(kFieldVariousComposers, 0, 0) == 0) {
            text = GetDiscText(reader, kFieldComposer);
          } else if (c == kColumnSourceFile && !text.empty()) {
            text = GetDiscText(reader, kFieldPath) + "\\" + text;
          }
        } else {
          text = GetDiscText(reader, def.code);
        }
        item.SetText(store, c, text);
        break;
      }
      case kColumnKindLongText: {
        item.FreeValue(c);
        std::string text;
        reader.GetText(text, def.code, def.IsTrackValue() ? t : 0, "");
        item.TakeText(store, c, FirstLineOf(text));
        break;
      }
      default:
        switch (c) {
          case kColumnTrackCount: item.SetValue(c, 0); break;
          // Lengths are stored in frames: 13500 / 75 = 180 seconds. The remainder is dropped.
          case kColumnTrackTime: item.SetValue(c, reader.GetInt(def.code, t, 0) / kTrackFramesPerSecond); break;
          case kColumnTrackSize: item.SetValue(c, reader.GetInt(def.code, t, 0) / 1024); break;
          // Takes the 0-based k, unlike the field reads around it, which take t.
          case kColumnBitrate: item.SetValue(c, BitrateColumnValue(reader, k)); break;
          case kColumnCoverSize: item.SetValue(c, CoverSizeValue(record)); break;
          case kColumnTrackPosition:
            // Has to come first, as the position is computed from the flags this leaves in the
            // cache.
            FillSideStarts(record, sides);
            item.SetValue(c, TrackPositionValue(sides.sideStarts, t));
            break;
          default:
            item.SetValue(c, reader.GetInt(def.code, def.IsTrackValue() ? t : 0, DefaultNumber(def.code)));
            break;
        }
    }
  }
  item.flags = kItemValuesLoaded;
  if (keep != nullptr) *keep = kept ? plat::TRUE : plat::FALSE;
}

}  // namespace tarvik
