// The player's CDDB drivers against the scripted servers: a lookup's hit and miss over HTTP and
// cddbp, the servers' fault modes, the choice among several matches, and a submission's changes to
// the album record against the mail sink.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QBuffer>
#include <QImage>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog_connection.h"
#include "cddb_server.h"
#include "main_dlg.h"
#include "plat/com/com.h"
#include "plat/com/variant.h"
#include "plat/cd/cd_time.h"
#include "player_fixture.h"
#include "plat/ui/dialog_codes.h"
#include "rest_server.h"
#include "smtp_sink.h"
#include "vlmapi/cddb_lookup.h"
#include "vlmapi/cddb_match_dlg.h"
#include "vlmapi/cover_lookup.h"
#include "vlmapi/email_dlg.h"
#include "vlmapi/progress_dlg.h"
#include "vlmapi/prompts.h"
#include "vlmapi/result_details_dlg.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/text_utils.h"
#include "vlmtest/time_scale.h"
#include "vlmtest/ui_support.h"

namespace {

using player::CMainDlg;
using vlmtest::CddbCase;

// The submission tests count this field up from 0, and the HTTP and cddbp hits expect 1998 in the
// year field below it.
constexpr plat::DWORD kFieldRevision = 0x26BDCC4F;
constexpr plat::DWORD kFieldYear = 0xE8BE72B2;

// Starts the player with one three-track disc and catches what a lookup or submission would show
// the user. QueryCddb and SubmitCddb run their dialogs inside the call, so a test arms its answers
// first, makes the call, and then checks details_, prompts_ and the record.
class CddbDriverTest : public playertest::PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    // A fatal failure in the base set-up returns from that function alone, so without this check
    // the steps below would run on a half-built fixture.
    if (HasFatalFailure()) return;
    Settings()->SetSettingInt("internet2", "NewCDAction", 2);  // no dialog at the disc's arrival
    Settings()->SetSettingInt("playback", "auto_play", 0);
    // A usable address keeps SubmitCddb from opening its address dialog. The two tests about that
    // dialog overwrite the setting.
    Settings()->SetSettingString("internet2", "email_address", "tester@example.org");
    // Lengths are in CD frames, 75 to the second, so 20 * 75 = 1500 frames is a track of 20
    // seconds. The sample record in HitCase is also built with 3, to fit this disc.
    InsertImages({MakeDisc("three", {20 * 75, 30 * 75, 40 * 75})});
    StartPlayer();
    ASSERT_EQ(window_->state, player::kStopped);
    // Taken once and kept. It stays the id of this first disc even when a test changes the disc in
    // the drive, so Update and the record checks go on looking at the disc that was asked about.
    discId_ = window_->disc.discId;
    // Takes the place of the result dialog: the model is stored for the test and IDCANCEL is the
    // answer. It is installed after StartPlayer, so details_ holds nothing from the start-up.
    previousDetails_ = vlmapi::SetResultDetailsResponder([this](const vlmapi::ResultDetailsModel& model) {
      details_.push_back(model);
      return plat::IDCANCEL;
    });
    // Keeps just the message and answers OK, so a prompt does not hold up the test.
    previousPrompt_ = vlmapi::SetPromptResponder([this](vlmapi::CPromptDlg& dialog) {
      prompts_.push_back(dialog.message);
      return plat::IDOK;
    });
  }

  void TearDown() override {
    // A worker left behind by a cancelled dialog ends once its server is gone; none may outlive
    // the test.
    PumpUntil([] { return vlmapi::WorkerSharedBlock::LiveCount() == 0; });
    // Turns a worker that is still there when the wait gives up into a failure of this test,
    // before it can disturb the next one.
    EXPECT_EQ(vlmapi::WorkerSharedBlock::LiveCount(), 0);
    // The two lambdas hold this, so they must be replaced before the fixture is destroyed. That
    // happens after the wait, so whatever is shown while pumping still lands in the vectors and
    // opens no real dialog.
    vlmapi::SetResultDetailsResponder(previousDetails_);
    vlmapi::SetPromptResponder(previousPrompt_);
    PlayerTest::TearDown();
  }

  static vlmapi::CSettingsRecord* Settings() { return player::Settings(); }

  // Protocol 0 is HTTP. The base URL comes from the running server, so the server must be created
  // first and must outlive the lookup.
  void PointAtHttp(const vlmtest::HttpTestServer& server) {
    Settings()->SetSettingInt("internet2", "protocol", 0);
    Settings()->SetSettingString("internet2", "acquire_url", (server.BaseUrl() + "/~cddb/cddb.cgi").c_str());
  }
  // Protocol 1 is cddbp, which takes its host and port from two settings and not from a URL.
  void PointAtCddbp(std::uint16_t port) {
    Settings()->SetSettingInt("internet2", "protocol", 1);
    Settings()->SetSettingString("internet2", "cddb_server", "127.0.0.1");
    Settings()->SetSettingInt("internet2", "cddb_port", port);
  }

  // Cancels the next progress dialog after it has shown for a while.
  static void CancelProgressSoon() {
    vlmtest::AnswerNextModal([](QWidget* dialog) {
      // The dialog is the timer's context object, so if it is destroyed before the 400 ms are
      // over, Qt drops the timer and the click never touches a dead widget.
      QTimer::singleShot(400, dialog, [dialog] { vlmtest::Click(dialog, plat::IDCANCEL); });
    });
  }

  // The bit mask of kUpdate flags in the record of the disc inserted at set-up. Fault tests
  // compare the whole value before and after, so a change to any bit is noticed.
  int Update() { return RecordInt(discId_, player::kFieldUpdate, 0, 0); }

  plat::DWORD discId_ = 0;
  std::vector<vlmapi::ResultDetailsModel> details_;
  std::vector<std::string> prompts_;
  vlmapi::ResultDetailsResponder previousDetails_;
  vlmapi::PromptResponder previousPrompt_;
};

// Runs `answer` on the first modal dialog that has a control of the id (polling, bounded).
void AnswerModalWith(int controlId, std::function<void(QWidget*)> answer, int attempts = 1000) {
  // Captures by value, because the function has returned long before the timer fires. It is
  // mutable so that the answer can be moved on to the next attempt.
  QTimer::singleShot(10, [=]() mutable {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && vlmtest::Control(modal, controlId)) {
      answer(modal);
    } else if (attempts > 1) {
      AnswerModalWith(controlId, std::move(answer), attempts - 1);
    }
  });
}

// A server script for one exact match. Both replies must name the same category and id, since the
// lookup reads the entry that the query reply has named.
CddbCase HitCase(plat::DWORD discId) {
  CddbCase c;
  c.queryReply = vlmtest::CddbExactReply("rock", discId, "Test Artist / Test Album");
  c.readReply = vlmtest::CddbReadReply("rock", discId, vlmtest::CddbSampleRecord(3));
  return c;
}

// The read reply stays at its default, because a lookup without a match has no entry to read.
CddbCase MissCase() {
  CddbCase c;
  c.queryReply = vlmtest::CddbNoMatchReply();
  return c;
}

// ---- Lookup: hit and miss over both protocols ------------------------------------------------------

struct LookupCase {
  const char* what;
  bool cddbp;
  bool found;
};

class CddbLookupOutcome : public CddbDriverTest, public ::testing::WithParamInterface<LookupCase> {};

// Runs the same checks over both protocols, so a difference between the drivers shows as one
// failing case. Only one of the two server pointers is filled, and both live to the end of the
// function, beyond the lookup.
TEST_P(CddbLookupOutcome, WritesTheRecordOrMarksTheMiss) {
  const LookupCase& lc = GetParam();
  const CddbCase c = lc.found ? HitCase(discId_) : MissCase();
  std::unique_ptr<vlmtest::HttpTestServer> http;
  std::unique_ptr<vlmtest::LineTestServer> cddbp;
  if (lc.cddbp) {
    cddbp = std::make_unique<vlmtest::LineTestServer>(vlmtest::CddbpScript(c));
    PointAtCddbp(cddbp->port());
  } else {
    http = std::make_unique<vlmtest::HttpTestServer>(vlmtest::CddbHttpHandler(c));
    PointAtHttp(*http);
  }
  // Bit 0 of the record flags is the hidden mark. It must be set beforehand, or the later check
  // that a hit clears it would prove nothing.
  ASSERT_EQ(RecordFlags(discId_) & 1, 1) << "a disc nobody named starts as a hidden record";

  window_->QueryCddb();

  const int update = Update();
  // This bit is set after a hit and after a miss. kUpdateDataFound is what tells the two apart,
  // and a server fault must change neither.
  EXPECT_TRUE(update & player::kUpdateLookedUp) << lc.what;
  EXPECT_TRUE(update & player::kUpdateFactsStored) << lc.what << ": the facts' bit is kept";
  if (lc.found) {
    EXPECT_TRUE(update & player::kUpdateDataFound) << lc.what;
    EXPECT_EQ(RecordText(discId_, player::kFieldArtist), "Test Artist") << lc.what;
    EXPECT_EQ(RecordText(discId_, player::kFieldTitle), "Test Album") << lc.what;
    EXPECT_EQ(RecordText(discId_, player::kFieldTrack, 2), "Song number 2") << lc.what;
    EXPECT_EQ(RecordInt(discId_, kFieldYear, 0, 0), 1998) << lc.what;
    EXPECT_EQ(RecordFlags(discId_) & 1, 0) << lc.what << ": the album became visible";
    EXPECT_EQ(window_->disc.artist, "Test Artist") << lc.what << ": the names were read again";
    // The window's titles count from 0 while the record's track field counts from 1, so
    // trackTitles[0] is the title of track 1.
    EXPECT_EQ(window_->disc.trackTitles[0], "Song number 1") << lc.what;
    EXPECT_TRUE(details_.empty()) << lc.what;
    // A hit is reported through the prompt and a miss through the details dialog. Each branch also
    // checks that the other way stayed silent.
    ASSERT_EQ(prompts_.size(), 1u) << lc.what;
    EXPECT_EQ(prompts_[0], Text(5297)) << lc.what;
  } else {
    EXPECT_FALSE(update & player::kUpdateDataFound) << lc.what;
    EXPECT_EQ(RecordFlags(discId_) & 1, 1) << lc.what << ": a miss leaves the album hidden";
    ASSERT_EQ(details_.size(), 1u) << lc.what;
    ASSERT_EQ(details_[0].Rows().size(), 1u) << lc.what;
    char id[16];
    // The id is written as eight lower-case hex digits with leading zeros, so 0x1F02AB becomes
    // 001f02ab. The row's name and the transcript are both searched for this form.
    std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(discId_));
    EXPECT_NE(details_[0].Rows()[0].name.find(id), std::string::npos) << lc.what << ": " << details_[0].Rows()[0].name;
    EXPECT_FALSE(details_[0].Rows()[0].value.empty()) << lc.what << ": the error's text";
    EXPECT_TRUE(details_[0].HasTranscript()) << lc.what;
    // Over HTTP the command travels inside the URL, where a plus sign stands for the space, so the
    // transcript holds "query+" and the id. Over cddbp it is a plain line with "query " and the
    // id.
    EXPECT_NE(details_[0].Transcript().find(std::string("query") + (lc.cddbp ? " " : "+") + id), std::string::npos)
        << lc.what << ": the transcript holds the conversation:\n"
        << details_[0].Transcript();
    EXPECT_TRUE(prompts_.empty()) << lc.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Protocols, CddbLookupOutcome,
                         ::testing::Values(LookupCase{"HTTP hit", false, true}, LookupCase{"cddbp hit", true, true},
                                           LookupCase{"HTTP miss", false, false},
                                           LookupCase{"cddbp miss", true, false}),
                         [](const auto& info) {
                           std::string name = info.param.what;
                           // GoogleTest allows no spaces in a parameter's name, so "HTTP hit"
                           // becomes HTTP_hit.
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name;
                         });

TEST_F(CddbDriverTest, AHitWithACoverStoresThePictureWithItsOriginAndDeletesTheFile) {
  // A real picture is encoded so that the served bytes form a valid JPEG. They are kept in a
  // string and compared byte for byte with what ends up in the record.
  QImage picture(32, 24, QImage::Format_RGB32);
  picture.fill(Qt::darkBlue);
  QByteArray jpegBytes;
  QBuffer buffer(&jpegBytes);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&buffer, "JPEG"));
  const std::string jpeg = jpegBytes.toStdString();
  vlmtest::RestItemServer rest("AKIDTEST0123456789AB", "test-signing-key-0123456789abcdefghijklm");
  rest.SetImage("front-LargeImage", vlmtest::HttpReply::Text(jpeg, "image/jpeg"));  // the large size
  // The search answers with one item whose title is the album of the CDDB hit, and its picture
  // address points back at this same server. The whole chain of lookup, search and download thus
  // stays on local servers.
  rest.SetSearchReply(vlmtest::HttpReply::Text(
      vlmtest::ItemSearchXml({{"Test Album", "B00ALBUM1", rest.ImageUrl("front"), ""}}, "urn:test:items"), "text/xml"));
  ASSERT_EQ(vlmapi::SaveCoverServiceAccount(
                {"http://" + rest.Host(), "AKIDTEST0123456789AB", "test-signing-key-0123456789abcdefghijklm"}),
            plat::S_OK);
  vlmtest::HttpTestServer server(vlmtest::CddbHttpHandler(HitCase(discId_)));
  PointAtHttp(server);
  Settings()->SetSettingInt("Imaging", "CoverInFiles", 0);  // the picture goes into the record

  window_->QueryCddb();

  // Exactly one request: the cover is fetched, and fetched once.
  ASSERT_EQ(rest.imageRequests().size(), 1u);
  auto record = Record(discId_);
  ASSERT_TRUE(record);
  plat::ULONG size = 0;
  plat::BYTE* bytes = nullptr;
  // GetPicture hands over a buffer that the caller must release with CoTaskMemFree. The string in
  // the next check copies the bytes before that happens.
  ASSERT_EQ(record->GetPicture(u"cover", 0, &size, &bytes), plat::S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), jpeg);
  plat::CoTaskMemFree(bytes);
  EXPECT_EQ(RecordText(discId_, vlmapi::HashFieldName("CoverAsin")), "B00ALBUM1");
  EXPECT_EQ(RecordInt(discId_, 0x672FDB05, 0, 0), 1) << "the cover size fetched, plus 1";
  EXPECT_EQ(static_cast<plat::DWORD>(RecordInt(discId_, 0xFF901841, 0, 0)), vlmapi::GetCoverStoreHash(0));
  std::size_t left = 0;
  // Counts whatever is left in the temporary folder. The folder itself must exist, because this
  // iterator throws on a missing path.
  for (const auto& entry : std::filesystem::directory_iterator(vlmapi::CoverTempFolder())) {
    (void)entry;
    ++left;
  }
  EXPECT_EQ(left, 0u) << "the downloaded file is gone";
}

TEST_F(CddbDriverTest, ConfirmDataOpensTheDiscSheetInsteadOfTheNote) {
  vlmtest::HttpTestServer server(vlmtest::CddbHttpHandler(HitCase(discId_)));
  PointAtHttp(server);
  Settings()->SetSettingInt("internet2", "ConfirmData", 1);
  window_->QueryCddb();
  EXPECT_TRUE(prompts_.empty());
  // The command is posted and not sent, so the sheet is not open yet when QueryCddb returns. That
  // leaves time to arm the answer below before PumpMessages delivers it.
  EXPECT_TRUE(HasQueued(plat::WM_COMMAND)) << "the disc properties command is posted";
  QString opened;
  auto pending = vlmtest::AnswerNextModal([&](QWidget* sheet) {
    opened = sheet->windowTitle();
    vlmtest::Click(sheet, plat::IDCANCEL);
  });
  PumpMessages();
  // The answer refers to the local variable opened. Clearing it keeps a dialog that never came, or
  // comes later, from calling into a dead frame.
  pending->answer = nullptr;
  EXPECT_EQ(opened, QStringLiteral("Disc Properties"));
}

// The lookup must remember the id it asked about instead of reading the window's current disc when
// the answer comes in.
TEST_F(CddbDriverTest, AnAnswerThatArrivesAfterTheDiscChangedGoesToTheDiscAskedAbout) {
  vlmtest::HttpTestServer server(vlmtest::CddbHttpHandler(HitCase(discId_), vlmtest::HttpFault::Slow));
  PointAtHttp(server);
  plat::DWORD otherId = 0;
  // While the lookup runs, the user changes the disc and the poll finds the new one (a drive
  // whose TOC now has two tracks).
  vlmtest::AnswerNextModal([&](QWidget*) {
    // A failed assertion in this lambda leaves the lambda alone. otherId then stays 0, and the
    // check after QueryCddb stops the test.
    ASSERT_EQ(window_->device->OpenDoor(), 0u);
    Poll();
    ASSERT_EQ(window_->state, player::kNoDisc);
    playertest::ScriptedCdDevice* device = UseScriptedDevice();
    device->scriptedToc = true;
    device->tocCount = 2;
    // Three positions for two tracks, the last being where track 2 ends. Track 1 runs from 0:02 to
    // 0:40, which is 38 seconds, and track 2 from there to 1:10, which is 30 seconds. That differs
    // from the first disc, so the ids differ too.
    device->tocMsf = {plat::cdtime::PackMsf(0, 2, 0), plat::cdtime::PackMsf(0, 40, 0), plat::cdtime::PackMsf(1, 10, 0)};
    Poll();  // opens the drive, whose door is still open
    ASSERT_EQ(window_->device->CloseDoor(), 0u);
    Poll();
    ASSERT_NE(window_->state, player::kNoDisc);
    otherId = window_->disc.discId;
  });
  window_->QueryCddb();
  ASSERT_NE(otherId, 0u);
  ASSERT_NE(otherId, discId_);
  EXPECT_EQ(RecordText(discId_, player::kFieldArtist), "Test Artist");
  EXPECT_TRUE(Update() & player::kUpdateDataFound);
  // The default "(none)" comes back when the field is absent, which shows that nothing at all was
  // written for the new disc.
  EXPECT_EQ(RecordText(otherId, player::kFieldArtist, 0, "(none)"), "(none)") << "the new disc is left alone";
  EXPECT_FALSE(RecordInt(otherId, player::kFieldUpdate, 0, 0) & player::kUpdateLookedUp);
  EXPECT_NE(window_->disc.artist, "Test Artist") << "the names shown are the new disc's";
}

TEST_F(CddbDriverTest, WithoutADiscNothingIsAsked) {
  vlmtest::HttpTestServer server(vlmtest::CddbHttpHandler(HitCase(discId_)));
  PointAtHttp(server);
  // Only the window's state is changed. The server stays ready with a hit, so a query sent in
  // spite of the state would show up in its connection count.
  window_->state = player::kNoDisc;
  window_->QueryCddb();
  EXPECT_EQ(server.connections(), 0);
  window_->SubmitCddb();
  EXPECT_TRUE(boxes_.empty());
}

// ---- Lookup: every fault of the servers ---------------------------------------------------------------

struct FaultCase {
  const char* what;
  bool cddbp;
  vlmtest::HttpFault httpFault;
  vlmtest::CddbpFault cddbpFault;
  bool stalls;  // the user cancels
};

class CddbServerFault : public CddbDriverTest, public ::testing::WithParamInterface<FaultCase> {};

// The servers are scripted with a full hit and then broken by the fault, so good data would be
// there to write if a partial answer were taken for a complete one.
TEST_P(CddbServerFault, LeavesThePlayerRunningAndTheRecordIntact) {
  const FaultCase& fc = GetParam();
  // What the user had typed for the disc.
  if (vlmapi::CDiscRecord* record = window_->CurrentRecord()) {
    // These values differ from the ones in the sample record, so an overwritten field is noticed.
    // The kept track title is that of track 1.
    record->SetFieldString(player::kFieldArtist, 0, "Kept Artist");
    record->SetFieldString(player::kFieldTrack, 1, "Kept Track");
  }
  // Read after the two edits, so the comparison at the end covers the lookup alone.
  const int before = Update();
  std::unique_ptr<vlmtest::HttpTestServer> http;
  std::unique_ptr<vlmtest::LineTestServer> cddbp;
  if (fc.cddbp) {
    cddbp = std::make_unique<vlmtest::LineTestServer>(vlmtest::CddbpScript(HitCase(discId_), fc.cddbpFault));
    PointAtCddbp(cddbp->port());
  } else {
    http = std::make_unique<vlmtest::HttpTestServer>(vlmtest::CddbHttpHandler(HitCase(discId_), fc.httpFault));
    PointAtHttp(*http);
  }
  // Must be armed before QueryCddb, which does not return while its dialog is open. A stalled
  // server sends nothing that would end the lookup, so the cancel has to.
  if (fc.stalls) CancelProgressSoon();

  window_->QueryCddb();

  EXPECT_TRUE(window_->GetSafeHwnd()) << fc.what;
  // The pointer must be null again once the dialog has closed, whichever way the lookup ended.
  EXPECT_EQ(window_->progressDlg, nullptr) << fc.what;
  EXPECT_EQ(RecordText(discId_, player::kFieldArtist), "Kept Artist") << fc.what;
  EXPECT_EQ(RecordText(discId_, player::kFieldTrack, 1), "Kept Track") << fc.what;
  EXPECT_EQ(Update(), before) << fc.what << ": a failure is no miss";
  EXPECT_TRUE(prompts_.empty()) << fc.what;
  if (fc.stalls) {
    EXPECT_TRUE(details_.empty()) << fc.what << ": a cancelled lookup says nothing more";
  } else {
    // The transcript is expected for each fault that is not cancelled, even where the server
    // closes the connection at once.
    ASSERT_EQ(details_.size(), 1u) << fc.what << ": the failure is explained";
    EXPECT_TRUE(details_[0].HasTranscript()) << fc.what;
  }
  // And the player still works: the next poll runs as usual.
  Poll();
  EXPECT_EQ(window_->state, player::kStopped) << fc.what;
}

// The faults strike at different stages. In cddbp_close_mid_read the query has already been
// answered with a match and the connection breaks during the record, which is where a partial
// write would be easiest to make.
INSTANTIATE_TEST_SUITE_P(
    Faults, CddbServerFault,
    ::testing::Values(
        FaultCase{"http_stall", false, vlmtest::HttpFault::Stall, vlmtest::CddbpFault::None, true},
        FaultCase{"http_reset", false, vlmtest::HttpFault::ResetMidReply, vlmtest::CddbpFault::None, false},
        FaultCase{"http_close", false, vlmtest::HttpFault::CloseMidReply, vlmtest::CddbpFault::None, false},
        FaultCase{"http_garbage", false, vlmtest::HttpFault::Garbage, vlmtest::CddbpFault::None, false},
        FaultCase{"http_close_at_once", false, vlmtest::HttpFault::CloseAtOnce, vlmtest::CddbpFault::None, false},
        FaultCase{"cddbp_stall", true, vlmtest::HttpFault::None, vlmtest::CddbpFault::StallAtQuery, true},
        FaultCase{"cddbp_reset", true, vlmtest::HttpFault::None, vlmtest::CddbpFault::ResetAtQuery, false},
        FaultCase{"cddbp_close_mid_read", true, vlmtest::HttpFault::None, vlmtest::CddbpFault::CloseMidRead, false},
        FaultCase{"cddbp_close_at_once", true, vlmtest::HttpFault::None, vlmtest::CddbpFault::CloseAtOnce, false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(CddbDriverTest, ARefusedConnectionIsExplainedAndChangesNothing) {
  Settings()->SetSettingInt("internet2", "protocol", 1);
  Settings()->SetSettingString("internet2", "cddb_server", "127.0.0.1");
  // Nobody listens on this port, so the connection itself fails and no CDDB command is exchanged.
  // As with the server faults, the flags must stay as they were.
  Settings()->SetSettingInt("internet2", "cddb_port", vlmtest::UnusedLoopbackPort());
  const int before = Update();
  window_->QueryCddb();
  EXPECT_EQ(Update(), before);
  EXPECT_EQ(details_.size(), 1u);
}

// ---- Choosing among matches ---------------------------------------------------------------------------

struct ChoiceCase {
  const char* what;
  int fuzzy;
  std::vector<std::string> artists;
  bool dialogExpected;
  bool rememberEnabled;  // when the dialog shows
  int pick;              // row picked, or -1 to cancel
  bool tick;
  int expectedReply;
  int expectedChosen;
  int expectedFuzzy;
};

class CddbMatchChoiceRule : public CddbDriverTest, public ::testing::WithParamInterface<ChoiceCase> {};

// Calls OnChooseMatch directly, so no server or progress dialog is involved and the reply can be
// checked by itself.
TEST_P(CddbMatchChoiceRule, AnswersAsTheSettingSays) {
  const ChoiceCase& cc = GetParam();
  Settings()->SetSettingInt("internet2", "FuzzyEvent", cc.fuzzy);
  std::vector<vlmapi::CddbMatch> matches;
  for (std::size_t i = 0; i < cc.artists.size(); ++i)
    matches.push_back({static_cast<plat::DWORD>(0x10000000u + i), cc.artists[i], "Album " + std::to_string(i), "rock"});
  vlmapi::CddbMatchChoice choice;
  choice.count = static_cast<plat::UINT>(matches.size());
  // The choice holds a bare pointer into the vector, so matches must not grow or go away before
  // OnChooseMatch has returned.
  choice.matches = matches.data();

  bool shown = false;
  bool rememberEnabled = false;
  auto pending = vlmtest::AnswerNextModal([&](QWidget* dialog) {
    shown = true;
    auto* remember = vlmtest::Control<QCheckBox>(dialog, vlmapi::IDC_CDDB_MATCH_AUTO);
    // Read before the click, since the click ends the dialog. A missing box counts as not enabled.
    rememberEnabled = remember && remember->isEnabled();
    if (cc.pick < 0) {
      vlmtest::Click(dialog, plat::IDCANCEL);
      return;
    }
    if (auto* list = vlmtest::Control<QListWidget>(dialog, vlmapi::IDC_CDDB_MATCH_LIST)) list->setCurrentRow(cc.pick);
    if (cc.tick && remember) remember->setChecked(true);
    vlmtest::Click(dialog, plat::IDOK);
  });
  const plat::LRESULT reply = window_->OnChooseMatch(&choice);
  // In the cases without a dialog the answer is still waiting here. It refers to locals of this
  // test and would also act on the next dialog to open.
  pending->answer = nullptr;

  EXPECT_EQ(shown, cc.dialogExpected) << cc.what;
  if (cc.dialogExpected) {
    EXPECT_EQ(rememberEnabled, cc.rememberEnabled) << cc.what;
  }
  EXPECT_EQ(reply, cc.expectedReply) << cc.what;
  // A reply of 0 means the user cancelled and no match was chosen, so the -1 in that case's
  // expectedChosen is not compared.
  if (reply) {
    EXPECT_EQ(choice.chosen, cc.expectedChosen) << cc.what;
  }
  EXPECT_EQ(Settings()->GetSettingInt("internet2", "FuzzyEvent", -1), cc.expectedFuzzy) << cc.what;
}

// Ticking the box raises the setting by one step, from 0 to 1 or from 1 to 2. At 2 there is no
// further step, so the box is disabled there and the setting stays at 2.
INSTANTIATE_TEST_SUITE_P(
    Rules, CddbMatchChoiceRule,
    ::testing::Values(
        ChoiceCase{"one_match_taken_when_not_asking", 1, {"A"}, false, false, 0, false, 1, 0, 1},
        ChoiceCase{"same_artist_in_other_case_taken_at_once", 2, {"The Band", "THE BAND", "the band"}, false, false,
                   0, false, 1, 0, 2},
        ChoiceCase{"different_artists_asked_without_remember_box", 2, {"One", "Two"}, true, false, 1, false, 1, 1, 2},
        ChoiceCase{"asking_with_remember_box_ticked_moves_zero_to_one", 0, {"One", "Two"}, true, true, 1, true, 1, 1,
                   1},
        ChoiceCase{"ticked_again_moves_one_to_two", 1, {"One", "Two"}, true, true, 0, true, 1, 0, 2},
        ChoiceCase{"a_single_match_is_still_asked_when_always_asking", 0, {"One"}, true, true, 0, false, 1, 0, 0},
        ChoiceCase{"cancel_stops_the_lookup_and_keeps_the_setting", 0, {"One", "Two"}, true, true, -1, false, 0, -1,
                   0}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(CddbDriverTest, TheMatchPickedInTheDialogIsTheOneRead) {
  CddbCase c;
  c.queryReply = vlmtest::CddbListReply(211, 3);
  // The read reply belongs to the third entry, id 0x10000002, because the dialog below picks row 2
  // and rows count from 0.
  c.readReply = vlmtest::CddbReadReply("rock", 0x10000002u, vlmtest::CddbSampleRecord(3, "Third Artist / Third"));
  vlmtest::HttpTestServer server(vlmtest::CddbHttpHandler(c));
  PointAtHttp(server);
  // The match dialog opens over the progress dialog, inside its loop.
  bool asked = false;
  // Armed by control id, since the first modal dialog to appear is the progress dialog and not the
  // one with the list.
  AnswerModalWith(vlmapi::IDC_CDDB_MATCH_LIST, [&](QWidget* dialog) {
    asked = true;
    vlmtest::Control<QListWidget>(dialog, vlmapi::IDC_CDDB_MATCH_LIST)->setCurrentRow(2);
    vlmtest::Click(dialog, plat::IDOK);
  });
  window_->QueryCddb();
  EXPECT_TRUE(asked);
  bool readThird = false;
  // The script holds a single read reply, so the artist alone would not show which entry was asked
  // for. The id in the request's target does.
  for (const auto& request : server.requests())
    if (request.target.find("10000002") != std::string::npos) readThird = true;
  EXPECT_TRUE(readThird);
  EXPECT_EQ(RecordText(discId_, player::kFieldArtist), "Third Artist");
}

// ---- Submission ---------------------------------------------------------------------------------------

class CddbSubmitTest : public CddbDriverTest {
 protected:
  void SetUp() override {
    CddbDriverTest::SetUp();
    if (HasFatalFailure()) return;
    vlmapi::CDiscRecord* record = window_->CurrentRecord();
    ASSERT_TRUE(record);
    record->SetFieldString(player::kFieldArtist, 0, "Sub Artist");
    record->SetFieldString(player::kFieldTitle, 0, "Sub Title");
    record->SetFieldString(player::kFieldCategory, 0, "rock");
    for (int n = 1; n <= 3; ++n) record->SetFieldString(player::kFieldTrack, n, ("Piece " + std::to_string(n)).c_str());
    // The fields were set on the record directly, so the window's own copy of the names has to be
    // loaded again to agree with them.
    window_->LoadDiscNames(record);
  }
  void PointAtSink(const vlmtest::SmtpSink& sink) {
    // The value 1 selects submission by mail. The sink's port is taken from the running sink, so
    // the sink must exist before this call.
    Settings()->SetSettingInt("internet2", "submit_proto", 1);
    Settings()->SetSettingString("internet2", "smtp_server", "127.0.0.1");
    Settings()->SetSettingInt("internet2", "smtp_server_port", sink.port());
    Settings()->SetSettingString("internet2", "smtp_submit_address", "submit@cddb.test");
  }
  // Falls back to 0, so an album that was never submitted counts as revision 0.
  int Revision() { return RecordInt(discId_, kFieldRevision, 0, 0); }
};

TEST_F(CddbSubmitTest, AnAcceptedSubmissionMarksTheDiscAndCountsTheRevision) {
  vlmtest::SmtpSink sink;
  PointAtSink(sink);
  window_->SubmitCddb();
  ASSERT_TRUE(sink.messageAccepted());
  // The message carries the count from before the submission, and the record is raised to 1 once
  // the sink has accepted it. The number sent is therefore one less than the number stored
  // afterwards.
  EXPECT_NE(sink.message().find("# Revision: 0"), std::string::npos) << sink.message();
  EXPECT_TRUE(Update() & player::kUpdateSubmitted);
  EXPECT_EQ(Revision(), 1);
  ASSERT_EQ(prompts_.size(), 1u);
  EXPECT_EQ(prompts_[0], Text(5296));
}

// The count runs like this: the first submission sends 0 and stores 1, the answer No leaves 1 in
// place and opens no connection, and the answer Yes sends 1 and stores 2.
TEST_F(CddbSubmitTest, ASecondSubmissionAsksFirstAndSendsTheRevisionCountedSoFar) {
  vlmtest::SmtpSink sink;
  PointAtSink(sink);
  window_->SubmitCddb();
  ASSERT_EQ(Revision(), 1);

  boxAnswers_ = {plat::IDNO};
  window_->SubmitCddb();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find("Sub Artist"), std::string::npos) << boxes_[0].text;
  // The low four bits of a message box type hold its set of buttons, so the mask strips the icon
  // and default-button flags before the comparison.
  EXPECT_EQ(boxes_[0].type & 0xF, plat::MB_YESNO);
  EXPECT_EQ(boxes_[0].type & plat::MB_DEFBUTTON2, plat::MB_DEFBUTTON2) << "No is the default";
  EXPECT_EQ(sink.connections(), 1) << "No sends nothing";
  EXPECT_EQ(Revision(), 1);

  boxAnswers_ = {plat::IDYES};
  window_->SubmitCddb();
  EXPECT_EQ(sink.connections(), 2);
  // The sink keeps the bytes of every connection; the second message follows the first.
  EXPECT_NE(sink.data().find("# Revision: 1"), std::string::npos) << sink.data();
  EXPECT_EQ(Revision(), 2);
}

TEST_F(CddbSubmitTest, WithoutAnAddressTheUserIsAskedAndTheAnswerKept) {
  vlmtest::SmtpSink sink;
  PointAtSink(sink);
  // The built-in default address counts as no address, so the dialog opens for it.
  Settings()->SetSettingString("internet2", "email_address", vlmapi::kDefaultEmailAddress);
  auto pending = vlmtest::AnswerNextModal([](QWidget* dialog) {
    if (auto* edit = vlmtest::Control<QLineEdit>(dialog, vlmapi::IDC_EMAIL_ADDRESS)) edit->setText("me@home.test");
    vlmtest::Click(dialog, plat::IDOK);
  });
  window_->SubmitCddb();
  std::string stored;
  Settings()->GetSettingString(&stored, "internet2", "email_address", "");
  EXPECT_EQ(stored, "me@home.test");
  EXPECT_TRUE(sink.messageAccepted());
  bool fromUser = false;
  // Looks among the SMTP commands and not in the message text, so the new address must have been
  // used in the mail dialogue itself and not merely in a header.
  for (const std::string& line : sink.commands())
    if (line.find("me@home.test") != std::string::npos) fromUser = true;
  EXPECT_TRUE(fromUser);
}

TEST_F(CddbSubmitTest, CancellingTheAddressSendsNothing) {
  vlmtest::SmtpSink sink;
  PointAtSink(sink);
  Settings()->SetSettingString("internet2", "email_address", "");
  auto pending = vlmtest::AnswerNextModal([](QWidget* dialog) { vlmtest::Click(dialog, plat::IDCANCEL); });
  window_->SubmitCddb();
  // The address is asked for before the sink is contacted, so cancelling leaves no connection at
  // all.
  EXPECT_EQ(sink.connections(), 0);
  EXPECT_FALSE(Update() & player::kUpdateSubmitted);
}

TEST_F(CddbSubmitTest, ARefusedSubmissionIsExplainedAndLeavesTheCounts) {
  vlmtest::SmtpSinkOptions options;
  // The sink fails at the recipient, after the connection is made but before any message text.
  // This shows that reaching the server is not enough to raise the revision.
  options.faultStep = vlmtest::SmtpStep::RcptTo;
  vlmtest::SmtpSink sink(options);
  PointAtSink(sink);
  window_->SubmitCddb();
  EXPECT_FALSE(Update() & player::kUpdateSubmitted);
  EXPECT_EQ(Revision(), 0);
  ASSERT_EQ(details_.size(), 1u);
  // Compares just the first ten characters of the text, so the rest of the row may differ from the
  // stored string.
  EXPECT_NE(details_[0].Rows()[0].name.find(Text(5298).substr(0, 10)), std::string::npos) << details_[0].Rows()[0].name;
  EXPECT_NE(details_[0].Transcript().find("RCPT"), std::string::npos) << details_[0].Transcript();
  EXPECT_TRUE(prompts_.empty());
}

// ---- The alias pass ------------------------------------------------------------------------------------

TEST_F(CddbDriverTest, TheAliasPassGivesAlbumsTheirDriveIdentityRecords) {
  // The low byte of a CDDB id is the number of tracks, here 05, which agrees with the track count
  // stored below.
  constexpr plat::DWORD kAlbum = 0x0B000A05;
  constexpr int kIdentity = 12345;
  {
    vlmapi::CDiscRecord* album = player::GetCachedDiscRecord(kAlbum, plat::FALSE);
    ASSERT_TRUE(album);
    album->SetFieldInt(player::kFieldMciId, 0, kIdentity);
    album->SetFieldInt(player::kFieldTrackCount, 0, 5);
  }
  // The album was changed through the record cache, while the pass is given the catalog by its
  // path, so the changes are written out first.
  Flush();
  EXPECT_TRUE(window_->RunAliasPass(catalogPath_));
  EXPECT_EQ(window_->progressDlg, nullptr);
  EXPECT_TRUE(details_.empty());
  // The alias id is the identity times 256 plus 101: 12345 * 256 + 101 = 3160421, or 0x00303965.
  // The record found there points back to the album and carries its track count.
  const plat::DWORD aliasId = static_cast<plat::DWORD>(kIdentity) * 256 + 101;
  EXPECT_EQ(RecordInt(aliasId, player::kFieldCddbId, 0, 0), static_cast<int>(kAlbum));
  EXPECT_EQ(RecordInt(aliasId, player::kFieldTrackCount, 0, 0), 5);
  EXPECT_EQ(RecordFlags(aliasId) & 1, 1) << "alias records stay hidden";
}

TEST_F(CddbDriverTest, AFailedAliasPassIsExplainedAndAnsweredFalse) {
  // The folder "missing" is not created, so the catalog cannot be opened. The failure must come
  // back as one explained row and the answer false.
  EXPECT_FALSE(window_->RunAliasPass((env_.root() / "missing" / "none.tkb").string()));
  ASSERT_EQ(details_.size(), 1u);
  ASSERT_EQ(details_[0].Rows().size(), 1u);
  EXPECT_EQ(details_[0].Rows()[0].name, Text(5302));
  EXPECT_FALSE(details_[0].Rows()[0].value.empty());
}

// The pass saves on a thread of its own: a save that fails there on a full disk is explained with
// its cause on the window's thread, and the pass is answered false; once there is room, the pass
// runs through.
TEST_F(CddbDriverTest, AnAliasPassWhoseSaveFailsIsExplainedWithTheCause) {
  playertest::SaveCause fault(playertest::SaveCause::Kind::kFullDisk, env_.path("full-alias"));
  if (!fault.Usable()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  // The fixture's catalog is closed and replaced by one inside the folder of the small file
  // system, so that filling that file system affects the saves of the pass.
  player::CloseCatalogDatabase();
  catalogPath_ = MakeCatalogFile("full-alias/player.tkb");
  ASSERT_TRUE(player::OpenCatalogDatabase(player::kOpenQuiet, catalogPath_.c_str()));
  Settings()->SetSettingInt("internet2", "NewCDAction", 2);  // this catalog's too: no dialog
  // An album with a drive identity, and a large one in the bucket its alias goes to: the alias's
  // save rewrites that bucket, and a full disk has no room for it.
  constexpr plat::DWORD kIdentity = 0x1000;
  // The alias gets id 0x1000 * 256 + 101 = 0x00100065. Keeping the top 12 bits gives 0x00100000,
  // and the neighbour becomes 0x00100001, a different record with the same top bits and so in the
  // same bucket.
  constexpr plat::DWORD kNeighbour = ((kIdentity * 256 + 101) & 0xFFF00000u) | 0x01;
  tarvik::ICatalogDatabase* db = player::CatalogDatabase();
  // Writes through the database and saves at once, without the player's record cache, so both
  // albums are on disk before the fault starts. A failed assertion inside leaves this lambda
  // alone.
  const auto store = [&](plat::DWORD id, const std::vector<std::pair<plat::DWORD, plat::Variant>>& fields) {
    plat::ComPtr<tarvik::ICatalogRecord> album;
    ASSERT_EQ(db->CreateRecord(vlmapi::kAlbumRecordKind, id, album.ReleaseAndGetAddressOf()), plat::S_OK);
    for (const auto& [code, value] : fields) ASSERT_EQ(album->SetField(code, 0, &value), plat::S_OK);
    ASSERT_EQ(album->Save(), plat::S_OK);
  };
  store(0x0B000A01, {{player::kFieldMciId, plat::Variant(static_cast<plat::LONG>(kIdentity))},
                     {player::kFieldTrackCount, plat::Variant(static_cast<plat::LONG>(5))}});
  store(kNeighbour, {{player::kFieldTitle, plat::Variant(std::string(300000, 'n'))}});
  // The fault spans the pass and nothing else: the albums above are saved before it, and the
  // second run below has room again.
  fault.Start(catalogPath_);
  EXPECT_FALSE(window_->RunAliasPass(catalogPath_));
  fault.End();
  ASSERT_EQ(details_.size(), 1u);
  ASSERT_EQ(details_[0].Rows().size(), 1u);
  EXPECT_EQ(details_[0].Rows()[0].name, Text(5302));
  EXPECT_NE(details_[0].Rows()[0].value.find(Text(fault.ReasonText())), std::string::npos)
      << "names the cause: " << details_[0].Rows()[0].value;
  // Emptied so that the check after the second run sees only what that run reports.
  details_.clear();
  EXPECT_TRUE(window_->RunAliasPass(catalogPath_));
  EXPECT_TRUE(details_.empty());
  // The catalog goes before its file system does.
  StopPlayer();
  player::CloseCatalogDatabase();
}

// Paints a frame where the caller of the previous call had its own, runs `wait` with the paint in
// place and answers how many bytes no longer hold it: a thread that still writes through a pointer
// into that caller's frame shows here.
[[gnu::noinline]] std::size_t BytesChangedBeneathTheCaller(const std::function<void()>& wait) {
  constexpr unsigned char kPaint = 0xA5;
  // Volatile keeps the compiler from dropping the paint or assuming that the bytes are unchanged
  // when they are read back.
  volatile unsigned char frame[64 * 1024];
  for (volatile unsigned char& b : frame) b = kPaint;
  wait();
  std::size_t changed = 0;
  for (volatile unsigned char& b : frame) changed += b != kPaint ? 1 : 0;
  return changed;
}

// A quit during the pass (Ctrl-C, the session's end) ends the dialog's loop while the worker still
// runs, and RunAliasPass returns. Whatever the caller calls next takes the frame RunAliasPass had;
// the worker, going on, reports its progress and stores its result, and must do neither through
// anything that lived there.
TEST_F(CddbDriverTest, AQuitDuringTheAliasPassLeavesTheWorkerNothingInTheCallersFrame) {
  // Albums enough for many progress reports: each waits until this thread has taken it.
  for (plat::DWORD n = 0; n < 400; ++n) {
    // The number goes into the bits above the low byte, so each id is different and still ends in
    // 05 for five tracks. The last one, n = 399, is 0x0C018F05.
    vlmapi::CDiscRecord* album = player::GetCachedDiscRecord(0x0C000005 + (n << 8), plat::FALSE);
    ASSERT_TRUE(album);
    album->SetFieldInt(player::kFieldMciId, 0, static_cast<int>(20000 + n));
    album->SetFieldInt(player::kFieldTrackCount, 0, 5);
  }
  Flush();
  // Lives outside the dialog, because it is needed to watch the worker after RunAliasPass has
  // returned and its dialog is gone.
  plat::ThreadHandle worker;
  bool quitPosted = false;
  auto pending = vlmtest::AnswerNextModal([&](QWidget* dialog) {
    ASSERT_NE(window_->progressDlg, nullptr);
    worker = window_->progressDlg->WorkerThread();
    auto* bar = qobject_cast<QProgressBar*>(vlmtest::Control(dialog, vlmapi::IDC_PROGRESS_BAR));
    ASSERT_NE(bar, nullptr);
    // Posted while the worker waits for its report to be taken, so the loop ends mid-pass.
    QObject::connect(bar, &QProgressBar::valueChanged, dialog, [&quitPosted] {
      // The bar can change more than once before the loop ends, and the flag limits this to a
      // single quit.
      if (!quitPosted) plat::PostQuitMessage(0);
      quitPosted = true;
    });
  });
  bool runningAfterTheCall = false;
  std::size_t changed = 0;
  // Started from within exec, so the dialog's loop is nested in the program's loop when the quit
  // arrives, as in a running player.
  vlmtest::Later([&] {
    window_->RunAliasPass(catalogPath_);
    // A wait of 0 ms only asks for the state, and WAIT_TIMEOUT means that the thread still runs.
    // An invalid handle means the dialog's answer never stored one.
    runningAfterTheCall = worker.IsValid() && worker.Wait(0) == plat::WAIT_TIMEOUT;
    // Called from the same function right after the pass, so that its frame covers the stack
    // RunAliasPass has just given up.
    changed = BytesChangedBeneathTheCaller(
        [&] {
          // The loop must keep pumping, because the worker waits for each report to be taken and
          // would otherwise never reach its end. An invalid handle ends the wait at once.
          vlmtest::PumpUntil([&] { return !worker.IsValid() || worker.Wait(0) != plat::WAIT_TIMEOUT; },
                             vlmtest::ScaledMs(20000));
        });
    QCoreApplication::exit(0);  // the program's loop ends too, also when the quit never came
  });
  QCoreApplication::exec();
  pending->answer = nullptr;
  EXPECT_TRUE(quitPosted);
  // Without this the last check could pass for the wrong reason: a worker that had already
  // finished would leave the paint untouched.
  ASSERT_TRUE(runningAfterTheCall) << "the pass still ran when the dialog had ended";
  ASSERT_TRUE(worker.Wait(0) != plat::WAIT_TIMEOUT) << "the pass ended";
  EXPECT_EQ(changed, 0u) << "the worker wrote into the frame its caller had left";
}

// ---- Character set of lookups ------------------------------------------------------------------------

TEST_F(CddbDriverTest, TheLookupCodePageFollowsTheCharsetRowAndFallsBackToTheFirst) {
  int rows = 0;
  const vlmimg::HtmlCharset* table = vlmimg::GetHtmlCharsets(&rows);
  struct Case {
    int row;
    int expectedRow;
  };
  for (const Case c : {Case{1, 1}, Case{3, 3}, Case{rows, rows}, Case{0, 1}, Case{rows + 1, 1}, Case{-5, 1}}) {
    Settings()->SetSettingInt("db_opts", "def_charset", c.row);
    EXPECT_EQ(CMainDlg::GetLookupCodePage(), static_cast<plat::UINT>(table[c.expectedRow - 1].codePage)) << c.row;
  }
}

}  // namespace
