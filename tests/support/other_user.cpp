#include "vlmtest/other_user.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vlmtest {
namespace {

// A child process acting as the user nobody runs `act` (which may only make calls that are safe
// after a fork: the test program may run threads) and ends with its answer; -1 where the child
// could not become that user or was not reaped.
template <typename Act>
int AsNobody(Act act) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(BecomeNobody() ? act() : 255);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

// What an access(2) mode asks, in words.
std::string Doing(int access) {
  std::string doing;
  for (const auto& [bit, word] : {std::pair{R_OK, "read"}, std::pair{W_OK, "write"}, std::pair{X_OK, "enter or run"}}) {
    if (!(access & bit)) continue;
    doing += (doing.empty() ? "" : "/") + std::string(word);
  }
  return doing;
}

// One access(2) call of the child, and what it asks in words.
struct Check {
  std::string path;
  int access;
  std::string doing;
};

}  // namespace

bool BecomeNobody() { return ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0; }

bool CanActAsNobody() { return ::geteuid() == 0 && AsNobody([] { return 0; }) == 0; }

std::string WhyNobodyCannotReach(const std::vector<NobodyNeeds>& needs) {
  // Every check made before the fork, so that the child only calls access(2) and write(2).
  std::vector<Check> checks;
  for (const NobodyNeeds& need : needs) {
    const std::filesystem::path path = std::filesystem::absolute(need.path).lexically_normal();
    const std::filesystem::path below = path.relative_path();
    std::filesystem::path folder = path.root_path();
    for (const std::filesystem::path& part : below) {
      checks.push_back({folder.string(), X_OK, "pass through"});
      folder /= part;
    }
    checks.push_back({path.string(), need.access, Doing(need.access)});
  }
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::string("no pipe to the child: ") + std::strerror(errno);
  const int answer = AsNobody([&] {
    for (std::size_t i = 0; i < checks.size(); ++i) {
      if (::access(checks[i].path.c_str(), checks[i].access) != 0) {
        const int failed[2] = {static_cast<int>(i), errno};
        return ::write(report[1], failed, sizeof failed) == sizeof failed ? 1 : 2;
      }
    }
    return 0;
  });
  ::close(report[1]);
  int failed[2] = {-1, 0};
  const bool told = ::read(report[0], failed, sizeof failed) == sizeof failed;
  ::close(report[0]);
  if (answer == 0) return {};
  if (answer < 0) return "this process cannot act as the user nobody (uid " + std::to_string(kNobody) + ")";
  if (!told || failed[0] < 0 || static_cast<std::size_t>(failed[0]) >= checks.size()) {
    return "the child acting as the user nobody could not say what stopped it";
  }
  const Check& stop = checks[static_cast<std::size_t>(failed[0])];
  return "the user nobody may not " + stop.doing + " " + stop.path + " (" + std::strerror(failed[1]) + ")";
}

PassableForNobody::PassableForNobody(const std::filesystem::path& folder) {
  for (std::filesystem::path up = folder.parent_path(); up != up.root_path() && !up.empty(); up = up.parent_path()) {
    struct stat sb{};
    if (::stat(up.c_str(), &sb) == 0 && !(sb.st_mode & S_IXOTH) && ::chmod(up.c_str(), sb.st_mode | S_IXOTH) == 0)
      opened_.emplace_back(up, sb.st_mode & 07777);
  }
}

PassableForNobody::~PassableForNobody() {
  for (const auto& [folder, mode] : opened_) ::chmod(folder.c_str(), mode);
}

}  // namespace vlmtest
