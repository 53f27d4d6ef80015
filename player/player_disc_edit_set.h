#pragma once
// The edit set the player hands to the disc sheet: the current disc's album record, as a whole
// disc or one of its tracks. The player offers no way to move to another disc, so the sheet shows
// no Previous and Next; it adds nothing else to the base.
#include <functional>
#include <utility>

#include "vlmapi/disc_edit_set.h"

namespace player {

class CPlayerDiscEditSet : public vlmapi::CDiscEditSet {
 public:
  CPlayerDiscEditSet();
  ~CPlayerDiscEditSet() override;

  // Takes the record (a heap reference with its own reference on the record interface) and
  // selects the whole disc (track -1) or one 0-based track. With the catalog's database, a commit
  // also notices an album that another program deleted meanwhile (CDiscEditSet::SetDatabase).
  void InitForDisc(vlmapi::CRecordRef* record, int track, tarvik::ICatalogDatabase* database = nullptr);

  // Runs at the start of every commit of the sheet, before its saves.
  void SetBeforeCommit(std::function<void()> step) { beforeCommit_ = std::move(step); }

  void OnBeforeCommit() override {
    if (beforeCommit_) beforeCommit_();
  }
  void OnAfterCommit() override { ++commits_; }
  // Whether a commit of the sheet reached the catalog (OK, a move between tracks, a track request).
  bool Committed() const { return commits_ > 0; }
  plat::BOOL CanGoNext() override { return plat::FALSE; }
  plat::BOOL CanGoPrev() override { return plat::FALSE; }
  plat::BOOL GoNext() override { return plat::FALSE; }
  plat::BOOL GoPrev() override { return plat::FALSE; }

 private:
  int commits_ = 0;
  std::function<void()> beforeCommit_;
};

}  // namespace player
