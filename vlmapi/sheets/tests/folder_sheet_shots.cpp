// Pictures of the folder sheet on a real display, for a person to look at: a band with its names,
// info, line-up, awards, links and notes, each page in turn, and the link dialog adding a link a
// browser offered.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTimer>
#include <cstdio>
#include <ctime>

#include "plat/com/com.h"
#include "plat/text/text.h"
#include "sheets/folder_pages.h"
#include "sheets/folder_sheet_rules.h"
#include "sheets/links_page.h"
#include "vlmapi/date_combo_box.h"
#include "vlmapi/folder_prop_sheet.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/lineup.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;

namespace {

constexpr plat::DWORD kShotArtistId = 0x2264;

std::time_t ShotDay(int year, int month, int day) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = 12;
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

bool StoreBand(tarvik::ICatalogDatabase* db, CRecordRef& ref) {
  ref.id = kShotArtistId;
  if (plat::FAILED(db->CreateRecord(kAlbumRecordKind, kShotArtistId, ref.record.ReleaseAndGetAddressOf()))) return false;
  ref.SetText(kFieldArtistBiography, 0,
              "The Beacons formed in Galway in 1987, when Ann Reid and Bo Lyle met at a harbour festival. "
              "Three albums of sea songs and fiddle rock followed, and a long tour of the islands.\r\n\r\n"
              "After a break in the late nineties the band returned in 2001 with a new drummer.");
  ref.SetText(kFieldArtistCountry, 0, "Ireland");
  ref.SetInt(kFieldArtistFormed, 0, static_cast<int>(DateComboRules::TimeToPacked(ShotDay(1987, 6, 21))));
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
  CLinkEntryArray links{
      {"https://beacons.example.org/", "The band's own site", "Home page", static_cast<plat::DWORD>(ShotDay(2024, 2, 3))},
      {"https://beacons.example.org/tour", "Dates and tickets", "Tour dates", static_cast<plat::DWORD>(ShotDay(2025, 5, 9))},
      {"http://fanclub.example.net/beacons", "", "Fan club", 0}};
  WriteLinkList(&ref, &links);
  return plat::SUCCEEDED(ref.record->Save());
}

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

int main(int argc, char** argv) {
  vlmtest::TempEnv env;
  QString out;
  if (int code = vlmtest::StartPictureProgram(argc, argv, &out)) return code;
  auto regsvr = vlmtest::ChildProcess::Spawn(
      {(vlmtest::BinDir() / "regsvr").string(), "/s", (vlmtest::BinDir() / "libtarvik.so").string()});
  if (regsvr.Wait() != 0) {
    std::fprintf(stderr, "folder_sheet_shots: the engine could not be registered: %s\n", regsvr.output().c_str());
    return 1;
  }
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK ||
      db->Create(plat::Utf8ToUtf16(env.path("catalog.tkb").string()).c_str()) != plat::S_OK) {
    std::fprintf(stderr, "folder_sheet_shots: no catalog\n");
    return 1;
  }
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
  const char* names[] = {"names", "info", "line-up", "awards", "links", "notes"};
  for (int i = 0; i < 6; ++i) {
    sheet.SetActivePage(i);
    vlmtest::Settle(window);
    if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(window), out, names[i])) ++failures;
  }

  // The link dialog over the sheet, filled from a link a browser put on the clipboard.
  auto* data = new QMimeData;
  const std::u16string moz = u"https://beacons.example.org/live\nThe Beacons \u2013 Live at the Harbour";
  data->setData(QStringLiteral("text/x-moz-url"),
                QByteArray(reinterpret_cast<const char*>(moz.data()), static_cast<qsizetype>(moz.size() * 2)));
  QApplication::clipboard()->setMimeData(data);
  CLinkDlg dialog(window);
  dialog.newLink = plat::TRUE;
  bool saved = false;
  vlmtest::RunModal(dialog, [&] {
    QWidget* w = dialog.GetWidget();
    vlmtest::Settle(w);
    saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(w), out, "link-dialog");
    vlmtest::ClickCancel(dialog);
  });
  if (!saved) ++failures;
  sheet.DestroyDialog();
  return failures ? 1 : 0;
}
