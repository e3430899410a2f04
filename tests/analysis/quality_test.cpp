// The data-quality checks of a raw session: each finding on a small trial
// made to show it, named by trial, sample, line and value.

#include "analysis/quality.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "support/temp_dir.hpp"

namespace rec = glyphora::rawsession;
namespace analysis = glyphora::analysis;
using glyphora::testing::TempDir;

namespace {

// A session at 200 samples per second: trials 1 to 3 are clean trials of 8
// samples, trial 4 is given as rows "x,y,pressure,time".
rec::RawDataset session(const TempDir& dir, const std::string& tested) {
  std::string clean;
  for (int i = 0; i < 8; ++i)
    clean += std::to_string(i) + ",0," + (i == 0 || i == 7 ? "0" : "50") + "," + std::to_string(0.005 * i) + "\n";
  const std::vector<std::string> trials = {clean, clean, clean, tested};
  std::string index = "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n";
  for (std::size_t t = 0; t < trials.size(); ++t) {
    const std::string name = "t" + std::to_string(t + 1) + ".csv";
    index += std::to_string(t + 1) + ",1,a,OK,0,d,t," + name + ",\n";
    dir.write(name, "x,y,pressure,time\n" + trials[t]);
  }
  dir.write("trials.csv", index);
  return rec::load_session(dir.str());
}

std::vector<std::string> messages(const analysis::SessionQuality& q) {
  std::vector<std::string> out;
  for (const auto& f : q.findings) out.push_back(f.message);
  return out;
}

}  // namespace

TEST(Quality, EachFindingNamesTrialSampleAndValue) {
  struct Case {
    const char* name;
    std::string rows;  // trial 4
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"a clean trial", "0,0,0,0\n1,0,50,0.005\n2,0,50,0.01\n3,0,0,0.015\n4,0,0,0.02\n5,0,50,0.025\n6,0,50,0.03\n7,0,0,0.035\n", {}},
      {"a gap on paper",
       "0,0,0,0\n1,0,50,0.005\n2,0,50,0.125\n3,0,0,0.13\n4,0,0,0.135\n5,0,50,0.14\n6,0,50,0.145\n7,0,0,0.15\n",
       {"trial 4: it lasts 0.150 s, against a median of 0.035 s in the session",
        "trial 4, sample 3 (line 4): a gap of 120.0 ms on paper before it (the session's gap threshold is 20.0 ms)"}},
      {"times repeated, backward and a sample repeated",
       "0,0,0,0\n1,0,50,0.005\n2,0,50,0.005\n2,0,50,0.005\n3,0,50,0.004\n5,0,50,0.02\n6,0,50,0.03\n7,0,0,0.035\n",
       {"trial 4, sample 3 (line 4): the time 0.005 s is the time of the sample before",
        "trial 4, sample 4 (line 5): the same sample as the one before (2.0, 0.0, 50.0, 0.005)",
        "trial 4, sample 5 (line 6): the time 0.004 s is earlier than the sample before (0.005 s)"}},
      {"repeated samples: a short run in the air is hovering, a long one is a finding",
       "0,0,0,0\n0,0,0,0\n0,0,0,0\n1,0,50,0.005\n2,0,50,0.01\n3,0,0,0.015\n" + [] {
         std::string rows;
         for (int i = 0; i < 10; ++i) rows += "3,0,0,0.015\n";
         return rows;
       }() + "7,0,0,0.035\n",
       {"trial 4, sample 7 (line 8): 10 samples in a row the same as the one before (3.0, 0.0, 0.0, 0.015)"}},
      {"the first sample on paper, no gap in the air",
       "0,0,9,0\n1,0,50,0.005\n2,0,0,0.01\n3,0,0,0.2\n", 
       {"trial 4: it lasts 0.200 s, against a median of 0.035 s in the session",
        "trial 4, sample 1 (line 2): the first sample is on paper (pressure 9.0): the recording may have started late"}},
      {"no ink", "0,0,0,0\n1,0,0,0.005\n2,0,0,0.01\n3,0,0,0.015\n4,0,0,0.02\n5,0,0,0.025\n6,0,0,0.03\n7,0,0,0.035\n",
       {"trial 4: no sample is on paper (pressure above 0)"}},
      {"no sample", "", {"trial 4: no sample was recorded"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    EXPECT_EQ(messages(analysis::check_quality(session(dir, c.rows))), c.expected) << c.name;
  }
}

TEST(Quality, SamplingRateSpreadAndSaturatedPressure) {
  TempDir dir;
  std::string saturated = "0,0,0,0\n";
  for (int i = 1; i <= 12; ++i) saturated += std::to_string(i) + ",0,1023," + std::to_string(0.005 * i) + "\n";
  saturated += "13,0,0,0.065\n";
  const auto q = analysis::check_quality(session(dir, saturated));
  ASSERT_TRUE(q.samples_per_second.has_value());
  EXPECT_NEAR(*q.samples_per_second, 200.0, 1e-6);
  EXPECT_NEAR(*q.p95_interval, 0.005, 1e-9);
  EXPECT_EQ(q.histogram.counts[5], 3 * 7u + 13u);  // every interval is 5 ms, binned exactly
  ASSERT_EQ(q.findings.size(), 1u);
  EXPECT_EQ(q.findings[0].message,
            "trial 4, sample 2 (line 3): 10 samples in a row at the session's highest pressure, 1023.0: the pressure "
            "may be saturated");
  EXPECT_EQ(q.findings[0].sample, 2u);

  // Whole milliseconds, written with three decimals, go into their own bin
  // (0.015 - 0.008 in binary is just under 0.007); the mean rate differs
  // from the median's where intervals vary.
  TempDir other;
  const auto r = analysis::check_quality(session(other, "0,0,0,0.001\n1,0,9,0.008\n2,0,9,0.015\n3,0,9,0.023\n"));
  EXPECT_EQ(r.histogram.counts[6], 0u);
  EXPECT_EQ(r.histogram.counts[7], 2u);
  EXPECT_EQ(r.histogram.counts[8], 1u);
  // (The session's other trials sample every 5 ms.)
  EXPECT_NEAR(*r.samples_per_second, 200, 1e-6);
  EXPECT_LT(*r.mean_samples_per_second, 195);
}

// A trial given without samples (a coded trial whose every sample was
// deleted) is a finding, not a read past its end.
TEST(Quality, ATrialWithoutSamplesIsAFinding) {
  const std::vector<glyphora::trajectory::TrajectoryPoint> clean = {{0, 0, 0, 0}, {1, 0, 50, 0.005}, {2, 0, 0, 0.01}};
  const auto q = analysis::check_quality({{1, clean}, {2, {}}}, {3});
  EXPECT_EQ(messages(q), (std::vector<std::string>{"trial 2: no sample was recorded", "trial 3: no sample was recorded"}));
  ASSERT_EQ(q.trials.size(), 2u);
  EXPECT_EQ(q.trials[1].samples, 0u);
}

// The rate is the mean interval with the gaps left out: a 133 Hz tablet
// stamping whole milliseconds (7 and 8 ms, alternating) reads 133 where its
// median says 125 or 143, whatever its pauses; the sidecar's summary says
// the same.
TEST(Quality, TheRateIsTheMeanIntervalWithoutTheGaps) {
  std::vector<rec::TrajectoryPoint> pts;
  double t = 0;
  for (int i = 0; i < 400; ++i) {
    pts.push_back({static_cast<double>(i), 0, 50, t / 1000});
    t += i == 150 || i == 300 ? 900 : i % 2 ? 8 : 7;  // two pauses of 0.9 s
  }
  const analysis::SessionQuality q = analysis::check_quality({{1, pts}}, {});
  ASSERT_TRUE(q.rate_hz);
  EXPECT_NEAR(*q.rate_hz, 1000 / 7.5, 0.05);
  analysis::IntervalCounts counts;
  for (std::size_t i = 1; i < pts.size(); ++i) ++counts[std::llround((pts[i].t - pts[i - 1].t) * 1e6)];
  EXPECT_NEAR(*analysis::gap_free_rate_hz(counts), 1000 / 7.5, 0.05);
  for (const auto& f : q.findings) EXPECT_NE(f.kind, "bunched times") << f.message;
}

// Samples timed as they were read, a poll's worth at nearly one instant,
// are a finding; a tablet's own uneven stamps and long pauses are not.
TEST(Quality, BunchedTimeStampsAreAFinding) {
  auto trial = [](const std::function<double(int)>& interval_ms, int n) {
    std::vector<rec::TrajectoryPoint> pts;
    double t = 0;
    for (int i = 0; i < n; ++i) {
      pts.push_back({static_cast<double>(i), 0, 50, t / 1000});
      t += interval_ms(i);
    }
    return pts;
  };
  // Ten packets a poll, 50 ms apart, 0.1 ms between those of one poll.
  const auto bunched = trial([](int i) { return i % 10 == 9 ? 49.1 : 0.1; }, 200);
  const auto uneven = trial([](int i) { return i == 100 ? 3000.0 : i % 2 ? 8 : 4; }, 200);
  const analysis::SessionQuality q = analysis::check_quality({{1, bunched}, {2, uneven}}, {});
  std::vector<std::string> found;
  for (const auto& f : q.findings)
    if (f.kind == "bunched times") found.push_back(f.message);
  EXPECT_EQ(found, (std::vector<std::string>{
                       "trial 1: 180 of its 199 intervals between samples are under 1.2 ms, against a typical 4.7 "
                       "ms: the time stamps are bunched (the samples were timed as they were read, not as the tablet "
                       "took them)"}));
}

// Given one trial at a time, what depends on the whole session is settled at
// the end: runs at a trial's highest pressure are findings only when it is
// the session's (whichever comes first), and an interval on paper is a gap
// only against the threshold of the whole session.
TEST(Quality, TrialByTrialTheSessionDecidesRunsAndGaps) {
  using Pts = std::vector<rec::TrajectoryPoint>;
  // Samples every `ms` on paper at `z`, with a pause of `pause_ms` after the fifth.
  auto trial = [](double z, double ms, double pause_ms) {
    Pts pts{{0, 0, 0, 0}};
    double t = 0;
    for (int i = 1; i <= 12; ++i) {
      t += i == 6 ? pause_ms : ms;
      pts.push_back({static_cast<double>(i), 0, z, t / 1000});
    }
    return pts;
  };
  auto kinds = [](const analysis::SessionQuality& q) {
    std::vector<std::string> out;
    for (const auto& f : q.findings)
      if (f.kind != "long trial" && f.kind != "short trial") out.push_back(std::to_string(f.trial_id) + " " + f.kind);
    return out;
  };
  struct Case {
    const char* name;
    std::vector<Pts> trials;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"the higher pressure first", {trial(900, 5, 5), trial(500, 5, 5)}, {"1 pressure at maximum"}},
      {"the higher pressure last", {trial(500, 5, 5), trial(900, 5, 5)}, {"2 pressure at maximum"}},
      {"the same highest pressure twice", {trial(900, 5, 5), trial(500, 5, 5), trial(900, 5, 5)},
       {"1 pressure at maximum", "3 pressure at maximum"}},
      // 25 ms passes the 20 ms floor at 5 ms a sample, not four times 10 ms.
      {"a pause that is a gap", {trial(1, 5, 25), trial(1, 5, 5), trial(2, 5, 5)}, {"1 gap", "3 pressure at maximum"}},
      {"a pause within the threshold", {trial(1, 10, 25), trial(1, 10, 10), trial(2, 10, 10)},
       {"3 pressure at maximum"}},
  };
  for (const auto& c : cases) {
    analysis::QualityCheck check;
    for (std::size_t i = 0; i < c.trials.size(); ++i) check.add(static_cast<long long>(i + 1), c.trials[i]);
    EXPECT_EQ(kinds(check.finish()), c.expected) << c.name;
    // The same checked on the pool, a trial recorded without a sample between.
    analysis::QualityCheck ahead;
    for (std::size_t i = 0; i < c.trials.size(); ++i) {
      auto kept = std::make_shared<const Pts>(c.trials[i]);
      ahead.add(static_cast<long long>(i + 1), kept, *kept);
      if (i == 0) ahead.add_empty(99);
    }
    auto expected = c.expected;
    expected.push_back("99 no samples");
    EXPECT_EQ(kinds(ahead.finish()), expected) << c.name;
  }
}
