// The crash report: child processes that install the handler and crash, read back by the parent;
// the line formats on their own; installing and taking down the handlers.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "plat/module/module.h"
#include "vlmapi/crash_handler.h"
#include "vlmimg/version_info.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"

using namespace vlmapi;
namespace fs = std::filesystem;

namespace {

// Sixteen bytes the parent finds again in the report's memory section of RBX.
alignas(16) char g_marker[64] = "0123456789abcdefVELMORIN-MARKER!\x01\x7f\x80\xff ~";

// The faults are real machine faults: a checking build must not catch them first (it would
// report the division as undefined behaviour and exit before the signal is raised).
[[noreturn]] __attribute__((no_sanitize("undefined"))) void Crash(const std::string& kind) {
  // A kind that no branch names, "null-write" among them, falls to the last branch and ends in a
  // write through a null pointer.
  if (kind == "divide") {
    // volatile makes the compiler read both values at run time, so 7 / 0 is neither folded nor
    // dropped and the processor raises the fault itself.
    volatile int a = 7, b = 0;
    std::printf("%d\n", a / b);
  } else if (kind == "jump-null") {
    // The volatile pointer keeps this a real call to address 0. The fault then comes from fetching
    // code there, which leaves 0 in RIP for AJumpToAddressZeroShowsTheUnreadableCodeLine.
    void (*volatile f)() = nullptr;
    f();
  } else if (kind == "abort") {
    std::abort();
  } else {
#if defined(__x86_64__)
    // RBX points 32 bytes into the marker; RAX holds 0 and is written through.
    asm volatile("mov %0, %%rbx\n\txor %%eax, %%eax\n\tmovl $42, (%%rax)" ::"r"(g_marker + 32) : "rax", "rbx", "memory");
#endif
    // On x86-64 the assembly above has already faulted. This write is what crashes a build for
    // another processor.
    int* volatile p = nullptr;
    *p = 42;
  }
  std::_Exit(3);  // not reached
}

}  // namespace

// args: what to crash with; "load" before it loads the English library after the handler is in.
VLMTEST_CHILD_ROLE(crash_with_report) {
  // With both the soft and the hard limit at 0, the crashes made here on purpose do not write core
  // files.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  // The handler has to be in place before the library below is loaded, and it stays in scope
  // through Crash, so its destructor does not run before the fault.
  CCrashHandler handler;
  // args[0] is the kind of crash and args[1] is optional. Exit code 4 marks a failed load; it
  // differs from 128 + signal, so the parent's check on the code stops the test there.
  if (args.size() > 1 && args[1] == "load") {
    if (!plat::LoadLibrary((vlmtest::BinDir() / "libnls_en.so").c_str())) return 4;
  }
  std::printf("installed\n");
  // A process that dies of a signal does not flush stdio, so without this the line would be lost
  // from the output the parent shows on a failure.
  std::fflush(stdout);
  Crash(args.empty() ? "null-write" : args[0]);
}

VLMTEST_CHILD_ROLE(print_report_path) {
  // The prefix and the line end let the parent match the whole path. An empty path prints "path="
  // directly followed by the line end, which no longer path can produce.
  std::printf("path=%s\n", GetCrashReportPath());
  return 0;
}

namespace {

// Empty lines inside the text are kept as empty strings, because Report uses them as the ends of
// its sections. A line end at the very end adds no extra entry: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// digits is a minimum width, filled with zeros; a longer value is printed whole. Hex(0x1000, 8)
// gives "00001000", while Hex(0x7ffd12345670, 8) gives all twelve digits.
std::string Hex(std::uint64_t v, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(v));
  return text;
}

// The dump line of 16 readable bytes, built here with printf rather than the code under test.
std::string ExpectedDumpLine(std::uint64_t address, const unsigned char* b) {
  std::string line = "0x" + Hex(address, 8) + " : ";
  // Two bytes form one little-endian word, so the second byte is printed first: 'A' 'B' (41 42)
  // becomes "4241".
  for (int i = 0; i < 16; i += 2) line += Hex(b[i] | (b[i + 1] << 8), 4) + " ";
  // The last word already ends in a space, so this makes the two spaces before the second colon
  // that kDumpLine also requires.
  line += " : ";
  for (int i = 0; i < 16; ++i) line += b[i] >= 0x20 && b[i] <= 0x7E ? char(b[i]) : '.';
  return line;
}

// The line for sixteen bytes of which none can be read. The address is still shown; every word and
// every character is replaced by question marks.
std::string UnreadableLine(std::uint64_t address) {
  return "0x" + Hex(address, 8) + " : ???? ???? ???? ???? ???? ???? ???? ????  : ????????????????";
}

// The address has 8 to 16 digits because it is padded to 8 but not cut. Each of the eight words is
// either four hex digits or four question marks, followed by its own space.
const std::regex kDumpLine(R"(0x[0-9a-f]{8,16} : (([0-9a-f]{4}|\?\?\?\?) ){8} : .{16})");

// One report, split into what the parent checks.
struct Report {
  // The tests index this directly: 0 is the exception line, 1 is empty, 2 to 5 are the registers
  // and 7 holds the code bytes.
  std::vector<std::string> lines;
  std::map<std::string, std::uint64_t> registers;

  explicit Report(const std::string& text) : lines(Lines(text)) {
    // The space after the sixteen digits is part of the pattern, since the report puts one after
    // each register, the last on a line included.
    const std::regex reg(R"(([A-Z0-9]+)=0x([0-9a-f]{16}) )");
    // Registers start at index 2 and end at the next empty line. A shorter text leaves the map
    // empty, and at() in a test then throws instead of handing back a made-up value.
    for (std::size_t i = 2; i < lines.size() && !lines[i].empty(); ++i) {
      for (std::sregex_iterator it(lines[i].begin(), lines[i].end(), reg), end; it != end; ++it)
        registers[(*it)[1]] = std::stoull((*it)[2], nullptr, 16);
    }
  }
  // The lines after a heading, up to the next empty line.
  std::vector<std::string> Section(const std::string& heading) const {
    // A missing heading and a heading with nothing below it both give an empty vector, so callers
    // check the size before they index the result.
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The heading must be the whole line, and the first match decides.
      if (lines[i] != heading) continue;
      for (std::size_t j = i + 1; j < lines.size() && !lines[j].empty(); ++j) out.push_back(lines[j]);
      break;
    }
    return out;
  }
};

class CrashReportTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    // The state folder is moved under the test's own folder before a child is started, so the
    // report is expected there and not in the user's real state folder.
    state_.emplace("XDG_STATE_HOME", env_.path("state").string());
    reportPath_ = env_.path("state/halvorne/velmorin.dmp");
  }

  // Runs the role; answers its exit code (128 + signal for a signal).
  int CrashChild(const std::vector<std::string>& args) {
    auto child = vlmtest::ChildProcess::SpawnRole("crash_with_report", args);
    const int code = child.Wait();
    // The output is fetched after Wait, when the child can print nothing more. The tests use it in
    // their failure messages.
    output_ = child.output();
    return code;
  }

  // A missing report reads as an empty string, so a test can fail with its own message instead of
  // failing inside the file reading.
  std::string ReadReport() { return fs::exists(reportPath_) ? vlmtest::ReadFile(reportPath_) : std::string(); }

  // An optional because its value depends on env_.path and is filled in during SetUp.
  std::optional<vlmtest::ScopedEnvVar> state_;
  fs::path reportPath_;
  std::string output_;
};

TEST_F(CrashReportTest, ANullWriteIsReportedWithRegistersStackMemoryModulesAndSystem) {
  ASSERT_EQ(CrashChild({"null-write"}), 128 + SIGSEGV) << output_;
  const std::string text = ReadReport();
  ASSERT_FALSE(text.empty()) << output_;
  const Report r(text);
  // The stack (64 lines) and the memory around six registers (6 x 20) alone make 184 lines. More
  // than 100 shows that the report was not cut off early, and makes the fixed indexes below valid.
  ASSERT_GT(r.lines.size(), 100u) << text;

  // Exception line and the register lines.
  EXPECT_EQ(r.lines[0], "EXCEPTION_ACCESS_VIOLATION at 0x" + Hex(r.registers.at("RIP"), 16)) << text;
  EXPECT_EQ(r.lines[1], "");
  EXPECT_TRUE(std::regex_match(r.lines[2], std::regex(R"(RBP=0x[0-9a-f]{16} RIP=0x[0-9a-f]{16} CS=0x[0-9a-f]{16} )"
                                                      R"(FLAGS=0x[0-9a-f]{16} RSP=0x[0-9a-f]{16} SS=0x[0-9a-f]{16} )")))
      << r.lines[2];
  EXPECT_TRUE(std::regex_match(r.lines[3], std::regex(R"(RDI=0x\w{16} RSI=0x\w{16} RBX=0x\w{16} RDX=0x\w{16} )"
                                                      R"(RCX=0x\w{16} RAX=0x\w{16} )")))
      << r.lines[3];
  // Eight entries out of R8 to R15; the pattern leaves their order open.
  EXPECT_TRUE(std::regex_match(r.lines[4], std::regex(R"((R(8|9|1[0-5])=0x\w{16} ){8})"))) << r.lines[4];
  EXPECT_TRUE(std::regex_match(r.lines[5], std::regex(R"(GS=0x\w{16} FS=0x\w{16} )"))) << r.lines[5];
  EXPECT_EQ(r.registers.at("CS"), 0x33u);  // the 64-bit user code segment
  // The xor on EAX also clears the upper half of RAX, so the full 64-bit value has to be 0.
  EXPECT_EQ(r.registers.at("RAX"), 0u);

  // Code bytes at the faulting instruction: "movl $42, (%rax)" is c7 00 2a 00 00 00.
  const std::string code = "Bytes at RIP: 0x" + Hex(r.registers.at("RIP"), 8) + " : 00c7 002a 0000 ";
  // The words are little-endian, so c7 00 reads 00c7 and 2a 00 reads 002a. Only the start of the
  // line is compared, because the bytes after this instruction depend on how the rest of Crash was
  // compiled.
  EXPECT_EQ(r.lines[7].rfind(code, 0), 0u) << r.lines[7];

  // 64 stack lines from RSP upward, each in the dump format.
  const std::vector<std::string> stack = r.Section("Stack:");
  ASSERT_EQ(stack.size(), 64u);
  for (std::size_t i = 0; i < stack.size(); ++i) {
    EXPECT_TRUE(std::regex_match(stack[i], kDumpLine)) << stack[i];
    // Line i begins at RSP + 16 * i: with RSP at 0x7ffd00001000 the third line must start with
    // 0x7ffd00001020.
    EXPECT_EQ(stack[i].rfind("0x" + Hex(r.registers.at("RSP") + 16 * i, 8) + " : ", 0), 0u) << stack[i];
  }

  // Memory around the six registers, 20 lines from 32 bytes below each.
  for (const char* name : {"RAX", "RBX", "RCX", "RDX", "RDI", "RSI"}) {
    const std::vector<std::string> memory = r.Section(std::string("Memory at [") + name + "]:");
    // 20 lines of 16 bytes are 320 bytes, from 32 below the register's value up to 288 above it.
    ASSERT_EQ(memory.size(), 20u) << name;
    for (std::size_t i = 0; i < memory.size(); ++i) EXPECT_TRUE(std::regex_match(memory[i], kDumpLine)) << memory[i];
  }
  // RAX holds 0: nothing around it can be read.
  const std::vector<std::string> rax = r.Section("Memory at [RAX]:");
  // The subtraction wraps around in unsigned arithmetic: the first line is at 0xffffffffffffffe0,
  // the second at 0xfffffffffffffff0 and the third at 0.
  for (std::size_t i = 0; i < rax.size(); ++i) EXPECT_EQ(rax[i], UnreadableLine(std::uint64_t(0) - 32 + 16 * i));
  // RBX points 32 bytes into the marker: its first two lines are the marker's bytes.
  const std::vector<std::string> rbx = r.Section("Memory at [RBX]:");
  // The address comes from the RBX in the report and the bytes from the parent's own g_marker, so
  // the check also holds when the child has the program loaded at another address.
  const std::uint64_t base = r.registers.at("RBX") - 32;
  const auto* m = reinterpret_cast<const unsigned char*>(g_marker);
  EXPECT_EQ(rbx[0], ExpectedDumpLine(base, m));
  EXPECT_EQ(rbx[1], ExpectedDumpLine(base + 16, m + 16));
  EXPECT_EQ(rbx[2], ExpectedDumpLine(base + 32, m + 32));
  // This check and the next use literal text, so a mistake shared by ExpectedDumpLine and the
  // report would still show. At offset 32 the bytes 01 7f 80 ff become four dots, then come the
  // space and the tilde.
  EXPECT_NE(rbx[1].find(" : VELMORIN-MARKER!"), std::string::npos) << rbx[1];
  EXPECT_NE(rbx[2].find(" : .... ~"), std::string::npos) << rbx[2];

  // The modules: this program without a version record, the library with its FileVersion.
  const std::vector<std::string> modules = r.Section("Loaded modules:");
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string library = plat::GetModuleFilePath(plat::GetModuleHandle("libvlmapi.so"));
  ASSERT_FALSE(library.empty());
  const std::string version = vlmimg::CVersionInfo(library.c_str()).GetFileVersion();
  // An empty version would make the comparison below agree with a report that found none.
  ASSERT_FALSE(version.empty());
  // The greedy path group splits at the last " : ". A module without a version still ends in that
  // separator and gives an empty second group.
  const std::regex line(R"(0x[0-9a-f]{8,16} (/\S.*) : (.*))");
  std::map<std::string, std::string> listed;
  for (const std::string& l : modules) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(l, match, line)) << l;
    listed[match[1]] = match[2];
  }
  // The entry is looked for first, because listed[self] would insert an empty string for a missing
  // module and the comparison with "" would then pass.
  ASSERT_TRUE(listed.count(self)) << text;
  EXPECT_EQ(listed[self], "");
  ASSERT_TRUE(listed.count(library)) << text;
  EXPECT_EQ(listed[library], version);

  // The system line closes the report.
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(r.lines.back(), std::string(u.sysname) + " " + u.release + " : " + u.version);
  EXPECT_EQ(r.lines[r.lines.size() - 2], "");
}

TEST_F(CrashReportTest, TheSignalEndsTheProcessAndNamesTheException) {
  struct Case {
    const char* kind;
    int signal;
    const char* name;
  } cases[] = {
      {"null-write", SIGSEGV, "EXCEPTION_ACCESS_VIOLATION"},
      {"divide", SIGFPE, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {"jump-null", SIGSEGV, "EXCEPTION_ACCESS_VIOLATION"},
      {"abort", SIGABRT, "Unknown Exception"},
  };
  for (const Case& c : cases) {
    // The previous case's report is removed, so a child that writes none fails here instead of
    // being judged by the older file.
    fs::remove(reportPath_);
    // The child must die of the signal itself, not exit from within the handler: on Linux 128 +
    // SIGSEGV is 139.
    EXPECT_EQ(CrashChild({c.kind}), 128 + c.signal) << c.kind << "\n" << output_;
    const std::vector<std::string> lines = Lines(ReadReport());
    ASSERT_FALSE(lines.empty()) << c.kind;
    EXPECT_EQ(lines[0].rfind(std::string(c.name) + " at 0x", 0), 0u) << c.kind << ": " << lines[0];
  }
}

TEST_F(CrashReportTest, AJumpToAddressZeroShowsTheUnreadableCodeLine) {
  ASSERT_EQ(CrashChild({"jump-null"}), 128 + SIGSEGV);
  const Report r(ReadReport());
  EXPECT_EQ(r.registers.at("RIP"), 0u);
  EXPECT_EQ(r.lines[0], "EXCEPTION_ACCESS_VIOLATION at 0x0000000000000000");
  // The handler has to dump the code at RIP even though address 0 cannot be read; question marks
  // show that it got through without a second fault.
  EXPECT_EQ(r.lines[7], "Bytes at RIP: " + UnreadableLine(0));
}

TEST_F(CrashReportTest, AModuleLoadedAfterInstallingIsListedWithItsVersion) {
  ASSERT_EQ(CrashChild({"null-write", "load"}), 128 + SIGSEGV) << output_;
  const std::string english = fs::canonical(vlmtest::BinDir() / "libnls_en.so").string();
  const std::string version = vlmimg::CVersionInfo(english.c_str()).GetFileVersion();
  ASSERT_FALSE(version.empty());
  const std::string text = ReadReport();
  // Section returns its lines by value, so they outlive the temporary Report.
  const std::vector<std::string> modules = Report(text).Section("Loaded modules:");
  bool found = false;
  // The load address differs from run to run, so only the end of the line, path and version, is
  // compared.
  for (const std::string& l : modules) found |= l.ends_with(" " + english + " : " + version);
  EXPECT_TRUE(found) << text;
}

TEST_F(CrashReportTest, TheReportIsPrivateAndReplacesAnOlderOne) {
  fs::create_directories(reportPath_.parent_path());
  // Far longer than a report, so writing over it without cutting the file would leave a tail of x
  // behind.
  vlmtest::WriteFile(reportPath_, std::string(200000, 'x'));
  // The older file starts as 0644. Finding 0600 afterwards shows that the mode is also tightened
  // on a file that was already there.
  fs::permissions(reportPath_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  ASSERT_EQ(CrashChild({"divide"}), 128 + SIGFPE);
  struct stat st{};
  ASSERT_EQ(stat(reportPath_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = ReadReport();
  // Nothing of the older file is left (a dump line shows at most 16 of its characters in a row).
  EXPECT_LT(text.size(), 200000u);
  EXPECT_EQ(text.find(std::string(32, 'x')), std::string::npos);
  EXPECT_EQ(text.rfind("EXCEPTION_INT_DIVIDE_BY_ZERO", 0), 0u);
}

TEST_F(CrashReportTest, ALinkPlantedAtTheReportPathIsNotFollowed) {
  struct Case {
    const char* what;
    // Following the link could do harm in two ways: overwrite a file that exists, or create one
    // that does not.
    bool targetExists;
  } cases[] = {{"a link to a file", true}, {"a link to nothing", false}};
  for (const Case& c : cases) {
    const fs::path target = env_.path(std::string("victim-") + (c.targetExists ? "file" : "none"));
    if (c.targetExists) vlmtest::WriteFile(target, "untouched");
    fs::create_directories(reportPath_.parent_path());
    // This removes the link of the previous case, not its target; create_symlink fails when the
    // name is taken.
    fs::remove(reportPath_);
    fs::create_symlink(target, reportPath_);
    EXPECT_EQ(CrashChild({"null-write"}), 128 + SIGSEGV) << c.what;
    EXPECT_TRUE(fs::is_symlink(reportPath_)) << c.what;
    if (c.targetExists) EXPECT_EQ(vlmtest::ReadFile(target), "untouched") << c.what;
    else EXPECT_FALSE(fs::exists(target)) << c.what;
  }
}

TEST_F(CrashReportTest, TheReportPathFollowsTheStateFolder) {
  // HOME must be set in the parent, as a std::string cannot be built from a null pointer.
  const std::string home = std::getenv("HOME");
  struct Case {
    const char* what;
    // An empty optional means that the child runs without the variable.
    std::optional<std::string> state;
    std::optional<std::string> home;
    std::string expected;
  } cases[] = {
      {"XDG_STATE_HOME set", env_.path("st").string(), home, env_.path("st").string() + "/halvorne/velmorin.dmp"},
      {"XDG_STATE_HOME with a slash at the end", env_.path("st").string() + "/", home,
       env_.path("st").string() + "/halvorne/velmorin.dmp"},
      {"XDG_STATE_HOME unset", std::nullopt, home, home + "/.local/state/halvorne/velmorin.dmp"},
      {"XDG_STATE_HOME relative", std::string("relative/state"), home, home + "/.local/state/halvorne/velmorin.dmp"},
      {"no folder at all", std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    auto child = vlmtest::ChildProcess::SpawnRole("print_report_path", {}, {{"XDG_STATE_HOME", c.state}, {"HOME", c.home}});
    EXPECT_EQ(child.Wait(), 0) << c.what;
    EXPECT_NE(child.output().find("path=" + c.expected + "\n"), std::string::npos) << c.what << ": " << child.output();
    // Asking for the path creates its folder as a side effect, which is why the folder can be
    // checked here although nothing crashed.
    if (!c.expected.empty()) {
      // The child made the folder: the user's alone.
      struct stat st{};
      ASSERT_EQ(stat(fs::path(c.expected).parent_path().c_str(), &st), 0) << c.what;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
      EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
    }
  }
}

// --- Installing -----------------------------------------------------------------------------------

void Sentinel(int) {}

TEST(CrashHandlerInstall, TheHandlersAndTheAlternateStackBeforeComeBack) {
  const int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
  struct sigaction sentinel{};
  sentinel.sa_handler = &Sentinel;
  sigemptyset(&sentinel.sa_mask);
  struct sigaction original[5];
  // Sentinel stands in for handlers set by someone else. Had the signals kept their defaults, a
  // destructor that merely resets them to the default would pass unnoticed.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(sigaction(crashSignals[i], &sentinel, &original[i]), 0);
  stack_t before{};
  ASSERT_EQ(sigaltstack(nullptr, &before), 0);
  {
    CCrashHandler handler;
    for (int s : crashSignals) {
      struct sigaction now{};
      ASSERT_EQ(sigaction(s, nullptr, &now), 0);
      // On Linux sa_handler and sa_sigaction share storage, so this comparison also works for a
      // handler installed with SA_SIGINFO.
      EXPECT_NE(now.sa_handler, &Sentinel) << s;
      EXPECT_TRUE(now.sa_flags & SA_SIGINFO) << s;
      // Without SA_ONSTACK a stack overflow could not be reported, since the handler would need
      // room on the stack that has just run out.
      EXPECT_TRUE(now.sa_flags & SA_ONSTACK) << s;
    }
    stack_t during{};
    ASSERT_EQ(sigaltstack(nullptr, &during), 0);
    EXPECT_FALSE(during.ss_flags & SS_DISABLE);
    EXPECT_GE(during.ss_size, static_cast<std::size_t>(SIGSTKSZ));
  }
  for (int s : crashSignals) {
    struct sigaction now{};
    ASSERT_EQ(sigaction(s, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, &Sentinel) << s;
  }
  stack_t after{};
  ASSERT_EQ(sigaltstack(nullptr, &after), 0);
  EXPECT_EQ(after.ss_flags, before.ss_flags);
  EXPECT_EQ(after.ss_sp, before.ss_sp);
  // The handlers from before the test go back in, so that later tests in this process do not run
  // with Sentinel.
  for (int i = 0; i < 5; ++i) sigaction(crashSignals[i], &original[i], nullptr);
}

// --- Line formats ---------------------------------------------------------------------------------

TEST(CrashReportFormat, DumpLines) {
  const unsigned char letters[16] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'};
  // Holds both sides of each limit, 0x1F and 0x20 as well as 0x7E and 0x7F, besides line ends, a
  // tab and bytes above 0x7F.
  const unsigned char odd[16] = {0x00, 0x7F, 0x80, 0xFF, 0x20, 0x7E, 0x1F, 0x41, 0x0A, 0x0D, 0xC3, 0xA9, 0x09, 0x61, 0x62, 0x63};
  struct Case {
    const char* what;
    std::uint64_t address;
    const unsigned char* bytes;
    unsigned count, readable;
    const char* expected;
  } cases[] = {
      {"sixteen letters", 0x1000, letters, 16, 16, "0x00001000 : 4241 4443 4645 4847 4a49 4c4b 4e4d 504f  : ABCDEFGHIJKLMNOP"},
      {"bytes outside 0x20..0x7E are dots", 0x20, odd, 16, 16, "0x00000020 : 7f00 ff80 7e20 411f 0d0a a9c3 6109 6362  : .... ~.A.....abc"},
      {"nothing readable", 0x7ffd12345670, letters, 16, 0,
       "0x7ffd12345670 : ???? ???? ???? ???? ???? ???? ???? ????  : ????????????????"},
      {"the first five readable", 0x2000, letters, 16, 5, "0x00002000 : 4241 4443 ???? ???? ???? ???? ???? ????  : ABCDE???????????"},
      {"fifteen bytes", 0x10, letters, 15, 15, "0x00000010 : 4241 4443 4645 4847 4a49 4c4b 4e4d ????  : ABCDEFGHIJKLMNO?"},
      {"fourteen bytes", 0x10, letters, 14, 14, "0x00000010 : 4241 4443 4645 4847 4a49 4c4b 4e4d ????  : ABCDEFGHIJKLMN??"},
      {"one byte", 0x10, letters, 1, 1, "0x00000010 : ???? ???? ???? ???? ???? ???? ???? ????  : A???????????????"},
      {"no bytes", 0x10, letters, 0, 0, "0x00000010 : ???? ???? ???? ???? ???? ???? ???? ????  : ????????????????"},
      {"the largest address", ~std::uint64_t(0), letters, 16, 0,
       "0xffffffffffffffff : ???? ???? ???? ???? ???? ???? ???? ????  : ????????????????"},
  };
  for (const Case& c : cases) {
    char out[crash::kLineCapacity];
    const std::size_t n = crash::FormatDumpLine(out, sizeof out, c.address, c.bytes, c.count, c.readable);
    EXPECT_EQ(std::string(out, n), c.expected) << c.what;
  }
}

TEST(CrashReportFormat, ALineNeverRunsPastTheBuffer) {
  const unsigned char bytes[16] = {};
  char out[20];
  std::memset(out, '#', sizeof out);
  // "0x00001234 :" is exactly 12 characters, so the line is cut there. The untouched '#' behind it
  // shows that no terminator is written past the capacity either.
  EXPECT_EQ(crash::FormatDumpLine(out, 12, 0x1234, bytes, 16, 16), 12u);
  EXPECT_EQ(std::string(out, 12), "0x00001234 :");
  EXPECT_EQ(out[12], '#');
}

TEST(CrashReportFormat, HexDigits) {
  struct Case {
    std::uint64_t value;
    int digits;
    const char* expected;
  } cases[] = {{0, 8, "00000000"}, {0, 0, "0"}, {0xABCDEF, 4, "abcdef"}, {0x12, 4, "0012"}, {~std::uint64_t(0), 8, "ffffffffffffffff"},
               {0x1, 16, "0000000000000001"}};
  for (const Case& c : cases) {
    // Sixteen characters hold the longest value exactly, leaving no room for a terminator; the
    // returned length ends the text.
    char out[16];
    EXPECT_EQ(std::string(out, crash::FormatHex(out, sizeof out, c.value, c.digits)), c.expected) << c.value;
  }
}

TEST(CrashReportFormat, ExceptionNamesBySignalAndCode) {
  const std::uintptr_t sp = 0x7ffd00100000;
  struct Case {
    int signal, code;
    // For SIGSEGV the distance to the stack pointer decides: an unmapped address 8 bytes below sp
    // counts as a stack overflow, one 128 KiB below it as a plain access violation.
    std::uintptr_t address;
    const char* expected;
  } cases[] = {
      {SIGSEGV, SEGV_MAPERR, 0, "EXCEPTION_ACCESS_VIOLATION"},
      {SIGSEGV, SEGV_ACCERR, sp + 64, "EXCEPTION_ACCESS_VIOLATION"},
      {SIGSEGV, SEGV_MAPERR, sp - 8, "EXCEPTION_STACK_OVERFLOW"},
      {SIGSEGV, SEGV_MAPERR, sp - 128 * 1024, "EXCEPTION_ACCESS_VIOLATION"},
      {SIGBUS, BUS_ADRALN, 0, "EXCEPTION_DATATYPE_MISALIGNMENT"},
      {SIGBUS, BUS_ADRERR, 0, "EXCEPTION_IN_PAGE_ERROR"},
      {SIGILL, ILL_ILLOPC, 0, "EXCEPTION_ILLEGAL_INSTRUCTION"},
      {SIGILL, ILL_PRVOPC, 0, "EXCEPTION_PRIV_INSTRUCTION"},
      {SIGFPE, FPE_INTDIV, 0, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {SIGFPE, FPE_INTOVF, 0, "EXCEPTION_INT_OVERFLOW"},
      {SIGFPE, FPE_FLTDIV, 0, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
      {SIGFPE, FPE_FLTINV, 0, "EXCEPTION_FLT_INVALID_OPERATION"},
      {SIGFPE, FPE_FLTOVF, 0, "EXCEPTION_FLT_OVERFLOW"},
      {SIGFPE, FPE_FLTUND, 0, "EXCEPTION_FLT_UNDERFLOW"},
      {SIGFPE, FPE_FLTRES, 0, "EXCEPTION_FLT_INEXACT_RESULT"},
      {SIGFPE, FPE_FLTSUB, 0, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
      {SIGTRAP, TRAP_BRKPT, 0, "EXCEPTION_BREAKPOINT"},
      {SIGTRAP, TRAP_TRACE, 0, "EXCEPTION_SINGLE_STEP"},
      {SIGABRT, SI_TKILL, 0, "Unknown Exception"},
      {SIGFPE, 0, 0, "Unknown Exception"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(crash::ExceptionName(c.signal, c.code, c.address, sp), c.expected) << c.signal << "/" << c.code;
}

}  // namespace
