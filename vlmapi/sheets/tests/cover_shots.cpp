// Pictures of the cover page on a real display, for a person to look at: one album with its
// cover, artwork credits, packaging and booklet pages; two albums whose covers differ (the page
// says so, and packaging and booklet pages show the grey marker); and the actual-size view.
#include <QApplication>
#include <QCheckBox>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>
#include <cstdio>

#include "disc_sheet_fixture.h"
#include "plat/com/com.h"
#include "plat/com/variant.h"
#include "plat/text/text.h"
#include "sheets/cover_page.h"
#include "sheets/picture_image.h"
#include "shots_catalog.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/credits.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace sheettest;

namespace {

// An album cover: a sunset over water with the title set in the lower third.
std::string CoverShotArt(QColor top, QColor bottom, const QString& title, int side = 500) {
  // Every measure is a fraction of side, in whole pixels. At the default 500 the sun has its
  // centre at (250, 275) and a radius of 71, the water starts at 300, and the title box runs from
  // 350 to 450. The water is filled after the sun and so hides the sun's lower part.
  QImage image(side, side, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, side);
  sky.setColorAt(0, top);
  sky.setColorAt(1, bottom);
  p.fillRect(image.rect(), sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 220, 150));
  p.drawEllipse(QPoint(side / 2, side * 11 / 20), side / 7, side / 7);
  p.fillRect(QRect(0, side * 3 / 5, side, side * 2 / 5), QColor(20, 30, 60));
  // The pen was switched off so that the sun has no outline, but text is drawn with the pen, so
  // one has to be set again.
  p.setPen(QColor(255, 240, 220));
  QFont font;
  font.setPixelSize(side / 12);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRect(0, side * 7 / 10, side, side / 5), Qt::AlignCenter, title);
  // Painting ends here so that the image is finished and free before it is converted.
  p.end();
  vlmimg::BitmapPtr bitmap = vlmapi::BitmapFromImage(image);
  vlmimg::MallocBytes bytes;
  std::size_t size = 0;
  // An empty string stands for a cover that could not be converted or encoded, and
  // StoreCoverShotAlbum then stores no picture for the album.
  if (!bitmap || !vlmimg::EncodeBitmapToJpegMemory(*bitmap, &bytes, &size, 88)) return {};
  return std::string(reinterpret_cast<const char*>(bytes.get()), size);
}

struct CoverShotAlbum {
  plat::DWORD id;
  const char* title;
  const char* artist;
  std::string cover;
  const char* packaging;
  int bookletPages;
  std::vector<std::pair<std::string, std::string>> credits;  // name, role
};

// Writes one album under its fixed id, by which ShootCover opens it later. All values are set on
// the record before the one Save at the end, so a new field belongs above that call.
void StoreCoverShotAlbum(tarvik::ICatalogDatabase* db, const CoverShotAlbum& album) {
  vlmapi::CRecordRef ref;
  ref.id = album.id;
  if (plat::FAILED(db->CreateRecord(vlmapi::kAlbumRecordKind, album.id, ref.record.ReleaseAndGetAddressOf()))) return;
  ref.SetText(vlmapi::kFieldTitle, 0, album.title);
  ref.SetText(vlmapi::kFieldArtist, 0, album.artist);
  ref.SetText(vlmapi::kFieldPackaging, 0, album.packaging);
  ref.SetInt(vlmapi::kFieldBookletPages, 0, album.bookletPages);
  // The path is put together from artist and title, for example "/music/The Tidewater Band/Harbour
  // Lights".
  ref.SetText(vlmapi::kFieldAlbumPath, 0, (std::string("/music/") + album.artist + "/" + album.title).c_str());
  vlmimg::CCreditArray credits(album.credits.size());
  for (std::size_t i = 0; i < album.credits.size(); ++i) {
    credits[i].name = album.credits[i].first;
    credits[i].SetRole(album.credits[i].second.c_str());
  }
  plat::Variant blob;
  // An album without credits leaves the field unset instead of storing an empty list, and the
  // conversion is not even tried.
  if (!credits.empty() && vlmimg::CreditsToVariant(&credits, &blob))
    ref.record->SetField(vlmapi::kFieldArtworkCredits, 0, &blob);
  if (!album.cover.empty())
    ref.record->SetPicture(u"cover", 0, reinterpret_cast<const plat::BYTE*>(album.cover.data()),
                           static_cast<plat::ULONG>(album.cover.size()));
  ref.record->Save();
}

// Takes one picture and returns 0 when it was saved or 1 when any step failed, so that main can
// add the results up. The edit set and the sheet live for one call only, so the actual-size box
// ticked for one picture does not carry over through them.
int ShootCover(tarvik::ICatalogDatabase* db, vlmapi::CSettingsRecord* settings, const QString& out,
               const std::vector<plat::DWORD>& ids, const char* name, bool actualSize = false) {
  TestEditSet set;
  set.Open(db, ids);
  vlmapi::DiscSheetParams params;
  params.database = db;
  params.settings = settings;
  vlmapi::CDiscPropSheet sheet(&params, &set);
  if (!sheet.CreateModeless()) return 1;
  QWidget* window = sheet.GetWidget();
  window->show();
  window->activateWindow();
  vlmapi::CCoverPage* page = nullptr;
  // The page is found by its type, so the picture does not depend on where the sheet places it.
  for (int i = 0; i < sheet.GetPageCount() && !page; ++i) page = dynamic_cast<vlmapi::CCoverPage*>(sheet.GetPage(i));
  if (!page || !sheet.SetActivePage(page)) {
    std::fprintf(stderr, "cover_shots: %s: the cover page did not open\n", name);
    return 1;
  }
  // A click goes the way a user's click does, so the page switches its view through its own
  // handler.
  if (actualSize) {
    if (auto* box = vlmtest::Control<QCheckBox>(page->GetWidget(), vlmapi::IDC_PICTURE_ACTUAL_SIZE)) box->click();
  }
  // The picture is taken from the screen, so the window has to settle first or it could be caught
  // half drawn.
  vlmtest::Settle(window);
  // The result is kept until the sheet is destroyed, so both outcomes clean up in the same way.
  const bool saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(window), out, name);
  sheet.DestroyDialog();
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  vlmtest::TempEnv env;
  QString out;
  // This call fills in the output place, and a code other than 0 ends the program before a catalog
  // is made.
  if (int code = vlmtest::StartPictureProgram(argc, argv, &out)) return code;
  auto db = shotscatalog::NewCatalog("cover_shots", env.path("catalog.tkb"));
  if (!db) return 1;
  StoreCoverShotAlbum(db.Get(), {0x910000, "Harbour Lights", "The Tidewater Band",
                                 CoverShotArt(QColor(250, 120, 60), QColor(120, 40, 90), "HARBOUR LIGHTS"), "Digipak", 12,
                                 {{"Mara Quill", "Photography"}, {"Studio Nine", "Design"}}});
  // This album and the next differ in cover, in packaging and in booklet pages (8 against 16),
  // which is what the second picture needs to show.
  StoreCoverShotAlbum(db.Get(), {0x920000, "Dark Water", "Mara Quill",
                                 CoverShotArt(QColor(40, 90, 160), QColor(10, 20, 50), "DARK WATER"), "Jewel case", 8, {}});
  StoreCoverShotAlbum(db.Get(), {0x930000, "Low Tide", "Mara Quill",
                                 CoverShotArt(QColor(60, 160, 120), QColor(20, 60, 50), "LOW TIDE"), "Digipak", 16, {}});
  vlmapi::CSettingsRecord settings(db.Get(), plat::FALSE);
  int failures = 0;
  // The results are summed and not tested one by one, so a failed picture does not stop the later
  // ones. The sum becomes exit code 1 at the end.
  failures += ShootCover(db.Get(), &settings, out, {0x910000}, "cover-one-album");
  failures += ShootCover(db.Get(), &settings, out, {0x920000, 0x930000}, "cover-two-albums-differ");
  failures += ShootCover(db.Get(), &settings, out, {0x910000}, "cover-actual-size", true);
  return failures ? 1 : 0;
}
