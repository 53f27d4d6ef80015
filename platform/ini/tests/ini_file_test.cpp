// Profile files: what a hand-edited file reads as, that writing a key keeps every other byte,
// that saving is atomic and refuses what it must not replace, and the regular-file reader's
// refusals (FIFOs, folders, oversized files) that keep a scan from hanging or filling memory.
// Replacing a file whole: the mode it gets, and that the process's umask is only ever read.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "plat/ini/ini_file.h"
#include "plat/ini/regular_file.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/umask_watch.h"

namespace {

namespace fs = std::filesystem;
using plat::RegularFileResult;
using plat::ini::IniFile;

// Parse() meets each kind of line here: a comment ahead of the first section, blanks around a name
// and value, an empty line, quotes, and a line without '=' that is kept but is no entry. Every
// line, the last one too, ends in \r\n, so Text() can give back exactly these bytes.
const char kHandEdited[] =
    "; written by hand\r\n"
    "[ScanOptions]\r\n"
    "  Exclude = 1  \r\n"
    "\r\n"
    "[Catalog A]\r\n"
    "ID=\"0a0b0c65\"\r\n"
    "# a comment inside a section\r\n"
    "not an entry\r\n"
    "Empty=\r\n";

TEST(IniFile, ReadsSectionsAndKeysIgnoringCaseWithValuesTrimmedAndUnquoted) {
  const IniFile file = IniFile::Parse(kHandEdited);
  struct Case {
    const char* what;
    const char* section;
    const char* key;
    // Get() answers nullopt for a missing key and an empty string for "Empty=", where nothing
    // follows the '='. A plain string could not tell the two apart.
    std::optional<std::string> value;
  } cases[] = {
      {"blanks around name and value", "ScanOptions", "Exclude", "1"},
      {"other letter case", "scanoptions", "EXCLUDE", "1"},
      {"quotes removed", "Catalog A", "ID", "0a0b0c65"},
      {"empty value is a value", "Catalog A", "Empty", ""},
      {"key of another section", "Catalog A", "Exclude", std::nullopt},
      {"comment is no key", "Catalog A", "# a comment inside a section", std::nullopt},
      {"missing section", "Nowhere", "ID", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(file.Get(c.section, c.key), c.value) << c.what;
  // Section names come back in file order with the file's own spelling, however a lookup spells
  // them.
  EXPECT_EQ(file.Sections(), (std::vector<std::string>{"ScanOptions", "Catalog A"}));
  EXPECT_EQ(file.Keys("Catalog A"), (std::vector<std::string>{"ID", "Empty"}));
}

TEST(IniFile, SettingAKeyChangesOnlyItsLineAndKeepsCommentsAndLineEnds) {
  IniFile file = IniFile::Parse(kHandEdited);
  // The lookup ignores case, but Set() rewrites the line from the name stored in the file, so the
  // result says "ID" and not the "id" passed here. The quotes go, since the new value is written
  // bare.
  file.Set("catalog a", "id", "00001234");
  std::string expected = kHandEdited;
  // 13 is the length of ID="0a0b0c65": two letters, the '=', two quotes and eight digits. The \r\n
  // after it stays in `expected`, as Text() adds the line end back to the rewritten line.
  expected.replace(expected.find("ID=\"0a0b0c65\""), 13, "ID=00001234");
  EXPECT_EQ(file.Text(), expected);
}

TEST(IniFile, NewKeysGoToTheEndOfTheirSectionAndNewSectionsToTheEnd) {
  IniFile file = IniFile::Parse("[A]\nx=1\n; trailing comment\n[B]\ny=2\n");
  file.Set("A", "z", "3");
  file.Set("C", "w", "4");
  EXPECT_EQ(file.Text(), "[A]\nx=1\nz=3\n; trailing comment\n[B]\ny=2\n[C]\nw=4\n");
  EXPECT_TRUE(file.Remove("b", "Y"));
  // The line before this one already removed the key, so false here means that nothing matched.
  EXPECT_FALSE(file.Remove("B", "y"));
  EXPECT_FALSE(file.Get("B", "y"));
}

TEST(IniFile, AByteOrderMarkAndAMissingLastLineEndSurviveARoundTrip) {
  // The mark has to be taken off before the lines are split. Left in place, the first line would
  // not begin with '[', no section would open, and k=v would belong to none.
  const IniFile file = IniFile::Parse("\xEF\xBB\xBF[S]\nk=v");
  EXPECT_EQ(file.Get("S", "k"), "v");
  // Text() puts a line end after each line it holds, so the last line gains a \n that the input
  // did not have. The mark is written back from its own flag.
  EXPECT_EQ(file.Text(), "\xEF\xBB\xBF[S]\nk=v\n");
}

class IniFileOnDisk : public vlmtest::IsolatedTest {
 protected:
  std::string Path(const char* name) const { return env_.path(name).string(); }
};

TEST_F(IniFileOnDisk, ProfileFunctionsWriteAndReadBackAndCreateTheFile) {
  const std::string path = Path("velmorin.ini");
  // The file does not exist yet. Load() answers kNotFound, which WriteProfileString takes as an
  // empty document, and the save then creates the file.
  ASSERT_TRUE(plat::ini::WriteProfileString(path, "ScanOptions", "ID", "00c0ffee"));
  ASSERT_TRUE(plat::ini::WriteProfileString(path, "ScanOptions", "Exclude", "0x10"));
  EXPECT_EQ(plat::ini::GetProfileString(path, "ScanOptions", "ID", "none"), "00c0ffee");
  EXPECT_EQ(plat::ini::GetProfileString(path, "ScanOptions", "Missing", "none"), "none");
  struct Case {
    const char* what;
    const char* text;
    // GetProfileInt takes a sign, then an optional 0x, then digits up to the first character that
    // is none. "12abc" gives 1, then 1*10+2 = 12, and stops at 'a'. "abc" stops at once and gives
    // 0, not the default of 99, because the key is there.
    int expected;
  } cases[] = {{"decimal", "42", 42}, {"negative", "-7", -7}, {"hexadecimal", "0x10", 16},
               {"leading number only", "12abc", 12}, {"no number", "abc", 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(plat::ini::WriteProfileString(path, "N", "v", c.text));
    EXPECT_EQ(plat::ini::GetProfileInt(path, "N", "v", 99), c.expected) << c.what;
  }
  EXPECT_EQ(plat::ini::GetProfileInt(path, "N", "missing", 99), 99);
  // A file that cannot be loaded leaves an empty document, so the key is missing and the default
  // is returned with no error.
  EXPECT_EQ(plat::ini::GetProfileInt(Path("absent.ini"), "N", "v", 5), 5);
}

TEST_F(IniFileOnDisk, SavingLeavesNoTemporaryFileAndKeepsTheFileMode) {
  const std::string path = Path("own/keep.ini");
  vlmtest::WriteFile(path, "[S]\nk=v\n");
  // 0640 differs both from the 0600 that mkostemp gives the temporary file and from the 0644
  // BeginReplace uses for a new one. Finding it after the save shows that the old file's mode was
  // copied.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(plat::ini::WriteProfileString(path, "S", "k", "w"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  int entries = 0;
  // The temporary file is made in the folder of its target, so one left behind would be counted
  // here; directory_iterator lists names that begin with a dot as well.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(env_.path("own"))) ++entries;
  EXPECT_EQ(vlmtest::ReadFile(path), "[S]\nk=w\n");
  EXPECT_EQ(entries, 1) << "only keep.ini may be left in the folder";
}

TEST_F(IniFileOnDisk, WritingThroughALinkReplacesTheTargetAndKeepsTheLink) {
  const std::string target = Path("real.ini");
  const std::string link = Path("link.ini");
  vlmtest::WriteFile(target, "[S]\nk=v\n");
  fs::create_symlink(target, link);
  // rename() onto a link replaces the link itself. BeginReplace therefore resolves the link first
  // and puts both the temporary file and the rename beside the real target.
  ASSERT_TRUE(plat::ini::WriteProfileString(link, "S", "k", "w"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(vlmtest::ReadFile(target), "[S]\nk=w\n");
}

TEST_F(IniFileOnDisk, WhatIsNoRegularFileOrTooLargeIsNeitherReadNorReplaced) {
  const std::string fifo = Path("fifo.ini");
  // Nothing ever opens this FIFO for writing, so a blocking open for reading would hang the test.
  // ReadInto opens with O_NONBLOCK and refuses the FIFO after fstat.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = Path("folder.ini");
  fs::create_directory(folder);
  const std::string large = Path("large.ini");
  // The two lines before the filler take 4 bytes each, so the file is 8 bytes over the cap. The
  // size check at the end of the test counts on the same 8.
  vlmtest::WriteFile(large, "[S]\nk=v\n" + std::string(plat::ini::kMaxIniFileSize, ';'));
  struct Case {
    const char* what;
    std::string path;
    RegularFileResult read;
  } cases[] = {{"FIFO (must not block)", fifo, RegularFileResult::kNotRegular},
               {"folder", folder, RegularFileResult::kNotRegular},
               {"over the size cap", large, RegularFileResult::kTooLarge}};
  for (const Case& c : cases) {
    IniFile file;
    EXPECT_EQ(file.Load(c.path), c.read) << c.what;
    EXPECT_TRUE(file.Sections().empty()) << c.what;
    int error = 0;
    // WriteProfileString stops at the failed load, before any save. Going on would replace the
    // file with a document that holds just the new key.
    EXPECT_FALSE(plat::ini::WriteProfileString(c.path, "S", "k", "w", &error)) << c.what;
    EXPECT_NE(error, 0) << c.what;
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(fs::file_size(large), 8 + plat::ini::kMaxIniFileSize);
}

TEST_F(IniFileOnDisk, ARegularFileIsReadWholeUpToTheCapAndADanglingLinkIsNotFound) {
  const std::string path = Path("notes.txt");
  vlmtest::WriteFile(path, "0123456789");
  std::string text;
  // The cap is inclusive: 10 bytes pass a limit of 10, and the same file is refused at 9.
  EXPECT_EQ(plat::ReadRegularFile(path, 10, &text), RegularFileResult::kOk);
  EXPECT_EQ(text, "0123456789");
  EXPECT_EQ(plat::ReadRegularFile(path, 9, &text), RegularFileResult::kTooLarge);
  // `text` still held the ten bytes of the read before. ReadInto clears its output first, so a
  // refused read leaves no old contents for a caller to mistake for the file's.
  EXPECT_TRUE(text.empty());
  fs::create_symlink(Path("gone"), Path("dangling"));
  EXPECT_EQ(plat::ReadRegularFile(Path("dangling"), 10, &text), RegularFileResult::kNotFound);
}

// Sets the process's umask for the length of a test case and puts the old one back.
class ScopedUmask {
 public:
  // umask() can only return the old mask by setting a new one, so one call does both. The mask
  // belongs to the whole process; the destructor puts it back even when a failed ASSERT leaves the
  // test early.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST_F(IniFileOnDisk, TheUmaskIsReadFromTheKernelWithoutBeingSet) {
  ASSERT_TRUE(vlmtest::UmaskWatched());
  // 022 is also what ProcessUmask falls back to when it cannot read the mask from
  // /proc/self/status, so it is the other four values that show the mask was really read.
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}, mode_t{0}, mode_t{002}}) {
    const ScopedUmask scoped(mask);
    // Taken after `scoped` has made its own umask() call, so that the comparison below covers just
    // the two functions under test.
    const int calls = vlmtest::UmaskCalls();
    EXPECT_EQ(plat::ProcessUmask(), mask) << std::oct << mask;
    // The mask's bits are cleared from 0666: under 027 that gives 0640.
    EXPECT_EQ(plat::NewFileMode(), 0666 & ~mask) << std::oct << mask;
    EXPECT_EQ(vlmtest::UmaskCalls(), calls) << "reading the mask set it";
  }
}

TEST_F(IniFileOnDisk, AReplacedFileGetsItsModeWithoutTheUmaskBeingTouched) {
  ASSERT_TRUE(vlmtest::UmaskWatched());
  vlmtest::WriteFile(Path("elsewhere.txt"), "keep me");
  // The modes are chosen so that a wrong source shows. The old file with 0664 under mask 077 would
  // end as 0600 if the mask were applied to it, and a link counts as no old file, so its
  // replacement gets the mode of a new one.
  struct Case {
    const char* what;
    mode_t mask;
    const char* name;
    int oldMode;  // -1: no file there; -2: a link to elsewhere.txt
    mode_t mode;
  } cases[] = {
      {"a new file under 027", 027, "new1.html", -1, 0640},
      {"a new file under 002", 002, "new2.html", -1, 0664},
      {"a new file under 0", 0, "new3.html", -1, 0666},
      {"an old file keeps its mode", 022, "old.html", 0600, 0600},
      {"an old group-writable file keeps it", 077, "shared.html", 0664, 0664},
      {"a link is replaced by a new file", 027, "link.html", -2, 0640},
  };
  for (const Case& c : cases) {
    const std::string path = Path(c.name);
    if (c.oldMode >= 0) {
      vlmtest::WriteFile(path, "old");
      ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.oldMode)), 0) << c.what;
    } else if (c.oldMode == -2) {
      fs::create_symlink(Path("elsewhere.txt"), path);
    }
    // Set after the old file or link has been made, so the mask under test affects nothing but
    // ReplaceFile.
    const ScopedUmask scoped(c.mask);
    const int calls = vlmtest::UmaskCalls();
    const std::string text = std::string("page of ") + c.what;
    ASSERT_EQ(plat::ReplaceFile(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())), 0)
        << c.what;
    EXPECT_EQ(vlmtest::UmaskCalls(), calls) << c.what << ": the process's umask was set";
    struct stat st {};
    // lstat, because stat would follow a link that was left in place and report elsewhere.txt as
    // the regular file.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << c.what;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.what << ": mode " << std::oct << (st.st_mode & 07777);
    EXPECT_EQ(vlmtest::ReadFile(path), text) << c.what;
  }
  EXPECT_EQ(vlmtest::ReadFile(Path("elsewhere.txt")), "keep me") << "written through a link";
  // A working file is named like ".new1.html.XXXXXX", so ".html." with a dot after it occurs in
  // leftovers but not in the finished pages.
  for (const auto& entry : fs::directory_iterator(env_.root()))
    EXPECT_EQ(entry.path().filename().string().find(".html."), std::string::npos) << "left " << entry.path();
}

// A file name may have up to 255 bytes: a file of such a name is replaced through a working file
// whose name still fits in the folder, and nothing is left beside it.
TEST_F(IniFileOnDisk, AFileWithANameOfUpTo255BytesIsReplacedAndSaved) {
  std::string twoByte;
  for (int i = 0; i < 125; ++i) twoByte += "\xC3\xA9";  // é
  // A dot, the whole name and the seven bytes of ".XXXXXX" would still fit for 200 bytes, but 248
  // would make 256, one over the limit. WorkingFilePath keeps at most 32 bytes of the name, so the
  // working name never passes 40.
  const struct {
    const char* what;
    std::string name;
  } cases[] = {
      {"200 bytes", std::string(196, 'p') + ".ini"},
      {"248 bytes", std::string(244, 'p') + ".ini"},
      {"255 bytes", std::string(251, 'p') + ".ini"},
      {"255 bytes, two-byte characters", "p" + twoByte + ".ini"},
  };
  int made = 0;
  for (const auto& c : cases) {
    const fs::path folder = env_.path("folder" + std::to_string(++made));
    fs::create_directory(folder);
    const std::string path = (folder / c.name).string();
    ASSERT_LE(c.name.size(), 255u) << c.what;
    // The two rounds take different ways through ReplaceFile: the first creates the file directly
    // with O_EXCL, the second goes through a working file and a rename.
    for (const char* text : {"new", "replaced"}) {  // a new file, then one that is there
      EXPECT_EQ(plat::ReplaceFile(path, std::span(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text))), 0)
          << c.what << ": " << text;
      EXPECT_EQ(vlmtest::ReadFile(path), text) << c.what;
    }
    for (const char* value : {"1", "2"}) {
      // The file holds "replaced" from the loop above, which is neither section nor entry. Set()
      // keeps that line and appends the section; the second value then changes the key in place.
      EXPECT_TRUE(plat::ini::WriteProfileString(path, "Section", "Key", value)) << c.what << ": " << value;
      EXPECT_EQ(plat::ini::GetProfileString(path, "Section", "Key", ""), value) << c.what;
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{c.name}) << c.what;
  }
  // The working file keeps the first bytes of the name, never part of a character.
  EXPECT_EQ(plat::WorkingFilePath("/a/b/" + std::string(40, 'n'), ".x"), "/a/b/." + std::string(32, 'n') + ".x");
  // The cut at 32 bytes would fall inside a character: one byte for 'n' and 15 whole characters
  // make 31. The cut moves back to there, which leaves 30 bytes of `twoByte`.
  EXPECT_EQ(plat::WorkingFilePath("n" + twoByte, ".x"), ".n" + twoByte.substr(0, 30) + ".x");
  EXPECT_EQ(plat::WorkingFilePath("/a/short", ".x"), "/a/.short.x");
}

TEST_F(IniFileOnDisk, AFailedReplaceLeavesTheOldFileAndNoTemporaryOne) {
  fs::create_directory(Path("pages"));
  const std::string path = Path("pages/index.html");
  vlmtest::WriteFile(path, "old");
  fs::create_directory(Path("pages/folder.html"));
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  // The working file is written in full here and it is the rename over the folder that fails, so
  // this also covers removing it after a late error.
  EXPECT_NE(plat::ReplaceFile(Path("pages/folder.html"), bytes), 0) << "a folder cannot be replaced by a file";
  EXPECT_EQ(plat::ReplaceFile(Path("missing/index.html"), bytes), ENOENT);
  // A write that stops half way (the file-size limit of the process; the signal ignored, so the
  // write answers EFBIG).
  const std::uint8_t longer[] = {'n', 'e', 'w', ' ', 'p', 'a', 'g', 'e'};
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  // Only the soft limit is lowered. The hard limit stays, since an unprivileged process could not
  // raise it again afterwards.
  const struct rlimit small {4, limit.rlim_max};
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The first write() stores 4 of the 8 bytes and succeeds; the next one, for the rest, fails.
  // WriteAll has to loop to notice that the page is incomplete.
  const int error = plat::ReplaceFile(path, longer);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(vlmtest::ReadFile(path), "old");
  // The same for a page that did not exist: no half page is left where there was none.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::signal(SIGXFSZ, SIG_IGN);
  // With no old file there is no working file either: the page is written under its final name, so
  // ReplaceFile itself must unlink the half it wrote.
  const int newError = plat::ReplaceFile(Path("pages/new.html"), longer);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(newError, EFBIG);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Path("pages"))) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder.html", "index.html"}));
}

// The names left in a folder, sorted (temporary files begin with a dot).
std::vector<std::string> IniBatchFolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // directory_iterator gives no particular order, so the names are sorted to be compared with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(IniFileOnDisk, ABatchChangesNoFileBeforeItsFlushAndThenWritesEachAsASingleWriteWould) {
  fs::create_directories(env_.path("batch"));
  vlmtest::WriteFile(Path("batch/kept.ini"), "; by hand\r\n[Other]\r\nID=1\r\n");
  ASSERT_EQ(::chmod(Path("batch/kept.ini").c_str(), 0640), 0);
  vlmtest::WriteFile(Path("batch/real.ini"), "[S]\nk=v\n");
  fs::create_symlink(Path("batch/real.ini"), Path("batch/link.ini"));
  struct Case {
    const char* what;
    const char* name;
    std::vector<std::pair<const char*, const char*>> keys;  // section "S": key, value (in order)
    const char* before;  // the file before the flush; null: none
    const char* after;
  } cases[] = {
      {"a new file", "batch/new.ini", {{"ID", "0000a065"}}, nullptr, "[S]\nID=0000a065\n"},
      {"an old file keeps its lines and line ends", "batch/kept.ini", {{"ID", "00000165"}},
       "; by hand\r\n[Other]\r\nID=1\r\n", "; by hand\r\n[Other]\r\nID=1\r\n[S]\r\nID=00000165\r\n"},
      {"written twice before the flush: both keys", "batch/twice.ini", {{"ID", "1"}, {"Exclude", "0"}}, nullptr,
       "[S]\nID=1\nExclude=0\n"},
      {"the same key twice: the last value", "batch/again.ini", {{"ID", "1"}, {"ID", "2"}}, nullptr, "[S]\nID=2\n"},
      {"a link: its target is written", "batch/link.ini", {{"k", "w"}}, "[S]\nk=v\n", "[S]\nk=w\n"},
  };
  plat::ini::ProfileWriteBatch batch;
  for (const Case& c : cases)
    for (const auto& [key, value] : c.keys) {
      // Starts at a value Write() must overwrite: success is reported as 0 and not by leaving the
      // variable alone.
      int error = -1;
      EXPECT_TRUE(batch.Write(Path(c.name), "S", key, value, &error)) << c.what;
      EXPECT_EQ(error, 0) << c.what;
    }
  // Files are counted, not writes: the two cases with two keys each add one. The link counts under
  // its own path, as the batch does not resolve it until the flush.
  EXPECT_EQ(batch.PendingFiles(), std::size(cases));
  for (const Case& c : cases) {
    EXPECT_TRUE(batch.Holds(Path(c.name))) << c.what;
    if (c.before) EXPECT_EQ(vlmtest::ReadFile(Path(c.name)), c.before) << c.what << ": changed before the flush";
    else EXPECT_FALSE(fs::exists(Path(c.name))) << c.what << ": made before the flush";
  }
  EXPECT_TRUE(batch.Flush().empty());
  EXPECT_EQ(batch.PendingFiles(), 0u);
  for (const Case& c : cases) {
    EXPECT_FALSE(batch.Holds(Path(c.name))) << c.what;
    EXPECT_EQ(vlmtest::ReadFile(Path(c.name)), c.after) << c.what;
  }
  EXPECT_TRUE(fs::is_symlink(Path("batch/link.ini")));
  struct stat st {};
  ASSERT_EQ(::stat(Path("batch/kept.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(IniBatchFolderNames(env_.path("batch")),
            (std::vector<std::string>{"again.ini", "kept.ini", "link.ini", "new.ini", "real.ini", "twice.ini"}))
      << "no temporary file may be left";
  EXPECT_TRUE(batch.Flush().empty()) << "a second flush has nothing to write";
}

TEST_F(IniFileOnDisk, ABatchRefusesWhatItCannotReadAndReportsWhatItCouldNotReplace) {
  fs::create_directories(env_.path("refuse/gone"));
  fs::create_directory(Path("refuse/folder.ini"));
  vlmtest::WriteFile(Path("refuse/large.ini"), "[S]\nk=v\n" + std::string(plat::ini::kMaxIniFileSize, ';'));
  plat::ini::ProfileWriteBatch batch;
  for (const char* name : {"refuse/folder.ini", "refuse/large.ini"}) {
    int error = 0;
    EXPECT_FALSE(batch.Write(Path(name), "S", "k", "w", &error)) << name;
    EXPECT_NE(error, 0) << name;
    // A refused file must not enter the batch, or the flush would replace it with a nearly empty
    // document.
    EXPECT_FALSE(batch.Holds(Path(name))) << name;
  }
  ASSERT_TRUE(batch.Write(Path("refuse/gone/a.ini"), "S", "k", "w"));
  ASSERT_TRUE(batch.Write(Path("refuse/fine.ini"), "S", "k", "w"));
  // The folder goes between the write and the flush: that file alone fails, with its reason.
  fs::remove_all(env_.path("refuse/gone"));
  // BeginReplace accepts a target that does not exist, so the error comes from mkostemp, which
  // finds no folder to make its file in.
  const auto failed = batch.Flush();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].first, Path("refuse/gone/a.ini"));
  EXPECT_EQ(failed[0].second, ENOENT);
  EXPECT_EQ(vlmtest::ReadFile(Path("refuse/fine.ini")), "[S]\nk=w\n");
  EXPECT_TRUE(fs::is_directory(Path("refuse/folder.ini")));
  EXPECT_EQ(fs::file_size(Path("refuse/large.ini")), 8 + plat::ini::kMaxIniFileSize);
  EXPECT_TRUE(batch.Flush().empty()) << "a failure is reported once";
}

TEST_F(IniFileOnDisk, AFullBatchGoesToAFlushOfItsOwnAndAGoingBatchWritesTheRest) {
  fs::create_directories(env_.path("many"));
  // Filling the batch and adding one more file moves the first kMaxPendingFiles to a background
  // flush; the last three stay held in memory.
  const std::size_t total = plat::ini::ProfileWriteBatch::kMaxPendingFiles + 3;
  auto name = [this](std::size_t i) { return Path(("many/f" + std::to_string(i) + ".ini").c_str()); };
  {
    plat::ini::ProfileWriteBatch batch;
    for (std::size_t i = 0; i < total; ++i) ASSERT_TRUE(batch.Write(name(i), "S", "n", std::to_string(i)));
    // Files in flight still count, whether or not the thread has finished, until something waits
    // for it. That makes this number independent of timing.
    EXPECT_EQ(batch.PendingFiles(), total);
    EXPECT_FALSE(fs::exists(name(total - 1)));
    // The full batch went to a flush when the next file came: writing its first file again waits
    // for that flush and reads the file it wrote.
    ASSERT_TRUE(batch.Write(name(0), "S", "again", "yes"));
    EXPECT_EQ(vlmtest::ReadFile(name(0)), "[S]\nn=0\n");
    // The wait emptied the files in flight, which leaves the three held ones and the first file,
    // now held again.
    EXPECT_EQ(batch.PendingFiles(), 4u);
  }
  // The batch was never flushed by hand; its destructor at the end of the block wrote the held
  // files.
  EXPECT_EQ(vlmtest::ReadFile(name(0)), "[S]\nn=0\nagain=yes\n");
  for (std::size_t i = 1; i < total; ++i) EXPECT_EQ(vlmtest::ReadFile(name(i)), "[S]\nn=" + std::to_string(i) + "\n");
  EXPECT_EQ(IniBatchFolderNames(env_.path("many")).size(), total);
}

TEST_F(IniFileOnDisk, ABackgroundFlushHoldsItsFilesUntilItIsWaitedForAndReportsItsFailuresLater) {
  fs::create_directories(env_.path("bg/gone"));
  plat::ini::ProfileWriteBatch batch;
  ASSERT_TRUE(batch.Write(Path("bg/a.ini"), "S", "ID", "1"));
  ASSERT_TRUE(batch.Write(Path("bg/gone/b.ini"), "S", "ID", "2"));
  fs::remove_all(env_.path("bg/gone"));
  batch.FlushInBackground();
  // Holds() looks at the list of files in flight, which is cleared only after the thread is
  // joined, so this is true even if the flush is already done.
  EXPECT_TRUE(batch.Holds(Path("bg/a.ini")));
  EXPECT_EQ(batch.PendingFiles(), 2u);
  // A file written again while its flush runs is read as that flush leaves it: both keys stay.
  ASSERT_TRUE(batch.Write(Path("bg/a.ini"), "S", "Exclude", "0"));
  // Write() joined the thread before it read the file, so the first flush's text is on disk while
  // "Exclude" is still only in memory.
  EXPECT_EQ(vlmtest::ReadFile(Path("bg/a.ini")), "[S]\nID=1\n");
  ASSERT_TRUE(batch.Write(Path("bg/c.ini"), "S", "ID", "3"));
  batch.FlushInBackground();
  // b.ini failed in the first background flush. The wait inside the later Write() moved that
  // failure to the batch's own list, where it stays through the second flush until this call hands
  // it over.
  const auto failed = batch.Flush();
  ASSERT_EQ(failed.size(), 1u) << "the first background flush's failure";
  EXPECT_EQ(failed[0].first, Path("bg/gone/b.ini"));
  EXPECT_EQ(failed[0].second, ENOENT);
  EXPECT_EQ(batch.PendingFiles(), 0u);
  EXPECT_FALSE(batch.Holds(Path("bg/a.ini")));
  EXPECT_EQ(vlmtest::ReadFile(Path("bg/a.ini")), "[S]\nID=1\nExclude=0\n");
  EXPECT_EQ(vlmtest::ReadFile(Path("bg/c.ini")), "[S]\nID=3\n");
  EXPECT_EQ(IniBatchFolderNames(env_.path("bg")), (std::vector<std::string>{"a.ini", "c.ini"}));
}

}  // namespace
