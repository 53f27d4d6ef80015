// The crash report: fatal-signal handlers on an alternate stack that write a text report with
// async-signal-safe calls only.
//
// Everything the handler needs that would allocate or lock is prepared when the handler is
// installed: the report path, the module versions, the system's name, a pipe for guarded reads
// and the alternate stack. Inside the handler there is no malloc, no stdio and no lock; numbers
// are formatted by hand and memory is read by writing it into the pipe, which fails with EFAULT
// for an address that cannot be read instead of faulting again.
#include "vlmapi/crash_handler.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "appservices/api_log.h"
#include "vlmimg/version_info.h"

namespace vlmapi {

namespace crash {

std::size_t FormatHex(char* out, std::size_t capacity, std::uint64_t value, int minDigits) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (n < minDigits && n < 16) digits[n++] = '0';
  std::size_t written = 0;
  while (n > 0 && written < capacity) out[written++] = digits[--n];
  return written;
}

std::size_t FormatDumpLine(char* out, std::size_t capacity, std::uint64_t address, const std::uint8_t* bytes,
                           unsigned count, unsigned readable) {
  if (count > 16) count = 16;
  if (readable > count) readable = count;
  std::size_t n = 0;
  auto put = [&](const char* text) {
    while (*text && n < capacity) out[n++] = *text++;
  };
  put("0x");
  n += FormatHex(out + n, capacity - n, address, 8);
  put(" : ");
  // Words of two bytes; an odd last byte has no word of its own and counts into the padding.
  for (unsigned i = 0; i + 1 < count; i += 2) {
    if (i + 1 < readable) {
      const unsigned word = bytes[i] | (unsigned(bytes[i + 1]) << 8);
      n += FormatHex(out + n, capacity - n, word, 4);
      put(" ");
    } else {
      put("???? ");
    }
  }
  for (unsigned pad = (17 - count) / 2; pad > 0; --pad) put("???? ");
  put(" : ");
  for (unsigned i = 0; i < 16 && n < capacity; ++i) {
    if (i >= readable) out[n++] = '?';
    else out[n++] = bytes[i] >= 0x20 && bytes[i] <= 0x7E ? static_cast<char>(bytes[i]) : '.';
  }
  return n;
}

const char* ExceptionName(int signalNumber, int code, std::uintptr_t faultAddress, std::uintptr_t stackPointer) {
  // A fault within this distance below the stack pointer is the stack running out.
  constexpr std::uintptr_t kStackProbe = 64 * 1024;
  switch (signalNumber) {
    case SIGSEGV:
      if (faultAddress < stackPointer && stackPointer - faultAddress <= kStackProbe) return "EXCEPTION_STACK_OVERFLOW";
      return "EXCEPTION_ACCESS_VIOLATION";
    case SIGBUS: return code == BUS_ADRALN ? "EXCEPTION_DATATYPE_MISALIGNMENT" : "EXCEPTION_IN_PAGE_ERROR";
    case SIGILL:
      return code == ILL_PRVOPC || code == ILL_PRVREG ? "EXCEPTION_PRIV_INSTRUCTION" : "EXCEPTION_ILLEGAL_INSTRUCTION";
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
        case FPE_INTOVF: return "EXCEPTION_INT_OVERFLOW";
        case FPE_FLTDIV: return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
        case FPE_FLTOVF: return "EXCEPTION_FLT_OVERFLOW";
        case FPE_FLTUND: return "EXCEPTION_FLT_UNDERFLOW";
        case FPE_FLTRES: return "EXCEPTION_FLT_INEXACT_RESULT";
        case FPE_FLTINV: return "EXCEPTION_FLT_INVALID_OPERATION";
        case FPE_FLTSUB: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
        default: return "Unknown Exception";
      }
    case SIGTRAP: return code == TRAP_TRACE ? "EXCEPTION_SINGLE_STEP" : "EXCEPTION_BREAKPOINT";
    default: return "Unknown Exception";
  }
}

}  // namespace crash

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr std::size_t kAltStackSize = 256 * 1024;
constexpr std::size_t kMaxVersionBlock = 8192;

struct ModuleVersion {
  std::string path;
  std::string version;
};

// What the handler reads; made before it is installed and never changed afterwards.
struct CrashState {
  std::string reportPath;
  std::vector<ModuleVersion> versions;
  std::string systemLine;  // "Linux <release> : <version>"
  int pipeRead = -1;
  int pipeWrite = -1;
};

std::atomic<CrashState*> g_state{nullptr};
std::atomic<int> g_reportStage{0};  // 0 none, 1 being written, 2 written

// --- Guarded reads ------------------------------------------------------------------------------

// Copies up to `count` bytes from `address`; answers how many of the first bytes could be read.
// Each page is tried on its own through the pipe: write(2) answers EFAULT for memory that
// cannot be read, where touching it would raise another signal. The system call is made directly:
// a checking build wraps write() and would itself treat the foreign memory as a fault.
unsigned ReadGuarded(const CrashState& st, std::uint64_t address, std::uint8_t* out, unsigned count) {
  static const long page = 4096;
  unsigned done = 0;
  while (done < count) {
    const std::uint64_t at = address + done;
    if (at < address) break;  // wrapped past the end of the address space
    const std::uint64_t toPageEnd = page - (at % page);
    const unsigned chunk = static_cast<unsigned>(toPageEnd < count - done ? toPageEnd : count - done);
    const ssize_t put = ::syscall(SYS_write, st.pipeWrite, reinterpret_cast<const void*>(at), chunk);
    if (put <= 0) break;
    ssize_t got = 0;
    while (got < put) {
      const ssize_t r = ::read(st.pipeRead, out + done + got, static_cast<std::size_t>(put - got));
      if (r <= 0) return done;
      got += r;
    }
    done += static_cast<unsigned>(put);
    if (static_cast<unsigned>(put) < chunk) break;
  }
  return done;
}

// --- The report file ------------------------------------------------------------------------------

class ReportWriter {
 public:
  explicit ReportWriter(int fd) : fd_(fd) {}
  void Put(const char* text) { PutN(text, std::strlen(text)); }
  void PutN(const char* text, std::size_t n) {
    while (n > 0) {
      if (used_ == sizeof buffer_) Flush();
      const std::size_t room = sizeof buffer_ - used_;
      const std::size_t take = n < room ? n : room;
      std::memcpy(buffer_ + used_, text, take);
      used_ += take;
      text += take;
      n -= take;
    }
  }
  void PutHex(std::uint64_t value, int digits) {
    char text[16];
    PutN(text, crash::FormatHex(text, sizeof text, value, digits));
  }
  void Flush() {
    std::size_t off = 0;
    while (off < used_ && !failed_) {
      const ssize_t n = ::write(fd_, buffer_ + off, used_ - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) failed_ = true;
      else off += static_cast<std::size_t>(n);
    }
    used_ = 0;
  }
  bool Failed() const { return failed_; }

 private:
  int fd_;
  char buffer_[4096];
  std::size_t used_ = 0;
  bool failed_ = false;
};

void PutDumpLine(ReportWriter& w, const CrashState& st, std::uint64_t address) {
  std::uint8_t bytes[16];
  const unsigned readable = ReadGuarded(st, address, bytes, 16);
  char line[crash::kLineCapacity];
  w.PutN(line, crash::FormatDumpLine(line, sizeof line, address, bytes, 16, readable));
}

void PutDumpLines(ReportWriter& w, const CrashState& st, std::uint64_t start, int lines) {
  for (int i = 0; i < lines; ++i) {
    PutDumpLine(w, st, start + std::uint64_t(i) * 16);
    w.Put("\n");
  }
}

// --- Module versions inside the handler ---------------------------------------------------------

bool PreadAll(int fd, void* buffer, std::size_t n, std::uint64_t offset) {
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
    offset += static_cast<std::uint64_t>(r);
  }
  return true;
}

// A node of the version block: {wLength, wValueLength, wType, UTF-16 key, padding, value,
// padding, children}. Offsets are relative to the block, which starts 32-bit aligned.
struct VersionNode {
  std::size_t start = 0, end = 0, keyStart = 0, valueStart = 0, valueBytes = 0, childrenStart = 0;
};

std::size_t Align4(std::size_t v) { return (v + 3) & ~std::size_t(3); }

bool ReadVersionNode(const std::uint8_t* block, std::size_t limit, std::size_t at, VersionNode* node) {
  if (at + 6 > limit) return false;
  const std::size_t length = block[at] | (std::size_t(block[at + 1]) << 8);
  const std::size_t valueLength = block[at + 2] | (std::size_t(block[at + 3]) << 8);
  const bool text = (block[at + 4] | (block[at + 5] << 8)) == 1;
  if (length < 6 || at + length > limit) return false;
  node->start = at;
  node->end = at + length;
  node->keyStart = at + 6;
  std::size_t p = node->keyStart;
  while (p + 1 < node->end && (block[p] | block[p + 1]) != 0) p += 2;
  if (p + 1 >= node->end) return false;
  node->valueStart = Align4(p + 2);
  node->valueBytes = text ? valueLength * 2 : valueLength;
  if (node->valueStart + node->valueBytes > node->end) node->valueBytes = 0;
  node->childrenStart = Align4(node->valueStart + node->valueBytes);
  return true;
}

bool KeyIs(const std::uint8_t* block, const VersionNode& node, const char* key) {
  std::size_t p = node.keyStart;
  for (; *key; ++key, p += 2) {
    if (p + 1 >= node.end || block[p] != static_cast<std::uint8_t>(*key) || block[p + 1] != 0) return false;
  }
  return p + 1 < node.end && block[p] == 0 && block[p + 1] == 0;
}

// The first child of `parent` whose key is `key` (any child when key is null).
bool FindChild(const std::uint8_t* block, const VersionNode& parent, const char* key, VersionNode* out) {
  std::size_t at = parent.childrenStart;
  while (at < parent.end) {
    VersionNode child;
    if (!ReadVersionNode(block, parent.end, at, &child)) return false;
    if (!key || KeyIs(block, child, key)) {
      *out = child;
      return true;
    }
    at = Align4(child.end);
  }
  return false;
}

// FileVersion of a module file, read with open/pread/close only: the ELF section ".vlmver" and
// in it StringFileInfo, its first table, FileVersion. ASCII is kept; anything else shows as '?'.
bool ReadFileVersionSignalSafe(const char* path, char* out, std::size_t capacity) {
  if (capacity == 0) return false;
  out[0] = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool found = false;
  Elf64_Ehdr eh;
  if (PreadAll(fd, &eh, sizeof eh, 0) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
      eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_shentsize == sizeof(Elf64_Shdr) && eh.e_shstrndx < eh.e_shnum) {
    Elf64_Shdr names;
    if (PreadAll(fd, &names, sizeof names, eh.e_shoff + std::uint64_t(eh.e_shstrndx) * sizeof(Elf64_Shdr))) {
      for (unsigned i = 0; i < eh.e_shnum && !found; ++i) {
        Elf64_Shdr sh;
        char name[8];
        if (!PreadAll(fd, &sh, sizeof sh, eh.e_shoff + std::uint64_t(i) * sizeof(Elf64_Shdr))) break;
        if (sh.sh_name + sizeof name > names.sh_size || !PreadAll(fd, name, sizeof name, names.sh_offset + sh.sh_name))
          continue;
        if (std::memcmp(name, ".vlmver", 8) != 0 || sh.sh_size > kMaxVersionBlock) continue;
        alignas(4) std::uint8_t block[kMaxVersionBlock];
        if (!PreadAll(fd, block, sh.sh_size, sh.sh_offset)) break;
        VersionNode root, strings, table, entry;
        if (ReadVersionNode(block, sh.sh_size, 0, &root) && KeyIs(block, root, "VS_VERSION_INFO") &&
            FindChild(block, root, "StringFileInfo", &strings) && FindChild(block, strings, nullptr, &table) &&
            FindChild(block, table, "FileVersion", &entry)) {
          std::size_t n = 0;
          for (std::size_t p = entry.valueStart; p + 1 < entry.valueStart + entry.valueBytes && n + 1 < capacity; p += 2) {
            const unsigned unit = block[p] | (unsigned(block[p + 1]) << 8);
            if (unit == 0) break;
            out[n++] = unit < 0x80 ? static_cast<char>(unit) : '?';
          }
          out[n] = '\0';
          found = true;
        }
      }
    }
  }
  ::close(fd);
  return found;
}

// --- Loaded modules ------------------------------------------------------------------------------

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
struct MapsLine {
  std::uint64_t start = 0;
  std::uint64_t offset = 0;
  bool readable = false;
  const char* path = nullptr;  // inside the line; null when the mapping has no file
};

std::uint64_t ParseHex(const char*& p) {
  std::uint64_t v = 0;
  for (;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') v = v * 16 + std::uint64_t(c - '0');
    else if (c >= 'a' && c <= 'f') v = v * 16 + std::uint64_t(c - 'a' + 10);
    else break;
  }
  return v;
}

// Moves past blanks, then past one field.
const char* NextField(const char* p) {
  while (*p == ' ') ++p;
  while (*p && *p != ' ') ++p;
  return p;
}

bool ParseMapsLine(const char* p, MapsLine* out) {
  out->start = ParseHex(p);
  if (*p++ != '-') return false;
  ParseHex(p);
  while (*p == ' ') ++p;
  out->readable = *p == 'r';
  p = NextField(p);
  while (*p == ' ') ++p;
  out->offset = ParseHex(p);
  p = NextField(NextField(p));  // device, inode
  while (*p == ' ') ++p;
  out->path = *p == '/' ? p : nullptr;
  return true;
}

std::uint64_t HashPath(const char* path) {
  std::uint64_t h = 1469598103934665603ull;
  for (; *path; ++path) h = (h ^ static_cast<std::uint8_t>(*path)) * 1099511628211ull;
  return h;
}

const char* SnapshotVersion(const CrashState& st, const char* path) {
  for (const ModuleVersion& m : st.versions)
    if (std::strcmp(m.path.c_str(), path) == 0) return m.version.c_str();
  return nullptr;
}

// Calls `onModule(base, path)` for each ELF file mapped from its start, once per path, reading
// /proc/self/maps with open/read only.
template <typename F>
void ForEachMappedModule(const CrashState& st, F onModule) {
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char chunk[4096];
  char line[4096 + 256];
  std::size_t lineLength = 0;
  std::uint64_t seen[512];
  std::size_t seenCount = 0;
  auto handleLine = [&] {
    line[lineLength] = '\0';
    MapsLine m;
    if (ParseMapsLine(line, &m) && m.path && m.offset == 0 && m.readable) {
      const std::uint64_t h = HashPath(m.path);
      bool again = false;
      for (std::size_t i = 0; i < seenCount && !again; ++i) again = seen[i] == h;
      std::uint8_t magic[4] = {};
      const bool elf = ReadGuarded(st, m.start, magic, 4) == 4 && std::memcmp(magic, ELFMAG, SELFMAG) == 0;
      if (!again && elf) {
        if (seenCount < sizeof seen / sizeof seen[0]) seen[seenCount++] = h;
        onModule(m.start, m.path);
      }
    }
    lineLength = 0;
  };
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n') handleLine();
      else if (lineLength + 1 < sizeof line) line[lineLength++] = chunk[i];
    }
  }
  if (lineLength > 0) handleLine();
  ::close(fd);
}

// --- Writing the report -------------------------------------------------------------------------

#if defined(__x86_64__)
struct RegisterName {
  const char* name;
  int index;
};
#endif

void WriteReport(const CrashState& st, int signalNumber, const siginfo_t* info, const ucontext_t* uc) {
  const int fd = ::open(st.reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);  // an older report may have been made with other permissions
  ReportWriter w(fd);

#if defined(__x86_64__)
  const greg_t* r = uc->uc_mcontext.gregs;
  auto reg = [&](int i) { return static_cast<std::uint64_t>(r[i]); };
  const std::uint64_t segments = reg(REG_CSGSFS);  // cs, gs, fs, ss: 16 bits each
  const std::uint64_t ip = reg(REG_RIP), sp = reg(REG_RSP);

  w.Put(crash::ExceptionName(signalNumber, info ? info->si_code : 0,
                             info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0, sp));
  w.Put(" at 0x");
  w.PutHex(ip, 16);
  w.Put("\n\n");

  auto putRegister = [&](const char* name, std::uint64_t value) {
    w.Put(name);
    w.Put("=0x");
    w.PutHex(value, 16);
    w.Put(" ");
  };
  putRegister("RBP", reg(REG_RBP));
  putRegister("RIP", ip);
  putRegister("CS", segments & 0xFFFF);
  putRegister("FLAGS", reg(REG_EFL));
  putRegister("RSP", sp);
  putRegister("SS", (segments >> 48) & 0xFFFF);
  w.Put("\n");
  static const RegisterName general[] = {{"RDI", REG_RDI}, {"RSI", REG_RSI}, {"RBX", REG_RBX},
                                         {"RDX", REG_RDX}, {"RCX", REG_RCX}, {"RAX", REG_RAX}};
  for (const RegisterName& g : general) putRegister(g.name, reg(g.index));
  w.Put("\n");
  static const RegisterName extended[] = {{"R8", REG_R8},   {"R9", REG_R9},   {"R10", REG_R10}, {"R11", REG_R11},
                                          {"R12", REG_R12}, {"R13", REG_R13}, {"R14", REG_R14}, {"R15", REG_R15}};
  for (const RegisterName& g : extended) putRegister(g.name, reg(g.index));
  w.Put("\n");
  putRegister("GS", (segments >> 16) & 0xFFFF);
  putRegister("FS", (segments >> 32) & 0xFFFF);
  w.Put("\n\n");

  w.Put("Bytes at RIP: ");
  PutDumpLine(w, st, ip);
  w.Put("\n\n");

  w.Put("Stack:\n");
  PutDumpLines(w, st, sp, 64);
  w.Put("\n");

  static const RegisterName around[] = {{"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX},
                                        {"RDX", REG_RDX}, {"RDI", REG_RDI}, {"RSI", REG_RSI}};
  for (const RegisterName& g : around) {
    w.Put("Memory at [");
    w.Put(g.name);
    w.Put("]:\n");
    PutDumpLines(w, st, reg(g.index) - 32, 20);
    w.Put("\n");
  }
#else
  w.Put(crash::ExceptionName(signalNumber, info ? info->si_code : 0, 0, 0));
  w.Put("\n\n(registers are reported on x86-64 only)\n\n");
#endif

  w.Put("Loaded modules:\n");
  ForEachMappedModule(st, [&](std::uint64_t base, const char* path) {
    w.Put("0x");
    w.PutHex(base, 8);
    w.Put(" ");
    w.Put(path);
    w.Put(" : ");
    if (const char* known = SnapshotVersion(st, path)) {
      w.Put(known);
    } else {
      char version[128];
      if (ReadFileVersionSignalSafe(path, version, sizeof version)) w.Put(version);
    }
    w.Put("\n");
  });

  w.Put("\n");
  w.Put(st.systemLine.c_str());
  w.Put("\n");
  w.Flush();
  const bool failed = w.Failed();
  if (::close(fd) != 0 || failed) ::unlink(st.reportPath.c_str());  // no half reports
}

void OnFatalSignal(int signalNumber, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const CrashState* st = g_state.load();
  int expected = 0;
  if (st && g_reportStage.compare_exchange_strong(expected, 1)) {
    WriteReport(*st, signalNumber, info, static_cast<const ucontext_t*>(context));
    g_reportStage.store(2);
  } else if (st) {
    // Another thread is writing the report: give it a few seconds before this one ends the process.
    for (int i = 0; i < 500 && g_reportStage.load() == 1; ++i) {
      const timespec tenMs{0, 10 * 1000 * 1000};
      ::nanosleep(&tenMs, nullptr);
    }
  }
  // The default action, so the process ends as it would have without the report: the signal is
  // blocked while this runs and is delivered again as soon as the handler returns.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(signalNumber, &dfl, nullptr);
  ::raise(signalNumber);
  errno = savedErrno;
}

// --- Setting up ---------------------------------------------------------------------------------

// Makes the folder and its missing parents, each new one readable by the user alone.
void MakePrivateFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    if (slash == std::string::npos) break;
  }
}

std::string ComputeReportPath() {
  std::string base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    base = std::string(home) + "/.local/state";
  } else {
    return {};
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string folder = base + "/halvorne";
  MakePrivateFolders(folder);
  return folder + "/velmorin.dmp";
}

std::vector<ModuleVersion> SnapshotModuleVersions(const CrashState& st) {
  std::vector<std::string> paths;
  ForEachMappedModule(st, [&](std::uint64_t, const char* path) { paths.emplace_back(path); });
  std::vector<ModuleVersion> out;
  for (const std::string& path : paths) out.push_back({path, vlmimg::CVersionInfo(path.c_str()).GetFileVersion()});
  return out;
}

std::string SystemLine() {
  utsname u{};
  if (::uname(&u) != 0) return "Unknown";
  return std::string(u.sysname) + " " + u.release + " : " + u.version;
}

}  // namespace

const char* GetCrashReportPath() {
  static const std::string path = ComputeReportPath();
  return path.c_str();
}

struct CCrashHandler::Saved {
  struct sigaction previous[kSignalCount] = {};
  stack_t previousAltStack{};
  bool altStackSet = false;
  void* altStack = nullptr;
  std::thread::id thread;
  CrashState* previousState = nullptr;
  std::unique_ptr<CrashState> state;
};

CCrashHandler::CCrashHandler() : saved_(std::make_unique<Saved>()) {
  auto state = std::make_unique<CrashState>();
  state->reportPath = GetCrashReportPath();
  int fds[2];
  if (state->reportPath.empty() || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    qCWarning(lcApi) << "crash handler: no report can be written here; not installed";
    return;
  }
  state->pipeRead = fds[0];
  state->pipeWrite = fds[1];
  state->versions = SnapshotModuleVersions(*state);
  state->systemLine = SystemLine();

  void* stack = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack != MAP_FAILED) {
    stack_t ss{};
    ss.ss_sp = stack;
    ss.ss_size = kAltStackSize;
    if (::sigaltstack(&ss, &saved_->previousAltStack) == 0) {
      saved_->altStack = stack;
      saved_->altStackSet = true;
      saved_->thread = std::this_thread::get_id();
    } else {
      ::munmap(stack, kAltStackSize);
    }
  }

  saved_->state = std::move(state);
  saved_->previousState = g_state.exchange(saved_->state.get());
  g_reportStage.store(0);
  struct sigaction action {};
  action.sa_sigaction = &OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &action, &saved_->previous[i]);
}

CCrashHandler::~CCrashHandler() {
  if (!saved_->state) return;
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &saved_->previous[i], nullptr);
  g_state.store(saved_->previousState);
  if (saved_->altStackSet) {
    // The alternate stack belongs to the thread that set it; from another thread it is left in
    // place (and its memory with it) rather than pulled from under that thread.
    if (std::this_thread::get_id() == saved_->thread) {
      ::sigaltstack(&saved_->previousAltStack, nullptr);
      ::munmap(saved_->altStack, kAltStackSize);
    }
  }
  ::close(saved_->state->pipeRead);
  ::close(saved_->state->pipeWrite);
}

}  // namespace vlmapi
