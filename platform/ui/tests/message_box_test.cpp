// The message box: which buttons each type shows and what Enter and Escape answer (as the
// platform documents them), scripted answers, and the real box clicked on the offscreen screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <atomic>

#include "plat/ui/headless.h"
#include "plat/ui/message_box.h"
#include "plat/ui/win_thread.h"
#include "ui_test_support.h"

using namespace plat;

TEST(MessageBoxTest, ButtonsDefaultsAndEscapeByType) {
  struct Case {
    UINT type;
    std::vector<int> buttons;
    int defaultResult;
    int escapeResult;
  };
  const Case cases[] = {
      {MB_OK, {IDOK}, IDOK, IDOK},
      {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK, IDCANCEL},
      {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, IDCANCEL, IDCANCEL},
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT, 0},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE, 0},
      {MB_YESNOCANCEL | MB_ICONQUESTION, {IDYES, IDNO, IDCANCEL}, IDYES, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION, {IDYES, IDNO}, IDNO, 0},
      {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, IDYES, 0},  // no third button: the first
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL},
      {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDCANCEL, IDCANCEL},
      {0x0000000F, {IDOK}, IDOK, IDOK},  // an unknown type shows OK
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageBoxButtons(c.type), c.buttons) << std::hex << c.type;
    EXPECT_EQ(MessageBoxDefaultResult(c.type), c.defaultResult) << std::hex << c.type;
    EXPECT_EQ(MessageBoxEscapeResult(c.type), c.escapeResult) << std::hex << c.type;
  }
}

// Without a display nobody could answer: no box shows, the terminal gets the text (and, for a
// question, the answer taken), and the answer is the one that does nothing, whatever the default.
TEST(MessageBoxTest, HeadlessBoxesGoToTheTerminalAndTakeTheirSafeAnswer) {
  ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  struct Case {
    UINT type;
    int safe;
    const char* said;  // the answer as the terminal says it; null: no question
  };
  const Case cases[] = {
      {MB_OK | MB_ICONINFORMATION, IDOK, nullptr},
      {MB_OKCANCEL, IDCANCEL, "answered Cancel"},
      {MB_YESNO | MB_ICONQUESTION, IDNO, "answered No"},
      {MB_YESNOCANCEL, IDCANCEL, "answered Cancel"},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDABORT, "answered Abort"},
      {MB_RETRYCANCEL, IDCANCEL, "answered Cancel"},
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCANCEL, "answered Cancel"},
  };
  bool shown = false;
  auto watch = vlmtest::AnswerNextModal([&](QWidget* box) {
    shown = true;
    if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->done(-1);
  });
  const bool wasHeadless = SetHeadless(true);
  for (const Case& c : cases) {
    EXPECT_EQ(MessageBoxSafeResult(c.type), c.safe) << std::hex << c.type;
    testing::internal::CaptureStderr();
    EXPECT_EQ(AfxMessageBox("The catalog is gone.\nLook for it?", c.type), c.safe) << std::hex << c.type;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(": The catalog is gone.\n"), std::string::npos) << said;
    EXPECT_NE(said.find("  Look for it?\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("answered") != std::string::npos, c.said != nullptr) << said;
    if (c.said) {
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
  }
  // A responder still answers in place of the user (tests, tools).
  {
    vlmtest::RecordingResponder boxes(IDYES);
    EXPECT_EQ(AfxMessageBox("Replace it?", MB_YESNO), IDYES);
    EXPECT_EQ(boxes.requests.size(), 1u);
  }
  SetHeadless(wasHeadless);
  watch->answer = nullptr;
  EXPECT_FALSE(shown) << "a headless box was shown";
}

TEST(MessageBoxTest, ScriptedAnswersAndTheirLimits) {
  ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  struct Case {
    UINT type;
    int scripted;
    int expected;
  };
  const Case cases[] = {
      {MB_YESNO, IDNO, IDNO},
      {MB_YESNOCANCEL, IDCANCEL, IDCANCEL},
      {MB_OKCANCEL, IDYES, IDCANCEL},           // not a button of the box: dismissed
      {MB_YESNO | MB_DEFBUTTON2, IDOK, IDNO},   // and where it cannot be dismissed: the default
      {MB_ABORTRETRYIGNORE, IDRETRY, IDRETRY},
  };
  for (const Case& c : cases) {
    vlmtest::RecordingResponder boxes(c.scripted);
    EXPECT_EQ(AfxMessageBox("Replace the file?", c.type), c.expected);
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text, "Replace the file?");
    EXPECT_EQ(boxes.requests[0].caption, "Velmorin");  // the program title, string 0xE000
    EXPECT_EQ(boxes.requests[0].type, c.type);
  }
  vlmtest::RecordingResponder boxes(IDOK);
  AfxMessageBox(0xF110u, MB_OK);
  ASSERT_EQ(boxes.requests.size(), 1u);
  EXPECT_EQ(boxes.requests[0].text, "Please enter an integer.");
}

namespace {

// Clicks the button with the given text in the message box, once one is up.
vlmtest::ModalAnswer ClickWhenShown(const QString& label) {
  return vlmtest::AnswerModal<QMessageBox>([label](QMessageBox* box) {
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == label) {
        button->click();
        return;
      }
    }
    box->done(-1);  // no such button: the test sees a wrong answer
  });
}

}  // namespace

TEST(MessageBoxTest, RealBoxShowsLibraryLabelsAndAnswersTheClickedButton) {
  ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  {
    const vlmtest::ModalAnswer answer = ClickWhenShown(QStringLiteral("&No"));
    EXPECT_EQ(MessageBox(nullptr, "Delete it?", "Question", MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
  }
  const vlmtest::ModalAnswer answer = ClickWhenShown(QStringLiteral("&Retry"));
  EXPECT_EQ(MessageBox(nullptr, "Drive not ready", "", MB_RETRYCANCEL | MB_ICONERROR), IDRETRY);
}

TEST(MessageBoxTest, ANameThatLooksLikeMarkupShowsAsItsCharacters) {
  ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  // As the question before submitting a disc again names its artist and title.
  const std::string text = std::string("Submit ") + vlmtest::kMarkupPayload + " again?";
  QString shown;
  const vlmtest::ModalAnswer answer = vlmtest::AnswerModal<QMessageBox>([&](QMessageBox* box) {
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) shown = vlmtest::ShownText(label);
    box->done(-1);
  });
  MessageBox(nullptr, text, "", MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(shown.toStdString(), text);
}

TEST(MessageBoxTest, WorkerBoxIsShownByTheGuiThreadAndAnswersTheWorker) {
  ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  std::atomic<int> answer{0};
  WinThread worker(
      [](void* p) -> UINT {
        static_cast<std::atomic<int>*>(p)->store(MessageBox(nullptr, "From a worker", "", MB_OKCANCEL));
        return 0;
      },
      &answer);
  const vlmtest::ModalAnswer click = ClickWhenShown(QStringLiteral("Cancel"));
  ASSERT_TRUE(worker.CreateThread());
  // Longer than the answer's own limits: a box that is not answered is closed while this runs,
  // so the worker always ends.
  EXPECT_TRUE(vlmtest::PumpUntil([&] { return answer.load() != 0; }, 60000));
  worker.Wait(INFINITE);
  EXPECT_EQ(answer.load(), IDCANCEL);
}
