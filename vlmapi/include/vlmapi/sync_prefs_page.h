#pragma once
// The option page for the synchronisation with the collection service: whether the next
// synchronisation is forced, whether plays and ratings are reported as they happen, and a button
// that forgets the application key the service gave this program.
//
// The two flags are catalog settings (section "db_opts"); the key lives in the host application's
// profile ("Zephra"\"AppKey"). Everything, the forgetting of the key included, is written when the
// sheet applies; Cancel leaves all of it as it was. The page keeps the settings object it is given
// (not owned), which outlives it.
#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"

namespace vlmapi {

class CSettingsRecord;

inline constexpr plat::UINT IDD_SYNC_PREFS_PAGE = 647;

inline constexpr int IDC_SYNC_FORCE = 1106;
inline constexpr int IDC_SYNC_LIVE_UPDATES = 1107;
inline constexpr int IDC_SYNC_FORGET_KEY = 2393;

inline constexpr char kSyncSection[] = "db_opts";
inline constexpr char kSyncForceKey[] = "sync_force";  // default 0
// "sync_live_updates" (default 0) is kSyncLiveUpdatesKey of sync_state.h.
inline constexpr char kServiceAppKeySection[] = "Zephra";
inline constexpr char kServiceAppKeyName[] = "AppKey";

class VLMAPI_API CSyncPrefsPage : public CVPropertyPage {
 public:
  explicit CSyncPrefsPage(CSettingsRecord* settings);
  ~CSyncPrefsPage() override;

  plat::BOOL OnApply() override;
  // The forget button's command: the key is forgotten at the next Apply, the button is disabled
  // and a note says so.
  void OnForgetKey();

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;

 private:
  CSettingsRecord* settings_;
  int force_ = 0;
  int liveUpdates_ = 0;
  bool forgetKey_ = false;
};

}  // namespace vlmapi
