/*
 * Measures how far two codings of one recorded session agree, with A as the reference and B as the
 * coding or raw proposal held against it. CodingBuilder gathers sub-trials and flattens each trial
 * into parallel lists in time order: a time, a sub-trial and a character for each sample.
 * Comparison holds a trial until its partner from the other coding arrives, checks that both have
 * the same samples, then compares boundaries, characters and sub-trials and adds the counts to a
 * running total. Its finish must come after the last trial, as it handles the trials left waiting
 * and works out the percentile, the confusion table and kappa. The summary and CSV functions only
 * format that result.
 */
#include "analysis/agreement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>
#include <utility>

#include "common/csv.hpp"
#include "common/error.hpp"
#include "common/numformat.hpp"
#include "common/stats.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"

namespace glyphora::agreement {

namespace {

// Stands for "undefined" throughout: a ratio over nothing, a character without ink. NaN compares
// unequal even to itself, so tests for it have to use isnan or isfinite.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Coded files keep times to the millisecond, raw ones to a tenth of it: a
// sample is the same when its times agree to within half a millisecond.
constexpr double same_time_s = 0.0005 + 1e-9;
// Times in seconds are compared against a tolerance with this much slack, so
// that 1.05 - 1.0 counts as 50 ms.
constexpr double slack_s = 1e-9;

// Nothing out of nothing is NaN rather than 0, so that "no boundaries to find" stays apart from
// "none found": 0 of 4 gives 0, 0 of 0 gives NaN.
double ratio(std::size_t num, std::size_t den) {
  return den == 0 ? nan : static_cast<double>(num) / static_cast<double>(den);
}

}  // namespace

// The kind has to be known before the first add, which reads it to decide whether codes, responses
// and letters are kept.
CodingBuilder::CodingBuilder(std::string name, bool proposal) {
  coding_.name = std::move(name);
  coding_.proposal = proposal;
}

// Stores one sub-trial under its trial number and merges nothing yet, so the sub-trials of a trial
// may come in any order. Character indexes in a part count from 0 within that part; take shifts
// them to the whole trial.
void CodingBuilder::add(const codedsession::CodedTrial& t, const std::string& file) {
  Part part;
  part.sub = {t.sub_trial_num, coding_.proposal ? std::string() : t.rc.to_string(),
              coding_.proposal ? std::string() : t.response};
  part.target_id = t.target_id.to_string();
  part.file = file;
  // A letter for each character where the response has exactly one.
  const auto letters = text::letters_of(t.response);
  // With three letters and three characters each character gets its letter. With three letters and
  // four characters there is no telling which one has none, so all of them go without and stay out
  // of the letter comparison.
  const bool lettered = !coding_.proposal && !letters.empty() && letters.size() == t.characters.size();
  std::map<int, int> index_of;  // char_num -> index among the part's characters
  for (std::size_t i = 0; i < t.characters.size(); ++i) {
    // The index is the character's position in the list, not its number, since numbers need not
    // start at 0 or be contiguous.
    index_of[t.characters[i]->char_num] = static_cast<int>(part.letters.size());
    part.letters.push_back(lettered ? std::optional<std::string>(letters[i]) : std::nullopt);
  }
  for (const auto& s : t.strokes) {
    // -1 marks a sample that belongs to no character: the pen off the paper, a stroke without a
    // positive character number, or a number that none of the trial's characters has.
    int chr = -1;
    if (s->on_paper && s->char_num > 0)
      if (const auto it = index_of.find(s->char_num); it != index_of.end()) chr = it->second;
    // Samples off the paper are kept too. Two codings can differ in which strokes count as ink,
    // and their sample lists must still match one to one.
    for (const auto& p : s->trajectory) part.samples.push_back({p.t, chr});
  }
  parts_[t.trial_id].push_back(std::move(part));
}

// Hands over one trial and removes it from the builder, so a trial is taken once and only after
// all its sub-trials were added. An unknown or already taken number gives an empty TrialCoding.
TrialCoding CodingBuilder::take(long long id) {
  struct Sample {
    double t;
    int sub, chr;
  };
  TrialCoding tc;
  const auto it = parts_.find(id);
  if (it == parts_.end()) return tc;
  std::vector<Part> parts = std::move(it->second);
  parts_.erase(it);
  // Puts the sub-trials in order of their number; those with equal numbers stay in the order they
  // were added. The first one then supplies the target and the file name for the whole trial.
  std::stable_sort(parts.begin(), parts.end(), [](const Part& x, const Part& y) { return x.sub.num < y.sub.num; });
  tc.trial_id = id;
  tc.target_id = parts.front().target_id;
  tc.file = parts.front().file;
  std::vector<Sample> samples;
  for (Part& part : parts) {
    const int sub = static_cast<int>(tc.subs.size());
    const int first_char = static_cast<int>(tc.chars.size());
    tc.subs.push_back(std::move(part.sub));
    for (auto& letter : part.letters) tc.chars.push_back({sub, std::move(letter)});
    // Turns the part's character index into one for the trial: if the first sub-trial has 3
    // characters, character 1 of the second becomes 3 + 1 = 4. The -1 of a sample without a
    // character must not be shifted, or it would point at a real character.
    for (const auto& [t, chr] : part.samples) samples.push_back({t, sub, chr < 0 ? -1 : first_char + chr});
    part.samples = {};
  }
  // Coded files hold a character's strokes together, so a delayed stroke
  // stands out of time order: order the samples by time.
  std::stable_sort(samples.begin(), samples.end(), [](const Sample& x, const Sample& y) { return x.t < y.t; });
  tc.times.reserve(samples.size());
  tc.sub_of.reserve(samples.size());
  tc.char_of.reserve(samples.size());
  // The three lists stay parallel: index i means the same sample in each, and the comparisons
  // below rely on it.
  for (const Sample& s : samples) {
    tc.times.push_back(s.t);
    tc.sub_of.push_back(s.sub);
    tc.char_of.push_back(s.chr);
  }
  return tc;
}

Coding CodingBuilder::finish() {
  // take erases from parts_, which would pull the entry from under a loop over the map itself, so
  // the numbers are collected first.
  std::vector<long long> ids;
  for (const auto& [id, parts] : parts_) ids.push_back(id);
  for (const long long id : ids) coding_.trials.emplace(id, take(id));
  // A member is not moved from on return by itself, so without std::move the whole coding would be
  // copied. The builder is spent afterwards.
  return std::move(coding_);
}

// The name from file_of goes along with each trial, for the messages that say which file a
// mismatch was found in.
Coding coding_of(const std::vector<codedsession::CodedTrialPtr>& trials, std::string name, bool proposal,
                 const std::function<std::string(const codedsession::CodedTrial&)>& file_of) {
  CodingBuilder builder(std::move(name), proposal);
  for (const auto& t : trials) builder.add(*t, file_of(*t));
  return builder.finish();
}

// Adds up raw counts and the offset sum, so that ratios for the session are taken from the totals
// and long trials weigh more than short ones. A count added to Tally has to be added here as well,
// or it stays at its starting value in the total.
Tally& Tally::operator+=(const Tally& o) {
  trials += o.trials;
  subs_a += o.subs_a, subs_b += o.subs_b, subs_paired += o.subs_paired;
  boundaries_a += o.boundaries_a, boundaries_b += o.boundaries_b, boundaries_paired += o.boundaries_paired;
  offset_sum_ms += o.offset_sum_ms;
  chars_a += o.chars_a, chars_b += o.chars_b, chars_paired += o.chars_paired;
  letters_compared += o.letters_compared, letters_same += o.letters_same;
  splits += o.splits, merges += o.merges, trial_splits += o.trial_splits, trial_joins += o.trial_joins;
  ink_a += o.ink_a, ink_reassigned += o.ink_reassigned, ink_only_a += o.ink_only_a, ink_only_b += o.ink_only_b;
  rc_same += o.rc_same, responses_same += o.responses_same;
  return *this;
}

// With 4 boundaries in A, 5 in B and 3 paired, precision is 3/5 = 0.6, recall 3/4 = 0.75 and F1
// 6/9 = 0.667.
double precision(const Tally& t) { return ratio(t.boundaries_paired, t.boundaries_b); }
double recall(const Tally& t) { return ratio(t.boundaries_paired, t.boundaries_a); }
// Equal to the harmonic mean of precision and recall, but written over the counts so that it is
// still defined, as 0, when only one of the codings has boundaries.
double f1(const Tally& t) { return ratio(2 * t.boundaries_paired, t.boundaries_a + t.boundaries_b); }

std::vector<std::pair<std::size_t, std::size_t>> pair_times(const std::vector<double>& a, const std::vector<double>& b,
                                                            double tolerance) {
  // On a line an optimal pairing never crosses, so a dynamic programme over
  // prefixes finds it: best[i][j] pairs the first i of a with the first j of b.
  struct Best {
    std::size_t pairs = 0;
    double distance = 0;
  };
  // More pairs win over closer ones; the summed distance only decides between pairings of equal
  // size.
  auto better = [](const Best& x, const Best& y) {
    return x.pairs != y.pairs ? x.pairs > y.pairs : x.distance < y.distance;
  };
  const std::size_t n = a.size(), m = b.size();
  std::vector<Best> best((n + 1) * (m + 1));
  std::vector<unsigned char> step((n + 1) * (m + 1), 0);  // 1: skip a[i-1], 2: skip b[j-1], 3: pair them
  auto at = [m](std::size_t i, std::size_t j) { return i * (m + 1) + j; };
  for (std::size_t i = 0; i <= n; ++i)
    for (std::size_t j = 0; j <= m; ++j) {
      // The empty prefixes pair nothing, so this corner keeps its zeros, and the walk back ends
      // here.
      if (i == 0 && j == 0) continue;
      Best b_here;
      unsigned char s = 0;
      if (i > 0) b_here = best[at(i - 1, j)], s = 1;
      // In the first row there is no element of a to skip, so s is still 0 and this step is taken
      // without a comparison. Elsewhere an exact tie keeps the step already chosen.
      if (j > 0 && (s == 0 || better(best[at(i, j - 1)], b_here))) b_here = best[at(i, j - 1)], s = 2;
      if (i > 0 && j > 0) {
        const double d = std::fabs(a[i - 1] - b[j - 1]);
        if (d <= tolerance + slack_s) {
          // Copied, not referenced: the cell for the shorter prefixes is still read by others and
          // must not take on this pair.
          Best p = best[at(i - 1, j - 1)];
          ++p.pairs;
          p.distance += d;
          if (better(p, b_here)) b_here = p, s = 3;
        }
      }
      best[at(i, j)] = b_here;
      step[at(i, j)] = s;
    }
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  // Walks from the full lists back to the corner. In the first row the step is always 2 and in the
  // first column always 1, so neither index drops below zero. Pairs turn up last first, hence the
  // reverse after the loop.
  for (std::size_t i = n, j = m; i > 0 || j > 0;) {
    const unsigned char s = step[at(i, j)];
    if (s == 3)
      pairs.emplace_back(--i, --j);
    else if (s == 1)
      --i;
    else
      --j;
  }
  std::reverse(pairs.begin(), pairs.end());
  return pairs;
}

double cohens_kappa(const std::vector<std::vector<std::size_t>>& table) {
  const std::size_t k = table.size();
  double total = 0, agree = 0;
  std::vector<double> rows(k, 0), cols(k, 0);
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = 0; j < k; ++j) {
      const double c = static_cast<double>(table[i][j]);
      total += c, rows[i] += c, cols[j] += c;
      if (i == j) agree += c;
    }
  if (total == 0) return nan;
  double chance = 0;
  for (std::size_t i = 0; i < k; ++i) chance += rows[i] / total * (cols[i] / total);
  // Chance reaches 1 when both coders used one and the same code throughout, which would make the
  // division below 0 / 0. The margin takes up rounding in the sum.
  if (chance >= 1 - 1e-12) return nan;
  return (agree / total - chance) / (1 - chance);
}

namespace {

// What one trial gives to the session: counts that can be added up, and the single values that
// cannot, the offsets for the percentile and the code pairs for the confusion table.
struct TrialOutcome {
  Tally tally;
  std::vector<double> offsets_ms;
  std::vector<std::pair<std::string, std::string>> codes;  // of paired sub-trials
};

// Counts of equal (x, y) pairs, sorted.
std::vector<std::pair<std::pair<int, int>, std::size_t>> count_pairs(std::vector<std::pair<int, int>> v) {
  // Sorting brings equal pairs together, so one pass can count them: (0,1), (0,0), (0,1) becomes
  // (0,0) once and (0,1) twice.
  std::sort(v.begin(), v.end());
  std::vector<std::pair<std::pair<int, int>, std::size_t>> out;
  for (const auto& p : v) {
    if (out.empty() || out.back().first != p) out.push_back({p, 0});
    ++out.back().second;
  }
  return out;
}

// Per character: its first ink sample's time (NaN without ink); per
// sub-trial: the same over its characters.
struct Starts {
  std::vector<double> of_char, of_sub;
  std::vector<std::size_t> ink;  // ink samples per character
};

// `times` are A's: once the samples are known to be the same, both codings
// are measured on one clock.
Starts starts_of(const TrialCoding& c, const std::vector<double>& times) {
  Starts s;
  s.of_char.assign(c.chars.size(), nan);
  s.of_sub.assign(c.subs.size(), nan);
  s.ink.assign(c.chars.size(), 0);
  // The samples are in time order, so the first one met for a character or sub-trial is its start.
  // Indexing `times` by the samples of c needs both lists to be equally long.
  for (std::size_t i = 0; i < c.times.size(); ++i) {
    const int ch = c.char_of[i];
    // Passed over before the sub-trial is looked at, so pen movement ahead of the first character
    // does not count as the start of the sub-trial.
    if (ch < 0) continue;
    ++s.ink[static_cast<std::size_t>(ch)];
    if (std::isnan(s.of_char[static_cast<std::size_t>(ch)])) s.of_char[static_cast<std::size_t>(ch)] = times[i];
    const auto sub = static_cast<std::size_t>(c.sub_of[i]);
    if (std::isnan(s.of_sub[sub])) s.of_sub[sub] = times[i];
  }
  return s;
}

// Character boundaries: every character's start but the first of its sub-trial.
std::vector<double> boundaries_of(const TrialCoding& c, const Starts& s) {
  std::vector<std::vector<double>> per_sub(c.subs.size());
  // Characters without ink have no start and give no boundary. The rest need sorting below, as
  // characters need not be listed in the order they were begun.
  for (std::size_t ch = 0; ch < c.chars.size(); ++ch)
    if (!std::isnan(s.of_char[ch])) per_sub[static_cast<std::size_t>(c.chars[ch].sub)].push_back(s.of_char[ch]);
  std::vector<double> out;
  for (auto& v : per_sub) {
    std::sort(v.begin(), v.end());
    // Starts at 1.0, 1.4 and 1.9 s give the boundaries 1.4 and 1.9. The 1.0 is where the sub-trial
    // itself begins, which is compared on its own.
    if (v.size() > 1) out.insert(out.end(), v.begin() + 1, v.end());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Sub-trial starts: every sub-trial's start with ink but the first.
std::vector<double> sub_starts_of(const Starts& s) {
  std::vector<double> v;
  for (const double t : s.of_sub)
    if (!std::isnan(t)) v.push_back(t);
  std::sort(v.begin(), v.end());
  if (!v.empty()) v.erase(v.begin());
  return v;
}

// Removes the boundary nearest to t within the tolerance, if any.
void drop_nearest(std::vector<double>& boundaries, double t, double tolerance) {
  // On equal distance the earlier boundary goes, and with none in reach the list is left as it is.
  // At most one is removed for each call.
  auto nearest = boundaries.end();
  for (auto it = boundaries.begin(); it != boundaries.end(); ++it)
    if (std::fabs(*it - t) <= tolerance + slack_s &&
        (nearest == boundaries.end() || std::fabs(*it - t) < std::fabs(*nearest - t)))
      nearest = it;
  if (nearest != boundaries.end()) boundaries.erase(nearest);
}

// Splitting the trial, then the character boundaries left: paired within
// the tolerance, the rest counted as splits and merges.
void compare_boundaries(const TrialCoding& a, const TrialCoding& b, const Starts& sa, const Starts& sb,
                        double tolerance, TrialOutcome& out) {
  Tally& t = out.tally;
  // Not const, because boundaries already accounted for by a trial split or join are taken out
  // below, before the pairing.
  std::vector<double> bound_a = boundaries_of(a, sa), bound_b = boundaries_of(b, sb);
  const std::vector<double> subs_a = sub_starts_of(sa), subs_b = sub_starts_of(sb);
  const auto sub_pairs = pair_times(subs_a, subs_b, tolerance);
  std::vector<bool> a_paired(subs_a.size()), b_paired(subs_b.size());
  for (const auto& [i, j] : sub_pairs) a_paired[i] = b_paired[j] = true;
  // Where A starts a sub-trial and B does not, B often has a plain character boundary at that
  // time. A's list leaves it out as a sub-trial's first start, so without the drop one correction
  // would count twice, as a trial split and as a merge.
  for (std::size_t i = 0; i < subs_a.size(); ++i)
    if (!a_paired[i]) ++t.trial_splits, drop_nearest(bound_b, subs_a[i], tolerance);
  // The mirror case: B starts a sub-trial where A may have only a character boundary, which would
  // otherwise count as a split on top of the trial join.
  for (std::size_t j = 0; j < subs_b.size(); ++j)
    if (!b_paired[j]) ++t.trial_joins, drop_nearest(bound_a, subs_b[j], tolerance);

  // Character boundaries.
  const auto pairs = pair_times(bound_a, bound_b, tolerance);
  // Counted after the drops, so a boundary settled as a trial split or join enters neither
  // precision nor recall.
  t.boundaries_a = bound_a.size();
  t.boundaries_b = bound_b.size();
  t.boundaries_paired = pairs.size();
  for (const auto& [i, j] : pairs) {
    // Whole microseconds: the times themselves hold no finer digits.
    const double ms = numformat::round_to(std::fabs(bound_a[i] - bound_b[j]) * 1000, 3);
    out.offsets_ms.push_back(ms);
    t.offset_sum_ms += ms;
  }
  // Seen as the work of turning B into A: with 5 boundaries in A, 4 in B and 3 paired, 2 have to
  // be added (splits) and 1 removed (merge). A pairing is never larger than either list, so the
  // unsigned differences cannot wrap.
  t.splits = t.boundaries_a - t.boundaries_paired;
  t.merges = t.boundaries_b - t.boundaries_paired;
}

// Characters, by the ink they share.
void compare_characters(const TrialCoding& a, const TrialCoding& b, const Starts& sa, const Starts& sb,
                        TrialOutcome& out) {
  Tally& t = out.tally;
  std::vector<std::pair<int, int>> ink_pairs;
  ink_pairs.reserve(a.times.size());
  // Sample i must be the same point of the pen in both codings, which check_same_trial has
  // established before this runs.
  for (std::size_t i = 0; i < a.times.size(); ++i) {
    const int ca = a.char_of[i], cb = b.char_of[i];
    if (ca >= 0) ++t.ink_a;
    if (ca >= 0 && cb >= 0)
      ink_pairs.emplace_back(ca, cb);
    else if (ca >= 0)
      ++t.ink_only_a;
    else if (cb >= 0)
      ++t.ink_only_b;
  }
  // Only characters with ink are counted, since one without ink could never be paired. The
  // comparison adds 1 or 0.
  for (const std::size_t n : sa.ink) t.chars_a += n > 0;
  for (const std::size_t n : sb.ink) t.chars_b += n > 0;
  const auto shared = count_pairs(std::move(ink_pairs));
  // Each character's counterpart: the other coder's character holding most of its ink.
  std::vector<std::pair<std::size_t, int>> best_of_a(a.chars.size(), {0, -1}), best_of_b(b.chars.size(), {0, -1});
  for (const auto& [p, n] : shared) {
    const auto [ca, cb] = p;
    const std::size_t na = sa.ink[static_cast<std::size_t>(ca)], nb = sb.ink[static_cast<std::size_t>(cb)];
    // With 30 samples in A's character, 40 in B's and 25 shared, the union is 45 and 50 > 45 makes
    // them a pair. The shared ink is then more than half of either character, so no character can
    // be in two pairs.
    if (2 * n > na + nb - n) {  // intersection over union above one half
      ++t.chars_paired;
      const auto& la = a.chars[static_cast<std::size_t>(ca)].letter;
      const auto& lb = b.chars[static_cast<std::size_t>(cb)].letter;
      // A character without a letter on either side leaves the pair uncompared instead of counting
      // as a different letter.
      if (la && lb) {
        ++t.letters_compared;
        t.letters_same += *la == *lb;
      }
    }
    auto& ba = best_of_a[static_cast<std::size_t>(ca)];
    // On equal shares the first one stays, which is the lowest index because the shared pairs come
    // sorted.
    if (n > ba.first) ba = {n, cb};
    auto& bb = best_of_b[static_cast<std::size_t>(cb)];
    if (n > bb.first) bb = {n, ca};
  }
  // Ink in characters that are neither one's counterpart: a split or a merge
  // moves no ink this way, a stroke given to the wrong character does.
  for (const auto& [p, n] : shared) {
    const auto [ca, cb] = p;
    // Both tests have to fail to match. If A's character 0 is split in B into 60 and 40 samples,
    // the 40 still have A's 0 as their best, so nothing is reassigned. If those 40 lie in a B
    // character that holds 200 samples of A's character 1, neither is the other's best and the 40
    // count.
    if (best_of_a[static_cast<std::size_t>(ca)].second != cb && best_of_b[static_cast<std::size_t>(cb)].second != ca)
      t.ink_reassigned += n;
  }
}

// Sub-trials, paired by the samples they share, most first; their codes and
// responses compared where `codes`.
void pair_sub_trials(const TrialCoding& a, const TrialCoding& b, bool codes, TrialOutcome& out) {
  Tally& t = out.tally;
  std::vector<std::pair<int, int>> sub_pairs_of_samples;
  sub_pairs_of_samples.reserve(a.times.size());
  // Every sample counts here, also those outside any character, so a sub-trial without ink can
  // still be paired.
  for (std::size_t i = 0; i < a.times.size(); ++i) sub_pairs_of_samples.emplace_back(a.sub_of[i], b.sub_of[i]);
  auto by_subs = count_pairs(std::move(sub_pairs_of_samples));
  // Largest overlap first, so that a small overlap at the edge cannot take a sub-trial away from
  // its main partner. Ties keep the order of the indexes, which makes the result repeatable.
  std::stable_sort(by_subs.begin(), by_subs.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
  std::vector<bool> used_a(a.subs.size()), used_b(b.subs.size());
  for (const auto& [p, n] : by_subs) {
    const auto ia = static_cast<std::size_t>(p.first), ib = static_cast<std::size_t>(p.second);
    // Each sub-trial is used once; if A has two where B has one, the one with the larger share is
    // paired and the other stays alone.
    if (used_a[ia] || used_b[ib]) continue;
    used_a[ia] = used_b[ib] = true;
    ++t.subs_paired;
    // CodingBuilder leaves the codes and responses of a proposal empty, and comparing those would
    // record disagreements that nobody coded.
    if (codes) {
      t.rc_same += a.subs[ia].rc == b.subs[ib].rc;
      t.responses_same += a.subs[ia].response == b.subs[ib].response;
      out.codes.emplace_back(a.subs[ia].rc, b.subs[ib].rc);
    }
  }
}

// Both trials must have passed check_same_trial. The three comparisons fill separate fields of the
// outcome, so their order does not matter.
TrialOutcome compare_trial(const TrialCoding& a, const TrialCoding& b, bool codes, double tolerance) {
  TrialOutcome out;
  Tally& t = out.tally;
  t.trials = 1;
  t.subs_a = a.subs.size();
  t.subs_b = b.subs.size();
  const Starts sa = starts_of(a, a.times), sb = starts_of(b, a.times);
  compare_boundaries(a, b, sa, sb, tolerance, out);
  compare_characters(a, b, sa, sb, out);
  pair_sub_trials(a, b, codes, out);
  return out;
}

// Throws InvalidValue unless target, sample times and sample count all match. Everything after it
// reads the two codings by common sample index, so it has to run first.
void check_same_trial(const TrialCoding& a, const TrialCoding& b) {
  const std::string why = "they are not codings of one session";
  if (a.target_id != b.target_id)
    throw InvalidValue(format("Trial {} has target {} in {} but target {} in {}: {}", a.trial_id,
                              text::shown(a.target_id), a.file, text::shown(b.target_id), b.file, why));
  // The common stretch is compared before the lengths, so that the message can name the first
  // sample that differs when there is one.
  const std::size_t n = std::min(a.times.size(), b.times.size());
  // The test is written as "not within the tolerance" so that a NaN time is refused too. 1.2346 s
  // against 1.235 s is 0.4 ms apart and passes.
  for (std::size_t i = 0; i < n; ++i)
    if (!(std::fabs(a.times[i] - b.times[i]) <= same_time_s))
      throw InvalidValue(format("Trial {} differs at sample {} (in time order): {} s in {} but {} s in {}: {}",
                                a.trial_id, i + 1, numformat::repr(a.times[i]), a.file, numformat::repr(b.times[i]),
                                b.file, why));
  if (a.times.size() != b.times.size())
    throw InvalidValue(
        format("Trial {} has {} samples in {} but {} in {}; sample {} is the first that only one "
               "holds: {}",
               a.trial_id, a.times.size(), a.file, b.times.size(), b.file, n + 1, why));
}

// Puts one field of all sub-trials into a cell, parted by slashes. An empty value keeps its place:
// "x", "" and "y" give "x//y".
std::string joined(const std::vector<SubTrial>& subs, std::string SubTrial::*field) {
  std::string out;
  for (std::size_t i = 0; i < subs.size(); ++i) out += (i ? "/" : "") + subs[i].*field;
  return out;
}

}  // namespace

// The running state of a comparison. A trial stays in one of the waiting maps only until its
// partner comes, so what is left there at the end was coded on one side alone.
struct Comparison::State {
  Coding a, b;  // their names and kinds
  Options options;
  bool keep_trials = true;
  Result r;
  std::map<long long, TrialCoding> waiting_a, waiting_b;
  // Every offset of the session is needed, because a percentile, unlike the mean, cannot be had
  // from the sum in the tally.
  stats::SpilledValues offsets;
  std::map<std::pair<std::string, std::string>, std::size_t> codes;

  // Rows per trial can be switched off for a caller that wants only the totals; the tally and the
  // lists of one-sided trials do not depend on it.
  void keep(TrialResult&& tr) {
    if (keep_trials) r.trials.push_back(std::move(tr));
  }

  // ta must be A's trial whichever of the two arrived last, as splits, merges and the rows of the
  // confusion table all have a direction. The check comes first, so a mismatch throws before
  // anything reaches the totals.
  void both(const TrialCoding& ta, const TrialCoding& tb) {
    check_same_trial(ta, tb);
    TrialOutcome o = compare_trial(ta, tb, !a.proposal && !b.proposal, options.tolerance_s);
    TrialResult tr;
    tr.trial_id = ta.trial_id;
    tr.target_id = ta.target_id;
    tr.tally = o.tally;
    tr.rc_a = joined(ta.subs, &SubTrial::rc);
    tr.rc_b = joined(tb.subs, &SubTrial::rc);
    tr.response_a = joined(ta.subs, &SubTrial::response);
    tr.response_b = joined(tb.subs, &SubTrial::response);
    r.total += o.tally;
    for (const double ms : o.offsets_ms) offsets.add(ms);
    for (auto& c : o.codes) ++codes[std::move(c)];
    keep(std::move(tr));
  }
};

// Takes over only the names and kinds and drops any trials in the arguments; trials come in
// through add_a and add_b.
Comparison::Comparison(Coding a, Coding b, Options options, bool keep_trials) : state_(std::make_unique<State>()) {
  state_->a = {std::move(a.name), a.proposal, {}};
  state_->b = {std::move(b.name), b.proposal, {}};
  state_->options = options;
  state_->keep_trials = keep_trials;
}

// Defined here because the unique_ptr can delete a State only where that type is complete.
Comparison::~Comparison() = default;

// Compares the trial at once if B's is waiting and then lets go of both. Codings read side by side
// in the same order therefore keep few trials in memory.
void Comparison::add_a(TrialCoding&& t) {
  State& st = *state_;
  if (const auto it = st.waiting_b.find(t.trial_id); it != st.waiting_b.end()) {
    st.both(t, it->second);
    st.waiting_b.erase(it);
  } else {
    // Copied out first, so that the key does not depend on what the move leaves in t.
    const long long id = t.trial_id;
    st.waiting_a.emplace(id, std::move(t));
  }
}

void Comparison::add_b(TrialCoding&& t) {
  State& st = *state_;
  if (const auto it = st.waiting_a.find(t.trial_id); it != st.waiting_a.end()) {
    // The waiting trial is A's here, so it goes first, the other way round from add_a.
    st.both(it->second, t);
    st.waiting_a.erase(it);
  } else {
    const long long id = t.trial_id;
    st.waiting_b.emplace(id, std::move(t));
  }
}

// Called once, after the last add: it closes the books and moves the result out of the state.
Result Comparison::finish() {
  State& st = *state_;
  Result& r = st.r;
  // Trials of one coding only, by number.
  for (const auto& [id, ta] : st.waiting_a) {
    // A raw session holds every trial, so one that only A has means the files do not belong
    // together. The reverse is no error: a raw trial that A did not code is listed under only_b.
    if (st.b.proposal)
      throw InvalidValue(format("Trial {} of {} is not in the raw session {}: they are not codings of one session", id,
                                st.a.name, st.b.name));
    TrialResult tr;
    tr.trial_id = id;
    tr.coded_by = CodedBy::a_only;
    tr.target_id = ta.target_id;
    tr.rc_a = joined(ta.subs, &SubTrial::rc);
    tr.response_a = joined(ta.subs, &SubTrial::response);
    r.only_a.push_back(id);
    st.keep(std::move(tr));
  }
  for (const auto& [id, tb] : st.waiting_b) {
    TrialResult tr;
    tr.trial_id = id;
    tr.coded_by = CodedBy::b_only;
    tr.target_id = tb.target_id;
    tr.rc_b = joined(tb.subs, &SubTrial::rc);
    tr.response_b = joined(tb.subs, &SubTrial::response);
    r.only_b.push_back(id);
    st.keep(std::move(tr));
  }
  // Also ensures that the corrections per trial in the summary are never divided by zero.
  if (r.total.trials == 0)
    throw InvalidValue(
        format("{} and {} have no trial in common: they are not codings of one session", st.a.name, st.b.name));
  // Compared trials were kept in the order their partners arrived, followed by A's and then B's
  // single ones; this brings them into one order.
  std::stable_sort(r.trials.begin(), r.trials.end(),
                   [](const TrialResult& x, const TrialResult& y) { return x.trial_id < y.trial_id; });
  r.offset_p95_ms = st.offsets.size() ? st.offsets.quantiles({0.95})[0] : nan;
  std::set<std::string> names;
  // Codes from either side go into one set, so the table is square and a code means the same index
  // by row and by column even if only one coder used it.
  for (const auto& [pair, n] : st.codes) names.insert(pair.first), names.insert(pair.second);
  r.codes.assign(names.begin(), names.end());
  r.confusion.assign(r.codes.size(), std::vector<std::size_t>(r.codes.size(), 0));
  auto index = [&](const std::string& c) {
    // The codes come sorted out of the set and each one looked up is among them, so the lower
    // bound is always an exact hit.
    return static_cast<std::size_t>(std::lower_bound(r.codes.begin(), r.codes.end(), c) - r.codes.begin());
  };
  for (const auto& [pair, n] : st.codes) r.confusion[index(pair.first)][index(pair.second)] += n;
  // If no codes were compared the table is empty and kappa comes out as NaN.
  r.kappa = cohens_kappa(r.confusion);
  return std::move(r);
}

// Runs two complete codings through Comparison, so both ways of calling share one set of rules.
Result compare(const Coding& a, const Coding& b, const Options& options) {
  Comparison c({a.name, a.proposal, {}}, {b.name, b.proposal, {}}, options);
  // By trial number, as a reading in that order would meet them.
  std::set<long long> ids;
  for (const auto& [id, _] : a.trials) ids.insert(id);
  for (const auto& [id, _] : b.trials) ids.insert(id);
  for (const long long id : ids) {
    // add_a and add_b consume what they get while the codings here are const, so each trial is
    // copied just before its turn.
    if (const auto ia = a.trials.find(id); ia != a.trials.end()) c.add_a(TrialCoding(ia->second));
    if (const auto ib = b.trials.find(id); ib != b.trials.end()) c.add_b(TrialCoding(ib->second));
  }
  return c.finish();
}

// --- output ------------------------------------------------------------------------------

namespace {

// A ratio or a mean as a cell: rounded to `decimals`, empty when undefined.
std::string cell(double v, int decimals) {
  return std::isfinite(v) ? numformat::repr(numformat::round_to(v, decimals)) : std::string();
}
// In running text: fixed decimals, "n/a" when undefined.
std::string shown_num(double v, int decimals) { return std::isfinite(v) ? numformat::fixed(v, decimals) : "n/a"; }
std::string percent(std::size_t num, std::size_t den) {
  return den == 0 ? "n/a" : numformat::fixed(100.0 * static_cast<double>(num) / static_cast<double>(den), 1) + " %";
}
// A setting as the user gave it: 50, not 50.0.
std::string plain(double v) {
  // Rounding first removes the noise of the multiplication by 1000, so 50.000000000000007 prints
  // as 50 while 12.5 stays 12.5. The bound on the size keeps the cast to an integer in range.
  const double r = numformat::round_to(v, 3);
  return r == std::floor(r) && std::fabs(r) < 1e15 ? std::to_string(static_cast<long long>(r)) : numformat::repr(r);
}
std::string plural(std::size_t n, const char* one, const char* many) { return format("{} {}", n, n == 1 ? one : many); }
std::string id_list(const std::vector<long long>& ids) {
  std::string s;
  for (std::size_t i = 0; i < ids.size(); ++i) s += (i ? ", " : "") + std::to_string(ids[i]);
  return s;
}

// Divides by the paired boundaries, as only those have an offset; without one there is no mean.
double mean_offset(const Tally& t) {
  return t.boundaries_paired ? t.offset_sum_ms / static_cast<double>(t.boundaries_paired) : nan;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> summary_lines(const Result& r, const Coding& a, const Coding& b,
                                                               const Options& options) {
  const Tally& t = r.total;
  std::vector<std::pair<std::string, std::string>> lines;
  lines.emplace_back("A (reference)", a.name);
  lines.emplace_back("B", b.name);
  lines.emplace_back("Trials", format("{} coded by both; {} by A only{}; {} by B only{}", t.trials, r.only_a.size(),
                                      r.only_a.empty() ? "" : " (" + id_list(r.only_a) + ")", r.only_b.size(),
                                      r.only_b.empty() ? "" : " (" + id_list(r.only_b) + ")"));
  lines.emplace_back(
      "Sub-trials", format("{} in A, {} in B, {} paired by the samples they share", t.subs_a, t.subs_b, t.subs_paired));
  std::string s = format("{} in A, {} in B, {} paired within {} ms; precision {}, recall {}, F1 {}", t.boundaries_a,
                         t.boundaries_b, t.boundaries_paired, plain(options.tolerance_s * 1000),
                         shown_num(precision(t), 3), shown_num(recall(t), 3), shown_num(f1(t), 3));
  if (t.boundaries_paired)
    s += format("; offset of paired boundaries: mean {} ms, 95th percentile {} ms", shown_num(mean_offset(t), 1),
                shown_num(r.offset_p95_ms, 1));
  lines.emplace_back("Character boundaries", s);
  s = format("{} of A's {} paired ({}) where their ink overlaps by more than half of its union; B has {}",
             t.chars_paired, t.chars_a, percent(t.chars_paired, t.chars_a), t.chars_b);
  if (t.letters_compared)
    s += format("; the same letter in {} of {} pairs lettered by both ({})", t.letters_same, t.letters_compared,
                percent(t.letters_same, t.letters_compared));
  lines.emplace_back("Characters", s);
  s = format("{}, {}, {}, {}: {} per trial", plural(t.splits, "character split", "character splits"),
             plural(t.merges, "merge", "merges"), plural(t.trial_splits, "trial split", "trial splits"),
             plural(t.trial_joins, "trial join", "trial joins"),
             shown_num(static_cast<double>(t.corrections()) / static_cast<double>(t.trials), 2));
  s += format("; {} of A's {} ink samples ({}) in another character", t.ink_reassigned, t.ink_a,
              percent(t.ink_reassigned, t.ink_a));
  if (t.ink_only_a || t.ink_only_b)
    s += format("; {} ink samples only in A, {} only in B (strokes deleted)", t.ink_only_a, t.ink_only_b);
  lines.emplace_back("Corrections from B to A", s);
  // The lines end here for a proposal, and with no "Result codes" line summary_text prints no
  // confusion table either.
  if (a.proposal || b.proposal) {
    lines.emplace_back("Result codes and responses", "not compared (a proposal has none)");
    return lines;
  }
  // An undefined kappa has two causes that read differently: sub-trials were paired but both
  // coders used a single code, or there was nothing to compare.
  const std::string kappa = std::isfinite(r.kappa) ? numformat::fixed(r.kappa, 3)
                            : t.subs_paired        ? "n/a (one code throughout)"
                                                   : "n/a";
  lines.emplace_back("Result codes", format("{} paired sub-trials: agreement {}, Cohen's kappa {}", t.subs_paired,
                                            percent(t.rc_same, t.subs_paired), kappa));
  lines.emplace_back("Responses", format("the same in {} of {} paired sub-trials ({})", t.responses_same, t.subs_paired,
                                         percent(t.responses_same, t.subs_paired)));
  return lines;
}

std::string summary_text(const Result& r, const Coding& a, const Coding& b, const Options& options) {
  std::string s = "Agreement of two codings of one session\n";
  for (const auto& [label, body] : summary_lines(r, a, b, options)) {
    s += label + ": " + body + "\n";
    // Tied to the label that summary_lines writes; a change of wording there has to be made here
    // too, or the table disappears.
    if (label == "Result codes" && !r.codes.empty()) {
      // The confusion table, A's codes by row.
      std::size_t w = 6;
      // A column is as wide as the longest code plus two blanks, and at least 6 to hold the corner
      // label: a code of 7 letters gives 9. Widths are counted in letters, not bytes, so that
      // codes outside ASCII line up.
      for (const auto& c : r.codes) w = std::max(w, text::count_letters(c) + 2);
      // The min keeps the unsigned subtraction from wrapping when a count has more digits than the
      // column is wide; it is then printed without padding.
      auto pad = [&](const std::string& x) { return x + std::string(w - std::min(w, text::count_letters(x)), ' '); };
      std::string line = pad("A \\ B");
      for (const auto& c : r.codes) line += pad(c);
      s += "  " + std::string(text::trim(line)) + "\n";
      for (std::size_t i = 0; i < r.codes.size(); ++i) {
        line = pad(r.codes[i]);
        for (std::size_t j = 0; j < r.codes.size(); ++j) line += pad(std::to_string(r.confusion[i][j]));
        s += "  " + std::string(text::trim(line)) + "\n";
      }
    }
  }
  return s;
}

std::string summary_csv(const Result& r, const Coding& a, const Coding& b, const Options& options,
                        const std::string& line_end) {
  const Tally& t = r.total;
  // With a proposal the columns for codes, kappa and responses stay in place but empty, so the
  // file has the same columns for every kind of comparison.
  const bool codes = !a.proposal && !b.proposal;
  auto n = [](std::size_t v) { return std::to_string(v); };
  auto codes_cell = [&](std::string v) { return codes ? v : std::string(); };
  // Each heading stands beside its value, so the two rows built from this list cannot get out of
  // step.
  const std::vector<std::pair<std::string, std::string>> cells = {
      {"a", a.name},
      {"b", b.name},
      {"tolerance_ms", plain(options.tolerance_s * 1000)},
      {"trials_both", n(t.trials)},
      {"trials_a_only", n(r.only_a.size())},
      {"trials_b_only", n(r.only_b.size())},
      {"sub_trials_a", n(t.subs_a)},
      {"sub_trials_b", n(t.subs_b)},
      {"sub_trials_paired", n(t.subs_paired)},
      {"boundaries_a", n(t.boundaries_a)},
      {"boundaries_b", n(t.boundaries_b)},
      {"boundaries_paired", n(t.boundaries_paired)},
      {"precision", cell(precision(t), 4)},
      {"recall", cell(recall(t), 4)},
      {"f1", cell(f1(t), 4)},
      {"offset_mean_ms", cell(mean_offset(t), 3)},
      {"offset_p95_ms", cell(t.boundaries_paired ? r.offset_p95_ms : nan, 3)},
      {"characters_a", n(t.chars_a)},
      {"characters_b", n(t.chars_b)},
      {"characters_paired", n(t.chars_paired)},
      {"characters_paired_share", cell(ratio(t.chars_paired, t.chars_a), 4)},
      {"letters_compared", n(t.letters_compared)},
      {"letters_same", n(t.letters_same)},
      {"splits", n(t.splits)},
      {"merges", n(t.merges)},
      {"trial_splits", n(t.trial_splits)},
      {"trial_joins", n(t.trial_joins)},
      {"corrections_per_trial", cell(ratio(t.corrections(), t.trials), 4)},
      {"ink_samples_a", n(t.ink_a)},
      {"ink_reassigned", n(t.ink_reassigned)},
      {"ink_reassigned_share", cell(ratio(t.ink_reassigned, t.ink_a), 4)},
      {"ink_only_a", n(t.ink_only_a)},
      {"ink_only_b", n(t.ink_only_b)},
      {"rc_agreement", codes_cell(cell(ratio(t.rc_same, t.subs_paired), 4))},
      {"kappa", codes_cell(cell(r.kappa, 4))},
      {"response_agreement", codes_cell(cell(ratio(t.responses_same, t.subs_paired), 4))},
  };
  std::vector<std::string> header, row;
  for (const auto& [k, v] : cells) header.push_back(k), row.push_back(v);
  std::string out;
  csv::append_row(out, header, line_end);
  csv::append_row(out, row, line_end);
  return out;
}

std::string per_trial_csv(const Result& r, const Coding& b, const std::string& line_end) {
  std::string out;
  // These headings and the row built in the loop below are matched by position alone; a column has
  // to be added at the same place in both.
  csv::append_row(out,
                  {"trial_id",
                   "target_id",
                   "coded_by",
                   "sub_trials_a",
                   "sub_trials_b",
                   "boundaries_a",
                   "boundaries_b",
                   "boundaries_paired",
                   "precision",
                   "recall",
                   "f1",
                   "offset_mean_ms",
                   "characters_a",
                   "characters_b",
                   "characters_paired",
                   "letters_compared",
                   "letters_same",
                   "splits",
                   "merges",
                   "trial_splits",
                   "trial_joins",
                   "ink_samples_a",
                   "ink_reassigned",
                   "ink_only_a",
                   "ink_only_b",
                   "rc_a",
                   "rc_b",
                   "response_a",
                   "response_b"},
                  line_end);
  std::vector<std::string> row;
  for (const TrialResult& tr : r.trials) {
    const Tally& t = tr.tally;
    const bool both = tr.coded_by == CodedBy::both;
    // A trial coded on one side was never compared, so its counts are left empty instead of
    // showing a 0 that would read as a finding. Its ratios are 0 / 0 and come out empty through
    // cell.
    auto n = [&](std::size_t v) { return both ? std::to_string(v) : std::string(); };
    // The codes and responses of a proposal are blanked explicitly, since joining the empty values
    // of three sub-trials would still leave "//" in the cell.
    row = {std::to_string(tr.trial_id),
           tr.target_id,
           both                             ? "both"
           : tr.coded_by == CodedBy::a_only ? "A"
                                            : "B",
           n(t.subs_a),
           n(t.subs_b),
           n(t.boundaries_a),
           n(t.boundaries_b),
           n(t.boundaries_paired),
           cell(precision(t), 4),
           cell(recall(t), 4),
           cell(f1(t), 4),
           cell(mean_offset(t), 3),
           n(t.chars_a),
           n(t.chars_b),
           n(t.chars_paired),
           n(t.letters_compared),
           n(t.letters_same),
           n(t.splits),
           n(t.merges),
           n(t.trial_splits),
           n(t.trial_joins),
           n(t.ink_a),
           n(t.ink_reassigned),
           n(t.ink_only_a),
           n(t.ink_only_b),
           tr.rc_a,
           b.proposal ? std::string() : tr.rc_b,
           tr.response_a,
           b.proposal ? std::string() : tr.response_b};
    csv::append_row(out, row, line_end);
  }
  return out;
}

}  // namespace glyphora::agreement
