#pragma once
// The scan review dialog: when a folder holds more audio files than the album has tracks, the
// user picks the files that are the tracks. OK works only when exactly as many files as tracks
// are selected and then reduces the caller's list to them (in their former order); Cancel
// leaves the list alone.
#include <memory>
#include <string>
#include <vector>

#include "medialib/scan_review_model.h"
#include "plat/ui/dialog.h"
#include "tarvik/catalog.h"
#include "vlmapi/export.h"

namespace vlmapi {

inline constexpr plat::UINT IDD_SCAN_REVIEW = 649;
inline constexpr int IDC_SCAN_REVIEW_STATUS = 2213;
inline constexpr int IDC_SCAN_REVIEW_LIST = 2427;

class VLMAPI_API CScanReviewDlg : public plat::Dialog {
 public:
  static constexpr plat::UINT kMsgUpdateStatus = 0x83EB;  // WM_APP + 0x3EB

  // The files and the database are not owned; the database's collation sorts the names (it
  // may be null: names then compare ignoring case).
  CScanReviewDlg(std::vector<MediaFileEntry>* files, int expected, tarvik::ICatalogDatabase* database, QWidget* parent);
  ~CScanReviewDlg() override;

  const ScanReviewModel& Model() const { return model_; }
  // A header click as the list reports it.
  void SortByColumn(int column);
  // Selects exactly the rows given (display order) in the list.
  void SelectRows(const std::vector<int>& rows);

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void OnOK() override;
  plat::LRESULT WindowProc(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) override;

 private:
  class List;
  void Refill();
  void ReadSelection();
  void OnSelectionChanged();
  void UpdateStatus();
  int CompareNames(const std::string& a, const std::string& b) const;

  ScanReviewModel model_;
  tarvik::ICatalogDatabase* database_;
  std::string statusFormat_;
  bool updatePending_ = false;
  bool filling_ = false;
  std::unique_ptr<List> list_;
};

}  // namespace vlmapi
