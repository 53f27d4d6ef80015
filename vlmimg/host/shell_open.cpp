/*
 * Hands a URL or file to an external program and answers with a numeric result. OpenUrl starts the
 * configured opener first; if the result is 32 or less, it looks up the registered command for
 * .htm files and starts that instead. Both routes end in Spawn, which takes the target as one
 * ready-made word, so blanks in it do not split it. The opener's name is shared between threads
 * and is read and written under one mutex.
 */
#include "vlmimg/shell_open.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/registry/registry.h"
#include "vlmimg/host_app.h"

extern char** environ;

namespace vlmimg {
namespace {

std::mutex g_openerLock;
std::string g_opener;

std::string Opener() {
  std::lock_guard<std::mutex> guard(g_openerLock);
  // A program set through SetUrlOpener wins over the environment variable, which wins over
  // xdg-open. An empty string counts as unset in both places.
  if (!g_opener.empty()) return g_opener;
  const char* env = std::getenv("VELMORIN_URL_OPENER");
  return env && *env ? env : "xdg-open";
}

int ShellErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: case ENOTDIR: return 2;
    case EACCES: case EPERM: return 5;
    case ENOMEM: return 8;
    default: return 0;
  }
}

// Starts the program without a shell; the child is reaped in the background so that it never
// lingers as a zombie.
int Spawn(const std::vector<std::string>& words) {
  if (words.empty() || words[0].empty()) return 2;
  std::vector<char*> argv;
  // The pointers borrow from words, so its strings must stay unchanged until posix_spawnp returns.
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  // The error number is the return value, not errno. Success means only that the program started;
  // its exit status is dropped.
  const int error = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
  if (error != 0) return ShellErrorFromErrno(error);
  std::thread([child] { waitpid(child, nullptr, 0); }).detach();
  return kOpenUrlStarted;
}

// A relative path that begins with '-' would reach the opener as an option.
std::string AsArgument(const char* target) {
  std::string arg(target);
  if (arg[0] == '-') arg = "./" + arg;
  return arg;
}

bool ReadDefaultValue(const std::string& subKey, std::string& out) {
  plat::HKEY key = nullptr;
  if (plat::RegOpenKeyEx(plat::HKEY_CLASSES_ROOT, subKey.c_str(), plat::KEY_READ, &key) !=
      plat::ERROR_SUCCESS)
    return false;
  plat::BYTE data[4096];
  // One byte is held back for the terminator: at most 4095 bytes are read, so data[size] is at
  // most index 4095.
  plat::DWORD size = sizeof data - 1;
  plat::DWORD type = 0;
  const plat::LONG rc = plat::RegQueryValueEx(key, nullptr, &type, data, &size);
  plat::RegCloseKey(key);
  if (rc != plat::ERROR_SUCCESS || type != plat::REG_SZ) return false;
  data[size] = 0;
  out = reinterpret_cast<const char*>(data);
  return !out.empty();
}

// The command cut at its first quoted, else first bare, "%1".
std::string CutAtPlaceholder(const std::string& command) {
  std::size_t at = command.find("\"%1\"");
  if (at == std::string::npos) at = command.find("%1");
  return at == std::string::npos ? command : command.substr(0, at);
}

// Words separated by blanks; double quotes group a word and are dropped.
std::vector<std::string> SplitCommand(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, inWord = false;
  for (char c : command) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

int OpenWithHtmlHandler(const std::string& target, int shellResult) {
  std::string type, command;
  // The order matters, as the first call fills type: "htmlfile" there makes the second read
  // htmlfile\shell\open\command.
  if (!ReadDefaultValue(".htm", type) || !ReadDefaultValue(type + "\\shell\\open\\command", command))
    return shellResult;
  // Cutting comes before splitting: "/opt/my app/view" -n "%1" becomes the words /opt/my app/view
  // and -n, and the target follows as the last one.
  std::vector<std::string> words = SplitCommand(CutAtPlaceholder(command));
  words.push_back(target);
  return Spawn(words);
}

}  // namespace

int OpenUrl(const char* target, int /*showCommand*/) {
  if (!target || !*target) return 2;
  CWaitCursorScope wait;
  const std::string arg = AsArgument(target);
  const int result = Spawn({Opener(), arg});
  return result > 32 ? result : OpenWithHtmlHandler(arg, result);
}

void SetUrlOpener(const char* program) {
  std::lock_guard<std::mutex> guard(g_openerLock);
  g_opener = program ? program : "";
}

}  // namespace vlmimg
