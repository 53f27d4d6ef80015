#pragma once
// For the tests that act as another user than the one that runs them: the user "nobody" (user and
// group 65534), which a test running as root becomes in a child process. Such a test first checks
// that this user can reach what it needs, and skips saying why where it cannot: a private "/" or
// temporary folder, a folder that root may not open up (a read-only disk, another user's folder in
// a user namespace), a build folder only root may enter.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vlmtest {

inline constexpr unsigned kNobody = 65534;

// Makes this process the user nobody, its group first. False where it cannot.
bool BecomeNobody();

// Whether this process may act as the user nobody: root of the machine, or root of a user
// namespace that maps that user too. A child process tries.
bool CanActAsNobody();

// Something the user nobody needs: a path and what it does there, as access(2) asks (R_OK, W_OK,
// X_OK, or together); it passes through every folder on the way (X_OK) too.
struct NobodyNeeds {
  std::filesystem::path path;
  int access;
};

// Why the user nobody cannot do what `needs` lists, naming the first path that stops it and how;
// empty when it can. A child process acting as that user tries each, in order.
std::string WhyNobodyCannotReach(const std::vector<NobodyNeeds>& needs);

// The folders above `folder` that the user nobody may not pass through (the test program's own,
// private to root) are made passable (o+x) for as long as this lives, then get their modes back.
class PassableForNobody {
 public:
  explicit PassableForNobody(const std::filesystem::path& folder);
  ~PassableForNobody();
  PassableForNobody(const PassableForNobody&) = delete;
  PassableForNobody& operator=(const PassableForNobody&) = delete;

 private:
  std::vector<std::pair<std::filesystem::path, unsigned>> opened_;
};

}  // namespace vlmtest
