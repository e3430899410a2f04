#pragma once
// A fixed set of worker threads for independent jobs (reading and parsing
// files). The caller keeps each job's future and takes the results in the
// order it needs, so errors surface in that order too.

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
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

// Memory freed by a pool's threads stays in each thread's own heap, where
// pieces left here and there keep whole pages: a long reading grows by
// that alone. Called once an item (a trial), this gives the free pages
// back to the system every `every` items (glibc; nothing elsewhere).
void give_back_free_memory(std::size_t& since, std::size_t every = 1000);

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

// Small jobs given one at a time and sent to the pool a few together, so
// that a worker is woken once for them all; each keeps its own future. A
// job's future is ready only once its group is sent: a full group is sent
// at once, the last one by send(), which the giver calls before it waits
// on a job it gave last.
template <class R>
class Grouped {
 public:
  Grouped(Pool& pool, std::size_t size) : pool_(pool), size_(std::max<std::size_t>(1, size)) {}
  ~Grouped() { send(); }
  Grouped(const Grouped&) = delete;
  Grouped& operator=(const Grouped&) = delete;

  std::future<R> add(std::function<R()> job) {
    group_.emplace_back(std::move(job));
    std::future<R> result = group_.back().get_future();
    if (group_.size() >= size_) send();
    return result;
  }
  void send() {
    if (group_.empty()) return;
    (void)pool_.submit([group = std::make_shared<std::vector<std::packaged_task<R()>>>(std::move(group_))] {
      for (auto& job : *group) job();
    });
    group_.clear();
  }

 private:
  Pool& pool_;
  std::size_t size_;
  std::vector<std::packaged_task<R()>> group_;
};

// The results of jobs taken in the order they were given, on a thread of
// its own, each handed to `take`: what must be done with them in order
// (writing them out) goes on beside the making of the next ones. At most
// `limit` wait their turn; give() waits for room. A failure (of a job or of
// `take`) stops the taking and comes back from the next give() or from
// finish(). Left without finish() (the giver failed), what was given is
// still taken, failures ignored.
template <class T>
class InOrder {
 public:
  InOrder(std::size_t limit, std::function<void(T&&)> take)
      : limit_(std::max<std::size_t>(1, limit)), take_(std::move(take)), thread_([this] { run(); }) {}
  ~InOrder() {
    try {
      finish();
    } catch (...) {
    }
  }
  InOrder(const InOrder&) = delete;
  InOrder& operator=(const InOrder&) = delete;

  void give(std::future<T> result) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queue_.size() < limit_ || error_; });
    if (error_) std::rethrow_exception(error_);
    queue_.push_back(std::move(result));
    more_.notify_one();
  }
  // Takes the rest and ends the thread.
  void finish() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    more_.notify_one();
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  void run() {
    for (;;) {
      std::future<T> next;
      {
        std::unique_lock lock(mutex_);
        more_.wait(lock, [&] { return !queue_.empty() || done_; });
        if (queue_.empty()) return;
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      room_.notify_one();
      try {
        take_(next.get());
      } catch (...) {
        const std::lock_guard lock(mutex_);
        error_ = std::current_exception();
        queue_.clear();
        room_.notify_all();
        return;
      }
    }
  }

  std::size_t limit_;
  std::function<void(T&&)> take_;
  std::mutex mutex_;
  std::condition_variable more_, room_;
  std::deque<std::future<T>> queue_;
  bool done_ = false;
  std::exception_ptr error_;
  std::thread thread_;  // last: it starts when the rest is ready
};

// What `read` gives, made on a thread of its own at most `limit` items
// ahead of the taker. next() waits for the next item; it gives none once
// `read` has ended, and failure() then says whether it failed. stop() (or
// going away) ends the reading at its next give and waits for the thread.
template <class T>
class ReadAhead {
 public:
  using Give = std::function<void(T&&)>;
  ReadAhead(std::size_t limit, std::function<void(const Give&)> read)
      : limit_(std::max<std::size_t>(1, limit)), read_(std::move(read)), thread_([this] { run(); }) {}
  ~ReadAhead() { stop(); }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  std::optional<T> next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !items_.empty() || done_; });
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    changed_.notify_all();
    return item;
  }
  void stop() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }
  // Once next() gave none, or after stop().
  std::exception_ptr failure() const { return failure_; }

 private:
  struct Stopped {};
  void run() {
    try {
      read_([this](T&& item) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return items_.size() < limit_ || stopping_; });
        if (stopping_) throw Stopped{};
        items_.push_back(std::move(item));
        changed_.notify_all();
      });
    } catch (const Stopped&) {
    } catch (...) {
      failure_ = std::current_exception();
    }
    const std::lock_guard lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }

  std::size_t limit_;
  std::function<void(const Give&)> read_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<T> items_;
  bool done_ = false, stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: it starts when the rest is ready
};

}  // namespace glyphora::tasks
