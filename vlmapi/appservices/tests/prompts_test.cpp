// Prompts the user can silence: what each type shows, how the dialog answers, and what the
// host's profile remembers, with the real dialog answered through its widgets.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "message_test_support.h"
#include "plat/registry/app_profile.h"
#include "plat/resources/resources.h"
#include "plat/ui/message_box.h"
#include "vlmapi/prompts.h"
#include "vlmtest/temp_env.h"

using namespace vlmapi;
using vlmtest::AnswerNextModal;
using vlmtest::Control;
using Buttons = PromptLayout::Buttons;
using Icon = PromptLayout::Icon;

namespace {

// Puts the silenceable prompts through their real dialog and checks what it shows, what it returns
// and what the profile keeps. The layout table is tested alone, then CPromptDlg under RunModal,
// then ShowPromptOnceText and ShowPromptOnce, which open the dialog themselves. For those an
// answer has to be queued with AnswerNextModal, or a responder set, before the call. Answer copies
// the widgets into a Seen and then clicks; StoredValue afterwards reads the profile through an
// object of its own.
VLM_USE_QT_APPLICATION();

class PromptTest : public vlmtest::IsolatedTest {
 protected:
  // The expected captions are English, so a library that does not load stops the test here instead
  // of failing each text comparison.
  void SetUp() override { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()); }
};

// What a run of the prompt dialog showed.
struct Seen {
  std::string title, message, okText, cancelText;
  bool cancelVisible = false;
  // Starts at -1 so that a dialog that was never looked at does not pass for icon 0.
  int icon = -1;
  // Geometry is relative to the parent widget, which lets two dialogs be compared wherever they
  // stand on the screen.
  QRect ok, cancel;
  int width = 0;
};

// Has to run while the dialog is up: isVisible() is false for a child of a closed window, so a
// later look would report no Cancel button for any type.
Seen Look(QWidget* dialog) {
  Seen seen;
  seen.title = dialog->windowTitle().toStdString();
  seen.message = Control<QLabel>(dialog, IDC_PROMPT_TEXT)->text().toStdString();
  auto* ok = Control<QPushButton>(dialog, plat::IDOK);
  auto* cancel = Control<QPushButton>(dialog, plat::IDCANCEL);
  seen.okText = ok->text().toStdString();
  seen.cancelText = cancel->text().toStdString();
  seen.cancelVisible = cancel->isVisible();
  // The icon travels as a dynamic property holding the number of the Icon value. A label without
  // the property would read as 0, since toInt() on an invalid QVariant gives 0.
  seen.icon = Control<QLabel>(dialog, IDC_PROMPT_ICON)->property("dialogIcon").toInt();
  seen.ok = ok->geometry();
  seen.cancel = cancel->geometry();
  seen.width = dialog->width();
  return seen;
}

// Ticks the box when asked and presses a button (IDOK or IDCANCEL).
std::function<void(QWidget*)> Answer(int button, bool tick, Seen* seen = nullptr) {
  // Captures by value because the function runs later, when the modal loop is up. The Seen is
  // captured as a pointer, so the caller's object must outlive the dialog.
  return [=](QWidget* dialog) {
    // Comes before the tick and the click, as the click ends the dialog.
    if (seen) *seen = Look(dialog);
    if (tick) Control<QCheckBox>(dialog, IDC_DONT_SHOW_AGAIN)->setChecked(true);
    vlmtest::Click(dialog, button);
  };
}

// Returns -1 when there is no entry, which keeps "never stored" apart from a stored 0. Prompt 9101
// is looked up as "Prompt-9101" in the section "Messages".
int StoredValue(const char* profileName, plat::UINT promptId) {
  plat::AppProfile reader(profileName);
  reader.SetRegistryKey("Halvorne");
  return static_cast<int>(reader.GetProfileInt("Messages", ("Prompt-" + std::to_string(promptId)).c_str(), -1));
}

}  // namespace

// The low four bits choose the buttons and the next four the icon. 0x24 splits into 4, Yes and No,
// and 0x20, the question mark. In the rows here 0 means a single OK and 4 means Yes and No, while
// 1, 3 and 0x0F give OK and Cancel. In 0x134 the bit 0x100 changes nothing.
TEST(PromptLayoutTest, TypeBitsChooseButtonsIconAndResults) {
  struct Case {
    plat::UINT type;
    PromptLayout expected;
  };
  const Case cases[] = {
      {0x00, {Buttons::OkOnly, Icon::Information, plat::IDOK, plat::IDOK}},
      {0x01, {Buttons::OkCancel, Icon::Information, plat::IDOK, plat::IDCANCEL}},
      {0x03, {Buttons::OkCancel, Icon::Information, plat::IDOK, plat::IDCANCEL}},
      {0x04, {Buttons::YesNo, Icon::Information, plat::IDYES, plat::IDNO}},
      {0x0F, {Buttons::OkCancel, Icon::Information, plat::IDOK, plat::IDCANCEL}},
      {0x10, {Buttons::OkOnly, Icon::Hand, plat::IDOK, plat::IDOK}},
      {0x24, {Buttons::YesNo, Icon::Question, plat::IDYES, plat::IDNO}},
      {0x31, {Buttons::OkCancel, Icon::Exclamation, plat::IDOK, plat::IDCANCEL}},
      {0x40, {Buttons::OkOnly, Icon::Asterisk, plat::IDOK, plat::IDOK}},
      {0x50, {Buttons::OkOnly, Icon::Information, plat::IDOK, plat::IDOK}},  // no such icon
      {0x134, {Buttons::YesNo, Icon::Exclamation, plat::IDYES, plat::IDNO}},  // bits above the type
  };
  for (const Case& c : cases) EXPECT_EQ(PromptLayoutForType(c.type), c.expected) << std::hex << c.type;
}

TEST_F(PromptTest, DialogShowsCaptionTextIconAndTheButtonsOfItsType) {
  struct Case {
    const char* what;
    plat::UINT type;
    const char* okText;
    const char* cancelText;
    // Kept apart from the text because a single OK only hides the second button, which still
    // carries the caption "Cancel".
    bool cancelVisible;
    Icon icon;
  };
  const Case cases[] = {
      {"Yes and No", 0x24, "&Yes", "&No", true, Icon::Question},
      {"OK and Cancel", 0x31, "OK", "Cancel", true, Icon::Exclamation},
      {"a single OK", 0x10, "OK", "Cancel", false, Icon::Hand},
  };
  for (const Case& c : cases) {
    CPromptDlg dialog(nullptr, "Velmorin", c.type);
    dialog.message = "Replace the cover?";
    Seen seen;
    // The callback runs with the dialog open; Answer builds the function and it is called at once
    // on the dialog's widget.
    vlmtest::RunModal(dialog, [&] { Answer(plat::IDOK, false, &seen)(dialog.GetWidget()); });
    EXPECT_EQ(seen.title, "Velmorin") << c.what;
    EXPECT_EQ(seen.message, "Replace the cover?") << c.what;
    EXPECT_EQ(seen.okText, c.okText) << c.what;
    EXPECT_EQ(seen.cancelText, c.cancelText) << c.what;
    EXPECT_EQ(seen.cancelVisible, c.cancelVisible) << c.what;
    EXPECT_EQ(seen.icon, static_cast<int>(c.icon)) << c.what;
  }
}

// Type 1 supplies the place and size of Cancel, type 0 the lone OK that has to take them over.
// Both use the same message so that the text does not cause a difference.
TEST_F(PromptTest, SingleButtonStandsWhereCancelWouldBe) {
  Seen two, one;
  {
    CPromptDlg dialog(nullptr, "Velmorin", 1);
    dialog.message = "Same text";
    vlmtest::RunModal(dialog, [&] { Answer(plat::IDOK, false, &two)(dialog.GetWidget()); });
  }
  {
    CPromptDlg dialog(nullptr, "Velmorin", 0);
    dialog.message = "Same text";
    vlmtest::RunModal(dialog, [&] { Answer(plat::IDOK, false, &one)(dialog.GetWidget()); });
  }
  // Measured from the dialog's right edge, as the two dialogs need not be equally wide.
  EXPECT_EQ(one.width - one.ok.right(), two.width - two.cancel.right());
  EXPECT_EQ(one.ok.size(), two.cancel.size());
}

// Both layouts use the control ids IDOK and IDCANCEL, and the type turns them into results:
// pressing IDCANCEL on type 4 ends with IDNO, on type 1 with IDCANCEL.
TEST_F(PromptTest, ButtonsEndWithTheResultsOfTheTypeAndBothReadTheBox) {
  struct Case {
    const char* what;
    plat::UINT type;
    int button;
    bool tick;
    int result;
  };
  const Case cases[] = {
      {"Yes", 4, plat::IDOK, true, plat::IDYES},      {"No", 4, plat::IDCANCEL, true, plat::IDNO},
      {"OK", 1, plat::IDOK, false, plat::IDOK},       {"Cancel", 1, plat::IDCANCEL, true, plat::IDCANCEL},
      {"single OK", 0, plat::IDOK, true, plat::IDOK},
  };
  for (const Case& c : cases) {
    CPromptDlg dialog(nullptr, "Velmorin", c.type);
    const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] { Answer(c.button, c.tick)(dialog.GetWidget()); });
    EXPECT_EQ(result, c.result) << c.what;
    // The dialog reports the box even after Cancel. That a cancelled prompt is not silenced is
    // decided by its caller, ShowPromptOnceText.
    EXPECT_EQ(dialog.dontShowAgain, c.tick ? plat::TRUE : plat::FALSE) << c.what;
  }
}

// Closing the window presses no button, yet the run ends with IDOK. The layout of type 0 holds
// IDOK for both results, so a caller never has to handle a cancel there.
TEST_F(PromptTest, EscapeOnASingleButtonPromptMeansItsOk) {
  CPromptDlg dialog(nullptr, "Velmorin", 0);
  const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] { dialog.GetWidget()->close(); });
  EXPECT_EQ(result, plat::IDOK);
}

TEST_F(PromptTest, AnswersDecideWhetherThePromptIsSilenced) {
  struct Case {
    const char* what;
    plat::UINT type;
    int button;
    bool tick;
    int result;
    bool silenced;
  };
  const Case cases[] = {
      {"OK with the box", 1, plat::IDOK, true, plat::IDOK, true},
      {"OK without the box", 1, plat::IDOK, false, plat::IDOK, false},
      {"Cancel with the box", 1, plat::IDCANCEL, true, plat::IDCANCEL, false},
      {"Yes with the box", 4, plat::IDOK, true, plat::IDYES, true},
      // Only Cancel keeps a ticked prompt alive; No is an answer like Yes.
      {"No with the box", 4, plat::IDCANCEL, true, plat::IDNO, true},
  };
  // Each case gets its own id, 9101 to 9105, so that a prompt silenced in one case cannot suppress
  // the dialog of the next.
  plat::UINT promptId = 9100;
  for (const Case& c : cases) {
    msgtest::TestHost host;
    ++promptId;
    Seen seen;
    // Queued first, because ShowPromptOnceText does not return until its dialog has been answered.
    AnswerNextModal(Answer(c.button, c.tick, &seen));
    EXPECT_EQ(ShowPromptOnceText("Really?", promptId, c.type), c.result) << c.what;
    EXPECT_EQ(seen.title, "Velmorin") << c.what;
    EXPECT_EQ(seen.message, "Really?") << c.what;
    EXPECT_EQ(IsPromptSilenced(promptId), c.silenced ? plat::TRUE : plat::FALSE) << c.what;
    EXPECT_EQ(StoredValue("Velmorin", promptId), c.silenced ? 1 : -1) << c.what;

    // The next call: a silenced prompt answers IDOK without a dialog; another one shows again.
    bool shown = false;
    auto pending = AnswerNextModal([&](QWidget* dialog) {
      shown = true;
      vlmtest::Click(dialog, plat::IDOK);
    });
    const int again = ShowPromptOnceText("Really?", promptId, c.type);
    // A silenced prompt does not repeat the earlier answer: after a ticked Yes or No the first
    // call gave IDYES or IDNO, the second gives IDOK. Callers of a Yes/No prompt must therefore
    // handle IDOK too.
    if (c.silenced) {
      EXPECT_EQ(again, plat::IDOK) << c.what;
    }
    EXPECT_EQ(shown, !c.silenced) << c.what;
    pending->answer = nullptr;  // unanswered when no dialog came; it must not answer the next case's
  }
}

// One number serves twice: 5749 selects the string shown and names the stored entry "Prompt-5749".
TEST_F(PromptTest, StringPromptUsesItsTextAndItsIdAsThePromptId) {
  msgtest::TestHost host;
  Seen seen;
  AnswerNextModal(Answer(plat::IDOK, true, &seen));
  EXPECT_EQ(ShowPromptOnce(5749, plat::MB_OK), plat::IDOK);
  EXPECT_EQ(seen.message, plat::LoadString(5749));
  EXPECT_EQ(StoredValue("Velmorin", 5749), 1);
}

TEST_F(PromptTest, WithoutAHostThePromptShowsAndNothingIsRemembered) {
  ASSERT_EQ(GetHostApp(), nullptr);
  Seen seen;
  AnswerNextModal(Answer(plat::IDOK, true, &seen));
  EXPECT_EQ(ShowPromptOnceText("No host", 77, 1), plat::IDOK);
  EXPECT_EQ(seen.title, plat::LoadString(0xE000));  // the program title stands in for the name
  // The box was ticked, but without a host there is no profile to write to, so the prompt will
  // show again.
  EXPECT_EQ(IsPromptSilenced(77), plat::FALSE);
}

TEST_F(PromptTest, ResetShowsEverySilencedPromptOfBothProfilesAgain) {
  msgtest::TestHost host;
  plat::AppProfile& profile = host.app;
  // The entries are written directly, as ResetPrompts depends only on what the profile holds.
  ASSERT_TRUE(profile.WriteProfileInt("Messages", "Prompt-5", 1));
  ASSERT_TRUE(profile.WriteProfileInt("Messages", "Prompt-6", 1));
  ASSERT_TRUE(profile.WriteProfileInt("Settings", "Keep", 3));
  {
    // Renames the profile for this block only, so Prompt-7 lands in the second profile and later
    // writes go to the first again.
    plat::ScopedProfileName shared(profile, "Tarvik");
    ASSERT_TRUE(profile.WriteProfileInt("Messages", "Prompt-7", 1));
  }
  // Proves that the written value does silence the prompt; otherwise the checks after the reset
  // would pass without it.
  ASSERT_TRUE(IsPromptSilenced(5));

  ResetPrompts();
  EXPECT_FALSE(IsPromptSilenced(5));
  EXPECT_FALSE(IsPromptSilenced(6));
  EXPECT_EQ(StoredValue("Tarvik", 7), -1);
  EXPECT_EQ(profile.GetProfileInt("Settings", "Keep", 0), 3u);  // other sections stay
  EXPECT_EQ(profile.GetProfileName(), "Velmorin");               // the name is put back

  ResetPrompts();  // nothing left to delete is fine
  EXPECT_FALSE(IsPromptSilenced(5));
}

TEST_F(PromptTest, ResponderAnswersInPlaceOfTheUser) {
  msgtest::TestHost host;
  std::string message, caption;
  plat::UINT type = 0;
  // The responder receives the dialog object instead of a window being shown. Setting
  // dontShowAgain there counts as ticking the box, and since IDYES is not a cancel, prompt 31 ends
  // up silenced.
  PromptResponder previous = SetPromptResponder([&](CPromptDlg& dialog) {
    message = dialog.message;
    caption = dialog.caption;
    type = dialog.type;
    dialog.dontShowAgain = plat::TRUE;
    return plat::IDYES;
  });
  EXPECT_EQ(ShowPromptOnceText("Scripted", 31, 0x24), plat::IDYES);
  // Put back before the test ends, because the lambda refers to local variables that die with it.
  SetPromptResponder(previous);
  EXPECT_EQ(message, "Scripted");
  EXPECT_EQ(caption, "Velmorin");
  EXPECT_EQ(type, 0x24u);
  EXPECT_TRUE(IsPromptSilenced(31));
}
