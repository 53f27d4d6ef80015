// The journal of a catalog restore: a restore stopped at each point between its steps (or while an
// undo ran) is settled to the old catalog with its covers or the restored one with its covers, in
// its folder or in a copy of it, and nothing of its working files stays; journals cut short,
// foreign, hostile or in folders that cannot be written; a journal another process holds; the
// names it works with.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "plat/ini/regular_file.h"
#include "vlmimg/restore_journal.h"
#include "vlmtest/folder_tree.h"
#include "vlmtest/log_capture.h"
#include "vlmtest/other_user.h"
#include "vlmtest/save_fault.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/write_fault.h"

namespace {

namespace fs = std::filesystem;
using vlmimg::RestoreJournal;
using vlmimg::RestoreRecovery;
using State = RestoreJournal::State;
using vlmtest::ReadFile;
using vlmtest::WriteFile;

vlmimg::ContentPrint Print(const std::string& path) {
  vlmimg::ContentPrint print;
  EXPECT_EQ(vlmimg::PrintOf(path, &print), 0) << path;
  return print;
}

// Every entry under a folder as it is, links and pipes included, none of them followed or opened.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string rel = it->path().lexically_relative(root).string();
    struct stat sb{};
    ::lstat(it->path().c_str(), &sb);
    if (S_ISLNK(sb.st_mode)) out[rel] = "<link to " + fs::read_symlink(it->path()).string() + ">";
    else if (S_ISFIFO(sb.st_mode)) out[rel] = "<pipe>";
    else if (S_ISDIR(sb.st_mode)) out[rel] = "<folder>";
    else out[rel] = ReadFile(it->path());
  }
  return out;
}

// What a restore does between writing its journal and removing it, one step at a time.
enum class Step {
  kPlaceCatalog,     // the restored catalog takes the catalog's name
  kExchangeCovers,   // the new covers folder and the old one change names in one step
  kCoversAside,      // where they cannot: the old folder goes aside first...
  kNewCoversIn,      // ...then the new one takes its name
  kDropKeptCatalog,  // the sweep at the end: the old catalog's second name goes
  kDropOldCovers,    // ...and the old covers folder
  kDropMark,         // ...and the mark in the covers folder
  kPutCatalogBack,   // an undo: the old catalog takes its name again
};

class RestoreJournalTest : public vlmtest::IsolatedTest {
 protected:
  // The user's catalog and covers folder (unless `fresh`: none of either), and a restore's working
  // files complete, as just before its commit mark.
  void MakeScene(bool fresh) {
    fs::create_directories(lib_);
    if (!fresh) {
      WriteFile(catalog_, "OLD CATALOG");
      WriteFile(covers_ / "old.jpg", "old cover");
      WriteFile(covers_ / "notes.txt", "notes");
    }
    plan_ = vlmimg::PlanRestore(catalog_.string(), covers_.string() + "/", "t0k3n");
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan_), 0);
    WriteFile(plan_.newCatalog, "RESTORED CATALOG");
    ASSERT_EQ(vlmimg::MakeNewCoversFolder(plan_), 0);
    WriteFile(fs::path(plan_.newCovers) / "new.jpg", "new cover");
    if (!fresh) {
      fs::create_hard_link(covers_ / "notes.txt", fs::path(plan_.newCovers) / "notes.txt");
      fs::create_hard_link(catalog_, plan_.oldCatalog);
    }
    plan_.newCatalogPrint = Print(plan_.newCatalog);
    plan_.oldCatalogPrint = Print(plan_.catalog);
    plan_.swapsCovers = true;
    plan_.oldCoversPresent = !fresh;
    if (protectedCovers_) {
      // The restore gives the new folder the old one's mode before it takes its name.
      if (!fresh) {
        ASSERT_EQ(::chmod(covers_.c_str(), 0555), 0);
      }
      ASSERT_EQ(::chmod(plan_.newCovers.c_str(), 0555), 0);
      plan_.coversMode = 0555;
    }
    // What the folder holds once the restore is through.
    restored_ = {{"cat.tkb", "RESTORED CATALOG"}, {"cat_covers", "<folder>"}, {"cat_covers/new.jpg", "new cover"}};
    if (!fresh) restored_["cat_covers/notes.txt"] = "notes";
    if (fresh) old_ = {};
    else old_ = {{"cat.tkb", "OLD CATALOG"}, {"cat_covers", "<folder>"}, {"cat_covers/old.jpg", "old cover"},
                 {"cat_covers/notes.txt", "notes"}};
  }

  void Make(Step step) {
    auto rename = [](const std::string& from, const std::string& to) {
      ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from << " -> " << to;
    };
    switch (step) {
      case Step::kPlaceCatalog: return rename(plan_.newCatalog, plan_.catalog);
      case Step::kExchangeCovers:
        ASSERT_EQ(::renameat2(AT_FDCWD, plan_.newCovers.c_str(), AT_FDCWD, plan_.covers.c_str(), RENAME_EXCHANGE), 0);
        return;
      case Step::kCoversAside: return rename(plan_.covers, plan_.oldCovers);
      case Step::kNewCoversIn: return rename(plan_.newCovers, plan_.covers);
      case Step::kDropKeptCatalog: fs::remove(plan_.oldCatalog); return;
      case Step::kDropOldCovers: fs::remove_all(plan_.newCovers); return;
      case Step::kDropMark: fs::remove(fs::path(plan_.covers) / vlmimg::RestoreMarkName(plan_.token)); return;
      case Step::kPutCatalogBack: return rename(plan_.oldCatalog, plan_.catalog);
    }
  }

  std::string JournalPath() const { return vlmimg::RestoreJournalPath(catalog_.string()); }
  static std::string JournalPathOf(const fs::path& lib) { return vlmimg::RestoreJournalPath((lib / "cat.tkb").string()); }

  // A restore of `lib`/cat.tkb whose covers folder is the link `lib`/cat_covers to ../art/covers,
  // its working files complete and its journal committed, as plan_ (a second name of the old
  // catalog where there is one).
  void CommitThroughALink(const fs::path& lib, const std::string& target = "../art/covers") {
    fs::create_directory_symlink(target, lib / "cat_covers");
    plan_ = vlmimg::PlanRestore((lib / "cat.tkb").string(), (lib / "cat_covers").string() + "/", "t0k3n");
    CommitPlan();
  }

  // The restore plan_ with its working files complete (a second name of the old catalog where
  // there is one) and its journal committed.
  void CommitPlan() {
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan_), 0);
    WriteFile(plan_.newCatalog, "RESTORED CATALOG");
    if (fs::exists(plan_.catalog)) fs::create_hard_link(plan_.catalog, plan_.oldCatalog);
    ASSERT_EQ(vlmimg::MakeNewCoversFolder(plan_), 0);
    WriteFile(fs::path(plan_.newCovers) / "new.jpg", "new cover");
    plan_.newCatalogPrint = Print(plan_.newCatalog);
    plan_.oldCatalogPrint = Print(plan_.catalog);
    plan_.swapsCovers = plan_.oldCoversPresent = true;
    plan_.state = State::kCommitted;
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan_), 0);
  }

  // A restore of `lib`/cat.tkb ("OLD CATALOG", its covers through the link cat_covers to
  // ../art/covers, "old.jpg" in them) stopped in `state` with `made` made, as plan_.
  void StopThroughALink(const fs::path& lib, State state, const std::vector<Step>& made) {
    WriteFile(lib / "cat.tkb", "OLD CATALOG");
    WriteFile(lib.parent_path() / "art" / "covers" / "old.jpg", "old cover");
    CommitThroughALink(lib);
    if (HasFatalFailure()) return;
    for (const Step step : made) Make(step);
    if (state == State::kCommitted) return;
    if (state == State::kPrepared) {
      fs::remove(plan_.oldCatalog);
      fs::remove(JournalPathOf(lib));
    }
    plan_.state = state;
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan_), 0);
  }

  void SettleFailingOrKilledAtEveryCall();

  // Runs `work` as the user `uid` in a child process: its answer (0 to 255), or -1 where that user
  // cannot be taken on or cannot write the catalog's folder here.
  int AsUser(uid_t uid, const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
      if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(76);
      if (::access(lib_.c_str(), W_OK | X_OK) != 0) ::_exit(77);
      ::_exit(work());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 255;
    return WEXITSTATUS(status) == 76 || WEXITSTATUS(status) == 77 ? -1 : WEXITSTATUS(status);
  }

  // Writes a first version of a journal to count its calls, then kills a process at each of them
  // in turn while it writes one: the journal is not there or whole, and the next restore's journal
  // (a token of its own) takes the name with nothing else left beside it.
  void KillAtEachCallOfAFirstVersion() {
    ASSERT_TRUE(vlmtest::WriteFault::Active());
    fs::remove_all(lib_);
    fs::create_directories(lib_);
    const RestoreJournal plan = vlmimg::PlanRestore(catalog_.string(), covers_.string(), "t0k3n");
    int lock = -1;
    vlmtest::WriteFault::Count(true);
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan, &lock), 0);
    const long calls = vlmtest::WriteFault::Seen();
    vlmtest::WriteFault::Off();
    ::close(lock);
    const std::string whole = ReadFile(JournalPath());
    for (long k = 0; k < calls; ++k) {
      fs::remove_all(lib_);
      fs::create_directories(lib_);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        int held = -1;
        vlmtest::WriteFault::KillAt(k, true);
        (void)vlmimg::WriteRestoreJournal(plan, &held);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      if (fs::exists(JournalPath())) {
        EXPECT_EQ(ReadFile(JournalPath()), whole) << "killed at call " << k;
      }
      fs::remove(JournalPath());
      EXPECT_EQ(vlmimg::WriteRestoreJournal(vlmimg::PlanRestore(catalog_.string(), covers_.string(), "n3xt")), 0);
      std::set<std::string> beside;
      for (const auto& entry : fs::directory_iterator(lib_)) beside.insert(entry.path().filename().string());
      EXPECT_EQ(beside, std::set<std::string>{fs::path(JournalPath()).filename().string()}) << "killed at call " << k;
    }
  }

  const fs::path lib_ = env_.path("lib");
  const fs::path catalog_ = lib_ / "cat.tkb";
  const fs::path covers_ = lib_ / "cat_covers";
  RestoreJournal plan_;
  std::map<std::string, std::string> old_, restored_;
  bool protectedCovers_ = false;  // the covers folders are write-protected (mode 0555)
};

// One settle of a stopped restore, each of its calls failing alone (a removal refused, a write
// that fails once), the disk full from that call on, or the process killed there. Whatever it
// answers, a catalog it hands out for writing is one whole side with that side's covers; written
// then, it stays, with those covers, through every later settle, and nothing of the restore stays.
void RestoreJournalTest::SettleFailingOrKilledAtEveryCall() {
  ASSERT_TRUE(vlmtest::WriteFault::Active());
  struct Scene {
    const char* what;
    State state;
    std::vector<Step> made;
  } scenes[] = {
      {"prepared", State::kPrepared, {}},
      {"committed: nothing in place", State::kCommitted, {}},
      {"committed: the catalog in place", State::kCommitted, {Step::kPlaceCatalog}},
      {"committed: both in place", State::kCommitted, {Step::kPlaceCatalog, Step::kExchangeCovers}},
      {"rolling back: both in place", State::kRollingBack, {Step::kPlaceCatalog, Step::kExchangeCovers}},
      {"rolling back: the catalog back", State::kRollingBack,
       {Step::kPlaceCatalog, Step::kExchangeCovers, Step::kPutCatalogBack}},
      {"done: nothing cleared yet", State::kDone, {Step::kPlaceCatalog, Step::kExchangeCovers}},
  };
  auto stage = [&](const Scene& scene) {
    // Write-protected folders are made writable for their owner first, as a user would to remove them.
    if (fs::exists(lib_)) {
      for (const auto& entry : fs::recursive_directory_iterator(lib_)) {
        if (entry.is_directory() && !entry.is_symlink()) ::chmod(entry.path().c_str(), 0755);
      }
    }
    fs::remove_all(lib_);
    MakeScene(false);
    for (const Step step : scene.made) Make(step);
    if (scene.state != State::kPrepared) {
      plan_.state = scene.state;
      ASSERT_EQ(vlmimg::WriteRestoreJournal(plan_), 0);
    }
  };
  enum class Fault { kOneCall, kFullDisk, kKilled };
  for (const Scene& scene : scenes) {
    stage(scene);
    if (HasFatalFailure()) return;
    vlmtest::WriteFault::Count(true);
    (void)vlmimg::RecoverRestore(catalog_.string());
    const long calls = vlmtest::WriteFault::Seen();
    vlmtest::WriteFault::Off();
    for (const Fault fault : {Fault::kOneCall, Fault::kFullDisk, Fault::kKilled}) {
      for (long k = 0; k < calls; ++k) {
        const std::string what = std::string(scene.what) + ", call " + std::to_string(k) +
                                 (fault == Fault::kOneCall ? " failing" : fault == Fault::kFullDisk ? ": disk full" : ": killed");
        stage(scene);
        if (HasFatalFailure()) return;
        vlmimg::RecoveryResult r;
        if (fault == Fault::kKilled) {
          const pid_t child = ::fork();
          ASSERT_GE(child, 0);
          if (child == 0) {
            vlmtest::WriteFault::KillAt(k, true);
            (void)vlmimg::RecoverRestore(catalog_.string());
            ::_exit(0);
          }
          int status = 0;
          ASSERT_EQ(::waitpid(child, &status, 0), child);
          ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << what;
          r = vlmimg::RecoverRestore(catalog_.string());  // the next open
        } else {
          if (fault == Fault::kOneCall) vlmtest::WriteFault::FailAt(k, EIO, true);
          else vlmtest::WriteFault::FailFrom(k, ENOSPC);
          r = vlmimg::RecoverRestore(catalog_.string());
          vlmtest::WriteFault::Off();
        }
        bool edited = false, restoredSide = false;
        if (!r.Unsettled()) {
          // Handed out for writing: one whole side, which the user then changes.
          const std::string at = ReadFile(catalog_);
          restoredSide = at == "RESTORED CATALOG";
          const auto& side = restoredSide ? restored_ : old_;
          EXPECT_TRUE(at == "RESTORED CATALOG" || at == "OLD CATALOG") << what << ": " << at;
          std::map<std::string, std::string> expected;
          for (const auto& [name, bytes] : side) {
            if (name.rfind("cat_covers/", 0) == 0) expected[name.substr(11)] = bytes;
          }
          // The mark may be left over in the folder (a removal that failed): the next settle takes it.
          auto covers = vlmtest::FolderTree(covers_);
          covers.erase(vlmimg::RestoreMarkName(plan_.token));
          EXPECT_EQ(covers, expected) << what << ": the covers handed out with the catalog";
          std::FILE* f = std::fopen(catalog_.c_str(), "r+");
          ASSERT_TRUE(f);
          std::fseek(f, 0, SEEK_END);
          std::fputs(" + AN ALBUM", f);
          std::fclose(f);
          edited = true;
        }
        const vlmimg::RecoveryResult next = vlmimg::RecoverRestore(catalog_.string());
        EXPECT_FALSE(next.Unsettled()) << what << ": settled once nothing fails";
        const auto tree = vlmtest::FolderTree(lib_);
        if (edited) {
          auto expected = restoredSide ? restored_ : old_;
          expected["cat.tkb"] += " + AN ALBUM";
          EXPECT_EQ(tree, expected) << what << ": the catalog written after the settle, with its covers";
        } else {
          EXPECT_TRUE(tree == old_ || tree == restored_) << what << ": one whole side";
        }
        EXPECT_FALSE(fs::exists(JournalPath())) << what;
        struct stat sb{};
        if (protectedCovers_ && ::stat(covers_.c_str(), &sb) == 0) {
          EXPECT_EQ(sb.st_mode & 07777, 0555u) << what << ": the covers folder keeps its protection";
        }
      }
    }
  }
}


TEST_F(RestoreJournalTest, ASettleThatFailsOrIsKilledAtAnyCallHandsOutOnlyAWholeSide) {
  SettleFailingOrKilledAtEveryCall();
}

// The same as an ordinary user, whose settle meets the permissions root passes by, over a covers
// folder that is write-protected (copied from a CD, say): the restored one has that mode too.
TEST_F(RestoreJournalTest, ASettleAsAnOrdinaryUserOverAWriteProtectedCoversFolderHandsOutOnlyAWholeSide) {
  if (::geteuid() != 0) GTEST_SKIP() << "the test gives its files to another user, which takes root";
  constexpr uid_t kUser = 65534;
  fs::create_directories(lib_);
  for (const auto& entry : fs::recursive_directory_iterator(env_.root())) ::lchown(entry.path().c_str(), kUser, kUser);
  ASSERT_EQ(::chown(env_.root().c_str(), kUser, kUser), 0);
  // The folders above the test's own are the test program's, private to root: the other user may
  // pass through them while the test runs.
  const vlmtest::PassableForNobody passable(env_.root());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(kUser) != 0 || ::setuid(kUser) != 0) ::_exit(76);
    if (::access(lib_.c_str(), W_OK | X_OK) != 0) ::_exit(77);
    protectedCovers_ = true;
    SettleFailingOrKilledAtEveryCall();
    ::_exit(HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  for (const auto& entry : fs::recursive_directory_iterator(env_.root())) ::lchown(entry.path().c_str(), 0, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 76) GTEST_SKIP() << "the user " << kUser << " cannot be taken on here";
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "the user " << kUser << " cannot reach " << lib_ << " here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the settles as that user failed (their failures are above)";
}

// Each stop point is settled where it happened, and in a copy of the folder made afterwards (every
// file a new one, as after a copy back from another disk; on a disk attached again, the device
// numbers differ alike).
TEST_F(RestoreJournalTest, ARestoreStoppedAtAnyPointIsSettledToOneWholeSideInPlaceOrInACopy) {
  struct Case {
    const char* what;
    State state;
    std::vector<Step> made;
    bool restored;  // the side it settles to
    bool fresh = false;
  } cases[] = {
      {"prepared: working files made, nothing in place", State::kPrepared, {}, false},
      {"committed: nothing in place yet", State::kCommitted, {}, true},
      {"committed: the catalog in place", State::kCommitted, {Step::kPlaceCatalog}, true},
      {"committed: both in place", State::kCommitted, {Step::kPlaceCatalog, Step::kExchangeCovers}, true},
      {"committed: the old covers aside, the new ones not yet in", State::kCommitted,
       {Step::kPlaceCatalog, Step::kCoversAside}, true},
      {"committed: both in place without an exchange", State::kCommitted,
       {Step::kPlaceCatalog, Step::kCoversAside, Step::kNewCoversIn}, true},
      {"committed: an undo began whose mark never reached the disk", State::kCommitted,
       {Step::kPlaceCatalog, Step::kExchangeCovers, Step::kPutCatalogBack}, false},
      {"committed: the old catalog's second name gone before both steps were made", State::kCommitted,
       {Step::kPlaceCatalog, Step::kDropKeptCatalog}, true},
      {"rolling back: both in place", State::kRollingBack, {Step::kPlaceCatalog, Step::kExchangeCovers}, false},
      {"rolling back: the catalog back already", State::kRollingBack,
       {Step::kPlaceCatalog, Step::kExchangeCovers, Step::kPutCatalogBack}, false},
      {"rolling back: the old covers aside", State::kRollingBack, {Step::kPlaceCatalog, Step::kCoversAside}, false},
      {"rolling back: nothing in place", State::kRollingBack, {}, false},
      {"rolling back, the old catalog's second name gone: forward", State::kRollingBack,
       {Step::kPlaceCatalog, Step::kExchangeCovers, Step::kDropKeptCatalog}, true},
      {"done: stopped while sweeping the old covers", State::kDone,
       {Step::kPlaceCatalog, Step::kExchangeCovers, Step::kDropOldCovers}, true},
      {"done: stopped after the mark went", State::kDone,
       {Step::kPlaceCatalog, Step::kExchangeCovers, Step::kDropOldCovers, Step::kDropMark}, true},
      {"done: stopped with only the kept catalog left", State::kDone,
       {Step::kPlaceCatalog, Step::kExchangeCovers, Step::kDropOldCovers, Step::kDropMark, Step::kDropKeptCatalog}, true},
      {"committed onto nothing: the catalog in place", State::kCommitted, {Step::kPlaceCatalog}, true, true},
      {"committed onto nothing: both in place", State::kCommitted, {Step::kPlaceCatalog, Step::kNewCoversIn}, true, true},
      // Undone, the name would be free again; but an open never removes the file at the catalog's
      // name, and the restored side is whole.
      {"rolling back onto nothing: both in place", State::kRollingBack, {Step::kPlaceCatalog, Step::kNewCoversIn},
       true, true},
  };
  const fs::path copy = env_.path("copy");
  for (const bool copied : {false, true}) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + (copied ? " (in a copy)" : "");
      fs::remove_all(lib_);
      fs::remove_all(copy);
      MakeScene(c.fresh);
      if (HasFatalFailure()) return;
      for (const Step step : c.made) Make(step);
      if (HasFatalFailure()) return;
      if (c.state != State::kPrepared) {
        plan_.state = c.state;
        ASSERT_EQ(vlmimg::WriteRestoreJournal(plan_), 0) << what;
      }
      fs::path folder = lib_;
      if (copied) {
        fs::copy(lib_, copy, fs::copy_options::recursive);
        fs::remove_all(lib_);
        folder = copy;
      }
      const std::string catalog = (folder / "cat.tkb").string();
      const vlmimg::RecoveryResult r = vlmimg::RecoverRestore(catalog);
      EXPECT_EQ(r.outcome, RestoreRecovery::kSettled) << what;
      EXPECT_EQ(r.error, 0) << what;
      EXPECT_EQ(r.blocking, "") << what;
      EXPECT_EQ(vlmtest::FolderTree(folder), c.restored ? restored_ : old_) << what;
      EXPECT_EQ(vlmimg::RecoverRestore(catalog).outcome, RestoreRecovery::kNothing) << what << ": settled once";
    }
  }
}

// A committed journal of which nothing is found (the working files and both catalogs gone) is
// neither settled nor reported settled: it stays, and the catalog is not to be written. It is met
// at every lock of its catalog, and said once.
TEST_F(RestoreJournalTest, ACommittedJournalThatRecognisesNothingStaysAndSaysSo) {
  MakeScene(false);
  Make(Step::kPlaceCatalog);
  plan_.state = State::kCommitted;
  ASSERT_EQ(vlmimg::WriteRestoreJournal(plan_), 0);
  fs::remove(plan_.oldCatalog);
  fs::remove_all(plan_.newCovers);
  WriteFile(catalog_, "ANOTHER CATALOG");  // changed since: kept, but its covers are nowhere
  fs::remove_all(covers_);
  vlmtest::LogCapture log("vlm.img", false);
  const vlmimg::RecoveryResult r = vlmimg::RecoverRestore(catalog_.string());
  EXPECT_EQ(r.outcome, RestoreRecovery::kFailed);
  EXPECT_TRUE(r.Unsettled());
  EXPECT_TRUE(fs::exists(JournalPath()));
  EXPECT_EQ(ReadFile(catalog_), "ANOTHER CATALOG");
  const auto first = log.lines();
  EXPECT_FALSE(first.empty()) << "the first lock says why";
  for (int lock = 0; lock < 5; ++lock) EXPECT_TRUE(vlmimg::RecoverRestore(catalog_.string()).Unsettled());
  EXPECT_EQ(log.lines(), first) << "said once, not at every lock";
}

// A catalog written since its restore stopped is the user's latest: a settle keeps it, with the
// covers of the side it was made from, whatever the journal's state.
TEST_F(RestoreJournalTest, ACatalogChangedSinceItsRestoreStoppedIsKept) {
  struct Case {
    const char* what;
    State state;
    std::vector<Step> made;
    bool restoredCovers;
  } cases[] = {
      {"committed, nothing placed: the old catalog was written", State::kCommitted, {}, false},
      {"committed, the catalog placed: the restored one was written", State::kCommitted, {Step::kPlaceCatalog}, true},
      {"rolling back, nothing placed", State::kRollingBack, {}, false},
  };
  for (const Case& c : cases) {
    fs::remove_all(lib_);
    MakeScene(false);
    if (HasFatalFailure()) return;
    for (const Step step : c.made) Make(step);
    plan_.state = c.state;
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan_), 0) << c.what;
    // Written in place, as the engine writes: the old catalog's second name is the same file.
    {
      std::FILE* f = std::fopen(catalog_.c_str(), "r+");
      ASSERT_TRUE(f);
      std::fseek(f, 0, SEEK_END);
      std::fputs(" + AN ALBUM", f);
      std::fclose(f);
    }
    const std::string written = ReadFile(catalog_);
    EXPECT_EQ(vlmimg::RecoverRestore(catalog_.string()).outcome, RestoreRecovery::kSettled) << c.what;
    auto expected = c.restoredCovers ? restored_ : old_;
    expected["cat.tkb"] = written;
    EXPECT_EQ(vlmtest::FolderTree(lib_), expected) << c.what;
  }
}

// A restore's covers folder that is a link to a folder elsewhere (its art kept apart): a restore
// stopped between its steps is settled after the whole tree was moved or copied, the link's
// target resolved where the tree is now.
TEST_F(RestoreJournalTest, CoversThroughALinkAreSettledWhereverTheTreeGoes) {
  const fs::path top = env_.path("top");
  const fs::path lib = top / "lib", art = top / "art" / "covers";
  struct Case {
    const char* what;
    std::vector<Step> made;
    bool copy;  // else moved
  } cases[] = {
      {"moved, nothing in place", {}, false},
      {"moved, the catalog in place", {Step::kPlaceCatalog}, false},
      {"moved, both in place", {Step::kPlaceCatalog, Step::kExchangeCovers}, false},
      {"copied, the catalog in place", {Step::kPlaceCatalog}, true},
      {"copied, both in place", {Step::kPlaceCatalog, Step::kExchangeCovers}, true},
  };
  for (const Case& c : cases) {
    fs::remove_all(env_.path("top"));
    fs::remove_all(env_.path("moved"));
    WriteFile(lib / "cat.tkb", "OLD CATALOG");
    WriteFile(art / "old.jpg", "old cover");
    CommitThroughALink(lib);
    if (HasFatalFailure()) return;
    for (const Step step : c.made) Make(step);
    const fs::path there = env_.path("moved");
    if (c.copy) {
      fs::copy(top, there, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      fs::remove_all(top);
    } else {
      fs::rename(top, there);
    }
    const vlmimg::RecoveryResult r = vlmimg::RecoverRestore((there / "lib" / "cat.tkb").string());
    EXPECT_EQ(r.outcome, RestoreRecovery::kSettled) << c.what;
    const std::map<std::string, std::string> lib{{"cat.tkb", "RESTORED CATALOG"},
                                                 {"cat_covers", "<link to ../art/covers>"}};
    EXPECT_EQ(Snapshot(there / "lib"), lib) << c.what;
    const std::map<std::string, std::string> covers{{"covers", "<folder>"}, {"covers/new.jpg", "new cover"}};
    EXPECT_EQ(vlmtest::FolderTree(there / "art"), covers) << c.what;
  }
}

// A copy of the catalog's folder whose covers folder is a link out of it: both journals stand for
// the one covers folder. Each copy ends with one whole side, or its journal stays, the catalog is
// not to be written and nothing of its folder was changed; no catalog is lost.
TEST_F(RestoreJournalTest, TwoCopiesSharingACoversFolderThroughALinkNeverMixTheirSides) {
  const fs::path top = env_.path("top");
  const fs::path lib = top / "lib", copy = top / "lib.copy", art = top / "art" / "covers";
  struct Case {
    const char* what;
    bool fresh;  // a restore into a new name: no catalog and no covers before it
    std::vector<Step> made;
  } cases[] = {
      {"nothing in place", false, {}},
      {"the catalog in place", false, {Step::kPlaceCatalog}},
      {"both in place", false, {Step::kPlaceCatalog, Step::kExchangeCovers}},
      {"a new name, nothing in place", true, {}},
      {"a new name, the catalog in place", true, {Step::kPlaceCatalog}},
  };
  for (const Case& c : cases) {
    fs::remove_all(top);
    fs::create_directories(lib);
    fs::create_directories(art);
    if (!c.fresh) {
      WriteFile(lib / "cat.tkb", "OLD CATALOG");
      WriteFile(art / "old.jpg", "old cover");
    }
    CommitThroughALink(lib);
    if (HasFatalFailure()) return;
    for (const Step step : c.made) Make(step);
    fs::copy(lib, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const fs::path& folder : {copy, lib}) {
      const std::string what = std::string(c.what) + (folder == copy ? ": the copy" : ": the original");
      const auto before = Snapshot(folder);
      const vlmimg::RecoveryResult r = vlmimg::RecoverRestore((folder / "cat.tkb").string());
      const auto after = Snapshot(folder);
      if (r.Unsettled()) {
        EXPECT_EQ(after, before) << what << ": left as it was";
        EXPECT_TRUE(fs::exists(vlmimg::RestoreJournalPath((folder / "cat.tkb").string()))) << what;
        continue;
      }
      const std::map<std::string, std::string> covers = vlmtest::FolderTree(art);
      const bool restored = after.count("cat.tkb") && after.at("cat.tkb") == "RESTORED CATALOG";
      std::map<std::string, std::string> expected{{"cat_covers", "<link to ../art/covers>"}};
      std::map<std::string, std::string> expectedCovers;
      if (restored) {
        expected["cat.tkb"] = "RESTORED CATALOG";
        expectedCovers = {{"new.jpg", "new cover"}};
      } else if (!c.fresh) {
        expected["cat.tkb"] = "OLD CATALOG";
        expectedCovers = {{"old.jpg", "old cover"}};
      }
      EXPECT_EQ(after, expected) << what;
      EXPECT_EQ(covers, expectedCovers) << what << ": the covers go with the catalog";
    }
  }
}

// The file at the catalog's name is never deleted by an open, whatever a journal says of it: a
// journal whose restore had no old catalog and whose restored catalog has the print of the file
// there (one that was copied there, or a journal made up to match it).
TEST_F(RestoreJournalTest, AnOpenNeverDeletesTheFileAtTheCatalogsName) {
  struct Case {
    const char* what;
    State state;
    bool marked;  // a new covers folder with the mark stands beside
  } cases[] = {
      {"rolling back", State::kRollingBack, true},
      {"rolling back, no covers folder made", State::kRollingBack, false},
      {"committed, no covers folder made", State::kCommitted, false},
  };
  for (const Case& c : cases) {
    fs::remove_all(lib_);
    WriteFile(catalog_, "THE CATALOG");
    WriteFile(covers_ / "a.jpg", "a cover");
    RestoreJournal plan = vlmimg::PlanRestore(catalog_.string(), covers_.string(), "t0k3n");
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan), 0);
    if (c.marked) {
      ASSERT_EQ(vlmimg::MakeNewCoversFolder(plan), 0);
    }
    plan.newCatalogPrint = Print(catalog_);
    plan.oldCatalogPrint = {};
    plan.swapsCovers = true;
    plan.oldCoversPresent = false;
    plan.state = c.state;
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan), 0);
    (void)vlmimg::RecoverRestore(catalog_.string(), covers_.string());
    ASSERT_TRUE(fs::exists(catalog_)) << c.what;
    EXPECT_EQ(ReadFile(catalog_), "THE CATALOG") << c.what;
    ASSERT_TRUE(fs::exists(covers_ / "a.jpg")) << c.what;
    EXPECT_EQ(ReadFile(covers_ / "a.jpg"), "a cover") << c.what;
  }
}

// A journal never widens a folder's permissions: the covers folder keeps the mode it has, whatever
// mode a journal names. A settle takes back only a write permission it says it gave the folder
// for a moment itself: the user's own opening up of the folder stays.
TEST_F(RestoreJournalTest, AJournalNeverChangesTheCoversFoldersMode) {
  struct Case {
    const char* what;
    unsigned coversMode;  // the mode the journal says the restore gave the folder
    bool unprotected;     // the journal says a settle made it writable for a moment
    unsigned expected;
  } cases[] = {
      {"a wider mode named", 0777, false, 0755},
      {"a restore through, over a folder the user opened up since", 0555, false, 0755},
      {"a settle stopped while the folder was writable for a moment", 0555, true, 0555},
  };
  for (const Case& c : cases) {
    fs::remove_all(lib_);
    WriteFile(catalog_, "THE CATALOG");
    WriteFile(covers_ / "a.jpg", "a cover");
    ASSERT_EQ(::chmod(covers_.c_str(), 0755), 0);
    RestoreJournal plan = vlmimg::PlanRestore(catalog_.string(), covers_.string(), "t0k3n");
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan), 0);
    plan.newCatalogPrint = Print(catalog_);
    plan.oldCatalogPrint = plan.newCatalogPrint;
    plan.swapsCovers = plan.oldCoversPresent = true;
    plan.coversMode = c.coversMode;
    plan.unprotected = c.unprotected;
    plan.state = State::kDone;
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan), 0);
    EXPECT_EQ(vlmimg::RecoverRestore(catalog_.string()).outcome, RestoreRecovery::kSettled) << c.what;
    struct stat sb{};
    ASSERT_EQ(::stat(covers_.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 07777, c.expected) << c.what;
    ::chmod(covers_.c_str(), 0755);
  }
}

// A disk mounted in a folder of what a settle removes is no part of it: its files stay, and the
// leftover stays with the journal for the next settle.
TEST_F(RestoreJournalTest, ARemovalStaysOnItsOwnFileSystem) {
  MakeScene(false);
  Make(Step::kPlaceCatalog);
  Make(Step::kExchangeCovers);
  const fs::path disk = fs::path(plan_.newCovers) / "disk";  // in the old covers folder, now aside
  fs::create_directories(disk);
  vlmtest::SaveFault mount(vlmtest::SaveFault::Kind::kFullDisk, disk);
  if (!mount.Usable()) GTEST_SKIP() << "no file system can be mounted here";
  WriteFile(disk / "photo.jpg", "on a disk of its own");
  plan_.state = State::kDone;
  ASSERT_EQ(vlmimg::WriteRestoreJournal(plan_), 0);
  (void)vlmimg::RecoverRestore(catalog_.string());
  ASSERT_TRUE(fs::exists(disk / "photo.jpg"));
  EXPECT_EQ(ReadFile(disk / "photo.jpg"), "on a disk of its own");
  EXPECT_TRUE(fs::exists(JournalPath())) << "the journal stays while its leftover does";
}

// The first version of a journal takes its name whole and locked: a process killed at any call of
// its writing leaves no journal or the whole one, never one cut short that another process would
// take for garbage while the restore runs on, and nothing the next restore does not sweep away.
TEST_F(RestoreJournalTest, AJournalTakesItsNameWholeAndLocked) { KillAtEachCallOfAFirstVersion(); }

// The first version of a journal is written in its place; cut short there, no working file existed
// yet, and only the journal goes.
TEST_F(RestoreJournalTest, AJournalCutShortAsItWasFirstWrittenIsRemovedAlone) {
  MakeScene(false);
  const std::string whole = ReadFile(JournalPath());
  fs::remove(plan_.newCatalog);
  fs::remove(plan_.oldCatalog);
  fs::remove_all(plan_.newCovers);
  for (const std::size_t length : {std::size_t{0}, std::size_t{7}, whole.size() / 2, whole.size() - 1}) {
    WriteFile(JournalPath(), whole.substr(0, length));
    EXPECT_EQ(vlmimg::RecoverRestore(catalog_.string()).outcome, RestoreRecovery::kSettled) << length;
    EXPECT_EQ(vlmtest::FolderTree(lib_), old_) << length;
  }
}

// A journal is outside input: one that is no journal of this catalog's restore, or that names
// anything but the restore's own working names beside this catalog and its covers folder, or that
// is not a plain file of this user's, is left alone with everything else; the catalog stays as it
// is and may be written.
TEST_F(RestoreJournalTest, AJournalThatIsNotThisCatalogsRestoreTouchesNothing) {
  // Fields as the journal holds them; each case changes some.
  using Fields = std::vector<std::pair<std::string, std::string>>;
  const Fields committed = {{"state", "committed"},
                            {"catalog", "cat.tkb"},
                            {"covers", "cat_covers"},
                            {"covers-link", ""},
                            {"covers-target", "cat_covers"},
                            {"token", "t0k3n"},
                            {"new-catalog", "16:00000000000000aa"},
                            {"old-catalog", "11:00000000000000bb"},
                            {"old-catalog-owner", "-"},
                            {"swaps-covers", "yes"},
                            {"old-covers", "yes"},
                            {"old-covers-owner", "-"},
                            {"covers-mode", "755"},
                            {"unprotected", "no"}};
  auto bytes = [](const Fields& fields) {
    std::string out = "velmorin catalog restore journal 3";
    out += '\0';
    for (const auto& [key, value] : fields) out.append(key).append(1, '\0').append(value).append(1, '\0');
    return out.append("end").append(1, '\0');
  };
  auto with = [&](Fields fields, const std::string& key, const std::string& value) {
    for (auto& field : fields) {
      if (field.first == key) field.second = value;
    }
    return fields;
  };
  const fs::path home = env_.path("home");
  const fs::path documents = home / "Documents";
  const fs::path other = lib_ / "other.tkb";
  enum class Kind { kFile, kLink, kPipe, kOtherOwner };
  struct Case {
    const char* what;
    std::string journal;
    Kind kind = Kind::kFile;
    RestoreRecovery outcome = RestoreRecovery::kIgnored;
  } cases[] = {
      {"prepared, naming another catalog", bytes(with(with(committed, "state", "prepared"), "catalog", "other.tkb"))},
      {"a catalog in another folder", bytes(with(committed, "catalog", "../home/Documents"))},
      {"covers: a folder in the home folder", bytes(with(committed, "covers", documents.string()))},
      {"covers: a path out of the folder", bytes(with(committed, "covers", "cat_covers/../../home/Documents"))},
      {"covers: another folder beside the catalog", bytes(with(committed, "covers", "Documents"))},
      {"a token that is a path", bytes(with(committed, "token", "../../home/Documents"))},
      {"a covers target that is a path", bytes(with(committed, "covers-target", "../../home/Documents"))},
      {"an empty token", bytes(with(committed, "token", ""))},
      {"a field twice", bytes([&] { Fields f = committed; f.push_back({"token", "t0k3n"}); return f; }())},
      {"an unknown field", bytes(with(committed, "old-covers", "maybe"))},
      {"committed without a print of the restored catalog", bytes(with(committed, "new-catalog", "-"))},
      {"garbage", "some other program's file"},
      {"a huge file", bytes(committed) + std::string(300 * 1024, 'x')},
      {"a link to a journal", bytes(committed), Kind::kLink},
      {"a pipe", "", Kind::kPipe},
      {"another user's journal", bytes(with(committed, "state", "prepared")), Kind::kOtherOwner},
      // The restore's own names, but links and folders of the user's stand there.
      {"prepared, its working names links and a full folder", bytes(with(committed, "state", "prepared")), Kind::kFile,
       RestoreRecovery::kSettled},
      {"done, its working names links and a full folder", bytes(with(committed, "state", "done")), Kind::kFile,
       RestoreRecovery::kSettled},
  };
  for (const Case& c : cases) {
    fs::remove_all(lib_);
    fs::remove_all(home);
    WriteFile(catalog_, "THE CATALOG");
    WriteFile(other, "ANOTHER CATALOG");
    WriteFile(covers_ / "a.jpg", "a cover");
    WriteFile(lib_ / "Documents" / "letter.txt", "a letter beside");
    WriteFile(documents / "letter.txt", "a letter");
    WriteFile(home / "Music" / "song.mp3", "a song");
    const RestoreJournal plan = vlmimg::PlanRestore(catalog_.string(), covers_.string(), "t0k3n");
    fs::create_symlink(documents / "letter.txt", plan.newCatalog);
    fs::create_symlink(catalog_, plan.oldCatalog);
    fs::create_symlink(home / "Music", plan.newCovers);
    WriteFile(fs::path(plan.oldCovers) / "kept.txt", "the user's folder");
    const std::string journal = JournalPath();
    switch (c.kind) {
      case Kind::kFile: WriteFile(journal, c.journal); break;
      case Kind::kOtherOwner:
        WriteFile(journal, c.journal);
        ASSERT_EQ(::chown(journal.c_str(), 65534, 65534), 0);
        break;
      case Kind::kLink:
        WriteFile(home / "journal", c.journal);
        fs::create_symlink(home / "journal", journal);
        break;
      case Kind::kPipe: ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); break;
    }
    if (c.kind == Kind::kOtherOwner && ::geteuid() != 0) continue;  // only root gives files away
    auto before = Snapshot(env_.root());
    const vlmimg::RecoveryResult r = vlmimg::RecoverRestore(catalog_.string());
    EXPECT_EQ(r.outcome, c.outcome) << c.what;
    EXPECT_FALSE(r.Unsettled()) << c.what << ": the catalog may be written";
    auto after = Snapshot(env_.root());
    if (c.outcome == RestoreRecovery::kSettled) {
      // The restore's own names go, links there as links (never followed); a folder it never made
      // stays, unless the restore was done, when its old covers folder stands there.
      for (const std::string* name : {&plan.newCatalog, &plan.oldCatalog, &plan.newCovers, &journal}) {
        before.erase(fs::path(*name).lexically_relative(env_.root()).string());
      }
      if (c.journal.find("done") != std::string::npos) {
        before.erase(fs::path(plan.oldCovers).lexically_relative(env_.root()).string());
        before.erase((fs::path(plan.oldCovers) / "kept.txt").lexically_relative(env_.root()).string());
      }
    }
    EXPECT_EQ(after, before) << c.what;
    EXPECT_EQ(ReadFile(documents / "letter.txt"), "a letter") << c.what;
    EXPECT_EQ(ReadFile(home / "Music" / "song.mp3"), "a song") << c.what;
    EXPECT_EQ(ReadFile(catalog_), "THE CATALOG") << c.what;
  }
}

// Another user who may write the catalog's folder (a shared music folder, or a sticky one open to
// everyone) puts a file of their own at the journal's name: it is no journal of ours, whatever its
// mode, and the catalog's owner may write the catalog.
TEST_F(RestoreJournalTest, AnotherUsersFileAtTheJournalsNameIsNoJournalWhateverItsMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "the test acts as two other users, which takes root";
  constexpr uid_t kOwner = 65534, kOther = 4242;
  ASSERT_EQ(::chmod(env_.root().c_str(), 0755), 0);
  // The folders above the test's own are the test program's, private to root: the other user may
  // pass through them while the test runs.
  const vlmtest::PassableForNobody passable(env_.root());
  for (const bool sticky : {false, true}) {
    for (const mode_t mode : {mode_t{0600}, mode_t{0644}}) {
      const std::string what = std::string(sticky ? "a sticky folder" : "a shared folder") + ", mode " +
                               std::to_string(mode == 0600 ? 600 : 644);
      fs::remove_all(lib_);
      WriteFile(catalog_, "THE CATALOG");
      ASSERT_EQ(::chmod(lib_.c_str(), sticky ? 01777 : 0777), 0);
      ASSERT_EQ(::chown(catalog_.c_str(), kOwner, kOwner), 0);
      const std::string journal = JournalPath();
      WriteFile(journal, "another user's file");
      ASSERT_EQ(::chown(journal.c_str(), kOther, kOther), 0);
      ASSERT_EQ(::chmod(journal.c_str(), mode), 0);
      const int code = AsUser(kOwner, [&] {
        const vlmimg::RecoveryResult r = vlmimg::RecoverRestore(catalog_.string());
        if (r.outcome != RestoreRecovery::kIgnored || r.Unsettled()) return 10 + static_cast<int>(r.outcome);
        // A restore cannot make its journal there, and says so (the file is named by its caller).
        const RestoreJournal plan = vlmimg::PlanRestore(catalog_.string(), {}, "t0k3n");
        return vlmimg::WriteRestoreJournal(plan) == EEXIST ? 0 : 20;
      });
      if (code < 0) GTEST_SKIP() << "the user " << kOwner << " cannot act on " << lib_ << " here";
      EXPECT_EQ(code, 0) << what << ": 10 + the outcome, or 20: a journal was made over the file";
      EXPECT_EQ(ReadFile(journal), "another user's file") << what;
      EXPECT_EQ(ReadFile(catalog_), "THE CATALOG") << what;
    }
  }
}

// A journal in a folder that was moved since names its files relative to it: it is settled there.
TEST_F(RestoreJournalTest, AJournalOfAMovedFolderIsSettledWhereTheFolderIsNow) {
  MakeScene(false);
  Make(Step::kPlaceCatalog);
  plan_.state = State::kCommitted;
  ASSERT_EQ(vlmimg::WriteRestoreJournal(plan_), 0);
  const fs::path moved = env_.path("moved");
  fs::rename(lib_, moved);
  EXPECT_EQ(vlmimg::RecoverRestore((moved / "cat.tkb").string()).outcome, RestoreRecovery::kSettled);
  EXPECT_EQ(vlmtest::FolderTree(moved), restored_);
}

// A catalog reached through a link in another folder finds the journal beside the file itself.
TEST_F(RestoreJournalTest, ACatalogOpenedThroughALinkFindsItsJournal) {
  MakeScene(false);
  Make(Step::kPlaceCatalog);
  plan_.state = State::kCommitted;
  ASSERT_EQ(vlmimg::WriteRestoreJournal(plan_), 0);
  const fs::path elsewhere = env_.path("elsewhere");
  fs::create_directories(elsewhere);
  fs::create_symlink(catalog_, elsewhere / "mine.tkb");
  EXPECT_EQ(vlmimg::RestoreJournalPath((elsewhere / "mine.tkb").string()), JournalPath());
  EXPECT_EQ(vlmimg::RecoverRestore((elsewhere / "mine.tkb").string()).outcome, RestoreRecovery::kSettled);
  EXPECT_EQ(vlmtest::FolderTree(lib_), restored_);
}

// While a restore runs it holds its journal: another process (whatever catalog lock it took) leaves
// the restore's files alone.
TEST_F(RestoreJournalTest, AJournalARunningRestoreHoldsIsLeftAlone) {
  MakeScene(false);
  int lock = -1;
  fs::remove(JournalPath());
  ASSERT_EQ(vlmimg::WriteRestoreJournal(plan_, &lock), 0);
  const auto before = vlmtest::FolderTree(lib_);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const vlmimg::RecoveryResult r = vlmimg::RecoverRestore(catalog_.string());
    ::_exit(r.outcome == RestoreRecovery::kLeftAlone && r.error == EBUSY && r.Unsettled() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(vlmtest::FolderTree(lib_), before);
  // Its next version is held alike.
  plan_.state = State::kCommitted;
  ASSERT_EQ(vlmimg::WriteRestoreJournal(plan_, &lock), 0);
  int fd = ::open(JournalPath().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
  ::close(lock);
  EXPECT_EQ(vlmimg::RecoverRestore(catalog_.string()).outcome, RestoreRecovery::kSettled);
  EXPECT_EQ(vlmtest::FolderTree(lib_), restored_);
}

// Where the folders cannot be written (a read-only file system), nothing is changed, the journal
// stays and the catalog is not to be written; once they can, it is settled.
TEST_F(RestoreJournalTest, AFolderThatCannotBeWrittenLeavesEverythingAsItIs) {
  fs::create_directories(lib_);
  // Root writes into any folder: a file system of its own that turns read-only stands in.
  struct Mount {
    explicit Mount(const fs::path& at) : at(at), made(::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") == 0) {}
    ~Mount() {
      if (made) ::umount2(at.c_str(), MNT_DETACH);
    }
    fs::path at;
    bool made;
  } mount(lib_);
  const bool mounted = mount.made;
  if (!mounted && ::geteuid() == 0) GTEST_SKIP() << "no tmpfs can be mounted here";
  MakeScene(false);
  Make(Step::kPlaceCatalog);
  plan_.state = State::kCommitted;
  ASSERT_EQ(vlmimg::WriteRestoreJournal(plan_), 0);
  const auto before = vlmtest::FolderTree(lib_);
  auto protect = [&](bool on) {
    if (mounted) {
      return ::mount(nullptr, lib_.c_str(), nullptr, MS_REMOUNT | (on ? MS_RDONLY : 0), "size=1m") == 0;
    }
    return ::chmod(lib_.c_str(), on ? 0555 : 0755) == 0;
  };
  ASSERT_TRUE(protect(true));
  const vlmimg::RecoveryResult r = vlmimg::RecoverRestore(catalog_.string());
  EXPECT_EQ(r.outcome, RestoreRecovery::kLeftAlone);
  EXPECT_EQ(r.error, mounted ? EROFS : EACCES);
  EXPECT_TRUE(r.Unsettled());
  EXPECT_EQ(vlmtest::FolderTree(lib_), before);
  ASSERT_TRUE(protect(false));
  EXPECT_EQ(vlmimg::RecoverRestore(catalog_.string()).outcome, RestoreRecovery::kSettled);
  EXPECT_EQ(vlmtest::FolderTree(lib_), restored_);
}

TEST_F(RestoreJournalTest, EachCatalogHasItsOwnJournalAndEveryWorkingNameDiffers) {
  const std::string longStem(40, 'm');
  // Found by every path to the catalog.
  const std::string absolute = (lib_ / "cat.tkb").string();
  fs::create_directories(lib_);
  const fs::path here = fs::current_path();
  fs::current_path(lib_);
  const std::string fromHere = vlmimg::RestoreJournalPath("cat.tkb");
  fs::current_path(here);
  EXPECT_EQ(fs::path(fromHere), fs::path(vlmimg::RestoreJournalPath(absolute)));
  // Names alike in their first bytes, as a working name keeps only those.
  EXPECT_NE(vlmimg::RestoreJournalPath((lib_ / (longStem + " one.tkb")).string()),
            vlmimg::RestoreJournalPath((lib_ / (longStem + " two.tkb")).string()));
  const RestoreJournal plan =
      vlmimg::PlanRestore((lib_ / (longStem + ".tkb")).string(), (lib_ / (longStem + "_covers/")).string(), "t0k3n");
  const std::set<std::string> names = {plan.newCatalog, plan.oldCatalog, plan.newCovers, plan.oldCovers,
                                       vlmimg::RestoreJournalPath(plan.catalog), plan.catalog, plan.covers};
  EXPECT_EQ(names.size(), 7u);
  for (const std::string& name : names) {
    EXPECT_EQ(fs::path(name).parent_path(), lib_) << name;
    EXPECT_LE(fs::path(name).filename().string().size(), 255u) << name;
  }
}

// Every entry under `root` whose name starts with a dot: a working file, folder or journal of a
// restore, where nothing of the restore's may stay.
std::vector<std::string> Hidden(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->path().filename().string().front() == '.') out.push_back(it->path().lexically_relative(root).string());
  }
  return out;
}

// The covers folder is a link to a folder whose name begins as that of another folder of the
// user's does; after a restore stopped, the user points the link at that other folder, or takes the
// link away. A journal acts on no folder but the one its restore used: stopped between its steps,
// it stays and the catalog is not to be written until the link leads there again, and then it is
// finished whole; through (or never begun), what is left beside the folder it used is cleared.
// The user's other folder never changes, and nothing of the restore's stays for good.
TEST_F(RestoreJournalTest, ACoversLinkPointedElsewhereAfterAStopIsNeverActedOn) {
  const fs::path top = env_.path("top"), lib = top / "lib", art = top / "art";
  const std::string used = "Album covers of my whole collection 2023", other = "Album covers of my whole collection 2024";
  enum class Change { kOther, kRemoved };
  struct Case {
    const char* what;
    State state;
    std::vector<Step> made;
    Change change;
    bool waits;     // the journal stays until the link leads where it led
    bool restored;  // the side it ends with
  } cases[] = {
      {"committed, nothing in place; pointed elsewhere", State::kCommitted, {}, Change::kOther, true, true},
      {"committed, the catalog in place; pointed elsewhere", State::kCommitted, {Step::kPlaceCatalog}, Change::kOther,
       true, true},
      {"committed, both in place; the link removed", State::kCommitted, {Step::kPlaceCatalog, Step::kExchangeCovers},
       Change::kRemoved, true, true},
      {"rolling back, both in place; pointed elsewhere", State::kRollingBack,
       {Step::kPlaceCatalog, Step::kExchangeCovers}, Change::kOther, true, false},
      {"prepared; pointed elsewhere", State::kPrepared, {}, Change::kOther, false, false},
      {"done; pointed elsewhere", State::kDone, {Step::kPlaceCatalog, Step::kExchangeCovers}, Change::kOther, false,
       true},
      {"done; the link removed", State::kDone, {Step::kPlaceCatalog, Step::kExchangeCovers}, Change::kRemoved, false,
       true},
  };
  const std::map<std::string, std::string> scans{{"booklet 1.jpg", "scan one"}, {"booklet 2.jpg", "scan two"}};
  for (const Case& c : cases) {
    fs::remove_all(top);
    WriteFile(lib / "cat.tkb", "OLD CATALOG");
    WriteFile(art / used / "old.jpg", "old cover");
    for (const auto& [name, bytes] : scans) WriteFile(art / other / name, bytes);
    CommitThroughALink(lib, "../art/" + used);
    if (HasFatalFailure()) return;
    for (const Step step : c.made) Make(step);
    if (c.state != State::kCommitted) {
      if (c.state == State::kPrepared) fs::remove(JournalPathOf(lib));
      plan_.state = c.state;
      ASSERT_EQ(vlmimg::WriteRestoreJournal(plan_), 0) << c.what;
    }
    fs::remove(lib / "cat_covers");
    if (c.change == Change::kOther) fs::create_directory_symlink("../art/" + other, lib / "cat_covers");
    const auto before = Snapshot(top);
    const vlmimg::RecoveryResult r = vlmimg::RecoverRestore((lib / "cat.tkb").string());
    EXPECT_EQ(vlmtest::FolderTree(art / other), scans) << c.what << ": the other folder is the user's";
    if (c.waits) {
      EXPECT_EQ(r.outcome, RestoreRecovery::kFailed) << c.what;
      EXPECT_EQ(r.cause, vlmimg::RestoreCause::kCoversLinkChanged) << c.what;
      EXPECT_EQ(r.coversLink, (lib / "cat_covers").string()) << c.what;
      EXPECT_EQ(r.coversLed, "../art/" + used) << c.what;
      EXPECT_EQ(Snapshot(top), before) << c.what << ": nothing changed";
      // The remedy said: the link pointed back.
      fs::remove(lib / "cat_covers");
      fs::create_directory_symlink("../art/" + used, lib / "cat_covers");
      EXPECT_EQ(vlmimg::RecoverRestore((lib / "cat.tkb").string()).outcome, RestoreRecovery::kSettled) << c.what;
    } else {
      EXPECT_EQ(r.outcome, RestoreRecovery::kSettled) << c.what;
      EXPECT_FALSE(r.Unsettled()) << c.what;
    }
    EXPECT_EQ(ReadFile(lib / "cat.tkb"), c.restored ? "RESTORED CATALOG" : "OLD CATALOG") << c.what;
    const std::map<std::string, std::string> covers{{c.restored ? "new.jpg" : "old.jpg", c.restored ? "new cover" : "old cover"}};
    EXPECT_EQ(vlmtest::FolderTree(art / used), covers) << c.what;
    EXPECT_EQ(vlmtest::FolderTree(art / other), scans) << c.what;
    EXPECT_EQ(Hidden(top), std::vector<std::string>{}) << c.what << ": what the restore made stays";
  }
}

// The covers folder was a folder of its own (no link) when a restore stopped between its steps;
// the user then moved it away and put a link to it at its name. The journal acts on nothing and
// keeps the catalog from being written, naming the link and the folder's own name: pointing a
// link anywhere is no remedy, moving the folder back to its name is. Once it is back, the restore
// is finished whole, nothing of it left.
TEST_F(RestoreJournalTest, ACoversFolderReplacedByALinkAfterAStopWaitsForTheFolderToComeBack) {
  const fs::path elsewhere = env_.path("elsewhere");
  struct Case {
    const char* what;
    State state;
    std::vector<Step> made;
    fs::path movedTo;  // where the user moved the covers folder
    std::string link;  // the link put at its name
    bool restored;     // the side it ends with
    bool waits = true;  // false: the folder holds the restore's mark and was only renamed in its
                        // folder, so the link leads to the restore's own folder, settled at once
  } cases[] = {
      {"committed, nothing in place; moved beside", State::kCommitted, {}, lib_ / "cat_covers moved", "cat_covers moved",
       true},
      {"committed, the catalog in place; moved to another folder", State::kCommitted, {Step::kPlaceCatalog},
       elsewhere / "covers", elsewhere.string() + "/covers", true},
      {"committed, both in place; renamed beside", State::kCommitted, {Step::kPlaceCatalog, Step::kExchangeCovers},
       lib_ / "cat_covers moved", "cat_covers moved", true, false},
      {"rolling back, both in place; moved to another folder", State::kRollingBack,
       {Step::kPlaceCatalog, Step::kExchangeCovers}, elsewhere / "covers", elsewhere.string() + "/covers", false},
  };
  for (const Case& c : cases) {
    fs::remove_all(lib_);
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    MakeScene(false);
    if (HasFatalFailure()) return;
    for (const Step step : c.made) Make(step);
    plan_.state = c.state;
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan_), 0) << c.what;
    fs::rename(covers_, c.movedTo);
    fs::create_directory_symlink(c.link, covers_);
    const auto before = Snapshot(env_.root());
    const vlmimg::RecoveryResult r = vlmimg::RecoverRestore(catalog_.string());
    if (!c.waits) {
      EXPECT_EQ(r.outcome, RestoreRecovery::kSettled) << c.what;
      EXPECT_EQ(ReadFile(catalog_), "RESTORED CATALOG") << c.what;
      std::map<std::string, std::string> covers;
      for (const auto& [name, bytes] : restored_) {
        if (name.rfind("cat_covers/", 0) == 0) covers[name.substr(11)] = bytes;
      }
      EXPECT_EQ(vlmtest::FolderTree(c.movedTo), covers) << c.what;
      EXPECT_EQ(Hidden(env_.root()), std::vector<std::string>{}) << c.what;
      continue;
    }
    EXPECT_EQ(r.outcome, RestoreRecovery::kFailed) << c.what;
    EXPECT_TRUE(r.Unsettled()) << c.what;
    EXPECT_EQ(r.cause, vlmimg::RestoreCause::kCoversFolderReplaced) << c.what;
    EXPECT_EQ(r.coversLink, covers_.string()) << c.what;
    EXPECT_EQ(r.coversLed, "cat_covers") << c.what;
    EXPECT_EQ(Snapshot(env_.root()), before) << c.what << ": nothing changed";
    // The remedy said: the link goes, and the folder comes back to its name.
    fs::remove(covers_);
    fs::rename(c.movedTo, covers_);
    const vlmimg::RecoveryResult after = vlmimg::RecoverRestore(catalog_.string());
    EXPECT_EQ(after.outcome, RestoreRecovery::kSettled) << c.what;
    EXPECT_EQ(after.blocking, "") << c.what;
    EXPECT_EQ(vlmtest::FolderTree(lib_), c.restored ? restored_ : old_) << c.what;
    EXPECT_EQ(Hidden(env_.root()), std::vector<std::string>{}) << c.what << ": what the restore made stays";
  }
}

// Another user who may write the catalog's folder (a shared folder, or a sticky one open to all)
// has a file at a name a stopped restore's journal goes through or leaves over: the journal's
// versions, the working names of the catalogs and of the covers folders, the mark in the covers
// folder (shared alike). It is no file of the restore's: never read, moved or removed, and the
// settle is made around it, as the catalog's owner, to one whole side with its covers, nothing of
// the restore's left.
TEST_F(RestoreJournalTest, AnotherUsersFileAtAnyNameOfTheRestoresIsPassedBy) {
  if (::geteuid() != 0) GTEST_SKIP() << "the test acts as two other users, which takes root";
  constexpr uid_t kOwner = 65534, kOther = 4242;
  ASSERT_EQ(::chmod(env_.root().c_str(), 0755), 0);
  const vlmtest::PassableForNobody passable(env_.root());
  const RestoreJournal plan = vlmimg::PlanRestore(catalog_.string(), covers_.string() + "/", "t0k3n");
  const std::string journal = JournalPath();
  enum class Scene {
    kCommitted,         // committed, the restored catalog in place
    kCommittedNoKept,   // ...and the old catalog's second name gone
    kPreparedNoFolder,  // prepared, no new covers folder made yet
    kDoneMarkGone,      // done, both in place, the mark gone from the covers folder
  };
  struct Name {
    const char* what;
    std::string path;
    Scene scene;
  } names[] = {
      {"the journal's working name of the version before", journal + ".new", Scene::kCommitted},
      {"a version name of the restore's token", journal + ".t0k3n.new", Scene::kCommitted},
      {"the restored catalog's working name", plan.newCatalog, Scene::kCommitted},
      {"the old catalog's second name", plan.oldCatalog, Scene::kCommittedNoKept},
      {"the new covers folder's working name", plan.newCovers, Scene::kPreparedNoFolder},
      {"the covers folder's spare working name", plan.oldCovers, Scene::kCommitted},
      {"the mark in the covers folder", (covers_ / vlmimg::RestoreMarkName("t0k3n")).string(), Scene::kDoneMarkGone},
  };
  for (const Name& name : names) {
    for (const bool sticky : {false, true}) {
      for (const mode_t mode : {mode_t{0600}, mode_t{0644}}) {
        const std::string what = std::string(name.what) + (sticky ? ", a sticky folder" : ", a shared folder") +
                                 (mode == 0600 ? ", mode 600" : ", mode 644");
        fs::remove_all(lib_);
        MakeScene(false);
        if (HasFatalFailure()) return;
        bool restoredSide = true;
        switch (name.scene) {
          case Scene::kCommitted:
          case Scene::kCommittedNoKept:
            Make(Step::kPlaceCatalog);
            if (name.scene == Scene::kCommittedNoKept) fs::remove(plan_.oldCatalog);
            plan_.state = State::kCommitted;
            break;
          case Scene::kPreparedNoFolder:
            fs::remove_all(plan_.newCovers);
            restoredSide = false;
            break;
          case Scene::kDoneMarkGone:
            Make(Step::kPlaceCatalog);
            Make(Step::kExchangeCovers);
            Make(Step::kDropMark);
            plan_.state = State::kDone;
            break;
        }
        if (plan_.state != State::kPrepared) {
          ASSERT_EQ(vlmimg::WriteRestoreJournal(plan_), 0);
        }
        for (const auto& entry : fs::recursive_directory_iterator(lib_)) ::lchown(entry.path().c_str(), kOwner, kOwner);
        // A shared folder of root's; the user's covers folder in it open to all alike.
        ASSERT_EQ(::chown(lib_.c_str(), 0, 0), 0);
        for (const fs::path& folder : {lib_, covers_}) ASSERT_EQ(::chmod(folder.c_str(), sticky ? 01777 : 0777), 0);
        WriteFile(name.path, "another user's file");
        ASSERT_EQ(::chown(name.path.c_str(), kOther, kOther), 0);
        ASSERT_EQ(::chmod(name.path.c_str(), mode), 0);
        const int code = AsUser(kOwner, [&] {
          const vlmimg::RecoveryResult r = vlmimg::RecoverRestore(catalog_.string());
          if (r.Unsettled()) return 10 + static_cast<int>(r.outcome);
          return r.outcome == RestoreRecovery::kSettled && r.blocking.empty() ? 0 : 30;
        });
        if (code < 0) GTEST_SKIP() << "the user " << kOwner << " cannot act on " << lib_ << " here";
        EXPECT_EQ(code, 0) << what << ": 10 + the outcome (read-only), 30: leftovers";
        ASSERT_TRUE(fs::exists(name.path)) << what;
        EXPECT_EQ(ReadFile(name.path), "another user's file") << what;
        struct stat sb{};
        ASSERT_EQ(::lstat(name.path.c_str(), &sb), 0);
        EXPECT_EQ(sb.st_uid, kOther) << what;
        auto tree = vlmtest::FolderTree(lib_);
        tree.erase(fs::path(name.path).lexically_relative(lib_).string());
        EXPECT_EQ(tree, restoredSide ? restored_ : old_) << what;
      }
    }
  }
}

// The administrator restored a user's catalog (with sudo) and the restore was stopped part way: its
// journal and the files it made are root's, mode 0600, the user's catalog and covers folder the
// user's. The user cannot read them, so the user's open changes nothing, keeps the catalog from
// being written and says that the administrator must finish it; the administrator's next open
// does, to the restored side with its covers and nothing of the restore's left.
TEST_F(RestoreJournalTest, AStoppedRestoreOfTheAdministratorsIsLeftToTheAdministrator) {
  if (::geteuid() != 0) GTEST_SKIP() << "the test acts as root and as the user nobody, which takes root";
  constexpr uid_t kUser = vlmtest::kNobody;
  ASSERT_EQ(::chmod(env_.root().c_str(), 0755), 0);
  const vlmtest::PassableForNobody passable(env_.root());
  struct Case {
    const char* what;
    mode_t journalMode;
    bool catalogPlaced;  // the restored catalog (root's) had taken the catalog's name
  } cases[] = {
      {"its journal cannot be read", 0600, false},
      {"its journal cannot be read, the restored catalog in place", 0600, true},
      {"its journal can be read, its restored catalog cannot", 0644, false},
  };
  for (const Case& c : cases) {
    fs::remove_all(lib_);
    MakeScene(false);
    if (HasFatalFailure()) return;
    if (c.catalogPlaced) Make(Step::kPlaceCatalog);
    // The old catalog and covers folder were the user's when the restore began (as its plan
    // found them); what the restore made is root's.
    plan_.oldCatalogOwner = plan_.oldCoversOwner = kUser;
    plan_.state = State::kCommitted;
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan_), 0) << c.what;
    for (const auto& entry : fs::recursive_directory_iterator(lib_)) ::lchown(entry.path().c_str(), kUser, kUser);
    ASSERT_EQ(::chown(lib_.c_str(), kUser, kUser), 0);
    const std::string restoredCatalog = c.catalogPlaced ? plan_.catalog : plan_.newCatalog;
    for (const std::string& roots : {JournalPath(), restoredCatalog, plan_.newCovers}) {
      ASSERT_EQ(::lchown(roots.c_str(), 0, 0), 0) << roots;
    }
    for (const auto& entry : fs::recursive_directory_iterator(plan_.newCovers)) ::lchown(entry.path().c_str(), 0, 0);
    ASSERT_EQ(::chmod(JournalPath().c_str(), c.journalMode), 0);
    ASSERT_EQ(::chmod(restoredCatalog.c_str(), 0600), 0);
    const auto before = Snapshot(lib_);
    const std::string blocking = c.journalMode == 0600 ? JournalPath() : restoredCatalog;
    const int code = AsUser(kUser, [&] {
      const vlmimg::RecoveryResult r = vlmimg::RecoverRestore(catalog_.string());
      if (r.outcome != RestoreRecovery::kFailed || !r.Unsettled()) return 10 + static_cast<int>(r.outcome);
      if (r.cause != vlmimg::RestoreCause::kNeedsAdministrator) return 20 + static_cast<int>(r.cause);
      if (r.blocking != blocking) return 30;
      const vlmimg::RecoveryResult kept = vlmimg::UnsettledRestoreOf(catalog_.string());
      return kept.cause == vlmimg::RestoreCause::kNeedsAdministrator ? 0 : 40;
    });
    if (code < 0) GTEST_SKIP() << "the user " << kUser << " cannot act on " << lib_ << " here";
    EXPECT_EQ(code, 0) << c.what << ": 10 + the outcome (none unsettled), 20 + the cause, 30: another file named, "
                       << "40: not kept as the catalog's unsettled restore";
    EXPECT_EQ(Snapshot(lib_), before) << c.what << ": nothing changed";
    // The remedy said: the administrator opens the catalog once.
    const vlmimg::RecoveryResult r = vlmimg::RecoverRestore(catalog_.string());
    EXPECT_EQ(r.outcome, RestoreRecovery::kSettled) << c.what;
    EXPECT_EQ(r.blocking, "") << c.what;
    EXPECT_EQ(vlmtest::FolderTree(lib_), restored_) << c.what;
  }
}

// Each cause that keeps a stopped restore's catalog read-only comes with a remedy; followed, it
// ends with one whole side, its own covers, and nothing of the restore's left.
TEST_F(RestoreJournalTest, EveryReadOnlyCauseEndsWithOneWholeSideOnceItsRemedyIsFollowed) {
  const fs::path top = env_.path("top"), lib = top / "lib", art = top / "art";
  const std::map<std::string, std::string> restoredLib{{"cat.tkb", "RESTORED CATALOG"},
                                                      {"cat_covers", "<link to ../art/covers>"}};
  const std::map<std::string, std::string> restoredArt{{"covers", "<folder>"}, {"covers/new.jpg", "new cover"}};
  struct Case {
    const char* what;
    vlmimg::RestoreCause cause;
    std::function<bool()> start;  // false: the cause cannot be made here
    std::function<void()> remedy;
  };
  std::unique_ptr<vlmtest::SaveFault> disk;
  auto linked = [&] {
    WriteFile(lib / "cat.tkb", "OLD CATALOG");
    WriteFile(art / "covers" / "old.jpg", "old cover");
    CommitThroughALink(lib);
    Make(Step::kPlaceCatalog);
  };
  const Case cases[] = {
      {"the disk is full: the journal cannot be marked", vlmimg::RestoreCause::kCannotWrite,
       [&] {
         disk = std::make_unique<vlmtest::SaveFault>(vlmtest::SaveFault::Kind::kFullDisk, top);
         if (!disk->Usable()) return false;
         linked();
         disk->Start(lib / "cat.tkb");
         return true;
       },
       [&] { disk->End(); }},
      {"the covers folder's disk is not connected", vlmimg::RestoreCause::kCoversUnreachable,
       [&] {
         linked();
         fs::rename(art, env_.path("unplugged"));
         return true;
       },
       [&] { fs::rename(env_.path("unplugged"), art); }},
      {"the covers link leads elsewhere", vlmimg::RestoreCause::kCoversLinkChanged,
       [&] {
         linked();
         fs::create_directories(art / "elsewhere");
         fs::remove(lib / "cat_covers");
         fs::create_directory_symlink("../art/elsewhere", lib / "cat_covers");
         return true;
       },
       [&] {
         fs::remove(lib / "cat_covers");
         fs::remove(art / "elsewhere");
         fs::create_directory_symlink("../art/covers", lib / "cat_covers");
       }},
  };
  for (const Case& c : cases) {
    disk.reset();
    fs::remove_all(top);
    fs::remove_all(env_.path("unplugged"));
    if (!c.start()) {
      std::printf("skipped: %s (it cannot be made here)\n", c.what);
      continue;
    }
    if (HasFatalFailure()) return;
    vlmtest::LogCapture log("vlm.img", false);
    const vlmimg::RecoveryResult r = vlmimg::RecoverRestore((lib / "cat.tkb").string());
    EXPECT_EQ(r.outcome, RestoreRecovery::kFailed) << c.what;
    EXPECT_EQ(r.cause, c.cause) << c.what;
    EXPECT_EQ(vlmimg::UnsettledRestoreOf((lib / "cat.tkb").string()).cause, c.cause) << c.what;
    // Met at every lock of the catalog while the cause lasts: not settled again, nor said again; at
    // most the journal's mark is tried again (its folders synced, a file made, its write, its
    // removal).
    const auto said = log.lines();
    vlmtest::WriteFault::Count(true);
    for (int lock = 0; lock < 3; ++lock) EXPECT_TRUE(vlmimg::RecoverRestore((lib / "cat.tkb").string()).Unsettled());
    EXPECT_LE(vlmtest::WriteFault::Seen(), c.cause == vlmimg::RestoreCause::kCannotWrite ? 3 * 5 : 0)
        << c.what << ": settled again while nothing changed";
    vlmtest::WriteFault::Off();
    EXPECT_EQ(log.lines(), said) << c.what;
    c.remedy();
    const vlmimg::RecoveryResult after = vlmimg::RecoverRestore((lib / "cat.tkb").string());
    EXPECT_EQ(after.outcome, RestoreRecovery::kSettled) << c.what;
    EXPECT_EQ(after.blocking, "") << c.what;
    EXPECT_EQ(vlmimg::UnsettledRestoreOf((lib / "cat.tkb").string()).outcome, RestoreRecovery::kNothing) << c.what;
    EXPECT_EQ(Snapshot(lib), restoredLib) << c.what;
    EXPECT_EQ(vlmtest::FolderTree(art), restoredArt) << c.what;
  }
}

// Where no unnamed file can be named (no /proc, as in a chroot or a small container), the first
// version of a journal is written under a name of its own and linked; a process killed at any call
// of that leaves nothing that the next restore does not sweep away.
TEST_F(RestoreJournalTest, WithoutProcAJournalIsStillWrittenAndAKilledOneLeavesNothing) {
  ASSERT_TRUE(vlmtest::WriteFault::Active());
  if (::geteuid() != 0) GTEST_SKIP() << "taking /proc away takes root";
  fs::create_directories(lib_);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::umount2("/proc", MNT_DETACH) != 0)
      ::_exit(77);
    if (::access("/proc/self/fd", F_OK) == 0) ::_exit(77);
    KillAtEachCallOfAFirstVersion();
    ::_exit(HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "/proc cannot be taken away here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failures are above";
}

// A journal of the version before, whose working names kept only the first bytes of a name and
// no hash of it, is settled with those names.
TEST_F(RestoreJournalTest, AJournalOfTheVersionBeforeIsSettledWithItsOwnNames) {
  fs::create_directories(lib_);
  WriteFile(catalog_, "OLD CATALOG");
  WriteFile(covers_ / "old.jpg", "old cover");
  plan_ = vlmimg::PlanRestore(catalog_.string(), covers_.string(), "t0k3n");
  plan_.legacyNames = true;
  plan_.newCatalog = plat::WorkingFilePath(plan_.catalog, ".t0k3n.catalog");
  plan_.oldCatalog = plat::WorkingFilePath(plan_.catalog, ".t0k3n.catalog-old");
  plan_.newCovers = plat::WorkingFilePath(plan_.covers, ".t0k3n.covers");
  plan_.oldCovers = plat::WorkingFilePath(plan_.covers, ".t0k3n.covers-old");
  CommitPlan();
  if (HasFatalFailure()) return;
  ASSERT_EQ(ReadFile(JournalPath()).rfind("velmorin catalog restore journal 2", 0), 0u);
  Make(Step::kPlaceCatalog);
  EXPECT_EQ(vlmimg::RecoverRestore(catalog_.string()).outcome, RestoreRecovery::kSettled);
  const std::map<std::string, std::string> restored{
      {"cat.tkb", "RESTORED CATALOG"}, {"cat_covers", "<folder>"}, {"cat_covers/new.jpg", "new cover"}};
  EXPECT_EQ(vlmtest::FolderTree(lib_), restored);
}

// The order of a settle's calls, as WriteFault::Record gives them: every mark of the journal (a
// version renamed or linked to its name) comes after a sync of each folder whose entries a step
// since the mark before changed (a rename, a link, a folder made), each on its own disk; "" when it
// does, else the first mark that comes too early and what it misses.
std::string MarkBeforeItsFolders(const std::vector<std::string>& calls, const std::string& journal) {
  auto canonical = [](const std::string& path) {
    std::error_code error;
    const fs::path c = fs::weakly_canonical(path, error);
    return error ? path : c.string();
  };
  const std::string journalPath = canonical(journal);
  std::map<std::string, std::size_t> changed;  // a folder, and the call that last changed it
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::size_t space = calls[i].find(' ');
    const std::string call = calls[i].substr(0, space), path = canonical(calls[i].substr(space + 1));
    const bool names = call.rfind("rename", 0) == 0 || call.rfind("link", 0) == 0;
    if (names && path == journalPath) {
      if (!changed.empty()) {
        std::string missing;
        for (const auto& [folder, at] : changed) missing += " " + folder + " (changed at call " + std::to_string(at) + ")";
        return "the mark at call " + std::to_string(i) + " comes before a sync of" + missing;
      }
    } else if (names || call.rfind("mkdir", 0) == 0) {
      if (path.rfind(journalPath + ".", 0) != 0) changed[fs::path(path).parent_path().string()] = i;
    } else if (call == "fsync" || call == "fdatasync") {
      changed.erase(path);
    } else if (call == "syncfs") {
      struct stat synced{};
      if (::stat(path.c_str(), &synced) != 0) continue;
      for (auto it = changed.begin(); it != changed.end();) {
        struct stat sb{};
        it = ::stat(it->first.c_str(), &sb) == 0 && sb.st_dev == synced.st_dev ? changed.erase(it) : std::next(it);
      }
    }
  }
  return {};
}

// The covers folder a link leads to, in a folder of its own (which may be a disk of its own): a
// settle writes each mark of its journal only once the folders its steps changed (the catalog's and
// the covers folder's) are on the disk, so that a power cut after a mark never finds the mark
// without its steps.
TEST_F(RestoreJournalTest, AMarkIsWrittenOnlyOnceTheFoldersItsStepsChangedAreOnTheDisk) {
  ASSERT_TRUE(vlmtest::WriteFault::Active());
  const fs::path top = env_.path("top"), lib = top / "lib";
  struct Case {
    const char* what;
    State state;
    std::vector<Step> made;
  } cases[] = {
      {"committed, nothing in place", State::kCommitted, {}},
      {"committed, the catalog in place", State::kCommitted, {Step::kPlaceCatalog}},
      {"rolling back, both in place", State::kRollingBack, {Step::kPlaceCatalog, Step::kExchangeCovers}},
  };
  for (const Case& c : cases) {
    fs::remove_all(top);
    StopThroughALink(lib, c.state, c.made);
    if (HasFatalFailure()) return;
    vlmtest::WriteFault::Record();
    const vlmimg::RecoveryResult r = vlmimg::RecoverRestore((lib / "cat.tkb").string());
    const std::vector<std::string> calls = vlmtest::WriteFault::Recorded();
    vlmtest::WriteFault::Off();
    EXPECT_EQ(r.outcome, RestoreRecovery::kSettled) << c.what;
    ASSERT_FALSE(calls.empty()) << c.what;
    EXPECT_EQ(MarkBeforeItsFolders(calls, JournalPathOf(lib)), "") << c.what;
  }
}

// A new restore's first journal version sweeps away what killed restores left of theirs, and the
// open that finds no journal (or settles one) does too; neither touches a file of the user's whose
// name merely begins with the journal's.
TEST_F(RestoreJournalTest, OnlyTheVersionNamesARestoreMakesAreSwept) {
  struct Case {
    const char* name;  // after the journal's name
    bool swept;
  } cases[] = {
      {".t0k3n.Ab12Cd", true},  {".new", true},         {".keep.1", false},       {".2026-12-18.bak", false},
      {".t0k3n.Ab12Cd.x", false}, {".T0K3N.Ab12Cd", false}, {".t0k3n.Ab12C", false}, {".t0k3n.Ab-2Cd", false},
  };
  enum class By { kFirstVersion, kOpen };
  int folder = 0;
  for (const By by : {By::kFirstVersion, By::kOpen}) {
    const fs::path lib = env_.path("sweep" + std::to_string(folder++));
    fs::create_directories(lib);
    const std::string journal = JournalPathOf(lib);
    for (const Case& c : cases) WriteFile(journal + c.name, "a file");
    if (by == By::kFirstVersion) {
      ASSERT_EQ(vlmimg::WriteRestoreJournal(vlmimg::PlanRestore((lib / "cat.tkb").string(), {}, "n3xt")), 0);
    } else {
      EXPECT_EQ(vlmimg::RecoverRestore((lib / "cat.tkb").string()).outcome, RestoreRecovery::kNothing);
    }
    for (const Case& c : cases) {
      EXPECT_EQ(fs::exists(journal + c.name), !c.swept)
          << c.name << (by == By::kFirstVersion ? " at a new restore's first version" : " at an open");
    }
  }
}

// A covers folder the journal says was there, and that is not found, with nothing of the restore's
// beside it: its disk is away (its mount point left empty, or not even that), or it is gone. The
// journal stays for as long as it may come back: a restore between its steps keeps the catalog
// from being written, saying the folder cannot be reached; one never committed or through lets it
// be written meanwhile. Connected again, each ends whole with nothing of the restore's hidden.
TEST_F(RestoreJournalTest, ACoversFolderTheJournalNamesThatIsNotFoundIsUnreachableAndItsJournalStays) {
  const fs::path top = env_.path("top"), lib = top / "lib", art = top / "art", away = env_.path("away");
  struct Case {
    const char* what;
    State state;
    std::vector<Step> made;
    bool mountPointLeft;  // the folder the disk is mounted on stays, empty
    bool restored;        // the side it ends with
  } cases[] = {
      {"prepared, its folder made; the mount point left", State::kPrepared, {}, true, false},
      {"prepared, its folder made; nothing left", State::kPrepared, {}, false, false},
      {"committed, the catalog in place; the mount point left", State::kCommitted, {Step::kPlaceCatalog}, true, true},
      {"committed, nothing in place; nothing left", State::kCommitted, {}, false, true},
      {"done, nothing cleared; the mount point left", State::kDone, {Step::kPlaceCatalog, Step::kExchangeCovers}, true,
       true},
  };
  for (const Case& c : cases) {
    fs::remove_all(top);
    fs::remove_all(away);
    StopThroughALink(lib, c.state, c.made);
    if (HasFatalFailure()) return;
    fs::rename(art, away);
    if (c.mountPointLeft) fs::create_directory(art);
    const vlmimg::RecoveryResult r = vlmimg::RecoverRestore((lib / "cat.tkb").string());
    EXPECT_TRUE(fs::exists(JournalPathOf(lib))) << c.what << ": the journal stays while the disk may come back";
    if (c.state == State::kCommitted) {
      EXPECT_EQ(r.outcome, RestoreRecovery::kFailed) << c.what;
      EXPECT_EQ(r.cause, vlmimg::RestoreCause::kCoversUnreachable) << c.what;
    } else {
      EXPECT_FALSE(r.Unsettled()) << c.what << ": nothing of the user's is between two sides";
    }
    // The disk connected again.
    fs::remove_all(art);
    fs::rename(away, art);
    EXPECT_EQ(vlmimg::RecoverRestore((lib / "cat.tkb").string()).outcome, RestoreRecovery::kSettled) << c.what;
    EXPECT_FALSE(fs::exists(JournalPathOf(lib))) << c.what;
    EXPECT_EQ(ReadFile(lib / "cat.tkb"), c.restored ? "RESTORED CATALOG" : "OLD CATALOG") << c.what;
    const std::map<std::string, std::string> covers{{c.restored ? "new.jpg" : "old.jpg", c.restored ? "new cover" : "old cover"}};
    EXPECT_EQ(vlmtest::FolderTree(art / "covers"), covers) << c.what;
    EXPECT_EQ(Hidden(top), std::vector<std::string>{}) << c.what << ": what the restore made stays hidden";
  }
}

// A journal whose covers link text names a folder that holds nothing of its restore's (a journal
// carried with a library from elsewhere, or made by hand) never acts on that folder: its mode and
// the folders beside it stay as they are. One whose link now leads to the folder holding its mark
// (the folder renamed and the link pointed to it) is settled there, the mark gone.
TEST_F(RestoreJournalTest, AJournalActsOnlyOnAFolderHoldingItsMarkWhateverItsLinkSaid) {
  const fs::path top = env_.path("top"), lib = top / "lib", music = top / "Music", art = top / "art";
  fs::remove_all(top);
  WriteFile(lib / "cat.tkb", "OLD CATALOG");
  WriteFile(music / "song.jpg", "the user's");
  fs::create_directories(art / "covers");
  ASSERT_EQ(::chmod(music.c_str(), 0755), 0);
  fs::create_directory_symlink("../Music", lib / "cat_covers");
  plan_ = vlmimg::PlanRestore((lib / "cat.tkb").string(), (lib / "cat_covers").string(), "t0k3n");
  fs::remove(lib / "cat_covers");
  fs::create_directory_symlink("../art/covers", lib / "cat_covers");
  // What a restore would have left beside the folder, had it worked there: a folder of the user's
  // at that name now, with no mark in it.
  WriteFile(fs::path(plan_.oldCovers) / "kept.jpg", "the user's too");
  WriteFile(plan_.newCatalog, "RESTORED CATALOG");
  plan_.newCatalogPrint = Print(plan_.newCatalog);
  plan_.oldCatalogPrint = Print(plan_.catalog);
  plan_.swapsCovers = plan_.oldCoversPresent = true;
  plan_.state = State::kDone;
  plan_.unprotected = true;
  plan_.coversMode = 0555;
  ASSERT_EQ(vlmimg::WriteRestoreJournal(plan_), 0);
  const auto before = Snapshot(music.parent_path() / "Music");
  EXPECT_EQ(vlmimg::RecoverRestore((lib / "cat.tkb").string()).outcome, RestoreRecovery::kSettled);
  struct stat sb{};
  ASSERT_EQ(::stat(music.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 07777, 0755u) << "the user's folder keeps its mode";
  EXPECT_EQ(Snapshot(music), before);
  EXPECT_EQ(ReadFile(fs::path(plan_.oldCovers) / "kept.jpg"), "the user's too");
  EXPECT_FALSE(fs::exists(plan_.newCatalog));
  EXPECT_FALSE(fs::exists(JournalPathOf(lib)));

  // The covers folder renamed after a stop, the link pointed to it: the mark leaves it.
  fs::remove_all(top);
  WriteFile(lib / "cat.tkb", "OLD CATALOG");
  WriteFile(art / "covers" / "old.jpg", "old cover");
  CommitThroughALink(lib);
  if (HasFatalFailure()) return;
  Make(Step::kPlaceCatalog);
  Make(Step::kExchangeCovers);
  plan_.state = State::kDone;
  ASSERT_EQ(vlmimg::WriteRestoreJournal(plan_), 0);
  fs::rename(art / "covers", art / "renamed");
  fs::remove(lib / "cat_covers");
  fs::create_directory_symlink("../art/renamed", lib / "cat_covers");
  EXPECT_EQ(vlmimg::RecoverRestore((lib / "cat.tkb").string()).outcome, RestoreRecovery::kSettled);
  const std::map<std::string, std::string> restored{{"new.jpg", "new cover"}};
  EXPECT_EQ(vlmtest::FolderTree(art / "renamed"), restored) << "the mark leaves the folder";
  EXPECT_EQ(Hidden(top), std::vector<std::string>{});
}

}  // namespace
