// The application base class: the numbers its font and bullet are made from, host registration,
// the catalog registry functions and the language library.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QScreen>

#include "plat/registry/registry.h"
#include "plat/resources/resources.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;

namespace {

// The bitmap as rows of '#' (black) and '.' (white).
std::vector<std::string> Rows(const QImage& image) {
  std::vector<std::string> rows;
  for (int y = 0; y < image.height(); ++y) {
    std::string row;
    for (int x = 0; x < image.width(); ++x) row += qGray(image.pixel(x, y)) < 128 ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

VLM_USE_QT_APPLICATION();

}  // namespace

TEST(LangEnabledAppTest, DialogFontHeightFollowsTheResolution) {
  struct Case {
    int dpi;
    int height;
  };
  // (dpi * 80 + 360) / 720, negated: 8 points rounded to device units.
  const Case cases[] = {{96, -11}, {120, -13}, {144, -16}, {72, -8}, {192, -21}};
  for (const Case& c : cases) EXPECT_EQ(DialogFontHeight(c.dpi), c.height) << c.dpi;
}

TEST(LangEnabledAppTest, SmallBulletIsCentredInTheCheckMark) {
  EXPECT_EQ(SmallBulletLeftColumn(13), 3);
  EXPECT_EQ(SmallBulletLeftColumn(16), 5);
  EXPECT_EQ(SmallBulletLeftColumn(40), 5);  // the small form is at most 16 wide
  // A 13 x 13 mark: rows (13 - 7) / 2 = 3 to 8, columns 3 to 8, the corners of the dot cut.
  const std::vector<std::string> expected = {
      ".............", ".............", ".............", "....####.....", "...######....",
      "...######....", "...######....", "...######....", "....####.....", ".............",
      ".............", ".............", ".............",
  };
  QImage bullet = MakeMenuBulletBitmap(13, 13);
  EXPECT_EQ(bullet.format(), QImage::Format_Mono);
  EXPECT_EQ(Rows(bullet), expected);
  // Larger marks than 16 x 32 are cut to that before the dot is placed.
  QImage tall = MakeMenuBulletBitmap(17, 40);
  EXPECT_EQ(tall.size(), QSize(16, 32));
  EXPECT_EQ(Rows(tall)[12], "......####......");  // first row at (32 - 7) / 2
  EXPECT_EQ(Rows(tall)[13], ".....######.....");
  EXPECT_TRUE(MakeMenuBulletBitmap(0, 13).isNull());
}

TEST(LangEnabledAppTest, LargeBulletIsARoundDotInTheMiddle) {
  QImage bullet = MakeMenuBulletBitmap(24, 24);
  ASSERT_EQ(bullet.size(), QSize(24, 24));
  auto rows = Rows(bullet);
  // d = 8, left = top = 9: the dot lies within columns and rows 9 to 14.
  int black = 0;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) {
      if (rows[y][x] != '#') continue;
      ++black;
      EXPECT_TRUE(x >= 9 && x <= 14 && y >= 9 && y <= 14) << x << "," << y;
    }
  }
  EXPECT_GT(black, 16);
  EXPECT_EQ(rows[9][9], '.');   // round: the corner of its box stays white
  EXPECT_EQ(rows[11][11], '#');
}

TEST(LangEnabledAppTest, ApplicationFlagsFontAndBullet) {
  CLangEnabledApp app;
  EXPECT_TRUE(app.IsXPOrLater());
  EXPECT_FALSE(app.IsWin9x());
  EXPECT_FALSE(app.IsWin2000());
  EXPECT_FALSE(app.IsNT4());
  int dpi = static_cast<int>(QGuiApplication::primaryScreen()->logicalDotsPerInchY() + 0.5);
  EXPECT_EQ(app.HasLargeFonts(), dpi >= 120 ? plat::TRUE : plat::FALSE);
  QFont* font = app.GetDialogFont();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font, app.GetDialogFont());
  EXPECT_EQ(font->family(), QStringLiteral("Tahoma"));
  EXPECT_EQ(font->pixelSize(), -DialogFontHeight(dpi));
  const QImage* bullet = app.GetMenuBulletBitmap();
  ASSERT_NE(bullet, nullptr);
  EXPECT_EQ(bullet, app.GetMenuBulletBitmap());
  EXPECT_EQ(app.GetImageList(), nullptr);
  app.ImageList().append(QPixmap(16, 16));
  EXPECT_EQ(app.GetImageList(), &app.ImageList());
  EXPECT_EQ(&app.Profile(), static_cast<plat::AppProfile*>(&app));

  QAction item(QStringLiteral("Shuffle"));
  app.SetRadioCheck(&item, plat::TRUE);
  EXPECT_TRUE(item.isChecked());
  EXPECT_FALSE(item.icon().isNull());
  app.SetRadioCheck(&item, plat::FALSE);
  EXPECT_FALSE(item.isChecked());
  QMenu submenu;
  app.SetRadioCheck(submenu.menuAction(), plat::TRUE);
  EXPECT_TRUE(submenu.menuAction()->icon().isNull());  // a sub-menu carries no bullet
}

TEST(LangEnabledAppTest, HostRegistration) {
  EXPECT_EQ(GetHostApp(), nullptr);
  CLangEnabledApp app;
  EXPECT_EQ(RegisterHostApp(&app), &app);
  EXPECT_EQ(GetHostApp(), &app);
  RegisterHostApp(nullptr);
  EXPECT_EQ(GetHostApp(), nullptr);
}

// A fixture's or a program's application goes before the process does; a later call through the
// host must not reach it. One that another application replaced leaves that one registered.
TEST(LangEnabledAppTest, ADestroyedApplicationIsNoLongerTheHost) {
  struct Case {
    const char* what;
    bool registerDestroyed;  // the destroyed one registered first ...
    bool registerOther;      // ... then the one that lives on
  };
  const Case cases[] = {
      {"registered", true, false},
      {"replaced by another", true, true},
      {"never registered", false, true},
  };
  for (const Case& c : cases) {
    CLangEnabledApp other;
    {
      CLangEnabledApp destroyed;
      if (c.registerDestroyed) {
        RegisterHostApp(&destroyed);
        vlmimg::SetHostApp(&destroyed);
      }
      if (c.registerOther) {
        RegisterHostApp(&other);
        vlmimg::SetHostApp(&other);
      }
    }
    vlmimg::IHostApp* const expected = c.registerOther ? &other : nullptr;
    EXPECT_EQ(GetHostApp(), expected) << c.what;
    EXPECT_EQ(vlmimg::GetRegisteredHostApp(), expected) << c.what;
    RegisterHostApp(nullptr);
    vlmimg::SetHostApp(nullptr);
  }
}

TEST(LangEnabledAppTest, StatusPaneChangesOnlyWhenTheTextDoes) {
  QLabel pane(QStringLiteral("Ready"));
  SetStatusPaneText(&pane, "Playing");
  EXPECT_EQ(pane.text(), QStringLiteral("Playing"));
  SetStatusPaneText(&pane, nullptr);
  EXPECT_EQ(pane.text(), QString());
  SetStatusPaneText(nullptr, "x");  // no pane, no harm
}

class CatalogRegistryTest : public vlmtest::IsolatedTest {};

TEST_F(CatalogRegistryTest, TextsReadBackExactly) {
  struct Case {
    const char* name;
    std::string written;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "C:/catalogs/Main.tkb", "C:/catalogs/Main.tkb"},
      {"empty", "", ""},
      {"utf-8", "Müsik/Ünïcode ♪.tkb", "Müsik/Ünïcode ♪.tkb"},
      {"1023 bytes fit", std::string(1023, 'a'), std::string(1023, 'a')},
      {"1024 bytes do not", std::string(1024, 'b'), "default"},
  };
  for (const Case& c : cases) {
    WriteCatalogRegString("Database", c.name, c.written.c_str(), plat::TRUE);
    std::string out = "stale";
    EXPECT_EQ(ReadCatalogRegString(&out, "Database", c.name, "default", plat::TRUE), c.expected) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
  // A shorter text replacing a longer one reads back without the old tail.
  WriteCatalogRegString("Database", "DefaultDatabase", "/home/me/music/very long name.tkb", plat::TRUE);
  WriteCatalogRegString("Database", "DefaultDatabase", "/a.tkb", plat::TRUE);
  std::string out;
  EXPECT_EQ(ReadCatalogRegString(&out, "Database", "DefaultDatabase", "", plat::TRUE), "/a.tkb");
}

TEST_F(CatalogRegistryTest, WrittenWhereTheKeySaysAndDefaultsOtherwise) {
  WriteCatalogRegString("Database", "DefaultDatabase", "/x.tkb", plat::TRUE);
  plat::HKEY key = nullptr;
  ASSERT_EQ(plat::RegOpenKeyEx(plat::HKEY_CURRENT_USER, "SOFTWARE\\Halvorne\\Tarvik\\Database", plat::KEY_READ, &key),
            plat::ERROR_SUCCESS);
  char buffer[64] = {};
  plat::DWORD size = sizeof buffer, type = 0;
  ASSERT_EQ(plat::RegQueryValueEx(key, "DefaultDatabase", &type, reinterpret_cast<plat::BYTE*>(buffer), &size),
            plat::ERROR_SUCCESS);
  plat::RegCloseKey(key);
  EXPECT_EQ(type, plat::REG_SZ);
  EXPECT_STREQ(buffer, "/x.tkb");
  EXPECT_EQ(size, 7u);  // with its terminating zero

  std::string out;
  EXPECT_EQ(ReadCatalogRegString(&out, "Nowhere", "DefaultDatabase", "dflt", plat::TRUE), "dflt");
  EXPECT_EQ(ReadCatalogRegString(&out, "Database", "Missing", "dflt", plat::TRUE), "dflt");
  // The local machine is read-only here: the write fails silently and reading finds nothing.
  WriteCatalogRegString("Database", "DefaultDatabase", "/machine.tkb", plat::FALSE);
  EXPECT_EQ(ReadCatalogRegString(&out, "Database", "DefaultDatabase", "dflt", plat::FALSE), "dflt");
}

TEST_F(CatalogRegistryTest, DwordsAndValuesOfTheOtherType) {
  WriteCatalogRegDword("Themes", "Current", 0xDEADBEEF, plat::TRUE);
  EXPECT_EQ(ReadCatalogRegDword("Themes", "Current", 7, plat::TRUE), 0xDEADBEEFu);
  EXPECT_EQ(ReadCatalogRegDword("Themes", "Missing", 7, plat::TRUE), 7u);
  // A value of the other type is no answer: the reader gives the default instead of its bytes.
  std::string out;
  EXPECT_EQ(ReadCatalogRegString(&out, "Themes", "Current", "dflt", plat::TRUE), "dflt");
  WriteCatalogRegString("Themes", "Name", "abc", plat::TRUE);
  EXPECT_EQ(ReadCatalogRegDword("Themes", "Name", 9, plat::TRUE), 9u);
}

TEST(LangEnabledAppLanguageTest, LoadLanguageChainsTheEnglishLibrary) {
  vlmtest::TempEnv env;  // no "Language" value: English
  CLangEnabledApp app;
  ASSERT_TRUE(app.LoadLanguage());
  ASSERT_NE(app.GetLanguageLibrary(), nullptr);
  EXPECT_EQ(plat::GetResourceLanguage(app.GetLanguageLibrary()), "en");
  EXPECT_EQ(plat::LoadString(0xE000), "Velmorin");
  EXPECT_EQ(plat::LoadString(0xF210), "&Apply");
}
