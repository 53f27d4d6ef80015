#pragma once
// The dialog that edits several artists of an album or a track: a grid of names and the words
// that join each to the next, with completion from the catalog's artists and a live preview of
// the joined text. Callers fill it (SetStoredValue or AddName), run it, and after IDOK read
// HasSeveralNames and then GetDisplayText and GetStoredValue, or GetFirstName.
//
// Stored form: the names in order separated by "|"; a name followed by its joiner after a TAB
// when a later name follows ("Ann\tfeat.|Bob").
#include <memory>
#include <string>

#include "plat/ui/dialog.h"
#include "vlmapi/export.h"

class QWidget;

namespace vlmapi {

class VLMAPI_API CMultiArtistDlg : public plat::Dialog {
 public:
  // parent: the disc sheet's window, which also answers the names of the catalog's artists.
  explicit CMultiArtistDlg(QWidget* parent);
  ~CMultiArtistDlg() override;
  CMultiArtistDlg(const CMultiArtistDlg&) = delete;
  CMultiArtistDlg& operator=(const CMultiArtistDlg&) = delete;

  // Appends the rows of a stored form.
  void SetStoredValue(const std::string& stored);
  // Appends one row with a name and no joiner.
  void AddName(const std::string& name);

  plat::BOOL HasSeveralNames() const;
  std::string GetDisplayText() const;
  std::string GetStoredValue() const;
  std::string GetFirstName() const;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vlmapi
