#pragma once
// Deterministic generator of raw session folders in exactly the recorder's
// format: a trial index, one trajectory file per trial, the targets copy and
// the remaining-targets file. The same seed gives the same bytes on every
// machine (no standard distributions, whose output is not portable).

#include <cstdint>
#include <string>
#include <vector>

namespace glyphora::corpus {

// Small portable random source: 64-bit Mersenne Twister plus our own
// conversions to doubles and ranges.
class Random {
 public:
  explicit Random(std::uint64_t seed);
  double uniform();                            // [0, 1)
  double uniform(double lo, double hi);        // [lo, hi)
  int integer(int lo, int hi);                 // [lo, hi]
  double normal(double mean, double stddev);   // Box-Muller

 private:
  std::uint64_t next();
  std::uint64_t state_[312];
  int index_;
};

struct RawSessionOptions {
  int n_trials = 12;
  // 0: as many samples as the word takes to write; otherwise the trajectory
  // is written with exactly this many samples (letters are added as needed).
  int samples_per_trial = 0;
  std::uint64_t seed = 1;
  // Targets, used in turn; empty means the built-in word list.
  std::vector<std::string> words;
  // Trial numbers (1-based) recorded without any sample.
  std::vector<int> empty_trials;
  // Trial numbers closed with "noValue" instead of "OK".
  std::vector<int> no_value_trials;
  // Sample times at whole milliseconds (a coarser clock than the recorder's).
  bool whole_milliseconds = false;
  // Joined-up writing: the letters of a word are connected by ink, each
  // connection going down to its lowest point, where the pen slows (the
  // letter boundary), and up into the next letter; the pen lifts only for
  // ascender bars.
  bool joined = false;
};

// Writes the session into `dir` (created when missing). Returns the number of
// samples written.
long long write_raw_session(const std::string& dir, const RawSessionOptions& options);

}  // namespace glyphora::corpus
