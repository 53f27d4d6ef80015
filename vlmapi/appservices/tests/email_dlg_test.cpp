// The e-mail dialog: which addresses pass, and what the dialog says to the others.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "message_test_support.h"
#include "plat/resources/resources.h"
#include "vlmapi/email_dlg.h"

using namespace vlmapi;

namespace {

VLM_USE_QT_APPLICATION();

}  // namespace

// The check asks for an at sign with text before and after it, and for no dot in the domain, so
// "a@b" passes.
TEST(EmailCheckTest, AnAtSignNeedsTextOnBothSidesAndThePlaceholderIsRefused) {
  struct Case {
    const char* address;
    EmailCheck expected;
  };
  const Case cases[] = {
      {"ann@example.org", EmailCheck::Ok},
      {"a@b", EmailCheck::Ok},
      {"@example.org", EmailCheck::NotAnAddress},
      {"ann@", EmailCheck::NotAnAddress},
      {"@", EmailCheck::NotAnAddress},
      {"ann.example.org", EmailCheck::NotAnAddress},
      {"", EmailCheck::NotAnAddress},
      {kDefaultEmailAddress, EmailCheck::DefaultAddress},
      {"Your.Name@example.com", EmailCheck::Ok},  // compared exactly
  };
  for (const Case& c : cases) EXPECT_EQ(CheckEmailAddress(c.address), c.expected) << c.address;
}

// The lambda acts as the user while the modal loop runs: two refused addresses, then one that
// passes and ends the loop.
TEST(EmailDialogTest, RefusalsKeepTheDialogOpenUntilAnAddressPasses) {
  ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  CEmailDlg dialog(nullptr);
  dialog.address = kDefaultEmailAddress;
  // Answers each message box with OK and records its request, so a refusal does not wait for a
  // user.
  vlmtest::RecordingResponder boxes(plat::IDOK);
  std::string shown;
  bool openAfterRefusals = false;
  const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
    QWidget* w = dialog.GetWidget();
    auto* edit = vlmtest::Control<QLineEdit>(w, IDC_EMAIL_ADDRESS);
    shown = edit->text().toStdString();
    vlmtest::Click(w, plat::IDOK);  // the placeholder
    edit->setText("ann@");
    vlmtest::Click(w, plat::IDOK);
    // Must be read inside the lambda, between the refusals and the final click that closes the
    // dialog.
    openAfterRefusals = dialog.IsCreated();
    // The blanks around the address are dropped before it is stored, as the last check shows.
    edit->setText("  ann@example.org ");
    vlmtest::Click(w, plat::IDOK);
  });
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_EQ(shown, kDefaultEmailAddress);
  EXPECT_TRUE(openAfterRefusals);
  // An assertion because the next lines index both entries. Exactly two also means the accepted
  // address raised no box.
  ASSERT_EQ(boxes.requests.size(), 2u);
  EXPECT_EQ(boxes.requests[0].text, plat::LoadString(IDS_DEFAULT_EMAIL_ADDRESS));
  EXPECT_EQ(boxes.requests[1].text, plat::LoadString(IDS_NOT_AN_EMAIL_ADDRESS));
  EXPECT_EQ(dialog.address, "ann@example.org");
}
