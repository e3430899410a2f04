// The worker pool: results and errors come back through each job's future,
// a pool of one thread runs jobs at once, and a pool that goes away waits
// for running jobs and drops the others.

#include "common/tasks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using glyphora::tasks::Pool;

TEST(Pool, ResultsAndErrorsComeBackThroughEachFuture) {
  Pool pool(4);
  EXPECT_EQ(pool.workers(), 4u);
  std::vector<std::future<int>> results;
  for (int i = 0; i < 100; ++i)
    results.push_back(pool.submit([i] {
      if (i == 42) throw std::runtime_error("job 42");
      return i * i;
    }));
  for (int i = 0; i < 100; ++i) {
    if (i == 42) {
      EXPECT_THROW(results[static_cast<std::size_t>(i)].get(), std::runtime_error);
      continue;
    }
    EXPECT_EQ(results[static_cast<std::size_t>(i)].get(), i * i);
  }
}

TEST(Pool, OneThreadRunsJobsAtOnceInTheCaller) {
  Pool pool(1);
  EXPECT_EQ(pool.workers(), 0u);
  const auto caller = std::this_thread::get_id();
  auto where = pool.submit([] { return std::this_thread::get_id(); });
  EXPECT_EQ(where.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(where.get(), caller);
}

TEST(Pool, GoingAwayWaitsForRunningJobsAndDropsTheOthers) {
  std::atomic<bool> release{false}, finished{false};
  std::atomic<int> started{0};
  std::future<void> running, waiting;
  std::thread releaser;
  {
    Pool pool(2);
    // Both workers busy until released, so the next job stays queued.
    running = pool.submit([&] {
      ++started;
      while (!release) std::this_thread::yield();
      finished = true;
    });
    auto busy = pool.submit([&] {
      ++started;
      while (!release) std::this_thread::yield();
    });
    while (started < 2) std::this_thread::yield();
    waiting = pool.submit([] {});
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      release = true;
    });
  }
  releaser.join();
  EXPECT_TRUE(finished);
  EXPECT_NO_THROW(running.get());
  try {
    waiting.get();
    ADD_FAILURE() << "a job still queued ran after the pool went away";
  } catch (const std::future_error& e) {
    EXPECT_EQ(e.code(), std::future_errc::broken_promise);
  }
}

// A pool takes the CPUs the process may use: its affinity, and a cgroup
// CPU quota rounded up to whole CPUs.
TEST(Pool, TakesTheCpusTheProcessMayUse) {
  using glyphora::tasks::cpus_of_quota;
  EXPECT_EQ(cpus_of_quota("max 100000\n"), std::nullopt);
  EXPECT_EQ(cpus_of_quota("600000 100000\n"), 6u);
  EXPECT_EQ(cpus_of_quota("150000 100000"), 2u);
  EXPECT_EQ(cpus_of_quota("50000 100000"), 1u);
  for (const char* bad : {"", "abc 100", "0 100000", "-5 100000", "100000"}) EXPECT_EQ(cpus_of_quota(bad), std::nullopt) << bad;
  const unsigned usable = glyphora::tasks::usable_cpus();
  EXPECT_GE(usable, 1u);
  EXPECT_LE(usable, std::max(1u, std::thread::hardware_concurrency()));
  const Pool pool;
  EXPECT_EQ(pool.workers(), usable > 1 ? usable : 0u);
}

// Results are taken in the order given, whichever job ends first; a failure
// stops the taking and comes back to the giver; left without finish(), what
// was given is still taken.
TEST(InOrder, TakesResultsInTheOrderGivenAndReportsTheFirstFailure) {
  using glyphora::tasks::InOrder;
  Pool pool(4);
  std::vector<int> taken;
  {
    InOrder<int> in_order(2, [&](int&& v) { taken.push_back(v); });
    for (int i = 0; i < 20; ++i)
      in_order.give(pool.submit([i] {
        // The later jobs end first.
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 4 == 0 ? 4 : 0));
        return i;
      }));
    in_order.finish();
  }
  std::vector<int> all(20);
  for (int i = 0; i < 20; ++i) all[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(taken, all);

  taken.clear();
  InOrder<int> failing(1, [&](int&& v) { taken.push_back(v); });
  failing.give(pool.submit([] { return 1; }));
  failing.give(pool.submit([]() -> int { throw std::runtime_error("bad file"); }));
  bool reported = false;
  try {
    // The failure comes back from a later give() or from finish().
    for (int i = 0; i < 50 && !reported; ++i) {
      failing.give(pool.submit([] { return 3; }));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    failing.finish();
  } catch (const std::runtime_error& e) {
    reported = true;
    EXPECT_STREQ(e.what(), "bad file");
  }
  EXPECT_TRUE(reported);
  EXPECT_EQ(taken, std::vector<int>{1});

  taken.clear();
  {
    InOrder<int> left(4, [&](int&& v) { taken.push_back(v); });
    left.give(pool.submit([] { return 7; }));
    left.give(pool.submit([] { return 8; }));
  }
  EXPECT_EQ(taken, (std::vector<int>{7, 8}));
}

// Jobs sent a few together keep their own results and failures; the last,
// short group goes with send().
TEST(Grouped, JobsSentTogetherKeepTheirOwnFutures) {
  Pool pool(3);
  glyphora::tasks::Grouped<int> grouped(pool, 4);
  std::vector<std::future<int>> results;
  for (int i = 0; i < 10; ++i)
    results.push_back(grouped.add([i]() -> int {
      if (i == 5) throw std::runtime_error("bad file");
      return i * i;
    }));
  // Two full groups are on their way; the last two wait for send().
  EXPECT_EQ(results[9].wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  grouped.send();
  for (int i = 0; i < 10; ++i)
    if (i == 5)
      EXPECT_THROW(results[5].get(), std::runtime_error);
    else
      EXPECT_EQ(results[static_cast<std::size_t>(i)].get(), i * i);
}

// Items come in order, a failure after them; a taker that stops early ends
// the reading at its next give.
TEST(ReadAhead, GivesTheItemsThenTheFailureAndStopsWhenAsked) {
  using glyphora::tasks::ReadAhead;
  ReadAhead<int> failing(2, [](const ReadAhead<int>::Give& give) {
    for (int i = 0; i < 5; ++i) give(int(i));
    throw std::runtime_error("bad file");
  });
  std::vector<int> taken;
  while (auto v = failing.next()) taken.push_back(*v);
  EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3, 4}));
  ASSERT_TRUE(failing.failure());
  EXPECT_THROW(std::rethrow_exception(failing.failure()), std::runtime_error);

  std::atomic<int> given{0};
  ReadAhead<int> endless(2, [&](const ReadAhead<int>::Give& give) {
    for (int i = 0;; ++i) {
      give(int(i));
      ++given;
    }
  });
  EXPECT_EQ(endless.next(), 0);
  endless.stop();
  EXPECT_LE(given.load(), 3);  // two ahead of the one taken, at most
  EXPECT_FALSE(endless.failure());
}
