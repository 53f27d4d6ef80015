// The journal of a catalog restore: a restore stopped at each point between its steps (or while an
// undo ran) is settled to the old catalog with its covers or the restored one with its covers, and
// nothing of its working files stays; journals cut short, foreign or in folders that cannot be
// written; the names it works with.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vlmimg/restore_journal.h"
#include "vlmtest/folder_tree.h"
#include "vlmtest/temp_env.h"

namespace {

namespace fs = std::filesystem;
using vlmimg::RestoreJournal;
using vlmimg::RestoreRecovery;
using State = RestoreJournal::State;
using vlmtest::ReadFile;
using vlmtest::WriteFile;

vlmimg::FileIdentity Identity(const std::string& path) {
  vlmimg::FileIdentity id;
  EXPECT_EQ(vlmimg::IdentityOf(path, &id), 0) << path;
  return id;
}

// What a restore does between writing its journal and removing it, one step at a time.
enum class Step {
  kPlaceCatalog,     // the restored catalog takes the catalog's name
  kExchangeCovers,   // the new covers folder and the old one change names in one step
  kCoversAside,      // where they cannot: the old folder goes aside first...
  kNewCoversIn,      // ...then the new one takes its name
  kDropKeptCatalog,  // the sweep at the end: the old catalog's second name goes
  kDropOldCovers,    // ...and the old covers folder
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
    fs::create_directories(plan_.newCovers);
    WriteFile(fs::path(plan_.newCovers) / "new.jpg", "new cover");
    if (!fresh) {
      fs::create_hard_link(covers_ / "notes.txt", fs::path(plan_.newCovers) / "notes.txt");
      fs::create_hard_link(catalog_, plan_.oldCatalog);
    }
    plan_.newCatalogId = Identity(plan_.newCatalog);
    plan_.oldCatalogId = Identity(plan_.catalog);
    plan_.oldCatalogKeptId = Identity(plan_.oldCatalog);
    plan_.newCoversId = Identity(plan_.newCovers);
    plan_.oldCoversId = Identity(plan_.covers);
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
      case Step::kPutCatalogBack: return rename(plan_.oldCatalog, plan_.catalog);
    }
  }

  const fs::path lib_ = env_.path("lib");
  const fs::path catalog_ = lib_ / "cat.tkb";
  const fs::path covers_ = lib_ / "cat_covers";
  RestoreJournal plan_;
  std::map<std::string, std::string> old_, restored_;
};

TEST_F(RestoreJournalTest, ARestoreStoppedAtAnyPointIsSettledToOneWholeSideAndLeavesNothingBehind) {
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
      {"committed: stopped while sweeping", State::kCommitted,
       {Step::kPlaceCatalog, Step::kExchangeCovers, Step::kDropKeptCatalog}, true},
      {"committed: stopped while sweeping the old covers", State::kCommitted,
       {Step::kPlaceCatalog, Step::kExchangeCovers, Step::kDropOldCovers}, true},
      {"committed: an undo began whose mark never reached the disk", State::kCommitted,
       {Step::kPlaceCatalog, Step::kExchangeCovers, Step::kPutCatalogBack}, false},
      {"rolling back: both in place", State::kRollingBack, {Step::kPlaceCatalog, Step::kExchangeCovers}, false},
      {"rolling back: the catalog back already", State::kRollingBack,
       {Step::kPlaceCatalog, Step::kExchangeCovers, Step::kPutCatalogBack}, false},
      {"rolling back: the old covers aside", State::kRollingBack, {Step::kPlaceCatalog, Step::kCoversAside}, false},
      {"rolling back: nothing in place", State::kRollingBack, {}, false},
      {"committed onto nothing: the catalog in place", State::kCommitted, {Step::kPlaceCatalog}, true, true},
      {"committed onto nothing: both in place", State::kCommitted, {Step::kPlaceCatalog, Step::kNewCoversIn}, true, true},
      {"rolling back onto nothing: both in place", State::kRollingBack, {Step::kPlaceCatalog, Step::kNewCoversIn},
       false, true},
  };
  for (const Case& c : cases) {
    fs::remove_all(lib_);
    MakeScene(c.fresh);
    if (HasFatalFailure()) return;
    for (const Step step : c.made) Make(step);
    if (HasFatalFailure()) return;
    if (c.state != State::kPrepared) {
      plan_.state = c.state;
      ASSERT_EQ(vlmimg::WriteRestoreJournal(plan_), 0) << c.what;
    }
    int error = -1;
    EXPECT_EQ(vlmimg::RecoverRestore(catalog_.string(), &error), RestoreRecovery::kSettled) << c.what;
    EXPECT_EQ(error, 0) << c.what;
    EXPECT_EQ(vlmtest::FolderTree(lib_), c.restored ? restored_ : old_) << c.what;
    EXPECT_EQ(vlmimg::RecoverRestore(catalog_.string()), RestoreRecovery::kNothing) << c.what << ": settled once";
  }
}

// The first version of a journal is written in its place; cut short there, no working file existed
// yet, and only the journal goes.
TEST_F(RestoreJournalTest, AJournalCutShortAsItWasFirstWrittenIsRemovedAlone) {
  MakeScene(false);
  const std::string journal = vlmimg::RestoreJournalPath(catalog_.string());
  const std::string whole = ReadFile(journal);
  fs::remove(plan_.newCatalog);
  fs::remove(plan_.oldCatalog);
  fs::remove_all(plan_.newCovers);
  for (const std::size_t length : {std::size_t{0}, std::size_t{7}, whole.size() / 2, whole.size() - 1}) {
    WriteFile(journal, whole.substr(0, length));
    EXPECT_EQ(vlmimg::RecoverRestore(catalog_.string()), RestoreRecovery::kSettled) << length;
    EXPECT_EQ(vlmtest::FolderTree(lib_), old_) << length;
  }
}

// A journal that is not one of this version's, or that names a catalog of another folder (the
// folder was moved since), is left as it is, and so is everything it names.
TEST_F(RestoreJournalTest, AJournalOfAnotherKindOrFolderIsLeftAlone) {
  MakeScene(false);
  Make(Step::kPlaceCatalog);
  plan_.state = State::kCommitted;
  ASSERT_EQ(vlmimg::WriteRestoreJournal(plan_), 0);
  const std::string journal = vlmimg::RestoreJournalPath(catalog_.string());
  const std::string bytes = ReadFile(journal);

  const fs::path moved = env_.path("moved");
  fs::create_directories(moved);
  fs::copy(lib_, moved, fs::copy_options::recursive);
  const auto movedBefore = vlmtest::FolderTree(moved);
  EXPECT_EQ(vlmimg::RecoverRestore((moved / "cat.tkb").string()), RestoreRecovery::kLeftAlone);
  EXPECT_EQ(vlmtest::FolderTree(moved), movedBefore) << "a journal of a moved folder";

  std::string foreign = bytes;
  foreign.replace(foreign.find("old-covers-id"), 13, "unknown-field");
  WriteFile(journal, foreign);
  const auto before = vlmtest::FolderTree(lib_);
  EXPECT_EQ(vlmimg::RecoverRestore(catalog_.string()), RestoreRecovery::kLeftAlone);
  WriteFile(journal, "some other program's file");
  EXPECT_EQ(vlmimg::RecoverRestore(catalog_.string()), RestoreRecovery::kLeftAlone);
  WriteFile(journal, foreign);
  EXPECT_EQ(vlmtest::FolderTree(lib_), before);

  WriteFile(journal, bytes);
  EXPECT_EQ(vlmimg::RecoverRestore(catalog_.string()), RestoreRecovery::kSettled);
  EXPECT_EQ(vlmtest::FolderTree(lib_), restored_);
}

// Where the folders cannot be written (a read-only file system), nothing is changed and the
// journal stays; once they can, it is settled.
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
  int error = 0;
  EXPECT_EQ(vlmimg::RecoverRestore(catalog_.string(), &error), RestoreRecovery::kLeftAlone);
  EXPECT_EQ(error, mounted ? EROFS : EACCES);
  EXPECT_EQ(vlmtest::FolderTree(lib_), before);
  ASSERT_TRUE(protect(false));
  EXPECT_EQ(vlmimg::RecoverRestore(catalog_.string()), RestoreRecovery::kSettled);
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
  EXPECT_EQ(lib_ / fromHere, fs::path(vlmimg::RestoreJournalPath(absolute)));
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

}  // namespace
