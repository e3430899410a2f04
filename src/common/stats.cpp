/*
 * Computes quantiles, a median and histograms, either over a vector in memory or over a sample
 * that moves to a temporary file once it grows large. The quantile functions work out which ranks
 * are needed, find the values at those ranks, and leave the final result to quantile_at through a
 * lookup callback. SpilledValues buffers added values and writes them out in full blocks; its
 * queries then read the file followed by the buffer. Both forms share one binning rule, so a
 * histogram comes out the same whether or not the sample spilled.
 */
#include "common/stats.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <random>

#include "common/error.hpp"
#include "common/strfmt.hpp"

namespace glyphora::stats {

// `sorted` must be ascending, since an index into it is taken as a rank.
double quantile(const std::vector<double>& sorted, double q) {
  return quantile_at(sorted.size(), q, [&](std::size_t i) { return sorted[i]; });
}

// Reorders `values`: selection replaces a full sort. The ranks gathered are the floor of (m - 1) *
// q and its successor, so 5 values at q = 0.3 give 1.2 and thus ranks 1 and 2.
std::vector<double> quantiles_of(std::vector<double>& values, const std::vector<double>& qs) {
  const std::size_t m = values.size();
  std::vector<std::size_t> ranks;
  for (const double q : qs) {
    if (m == 0) break;
    const auto i = std::min(m - 1, static_cast<std::size_t>(std::floor(static_cast<double>(m - 1) * q)));
    ranks.push_back(i);
    if (i + 1 < m) ranks.push_back(i + 1);
  }
  // Ascending, distinct ranks are required below: a repeated rank would lie before `first`.
  std::sort(ranks.begin(), ranks.end());
  ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
  // Each rank selected among the values after the one before.
  std::map<std::size_t, double> at;
  auto first = values.begin();
  for (const std::size_t r : ranks) {
    const auto nth = values.begin() + static_cast<std::ptrdiff_t>(r);
    std::nth_element(first, nth, values.end());
    at[r] = *nth;
    // nth_element leaves nothing smaller to the right of `nth`, so the next rank can be sought in
    // the tail alone.
    first = nth + 1;
  }
  std::vector<double> out;
  for (const double q : qs) out.push_back(quantile_at(m, q, [&](std::size_t i) { return at.at(i); }));
  return out;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return quantile(values, 0.5);
}

namespace {

// Values outside the range land in the end bins, and x == hi in the last: with 0 to 10 in 5 bins,
// x = 10 gives 5, clamped to 4. An empty range puts everything in bin 0. `n_bins` must not be
// zero, or n_bins - 1 wraps; the callers return before that.
std::size_t bin_of(double x, double lo, double hi, std::size_t n_bins) {
  if (!(hi > lo)) return 0;
  const double f = (x - lo) / (hi - lo) * static_cast<double>(n_bins);
  return static_cast<std::size_t>(std::clamp(f, 0.0, static_cast<double>(n_bins - 1)));
}

}  // namespace

std::vector<std::size_t> histogram(const std::vector<double>& values, double lo, double hi, std::size_t n_bins) {
  std::vector<std::size_t> counts(n_bins);
  if (n_bins == 0) return counts;
  for (const double x : values) ++counts[bin_of(x, lo, hi, n_bins)];
  return counts;
}

// Filtering comes before sorting because a NaN breaks the ordering that std::sort relies on.
std::vector<double> sorted_finite(const std::vector<double>& values) {
  std::vector<double> v;
  for (const double x : values)
    if (std::isfinite(x)) v.push_back(x);
  std::sort(v.begin(), v.end());
  return v;
}

// The temporary file of a spilled sample, removed when done with.
struct SpilledValues::File {
  std::FILE* f = nullptr;
  std::filesystem::path path;
  ~File() {
    // Closed before removal, as Windows does not delete a file that is still open this way.
    if (f) std::fclose(f);
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

// Defaulted here, where File is a complete type, so that the pointer to it can destroy it.
SpilledValues::SpilledValues() = default;
SpilledValues::SpilledValues(SpilledValues&&) noexcept = default;
SpilledValues& SpilledValues::operator=(SpilledValues&&) noexcept = default;
SpilledValues::~SpilledValues() = default;

void SpilledValues::add(double v) {
  if (!std::isfinite(v)) return;
  // Counts buffered and spilled values together; the rank arithmetic in quantiles() rests on it.
  ++n_;
  values_.push_back(v);
  if (values_.size() < held) return;
  if (!file_) {
    file_ = std::make_unique<File>();
    std::error_code ec;
    static std::mt19937_64 rng{std::random_device{}()};
    file_->path = std::filesystem::temp_directory_path(ec) /
                  ("glyphora-values-" + std::to_string(rng()) + ".bin");
    file_->f = std::fopen(file_->path.string().c_str(), "w+b");
    if (!file_->f) throw Error(format("Cannot write a temporary file in {}: {}", file_->path.parent_path().string(),
                                      std::strerror(errno)));
#ifndef _WIN32
    std::filesystem::remove(file_->path, ec);  // gone with the process, whatever ends it
#endif
  }
  if (std::fwrite(values_.data(), sizeof(double), values_.size(), file_->f) != values_.size())
    throw Error(format("Cannot write a temporary file in {}: {}", file_->path.parent_path().string(),
                       std::strerror(errno)));
  values_.clear();
}

template <class Each>
void SpilledValues::for_each(Each each) {
  if (file_) {
    std::fflush(file_->f);
    std::rewind(file_->f);
    std::vector<double> block(held);
    for (;;) {
      const std::size_t got = std::fread(block.data(), sizeof(double), block.size(), file_->f);
      for (std::size_t i = 0; i < got; ++i) each(block[i]);
      if (got < block.size()) break;
    }
    // Back to the end, so that the next add() appends after the blocks already there; a stream
    // open for update also needs a reposition between reading and writing.
    std::fseek(file_->f, 0, SEEK_END);
  }
  for (const double v : values_) each(v);
}

namespace {

// Doubles as unsigned keys in the same order (-0 just below +0).
std::uint64_t key_of(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  // Negative doubles grow in bits as they fall in value, so they are inverted; the others get the
  // top bit and sort above them. 1.0 (0x3FF0000000000000) becomes 0xBFF0000000000000, and -1.0
  // becomes 0x400FFFFFFFFFFFFF.
  return bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
}

double value_of(std::uint64_t key) {
  const std::uint64_t bits = key >> 63 ? key & ~(std::uint64_t{1} << 63) : ~key;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace

std::vector<double> SpilledValues::quantiles(const std::vector<double>& qs) {
  if (!file_) {
    std::vector<double> copy = values_;
    return quantiles_of(copy, qs);
  }
  // The ranks the quantiles need, each found 16 bits of its key at a time:
  // a reading counts the next 16 bits of the keys that agree with the bits
  // found so far.
  std::vector<std::size_t> ranks;
  // A file exists only after an add(), so n_ - 1 cannot wrap here.
  for (const double q : qs) {
    const auto i = std::min(n_ - 1, static_cast<std::size_t>(std::floor(static_cast<double>(n_ - 1) * q)));
    ranks.push_back(i);
    if (i + 1 < n_) ranks.push_back(i + 1);
  }
  std::sort(ranks.begin(), ranks.end());
  ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
  struct Search {
    std::size_t rank;       // among the keys that agree with `prefix`
    std::uint64_t prefix = 0;
  };
  std::vector<Search> searches;
  for (const std::size_t r : ranks) searches.push_back({r});
  // One table of 65536 counters per rank, so that a single reading serves all ranks and four
  // readings settle the 64 bits.
  std::vector<std::vector<std::uint64_t>> counts(searches.size(), std::vector<std::uint64_t>(1 << 16));
  for (int shift = 48; shift >= 0; shift -= 16) {
    for (auto& c : counts) std::fill(c.begin(), c.end(), 0);
    // In the first round this is 64, a shift that is undefined for a 64-bit key, hence the
    // separate test below.
    const int above = shift + 16;
    for_each([&](double v) {
      const std::uint64_t k = key_of(v);
      for (std::size_t s = 0; s < searches.size(); ++s)
        if (above == 64 || (k >> above) == (searches[s].prefix >> above)) ++counts[s][(k >> shift) & 0xFFFF];
    });
    for (std::size_t s = 0; s < searches.size(); ++s) {
      // Steps over whole groups of smaller keys: rank 5 with counts 3, 4 passes the first group
      // and becomes rank 2 within digit 1.
      std::size_t digit = 0;
      while (searches[s].rank >= counts[s][digit]) searches[s].rank -= counts[s][digit++];
      searches[s].prefix |= static_cast<std::uint64_t>(digit) << shift;
    }
  }
  std::map<std::size_t, double> at;
  for (std::size_t s = 0; s < searches.size(); ++s) at[ranks[s]] = value_of(searches[s].prefix);
  std::vector<double> out;
  for (const double q : qs) out.push_back(quantile_at(n_, q, [&](std::size_t i) { return at.at(i); }));
  return out;
}

std::vector<std::size_t> SpilledValues::histogram(double lo, double hi, std::size_t n_bins) {
  if (!file_) return stats::histogram(values_, lo, hi, n_bins);
  std::vector<std::size_t> counts(n_bins);
  if (n_bins == 0) return counts;
  for_each([&](double x) { ++counts[bin_of(x, lo, hi, n_bins)]; });
  return counts;
}

}  // namespace glyphora::stats
