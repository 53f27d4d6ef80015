// The CDDB and internet page in a test host's sheet and its advanced dialog, offscreen, over a
// real catalog with the English texts: what they show, what marks the page, what Apply writes
// (and the player's drivers then read), what Cancel leaves alone, and what they refuse.
#include "vlmapi/internet_prefs_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "settings_catalog_fixture.h"
#include "vlmapi/cddb_advanced_dlg.h"
#include "vlmapi/cddb_lookup.h"
#include "vlmapi/cddb_submit.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/v_property_sheet.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace vlmapi {
namespace {

// Tests of the page build it over the fixture's catalog, run it modally in a sheet through
// RunSheet, and drive its controls from a script that runs while the sheet is up. The script
// copies what it sees into locals, and most checks follow once the modal run has returned. The
// advanced dialog opens through a runner that the test hands to the page beforehand, and that
// runner gives the dialog a script of its own. An accepted dialog changes only the page's values;
// the catalog is written when the sheet itself is accepted. The last two tests run the dialog
// alone, with its public members as input and output.
VLM_USE_QT_APPLICATION();

// Adds the modal sheet and short access to one settings section to the catalog fixture. A test
// seeds keys before it builds its page and reads them back after the sheet has ended.
class InternetPageTest : public apitest::PageCatalogTest {
 protected:
  // Runs the page in a host's sheet; `script` acts once the sheet shows and ends it.
  plat::INT_PTR RunSheet(CInternetPrefsPage& page, std::function<void(CVPropertySheet&)> script) {
    // The sheet lives only for this call while the page stays the caller's, so a test can still
    // ask the page for its values after the sheet is gone.
    CVPropertySheet sheet(std::string("Preferences"));
    sheet.AddPage(&page);
    // Capturing by reference holds because the sheet and the script both outlive the modal run.
    // The code that ended the sheet is what the caller gets back, so IDOK means that OK was
    // accepted and not merely clicked.
    return vlmtest::RunModal(sheet, [&] { script(sheet); });
  }

  // The marker returned for a missing key tells a key that was never written from one written as
  // empty or as zero. Numbers come back as text, so a stored 1 is compared with "1".
  std::string Stored(const char* key) {
    std::string text;
    settings_->GetSettingString(&text, kInternetSection, key, "<none>");
    return text;
  }
  // A string literal picks this overload and an int the one below. A plain 0 goes to the int
  // overload too, because that match is exact while 0 to a pointer needs a conversion.
  void Store(const char* key, const char* text) { settings_->SetSettingString(kInternetSection, key, text); }
  void Store(const char* key, int value) { settings_->SetSettingInt(kInternetSection, key, value); }

};

// The cast gives null when the control is missing or of another class, and callers use the result
// unchecked, so W has to be the class the dialog really creates for that id.
template <class W>
W* InternetItem(plat::Dialog& dialog, int id) {
  return qobject_cast<W*>(dialog.GetDlgItem(id));
}

// The text of an editable combo box belongs to the line edit inside it, so that inner edit is
// returned. The result is null for a combo box that cannot be edited and for a control of any
// other kind.
QLineEdit* InternetEdit(plat::Dialog& dialog, int id) {
  QWidget* control = dialog.GetDlgItem(id);
  if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->lineEdit();
  return qobject_cast<QLineEdit*>(control);
}

// Types into a field as a user does: all of it replaced.
void InternetRetype(plat::Dialog& dialog, int id, const QString& text) {
  QLineEdit* edit = InternetEdit(dialog, id);
  // A fatal assertion returns from this helper only, and the calling test goes on after it. It
  // also requires the helper to return void.
  ASSERT_NE(edit, nullptr) << id;
  edit->setFocus(Qt::TabFocusReason);
  edit->selectAll();
  // Typing an empty string sends no key at all, so the selected old text would stay. Delete
  // removes the selection instead.
  if (text.isEmpty()) {
    QTest::keyClick(edit, Qt::Key_Delete);
  } else {
    QTest::keyClicks(edit, text);
  }
}

// The rows of the server table that name a server.
int InternetOfferedServers() {
  int offered = 0;
  // Unused rows are empty strings and not null, so looking at the first character is enough to
  // tell whether a row counts.
  for (int i = 0; i < kCddbServerCount; ++i) offered += *CddbServerTable()[i] ? 1 : 0;
  return offered;
}

TEST_F(InternetPageTest, ThePageShowsTheStoredValuesAsAnEmbeddedPage) {
  // submit_url is left out of the seeded keys on purpose of the check below: its field has to fall
  // back to the default address while the others show what is stored.
  Store("email_address", "me@example.org");
  Store("FuzzyEvent", 2);
  Store("NewCDAction", 1);
  Store("ConfirmData", 1);
  Store("UseCDText2", 0);
  // Protocol 1 is cddbp, which connects to a server and port and not to a URL. The lookup field
  // therefore has to show the address stored next and be greyed at the same time.
  Store("protocol", 1);
  Store("acquire_url", "http://cddb.example.org/~cddb/cddb.cgi");

  CInternetPrefsPage page(settings_.get());
  std::string title, email, lookupUrl, submitUrl;
  int lookupItems = 0;
  // Each flag starts at the opposite of the value expected below, so a script that never ran, or
  // stopped early, fails the test instead of passing it.
  bool fuzzy = false, newCd = false, confirm = false, cdText = true, lookupEnabled = true, submitEnabled = false;
  bool embedded = false, applyEnabled = true;
  RunSheet(page, [&](CVPropertySheet& sheet) {
    title = page.GetTitle();
    email = page.GetDlgItemText(IDC_INTERNET_EMAIL);
    auto* lookup = InternetItem<QComboBox>(page, IDC_INTERNET_LOOKUP_URL);
    lookupItems = lookup->count();
    lookupUrl = lookup->currentText().toStdString();
    lookupEnabled = lookup->isEnabled();
    submitUrl = page.GetDlgItemText(IDC_INTERNET_SUBMIT_URL);
    submitEnabled = page.GetDlgItem(IDC_INTERNET_SUBMIT_URL)->isEnabled();
    // The stored number is the index into the array of radio button ids: FuzzyEvent 2 checks
    // button 2 here, and NewCDAction 1 checks button 1 on the next line.
    fuzzy = InternetItem<QRadioButton>(page, kFuzzyEventRadios[2])->isChecked();
    newCd = InternetItem<QRadioButton>(page, kNewCdActionRadios[1])->isChecked();
    confirm = InternetItem<QCheckBox>(page, IDC_INTERNET_CONFIRM_DATA)->isChecked();
    cdText = InternetItem<QCheckBox>(page, IDC_INTERNET_USE_CDTEXT)->isChecked();
    // A widget that is a window of its own would float apart from the sheet, so neither the page
    // nor one of its controls may be one.
    embedded = !page.GetWidget()->isWindow() && !page.GetDlgItem(IDC_INTERNET_LOOKUP_URL)->isWindow();
    applyEnabled = sheet.IsApplyEnabled();
    sheet.EndDialog(plat::IDCANCEL);
  });
  EXPECT_EQ(title, "CDDB");
  EXPECT_EQ(email, "me@example.org");
  EXPECT_EQ(lookupItems, InternetOfferedServers()) << "the servers of the table, without its empty rows";
  EXPECT_EQ(lookupUrl, "http://cddb.example.org/~cddb/cddb.cgi");
  EXPECT_FALSE(lookupEnabled) << "a cddbp lookup does not use the address";
  EXPECT_EQ(submitUrl, kDefaultSubmitUrl);
  EXPECT_TRUE(submitEnabled);
  EXPECT_TRUE(fuzzy);
  EXPECT_TRUE(newCd);
  EXPECT_TRUE(confirm);
  EXPECT_FALSE(cdText);
  EXPECT_TRUE(embedded);
  EXPECT_FALSE(applyEnabled) << "loading the controls is no change of the user's";
}

// The CD-Text box is the one exception in the table. Its click leaves Apply greyed, yet its value
// is written when OK saves other changes, as the next test shows.
TEST_F(InternetPageTest, EveryEditButTheCdTextBoxEnablesApply) {
  struct Case {
    const char* what;
    std::function<void(CInternetPrefsPage&)> edit;
    // Whether Apply is expected to be enabled after this edit.
    bool marks;
  } cases[] = {
      {"e-mail", [](CInternetPrefsPage& p) { InternetRetype(p, IDC_INTERNET_EMAIL, "a@b"); }, true},
      {"confirm", [](CInternetPrefsPage& p) { InternetItem<QCheckBox>(p, IDC_INTERNET_CONFIRM_DATA)->click(); }, true},
      {"inexact match", [](CInternetPrefsPage& p) { InternetItem<QRadioButton>(p, kFuzzyEventRadios[1])->click(); },
       true},
      {"new disc", [](CInternetPrefsPage& p) { InternetItem<QRadioButton>(p, kNewCdActionRadios[2])->click(); }, true},
      {"lookup address typed",
       [](CInternetPrefsPage& p) { InternetRetype(p, IDC_INTERNET_LOOKUP_URL, "http://x.example/cgi"); }, true},
      {"submission address picked",
       [](CInternetPrefsPage& p) {
         // As the user picks it: a change made by the program alone is no choice of the user's.
         auto* list = InternetItem<QComboBox>(p, IDC_INTERNET_SUBMIT_URL);
         list->setCurrentIndex(3);
         // Changing the index from code does not send activated(), which Qt keeps for a choice
         // made by the user, so the signal is raised by hand for the same row.
         Q_EMIT list->activated(3);
       },
       true},
      {"CD-Text", [](CInternetPrefsPage& p) { InternetItem<QCheckBox>(p, IDC_INTERNET_USE_CDTEXT)->click(); }, false},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh page and sheet: an earlier edit would leave Apply enabled and hide an
    // edit that marks nothing. Ending with Cancel keeps the cases from writing to the catalog they
    // share.
    CInternetPrefsPage page(settings_.get());
    // Starts at the wrong answer, so the case fails if the script does not get as far as reading
    // the button.
    bool after = !c.marks;
    RunSheet(page, [&](CVPropertySheet& sheet) {
      c.edit(page);
      after = sheet.IsApplyEnabled();
      sheet.EndDialog(plat::IDCANCEL);
    });
    EXPECT_EQ(after, c.marks) << c.what;
  }
}

TEST_F(InternetPageTest, OkWritesOnlyWhatChangedAndTheCdTextBoxWithIt) {
  CInternetPrefsPage page(settings_.get());
  const plat::INT_PTR result = RunSheet(page, [&](CVPropertySheet& sheet) {
    InternetRetype(page, IDC_INTERNET_EMAIL, "  me@example.org ");
    InternetItem<QRadioButton>(page, kFuzzyEventRadios[1])->click();
    // Nothing is stored yet, so the box starts checked from the default of 1. One click clears it,
    // and the key is written as 0.
    InternetItem<QCheckBox>(page, IDC_INTERNET_USE_CDTEXT)->click();
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_EQ(Stored("email_address"), "me@example.org") << "typed blanks around it dropped";
  EXPECT_EQ(Stored("FuzzyEvent"), "1");
  EXPECT_EQ(Stored("UseCDText2"), "0");
  // These keys were absent at the start, so the marker proves that they were not written. A page
  // that saved all its values, defaults included, would fail here.
  for (const char* untouched : {"protocol", "acquire_url", "submit_url", "cddb_server", "cddb_port", "NewCDAction",
                                "ConfirmData", "preconfig_http_proxy", "http_proxy_port", "enable_proto_5"}) {
    EXPECT_EQ(Stored(untouched), "<none>") << untouched;
  }
}

TEST_F(InternetPageTest, CancelLeavesTheCatalogFileByteIdentical) {
  Store("email_address", "me@example.org");
  // Both snapshots of the file are taken with the settings closed: here after seeding, and again
  // at the end, where the database is closed as well.
  settings_->Close();
  const std::string before = vlmtest::ReadFile(env_.path("catalog.tkb"));

  CInternetPrefsPage page(settings_.get());
  // The advanced dialog is accepted with OK, so its change reaches the page's values. Only the
  // Cancel of the sheet around it is left to discard that change.
  page.SetAdvancedRunner([](CCddbAdvancedDlg& dialog) {
    return vlmtest::RunModal(dialog, [&] {
      InternetItem<QCheckBox>(dialog, IDC_ADV_USE_CDDBP)->click();
      vlmtest::Click(dialog.GetWidget(), plat::IDOK);
    });
  });
  const plat::INT_PTR result = RunSheet(page, [&](CVPropertySheet& sheet) {
    InternetRetype(page, IDC_INTERNET_EMAIL, "other@example.org");
    InternetItem<QRadioButton>(page, kNewCdActionRadios[0])->click();
    page.OnAdvanced();
    vlmtest::ClickCancel(sheet);
  });
  EXPECT_EQ(result, plat::IDCANCEL);
  settings_->Close();
  db_->Close();
  // The comparison is wrapped in EXPECT_TRUE so that a failure does not print two whole catalog
  // files, as EXPECT_EQ would.
  EXPECT_TRUE(before == vlmtest::ReadFile(env_.path("catalog.tkb")));
}

TEST_F(InternetPageTest, ABadEmailOrAddressKeepsTheSheetOpenOnThePageWithItsMessage) {
  struct Case {
    const char* what;
    int control;
    QString text;
    // A fragment of the expected message, searched for in the text, so the rest of the wording may
    // change freely.
    const char* message;
  } cases[] = {
      {"no at sign", IDC_INTERNET_EMAIL, "me.example.org", "complete e-mail address"},
      {"a header behind CR LF", IDC_INTERNET_EMAIL, "me@example.org\r\nBcc: x@y", "line breaks"},
      {"a lookup address of another scheme", IDC_INTERNET_LOOKUP_URL, "ftp://cddb.example.org/cgi", "http://"},
      {"a submission address with a control character", IDC_INTERNET_SUBMIT_URL, "http://cddb.example.org/\x01",
       "http://"},
  };
  for (const Case& c : cases) {
    // Answers each message box with OK and records its text, so that a refusal does not leave the
    // run waiting for somebody to close the box.
    vlmtest::RecordingResponder boxes(plat::IDOK);
    CInternetPrefsPage page(settings_.get());
    bool stillOpen = false, focused = false;
    const plat::INT_PTR result = RunSheet(page, [&](CVPropertySheet& sheet) {
      // Pasted text may hold what no key types.
      InternetEdit(page, c.control)->setText(c.text);
      vlmtest::Click(sheet.GetWidget(), plat::IDOK);
      // The look at the sheet is put off until the click on OK has been dealt with, message and
      // focus change included. A refused sheet is still up at that point and has to be ended here.
      vlmtest::Later([&] {
        stillOpen = sheet.GetWidget() && sheet.GetWidget()->isVisible();
        QWidget* focus = QApplication::focusWidget();
        // In a combo box the focus may sit on the inner line edit instead of the box itself, so a
        // descendant of the control counts as well.
        focused = focus && (focus == page.GetDlgItem(c.control) || page.GetDlgItem(c.control)->isAncestorOf(focus));
        sheet.EndDialog(plat::IDCANCEL);
      });
    });
    // IDCANCEL can only come from the delayed step, which shows that the earlier click on OK did
    // not end the sheet.
    EXPECT_EQ(result, plat::IDCANCEL) << c.what;
    EXPECT_TRUE(stillOpen) << c.what;
    EXPECT_TRUE(focused) << c.what;
    // Fatal, because the next line reads the first request and there has to be one.
    ASSERT_EQ(boxes.requests.size(), 1u) << c.what;
    EXPECT_NE(boxes.requests[0].text.find(c.message), std::string::npos) << c.what << ": " << boxes.requests[0].text;
    EXPECT_EQ(Stored("email_address"), "<none>") << c.what;
  }
}

TEST_F(InternetPageTest, TheDriversReadTheServerChosenInTheAdvancedDialog) {
  CInternetPrefsPage page(settings_.get());
  bool lookupEnabled = true;
  page.SetAdvancedRunner([](CCddbAdvancedDlg& dialog) {
    return vlmtest::RunModal(dialog, [&] {
      // The order of these steps matters, since a greyed field takes no keys: each box is clicked
      // before the fields it enables are typed into.
      InternetItem<QCheckBox>(dialog, IDC_ADV_USE_CDDBP)->click();
      InternetRetype(dialog, IDC_ADV_CDDBP_SERVER, "cddb.example.org");
      InternetRetype(dialog, IDC_ADV_CDDBP_PORT, "8881");
      // With nothing stored this box starts checked, and while it is checked the own proxy is
      // disabled. It has to be cleared before the next box can be clicked.
      InternetItem<QCheckBox>(dialog, IDC_ADV_PRECONFIG_PROXY)->click();
      InternetItem<QCheckBox>(dialog, IDC_ADV_USE_PROXY)->click();
      InternetRetype(dialog, IDC_ADV_PROXY_HOST, "proxy.example.org");
      InternetRetype(dialog, IDC_ADV_PROXY_PORT, "3128");
      vlmtest::Click(dialog.GetWidget(), plat::IDOK);
    });
  });
  bool modified = false;
  RunSheet(page, [&](CVPropertySheet& sheet) {
    // The click runs the whole advanced dialog, script and OK included, before it returns. The two
    // lines after it therefore see the page with the dialog's values already taken over.
    vlmtest::Click(page.GetWidget(), IDC_INTERNET_ADVANCED);
    modified = sheet.IsApplyEnabled();
    lookupEnabled = page.GetDlgItem(IDC_INTERNET_LOOKUP_URL)->isEnabled();
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  EXPECT_TRUE(modified);
  EXPECT_FALSE(lookupEnabled) << "cddbp chosen: the lookup address is greyed";
  CddbRequest lookup;
  // Reading through the lookup driver's own loader checks that page and driver agree on the keys
  // and their meaning, which reading the raw keys would not show.
  LoadCddbSettings(settings_.get(), &lookup);
  EXPECT_TRUE(lookup.cddbp);
  EXPECT_EQ(lookup.server, "cddb.example.org");
  EXPECT_EQ(lookup.port, 8881);
  EXPECT_EQ(lookup.network.preconfiguredProxy, 0);
  // Host and port are separate fields in the dialog, and the driver gets them joined by a colon.
  EXPECT_STREQ(lookup.network.proxy, "proxy.example.org:3128");
  EXPECT_EQ(Stored("acquire_url"), "<none>") << "the greyed address was not changed, so not written";
}

TEST_F(InternetPageTest, CancelAndEscapeInTheAdvancedDialogChangeNothing) {
  // The two ways to abandon the dialog, Cancel and the Escape key, have to end in the same
  // IDCANCEL.
  const std::function<void(CCddbAdvancedDlg&)> closers[] = {
      [](CCddbAdvancedDlg& d) { vlmtest::ClickCancel(d); },
      [](CCddbAdvancedDlg& d) { QTest::keyClick(d.GetWidget(), Qt::Key_Escape); },
  };
  for (const auto& close : closers) {
    CInternetPrefsPage page(settings_.get());
    plat::INT_PTR answer = 0;
    page.SetAdvancedRunner([&](CCddbAdvancedDlg& dialog) {
      answer = vlmtest::RunModal(dialog, [&] {
        // Real edits are made first; without them an unchanged page would prove nothing about the
        // dialog being abandoned.
        InternetItem<QCheckBox>(dialog, IDC_ADV_USE_SMTP)->click();
        InternetRetype(dialog, IDC_ADV_SMTP_SERVER, "mail.example.org");
        close(dialog);
      });
      // The runner's return value stands for the dialog's result, and it is how the page learns
      // whether the user accepted or cancelled.
      return answer;
    });
    bool modified = true;
    // Loaded from the catalog in the same way as the page's own values, so that any difference
    // found afterwards must come from the dialog.
    const InternetSettings before = [&] {
      InternetSettings s;
      LoadInternetSettings(settings_.get(), &s);
      return s;
    }();
    RunSheet(page, [&](CVPropertySheet& sheet) {
      page.OnAdvanced();
      modified = sheet.IsApplyEnabled();
      sheet.EndDialog(plat::IDCANCEL);
    });
    EXPECT_EQ(answer, plat::IDCANCEL);
    EXPECT_FALSE(modified);
    EXPECT_EQ(page.Values(), before);
  }
}

// Ports stored out of range (by hand, or by another version) show as their defaults: OK in the
// advanced dialog, untouched, is accepted, and the sheet's OK writes none of them.
TEST_F(InternetPageTest, PortsStoredOutOfRangeDoNotBlockAnUntouchedAdvancedDialog) {
  // One value just below the range, one above it and one negative. They go to all three port keys
  // at once, so a single port left unrepaired on display would be enough to block OK.
  for (int stored : {0, 70000, -1}) {
    for (const char* key : {"cddb_port", "smtp_server_port", "http_proxy_port"}) Store(key, stored);
    CInternetPrefsPage page(settings_.get());
    plat::INT_PTR answer = 0;
    std::string ports[3];
    int servers = 0;
    vlmtest::RecordingResponder boxes(plat::IDOK);
    page.SetAdvancedRunner([&](CCddbAdvancedDlg& dialog) {
      answer = vlmtest::RunModal(dialog, [&] {
        ports[0] = dialog.GetDlgItemText(IDC_ADV_CDDBP_PORT);
        ports[1] = dialog.GetDlgItemText(IDC_ADV_SMTP_PORT);
        ports[2] = dialog.GetDlgItemText(IDC_ADV_PROXY_PORT);
        servers = InternetItem<QComboBox>(dialog, IDC_ADV_CDDBP_SERVER)->count();
        // A refused OK leaves the dialog open: Esc ends it then (the dialog object is gone by the
        // time this runs when OK was taken, its widget with it).
        QPointer<QWidget> window = dialog.GetWidget();
        vlmtest::Click(dialog.GetWidget(), plat::IDOK);
        // The pointer is captured by value, because this runs after the script around it has
        // returned and its locals are gone.
        vlmtest::Later([window] {
          if (window && window->isVisible()) QTest::keyClick(window, Qt::Key_Escape);
        });
      });
      return answer;
    });
    const plat::INT_PTR result = RunSheet(page, [&](CVPropertySheet& sheet) {
      vlmtest::Click(page.GetWidget(), IDC_INTERNET_ADVANCED);
      vlmtest::Click(sheet.GetWidget(), plat::IDOK);
    });
    EXPECT_EQ(answer, plat::IDOK) << stored;
    // The streamed front() is evaluated only when the expectation fails, which is exactly when
    // there is a request to read.
    EXPECT_TRUE(boxes.requests.empty()) << stored << ": " << boxes.requests.front().text;
    EXPECT_EQ(result, plat::IDOK) << stored;
    EXPECT_EQ(ports[0], "8880") << stored;
    EXPECT_EQ(ports[1], "25") << stored;
    EXPECT_EQ(ports[2], "80") << stored;
    EXPECT_EQ(servers, InternetOfferedServers()) << "the dialog offers the table's servers, no empty row";
    // The stored number has to survive, not the default on display. With 70000 stored, the page
    // loads 8880 and gets 8880 back from the dialog, finds no difference and leaves the key at
    // 70000.
    for (const char* key : {"cddb_port", "smtp_server_port", "http_proxy_port"})
      EXPECT_EQ(Stored(key), std::to_string(stored)) << key << ": the user changed nothing";
  }
}

// A port stored out of range shows as its default. The user who types another port and then the
// default again chose the default: it is stored, in one visit of the advanced dialog or over two.
TEST_F(InternetPageTest, APortTypedBackToTheDefaultThatShowedIsStored) {
  struct Case {
    const char* key;
    int id;
    const char* shown;
  } cases[] = {{"cddb_port", IDC_ADV_CDDBP_PORT, "8880"},
               {"smtp_server_port", IDC_ADV_SMTP_PORT, "25"},
               {"http_proxy_port", IDC_ADV_PROXY_PORT, "80"}};
  for (const Case& c : cases) {
    for (bool twoVisits : {false, true}) {
      SCOPED_TRACE(std::string(c.key) + (twoVisits ? ", over two visits" : ", in one visit"));
      // The page loads this value as the default, for example 8880. Typing 8880 back then gives
      // the very number that was loaded, so comparing numbers alone would find no change and 70000
      // would stay stored.
      Store(c.key, 70000);
      CInternetPrefsPage page(settings_.get());
      // Each visit types the texts into the port's field and ends with OK.
      std::vector<std::vector<QString>> visits =
          twoVisits ? std::vector<std::vector<QString>>{{"1000"}, {c.shown}}
                    : std::vector<std::vector<QString>>{{"1000", c.shown}};
      // Counts the dialog runs and selects the texts to type in each. The check after the sheet
      // ends makes sure that no planned visit was skipped.
      std::size_t visit = 0;
      page.SetAdvancedRunner([&](CCddbAdvancedDlg& dialog) {
        return vlmtest::RunModal(dialog, [&] {
          auto* port = InternetItem<QLineEdit>(dialog, c.id);
          // The user's typing, which a field greyed with its transport would not take: its text
          // is set as the keys would.
          for (const QString& text : visits[visit]) port->setText(text);
          ++visit;
          vlmtest::Click(dialog.GetWidget(), plat::IDOK);
        });
      });
      const plat::INT_PTR result = RunSheet(page, [&](CVPropertySheet& sheet) {
        // Each click runs one complete dialog. Over two visits the first leaves 1000 in the page's
        // values, and the second starts from there and returns to the default.
        for (std::size_t i = 0; i < visits.size(); ++i) vlmtest::Click(page.GetWidget(), IDC_INTERNET_ADVANCED);
        vlmtest::Click(sheet.GetWidget(), plat::IDOK);
      });
      EXPECT_EQ(result, plat::IDOK);
      EXPECT_EQ(visit, visits.size());
      EXPECT_EQ(Stored(c.key), c.shown);
    }
  }
}

TEST_F(InternetPageTest, TheAdvancedDialogRefusesBadPortsAndMissingServersAndStaysOpen) {
  struct Case {
    const char* what;
    std::function<void(CCddbAdvancedDlg&)> edit;
    const char* message;
    // The control that has to hold the focus after the refusal, so that the user can correct it at
    // once.
    int focus;
  } cases[] = {
      {"port 0",
       [](CCddbAdvancedDlg& d) {
         // The dialog starts with the system's proxy settings chosen, which greys the own proxy,
         // so this box is cleared first.
         InternetItem<QCheckBox>(d, IDC_ADV_PRECONFIG_PROXY)->click();
         InternetItem<QCheckBox>(d, IDC_ADV_USE_PROXY)->click();
         InternetRetype(d, IDC_ADV_PROXY_HOST, "proxy.example.org");
         InternetRetype(d, IDC_ADV_PROXY_PORT, "0");
       },
       "between 1 and 65535", IDC_ADV_PROXY_PORT},
      {"port 65536",
       [](CCddbAdvancedDlg& d) {
         InternetItem<QCheckBox>(d, IDC_ADV_USE_CDDBP)->click();
         InternetRetype(d, IDC_ADV_CDDBP_PORT, "65536");
       },
       "between 1 and 65535", IDC_ADV_CDDBP_PORT},
      {"port 8880x",
       [](CCddbAdvancedDlg& d) {
         // The mail server is missing here as well, yet the port message is the one expected: a
         // bad port is reported before a missing field. The next case leaves the port at 25 and
         // gets the mail server message.
         InternetItem<QCheckBox>(d, IDC_ADV_USE_SMTP)->click();
         InternetRetype(d, IDC_ADV_SMTP_PORT, "8880x");
       },
       "between 1 and 65535", IDC_ADV_SMTP_PORT},
      {"SMTP without server and recipient",
       [](CCddbAdvancedDlg& d) { InternetItem<QCheckBox>(d, IDC_ADV_USE_SMTP)->click(); }, "mail server",
       IDC_ADV_SMTP_SERVER},
      {"an own proxy without a host",
       [](CCddbAdvancedDlg& d) {
         InternetItem<QCheckBox>(d, IDC_ADV_PRECONFIG_PROXY)->click();
         InternetItem<QCheckBox>(d, IDC_ADV_USE_PROXY)->click();
       },
       "host name of the proxy", IDC_ADV_PROXY_HOST},
      {"a proxy with a password",
       [](CCddbAdvancedDlg& d) {
         InternetItem<QCheckBox>(d, IDC_ADV_PRECONFIG_PROXY)->click();
         InternetItem<QCheckBox>(d, IDC_ADV_USE_PROXY)->click();
         InternetRetype(d, IDC_ADV_PROXY_HOST, "me:secret@proxy.example.org");
       },
       "without a user name or password", IDC_ADV_PROXY_HOST},
  };
  for (const Case& c : cases) {
    vlmtest::RecordingResponder boxes(plat::IDOK);
    // No page is involved. The members set below are what the dialog shows, and a successful OK
    // writes the fields back into them.
    CCddbAdvancedDlg dialog(nullptr);
    dialog.usePreconfiguredProxy = plat::TRUE;
    // All three ports start valid, so whatever OK refuses comes from the edit of the case.
    dialog.proxyPort = 80;
    dialog.cddbpPort = 8880;
    dialog.smtpPort = 25;
    bool stillOpen = false, focused = false;
    const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
      c.edit(dialog);
      vlmtest::Click(dialog.GetWidget(), plat::IDOK);
      vlmtest::Later([&] {
        stillOpen = dialog.GetWidget() && dialog.GetWidget()->isVisible();
        QWidget* focus = QApplication::focusWidget();
        QWidget* wanted = dialog.GetDlgItem(c.focus);
        focused = focus && (focus == wanted || wanted->isAncestorOf(focus));
        vlmtest::ClickCancel(dialog);
      });
    });
    EXPECT_EQ(result, plat::IDCANCEL) << c.what;
    EXPECT_TRUE(stillOpen) << c.what;
    EXPECT_TRUE(focused) << c.what;
    ASSERT_EQ(boxes.requests.size(), 1u) << c.what << ": only the first problem is shown";
    EXPECT_NE(boxes.requests[0].text.find(c.message), std::string::npos) << c.what << ": " << boxes.requests[0].text;
    // This tells most where a host was typed: with port 0, proxy.example.org was already in its
    // field when OK was refused, and the member still has to be empty.
    EXPECT_EQ(dialog.proxyHost, "") << c.what << ": nothing taken from a refused dialog";
  }
}

TEST_F(InternetPageTest, ThePreconfiguredProxyBoxClearsAndGreysTheOwnProxy) {
  CCddbAdvancedDlg dialog(nullptr);
  dialog.useProxy = plat::TRUE;
  dialog.proxyHost = "proxy.example.org";
  dialog.proxyPort = 3128;
  dialog.cddbpPort = 8880;
  dialog.smtpPort = 25;
  // The values before and after the click are kept apart, and each starts at the opposite of what
  // is expected.
  bool ownEnabled = false, hostEnabled = false, ownChecked = false, afterOwnEnabled = true, afterOwnChecked = true,
       afterHostEnabled = true, smtpFieldsEnabled = true;
  const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
    ownEnabled = dialog.GetDlgItem(IDC_ADV_USE_PROXY)->isEnabled();
    ownChecked = dialog.IsDlgButtonChecked(IDC_ADV_USE_PROXY) != 0;
    hostEnabled = dialog.GetDlgItem(IDC_ADV_PROXY_HOST)->isEnabled();
    // SMTP is not in use here, so its recipient field has to be greyed whatever the proxy boxes
    // say.
    smtpFieldsEnabled = dialog.GetDlgItem(IDC_ADV_SUBMIT_ADDRESS)->isEnabled();
    InternetItem<QCheckBox>(dialog, IDC_ADV_PRECONFIG_PROXY)->click();
    afterOwnEnabled = dialog.GetDlgItem(IDC_ADV_USE_PROXY)->isEnabled();
    afterOwnChecked = dialog.IsDlgButtonChecked(IDC_ADV_USE_PROXY) != 0;
    // This reads the own proxy's port field, while hostEnabled above was read from the host field.
    afterHostEnabled = dialog.GetDlgItem(IDC_ADV_PROXY_PORT)->isEnabled();
    vlmtest::Click(dialog.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_TRUE(ownEnabled && ownChecked && hostEnabled);
  EXPECT_FALSE(smtpFieldsEnabled);
  EXPECT_FALSE(afterOwnEnabled);
  EXPECT_FALSE(afterOwnChecked);
  EXPECT_FALSE(afterHostEnabled);
  // OK copies the boxes back into the members: the system's settings are now on and the own proxy
  // is off, although it was on before the run.
  EXPECT_TRUE(dialog.usePreconfiguredProxy);
  EXPECT_FALSE(dialog.useProxy);
  EXPECT_EQ(dialog.proxyHost, "proxy.example.org") << "the host is kept for later";
}

}  // namespace
}  // namespace vlmapi
