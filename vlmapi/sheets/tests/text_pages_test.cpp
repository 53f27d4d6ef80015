// The comments and lyrics pages in a shown sheet over real catalogs, driven with real keys and
// clicks: what they store as another process reads it, the grey marker where records or tracks
// differ, Escape with and without typed text, pastes of rich text, a review of a megabyte, the
// Instrumental box and the content marks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <sstream>

#include "settings_catalog_fixture.h"
#include "disc_sheet_fixture.h"
#include "sheet_test_helpers.h"
#include "sheet_ui_helpers.h"
#include "plat/resources/resources.h"
#include "plat/ui/message_box.h"
#include "sheets/comments_page.h"
#include "sheets/escape_guard.h"
#include "sheets/long_text.h"
#include "sheets/lyrics_page.h"
#include "sheets/sheet_fields.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/v_rich_edit_ctrl.h"
#include "vlmtest/child_process.h"
#include "vlmtest/ui_support.h"

using namespace sheettest;
using vlmapi::CCommentsPage;
using vlmapi::CDiscPropSheet;
using vlmapi::CLyricsPage;
using vlmapi::CVRichEditCtrl;

namespace {

VLM_USE_QT_APPLICATION();

// Parses base 16 with or without a 0x prefix, so "6A0000" becomes 0x6A0000. std::stoul throws when
// the text does not start with a hex number, so a malformed argument ends the child with an
// exception rather than a quiet zero.
plat::DWORD TextPagesHex(const std::string& text) { return static_cast<plat::DWORD>(std::stoul(text, nullptr, 16)); }

// Line ends made visible, so that a stored text fits on one line of a child's output.
std::string TextPagesVisible(const std::string& text) {
  // Other bytes pass through unchanged, UTF-8 sequences included, so a stored CR LF pair comes out
  // as "<CR><LF>" and a lone LF stays recognisable as one.
  std::string out;
  for (char c : text) {
    if (c == '\r') {
      out += "<CR>";
    } else if (c == '\n') {
      out += "<LF>";
    } else {
      out += c;
    }
  }
  return out;
}

// <catalog> <id>:<code>:<index>...: one line "<field>=<text>" per field (line ends shown as <CR>
// and <LF>), as a database object of this process reads the file.
VLMTEST_CHILD_ROLE(textpages_dump) {
  // The exit codes tell the two early failures apart: 2 when the database object can't be created,
  // 3 when the catalog can't be opened. Dump expects 0 and prints the child's output otherwise.
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK) return 2;
  if (db->Open(plat::Utf8ToUtf16(args.at(0)).c_str(), plat::TRUE) != plat::S_OK) return 3;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // An argument such as "6A0000:<code>:2" is cut at the colons. The id and the code are
    // hexadecimal, the index is decimal.
    std::stringstream parts(args[i]);
    std::string id, code, index;
    std::getline(parts, id, ':');
    std::getline(parts, code, ':');
    std::getline(parts, index, ':');
    vlmapi::CRecordRef ref;
    std::string value = "<missing>";
    if (db->GetRecord(vlmapi::kAlbumRecordKind, TextPagesHex(id), 0, ref.record.ReleaseAndGetAddressOf()) ==
        plat::S_OK) {
      value = std::to_string(ref.GetInt(TextPagesHex(code), std::stoi(index), -1)) + "|";
      std::string text;
      value += TextPagesVisible(ref.GetText(&text, TextPagesHex(code), std::stoi(index), "<none>"));
    }
    std::printf("%s=%s\n", args[i].c_str(), value.c_str());
  }
  return 0;
}

// Ids of the records the tests create in the catalog. Dump prints them in hexadecimal for the
// child, which parses them back with TextPagesHex.
constexpr plat::DWORD kTextPagesAlbum = 0x6A0000;
constexpr plat::DWORD kTextPagesOther = 0x6B0000;

// What Album stores for one track: its title, then pairs of field code and value, texts and
// integers apart because they go through SetText and SetInt. A field left out of both lists is not
// written at all.
struct TextPagesTrack {
  std::string title;
  std::vector<std::pair<plat::DWORD, std::string>> texts;
  std::vector<std::pair<plat::DWORD, int>> ints;
};

class TextPagesTest : public apitest::PageCatalogTest {
 protected:
  // A test can end with its sheet closed, still open or never built, hence the two checks. The
  // windows go first, then the sheet, then the edit set whose raw pointer the sheet was given, and
  // the base class cleans up last.
  void TearDown() override {
    if (sheet_ && sheet_->IsCreated()) sheet_->DestroyDialog();
    sheet_.reset();
    set_.reset();
    PageCatalogTest::TearDown();
  }

  // An album with a title and an artist (the general page asks for them), disc-level texts and
  // tracks of its own.
  void Album(plat::DWORD id, const std::vector<std::pair<plat::DWORD, std::string>>& discTexts,
             const std::vector<TextPagesTrack>& tracks = {}) {
    // Index 0 of a field holds the disc's own value and the tracks start at 1. The ASSERT macros
    // here return from this helper only, so a failure is reported but the calling test goes on.
    vlmapi::CRecordRef ref;
    ref.id = id;
    ASSERT_EQ(db_->CreateRecord(vlmapi::kAlbumRecordKind, id, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
    ref.SetText(vlmapi::kFieldTitle, 0, "Night Ferry");
    ref.SetText(vlmapi::kFieldArtist, 0, "The Lantern Choir");
    for (const auto& [code, text] : discTexts) ref.SetText(code, 0, text.c_str());
    ref.SetInt(vlmapi::kFieldTrackCount, 0, static_cast<int>(tracks.size()));
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      // The first track in the list is stored under index 1. Open takes zero-based track numbers
      // instead, so the track opened as 2 is read back from the file as index 3.
      const int index = static_cast<int>(i) + 1;
      ref.SetText(vlmapi::kFieldTrackTitle, index, tracks[i].title.c_str());
      for (const auto& [code, text] : tracks[i].texts) ref.SetText(code, index, text.c_str());
      for (const auto& [code, value] : tracks[i].ints) ref.SetInt(code, index, value);
    }
    // Without the save, the child process started by Dump would not find the record in the file.
    ASSERT_EQ(ref.record->Save(), plat::S_OK);
  }

  // Shows the sheet over the records (tracks of the first record when given) and makes the page of
  // type P active; null when the sheet has no such page or it did not become active (its controls
  // are not made then).
  template <class P>
  P* Open(const std::vector<plat::DWORD>& ids, const std::vector<int>& tracks = {}, int trackCount = -1) {
    std::vector<vlmapi::TrackRef> selection;
    // The 0 stands for the first record in `ids`, and `t` counts tracks from zero. With no tracks
    // the selection stays empty and the sheet works on whole records.
    for (int t : tracks) selection.push_back({0, t});
    set_ = std::make_unique<TestEditSet>();
    // EXPECT is used throughout because the ASSERT macros need a function that returns void, and
    // this one returns the page.
    EXPECT_TRUE(set_->Open(db_.Get(), ids, selection));
    params_.database = db_.Get();
    params_.settings = settings_.get();
    // -1 opens the sheet for the disc, which has no lyrics page. With several tracks only the
    // first number goes in here; the full selection reaches the sheet through the edit set.
    params_.trackIndex = tracks.empty() ? -1 : tracks.front();
    params_.trackCount = trackCount;
    sheet_ = std::make_unique<CDiscPropSheet>(&params_, set_.get());
    EXPECT_TRUE(sheet_->CreateModeless());
    QWidget* window = sheet_->GetWidget();
    window->show();
    window->activateWindow();
    // Qt gives a widget the keyboard focus only while its window is the active one, so the tests'
    // setFocus calls depend on this wait.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    P* page = FindPage<P>();
    if (page && !sheet_->SetActivePage(page)) {
      ADD_FAILURE() << "the page did not become active";
      return nullptr;
    }
    return page;
  }
  template <class P>
  P* FindPage() const {
    // Finds the page by its dynamic type and returns the first match, or null. It works as soon as
    // the sheet is created, before the page has been active, which the content mark test relies
    // on.
    for (int i = 0; i < sheet_->GetPageCount(); ++i)
      if (auto* page = dynamic_cast<P*>(sheet_->GetPage(i))) return page;
    return nullptr;
  }

  QWidget* Window() const { return sheet_->GetWidget(); }
  template <class W = QWidget>
  W* Control(int id) const {
    return vlmtest::Control<W>(Window(), id);
  }
  void PressOk() {
    // A failed ASSERT leaves only this helper, so callers that need the sheet gone check Closed()
    // themselves afterwards. A refused OK shows up there too, as the window stays visible.
    auto* ok = Control<QPushButton>(plat::IDOK);
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
  }
  // Closed means that the window is hidden. The sheet object must still be held, since the answer
  // is read from its widget.
  bool Closed() const { return !Window()->isVisible(); }
  // Types at the end of a text, as a user does after clicking into it.
  // A line break in `text` is the Return key.
  static void TypeAtEnd(QTextEdit* edit, const QString& text) {
    ASSERT_NE(edit, nullptr);
    edit->setFocus(Qt::MouseFocusReason);
    edit->moveCursor(QTextCursor::End);
    // The text before a line break is typed first, then Return. "\nSecond take" splits into "" and
    // "Second take", so nothing is typed, Return is pressed and the second line follows.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (i > 0) QTest::keyClick(edit, Qt::Key_Return);
      QTest::keyClicks(edit, lines[i]);
    }
  }
  // The grey marker is recognised by its colour: the active text colour equals the one the palette
  // uses for disabled text. The control itself may well be enabled.
  static bool Grey(const QWidget* control) {
    return control->palette().color(QPalette::Active, QPalette::Text) ==
           control->palette().color(QPalette::Disabled, QPalette::Text);
  }

  // Field values ("<int>|<text>") as another process reads them from the file.
  std::vector<std::string> Dump(const std::vector<std::tuple<plat::DWORD, plat::DWORD, int>>& fields) {
    // Builds one "<id>:<code>:<index>" argument per field after the catalog's path. The longest
    // possible one is 8 + 1 + 8 + 1 + 11 characters and a terminator, 30 bytes, so the buffer of
    // 40 can't cut it short.
    std::vector<std::string> args{env_.path("catalog.tkb").string()};
    for (const auto& [id, code, index] : fields) {
      char text[40];
      std::snprintf(text, sizeof text, "%X:%08X:%d", static_cast<unsigned>(id), static_cast<unsigned>(code), index);
      args.push_back(text);
    }
    // The child opens the catalog with a database object of its own, so it sees what has reached
    // the file and not what this process still holds in memory. The role name must match the one
    // declared with VLMTEST_CHILD_ROLE above.
    auto child = vlmtest::ChildProcess::SpawnRole("textpages_dump", args);
    EXPECT_EQ(child.Wait(), 0) << child.output();
    return DumpLines(child.output(), true);
  }

  // Members are destroyed in reverse order of declaration, so the sheet goes before the parameters
  // and the edit set, both of which it was given as raw pointers.
  std::unique_ptr<TestEditSet> set_;
  vlmapi::DiscSheetParams params_;
  std::unique_ptr<CDiscPropSheet> sheet_;
};

// --- The comments page ---------------------------------------------------------------------------

TEST_F(TextPagesTest, CommentsOfOneAlbumShowEscapedBreaksAndReachTheFileWithCrLf) {
  // In these literals "\\n" is a backslash followed by the letter n, the escaped form of a line
  // break, and not a line break itself.
  Album(kTextPagesAlbum, {{vlmapi::kFieldComment, "A quiet record.\\nRecorded in one night."},
                          {vlmapi::kFieldCddbExtended, "YEAR: 1998\\nTaken from the chapel broadcast."},
                          {vlmapi::kFieldKeywords, "folk, choir"}});
  CCommentsPage* page = Open<CCommentsPage>({kTextPagesAlbum});
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->GetWidget()->isWindow());
  CVRichEditCtrl* comments = page->CommentsEdit();
  ASSERT_EQ(comments->document()->blockCount(), 2) << "the stored \\n is a line break";
  EXPECT_EQ(comments->document()->findBlockByNumber(1).text(), QStringLiteral("Recorded in one night."));
  EXPECT_EQ(page->CddbEdit()->toPlainText(), QStringLiteral("YEAR: 1998\nTaken from the chapel broadcast."));
  EXPECT_FALSE(Grey(comments));
  EXPECT_EQ(page->EscapeState(), vlmapi::EscapeTextState::kClean);
  EXPECT_TRUE(page->HasContent());

  // The leading break is typed as Return, so the new line ends up as a third paragraph. The state
  // must move from clean to unsaved through typing, as loading the text left it clean.
  TypeAtEnd(comments, QStringLiteral("\nSecond take"));
  EXPECT_EQ(page->EscapeState(), vlmapi::EscapeTextState::kUnsaved);
  auto* source = Control<QLineEdit>(vlmapi::IDC_COMMENTS_REVIEW_SOURCE);
  ASSERT_NE(source, nullptr);
  source->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(source, QStringLiteral("Harbour Review"));
  PressOk();
  ASSERT_TRUE(Closed());

  // The escaped breaks come back as CR LF, and so does the typed Return. The extended data was not
  // edited, yet its break is stored in the new form after OK, while the keywords stay as they
  // were.
  EXPECT_EQ(Dump({{kTextPagesAlbum, vlmapi::kFieldComment, 0},
                  {kTextPagesAlbum, vlmapi::kFieldCddbExtended, 0},
                  {kTextPagesAlbum, vlmapi::kFieldKeywords, 0},
                  {kTextPagesAlbum, vlmapi::kFieldReviewSource, 0}}),
            (std::vector<std::string>{"-1|A quiet record.<CR><LF>Recorded in one night.<CR><LF>Second take",
                                      "-1|YEAR: 1998<CR><LF>Taken from the chapel broadcast.", "-1|folk, choir", "-1|Harbour Review"}));
}

TEST_F(TextPagesTest, ABackslashTypedInAReviewSurvivesOpeningAndOk) {
  // Only a text in the escaped form of a CDDB record is unescaped; unescaping every review would
  // eat one backslash each time the sheet is closed with OK.
  Album(kTextPagesAlbum, {{vlmapi::kFieldComment, "Opened for AC\\DC in 1979."}});
  // The second round opens the text that the first OK left in the file, so a backslash lost on
  // loading or on saving shows up at the latest here.
  for (int round = 0; round < 2; ++round) {
    CCommentsPage* page = Open<CCommentsPage>({kTextPagesAlbum});
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->CommentsEdit()->toPlainText(), QStringLiteral("Opened for AC\\DC in 1979.")) << round;
    PressOk();
    ASSERT_TRUE(Closed());
  }
  EXPECT_EQ(Dump({{kTextPagesAlbum, vlmapi::kFieldComment, 0}}),
            std::vector<std::string>{"-1|Opened for AC\\DC in 1979."});
}

TEST_F(TextPagesTest, MarkupInAStoredTextIsShownAsItsCharacters) {
  Album(kTextPagesAlbum, {{vlmapi::kFieldComment, vlmtest::kMarkupPayload}},
        {{"Tag soup", {{vlmapi::kFieldLyrics, vlmtest::kMarkupPayload}}, {}}});
  CCommentsPage* comments = Open<CCommentsPage>({kTextPagesAlbum});
  ASSERT_NE(comments, nullptr);
  EXPECT_EQ(comments->CommentsEdit()->toPlainText(), QString::fromUtf8(vlmtest::kMarkupPayload));
  // The first sheet's windows are taken down before Open builds a second sheet, this time for the
  // track, because the disc sheet has no lyrics page.
  sheet_->DestroyDialog();
  CLyricsPage* lyrics = Open<CLyricsPage>({kTextPagesAlbum}, {0}, 1);
  ASSERT_NE(lyrics, nullptr);
  EXPECT_EQ(lyrics->LyricsEdit()->toPlainText(), QString::fromUtf8(vlmtest::kMarkupPayload));
  // Plain text alone says nothing about formatting, so the fragments of each paragraph are walked
  // as well to see that no image or bold run was made from the markup.
  for (QTextBlock block = lyrics->LyricsEdit()->document()->begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      EXPECT_FALSE(it.fragment().charFormat().isImageFormat());
      EXPECT_NE(it.fragment().charFormat().fontWeight(), QFont::Bold);
    }
}

TEST_F(TextPagesTest, CommentsThatDifferShowTheGreyMarkerAndAreWrittenOnlyWhenTyped) {
  Album(kTextPagesAlbum, {{vlmapi::kFieldComment, "First pressing."}, {vlmapi::kFieldKeywords, "live"},
                          {vlmapi::kFieldCddbExtended, "same"}});
  Album(kTextPagesOther, {{vlmapi::kFieldComment, "Second pressing."}, {vlmapi::kFieldKeywords, "studio"},
                          {vlmapi::kFieldCddbExtended, "same"}});
  const std::vector<std::tuple<plat::DWORD, plat::DWORD, int>> fields{
      {kTextPagesAlbum, vlmapi::kFieldComment, 0},   {kTextPagesOther, vlmapi::kFieldComment, 0},
      {kTextPagesAlbum, vlmapi::kFieldKeywords, 0},  {kTextPagesOther, vlmapi::kFieldKeywords, 0},
      {kTextPagesAlbum, vlmapi::kFieldCddbExtended, 0}, {kTextPagesOther, vlmapi::kFieldCddbExtended, 0}};
  // Taken before a sheet is opened, so that the comparison after OK shows that neither record was
  // changed by merely looking at the marker.
  const std::vector<std::string> before = Dump(fields);

  {
    CCommentsPage* page = Open<CCommentsPage>({kTextPagesAlbum, kTextPagesOther});
    ASSERT_NE(page, nullptr);
    const std::string marker = set_->GetMarker();
    EXPECT_EQ(page->CommentsEdit()->toPlainText().toStdString(), marker);
    EXPECT_TRUE(Grey(page->CommentsEdit()));
    EXPECT_FALSE(Grey(page->CddbEdit())) << "a common value is shown normally";
    auto* keywords = Control<QLineEdit>(vlmapi::IDC_COMMENTS_KEYWORDS);
    ASSERT_NE(keywords, nullptr);
    EXPECT_EQ(keywords->text().toStdString(), marker);
    EXPECT_TRUE(Grey(keywords));
    EXPECT_EQ(page->EscapeState(), vlmapi::EscapeTextState::kClean);
    PressOk();
    ASSERT_TRUE(Closed());
    EXPECT_EQ(Dump(fields), before) << "the marker left alone writes nothing";
  }

  CCommentsPage* page = Open<CCommentsPage>({kTextPagesAlbum, kTextPagesOther});
  ASSERT_NE(page, nullptr);
  CVRichEditCtrl* comments = page->CommentsEdit();
  comments->setFocus(Qt::MouseFocusReason);
  // Selecting everything first makes the typed text replace the marker; otherwise the marker's own
  // characters would be stored as part of the comment.
  QTest::keyClick(comments, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(comments, QStringLiteral("Both pressings"));
  EXPECT_FALSE(Grey(comments)) << "the user's own text is shown normally";
  auto* keywords = Control<QLineEdit>(vlmapi::IDC_COMMENTS_KEYWORDS);
  ASSERT_NE(keywords, nullptr);
  keywords->setFocus(Qt::TabFocusReason);
  QTest::keyClick(keywords, Qt::Key_End);
  // Removing a single character is enough to turn the marker into the user's own text, so the grey
  // must go although most of the marker is still there. The rest is then selected and replaced, so
  // just "reissue" is stored.
  QTest::keyClick(keywords, Qt::Key_Backspace);
  EXPECT_FALSE(Grey(keywords));
  QTest::keyClick(keywords, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(keywords, QStringLiteral("reissue"));
  PressOk();
  ASSERT_TRUE(Closed());
  const std::vector<std::string> after = Dump(fields);
  // Stops the test before the indexing below if the child returned fewer lines. The order follows
  // `fields`: the even places belong to the first album and the odd ones to the other.
  ASSERT_EQ(after.size(), fields.size()) << "one value per field";
  EXPECT_EQ(after[0], "-1|Both pressings");
  EXPECT_EQ(after[1], "-1|Both pressings");
  EXPECT_EQ(after[2], "-1|reissue");
  EXPECT_EQ(after[3], "-1|reissue");
  EXPECT_EQ(after[4], "-1|same");
}

TEST_F(TextPagesTest, CommentsOfSelectedTracksAreTheTracksOwn) {
  Album(kTextPagesAlbum, {{vlmapi::kFieldComment, "The album's review"}},
        {{"Opening", {{vlmapi::kFieldComment, "Sung in Gaelic."}}, {}},
         {"Harbour", {{vlmapi::kFieldComment, "A sea shanty."}}, {}},
         {"Closing", {}, {}}});
  {
    // The first two tracks have different comments, so the marker appears. The third has none and
    // is opened on its own further down.
    CCommentsPage* page = Open<CCommentsPage>({kTextPagesAlbum}, {0, 1}, 3);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->CommentsEdit()->toPlainText().toStdString(), set_->GetMarker());
    EXPECT_TRUE(Grey(page->CommentsEdit()));
    sheet_->PressButton(plat::PSBTN_CANCEL);
  }
  CCommentsPage* page = Open<CCommentsPage>({kTextPagesAlbum}, {2}, 3);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->CommentsEdit()->document()->isEmpty()) << "the album's review is not the track's";
  EXPECT_FALSE(page->HasContent());
  TypeAtEnd(page->CommentsEdit(), QStringLiteral("Fades out"));
  EXPECT_TRUE(page->HasContent());
  PressOk();
  ASSERT_TRUE(Closed());
  // Index 3 is the track opened as 2. The disc's review at index 0 and the first track's comment
  // at index 1 must come through unchanged, which shows that the text went to the selected track
  // alone.
  EXPECT_EQ(Dump({{kTextPagesAlbum, vlmapi::kFieldComment, 3}, {kTextPagesAlbum, vlmapi::kFieldComment, 0},
                  {kTextPagesAlbum, vlmapi::kFieldComment, 1}}),
            (std::vector<std::string>{"-1|Fades out", "-1|The album's review", "-1|Sung in Gaelic."}));
}

TEST_F(TextPagesTest, EmptyTextsGiveNoContentMarkBeforeAndAfterThePageIsShown) {
  struct Case {
    const char* what;
    std::vector<std::pair<plat::DWORD, std::string>> texts;
    bool content;
  };
  // Each row but the first fills a single field, so every one of the four fields must be able to
  // raise the mark by itself. The first row stores an empty comment, which must count the same as
  // no comment.
  const Case cases[] = {
      {"all four empty", {{vlmapi::kFieldComment, ""}}, false},
      {"a review", {{vlmapi::kFieldComment, "Warm and slow."}}, true},
      {"extended data only", {{vlmapi::kFieldCddbExtended, "Remastered from the original reels."}}, true},
      {"keywords only", {{vlmapi::kFieldKeywords, "winter"}}, true},
      {"a review source only", {{vlmapi::kFieldReviewSource, "Folk Monthly"}}, true},
  };
  plat::DWORD id = 0x700000;
  for (const Case& c : cases) {
    // Every case gets a record id of its own, from 0x710000 to 0x750000, so no text from an
    // earlier case can raise the mark.
    id += 0x10000;
    Album(id, c.texts);
    std::vector<vlmapi::TrackRef> none;
    set_ = std::make_unique<TestEditSet>();
    ASSERT_TRUE(set_->Open(db_.Get(), {id}, none));
    params_.database = db_.Get();
    params_.trackIndex = -1;
    // The sheet is built by hand here because Open would make the page active at once, and the
    // first check needs a page that hasn't been shown.
    sheet_ = std::make_unique<CDiscPropSheet>(&params_, set_.get());
    ASSERT_TRUE(sheet_->CreateModeless());
    auto* page = FindPage<CCommentsPage>();
    ASSERT_NE(page, nullptr) << c.what;
    // At this point the page's controls don't exist yet, so the answer has to come from the
    // records. After SetActivePage the same answer is expected with the controls in place.
    EXPECT_EQ(page->HasContent() != plat::FALSE, c.content) << c.what << " (not shown yet)";
    ASSERT_TRUE(sheet_->SetActivePage(page));
    EXPECT_EQ(page->HasContent() != plat::FALSE, c.content) << c.what << " (shown)";
    sheet_->DestroyDialog();
  }
}

TEST_F(TextPagesTest, EscapeClosesAtOnceWithoutEditsAndAsksAfterTyping) {
  Album(kTextPagesAlbum, {{vlmapi::kFieldComment, "Original review."}});
  // Loaded from the resources, so the comparison below holds whatever language the text is in.
  const std::string question = plat::LoadString(vlmapi::IDS_DISCARD_TEXT_CHANGES);
  {
    // Nothing typed: Escape cancels the sheet at once, from the rich edit or a line edit.
    for (int id : {vlmapi::IDC_COMMENTS_TEXT, vlmapi::IDC_COMMENTS_KEYWORDS}) {
      // The responder answers No and records what was asked. If a question did come up here, No
      // would keep the sheet open and both checks below would fail.
      vlmtest::RecordingResponder boxes(plat::IDNO);
      // Escape closed the sheet of the previous round, so each control is tried on a fresh one.
      ASSERT_NE(Open<CCommentsPage>({kTextPagesAlbum}), nullptr);
      QWidget* control = Control(id);
      control->setFocus(Qt::TabFocusReason);
      QTest::keyClick(control, Qt::Key_Escape);
      EXPECT_TRUE(Closed()) << id;
      EXPECT_TRUE(boxes.requests.empty()) << id;
    }
  }
  CCommentsPage* page = Open<CCommentsPage>({kTextPagesAlbum});
  ASSERT_NE(page, nullptr);
  TypeAtEnd(page->CommentsEdit(), QStringLiteral(" More."));
  {
    vlmtest::RecordingResponder boxes(plat::IDNO);
    QTest::keyClick(page->CommentsEdit(), Qt::Key_Escape);
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text, question);
    // The low four bits of a message box type hold the set of buttons; masking the rest leaves the
    // icon and default button out of the comparison.
    EXPECT_EQ(boxes.requests[0].type & 0xF, static_cast<plat::UINT>(plat::MB_YESNO));
    EXPECT_FALSE(Closed()) << "No keeps the sheet open";
    EXPECT_EQ(page->CommentsEdit()->toPlainText(), QStringLiteral("Original review. More."));
  }
  {
    // Escape in the edit's open context menu closes the menu only.
    vlmtest::RecordingResponder boxes(plat::IDYES);
    bool menuSeen = false;
    // The timer must be armed before the event is sent. The menu runs its own event loop inside
    // sendEvent, so code after that call runs when the menu is already gone; the timer fires
    // within that loop and presses Escape there.
    QTimer::singleShot(50, [&] {
      if (QWidget* popup = QApplication::activePopupWidget()) {
        menuSeen = true;
        QTest::keyClick(popup, Qt::Key_Escape);
      }
    });
    CVRichEditCtrl* edit = page->CommentsEdit();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, edit->rect().center(), edit->mapToGlobal(edit->rect().center()));
    // A text edit is a scroll area and receives its mouse and context menu events through the
    // viewport, so the event goes there.
    QApplication::sendEvent(edit->viewport(), &menuEvent);
    EXPECT_TRUE(menuSeen);
    EXPECT_FALSE(Closed());
    EXPECT_TRUE(boxes.requests.empty());
  }
  {
    vlmtest::RecordingResponder boxes(plat::IDYES);
    QTest::keyClick(page->CommentsEdit(), Qt::Key_Escape);
    EXPECT_EQ(boxes.requests.size(), 1u);
    EXPECT_TRUE(Closed()) << "Yes cancels the sheet";
  }
  // The typed " More." was discarded along with the sheet, so the file still holds the original
  // text.
  EXPECT_EQ(Dump({{kTextPagesAlbum, vlmapi::kFieldComment, 0}}), std::vector<std::string>{"-1|Original review."});
}

TEST_F(TextPagesTest, ASheetShownAgainStillGuardsEscape) {
  Album(kTextPagesAlbum, {{vlmapi::kFieldComment, "Original review."}});
  CCommentsPage* page = Open<CCommentsPage>({kTextPagesAlbum});
  ASSERT_NE(page, nullptr);
  // The same sheet and page, their windows made again.
  sheet_->DestroyDialog();
  // The page object survives DestroyDialog and is used again, but its controls are new. The edit
  // is therefore fetched from the page again after SetActivePage, and the Escape handling has to
  // work on the new controls.
  ASSERT_TRUE(sheet_->CreateModeless());
  Window()->show();
  Window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
  ASSERT_TRUE(sheet_->SetActivePage(page));
  ASSERT_NE(page->CommentsEdit(), nullptr);
  TypeAtEnd(page->CommentsEdit(), QStringLiteral(" More."));
  vlmtest::RecordingResponder boxes(plat::IDNO);
  QTest::keyClick(page->CommentsEdit(), Qt::Key_Escape);
  EXPECT_EQ(boxes.requests.size(), 1u);
  EXPECT_FALSE(Closed());
}

TEST_F(TextPagesTest, RichTextPastedIntoAPageArrivesAsPlainText) {
  Album(kTextPagesAlbum, {});
  CCommentsPage* page = Open<CCommentsPage>({kTextPagesAlbum});
  ASSERT_NE(page, nullptr);
  CVRichEditCtrl* comments = page->CommentsEdit();
  comments->setFocus(Qt::MouseFocusReason);
  struct Case {
    const char* what;
    const char* plain;
    const char* html;
    const char* rtf;
    QString after;
  };
  // The cases build on each other, since every paste lands at the cursor behind the last one:
  // "Bold claim", then "Bold claim and a link". The third clipboard offers no plain text, so its
  // paste must leave the text as it is. A null entry means that the format is absent from the
  // clipboard.
  const Case cases[] = {
      {"a word processor's copy", "Bold claim", "<b style='color:red'>Bold claim</b><img src=\"/dev/zero\">",
       "{\\rtf1\\ansi {\\b Bold claim}}", QStringLiteral("Bold claim")},
      {"a browser's copy", " and a link", "<a href='http://example.invalid/'>and a link</a>", nullptr,
       QStringLiteral("Bold claim and a link")},
      {"rich text without plain text", nullptr, "<i>lost</i>", "{\\rtf1 {\\i lost}}",
       QStringLiteral("Bold claim and a link")},
  };
  for (const Case& c : cases) {
    auto* data = new QMimeData;
    if (c.plain) data->setText(QString::fromUtf8(c.plain));
    if (c.html) data->setHtml(QString::fromUtf8(c.html));
    if (c.rtf) data->setData(QStringLiteral("text/rtf"), QByteArray(c.rtf));
    // The clipboard takes ownership of the data, so each round needs a new object and none is
    // deleted here.
    QApplication::clipboard()->setMimeData(data);
    QTest::keyClick(comments, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(comments->toPlainText(), c.after) << c.what;
    // Nothing of the markup came in: every character has the edit's plain format.
    for (QTextBlock block = comments->document()->begin(); block.isValid(); block = block.next()) {
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        EXPECT_EQ(format.fontWeight(), QFont::Normal) << c.what;
        EXPECT_FALSE(format.isAnchor()) << c.what;
        EXPECT_FALSE(format.isImageFormat()) << c.what;
        // The check is for the property and not for a colour, so even a pasted foreground equal to
        // the default one would be caught.
        EXPECT_FALSE(format.hasProperty(QTextFormat::ForegroundBrush)) << c.what;
      }
    }
  }
  PressOk();
  ASSERT_TRUE(Closed());
  EXPECT_EQ(Dump({{kTextPagesAlbum, vlmapi::kFieldComment, 0}}), std::vector<std::string>{"-1|Bold claim and a link"});
}

TEST_F(TextPagesTest, AReviewOfAMegabyteLoadsAndIsWrittenBackUnchanged) {
  std::string review;
  // Paragraphs are added until the text reaches 1,048,576 bytes, so it ends slightly above that.
  // The break goes in front of every paragraph but the first, which leaves no line end at the end
  // of the text.
  for (int n = 0; review.size() < (1u << 20); ++n) {
    if (n > 0) review += "\r\n";
    // "\xC2\xA0" is a no-break space in UTF-8, which QTextEdit's toPlainText would turn into an
    // ordinary space. It and the tab have to survive the way through the edit. A hex escape runs
    // on over following hex digits, so the letter after it must not be one from a to f.
    review += "Paragraph " + std::to_string(n) +
              ": the choir\xC2\xA0sings\tover a drone, and the harbour bells answer from across the water; "
              "the second side turns darker, with a long instrumental passage before the last hymn.";
  }
  Album(kTextPagesAlbum, {{vlmapi::kFieldComment, review}});
  CCommentsPage* page = Open<CCommentsPage>({kTextPagesAlbum});
  ASSERT_NE(page, nullptr);
  // Compared before OK, so a character changed on loading can be told from one changed on saving.
  EXPECT_EQ(vlmapi::StoredLongText(page->CommentsEdit()), review);
  PressOk();
  ASSERT_TRUE(Closed());
  set_.reset();
  sheet_.reset();
  EXPECT_EQ(StoredText(db_.Get(), kTextPagesAlbum, vlmapi::kFieldComment), review);
}

// --- The lyrics page -----------------------------------------------------------------------------

TEST_F(TextPagesTest, LyricsOfOneTrackAreEditedAndReachTheFile) {
  Album(kTextPagesAlbum, {},
        {{"Opening", {}, {}}, {"Harbour", {{vlmapi::kFieldLyrics, "Row the boat\r\nto the light"}}, {}}});
  // Track 1 counted from zero is "Harbour", whose fields sit at index 2 in the file; the dump
  // below uses that number.
  CLyricsPage* page = Open<CLyricsPage>({kTextPagesAlbum}, {1}, 2);
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->GetWidget()->isWindow());
  CVRichEditCtrl* lyrics = page->LyricsEdit();
  EXPECT_EQ(lyrics->toPlainText(), QStringLiteral("Row the boat\nto the light"));
  EXPECT_TRUE(lyrics->isEnabled());
  EXPECT_FALSE(lyrics->isReadOnly());
  auto* box = Control<QCheckBox>(vlmapi::IDC_LYRICS_INSTRUMENTAL);
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isTristate());
  EXPECT_TRUE(page->HasContent());
  TypeAtEnd(lyrics, QStringLiteral("\nand home again"));
  PressOk();
  ASSERT_TRUE(Closed());
  EXPECT_EQ(Dump({{kTextPagesAlbum, vlmapi::kFieldLyrics, 2}, {kTextPagesAlbum, vlmapi::kFieldInstrumental, 2}}),
            (std::vector<std::string>{"-1|Row the boat<CR><LF>to the light<CR><LF>and home again", "-1|<none>"}))
      << "an Instrumental box left clear writes nothing";
}

TEST_F(TextPagesTest, InstrumentalShowsTheLyricsReadOnlyOnGreyAndNeverClearsThem) {
  Album(kTextPagesAlbum, {},
        {{"Overture", {{vlmapi::kFieldLyrics, "(hummed)"}}, {{vlmapi::kFieldInstrumental, 1}}},
         {"Ballad", {{vlmapi::kFieldLyrics, "Old words"}}, {}}});
  {
    CLyricsPage* page = Open<CLyricsPage>({kTextPagesAlbum}, {0}, 2);
    ASSERT_NE(page, nullptr);
    CVRichEditCtrl* lyrics = page->LyricsEdit();
    // The page's button colour is the grey that the edit takes as its background while the box is
    // checked.
    const QColor face = page->GetWidget()->palette().color(QPalette::Active, QPalette::Button);
    EXPECT_EQ(lyrics->toPlainText(), QStringLiteral("(hummed)"));
    EXPECT_TRUE(lyrics->isReadOnly());
    EXPECT_EQ(lyrics->palette().color(QPalette::Active, QPalette::Base), face);
    auto* box = Control<QCheckBox>(vlmapi::IDC_LYRICS_INSTRUMENTAL);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->checkState(), Qt::Checked);
    // The box is cleared and checked again, and the text must come through both clicks. Cancel
    // then drops the changes, so the last value in the dump below is still the one stored at the
    // start.
    ClickOn(box);
    EXPECT_FALSE(lyrics->isReadOnly());
    EXPECT_NE(lyrics->palette().color(QPalette::Active, QPalette::Base), face);
    ClickOn(box);
    EXPECT_TRUE(lyrics->isReadOnly());
    EXPECT_EQ(lyrics->toPlainText(), QStringLiteral("(hummed)"));
    sheet_->PressButton(plat::PSBTN_CANCEL);
  }
  // Checking the box on a sung track keeps its lyrics stored.
  CLyricsPage* page = Open<CLyricsPage>({kTextPagesAlbum}, {1}, 2);
  ASSERT_NE(page, nullptr);
  ClickOn(Control<QCheckBox>(vlmapi::IDC_LYRICS_INSTRUMENTAL));
  EXPECT_TRUE(page->LyricsEdit()->isReadOnly());
  EXPECT_EQ(page->LyricsEdit()->toPlainText(), QStringLiteral("Old words"));
  PressOk();
  ASSERT_TRUE(Closed());
  // "1|1" is the integer 1 read both ways. The lyrics of the track just marked as instrumental are
  // still stored next to it.
  EXPECT_EQ(Dump({{kTextPagesAlbum, vlmapi::kFieldLyrics, 2}, {kTextPagesAlbum, vlmapi::kFieldInstrumental, 2},
                  {kTextPagesAlbum, vlmapi::kFieldLyrics, 1}}),
            (std::vector<std::string>{"-1|Old words", "1|1", "-1|(hummed)"}));
}

TEST_F(TextPagesTest, SeveralTracksDisableTheLyricsAndKeepWhatWasNotTouched) {
  // The first and the third track agree on the box and the second differs by having no value. The
  // two blocks below use that: tracks 0 and 1 differ, tracks 0 and 2 agree.
  Album(kTextPagesAlbum, {},
        {{"Drone", {{vlmapi::kFieldLyrics, "ah"}}, {{vlmapi::kFieldInstrumental, 1}}},
         {"Hymn", {{vlmapi::kFieldLyrics, "Praise the tide"}}, {}},
         {"Reel", {}, {{vlmapi::kFieldInstrumental, 1}}}});
  const std::vector<std::tuple<plat::DWORD, plat::DWORD, int>> fields{
      {kTextPagesAlbum, vlmapi::kFieldInstrumental, 1}, {kTextPagesAlbum, vlmapi::kFieldInstrumental, 2},
      {kTextPagesAlbum, vlmapi::kFieldInstrumental, 3}, {kTextPagesAlbum, vlmapi::kFieldLyrics, 1},
      {kTextPagesAlbum, vlmapi::kFieldLyrics, 2}};
  const std::vector<std::string> before = Dump(fields);
  {
    // Tracks that differ: a three-state box in its third state; OK writes nothing.
    CLyricsPage* page = Open<CLyricsPage>({kTextPagesAlbum}, {0, 1}, 3);
    ASSERT_NE(page, nullptr);
    auto* box = Control<QCheckBox>(vlmapi::IDC_LYRICS_INSTRUMENTAL);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isTristate());
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
    EXPECT_FALSE(page->LyricsEdit()->isEnabled());
    // The lyrics are not shown for several tracks, so OK must not take the empty edit for the new
    // text; the dump after it would show lyrics lost that way.
    EXPECT_TRUE(page->LyricsEdit()->document()->isEmpty());
    EXPECT_EQ(page->EscapeState(), vlmapi::EscapeTextState::kClean);
    PressOk();
    ASSERT_TRUE(Closed());
    EXPECT_EQ(Dump(fields), before);
  }
  {
    // Tracks that agree: two states; clearing the box clears both, their lyrics stay.
    CLyricsPage* page = Open<CLyricsPage>({kTextPagesAlbum}, {0, 2}, 3);
    ASSERT_NE(page, nullptr);
    auto* box = Control<QCheckBox>(vlmapi::IDC_LYRICS_INSTRUMENTAL);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isTristate());
    EXPECT_EQ(box->checkState(), Qt::Checked);
    EXPECT_TRUE(page->HasContent());
    ClickOn(box);
    PressOk();
    ASSERT_TRUE(Closed());
  }
  EXPECT_EQ(Dump(fields), (std::vector<std::string>{"0|0", "-1|<none>", "0|0", "-1|ah", "-1|Praise the tide"}));
}

TEST_F(TextPagesTest, EscapeAfterTypingLyricsAsksAndNoKeepsTheText) {
  Album(kTextPagesAlbum, {}, {{"Lullaby", {}, {}}});
  CLyricsPage* page = Open<CLyricsPage>({kTextPagesAlbum}, {0}, 1);
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->HasContent());
  TypeAtEnd(page->LyricsEdit(), QStringLiteral("Sleep now"));
  {
    vlmtest::RecordingResponder boxes(plat::IDNO);
    // Answering No must leave both the sheet and the typed text alone; the second Escape below
    // depends on the text still being unsaved.
    QTest::keyClick(page->LyricsEdit(), Qt::Key_Escape);
    EXPECT_EQ(boxes.requests.size(), 1u);
    EXPECT_FALSE(Closed());
    EXPECT_EQ(page->LyricsEdit()->toPlainText(), QStringLiteral("Sleep now"));
  }
  {
    vlmtest::RecordingResponder boxes(plat::IDYES);
    // The focus is on the check box, not on the edit with the typed text, so the question has to
    // come from the page's state and not from the control that got the key.
    QWidget* box = Control(vlmapi::IDC_LYRICS_INSTRUMENTAL);
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(boxes.requests.size(), 1u) << "the question comes from any control of the page";
    EXPECT_TRUE(Closed());
  }
  EXPECT_EQ(Dump({{kTextPagesAlbum, vlmapi::kFieldLyrics, 1}}), std::vector<std::string>{"-1|<none>"});
}

TEST_F(TextPagesTest, TheTrackSheetHasBothPagesAndTheDiscSheetOnlyTheComments) {
  Album(kTextPagesAlbum, {}, {{"Only", {}, {}}});
  // The returned page isn't needed: the checks below look the pages up themselves, which also
  // covers the page that must be absent.
  Open<CCommentsPage>({kTextPagesAlbum});
  EXPECT_NE(FindPage<CCommentsPage>(), nullptr);
  EXPECT_EQ(FindPage<CLyricsPage>(), nullptr);
  sheet_->DestroyDialog();
  Open<CLyricsPage>({kTextPagesAlbum}, {0}, 1);
  ASSERT_NE(FindPage<CCommentsPage>(), nullptr);
  ASSERT_NE(FindPage<CLyricsPage>(), nullptr);
  // The lyrics page must come directly after the comments page, with nothing in between.
  EXPECT_EQ(sheet_->GetPageIndex(FindPage<CLyricsPage>()), sheet_->GetPageIndex(FindPage<CCommentsPage>()) + 1);
}

}  // namespace
