// Pictures of the folder sheet on a real display, for a person to look at: a band with its names,
// info, line-up, band picture, awards, links and notes, each page in turn, and the link dialog
// adding a link a browser offered.
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QRadialGradient>
#include <QTimer>
#include <cstdio>
#include <ctime>

#include "plat/com/com.h"
#include "plat/text/text.h"
#include "sheets/cover_page.h"
#include "sheets/folder_pages.h"
#include "sheets/picture_image.h"
#include "sheets/folder_sheet_rules.h"
#include "sheets/links_page.h"
#include "vlmimg/shell_open.h"
#include "shots_catalog.h"
#include "vlmapi/date_combo_box.h"
#include "vlmapi/folder_prop_sheet.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmimg/lineup.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;

namespace {

// StoreBand creates the record under this id, StoreNames files its names under it, and main
// deletes it at the end, so the three must agree. Its low byte is 0x64, which is 100, the form an
// artist record's id has.
constexpr plat::DWORD kShotArtistId = 0x2264;

// Gives local noon of a day. std::tm counts years from 1900 and months from 0, so ShotDay(1987, 6,
// 21) passes 87 and 5 to mktime.
std::time_t ShotDay(int year, int month, int day) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = 12;
  // With -1 mktime works out for itself whether summer time applied, and noon leaves room for an
  // hour's shift without changing the day.
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

// A stage photograph of sorts: four players in silhouette under coloured lights.
std::string ShotBandPhoto() {
  QImage image(480, 320, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 320);
  sky.setColorAt(0, QColor(18, 14, 40));
  sky.setColorAt(1, QColor(70, 30, 60));
  // A new QImage has uninitialised pixels, so this opaque fill has to cover the whole picture
  // before the translucent lights are blended over it.
  p.fillRect(image.rect(), sky);
  const QColor lights[] = {QColor(255, 170, 60), QColor(90, 160, 255), QColor(255, 80, 140), QColor(140, 255, 170)};
  // The lamps stand 113 pixels apart, at x 70, 183, 296 and 409, the same columns the players get
  // below.
  for (int i = 0; i < 4; ++i) {
    QRadialGradient glow(QPointF(70 + i * 113, 40), 150);
    QColor c = lights[i];
    c.setAlpha(150);
    glow.setColorAt(0, c);
    glow.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(image.rect(), glow);
  }
  p.fillRect(QRect(0, 270, 480, 50), QColor(25, 18, 22));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(8, 6, 10));
  // Heights are measured up from the stage floor at y 270. The first player, 150 high, has its top
  // at 120, its head centred at 134 and its body from 150 down to the floor.
  const int heights[] = {150, 170, 140, 160};
  for (int i = 0; i < 4; ++i) {
    const int x = 70 + i * 113, top = 270 - heights[i];
    p.drawEllipse(QPoint(x, top + 14), 14, 16);
    p.drawRoundedRect(QRect(x - 22, top + 30, 44, heights[i] - 30), 12, 12);
  }
  p.end();
  vlmimg::BitmapPtr bitmap = BitmapFromImage(image);
  vlmimg::MallocBytes bytes;
  std::size_t size = 0;
  // A failed conversion or encoding comes back as an empty string, not as an error of its own.
  if (!bitmap || !vlmimg::EncodeBitmapToJpegMemory(*bitmap, &bytes, &size, 85)) return {};
  // JPEG data contains zero bytes, so the string is built with its length; from the pointer alone
  // it would end at the first zero.
  return std::string(reinterpret_cast<const char*>(bytes.get()), size);
}

// Fills a new artist record through ref and writes it with the one Save at the end, so a field set
// after that would not reach the file. The record stays open in ref, which main then hands to the
// sheet. False means it could not be created or saved.
bool StoreBand(tarvik::ICatalogDatabase* db, CRecordRef& ref) {
  ref.id = kShotArtistId;
  if (plat::FAILED(db->CreateRecord(kAlbumRecordKind, kShotArtistId, ref.record.ReleaseAndGetAddressOf()))) return false;
  ref.SetText(kFieldArtistBiography, 0,
              "The Beacons formed in Galway in 1987, when Ann Reid and Bo Lyle met at a harbour festival. "
              "Three albums of sea songs and fiddle rock followed, and a long tour of the islands.\r\n\r\n"
              "After a break in the late nineties the band returned in 2001 with a new drummer.");
  ref.SetText(kFieldArtistCountry, 0, "Ireland");
  ref.SetInt(kFieldArtistFormed, 0, static_cast<int>(DateComboRules::TimeToPacked(ShotDay(1987, 6, 21))));
  // 2 is the kind that choosing the band button on the info page stores.
  ref.SetInt(kFieldArtistKind, 0, 2);
  ref.SetText(kFieldArtistAwards, 0, "Best live act, West Coast Music Awards 1991\r\nFolk album of the year 2003");
  ref.SetText(kFieldArtistNotes, 0, "Signed copies of the first album came with a lighthouse postcard.");
  vlmimg::CLineupArray lineup{{"Ann Reid", "Vocals, fiddle", "1987-"},
                              {"Bo Lyle", "Guitar", "1987-"},
                              {"Cathal Moran", "Drums", "1987-1998"},
                              {"Dana Quinn", "Drums, percussion", "2001-"}};
  plat::VARIANT blob;
  plat::VariantInit(&blob);
  if (vlmimg::LineupToVariant(&lineup, &blob)) ref.record->SetField(kFieldLineup, 0, &blob);
  plat::VariantClear(&blob);
  // The order matters: main opens row 3, the bare path, to bring up the question. A value of 0 is
  // a link without a date added.
  CLinkEntryArray links{
      {"https://beacons.example.org/", "The band's own site", "Home page", static_cast<plat::DWORD>(ShotDay(2024, 2, 3))},
      {"https://beacons.example.org/tour", "Dates and tickets", "Tour dates", static_cast<plat::DWORD>(ShotDay(2025, 5, 9))},
      {"http://fanclub.example.net/beacons", "", "Fan club", 0},
      {"/home/me/Desktop/beacons-live.desktop", "A launcher someone stored", "Live stream", 0}};
  WriteLinkList(&ref, &links);
  const std::string photo = ShotBandPhoto();
  ref.record->SetPicture(u"bandpic0", 0, reinterpret_cast<const plat::BYTE*>(photo.data()),
                         static_cast<plat::ULONG>(photo.size()));
  return plat::SUCCEEDED(ref.record->Save());
}

// Names live in the catalog's artist dictionary, apart from the record. Flag 1 marks the sort
// form, 2 the displayed form and 0 a plain alias. The array holds only pointers, so the three
// strings must live until SetArtistNames returns.
void StoreNames(tarvik::ICatalogDatabase* db) {
  const std::u16string sort = u"Beacons, The", shown = u"The Beacons", alias = u"Beacons";
  const tarvik::ArtistNameIn names[] = {{reinterpret_cast<const plat::WCHAR*>(sort.c_str()), 1},
                                        {reinterpret_cast<const plat::WCHAR*>(shown.c_str()), 2},
                                        {reinterpret_cast<const plat::WCHAR*>(alias.c_str()), 0}};
  plat::LONG results[3] = {};
  db->SetArtistNames(kArtistNameField, plat::TRUE, kShotArtistId, 3, names, results);
}

class StatisticsStandIn : public CVPropertyPage {
 public:
  StatisticsStandIn() : CVPropertyPage(0) { SetTitle("Statistics"); }
};

}  // namespace

// Exits with 0 only when the pictures were saved and both refusals came as expected. Once the
// sheet is up, failures are counted instead of ending the run, so one bad page still leaves the
// other pictures to look at.
int main(int argc, char** argv) {
  vlmtest::TempEnv env;
  QString out;
  if (int code = vlmtest::StartPictureProgram(argc, argv, &out)) return code;
  auto db = shotscatalog::NewCatalog("folder_sheet_shots", env.path("catalog.tkb"));
  if (!db) return 1;
  CRecordRef band;
  if (!StoreBand(db.Get(), band)) {
    std::fprintf(stderr, "folder_sheet_shots: no artist record\n");
    return 1;
  }
  StoreNames(db.Get());
  CSettingsRecord settings(db.Get(), plat::FALSE);
  StatisticsStandIn statistics;
  CFolderPropSheet sheet("The Beacons", &statistics, "The Beacons", plat::FALSE, "", &band, db.Get(), &settings, 0);
  if (!sheet.CreateModeless()) return 1;
  QWidget* window = sheet.GetWidget();
  window->show();
  window->activateWindow();
  int failures = 0;
  const std::pair<plat::PropertyPage*, const char*> pages[] = {
      {&sheet.GeneralPage(), "names"},     {&sheet.InfoPage(), "info"},   {&sheet.LineupPage(), "line-up"},
      {&sheet.BandPicturePage(), "band-picture"}, {sheet.AwardsPage(), "awards"}, {&sheet.LinksPage(), "links"},
      {sheet.NotesPage(), "notes"}};
  for (const auto& [page, name] : pages) {
    if (!sheet.SetActivePage(page)) ++failures;
    vlmtest::Settle(window);
    if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(window), out, name)) ++failures;
  }

  // The link dialog over the sheet, filled from a link a browser put on the clipboard.
  auto* data = new QMimeData;
  const std::u16string moz = u"https://beacons.example.org/live\nThe Beacons \u2013 Live at the Harbour";
  // This clipboard format is UTF-16 text, the address, a line feed and then the title. QByteArray
  // counts bytes, hence two for each code unit.
  data->setData(QStringLiteral("text/x-moz-url"),
                QByteArray(reinterpret_cast<const char*>(moz.data()), static_cast<qsizetype>(moz.size() * 2)));
  // The clipboard takes ownership of the data, so it is not deleted here.
  QApplication::clipboard()->setMimeData(data);
  CLinkDlg dialog(window);
  dialog.newLink = plat::TRUE;
  bool saved = false;
  // RunModal returns only when the dialog closes, so the callback has to end with Cancel after
  // taking the picture.
  vlmtest::RunModal(dialog, [&] {
    QWidget* w = dialog.GetWidget();
    vlmtest::Settle(w);
    saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(w), out, "link-dialog");
    vlmtest::ClickCancel(dialog);
  });
  if (!saved) ++failures;

  // A link stored as a bare path asks before it opens; the question is answered No.
  vlmimg::SetUrlOpener("true");
  sheet.SetActivePage(&sheet.LinksPage());
  vlmtest::Settle(window);
  saved = false;
  // OpenLink blocks while its question is up, so the timer that photographs and answers the
  // question must be started before the call.
  QTimer::singleShot(600, [&] {
    QWidget* box = QApplication::activeModalWidget();
    // Without a box nothing is saved, which counts as a failure below. The extra 200 on the right
    // takes in a box that reaches past the sheet's edge.
    saved = box && vlmtest::SavePicture(vlmtest::GrabFromScreen(window, QMargins(0, 0, 200, 0)), out, "bare-path-link-asks");
    // No is the button that is not the default (Yes); a Yes/No question takes no Esc.
    if (auto* question = qobject_cast<QMessageBox*>(box)) {
      // The click is queued, so the box handles it after this callback has returned.
      for (QAbstractButton* button : question->buttons())
        if (button != question->defaultButton()) QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
    }
  });
  if (sheet.LinksPage().OpenLink(3)) ++failures;
  if (!saved) ++failures;
  vlmimg::SetUrlOpener(nullptr);

  // OK over an artist deleted meanwhile: the sheet says so and stays open; the box is closed with OK.
  if (plat::FAILED(db->DeleteRecord(kAlbumRecordKind, kShotArtistId))) ++failures;
  saved = false;
  QTimer::singleShot(600, [&] {
    QWidget* box = QApplication::activeModalWidget();
    saved = box && vlmtest::SavePicture(vlmtest::GrabFromScreen(window, QMargins(0, 0, 200, 0)), out, "artist-deleted-meanwhile");
    if (auto* message = qobject_cast<QMessageBox*>(box)) {
      // Falls back to the first button when none is the default; value(0) gives null for an empty
      // list, which the next line checks.
      QAbstractButton* ok = message->defaultButton() ? message->defaultButton() : message->buttons().value(0);
      if (ok) QMetaObject::invokeMethod(ok, "click", Qt::QueuedConnection);
    }
  });
  if (sheet.PressButton(plat::PSBTN_OK)) ++failures;  // refused: nothing is written
  if (!saved) ++failures;
  // The refused OK left the sheet open, so it is taken down here while the record, settings and
  // catalog it was given still exist.
  sheet.DestroyDialog();
  return failures ? 1 : 0;
}
