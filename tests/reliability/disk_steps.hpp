#pragma once
// Running a piece of work against the disk-step hook: counting its steps,
// failing its n-th step as a failing disk would, or ending the process
// there (in a child, so the test goes on).

#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>

#include "common/files.hpp"

namespace glyphora::testing {

inline std::size_t count_disk_steps(const std::function<void()>& work) {
  std::size_t steps = 0;
  files::set_disk_step_hook([&](files::DiskStep) { return ++steps, false; });
  work();
  files::set_disk_step_hook(nullptr);
  return steps;
}

// The n-th step (from 1) fails with an I/O error; every other step runs.
template <class Work>
auto fail_disk_step(std::size_t n, Work&& work) {
  std::size_t seen = 0;
  files::set_disk_step_hook([&seen, n](files::DiskStep) { return ++seen == n; });
  struct Unset {
    ~Unset() { files::set_disk_step_hook(nullptr); }
  } unset;
  return work();
}

// Whether a child running the work ended at its n-th step, before the step.
inline bool ends_at_disk_step(std::size_t n, const std::function<void()>& work) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::size_t seen = 0;
    files::set_disk_step_hook([&seen, n](files::DiskStep) {
      if (++seen == n) _exit(9);
      return false;
    });
    work();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 9;
}

}  // namespace glyphora::testing
