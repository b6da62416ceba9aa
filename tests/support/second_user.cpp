#include "support/second_user.h"

#include <errno.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zelvik::test {
namespace {

// The exit status of the command, or -1 when it could not be started or did
// not exit.
int run(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t child;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The words that run a command as nobody, the first of the two ways that
// works here; none when the tests do not run as root. setpriv takes
// nobody's group by number, which is named "nogroup" on some systems and
// "nobody" on others.
const std::vector<std::string>& switchToSecondUser() {
  static const std::vector<std::string> words = [] {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) return std::vector<std::string>{};
    const std::vector<std::vector<std::string>> ways = {
        {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
         "--clear-groups", "--"},
        {"runuser", "-u", "nobody", "--"},
    };
    for (const std::vector<std::string>& way : ways) {
      std::vector<std::string> probe = way;
      probe.push_back("true");
      if (run(probe) == 0) return way;
    }
    return std::vector<std::string>{};
  }();
  return words;
}

}  // namespace

std::optional<int> runAsSecondUser(const std::vector<std::string>& command) {
  std::vector<std::string> words = switchToSecondUser();
  if (words.empty()) return std::nullopt;
  words.insert(words.end(), command.begin(), command.end());
  return run(words);
}

std::string secondUserAbsence() {
  if (!switchToSecondUser().empty()) return "";
  if (geteuid() != 0) return "the tests do not run as root, so they cannot act as a second user";
  return "neither setpriv nor runuser can switch to nobody here";
}

}  // namespace zelvik::test
