#pragma once
// A fixed set of worker threads for independent jobs (reading and parsing
// files). The caller keeps each job's future and takes the results in the
// order it needs, so errors surface in that order too.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include <optional>
#include <string_view>

#include "common/diagnostics.hpp"

namespace glyphora::tasks {

// How many CPUs this process may use: those its affinity allows, fewer
// where a CPU quota (Linux cgroups) allows fewer; at least 1.
unsigned usable_cpus();
// The quota's share in whole CPUs (rounded up) from a cgroup "cpu.max" text
// ("max 100000" or "QUOTA PERIOD"); absent without a limit or when unreadable.
std::optional<unsigned> cpus_of_quota(std::string_view cpu_max);

class Pool {
 public:
  // `threads` 0: one per CPU the process may use. With one thread or fewer, jobs run
  // at once in the submitting thread.
  explicit Pool(unsigned threads = 0);
  // Jobs not yet started are dropped (their futures report a broken
  // promise); running ones are waited for.
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  std::size_t workers() const { return threads_.size(); }

  template <class F>
  std::future<std::invoke_result_t<F&>> submit(F job) {
    using R = std::invoke_result_t<F&>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    std::future<R> result = task->get_future();
    if (threads_.empty())
      (*task)();
    else
      push([task, sinks = diag::current_sinks()] {
        const diag::UseSinks use(sinks);  // its diagnostics go where the submitter's go
        (*task)();
      });
    return result;
  }

 private:
  void push(std::function<void()> job);
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace glyphora::tasks
