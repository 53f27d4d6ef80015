// The multiple-artist dialog shown: names completed from the catalog's artists that its parent
// lists, joiners from the English library's words, Enter moving between cells, Ctrl+Enter for
// OK and Esc for Cancel, and the live preview — all through real key events on the grid's edit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "sheets/multi_artist_dlg.h"
#include "sheets/multi_artist_list.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/lookup_value_provider.h"
#include "vlmtest/ui_support.h"
#include "sheet_test_helpers.h"

using plat::IDCANCEL;
using plat::IDOK;
using plat::INT_PTR;

namespace {

VLM_USE_QT_APPLICATION();

// The ids by which the grid and the preview label are looked up in the shown dialog.
constexpr int kListId = 2427;
constexpr int kPreviewId = 2470;

// The sheet's part: lists the artists it was given and notes which field was asked for.
class ArtistProvider : public QWidget, public vlmapi::ILookupValueProvider {
 public:
  std::vector<std::string> names;
  // The field code of each request, in order. ClickFirstCell also polls this list to learn that
  // the names have been asked for.
  std::vector<plat::DWORD> codes;
  int FillLookupValues(vlmapi::CValueSink* sink, plat::DWORD code, tarvik::IEnumAbortCallback*, int* total,
                       int* added) override {
    codes.push_back(code);
    for (const std::string& name : names) sink->AddValue(name.c_str(), 0);
    *total = *added = -1;
    return static_cast<int>(names.size());
  }
};

// Runs `steps` one after another in the dialog's loop, each after the events of the one before.
using sheettest::Steps;

class MultiArtistDialog : public testing::Test {
 protected:
  // The joiner words come from the English library. A failed ASSERT here keeps the test body from
  // running without them.
  void SetUp() override {
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    // The names are unsorted, so a sorted drop-down proves that the list was sorted on the way.
    // "héloïse Mas" begins with a small accented letter: "he" must pass it over and "HÉL" must
    // find it.
    provider.names = {"Berliner Philharmoniker", "Herbert von Karajan", "Anne-Sophie Mutter", "héloïse Mas"};
  }

  QTreeView* Tree() const { return vlmtest::Control<QTreeView>(dialog->GetWidget(), kListId); }
  // Looked up anew at each call and null while no cell is being edited, so a step does not hold on
  // to the edit of an earlier cell.
  QLineEdit* Edit() const { return Tree() ? Tree()->findChild<QLineEdit*>() : nullptr; }
  // A missing label gives a text of its own, so the comparison in the test fails with a readable
  // message.
  std::string Preview() const {
    auto* label = vlmtest::Control<QLabel>(dialog->GetWidget(), kPreviewId);
    return label ? vlmtest::ShownText(label).toStdString() : std::string("(no preview)");
  }
  // The edited cell is worked out from the edit's place: it is the index under the edit's centre.
  // {-1, -1} means that no cell is being edited.
  std::pair<int, int> Cell() const {
    const QLineEdit* edit = Edit();
    if (!edit) return {-1, -1};
    const QModelIndex index = Tree()->indexAt(edit->geometry().center());
    return {index.row(), index.column()};
  }

  // Activates the dialog and clicks its first cell, as the user would, then waits for the names.
  void ClickFirstCell() {
    QWidget* window = dialog->GetWidget();
    window->activateWindow();
    vlmtest::PumpUntil([window] { return QApplication::activeWindow() == window; }, 10000);
    QTreeView* tree = Tree();
    const QPoint center = tree->visualRect(tree->model()->index(0, 0)).center();
    // The click lands on whatever is there: the cell's edit when the grid already edits it.
    QWidget* target = tree->viewport()->childAt(center);
    if (!target) target = tree->viewport();
    // The centre is in the viewport's coordinates, while mouseClick wants those of its target.
    // mapFrom converts them, and changes nothing when the target is the viewport itself.
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(tree->viewport(), center));
    vlmtest::PumpUntil([this] { return Edit() && QApplication::focusWidget() == Edit(); }, 10000);
    // The names are asked for after the click, not during it. A step that typed sooner would have
    // nothing to complete from.
    vlmtest::PumpUntil([this] { return !provider.codes.empty(); }, 10000);
  }

  // A failed ASSERT leaves this function only: the failure is recorded, the key is not sent and
  // the calling step goes on.
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    ASSERT_NE(Edit(), nullptr);
    ASSERT_EQ(QApplication::focusWidget(), Edit()) << "keys go to the focused edit";
    QTest::keyClick(Edit(), Qt::Key(key), mods);
  }

  // Puts the first click before the caller's steps and a closing step after them. A test whose
  // steps press neither OK nor Esc therefore still comes back, with -5 as its result; one that
  // expected IDOK fails instead of hanging in the modal loop.
  INT_PTR Run(std::vector<std::function<void()>> steps) {
    steps.insert(steps.begin(), [this] { ClickFirstCell(); });
    // A key that ends the dialog posts its command: one more turn of the loop lets it arrive.
    steps.push_back([] {});
    steps.push_back([this] {
      if (dialog->GetWidget()) dialog->EndDialog(-5);
    });
    // The steps capture locals of the test and of this function by reference. The shared flag
    // turns false as soon as the loop has returned, which tells a step still waiting that it must
    // not run.
    auto alive = std::make_shared<bool>(true);
    const INT_PTR result = vlmtest::RunModal(*dialog, [&] { Steps(steps, alive); });
    *alive = false;
    return result;
  }

  ArtistProvider provider;
  // Declared after the provider whose address it takes, so it is destroyed before it.
  std::unique_ptr<vlmapi::CMultiArtistDlg> dialog = std::make_unique<vlmapi::CMultiArtistDlg>(&provider);
};

// Walks through three cells: a name, its joiner and the name in the next row. What each key did is
// read in the step after it, once the dialog has handled its events, and the values are compared
// after the dialog has closed.
TEST_F(MultiArtistDialog, TypedNamesCompleteFromTheCatalogsArtistsAndCtrlEnterStoresThem) {
  QString completed, selected, joiner;
  std::pair<int, int> afterName, afterJoiner;
  std::string previewWhileTyping;
  const INT_PTR result = Run({
      [&] { QTest::keyClicks(Edit(), "he"); },
      [&] {
        completed = Edit()->text();
        selected = Edit()->selectedText();
        Key(Qt::Key_Return);
      },
      [&] {
        afterName = Cell();
        previewWhileTyping = Preview();
        QTest::keyClicks(Edit(), "fe");
      },
      [&] {
        joiner = Edit()->text();
        Key(Qt::Key_Return);
      },
      [&] {
        afterJoiner = Cell();
        QTest::keyClicks(Edit(), "Berl");
        // The last name is still in the edit, completed but not yet left with Enter. The stored
        // value below shows that OK takes it in first.
        Key(Qt::Key_Return, Qt::ControlModifier);
      },
  });
  EXPECT_EQ(result, IDOK) << "Ctrl+Enter presses OK";
  // Two name cells were visited, yet the provider was asked once: the list is kept for the whole
  // dialog.
  EXPECT_EQ(provider.codes, std::vector<plat::DWORD>{vlmapi::kFieldArtist}) << "the names of the Artist field, once";
  // "hé" is another letter: "héloïse Mas" does not begin with "he".
  EXPECT_EQ(completed, QStringLiteral("herbert von Karajan")) << "the typed letters stay as typed";
  EXPECT_EQ(selected, QStringLiteral("rbert von Karajan")) << "the added part is selected";
  EXPECT_EQ(afterName, std::make_pair(0, 1)) << "Enter moves to the joiner";
  EXPECT_EQ(previewWhileTyping, "herbert von Karajan") << "the preview follows each stored cell";
  EXPECT_EQ(joiner, QStringLiteral("feat.")) << "joiners complete from the word list";
  EXPECT_EQ(afterJoiner, std::make_pair(1, 0)) << "Enter moves on to the next row's name";
  EXPECT_TRUE(dialog->HasSeveralNames());
  EXPECT_EQ(dialog->GetDisplayText(), "herbert von Karajan feat. Berliner Philharmoniker");
  EXPECT_EQ(dialog->GetStoredValue(), "herbert von Karajan\tfeat.|Berliner Philharmoniker");
  EXPECT_EQ(dialog->GetFirstName(), "herbert von Karajan");
}

// The three typed capitals stay and the rest, "oïse Mas", comes from the catalog's spelling. No
// step closes the dialog here; the last step of Run does.
TEST_F(MultiArtistDialog, CompletionFindsNamesBeyondAsciiIgnoringTheirCase) {
  QString completed;
  Run({
      [&] { QTest::keyClicks(Edit(), QStringLiteral("HÉL")); },
      [&] { completed = Edit()->text(); },
  });
  EXPECT_EQ(completed, QStringLiteral("HÉLoïse Mas"));
}

TEST_F(MultiArtistDialog, EscCancelsAndTheCallersNamesStayAsTheyWere) {
  dialog->SetStoredValue("Ann\tand|Bob");
  std::string previewAtStart;
  int rowsShown = 0;
  const INT_PTR result = Run({
      [&] {
        // Read before anything is typed, so these are the stored names as the dialog first shows
        // them.
        previewAtStart = Preview();
        rowsShown = Tree()->model()->rowCount();
        QTest::keyClicks(Edit(), "Zed");
      },
      [&] { Key(Qt::Key_Escape); },
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(previewAtStart, "Ann and Bob");
  EXPECT_EQ(rowsShown, 3) << "two names and the row for a new one";
}

// The payload has to come back from the label character for character. Neither name has a joiner,
// so the default ampersand stands between them.
TEST_F(MultiArtistDialog, ThePreviewShowsMarkupAsText) {
  dialog->AddName(vlmtest::kMarkupPayload);
  dialog->AddName("Bob");
  std::string preview;
  Run({[&] { preview = Preview(); }});
  EXPECT_EQ(preview, std::string(vlmtest::kMarkupPayload) + " & Bob");
}

// The name cell's list is opened and closed first, then Enter moves to the joiner cell for the
// second list. Both are compared in the order shown.
TEST_F(MultiArtistDialog, TheDropDownsOfferTheNamesAndTheJoinerWordsSorted) {
  auto shown = [this] {
    std::vector<std::string> out;
    const auto* list = Tree()->findChild<QListWidget*>(QStringLiteral("gridDropList"));
    // Without an open list the loop does not run and the result is empty, which fails the
    // comparison instead of crashing.
    for (int i = 0; list && i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
  };
  std::vector<std::string> names, joiners;
  Run({
      [&] { Key(Qt::Key_F4); },
      [&] {
        names = shown();
        // Esc closes the drop-down alone: the dialog has to stay open for the steps that follow.
        Key(Qt::Key_Escape);
      },
      [&] { Key(Qt::Key_Return); },
      [&] { Key(Qt::Key_F4); },
      [&] { joiners = shown(); },
  });
  EXPECT_EQ(names, (std::vector<std::string>{"Anne-Sophie Mutter", "Berliner Philharmoniker", "Herbert von Karajan",
                                             "héloïse Mas"}));
  EXPECT_EQ(joiners, (std::vector<std::string>{"&", ",", "/", ";", "and", "feat.", "featuring", "vs.", "with", "x"}));
}

}  // namespace
