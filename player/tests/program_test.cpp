// The real program: a first start on a disc image serves later starts (their drive and track
// reach its main window and its answers come back as messages), and SIGTERM or Ctrl-C end it
// cleanly with its records in the catalog and its socket and instance record gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include "catalog_fixture.h"
#include "main_dlg.h"
#include "player_services.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"
#include "disc_image.h"
#include "player_app.h"
#include "player_ids.h"
#include "plat/resources/resources.h"
#include "plat/sync/file_mapping.h"
#include "plat/sync/unique_handle.h"
#include "plat/ui/remote_send.h"
#include "tarvik/catalog.h"
#include "vlmapi/database_files.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

class ProgramTest : public apitest::CatalogTest {
 protected:
  void SetUp() override {
    apitest::CatalogTest::SetUp();
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    catalog_ = env_.path("player.tkb").string();
    ASSERT_EQ(vlmapi::CreateCatalogDatabase(catalog_.c_str(), nullptr, nullptr), plat::S_OK);
    auto disc = discimage::ToneDisc({750, 900, 600});
    for (auto& track : disc.tracks) track.silent = true;
    image_ = discimage::WriteCueBin(env_.root() / "discs", "three", disc);
    // What the player's children read: the image as drive D:, no sound card, no display. What
    // was there before comes back after the test.
    images_.emplace("VELMORIN_CD_IMAGES", image_.cue.string());
    sink_.emplace("VELMORIN_AUDIO_SINK", "null");
    platform_.emplace("QT_QPA_PLATFORM", "offscreen");
  }

  static std::string Program() { return (vlmtest::BinDir() / "velmorin").string(); }

  vlmtest::ChildProcess StartPlayer() {
    auto child = vlmtest::ChildProcess::Spawn({Program(), "/nologo", "/db:" + catalog_});
    // Ready once the instance record holds its window's token.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (RunningToken() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(RunningToken(), 0u) << child.output();
    return child;
  }

  static plat::DWORD RunningToken() {
    plat::UniqueHandle mapping(plat::OpenFileMapping(player::kInstanceMappingName));
    if (!mapping) return 0;
    void* view = plat::MapViewOfFile(mapping.Get(), plat::FILE_MAP_READ, 4);
    if (!view) return 0;
    plat::DWORD token = 0;
    std::memcpy(&token, view, 4);
    plat::UnmapViewOfFile(view);
    return token;
  }

  int AlbumRecordCount() {
    auto db = NewDatabaseObject();
    if (!db || db->Open(Wide(catalog_).c_str(), plat::TRUE) != plat::S_OK) return -1;
    plat::DWORD ids[16];
    plat::DWORD count = 0;
    if (db->ListIds(vlmapi::kAlbumRecordKind, plat::TRUE, 16, ids, &count) != plat::S_OK) return -1;
    return static_cast<int>(count);
  }

  std::string catalog_;
  discimage::Image image_;
  std::optional<vlmtest::ScopedEnvVar> images_, sink_, platform_;
};

TEST_F(ProgramTest, LaterStartsReachTheRunningPlayerAndHearItsAnswer) {
  auto first = StartPlayer();
  struct Case {
    const char* what;
    const char* argument;
    plat::UINT message;  // 0: none
    int status;          // the later start's exit status
  };
  const Case cases[] = {
      {"a track of its disc plays", "d:\\track02.cda", 0, player::kExitOk},
      {"a track the disc does not have", "D:\\TRACK09.CDA", 5206, player::kExitNotHandedOver},
      {"another drive", "E:\\TRACK01.CDA", 5207, player::kExitNotHandedOver},
      {"no disc named: the player runs already", nullptr, 5216, player::kExitOk},
  };
  for (const Case& c : cases) {
    auto second = vlmtest::ChildProcess::Spawn(c.argument ? std::vector<std::string>{Program(), c.argument}
                                                          : std::vector<std::string>{Program()});
    EXPECT_EQ(second.Wait(), c.status) << c.what << "\n" << second.output();
    for (plat::UINT id : {5206u, 5207u, 5216u}) {
      const bool shown = second.output().find(plat::LoadString(id)) != std::string::npos;
      EXPECT_EQ(shown, id == c.message) << c.what << ": message " << id << "\n" << second.output();
    }
  }
  first.Kill(SIGTERM);
  EXPECT_EQ(first.Wait(), 0) << first.output();
}

// A later start whose disc the running player cannot take says on its terminal what went wrong
// and ends with a failure.
TEST_F(ProgramTest, ALaterStartThatCannotHandItsDiscOverSaysWhyAndFails) {
  struct Case {
    const char* what;
    const char* running;  // how the running player is stuck (the role's argument)
    std::string said;
  };
  const Case cases[] = {
      {"the running player does not answer", "hung", plat::LoadString(7940)},
      {"the running player is still starting", "starting", "still starting"},
      {"the running player's socket is gone", "gone", "could not be reached"},
  };
  for (const Case& c : cases) {
    auto running = vlmtest::ChildProcess::SpawnRole("stuck_player", {c.running});
    ASSERT_TRUE(running.WaitForLine("ready")) << c.what << "\n" << running.output();
    auto second = vlmtest::ChildProcess::Spawn({Program(), "d:\\track02.cda"});
    EXPECT_EQ(second.Wait(), player::kExitNotHandedOver) << c.what << "\n" << second.output();
    EXPECT_NE(second.output().find(c.said), std::string::npos) << c.what << "\n" << second.output();
    running.Kill(SIGKILL);
    running.Wait();
  }
}

TEST_F(ProgramTest, TerminationAndCtrlCEndThePlayerCleanlyWithItsRecordsStored) {
  for (int signal : {SIGTERM, SIGINT}) {
    auto player = StartPlayer();
    const std::string socket = plat::RemoteSendSocketPath(player::kInstanceEndpoint);
    EXPECT_TRUE(std::filesystem::exists(socket)) << signal;
    player.Kill(signal);
    EXPECT_EQ(player.Wait(), 0) << "signal " << signal << "\n" << player.output();
    EXPECT_FALSE(std::filesystem::exists(socket)) << signal;
    EXPECT_EQ(RunningToken(), 0u) << signal;
    // The disc's record is in the catalog.
    EXPECT_GE(AlbumRecordCount(), 1) << signal;
  }
}

// A signal that comes the moment the instance record holds the window's token (as a script that
// waits for the player to be ready and then stops it sends it) still ends the player cleanly.
TEST_F(ProgramTest, ASignalTheMomentThePlayerSaysItIsReadyEndsItCleanly) {
  constexpr int kRounds = 4;
  for (int signal : {SIGTERM, SIGINT}) {
    for (int round = 0; round < kRounds; ++round) {
      const std::string what = "signal " + std::to_string(signal) + ", round " + std::to_string(round);
      auto player = vlmtest::ChildProcess::Spawn({Program(), "/nologo", "/db:" + catalog_});
      // The record exists long before it holds the token: it is watched from then on, so the token
      // is seen as soon as it is written.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(vlmtest::ScaledMs(30000));
      plat::UniqueHandle mapping;
      while (!mapping && std::chrono::steady_clock::now() < deadline) {
        mapping.Reset(plat::OpenFileMapping(player::kInstanceMappingName));
        if (!mapping) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_TRUE(mapping) << what << "\n" << player.output();
      const void* view = plat::MapViewOfFile(mapping.Get(), plat::FILE_MAP_READ, 4);
      ASSERT_NE(view, nullptr) << what;
      const auto* token = static_cast<const volatile plat::DWORD*>(view);
      while (*token == 0 && std::chrono::steady_clock::now() < deadline) {
      }
      const bool ready = *token != 0;
      if (ready) player.Kill(signal);
      // Held no longer than needed: the next start must find no record.
      plat::UnmapViewOfFile(view);
      mapping.Reset();
      ASSERT_TRUE(ready) << what << "\n" << player.output();
      EXPECT_EQ(player.Wait(), 0) << what << "\n" << player.output();
      EXPECT_FALSE(std::filesystem::exists(plat::RemoteSendSocketPath(player::kInstanceEndpoint))) << what;
      EXPECT_EQ(RunningToken(), 0u) << what;
      EXPECT_GE(AlbumRecordCount(), 1) << what << ": the disc's record is stored";
    }
  }
}

TEST_F(ProgramTest, TheCloseMessageFromAnotherProcessEndsThePlayer) {
  auto player = StartPlayer();
  plat::LRESULT answer = -1;
  EXPECT_EQ(plat::SendMessageToProcess(player::kInstanceEndpoint, plat::TokenToHandle(RunningToken()),
                                       player::VLM_MSG_PLAYER_CLOSE, 0, 0, 5000, &answer),
            plat::RemoteSendStatus::kDone);
  EXPECT_EQ(player.Wait(), 0) << player.output();
}

TEST_F(ProgramTest, TerminationWhileTheStartUpQuestionIsOpenStillEndsThePlayer) {
  auto player = vlmtest::ChildProcess::SpawnRole("asking_player", {catalog_});
  ASSERT_TRUE(player.WaitForLine("asking", 30000)) << player.output();
  player.Kill(SIGTERM);
  EXPECT_EQ(player.Wait(20000), 0) << player.output();
  EXPECT_EQ(RunningToken(), 0u);
}

TEST_F(ProgramTest, TheCloseMessageEndsThePlayerEvenWhileAQuestionIsOpen) {
  auto player = vlmtest::ChildProcess::SpawnRole("asking_player", {catalog_});
  ASSERT_TRUE(player.WaitForLine("asking", 30000)) << player.output();
  plat::LRESULT answer = -1;
  EXPECT_EQ(plat::SendMessageToProcess(player::kInstanceEndpoint, plat::TokenToHandle(RunningToken()),
                                       player::VLM_MSG_PLAYER_CLOSE, 0, 0, 5000, &answer),
            plat::RemoteSendStatus::kDone);
  EXPECT_EQ(player.Wait(20000), 0) << player.output();
}

// A window whose handler meets a record that cannot be opened, as an accessor reports it.
class FailingWindow : public plat::Window {
 public:
  static constexpr plat::UINT kWork = plat::WM_APP + 7;
  FailingWindow() {
    Create();
    OnMessage(kWork, [](plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
      vlmapi::RaiseDatabaseError(nullptr, 0x1234);
    });
  }
  ~FailingWindow() override { DestroyWindow(); }
};

// The test's own thread ran the main window's end, which asks the loop to quit: take that request
// back, so the next loop of this process runs.
void DropQuitRequests() {
  plat::MSG msg;
  while (plat::PeekMessage(&msg, nullptr, plat::WM_QUIT, plat::WM_QUIT, plat::PM_REMOVE)) {
  }
}

// The once-only flags of a fatal database error are the process's: the test starts with them clear,
// as a fresh program does, and puts back what it found, so a repeat of it (or any later test)
// starts as it did.
class FatalErrorFlagsKept {
 public:
  FatalErrorFlagsKept()
      : shown_(vlmapi::SetDatabaseErrorShownForTesting(false)),
        seen_(player::SetFatalDatabaseErrorSeenForTesting(false)) {}
  ~FatalErrorFlagsKept() {
    vlmapi::SetDatabaseErrorShownForTesting(shown_);
    player::SetFatalDatabaseErrorSeenForTesting(seen_);
  }
  FatalErrorFlagsKept(const FatalErrorFlagsKept&) = delete;
  FatalErrorFlagsKept& operator=(const FatalErrorFlagsKept&) = delete;

 private:
  bool shown_;
  bool seen_;
};

TEST(FatalDatabaseErrorTest, AnyHandlerMeetingItClosesTheMainWindowAfterOneMessage) {
  const FatalErrorFlagsKept flags;
  vlmtest::App();
  ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  vlmtest::RecordingResponder boxes(plat::IDOK);
  player::CPlayerApp app;
  auto main = std::make_unique<player::CMainDlg>(-1, -1);
  ASSERT_TRUE(main->CreateWindowHandle());
  app.AdoptMainWindow(std::move(main));
  FailingWindow failing;
  EXPECT_FALSE(player::FatalDatabaseErrorSeen());
  EXPECT_EQ(failing.SendMessage(FailingWindow::kWork), 0);
  EXPECT_EQ(failing.SendMessage(FailingWindow::kWork), 0);
  EXPECT_TRUE(player::FatalDatabaseErrorSeen());
  EXPECT_TRUE(vlmtest::PumpUntil([&] { return app.mainWindow()->GetSafeHwnd() == nullptr; }));
  // One message for the process, however often it happened.
  EXPECT_EQ(boxes.requests.size(), 1u);
  app.ExitInstance();
  DropQuitRequests();
}

// Runs the application's loop with `open` started in it, which opens a dialog or box; `close`
// closes it as the user would. True when the loop came to rest twice after that and was still
// running: Qt posts the end of a program whose last visible window closed, so it would have been
// handled by then.
bool LoopGoesOnAfterTheDialogCloses(player::CPlayerApp& app, const std::function<void()>& open,
                                    const std::function<void(QWidget*)>& close, bool* opened) {
  bool closed = false;
  int rests = 0;
  bool wentOn = false;
  const QMetaObject::Connection watch =
      QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&] {
        if (!closed || QThread::currentThread()->loopLevel() != 1) return;
        if (++rests == 1) {
          vlmtest::Later([] {});  // wakes the loop for its second rest
          return;
        }
        wentOn = true;
        QCoreApplication::exit(0);
      });
  vlmtest::Later([&] {
    vlmtest::AnswerNextModal([&](QWidget* dialog) {
      *opened = true;
      close(dialog);
    });
    open();
    closed = true;
  });
  app.Run();
  QObject::disconnect(watch);
  return wentOn;
}

// The running player's dialogs and boxes, closed by the user: the player goes on. It has no
// other visible window, and a Qt program ends by default when its last visible window closes.
TEST_F(ProgramTest, ClosingADialogOrABoxLeavesThePlayerRunning) {
  vlmtest::App();
  {
    // The disc's arrival asks nothing: the dialogs open are the ones each case opens.
    auto db = NewDatabaseObject();
    ASSERT_EQ(db->Open(Wide(catalog_).c_str(), plat::FALSE), plat::S_OK);
    vlmapi::CSettingsRecord settings(db.Get(), plat::FALSE);
    settings.SetSettingInt("internet2", "NewCDAction", 2);
    settings.Close();
    db->Close();
  }
  // It behaves as with a display, where these commands open their dialogs; the start asks nothing.
  player::SetPlayerRegDword("General", "CheckIfDefault", 0, plat::TRUE);
  player::CPlayerApp app;
  app.arguments = {"/nologo", "/db:" + catalog_};
  app.argumentsGiven = true;
  app.askWithoutDisplay = true;
  ASSERT_TRUE(app.InitInstance());
  const auto pressOk = [](QWidget* dialog) { vlmtest::Click(dialog, plat::IDOK); };
  const auto closeBox = [](QWidget* dialog) { dialog->close(); };
  struct Case {
    const char* what;
    std::function<void()> open;
    std::function<void(QWidget*)> close;
  };
  const Case cases[] = {
      {"the About box, its OK", [&] { app.mainWindow()->OnCommand(player::ID_ABOUT); }, pressOk},
      {"the About box, its close box", [&] { app.mainWindow()->OnCommand(player::ID_ABOUT); }, closeBox},
      {"the menu layout dialog", [&] { app.mainWindow()->OnCommand(player::ID_CUSTOMIZE_MENU); }, closeBox},
      {"a message box", [] { plat::AfxMessageBox("Something to read", plat::MB_OK); }, closeBox},
  };
  for (const Case& c : cases) {
    bool opened = false;
    EXPECT_TRUE(LoopGoesOnAfterTheDialogCloses(app, c.open, c.close, &opened)) << c.what << ": closing it ended the player";
    EXPECT_TRUE(opened) << c.what << ": no dialog opened";
    ASSERT_NE(app.mainWindow()->GetSafeHwnd(), nullptr) << c.what;
  }
  app.ExitInstance();
  DropQuitRequests();
}

}  // namespace

// The player with a screen to ask on (the offscreen one): it stops at the question whether it
// should play audio CDs, and says so.
VLMTEST_CHILD_ROLE(asking_player) {
  vlmtest::App();
  player::CPlayerApp app;
  app.askWithoutDisplay = true;
  app.arguments = {"/nologo", "/db:" + args[0]};
  app.argumentsGiven = true;
  vlmtest::AnswerNextModal([](QWidget*) {
    std::printf("asking\n");
    std::fflush(stdout);
  });
  return app.Main(0, nullptr);
}

// A running player that holds the instance record but cannot take a request: "hung" serves its
// window's socket but its thread never runs the request; "starting" has not published its window
// yet; "gone" names a window whose socket nobody serves. It waits until it is killed.
VLMTEST_CHILD_ROLE(stuck_player) {
  vlmtest::App();
  plat::UniqueHandle mapping(plat::CreateFileMapping(player::kInstanceMappingName, player::kInstanceMappingSize));
  if (!mapping) return 3;
  plat::Window window;
  window.Create();
  plat::RemoteSendListener listener;
  if (args[0] == "hung" &&
      !listener.Start(player::kInstanceEndpoint, window.GetSafeHwnd(), {player::VLM_MSG_PLAY_REQUEST})) {
    return 4;
  }
  void* view = plat::MapViewOfFile(mapping.Get(), plat::FILE_MAP_WRITE, 4);
  const plat::DWORD token = args[0] == "starting" ? 0 : plat::HandleToToken(window.GetSafeHwnd());
  std::memcpy(view, &token, 4);
  plat::UnmapViewOfFile(view);
  std::printf("ready\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}
