#pragma once
// The cover settings page of the preferences: the store, the picture size, whether to fetch
// pictures and reviews, and the user's own service account. It reads the settings and the
// account when it is first shown and, when the sheet applies, writes what the user changed (a
// value left as shown is not written); the key goes to the secret store, never to the profile,
// and a key that cannot be stored keeps the page open with the reason.
#include "plat/com/hresult.h"
#include "vlmapi/cover_lookup.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"

namespace vlmapi {

inline constexpr plat::UINT IDD_COVER_SETTINGS_PAGE = 646;
inline constexpr int IDC_COVER_PAGE_AUTO_QUERY = 1094;  // the page's "fetch the picture" box
inline constexpr int IDC_COVER_PAGE_KEY_NOTE = 1095;
inline constexpr plat::UINT IDS_COVER_PAGE_TITLE = 7990;
inline constexpr plat::UINT IDS_COVER_PAGE_KEY_NOT_SAVED = 7991;  // %1: the reason
inline constexpr plat::UINT IDS_COVER_PAGE_KEY_NOTE = 7992;

class VLMAPI_API CCoverSettingsPage : public CVPropertyPage {
 public:
  CCoverSettingsPage();
  ~CCoverSettingsPage() override;

  // What the page edits, as last loaded or applied.
  const CoverSearchSettings& Settings() const { return settings_; }
  const CoverServiceAccount& Account() const { return account_; }

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  plat::BOOL OnSetActive() override;
  plat::BOOL OnApply() override;

 private:
  // Any edit of the user marks the page modified; loading the controls does not.
  void MarkModified();

  CoverSearchSettings settings_;
  CoverServiceAccount account_;
  // As loaded or last written: what Apply compares with.
  CoverSearchSettings storedSettings_;
  CoverServiceAccount storedAccount_;
  int loading_ = 0;
};

}  // namespace vlmapi
