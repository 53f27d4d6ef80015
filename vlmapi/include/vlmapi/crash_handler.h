#pragma once
// The crash report: while a CCrashHandler lives, a fatal signal anywhere in the process
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) writes a plain-text report into GetCrashReportPath()
// and then lets the signal take its default action, so the process still dies as it would have.
//
// The report holds the exception's name and address, the registers, the bytes at the instruction
// pointer, 1,024 bytes of stack, the memory around six registers, the loaded modules with their
// FileVersion and the system's name and version. Its handler runs on an alternate stack (for the
// thread that constructed the handler; a stack overflow elsewhere still gets its report only if
// that thread has room), uses only async-signal-safe calls and reads memory through a pipe, so a
// read that faults shows as "????" instead of crashing again. Module versions are taken when the
// handler is installed; a module loaded later has its version read from its file at crash time.
//
// One handler at a time is meaningful; the constructor installs, the destructor puts back the
// handlers (and alternate stack) that were there before.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "vlmapi/export.h"

namespace vlmapi {

class VLMAPI_API CCrashHandler {
 public:
  CCrashHandler();
  ~CCrashHandler();
  CCrashHandler(const CCrashHandler&) = delete;
  CCrashHandler& operator=(const CCrashHandler&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// $XDG_STATE_HOME/halvorne/velmorin.dmp (~/.local/state when the variable is unset or not an
// absolute path), computed once per process; the folder is made (mode 0700) when missing. Empty
// when there is no home folder to put it in: then no report is written.
VLMAPI_API const char* GetCrashReportPath();

// --- The report's line formats (no allocation: they run inside the signal handler) ------------
namespace crash {

// Large enough for any line below.
inline constexpr std::size_t kLineCapacity = 160;

// The exception name for a signal and its si_code: SIGSEGV "EXCEPTION_ACCESS_VIOLATION" (or
// "EXCEPTION_STACK_OVERFLOW" for a fault just below the stack pointer), SIGBUS misalignment or
// in-page error, SIGILL illegal or privileged instruction, SIGFPE by its code, SIGTRAP breakpoint
// or single step; anything else "Unknown Exception".
VLMAPI_API const char* ExceptionName(int signalNumber, int code, std::uintptr_t faultAddress,
                                     std::uintptr_t stackPointer);

// Hexadecimal digits, lower case, at least minDigits wide; the length written (no terminator).
VLMAPI_API std::size_t FormatHex(char* out, std::size_t capacity, std::uint64_t value, int minDigits);

// One dump line of `count` (0..16) bytes at `address`, of which the first `readable` could be
// read: "0x%08lx : ", the 16-bit little-endian words as "%04x " ("???? " for a word with an
// unreadable byte), then " : " and the bytes as characters ('.' outside 0x20..0x7E, '?' when
// unreadable). A line shorter than 16 bytes is padded with (17 - count) / 2 "???? " groups and
// '?' up to 16 characters. With nothing readable this is the unreadable line
// "0x... : ???? ???? ???? ???? ???? ???? ???? ????  : ????????????????". Answers the length
// written (no terminator; nothing past capacity).
VLMAPI_API std::size_t FormatDumpLine(char* out, std::size_t capacity, std::uint64_t address,
                                      const std::uint8_t* bytes, unsigned count, unsigned readable);

}  // namespace crash

}  // namespace vlmapi
