#pragma once
// The grid of the multiple-artist dialog and the two forms of a list of artists: the text shown
// in the Artist field ("Ann, Bob & Cy") and the stored form that keeps each name and the word
// joining it to the next ("Ann|Bob\tand|Cy"). Exported for the tests.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lookup_value_list.h"
#include "vlmapi/export.h"
#include "vlmapi/grid_list_ctrl.h"

namespace vlmapi {

class ILookupValueProvider;

// One row: a name and the text set between it and the next name. A row without a name counts
// for nothing.
struct ArtistRow {
  std::string name;
  std::string joiner;
  bool operator==(const ArtistRow&) const = default;
};
using ArtistRows = std::vector<ArtistRow>;

// The string of joiner words (TAB-separated) offered in the joiner column.
inline constexpr plat::UINT IDS_ARTIST_JOINERS = 5232;
inline constexpr plat::UINT IDS_ARTIST_JOINER_COLUMN = 5231;
inline constexpr plat::UINT IDS_ARTIST_NAME_COLUMN = 5704;

// Appends the rows of a stored form: pieces between "|"; a piece that is empty or begins with a
// TAB is no row; a name runs to the first TAB and the joiner is the rest. Nothing is trimmed.
VLMAPI_API void AppendStoredArtists(ArtistRows& rows, std::string_view stored);
// The named rows joined by "|"; a row's joiner follows its name after a TAB only when a later
// row has a name. "|" and TAB in a name and "|" in a joiner become blanks, so that the form reads
// back as the same rows.
VLMAPI_API std::string StoredArtistsText(const ArtistRows& rows);
// The names as one text: a joiner word between blanks (one that begins with ",", ";" or ":"
// follows the name directly), else ", " between names and " & " before the last; the last
// name's joiner is never shown.
VLMAPI_API std::string DisplayArtistsText(const ArtistRows& rows);
// How many rows have a name, and the first name (empty when none).
VLMAPI_API int CountArtists(const ArtistRows& rows);
VLMAPI_API std::string FirstArtist(const ArtistRows& rows);
// The non-empty pieces of a TAB-separated word list.
VLMAPI_API std::vector<std::string> SplitJoinerWords(std::string_view words);

// Names in column 0, joiners in column 1; both are drop-down cells that complete what is typed,
// the names from the catalog's artists, the joiners from string 5232. Copy, cut and clear-all do
// nothing here; paste fills names and joiners.
class VLMAPI_API CMultiArtistList : public CGridListCtrl {
 public:
  // `changed` runs after every stored cell (the dialog's preview); `provider` answers who lists
  // the catalog's artists.
  CMultiArtistList(std::function<void()> changed, std::function<ILookupValueProvider*()> provider);
  ~CMultiArtistList() override;

  // Columns for a list `clientWidth` wide, attached to `view`, the rows plus an empty one.
  void SetUp(QTreeView* view, plat::Dialog* holder, int clientWidth, int scrollBarWidth);

  ArtistRows rows;

  CGridLookupFill& Names() { return names_; }
  CLookupValueList& Joiners();

  void ClearEntries() override;
  std::string GetEntriesText() override;
  void GetCellText(int row, int column, std::string& out) override;
  void SetCellText(int row, int column, const char* text) override;
  plat::BOOL IsRowComplete(int row) override;
  plat::BOOL AppendEntry(int index) override;
  plat::BOOL FillDropDown(int row, int column, QListWidget* list) override;
  void OnCellTyping(int row, int column) override;

 private:
  std::function<void()> changed_;
  CGridLookupFill names_;
  CLookupValueList joiners_;
  bool joinersFilled_ = false;
};

}  // namespace vlmapi
