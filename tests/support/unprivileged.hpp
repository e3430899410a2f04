#pragma once
// Runs a test body as an ordinary user. Root ignores file permissions, so a
// permission test run by root (as CI runs) would prove nothing: there the
// body runs in a child process that has dropped to the "nobody" user, and
// its failures are reported by the child and counted in the parent.

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace glyphora::testing {

inline constexpr uid_t unprivileged_id = 65534;  // "nobody" / "nogroup"

// Gives a folder made by the test (as root) to the unprivileged user, so the
// body can work in it while the checkout itself may be out of its reach.
inline void hand_to_unprivileged_user(const std::string& folder) {
  if (::geteuid() != 0) return;
  namespace fs = std::filesystem;
  (void)!::lchown(folder.c_str(), unprivileged_id, unprivileged_id);
  for (const auto& e : fs::recursive_directory_iterator(folder))
    (void)!::lchown(e.path().c_str(), unprivileged_id, unprivileged_id);
}

inline void as_unprivileged_user(const std::function<void()>& body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  std::fflush(stdout);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0) << "fork failed";
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(unprivileged_id) != 0 || ::setuid(unprivileged_id) != 0 ||
        ::geteuid() == 0) {
      std::fputs("cannot drop to an unprivileged user\n", stdout);
      std::fflush(stdout);
      ::_exit(2);
    }
    body();
    std::fflush(stdout);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the unprivileged part failed (see above)";
}

}  // namespace glyphora::testing
