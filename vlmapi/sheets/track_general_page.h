#pragma once
// The first page of the disc sheet in track mode: title, artist (one name, or several through the
// multiple-artist dialog), composer, time, rating, first-release date and the single and bonus
// flags of the selected track or tracks, read and written through the sheet's edit set.
//
// With several tracks (or records) selected, each control shows the tracks' common value or the
// edit set's marker text in grey, and a value the user leaves alone is not written. A track's time
// is edited only for one track of an album that is not a CD album (a CD's times come from the
// disc). The rules that decide what is shown and written are in TrackGeneralRules, checked without
// a window; the page is their thin face.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"
#include "sheets/sheet_fields.h"

class QPushButton;

namespace vlmimg {
class CImageButton;
}

namespace vlmapi {

class CDateComboBox;
class CDiscPropSheet;
class CRatingComboBox;

// Field codes of the page (track level).
inline constexpr plat::DWORD kFieldSingle = 0x8D532CFA;
inline constexpr plat::DWORD kFieldBonusTrack = 0xCD9F9FF4;
inline constexpr plat::DWORD kFieldFirstRelease = 0xC735CB05;  // a packed date
inline constexpr plat::DWORD kFieldLastRated = 0xC2E5EE24;     // seconds since 1970

// Control ids of the page.
inline constexpr int IDC_TRACK_SINGLE = 2224;
inline constexpr int IDC_TRACK_BONUS = 2225;
inline constexpr int IDC_TRACK_RATING = 3272;
inline constexpr int IDC_TRACK_FIRST_RELEASE = 1140;
inline constexpr int IDC_TRACK_MULTI_ARTIST = 1098;

inline constexpr plat::UINT IDD_TRACK_GENERAL_PAGE = 550;
// Menu 203, position 18: the multiple-artist button's menu with its one command.
inline constexpr plat::UINT IDR_TRACK_ARTIST_MENUS = 203;
inline constexpr int kMultiArtistSubMenu = 18;
inline constexpr plat::UINT ID_MULTIPLE_ARTISTS = 40115;

// Texts of the language library.
inline constexpr plat::UINT IDS_TITLE_REQUIRED = 5094;
inline constexpr plat::UINT IDS_FIRST_RELEASE_CALENDAR = 5247;
inline constexpr plat::UINT IDS_TRACK_GENERAL_CAPTION = 8850;
inline constexpr plat::UINT IDS_TRACK_GENERAL_TITLE_LABEL = 8851;
inline constexpr plat::UINT IDS_TRACK_GENERAL_ARTIST_LABEL = 8852;
inline constexpr plat::UINT IDS_TRACK_GENERAL_COMPOSER_LABEL = 8853;
inline constexpr plat::UINT IDS_TRACK_GENERAL_TIME_LABEL = 8854;
inline constexpr plat::UINT IDS_TRACK_GENERAL_RATING_LABEL = 8855;
inline constexpr plat::UINT IDS_TRACK_GENERAL_FIRST_RELEASE_LABEL = 8856;
inline constexpr plat::UINT IDS_TRACK_GENERAL_SINGLE_LABEL = 8857;
inline constexpr plat::UINT IDS_TRACK_GENERAL_BONUS_LABEL = 8858;
inline constexpr plat::UINT IDS_MULTI_ARTIST_TIP = 8859;

// Built-in image pair of the multiple-artist button.
inline constexpr int kMultiArtistImage = 3;

// How the multiple-artist dialog starts: empty, with a stored list, or with one name.
struct MultiArtistPreset {
  enum class Kind { kNone, kStored, kName };
  Kind kind = Kind::kNone;
  std::string value;
  bool operator==(const MultiArtistPreset&) const = default;
};

// What the dialog made of the names: the text the artist box shows and the stored list (empty
// when one name is left).
struct MultiArtistChoice {
  std::string display;
  std::string stored;
  bool operator==(const MultiArtistChoice&) const = default;
};

namespace TrackGeneralRules {

// A time in frames as the time box shows it: "m:ss", "0:00" for 0, "" for a time not known
// (below 0).
VLMAPI_API std::string TimeText(int frames);

// What a typed time comes to.
struct TypedTime {
  enum class Kind { kEmpty, kValid, kRefused };
  Kind kind = Kind::kEmpty;
  int frames = 0;
  bool operator==(const TypedTime&) const = default;
};
// Minutes, ":" and seconds, each digits only, blanks around the whole allowed. Seconds must be
// below 60 and the frames must fit; anything else that is not blank is refused.
VLMAPI_API TypedTime ReadTypedTime(const std::string& text);

// The rating combo's item for a stored rating: -1 (none) below 0, (r + 9) / 10 below 100, else 10.
VLMAPI_API int RatingItem(int rating);

// A track's artist list is kept only in its stored form with a "|" in it; the disc's only with a
// "|" after its first character.
VLMAPI_API std::string TrackArtistList(const std::string& text);
VLMAPI_API std::string DiscArtistList(const std::string& text);

// The artist box shows several artists (and is read-only, and the menu's command is checked): the
// track has a list, or it shows the disc's artist and the disc has a list.
VLMAPI_API bool ShowsSeveralArtists(const std::string& artistList, const std::string& artist,
                                    const std::string& discArtist, const std::string& discArtistList);

// How the multiple-artist dialog starts: the track's list; else, for a real name, the disc's list
// when the name is the disc's artist and the disc has one, or the name alone.
VLMAPI_API MultiArtistPreset PresetFor(const std::string& artistList, const std::string& artist,
                                       const std::string& marker, const std::string& discArtist,
                                       const std::string& discArtistList);

// The artist list to hand the edit set. A list the user set (dialog or choice) is written as it
// is. Across tracks whose lists differ (loaded as the marker) nothing is written unless the user
// typed another artist, which replaces their lists.
VLMAPI_API std::string ArtistListToWrite(const std::string& loadedList, const std::string& list, bool listTouched,
                                         const std::string& loadedArtist, const std::string& artist,
                                         const std::string& marker);

// A text is drawn grey when several tracks or records are edited and it is the marker.
VLMAPI_API bool IsGreyMarker(const std::string& text, const std::string& marker, bool several);

}  // namespace TrackGeneralRules

// Runs CMultiArtistDlg (parent: the sheet's window) preset as told; nullopt when the user
// cancelled. Several names give the joined text and the stored list, one name itself alone.
VLMAPI_API std::optional<MultiArtistChoice> ShowMultiArtistDialog(QWidget* parent, const MultiArtistPreset& preset);

class VLMAPI_API CTrackGeneralPage : public CVPropertyPage {
 public:
  // Runs the multiple-artist dialog (parent: the sheet's window) as preset; nullopt when the user
  // cancelled.
  using MultiArtistRunner = std::function<std::optional<MultiArtistChoice>(QWidget* parent, const MultiArtistPreset&)>;

  explicit CTrackGeneralPage(CDiscPropSheet& sheet);
  ~CTrackGeneralPage() override;

  plat::BOOL HasContent() override { return plat::TRUE; }
  plat::BOOL OnFieldChanged(QWidget* control, plat::UINT controlId) override;
  plat::BOOL OnApply() override;

  // Replaces the multiple-artist dialog (ShowMultiArtistDialog unless set; tests, hosts that
  // offer their own).
  void SetMultiArtistRunner(MultiArtistRunner runner) { runner_ = std::move(runner); }
  // The artist list the page holds now (stored form; empty for one artist).
  const std::string& ArtistList() const { return artistList_; }
  // The rating combo's companion, the date combo's companion.
  CRatingComboBox* RatingCombo() const { return rating_.get(); }
  CDateComboBox* DateCombo() const { return date_.get(); }

  // The menu of the multiple-artist button at the button's top-right corner; the command chosen
  // runs. Answers the command id, 0 when none was chosen.
  plat::UINT ShowArtistMenu();

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  void OnWidgetDestroying() override;

 private:
  bool Several() const;
  bool SingleTrack() const;
  bool TimeEditable() const;
  void LoadArtists();
  void LoadRating();
  void LoadCheckBoxes();
  void SetArtistReadOnly(bool readOnly);
  void RecolourMarker(int id);
  void OnArtistChosen();
  void RunMultiArtistDialog();
  void WriteRating();

  CDiscPropSheet& sheet_;
  std::unique_ptr<CRatingComboBox> rating_;
  std::unique_ptr<CDateComboBox> date_;
  std::unique_ptr<vlmimg::CImageButton> multiButton_;
  MultiArtistRunner runner_;

  std::string title_;
  std::string artist_;
  std::string composer_;
  std::string time_;
  std::string artistList_;
  std::string discArtist_;
  std::string discArtistList_;
  // As loaded, to tell what the user changed.
  std::string loadedArtist_;
  std::string loadedArtistList_;
  bool artistListTouched_ = false;
  int single_ = 0;
  int bonus_ = 0;
  plat::DWORD firstRelease_ = 0;
  int loadedRatingItem_ = -1;
};

}  // namespace vlmapi
