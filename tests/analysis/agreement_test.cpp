// Agreement between two codings, on trials written as patterns: one
// character a sample, 10 ms apart; a letter is ink of that character, "." is
// in the air, "|" starts the next sub-trial (and takes no sample).

#include "analysis/agreement.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "common/error.hpp"

namespace glyphora::agreement {
namespace {

// The result code and the response of one sub-trial; by default "OK" with nothing answered.
struct Sub {
  std::string rc = "OK";
  std::string response;
};

// Builds a trial from its pattern in two passes: the first collects the characters of each
// sub-trial, the second writes one sample for each symbol other than "|". `subs` needs an entry
// for every sub-trial, or at() throws; spare entries are ignored.
TrialCoding trial(const std::string& pattern, long long id = 1, std::vector<Sub> subs = {{}}) {
  TrialCoding t;
  t.trial_id = id;
  t.target_id = std::to_string(id);
  t.file = "trial " + std::to_string(id);
  // From sub-trial and letter to the index in t.chars. A letter that returns later in its
  // sub-trial is the same character, so "aaaa.bbbb.a" has two; the same letter after a "|" is a
  // new one.
  std::map<std::pair<int, char>, int> chars;
  int sub = 0;
  t.subs.push_back({1, subs.at(0).rc, subs.at(0).response});
  // Characters of each sub-trial, in the order of their letters.
  std::map<int, std::set<char>> letters;
  // The set sorts the letters, so characters are numbered alphabetically and not by first
  // appearance; patterns should introduce their letters in that order.
  for (const char c : pattern)
    if (c == '|')
      ++sub;
    else if (c != '.')
      letters[sub].insert(c);
  for (int s = 0; s <= sub; ++s) {
    if (s > 0)
      t.subs.push_back({s + 1, subs.at(static_cast<std::size_t>(s)).rc, subs.at(static_cast<std::size_t>(s)).response});
    const std::string& response = t.subs.back().response;
    // A response is spread over the characters only when it has one letter for each. "ad" on a
    // pattern of a and b letters them "a" and "d"; an empty response leaves them without letters.
    const bool lettered = !response.empty() && response.size() == letters[s].size();
    std::size_t i = 0;
    for (const char c : letters[s]) {
      chars[{s, c}] = static_cast<int>(t.chars.size());
      t.chars.push_back({s, lettered ? std::optional<std::string>(response.substr(i, 1)) : std::nullopt});
      ++i;
    }
  }
  sub = 0;
  for (const char c : pattern) {
    if (c == '|') {
      ++sub;
      continue;
    }
    // The time is the number of samples so far in hundredths of a second: 0, 0.01, 0.02 and so on.
    // A "|" is skipped above and leaves no gap.
    t.times.push_back(static_cast<double>(t.times.size()) / 100);
    t.sub_of.push_back(sub);
    // -1 marks a sample in the air, which belongs to a sub-trial but to no character.
    t.char_of.push_back(c == '.' ? -1 : chars.at({sub, c}));
  }
  return t;
}

// Trials are keyed by id, and emplace keeps the first of two with the same id. The name given here
// turns up in the error messages checked below.
Coding coding(std::vector<TrialCoding> trials, bool proposal = false) {
  Coding c;
  c.name = proposal ? "proposal" : "coder";
  c.proposal = proposal;
  for (auto& t : trials) c.trials.emplace(t.trial_id, std::move(t));
  return c;
}

TEST(Agreement, BoundariesArePairedOptimallyWithinTheTolerance) {
  struct Case {
    const char* what;
    std::vector<double> a, b;
    // Expected index pairs, the first into a and the second into b.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
  };
  // In the first case 1.05 - 1.0 comes out slightly above 0.05 in floating point, so a bare
  // comparison with the tolerance would reject it. In the fourth, 1.02 is 20 ms away and wins over
  // 0.97 at 30 ms.
  const std::vector<Case> cases = {
      {"exactly at the tolerance", {1.0}, {1.05}, {{0, 0}}},
      {"a millisecond beyond it", {1.0}, {1.051}, {}},
      // A nearest-first scan pairs 1.04 with 1.06 and leaves two unpaired.
      {"the most pairs, not the nearest first", {1.0, 1.06}, {1.04, 1.11}, {{0, 0}, {1, 1}}},
      {"of equal counts, the smaller distance", {1.0}, {0.97, 1.02}, {{0, 1}}},
      {"nothing to pair", {}, {1.0}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(pair_times(c.a, c.b, 0.05), c.pairs) << c.what;
}

// Observed agreement is 35 / 50 = 0.7. The row shares are 0.5 and 0.5, the column shares 0.6 and
// 0.4, so chance agreement is 0.3 + 0.2 = 0.5 and kappa is (0.7 - 0.5) / (1 - 0.5) = 0.4.
TEST(Agreement, CohensKappaOfAPublishedWorkedExample) {
  // The worked example of the encyclopaedia article on Cohen's kappa: 50
  // proposals, both readers say yes to 20 and no to 15; kappa is 0.4.
  EXPECT_NEAR(cohens_kappa({{20, 5}, {10, 15}}), 0.4, 1e-12);
  // Perfect agreement over two codes; one code everywhere leaves it undefined.
  EXPECT_DOUBLE_EQ(cohens_kappa({{3, 0}, {0, 2}}), 1.0);
  // With a single code chance agreement is already 1, and kappa becomes 0 / 0.
  EXPECT_TRUE(std::isnan(cohens_kappa({{7}})));
  EXPECT_TRUE(std::isnan(cohens_kappa({})));
}

// n samples of character a, then m of b.
std::string ab(std::size_t n, std::size_t m) { return std::string(n, 'a') + std::string(m, 'b'); }

TEST(Agreement, TrialsOfTwoCodersCompareAsTheDefinitionsSay) {
  struct Case {
    const char* what;
    std::string a, b;
    // The counts take A as the reference: a split is a boundary of A without a partner in B, a
    // merge one of B without a partner in A. Reassigned ink is inked by both but lies in
    // characters not paired with each other; ink of characters that have no pair at all is left
    // out, hence the 0 where B joins two of A's characters.
    std::size_t boundaries_a, boundaries_b, paired, splits, merges, trial_splits, chars_a, chars_paired, ink_reassigned,
        ink_only_b;
  };
  // Where only A splits the trial, B has three character changes but boundaries_b is 2: the one
  // that meets A's new sub-trial counts as a trial split instead.
  const std::vector<Case> cases = {
      {"the same coding", "aaa..bbb..ccc", "aaa..bbb..ccc", 2, 2, 2, 0, 0, 0, 3, 3, 0, 0},
      // A's boundary at 200 ms, B's at 250 ms (50 ms apart) and at 260 ms;
      // the ink between them lies in another character.
      {"a boundary just inside the tolerance", ab(20, 20), ab(25, 15), 1, 1, 1, 0, 0, 0, 2, 2, 5, 0},
      {"a boundary just outside it", ab(20, 20), ab(26, 14), 1, 1, 0, 1, 1, 0, 2, 2, 6, 0},
      // Two halves of B's character each hold half of its ink: no pair.
      {"B does not split where A does", "aaaa.bbbb.cccc", "aaaa.aaaa.cccc", 2, 1, 1, 1, 0, 0, 3, 1, 0, 0},
      {"B splits where A does not", "aaaa.aaaa.cccc", "aaaa.bbbb.cccc", 1, 2, 1, 0, 1, 0, 2, 1, 0, 0},
      // A split trial: its second part starts where B starts a character.
      {"A splits the trial, B does not", "aaa.bbb|.ccc.ddd", "aaa.bbb.ccc.ddd", 2, 2, 2, 0, 0, 1, 4, 4, 0, 0},
      {"both split the trial alike", "aaa.bbb|.ccc.ddd", "aaa.bbb.|ccc.ddd", 2, 2, 2, 0, 0, 0, 4, 4, 0, 0},
      // The late dot belongs to a for A and to b for B.
      {"a stroke given to another character", "aaaa.bbbb.a", "aaaa.bbbb.b", 1, 1, 1, 0, 0, 0, 2, 2, 1, 0},
      {"a stroke A deleted", "aaaa.....bbbb", "aaaa.xx..bbbb", 1, 2, 1, 0, 1, 0, 2, 2, 0, 2},
  };
  for (const auto& c : cases) {
    // Both sides get two default sub-trials, enough for the patterns with one "|".
    const Result r = compare(coding({trial(c.a, 1, {{}, {}})}), coding({trial(c.b, 1, {{}, {}})}));
    const Tally& t = r.total;
    EXPECT_EQ(t.boundaries_a, c.boundaries_a) << c.what;
    EXPECT_EQ(t.boundaries_b, c.boundaries_b) << c.what;
    EXPECT_EQ(t.boundaries_paired, c.paired) << c.what;
    EXPECT_EQ(t.splits, c.splits) << c.what;
    EXPECT_EQ(t.merges, c.merges) << c.what;
    EXPECT_EQ(t.trial_splits, c.trial_splits) << c.what;
    // No case has B splitting a trial that A leaves whole.
    EXPECT_EQ(t.trial_joins, 0u) << c.what;
    EXPECT_EQ(t.chars_a, c.chars_a) << c.what;
    EXPECT_EQ(t.chars_paired, c.chars_paired) << c.what;
    EXPECT_EQ(t.ink_reassigned, c.ink_reassigned) << c.what;
    EXPECT_EQ(t.ink_only_b, c.ink_only_b) << c.what;
  }
}

TEST(Agreement, OffsetsLettersCodesAndTheSummary) {
  const Coding a = coding({trial("aaaaaabbbbbbbbbb", 1, {{"OK", "ab"}}), trial("aaa.bbb", 2, {{"OK", "no"}}),
                           trial("aaa", 3, {{"WrongNumber", ""}}), trial("aaa", 4, {{"OK", ""}})});
  const Coding b = coding({trial("aaaaaaaabbbbbbbb", 1, {{"OK", "ad"}}), trial("aaa.bbb", 2, {{"OK", "no"}}),
                           trial("aaa", 3, {{"OK", ""}}), trial("aaa", 5, {{"OK", ""}})});
  const Result r = compare(a, b);
  // Offsets of 0 and 20 ms: their 95th percentile and their mean.
  EXPECT_EQ(r.offset_p95_ms, 19.0);
  EXPECT_EQ(r.total.offset_sum_ms, 20.0);
  EXPECT_EQ(r.total.boundaries_paired, 2u);
  EXPECT_EQ(r.total.letters_compared, 4u);
  EXPECT_EQ(r.total.letters_same, 3u);
  EXPECT_EQ(r.only_a, std::vector<long long>{4});
  EXPECT_EQ(r.only_b, std::vector<long long>{5});
  EXPECT_EQ(r.codes, (std::vector<std::string>{"OK", "WrongNumber"}));
  EXPECT_EQ(r.confusion, (std::vector<std::vector<std::size_t>>{{2, 0}, {1, 0}}));
  EXPECT_EQ(r.total.rc_same, 2u);
  EXPECT_EQ(r.total.responses_same, 2u);  // "no" and the empty one of trial 3

  const std::string text = summary_text(r, a, b, {});
  EXPECT_THAT(text, testing::HasSubstr("Trials: 3 coded by both; 1 by A only (4); 1 by B only (5)"));
  EXPECT_THAT(text, testing::HasSubstr("2 in A, 2 in B, 2 paired within 50 ms; precision 1.000, recall 1.000"));
  EXPECT_THAT(text, testing::HasSubstr("mean 10.0 ms, 95th percentile 19.0 ms"));
  EXPECT_THAT(text, testing::HasSubstr("the same letter in 3 of 4 pairs lettered by both (75.0 %)"));
  EXPECT_THAT(text, testing::HasSubstr("3 paired sub-trials: agreement 66.7 %, Cohen's kappa 0.000"));
  const std::string csv = summary_csv(r, a, b, {}, "\n");
  EXPECT_THAT(csv, testing::HasSubstr(",precision,recall,f1,offset_mean_ms,offset_p95_ms,"));
  EXPECT_THAT(csv, testing::HasSubstr(",1.0,1.0,1.0,10.0,19.0,"));
  const std::string rows = per_trial_csv(r, b, "\n");
  EXPECT_THAT(rows, testing::HasSubstr("\n4,4,A,"));
  EXPECT_THAT(rows, testing::HasSubstr("\n5,5,B,"));
}

TEST(Agreement, AProposalHasNoCodesAndMustHoldEveryTrialOfA) {
  const Coding a = coding({trial("aaa.bbb", 1, {{"OK", "ab"}})});
  const Result r = compare(a, coding({trial("aaa.bbb", 1)}, true));
  EXPECT_EQ(r.total.boundaries_paired, 1u);
  EXPECT_TRUE(r.codes.empty());
  EXPECT_THAT(summary_text(r, a, coding({}, true), {}), testing::HasSubstr("not compared (a proposal has none)"));
  EXPECT_THAT(
      [&] {
        // Between two coders a trial that only A has is merely listed in only_a; against a
        // proposal it is an error.
        compare(coding({trial("aaa", 1), trial("aaa", 2)}), coding({trial("aaa", 1)}, true));
      },
      testing::ThrowsMessage<InvalidValue>(testing::HasSubstr("Trial 2 of coder is not in the raw session")));
}

TEST(Agreement, CodingsOfDifferentRecordingsAreRefused) {
  TrialCoding later = trial("aaa.bbb", 1);
  // Index 3 is the fourth sample, moved from 0.03 s by 2 ms; the message counts samples from 1.
  later.times[3] = 0.032;
  TrialCoding other_target = trial("aaa.bbb", 1);
  other_target.target_id = "9";
  struct Case {
    const char* what;
    TrialCoding b;
    const char* message;
  };
  // Both sides read "trial 1" in the messages because trial() derives the file name from the id.
  const std::vector<Case> cases = {
      {"a sample at another time", later, "Trial 1 differs at sample 4 (in time order): 0.03 s in trial 1 but 0.032 s"},
      {"a sample more", trial("aaa.bbb.", 1), "Trial 1 has 7 samples in trial 1 but 8 in trial 1; sample 8"},
      {"another target", other_target, "Trial 1 has target 1 in trial 1 but target 9"},
      {"no trial in common", trial("aaa.bbb", 2), "have no trial in common"},
  };
  for (const auto& c : cases)
    EXPECT_THAT([&] { compare(coding({trial("aaa.bbb", 1)}), coding({c.b})); },
                testing::ThrowsMessage<InvalidValue>(testing::HasSubstr(c.message)))
        << c.what;
}

}  // namespace
}  // namespace glyphora::agreement
