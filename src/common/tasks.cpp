/*
 * Works out how many CPUs the process may use and, unless told otherwise, starts that many
 * workers. Submitters and workers share one queue and a stop flag under one mutex, and a condition
 * variable wakes workers when either changes.
 */
#include "common/tasks.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <windows.h>
#else
#include <sched.h>
#endif

namespace glyphora::tasks {

std::optional<unsigned> cpus_of_quota(std::string_view cpu_max) {
  std::istringstream in{std::string(cpu_max)};
  std::string quota, period;
  if (!(in >> quota >> period) || quota == "max") return std::nullopt;
  long long q = 0, p = 0;
  if (std::from_chars(quota.data(), quota.data() + quota.size(), q).ec != std::errc() ||
      std::from_chars(period.data(), period.data() + period.size(), p).ec != std::errc() || q <= 0 || p <= 0)
    return std::nullopt;
  // Rounds up: "150000 100000" gives (150000 + 99999) / 100000 = 2.
  return static_cast<unsigned>(std::max<long long>(1, (q + p - 1) / p));
}

void give_back_free_memory(std::size_t& since, std::size_t every) {
  if (++since < every) return;
  since = 0;
#if defined(__GLIBC__)
  (void)::malloc_trim(0);
#endif
}

unsigned usable_cpus() {
  unsigned n = std::max(1u, std::thread::hardware_concurrency());
#ifdef _WIN32
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process)
    n = std::min(n, static_cast<unsigned>(__builtin_popcountll(static_cast<unsigned long long>(process))));
#else
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = std::min(n, static_cast<unsigned>(std::max(1, CPU_COUNT(&set))));
  std::ifstream max_file("/sys/fs/cgroup/cpu.max");
  std::stringstream text;
  // If the file cannot be opened the text stays empty, cpus_of_quota finds no fields and n keeps
  // the affinity count.
  text << max_file.rdbuf();
  if (const auto quota = cpus_of_quota(text.str())) n = std::min(n, *quota);
#endif
  return std::max(1u, n);
}

Pool::Pool(unsigned threads) {
  if (threads == 0) threads = usable_cpus();
  // threads_ stays empty, which submit() takes as the sign to run each job in the caller.
  if (threads <= 1) return;
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

Pool::~Pool() {
  {
    // The flag changes under the mutex, so a worker about to sleep cannot miss it.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void Pool::push(std::function<void()> job) {
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void Pool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs unlocked, so other workers can take jobs meanwhile; what a submitted job throws goes
    // into its future.
    job();
  }
}

}  // namespace glyphora::tasks
