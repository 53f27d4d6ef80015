#pragma once
// The first page of the disc sheet in disc mode: the album's artist and composer, title, catalog
// details, category and format, the disc's place in its set, release and reissue dates and the
// album-type check boxes, for one record or several at once.
//
// Every value comes from the sheet's edit set; a text that differs across the records shows the
// marker in grey, a check box the indeterminate state, and both are written back only when the
// user changed them (the edit set writes nothing for the marker). The page switches between the
// standard layout and the classical one (composer row above the artist, fewer album types) when
// the sheet's layout changes. Two buttons open the artist and composer menus: various artists or
// composers, the sort name (kept by the sheet's alias updater until the commit) and, for the
// artist, several artists.
//
// The sheet owns the page; the page keeps a reference to the sheet, which outlives it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/resources/menu.h"
#include "vlmapi/disc_prop_sheet.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"

class QComboBox;
class QGridLayout;
class QLineEdit;

namespace vlmapi {

inline constexpr plat::UINT IDD_DISC_GENERAL = 544;

class VLMAPI_API CDiscGeneralPage : public CVPropertyPage, public CClassicalLayoutPage {
 public:
  explicit CDiscGeneralPage(CDiscPropSheet& sheet);
  ~CDiscGeneralPage() override;
  CDiscGeneralPage(const CDiscGeneralPage&) = delete;
  CDiscGeneralPage& operator=(const CDiscGeneralPage&) = delete;

  plat::BOOL OnApply() override;
  // TRUE while several records are edited, so that a changed control repaints its marker colour.
  plat::BOOL OnFieldChanged(QWidget* control, plat::UINT controlId) override;
  plat::BOOL HasContent() override { return plat::TRUE; }
  void SetClassicalLayout(plat::BOOL classical, plat::BOOL active) override;
  // Applies the sheet's layout when the page shows the other one; with setFocus the page takes
  // the focus.
  void OnLayoutChanged(plat::BOOL setFocus);
  bool IsClassicalShown() const { return classicalShown_; }

  // The artist (or composer) menu as it would open now.
  std::vector<plat::MenuItem> NameMenuItems(bool artistMenu);
  // Runs a command of the artist or composer menu as if chosen there.
  void OnNameCommand(bool artistMenu, plat::UINT command);

  int GetVariousArtists() const { return variousArtists_; }
  int GetVariousComposers() const { return variousComposers_; }
  const std::string& GetArtistList() const { return artistList_; }
  // The sort-name slots of the two name fields in the sheet's alias updater (negative, apart from
  // the track rows' slots).
  static constexpr int kArtistSlot = -5441;
  static constexpr int kComposerSlot = -5442;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  void OnWidgetDestroying() override;

  // What the several-artists dialog answered; nothing when it was cancelled.
  struct SeveralArtists {
    bool several = false;
    std::string displayText;  // with several names
    std::string storedValue;  // with several names
    std::string firstName;    // with one name
  };
  // Whether the several-artists dialog can be run here (the artist menu offers it only then).
  virtual bool HasSeveralArtistsDialog();
  // Runs the several-artists dialog over the stored form (or, when that is empty, one name).
  virtual std::optional<SeveralArtists> RunSeveralArtistsDialog(const std::string& stored, const std::string& name);

 private:
  struct Controls;
  struct Values;
  void BuildLayout();
  void PlaceNameRows();
  void PlaceCheckBoxes();
  void ApplyLayout(bool classical);
  void ReadValues();
  void ReadNames();
  std::string ShownTitle(const std::string& title) const;
  void ValidateOnSave(plat::DataExchange& dx);
  void WriteNames();
  void MarkDataFound();
  void OnNameEdited(bool artist, bool selected);
  void ShowNameMenu(bool artistMenu);
  void ToggleVarious(bool artistMenu);
  void ChooseSeveralArtists();
  void SetNameField(bool artist, const std::string& text, bool readOnly);
  void Changed();
  void UpdateMarkerColour(int id);
  void UpdateAllMarkerColours();
  QLineEdit* TextEditOf(int id) const;
  bool SeveralRecords() const;
  bool MarkerRefused() const;

  CDiscPropSheet& sheet_;
  std::unique_ptr<Controls> controls_;
  std::unique_ptr<Values> values_;
  bool classicalShown_ = false;
  bool listsFilled_ = false;
  bool loading_ = false;
  bool changed_ = false;  // the title, category, artist or composer changed, or a menu command ran
  int variousArtists_ = 0;
  int variousComposers_ = 0;
  std::string artistList_;
};

}  // namespace vlmapi
