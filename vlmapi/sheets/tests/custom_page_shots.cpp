// Pictures of the custom fields pages and their layout dialog on a real display, for a person to
// look at: a collector's page with all four kinds of field on one album, the same page for one
// track (a field not editable for tracks greyed), ten albums whose values differ (grey marker,
// mixed boxes), a page without fields (only the link), and the layout dialog alone, with its add
// menu open and with the field properties dialog open.
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "disc_sheet_fixture.h"
#include "plat/com/com.h"
#include "plat/text/text.h"
#include "sheets/custom_page.h"
#include "sheets/custom_pages_dlg.h"
#include "sheets/sheet_fields.h"
#include "shots_catalog.h"
#include "vlmapi/custom_fields.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/value_sink.h"
#include "vlmimg/date_format.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace sheettest;
using vlmimg::CustomPageDef;

namespace {

constexpr plat::DWORD kShotsAlbum = 0x5E0000;
constexpr plat::DWORD kShotsTenFirst = 0x5F0000;

struct ShotField {
  int index;
  int option;
  const char* label;
};

CustomPageDef ShotPage(const std::vector<ShotField>& fields, int mask, const char* caption) {
  CustomPageDef def;
  def.count = static_cast<int>(fields.size());
  def.hideMask = mask;
  def.caption = caption;
  for (size_t i = 0; i < fields.size(); ++i) {
    def.fieldIndexes[i] = fields[i].index;
    def.fieldValues[i] = fields[i].option;
    def.labels[i] = fields[i].label;
  }
  return def;
}

// The collector's page, a lending page, an empty third page for tracks only and an unused fourth.
void StoreShotLayout(vlmapi::CSettingsRecord* settings) {
  vlmimg::CCustomPageSet set(6814, 6815, 6922, 6923);
  set.SetPage(0, ShotPage({{0, 1, "&Pressing"},
                           {1, 0, "Matrix &number"},
                           {2, 1, "&Shelf"},
                           {10, 1, "Si&gned by the band"},
                           {11, 0, "&First pressing"},
                           {20, 1, "&Notes:"},
                           {25, 0x15, "&Bought"}},
                          0, "Collector"));
  set.SetPage(1, ShotPage({{3, 1, "&Lent to"}, {26, 0x0D, "Lent &on"}, {12, 1, "&Returned"}}, 0, "Lending"));
  set.SetPage(2, ShotPage({}, 0, ""));
  set.SetPage(3, ShotPage({}, 3, ""));
  vlmapi::CSettingsPageStore store(settings);
  set.Save(&store);
}

// An album whose tracks all hold the custom values {field, text} and {field, int}.
void ShotAlbum(tarvik::ICatalogDatabase* db, plat::DWORD id, const char* title, const char* artist,
               const std::vector<std::pair<int, std::string>>& texts, const std::vector<std::pair<int, int>>& ints) {
  vlmapi::CRecordRef ref;
  ref.id = id;
  if (plat::FAILED(db->CreateRecord(vlmapi::kAlbumRecordKind, id, ref.record.ReleaseAndGetAddressOf()))) return;
  ref.SetText(vlmapi::kFieldTitle, 0, title);
  ref.SetText(vlmapi::kFieldArtist, 0, artist);
  ref.SetInt(vlmapi::kFieldTrackCount, 0, 3);
  const char* titles[] = {"Harbour Lights", "Paper Kites", "Low Tide"};
  for (int track = 1; track <= 3; ++track) {
    ref.SetText(vlmapi::kFieldTrackTitle, track, titles[track - 1]);
    for (const auto& [field, text] : texts)
      ref.SetText(vlmapi::GetCustomFieldCode(static_cast<plat::UINT>(field)), track, text.c_str());
    for (const auto& [field, value] : ints)
      ref.SetInt(vlmapi::GetCustomFieldCode(static_cast<plat::UINT>(field)), track, value);
  }
  ref.record->Save();
}

class CustomShooter {
 public:
  CustomShooter(tarvik::ICatalogDatabase* db, vlmapi::CSettingsRecord* settings, QString out)
      : db_(db), settings_(settings), out_(std::move(out)) {}

  // The sheet on the albums (or one track of the first), showing custom page `page`.
  int ShootPage(const std::vector<plat::DWORD>& ids, int track, int page, const char* name) {
    TestEditSet set;
    std::vector<vlmapi::TrackRef> selection;
    if (track >= 0) selection.push_back({0, track});
    set.Open(db_, ids, selection);
    vlmapi::DiscSheetParams params;
    params.database = db_;
    params.settings = settings_;
    params.trackIndex = track;
    params.trackCount = track >= 0 ? 3 : -1;
    vlmapi::CDiscPropSheet sheet(&params, &set);
    if (!sheet.CreateModeless()) return 1;
    QWidget* window = sheet.GetWidget();
    window->show();
    window->activateWindow();
    vlmapi::CCustomPage* custom = nullptr;
    for (int i = 0; i < sheet.GetPageCount(); ++i)
      if (auto* p = dynamic_cast<vlmapi::CCustomPage*>(sheet.GetPage(i)); p && p->PageIndex() == page) custom = p;
    if (!custom || !sheet.SetActivePage(custom)) {
      std::fprintf(stderr, "custom_page_shots: no custom page %d for %s\n", page, name);
      return 1;
    }
    const bool saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(window), out_, name);
    sheet.DestroyDialog();
    return saved ? 0 : 1;
  }

  // The layout dialog: alone, with the add menu's text fields open, or with the properties of
  // the selected field open.
  enum class DialogShot { kPlain, kAddMenu, kProperties };
  int ShootDialog(DialogShot shot, const char* name) {
    vlmimg::CCustomPageSet set(6814, 6815, 6922, 6923);
    vlmapi::CSettingsPageStore store(settings_);
    set.Load(&store);
    vlmapi::CCustomPagesDlg dialog(&set, 0, nullptr);
    bool saved = false;
    vlmtest::RunModal(dialog, [&] {
      QWidget* window = dialog.GetWidget();
      vlmtest::Settle(window);
      switch (shot) {
        case DialogShot::kPlain:
          saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(window), out_, name);
          break;
        case DialogShot::kAddMenu:
          QTimer::singleShot(300, [&, window] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu) {
              // The text fields' submenu, with the fields of other pages and of the list greyed.
              QTest::keyClick(menu, Qt::Key_Down);
              QTest::keyClick(menu, Qt::Key_Right);
            }
            QTimer::singleShot(300, [&, window] {
              saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(window, QMargins(0, 0, 260, 120)), out_, name);
              while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            });
          });
          dialog.ShowAddMenu();
          break;
        case DialogShot::kProperties: {
          auto answer = vlmtest::AnswerNextModal([&](QWidget* shown) {
            vlmtest::Settle(shown);
            saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(shown), out_, name);
            vlmtest::Click(shown, plat::IDCANCEL);
          });
          dialog.EditProperties();
          answer->answer = nullptr;
          break;
        }
      }
      vlmtest::Click(window, plat::IDCANCEL);
    });
    return saved ? 0 : 1;
  }

 private:
  tarvik::ICatalogDatabase* db_;
  vlmapi::CSettingsRecord* settings_;
  QString out_;
};

}  // namespace

int main(int argc, char** argv) {
  vlmtest::TempEnv env;
  QString out;
  if (int code = vlmtest::StartPictureProgram(argc, argv, &out)) return code;
  auto db = shotscatalog::NewCatalog("custom_page_shots", env.path("catalog.tkb"));
  if (!db) return 1;
  vlmapi::CSettingsRecord settings(db.Get(), plat::FALSE);
  StoreShotLayout(&settings);
  const int bought = static_cast<int>(vlmimg::PackDate(14, 3, 1998));
  ShotAlbum(db.Get(), kShotsAlbum, "Tidewater", "The Tidewater Band",
            {{0, "UK, Harvest Moon Records"}, {1, "HMR 2231-A1 / B2"}, {2, "Living room, rack 3"},
             {20, "Gatefold sleeve, lyric insert.\\nSmall seam split on the top edge."}},
            {{10, 1}, {11, 0}, {25, bought}});
  std::vector<plat::DWORD> ten;
  for (int i = 0; i < 10; ++i) {
    const plat::DWORD id = kShotsTenFirst + static_cast<plat::DWORD>(i) * 0x100;
    ten.push_back(id);
    ShotAlbum(db.Get(), id, ("Live Set " + std::to_string(i + 1)).c_str(), "The Tidewater Band",
              {{0, "UK, Harvest Moon Records"}, {1, "HMR 30" + std::to_string(10 + i)},
               {2, i < 5 ? "Living room, rack 3" : "Attic, box 7"}, {20, "Bootleg " + std::to_string(i + 1)}},
              {{10, i % 3 == 0 ? 1 : 0}, {11, 1}, {25, static_cast<int>(vlmimg::PackDate(1 + i, 5, 2003))}});
  }

  CustomShooter shooter(db.Get(), &settings, out);
  int failures = 0;
  failures += shooter.ShootPage({kShotsAlbum}, -1, 0, "collector-page-one-album");
  failures += shooter.ShootPage({kShotsAlbum}, 1, 0, "collector-page-one-track");
  failures += shooter.ShootPage(ten, -1, 0, "collector-page-ten-albums");
  failures += shooter.ShootPage({kShotsAlbum}, -1, 2, "page-without-fields");
  failures += shooter.ShootDialog(CustomShooter::DialogShot::kPlain, "layout-dialog");
  failures += shooter.ShootDialog(CustomShooter::DialogShot::kAddMenu, "layout-dialog-add-menu");
  failures += shooter.ShootDialog(CustomShooter::DialogShot::kProperties, "layout-dialog-field-properties");
  return failures ? 1 : 0;
}
