// Start-up of the player: a second start hands its disc to the running player and shows what the
// running player answered, a running player that does not answer is given up, a second start
// without a disc shows its note once, an automatic start while automatic starts are disabled ends
// at once, and the uninstall switch gives the audio-CD role back without opening anything.
//
// The running player is a child process that serves a small window the way the player serves its
// main window (the instance record, the socket, the two messages); the second start is the real
// application object in the test process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalog_connection.h"
#include "player_app.h"
#include "player_ids.h"
#include "plat/resources/resources.h"
#include "plat/sync/file_mapping.h"
#include "plat/sync/named_mutex.h"
#include "plat/sync/unique_handle.h"
#include "plat/text/format.h"
#include "plat/ui/remote_send.h"
#include "plat/ui/window.h"
#include "vlmapi/prompts.h"
#include "vlmapi/shell_registration.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using player::CPlayerApp;

VLM_USE_QT_APPLICATION();

// Runs a second start with the arguments: InitInstance (which must end the start) and
// ExitInstance, as the program would.
struct SecondStart {
  // Starts as true, so a result that was never filled in fails the tests, which all expect the
  // second start to end.
  bool initResult = true;
  int status = -1;
  std::vector<plat::MessageBoxRequest> boxes;
};

// Collects the two results and the message boxes of one complete start. It returns only after the
// application object is destroyed, so a test can call it again, as the note test does.
SecondStart RunSecondStart(const std::vector<std::string>& args) {
  SecondStart result;
  // Declared outside the inner block so that it outlives the app: it records, and answers with OK,
  // the boxes shown in InitInstance, in ExitInstance and while the app is destroyed.
  vlmtest::RecordingResponder responder(plat::IDOK);
  {
    CPlayerApp app;
    app.arguments = args;
    app.argumentsGiven = true;
    app.askWithoutDisplay = true;
    result.initResult = app.InitInstance() != plat::FALSE;
    // Called although InitInstance ended the start, because the exit status that the catalog cases
    // compare comes from here.
    result.status = app.ExitInstance();
  }
  result.boxes = responder.requests;
  return result;
}

class StartupTest : public vlmtest::IsolatedTest {
 protected:
  // catalog: the path the running player puts in its instance record ("-": none).
  vlmtest::ChildProcess StartRunningPlayer(const std::string& reply, const std::string& catalog = "-") {
    // The two strings arrive in the running_player role at the end of the file as args[0] and
    // args[1].
    auto child = vlmtest::ChildProcess::SpawnRole("running_player", {reply, catalog});
    // The child prints "ready" only after its socket listens and its record holds the token, so a
    // second start made after this line finds both.
    EXPECT_TRUE(child.WaitForLine("ready")) << child.output();
    return child;
  }
  // Ends the running player the way tools do: the close message through its socket.
  static void Close(vlmtest::ChildProcess& child) {
    plat::LRESULT answer = 0;
    // The child's handler posts quit code 0, its event loop returns that code and the process
    // exits with it, which is the 0 that Wait checks below. This needs a child that runs its loop,
    // so it cannot end one started with "hang".
    EXPECT_EQ(plat::SendMessageToProcess(player::kInstanceEndpoint, RunningToken(), player::VLM_MSG_PLAYER_CLOSE, 0,
                                         0, 5000, &answer),
              plat::RemoteSendStatus::kDone);
    EXPECT_EQ(child.Wait(), 0) << child.output();
  }
  // Reads the window token from the instance record, or gives null when no record exists. The
  // token is a plain number, so it can pass between processes and is turned back into a handle
  // here.
  static plat::HWND RunningToken() {
    plat::UniqueHandle mapping(plat::OpenFileMapping(player::kInstanceMappingName));
    if (!mapping) return nullptr;
    void* view = plat::MapViewOfFile(mapping.Get(), plat::FILE_MAP_READ, 4);
    plat::DWORD token = 0;
    // The token fills the first four bytes of the record, where the child's memcpy puts it, so a
    // view of four bytes is enough.
    std::memcpy(&token, view, 4);
    plat::UnmapViewOfFile(view);
    return plat::TokenToHandle(token);
  }
};

TEST_F(StartupTest, ASecondStartHandsItsDiscToTheRunningPlayerAndShowsItsAnswer) {
  // The expected texts below come from LoadString, so the English library has to be loaded before
  // they are compared.
  ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  struct Case {
    const char* what;
    int reply;
    plat::UINT message;  // 0: none
  };
  const Case cases[] = {
      {"the running player plays it", player::kPlayRequestDone, 0},
      {"no disc in the running player's drive", player::kPlayRequestNoDisc, 0},
      {"no such track on its disc", player::kPlayRequestNoTrack, 5206},
      {"it plays from another drive", player::kPlayRequestOtherDrive, 5207},
  };
  for (const Case& c : cases) {
    // Each case needs its own child because the reply is fixed when the child starts. The mapping
    // name and the endpoint are the same each time, so the previous child must have ended first,
    // which Close waits for.
    auto running = StartRunningPlayer(std::to_string(c.reply));
    SecondStart second = RunSecondStart({"e:\\track05.cda"});
    EXPECT_FALSE(second.initResult) << c.what;
    // Drive E: is index 4, track 5 is index 4.
    EXPECT_TRUE(running.WaitForLine("request 4 4", 5000)) << c.what << "\n" << running.output();
    if (c.message == 0) {
      EXPECT_TRUE(second.boxes.empty()) << c.what;
    } else {
      ASSERT_EQ(second.boxes.size(), 1u) << c.what;
      EXPECT_EQ(second.boxes[0].text, plat::LoadString(c.message)) << c.what;
    }
    Close(running);
    // Close has waited for the child's exit, and the child flushes this line before it quits.
    EXPECT_NE(running.output().find("closed"), std::string::npos) << c.what;
  }
}

TEST_F(StartupTest, ARunningPlayerThatDoesNotAnswerIsGivenUp) {
  ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  // This child listens and has a valid record, but it sleeps instead of running its event loop, so
  // the second start finds a player and gets no answer from it.
  auto running = StartRunningPlayer("hang");
  SecondStart second = RunSecondStart({"D:\\TRACK02.CDA"});
  EXPECT_FALSE(second.initResult);
  ASSERT_EQ(second.boxes.size(), 1u);
  EXPECT_EQ(second.boxes[0].text, plat::LoadString(7940));
  // The close message would need the event loop that this child never enters, so it is ended by a
  // signal.
  running.Kill(SIGKILL);
}

TEST_F(StartupTest, ASecondStartWithoutADiscShowsItsNoteOnceAndSendsNothing) {
  ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  auto running = StartRunningPlayer("0");
  std::string noteText;
  // Set up before the start because the note is modal: InitInstance does not go on until something
  // answers it.
  auto first = vlmtest::AnswerNextModal([&](QWidget* dialog) {
    if (auto* text = vlmtest::Control<QLabel>(dialog, vlmapi::IDC_PROMPT_TEXT)) noteText = text->text().toStdString();
    // Ticking the box is what the second half of the test depends on: the next start must find
    // this choice stored.
    if (auto* box = vlmtest::Control<QCheckBox>(dialog, vlmapi::IDC_DONT_SHOW_AGAIN)) box->setChecked(true);
    vlmtest::Click(dialog, plat::IDOK);
  });
  EXPECT_FALSE(RunSecondStart({"/nologo"}).initResult);
  // noteText stays empty if no dialog came up or it had no text label, so either failure shows
  // here.
  EXPECT_EQ(noteText, plat::LoadString(5216));

  bool shownAgain = false;
  // No dialog is expected this time, but the handler still clicks OK so that one shown by mistake
  // fails the check below instead of blocking the test.
  auto second = vlmtest::AnswerNextModal([&](QWidget* dialog) {
    shownAgain = true;
    vlmtest::Click(dialog, plat::IDOK);
  });
  EXPECT_FALSE(RunSecondStart({}).initResult);
  EXPECT_FALSE(shownAgain);
  // This handler was not used up, and it refers to local variables of the test, so it is dropped
  // before they go out of scope.
  second->answer = nullptr;
  Close(running);
  // The child has exited by now, so its output is complete and a missing "request" line proves
  // that nothing was sent.
  EXPECT_EQ(running.output().find("request"), std::string::npos) << running.output();
}

TEST_F(StartupTest, ASecondStartWithAnotherCatalogSaysWhichOneRunsAndThatItsOwnWasNotOpened) {
  ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  const std::string runningCatalog = env_.path("running.vlm").string();
  const std::string otherCatalog = env_.path("other.vlm").string();
  vlmtest::WriteFile(runningCatalog, "x");
  struct Case {
    const char* what;
    std::string recorded;  // what the running player's record holds ("-": no path)
    std::vector<std::string> args;
    std::string note;  // the one message, empty: none
    int status;
    bool handedOver;
  };
  // The note and the status are independent. The third case shows note 7945 but still ends with
  // kExitOk, because its disc was handed over; the first shows the same note and ends with
  // kExitNotHandedOver, as there was nothing to hand over.
  const Case cases[] = {
      {"another catalog, no disc", runningCatalog, {"/db:" + otherCatalog},
       plat::FormatPlaceholders(plat::LoadString(7945), runningCatalog, otherCatalog), player::kExitNotHandedOver,
       false},
      {"a running player whose catalog is not known", "-", {"/db:" + otherCatalog},
       plat::FormatPlaceholders(plat::LoadString(7946), otherCatalog), player::kExitNotHandedOver, false},
      {"another catalog with a disc: the disc still goes to the running player", runningCatalog,
       {"/db:" + otherCatalog, "e:\\track05.cda"},
       plat::FormatPlaceholders(plat::LoadString(7945), runningCatalog, otherCatalog), player::kExitOk, true},
      {"the running player's own catalog, spelled another way, with a disc", runningCatalog,
       {"/db:" + env_.path("sub/../running.vlm").string(), "e:\\track05.cda"}, "", player::kExitOk, true},
  };
  // The last case names the catalog as sub/../running.vlm, and the file system resolves that path
  // only if sub exists.
  std::filesystem::create_directories(env_.path("sub"));
  for (const Case& c : cases) {
    auto running = StartRunningPlayer(std::to_string(player::kPlayRequestDone), c.recorded);
    SecondStart second = RunSecondStart(c.args);
    EXPECT_FALSE(second.initResult) << c.what;
    EXPECT_EQ(second.status, c.status) << c.what;
    if (c.note.empty()) {
      EXPECT_TRUE(second.boxes.empty()) << c.what;
    } else {
      ASSERT_EQ(second.boxes.size(), 1u) << c.what;
      EXPECT_EQ(second.boxes[0].text, c.note) << c.what;
    }
    Close(running);
    // Comparing the two booleans checks both directions: the request must be there when the disc
    // is handed over and must be absent when it is not.
    EXPECT_EQ(running.output().find("request 4 4") != std::string::npos, c.handedOver) << c.what << "\n"
                                                                                       << running.output();
  }
}

TEST(InstanceRecordTest, TheCatalogPathIsKeptWholeOrNotAtAll) {
  char record[player::kInstanceMappingSize];
  // Filling the record with 'x' exposes a missing terminator: the path read back would run on into
  // the filler.
  std::memset(record, 'x', sizeof record);
  const plat::DWORD token = 0x1234;
  std::memcpy(record, &token, 4);
  player::WriteInstanceCatalog(record, "/home/u/Music/catalog.vlm");
  EXPECT_EQ(player::ReadInstanceCatalog(record), "/home/u/Music/catalog.vlm");
  EXPECT_EQ(std::memcmp(record, &token, 4), 0) << "the token stays";
  // This path has 301 characters, more than the record takes. The read must then give an empty
  // string, neither the first part of the long path nor the shorter path written before it.
  player::WriteInstanceCatalog(record, "/" + std::string(300, 'a'));
  EXPECT_EQ(player::ReadInstanceCatalog(record), "") << "a path cut short would name another file";
}

TEST_F(StartupTest, AnAutomaticStartEndsAtOnceWhileAutomaticStartsAreDisabled) {
  bool existed = true;
  // The handle stays open to the end of the test, so the named mutex exists throughout
  // InitInstance. existed begins as true, so the check below passes only if CreateMutex really
  // reported a new mutex.
  plat::UniqueHandle disable(plat::CreateMutex(player::kDisableAutoRunMutexName, plat::FALSE, &existed));
  ASSERT_TRUE(disable);
  ASSERT_FALSE(existed);
  vlmtest::RecordingResponder responder(plat::IDOK);
  // Built here and not through RunSecondStart, because the main window and the catalog are looked
  // at between InitInstance and ExitInstance.
  CPlayerApp app;
  // The switch is in capitals here and in small letters in the next test; both spellings must
  // work.
  app.arguments = {"/AUTORUN", "e:\\track01.cda"};
  app.argumentsGiven = true;
  app.askWithoutDisplay = true;
  EXPECT_FALSE(app.InitInstance());
  // It ended before the instance record: no mapping, no window, no catalog, nothing shown.
  EXPECT_EQ(plat::OpenFileMapping(player::kInstanceMappingName), nullptr);
  EXPECT_EQ(app.mainWindow(), nullptr);
  EXPECT_EQ(player::CatalogDatabase(), nullptr);
  app.ExitInstance();
  EXPECT_TRUE(responder.requests.empty());
}

TEST_F(StartupTest, AnAutomaticStartWhileThePlayerRunsEndsSilently) {
  auto running = StartRunningPlayer("0");
  // The same disc without /autorun is sent as "request 4 4" in the first test, so the switch alone
  // makes the difference here.
  SecondStart second = RunSecondStart({"/autorun", "e:\\track05.cda"});
  EXPECT_FALSE(second.initResult);
  EXPECT_TRUE(second.boxes.empty());
  Close(running);
  EXPECT_EQ(running.output().find("request"), std::string::npos) << running.output();
}

TEST_F(StartupTest, UninstallGivesTheAudioCdRoleBackAndOpensNothing) {
  // The role has to be held first; otherwise the check after InitInstance would pass without
  // anything having been given back.
  vlmapi::RegisterCdPlayHandler(vlmapi::kCdPlayThisProgram, nullptr);
  ASSERT_TRUE(vlmapi::IsCdPlayHandler());
  CPlayerApp app;
  // The catalog path lies in a folder that is not expected to exist, and the switch must end the
  // start without opening it.
  app.arguments = {"/uninstall", "/db:/nonexistent/catalog.vlm"};
  app.argumentsGiven = true;
  EXPECT_FALSE(app.InitInstance());
  EXPECT_FALSE(vlmapi::IsCdPlayHandler());
  EXPECT_EQ(player::CatalogDatabase(), nullptr);
  EXPECT_EQ(app.mainWindow(), nullptr);
  EXPECT_EQ(plat::OpenFileMapping(player::kInstanceMappingName), nullptr);
  app.ExitInstance();
}

// Qt's platform as the program picks it before its application object exists.
TEST(QtPlatformTest, WithoutADisplayThePlayerChoosesToRunHeadless) {
  struct Case {
    const char* what;
    const char* chosen;  // QT_QPA_PLATFORM before
    const char* wayland;
    const char* x11;
    const char* expected;  // QT_QPA_PLATFORM after; null: unset
    bool headless;
  };
  // "xcb" is expected only when both displays are set and nothing was chosen; with one display the
  // variable stays unset. The result is true just in the three cases that end with "offscreen".
  const Case cases[] = {
      {"no display at all", nullptr, nullptr, nullptr, "offscreen", true},
      {"displays set but empty", nullptr, "", "", "offscreen", true},
      {"an empty choice counts as none", "", nullptr, nullptr, "offscreen", true},
      {"the user's own choice stays", "minimal", nullptr, nullptr, "minimal", false},
      {"an X session", nullptr, nullptr, ":0", nullptr, false},
      {"a Wayland session with XWayland", nullptr, "wayland-0", ":0", "xcb", false},
      {"a Wayland session alone", nullptr, "wayland-0", nullptr, nullptr, false},
  };
  const char* const names[3] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"};
  // An optional keeps "not set" apart from "set but empty", so the restore at the end brings back
  // exactly what was there.
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i) {
    if (const char* value = std::getenv(names[i])) saved[i] = value;
  }
  // Null removes the variable and "" sets it to empty; the cases above rely on that difference.
  const auto set = [](const char* name, const char* value) {
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  };
  for (const Case& c : cases) {
    set("QT_QPA_PLATFORM", c.chosen);
    set("WAYLAND_DISPLAY", c.wayland);
    set("DISPLAY", c.x11);
    EXPECT_EQ(player::ChooseQtPlatform(), c.headless) << c.what;
    const char* now = std::getenv("QT_QPA_PLATFORM");
    // An unset variable is compared as the text "(unset)", because a string must not be built from
    // a null pointer.
    EXPECT_EQ(now ? std::string(now) : "(unset)", c.expected ? c.expected : "(unset)") << c.what;
  }
  // The loop above uses only EXPECT checks, which do not leave the test, so a failed case still
  // reaches this restore. The variables belong to the whole process and would otherwise carry over
  // into later tests.
  for (int i = 0; i < 3; ++i) set(names[i], saved[i] ? saved[i]->c_str() : nullptr);
}

// The running player's side, as the player's start-up makes it: the instance record holding the
// window's token, the socket serving the play request and the close message.
class RunningPlayerWindow : public plat::Window {
 public:
  // The handlers run long after the constructor has returned, so reply is captured by value.
  explicit RunningPlayerWindow(int reply) {
    Create();
    OnMessage(player::VLM_MSG_PLAY_REQUEST, [reply](plat::WPARAM drive, plat::LPARAM track) {
      // The tests search for this exact line: drive E: with track 5 arrives as two zero-based
      // indexes and prints "request 4 4".
      std::printf("request %d %d\n", static_cast<int>(drive), static_cast<int>(track));
      // Output that goes to a pipe is buffered, so without the flush the parent would not see the
      // line while the child is still running.
      std::fflush(stdout);
      return static_cast<plat::LRESULT>(reply);
    });
    OnMessage(player::VLM_MSG_PLAYER_CLOSE, [](plat::WPARAM, plat::LPARAM) {
      std::printf("closed\n");
      std::fflush(stdout);
      plat::PostQuitMessage(0);
      return plat::LRESULT{0};
    });
  }
};

}  // namespace

// reply: the answer to every play request, or "hang" for a player whose window thread is stuck.
VLMTEST_CHILD_ROLE(running_player) {
  vlmtest::App();
  plat::UniqueHandle mapping(plat::CreateFileMapping(player::kInstanceMappingName, player::kInstanceMappingSize));
  // Codes 3 and 4 tell the two failed set-ups apart. Neither path prints "ready", so the parent's
  // wait for that line fails.
  if (!mapping) return 3;
  const bool hang = args[0] == "hang";
  // Any reply other than "hang" must be a number, since std::stoi throws on other text. The 0 used
  // for "hang" is never sent, as no handler runs in that case.
  RunningPlayerWindow window(hang ? 0 : std::stoi(args[0]));
  plat::RemoteSendListener listener;
  // The listener starts before the token is written, so whoever reads a token from the record can
  // already reach the socket.
  if (!listener.Start(player::kInstanceEndpoint, window.GetSafeHwnd(),
                      {player::VLM_MSG_PLAY_REQUEST, player::VLM_MSG_PLAYER_CLOSE})) {
    return 4;
  }
  void* view = plat::MapViewOfFile(mapping.Get(), plat::FILE_MAP_WRITE, player::kInstanceMappingSize);
  const plat::DWORD token = plat::HandleToToken(window.GetSafeHwnd());
  std::memcpy(view, &token, 4);
  if (args.size() > 1 && args[1] != "-") player::WriteInstanceCatalog(view, args[1]);
  // Only the view is released. The mapping handle stays open until the role returns, so other
  // processes can still open the record by name.
  plat::UnmapViewOfFile(view);
  std::printf("ready\n");
  std::fflush(stdout);
  if (hang) {
    // The sleep has to outlast the second start's wait for an answer. It is limited so that the
    // child ends by itself even if nobody kills it.
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  }
  return QCoreApplication::exec();
}
