// The multiple-artist grid and the shown and stored forms of a list of artists.
#include "multi_artist_list.h"

#include <QString>
#include <QTreeView>
#include <algorithm>

#include "plat/resources/resources.h"
#include "vlmapi/disc_edit_set.h"

namespace vlmapi {

namespace {

constexpr char kSeparator = '|';
constexpr char kTab = '\t';

// Turns characters that would break the stored form into blanks, in a copy: the name "A|B" becomes
// "A B" and is read back as one artist. Joiners may keep their tabs, since the reader splits a
// piece at its first tab only.
std::string Replaced(std::string text, bool tabsToo) {
  for (char& c : text)
    if (c == kSeparator || (tabsToo && c == kTab)) c = ' ';
  return text;
}

// A joiner that is punctuation follows the name without a blank.
bool JoinsDirectly(const std::string& joiner) {
  // Only the first character decides, so ", and" also follows the name directly, while "feat."
  // gets a blank before it.
  return !joiner.empty() && (joiner[0] == ',' || joiner[0] == ';' || joiner[0] == ':');
}

// The one test of whether a row is an artist, shared by the texts, the count and the grid. A
// joiner without a name does not make a row count.
bool Counts(const ArtistRow& row) { return !row.name.empty(); }

std::string Trimmed(const char* text) {
  return text ? QString::fromUtf8(text).trimmed().toStdString() : std::string();
}

}  // namespace

// Reads what StoredArtistsText writes. "Ann\tfeat.|Bob" gives the pieces "Ann\tfeat." and "Bob",
// hence the rows Ann with "feat." and Bob with no joiner. An empty string adds no row.
void AppendStoredArtists(ArtistRows& rows, std::string_view stored) {
  size_t start = 0;
  while (start <= stored.size()) {
    size_t end = stored.find(kSeparator, start);
    if (end == std::string_view::npos) end = stored.size();
    const std::string_view piece = stored.substr(start, end - start);
    // Drops pieces without a name: the empty one in "Ann||Bob", and one that starts with a tab and
    // so holds a joiner alone.
    if (!piece.empty() && piece[0] != kTab) {
      const size_t tab = piece.find(kTab);
      ArtistRow row;
      // Without a tab the length is npos, and substr then takes the whole piece.
      row.name = std::string(piece.substr(0, tab));
      if (tab != std::string_view::npos) row.joiner = std::string(piece.substr(tab + 1));
      rows.push_back(std::move(row));
    }
    // After the last piece this steps past the size, which ends the loop.
    start = end + 1;
  }
}

// A joiner is written only once a later named row turns up, so the last one is dropped. Ann with
// "feat.", a nameless row, then Bob with "&" gives "Ann\tfeat.|Bob".
std::string StoredArtistsText(const ArtistRows& rows) {
  std::string stored;
  const ArtistRow* pending = nullptr;  // the last named row, whose joiner waits for a later name
  for (const ArtistRow& row : rows) {
    if (!Counts(row)) continue;
    if (pending) {
      if (!pending->joiner.empty()) stored += kTab + Replaced(pending->joiner, false);
      stored += kSeparator;
    }
    stored += Replaced(row.name, true);
    pending = &row;
  }
  return stored;
}

// Joins the named rows for reading. Ann, Bob and Cy without joiners give "Ann, Bob & Cy"; with
// "feat." after Ann the text starts "Ann feat. Bob", and with "," it starts "Ann, Bob".
std::string DisplayArtistsText(const ArtistRows& rows) {
  std::string text;
  const std::string* joiner = nullptr;  // of the previous named row
  for (auto it = rows.begin(); it != rows.end(); ++it) {
    if (!Counts(*it)) continue;
    if (!text.empty()) {
      if (joiner && !joiner->empty()) {
        if (!JoinsDirectly(*joiner)) text += ' ';
        text += *joiner + ' ';
      } else {
        // Looks past the current row for another name: at Bob it finds Cy and puts a comma, at Cy
        // it finds none and puts "&". Blank rows are ignored, so the grid's entry row does not
        // turn the last "&" into a comma.
        const bool laterName = std::any_of(std::next(it), rows.end(), Counts);
        text += laterName ? ", " : " & ";
      }
    }
    text += it->name;
    joiner = &it->joiner;
  }
  return text;
}

int CountArtists(const ArtistRows& rows) { return static_cast<int>(std::count_if(rows.begin(), rows.end(), Counts)); }

std::string FirstArtist(const ArtistRows& rows) {
  const auto it = std::find_if(rows.begin(), rows.end(), Counts);
  return it == rows.end() ? std::string() : it->name;
}

// Splits at tabs and drops empty pieces: "feat.\t\twith" gives two words.
std::vector<std::string> SplitJoinerWords(std::string_view words) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= words.size()) {
    size_t end = words.find(kTab, start);
    if (end == std::string_view::npos) end = words.size();
    if (end > start) pieces.emplace_back(words.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// ---- The grid ------------------------------------------------------------------------------------

CMultiArtistList::CMultiArtistList(std::function<void()> changed, std::function<ILookupValueProvider*()> provider)
    : changed_(std::move(changed)), names_(*this, kFieldArtist, std::move(provider)) {}

CMultiArtistList::~CMultiArtistList() = default;

// Columns are inserted on the first call only, but each call appends another blank row.
void CMultiArtistList::SetUp(QTreeView* view, plat::Dialog* holder, int clientWidth, int scrollBarWidth) {
  const int w = clientWidth - scrollBarWidth;
  if (GetColumnCount() == 0) {
    InsertColumn(0, plat::LoadString(IDS_ARTIST_NAME_COLUMN), 5 * w / 6);
    // The rest of the width, not w / 6, so rounding loses no pixel: 442 splits into 368 and 74.
    InsertColumn(1, plat::LoadString(IDS_ARTIST_JOINER_COLUMN), w - 5 * w / 6);
  }
  Attach(view, holder);
  names_.Watch();
  // The blank row is where a further name is typed; the text functions skip it while it has no
  // name.
  rows.push_back({});
  SetRowCount(static_cast<int>(rows.size()));
}

// Loads the words at first use, for the drop-down and the typing completion alike. The flag, not
// an empty list, marks them as loaded, so a text without words is not read again.
CLookupValueList& CMultiArtistList::Joiners() {
  if (!joinersFilled_) {
    joinersFilled_ = true;
    for (const std::string& word : SplitJoinerWords(plat::LoadString(IDS_ARTIST_JOINERS)))
      joiners_.AddValue(word.c_str(), 0);
    joiners_.SortIfNeeded();
  }
  return joiners_;
}

// The row commands copy and clear nothing here: the rows are the caller's value, not a list.
void CMultiArtistList::ClearEntries() {}
std::string CMultiArtistList::GetEntriesText() { return {}; }

void CMultiArtistList::GetCellText(int row, int column, std::string& out) {
  out.clear();
  if (row < 0 || static_cast<size_t>(row) >= rows.size()) return;
  out = column == 0 ? rows[static_cast<size_t>(row)].name : rows[static_cast<size_t>(row)].joiner;
}

// Writing past the end adds the rows in between: row 3 of a two-row list makes four.
void CMultiArtistList::SetCellText(int row, int column, const char* text) {
  if (row < 0) return;
  if (static_cast<size_t>(row) >= rows.size()) rows.resize(static_cast<size_t>(row) + 1);
  ArtistRow& r = rows[static_cast<size_t>(row)];
  (column == 0 ? r.name : r.joiner) = Trimmed(text);
  // Called after the text is stored, since the dialog's callback rebuilds the preview from the
  // rows.
  if (changed_) changed_();
}

plat::BOOL CMultiArtistList::IsRowComplete(int row) {
  return row >= 0 && static_cast<size_t>(row) < rows.size() && Counts(rows[static_cast<size_t>(row)]) ? plat::TRUE
                                                                                                   : plat::FALSE;
}

plat::BOOL CMultiArtistList::AppendEntry(int index) {
  // Grows the rows to hold the index and never shrinks them: three rows with index 1 stay three,
  // and a negative index counts as 0.
  rows.resize(std::max(rows.size(), static_cast<size_t>(std::max(index, 0)) + 1));
  return plat::TRUE;
}

plat::BOOL CMultiArtistList::FillDropDown(int, int column, QListWidget* list) {
  (column == 0 ? names_.Values() : Joiners()).FillDropDown(list);
  return plat::TRUE;
}

void CMultiArtistList::OnCellTyping(int, int column) {
  if (column == 0) {
    // Names are not completed while names_ reports that it is filling; joiners have no such wait.
    if (!names_.IsFilling()) CompleteGridEdit(GetEdit(), names_.Values());
  } else if (column == 1) {
    CompleteGridEdit(GetEdit(), Joiners());
  }
}

}  // namespace vlmapi
