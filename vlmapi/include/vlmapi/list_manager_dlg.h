#pragma once
// The editor of one lookup list (the values the property sheets offer for a field). The list
// travels in and out as one text, one item per line; the user adds, deletes, moves and sorts
// items, clears the list, restores the built-in list, and imports or exports text files.
//
// ListManagerModel holds the items and the selection and carries every command; CListManagerDlg
// is its view (a list box, the new-item edit, the buttons and the list menu).
#include <memory>
#include <string>
#include <vector>

#include "plat/ui/dialog.h"
#include "vlmapi/export.h"

namespace vlmimg {
class CImageButton;
}

namespace vlmapi {

inline constexpr plat::UINT IDD_LIST_MANAGER = 561;
inline constexpr int IDC_LIST_MENU = 2473;
inline constexpr int IDC_LIST_UP = 2269;
inline constexpr int IDC_LIST_DOWN = 2271;
inline constexpr int IDC_LIST_NEW_ITEM = 2397;
inline constexpr int IDC_LIST_ITEMS = 2427;
inline constexpr int IDC_LIST_ADD = 2380;
inline constexpr int IDC_LIST_DELETE = 2267;

// The list menu: menu 203, sub-menu 9.
inline constexpr plat::UINT IDR_LIST_MENUS = 203;
inline constexpr size_t kListMenuPosition = 9;
inline constexpr plat::UINT ID_LIST_RESTORE = 32170;
inline constexpr plat::UINT ID_LIST_IMPORT_REPLACE = 32171;
inline constexpr plat::UINT ID_LIST_EXPORT = 32172;
inline constexpr plat::UINT ID_LIST_SORT = 32173;
inline constexpr plat::UINT ID_LIST_CLEAR = 32174;
inline constexpr plat::UINT ID_LIST_IMPORT_ADD = 32175;

inline constexpr plat::UINT IDS_LIST_FILE_FILTER = 5433;
inline constexpr plat::UINT IDS_LIST_EXPORT_FAILED = 5719;
inline constexpr plat::UINT IDS_LIST_IMPORT_FAILED = 5720;

// Items of a list text: every line ending in "\n" is an item (empty ones too), and a non-empty
// rest after the last "\n" is the last item. Null or "" gives no items.
VLMAPI_API std::vector<std::string> SplitListText(const char* text);
// The items joined with "\n", no line feed after the last one.
VLMAPI_API std::string JoinListText(const std::vector<std::string>& items);

// The window title: the title text up to its first line feed.
VLMAPI_API std::string ListManagerTitle(const std::string& titleText);

// The non-empty lines of a list file (LF or CR LF; bytes that are not UTF-8 read through the
// legacy code page). FALSE when the file cannot be read; *lines is then untouched.
VLMAPI_API plat::BOOL ReadListFile(const std::string& path, std::vector<std::string>* lines);
// Creates or truncates the file and writes each item with a line feed. FALSE on any failure.
VLMAPI_API plat::BOOL WriteListFile(const std::string& path, const std::vector<std::string>& items);

struct ListButtonState {
  bool add = false, remove = false, up = false, down = false;
  bool operator==(const ListButtonState&) const = default;
};

class VLMAPI_API ListManagerModel {
 public:
  void SetText(const char* text);  // replaces the items; no selection
  std::string Text() const { return JoinListText(items_); }
  const std::vector<std::string>& Items() const { return items_; }
  int Selection() const { return selection_; }  // -1 for none
  void Select(int index);                        // out of range selects none

  // After every change; editHasText tells whether the new-item edit holds text.
  ListButtonState Buttons(bool editHasText) const;

  // Inserts after the selection (appends without one) and selects the new item.
  void Add(const std::string& item);
  // Removes the selection; the item now at its place (or none past the end) is selected.
  void DeleteSelected();
  // Move the selection one place when that place exists; it stays selected. FALSE otherwise.
  bool MoveUp();
  bool MoveDown();
  // Ascending without regard to case (the suite's case folding), stable for equal keys; no
  // selection afterwards.
  void Sort();
  void Clear();  // no selection afterwards
  // Appends each line not yet in the list (exact comparison), so repeats in the lines are added
  // once too. Answers how many were added.
  int AddMissing(const std::vector<std::string>& lines);

 private:
  std::vector<std::string> items_;
  int selection_ = -1;
};

class VLMAPI_API CListManagerDlg : public plat::Dialog {
 public:
  // titleId: its text up to the first line feed is the window title. defaultText (not copied,
  // may be null) is what the restore command brings back.
  CListManagerDlg(plat::UINT titleId, const char* defaultText, QWidget* parent);
  ~CListManagerDlg() override;

  plat::UINT titleId;
  const char* defaultText;
  std::string text;  // the list, in before DoModal and out after IDOK

  const ListManagerModel& Model() const { return model_; }
  // Runs a list-menu command as if it had been chosen from the menu.
  void OnListCommand(plat::UINT command);

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  void ShowListMenu();
  void Import(bool replace);
  void Export();
  void Refill();            // the list box from the model
  void UpdateButtons();
  void SetDefaultToAdd(bool add);

  ListManagerModel model_;
  std::unique_ptr<vlmimg::CImageButton> menuButton_, upButton_, downButton_;
};

}  // namespace vlmapi
