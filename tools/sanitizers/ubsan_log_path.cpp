// Linked into every program of a build with AddressSanitizer and UndefinedBehaviorSanitizer (the
// asan preset), and into the sanitized children of the test of tools/run-whole.
//
// GCC ships the two runtimes as two libraries, each with its own copy of the common code and its
// own report file. At start-up the undefined-behaviour runtime hands its `log_path` option to
// __sanitizer_set_report_path, but through the dynamic linker, which binds that name to the
// address runtime's copy (loaded first): its own report file stays standard error. A report of a
// child whose output a test reads and throws away would then be lost. So the option is handed to
// the undefined-behaviour runtime's own copy here, looked up in that library itself, with
// ".ubsan" added: both runtimes name a report file <path>.<process> and empty the file they open,
// so one process's two reports must not share a name. Where the runtimes are one library (clang's
// builds) there is one copy and nothing to do.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The last `log_path` of UBSAN_OPTIONS, read as the runtimes read their options: name=value
// pairs apart by spaces, tabs, line breaks, ':' or ','; a value may be in single or double quotes.
std::string UbsanLogPath() {
  const char* options = std::getenv("UBSAN_OPTIONS");
  std::string found;
  if (options == nullptr) return found;
  const auto apart = [](char c) { return c == ' ' || c == ',' || c == ':' || c == '\n' || c == '\t' || c == '\r'; };
  const char* at = options;
  while (*at != '\0') {
    while (*at != '\0' && apart(*at)) ++at;
    const char* name = at;
    while (*at != '\0' && *at != '=' && !apart(*at)) ++at;
    if (*at != '=') continue;  // not an option the runtime would take either
    const std::string key(name, at - name);
    ++at;
    std::string value;
    if (*at == '\'' || *at == '"') {
      const char quote = *at++;
      const char* end = std::strchr(at, quote);
      if (end == nullptr) break;  // unterminated: the runtime stops there too
      value.assign(at, end - at);
      at = end + 1;
    } else {
      const char* start = at;
      while (*at != '\0' && !apart(*at)) ++at;
      value.assign(start, at - start);
    }
    if (key == "log_path") found = value;
  }
  return found;
}

__attribute__((constructor)) void HandLogPathToUbsan() {
  using SetReportPath = void (*)(const char*);
  void* handler = ::dlsym(RTLD_DEFAULT, "__ubsan_handle_add_overflow");
  void* shared = ::dlsym(RTLD_DEFAULT, "__sanitizer_set_report_path");
  Dl_info where{};
  if (handler == nullptr || shared == nullptr || ::dladdr(handler, &where) == 0 || where.dli_fname == nullptr) return;
  std::string path = UbsanLogPath();
  if (path.empty() || path == "stderr" || path == "stdout") return;
  path += ".ubsan";
  void* ubsan = ::dlopen(where.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (ubsan == nullptr) return;
  // A handle's lookup starts in that library: this is its own copy.
  void* own = ::dlsym(ubsan, "__sanitizer_set_report_path");
  if (own != nullptr && own != shared) reinterpret_cast<SetReportPath>(own)(path.c_str());
  ::dlclose(ubsan);
}

}  // namespace
