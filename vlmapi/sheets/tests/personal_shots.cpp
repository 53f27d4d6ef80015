// Pictures of the personal page on a real display, for a person to look at: one album with what
// its owner keeps (prices, store, location, rating with its date, lent out), three albums that
// differ (the grey marker), and the numbering button's menu open.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <cstdio>
#include <ctime>

#include "disc_sheet_fixture.h"
#include "plat/com/com.h"
#include "plat/text/text.h"
#include "sheets/personal_page.h"
#include "shots_catalog.h"
#include "vlmapi/date_combo_box.h"
#include "vlmapi/lookup_lists.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/date_format.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace sheettest;
using namespace vlmapi;

namespace {

std::time_t LocalDay(int year, int month, int day, int hour = 12) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

int Packed(int year, int month, int day) {
  return static_cast<int>(DateComboRules::TimeToPacked(LocalDay(year, month, day)));
}

struct Copy {
  plat::DWORD id;
  const char* title;
  const char* artist;
  const char* genre;
  const char* store;
  const char* location;
  const char* condition;
  const char* borrower;
  int price;
  int quantity;  // stored: the count minus one
  int rating;
  std::time_t added;
};

void Store(tarvik::ICatalogDatabase* db, const Copy& c) {
  CRecordRef ref;
  ref.id = c.id;
  if (plat::FAILED(db->CreateRecord(kAlbumRecordKind, c.id, ref.record.ReleaseAndGetAddressOf()))) return;
  ref.SetText(kFieldTitle, 0, c.title);
  ref.SetText(kFieldArtist, 0, c.artist);
  ref.SetText(kFieldCategory, 0, "Jazz");
  ref.SetText(kFieldGenre, 0, c.genre);
  ref.SetText(kFieldSecondGenre, 0, "Hard Bop");
  ref.SetText(kFieldStore, 0, c.store);
  ref.SetText(kFieldLocation, 0, c.location);
  ref.SetText(kFieldStatus, 0, "In collection");
  ref.SetText(kFieldCondition, 0, c.condition);
  if (*c.borrower) {
    ref.SetText(kFieldBorrower, 0, c.borrower);
    ref.SetInt(kFieldLentOut, 0, Packed(2025, 11, 28));
  }
  ref.SetInt(kFieldPrice, 0, c.price);
  ref.SetInt(kFieldOrigPrice, 0, 2499);
  ref.SetInt(kFieldQuantity, 0, c.quantity);
  ref.SetInt(kFieldRating, 0, c.rating);
  ref.SetInt(kFieldRatingDate, 0, static_cast<int>(LocalDay(2025, 9, 14, 21)));
  ref.SetInt(kFieldDateAdded, 0, static_cast<int>(c.added));
  ref.SetInt(kFieldDateChanged, 0, static_cast<int>(LocalDay(2025, 12, 1, 10)));
  ref.record->Save();
}

class Shooter {
 public:
  Shooter(tarvik::ICatalogDatabase* db, CSettingsRecord* settings, QString out)
      : db_(db), settings_(settings), out_(std::move(out)) {}

  // The sheet over the albums on the personal page; `menu` opens the numbering menu for the picture.
  // `typedAdded`: a date typed into the date-added box before OK is pressed.
  int Shoot(const std::vector<plat::DWORD>& ids, const char* name, bool menu = false, const char* typedAdded = nullptr) {
    TestEditSet set;
    set.Open(db_, ids);
    DiscSheetParams params;
    params.database = db_;
    params.settings = settings_;
    CDiscPropSheet sheet(&params, &set);
    if (!sheet.CreateModeless()) return 1;
    QWidget* window = sheet.GetWidget();
    window->show();
    window->activateWindow();
    CPersonalPage* page = nullptr;
    for (int i = 0; i < sheet.GetPageCount() && !page; ++i) page = dynamic_cast<CPersonalPage*>(sheet.GetPage(i));
    if (!page || !sheet.SetActivePage(page)) {
      std::fprintf(stderr, "personal_shots: no personal page for %s\n", name);
      return 1;
    }
    bool saved = false;
    if (typedAdded) {
      // A date the field cannot hold, typed and OK pressed: the picture shows the sheet with the
      // message over it; the message is then answered and the sheet cancelled.
      if (auto* combo = qobject_cast<QComboBox*>(page->GetDlgItem(IDC_PERSONAL_DATE_ADDED))) {
        // As typed: the box takes an edited text, not one set from outside.
        const QString text = QString::fromUtf8(typedAdded);
        combo->lineEdit()->setText(text);
        Q_EMIT combo->lineEdit()->textEdited(text);
      }
      QTimer::singleShot(600, [&] {
        QWidget* box = QApplication::activeModalWidget();
        saved = box && vlmtest::SavePicture(vlmtest::GrabFromScreen(window, QMargins(0, 0, 200, 120)), out_, name);
        if (box) box->close();
      });
      sheet.PressButton(plat::PSBTN_OK);
      sheet.PressButton(plat::PSBTN_CANCEL);
    } else if (menu) {
      QTimer::singleShot(400, [&] {
        saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(window, QMargins(0, 0, 260, 0)), out_, name);
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
      });
      page->ShowNumberingMenu();
    } else {
      saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(window), out_, name);
    }
    sheet.DestroyDialog();
    return saved ? 0 : 1;
  }

 private:
  tarvik::ICatalogDatabase* db_;
  CSettingsRecord* settings_;
  QString out_;
};

}  // namespace

int main(int argc, char** argv) {
  vlmtest::TempEnv env;
  QString out;
  if (int code = vlmtest::StartPictureProgram(argc, argv, &out)) return code;
  auto db = shotscatalog::NewCatalog("personal_shots", env.path("catalog.tkb"));
  if (!db) return 1;
  Store(db.Get(), {0x800000, "Blue Harbour Sessions", "Lena Marwick Quartet", "Jazz", "Harbour Records",
                   "Living room, shelf 3", "Near mint", "Tomas Brenner", 1899, 0, 80, LocalDay(2024, 3, 5, 9)});
  Store(db.Get(), {0x810000, "Night Ferry", "Lena Marwick Quartet", "Jazz", "Corner Vinyl", "Living room, shelf 3",
                   "Good", "", 1250, 1, 60, LocalDay(2024, 3, 5, 18)});
  Store(db.Get(), {0x820000, "Late Tide", "Lena Marwick Quartet", "Jazz", "Harbour Records", "Attic box 2",
                   "Fair", "", 1250, 0, 90, LocalDay(2023, 7, 21)});
  CSettingsRecord settings(db.Get(), plat::FALSE);
  settings.SetSettingString(kLookupListSection, "user_genres", "Blues\nHard Bop\nJazz\nSoul");

  Shooter shooter(db.Get(), &settings, out);
  int failures = 0;
  failures += shooter.Shoot({0x800000}, "one-album");
  failures += shooter.Shoot({0x800000, 0x810000, 0x820000}, "three-albums-that-differ");
  failures += shooter.Shoot({0x810000}, "numbering-menu", true);
  // Dates past 2038 (bit 31 of the seconds set) show their own day; 2107 is past what the field holds.
  Store(db.Get(), {0x830000, "Far Harbour", "Lena Marwick Quartet", "Jazz", "Harbour Records", "Attic box 2", "Mint",
                   "", 1999, 0, 70, LocalDay(2040, 3, 1, 9)});
  CRecordRef later;
  if (plat::SUCCEEDED(db->GetRecord(kAlbumRecordKind, 0x830000, 0, later.record.ReleaseAndGetAddressOf()))) {
    later.SetInt(kFieldRatingDate, 0, static_cast<int>(static_cast<std::uint32_t>(LocalDay(2041, 6, 9, 21))));
    later.SetInt(kFieldDateChanged, 0, static_cast<int>(static_cast<std::uint32_t>(LocalDay(2042, 1, 2, 10))));
    later.record->Save();
  }
  failures += shooter.Shoot({0x830000}, "dates-past-2038");
  // Typed with all four digits of the year, in the user's order of day, month and year.
  std::string picture = vlmimg::ShortDatePicture();
  if (picture.find("yyyy") == std::string::npos && picture.find("yy") != std::string::npos)
    picture.replace(picture.find("yy"), 2, "yyyy");
  std::string past2106;
  vlmimg::FormatDatePicture(picture, 1, 3, 2107, past2106);
  failures += shooter.Shoot({0x830000}, "date-past-2106-refused", false, past2106.c_str());
  return failures ? 1 : 0;
}
