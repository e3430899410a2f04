#pragma once
// How well two codings of one session agree: two coders (A, the reference,
// and B), or a coder and the proposed segmentation. Both codings are laid on
// each trial's samples in time order, so that coders who split a trial
// differently still compare sample by sample.
//
// Definitions (docs/agreement.md gives them to readers):
// - ink: the samples of on-paper strokes of a character;
// - a character's boundary: the time of its first ink sample; the first
//   character of each sub-trial has none;
// - a sub-trial's start: the time of its first ink sample; the trial's first
//   sub-trial has none. A boundary of one coder within the tolerance of a
//   sub-trial start of the other is a difference in splitting the trial, not
//   in characters: it is counted as such and left out of the boundary pairing.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codedsession/coded_trial.hpp"

namespace glyphora::agreement {

struct SubTrial {
  int num = 1;
  std::string rc;
  std::string response;
};

struct Character {
  int sub = 0;                        // index into TrialCoding::subs
  std::optional<std::string> letter;  // from a response with one letter per character
};

// One coder's coding of one trial, sample by sample in time order.
struct TrialCoding {
  long long trial_id = 0;
  std::string target_id;
  std::string file;            // where its samples were read, for messages
  std::vector<double> times;   // seconds, ascending
  std::vector<int> sub_of;     // per sample: index into subs
  std::vector<int> char_of;    // per sample: index into chars when it is ink, else -1
  std::vector<SubTrial> subs;  // by sub-trial number
  std::vector<Character> chars;
};

struct Coding {
  std::string name;       // the folder, or what the proposal was made from
  bool proposal = false;  // a proposal has no result codes and no responses
  std::map<long long, TrialCoding> trials;
};

// Builds a coding one sub-trial at a time, so that a whole folder need not
// be held in memory.
class CodingBuilder {
 public:
  CodingBuilder(std::string name, bool proposal);
  // `file` names where the sub-trial was read, for messages.
  void add(const codedsession::CodedTrial& sub_trial, const std::string& file);
  // The coding of one trial from its sub-trials added so far, which leave the builder.
  TrialCoding take(long long trial_id);
  Coding finish();

 private:
  struct Part {
    SubTrial sub;
    std::string target_id, file;
    std::vector<std::optional<std::string>> letters;  // per character
    std::vector<std::pair<double, int>> samples;      // time, character among the part's (-1: none)
  };
  Coding coding_;
  std::map<long long, std::vector<Part>> parts_;
};

// The coding of coded trials: a coded folder's sub-trials, or a raw folder's
// trials under the proposed segmentation (as sub-trial 1). `file_of` names
// the file a sub-trial was read from.
Coding coding_of(const std::vector<codedsession::CodedTrialPtr>& trials, std::string name, bool proposal,
                 const std::function<std::string(const codedsession::CodedTrial&)>& file_of);

struct Options {
  double tolerance_s = 0.05;  // boundaries further apart are not paired
};

// Counts of one trial, or summed over trials.
struct Tally {
  std::size_t trials = 0;  // coded by both
  std::size_t subs_a = 0, subs_b = 0, subs_paired = 0;
  std::size_t boundaries_a = 0, boundaries_b = 0, boundaries_paired = 0;
  double offset_sum_ms = 0;  // absolute offsets of the paired boundaries
  std::size_t chars_a = 0, chars_b = 0, chars_paired = 0;
  std::size_t letters_compared = 0, letters_same = 0;
  // Corrections that turn B into A.
  std::size_t splits = 0;                      // boundaries of A that B lacks
  std::size_t merges = 0;                      // boundaries of B that A lacks
  std::size_t trial_splits = 0;                // sub-trial starts of A where B has a boundary or nothing
  std::size_t trial_joins = 0;                 // sub-trial starts of B that A does not have
  std::size_t ink_a = 0;                       // ink samples of A
  std::size_t ink_reassigned = 0;              // ink of both, in characters that do not correspond
  std::size_t ink_only_a = 0, ink_only_b = 0;  // ink for one coder, in the air for the other
  // Over paired sub-trials (not for a proposal).
  std::size_t rc_same = 0, responses_same = 0;

  Tally& operator+=(const Tally& o);
  std::size_t corrections() const { return splits + merges + trial_splits + trial_joins; }
};

enum class CodedBy { both, a_only, b_only };

struct TrialResult {
  long long trial_id = 0;
  std::string target_id;
  CodedBy coded_by = CodedBy::both;
  Tally tally;
  std::string rc_a, rc_b, response_a, response_b;  // sub-trials joined by "/"
};

struct Result {
  std::vector<TrialResult> trials;  // by trial number (none when not kept)
  Tally total;
  double offset_p95_ms = 0;  // of the paired boundaries, absolute; NaN without one
  std::vector<long long> only_a, only_b;
  // Result codes of the paired sub-trials: the codes, sorted, and the table
  // of counts, A's code by row and B's by column.
  std::vector<std::string> codes;
  std::vector<std::vector<std::size_t>> confusion;
  double kappa = 0;  // NaN when undefined
};

// Compares two codings. Fails (InvalidValue) when they are not codings of
// one session: a trial whose target or samples differ, no trial in common,
// or a trial of A that a proposal's raw session does not hold.
Result compare(const Coding& a, const Coding& b, const Options& options = {});

// The same comparison made as the trials of the two codings come, in any
// order: a trial is compared once both have given it, and only the trials
// waiting for the other coding are held. `a` and `b` name the codings (their
// trials are not looked at); the rows of the trials are kept when asked.
class Comparison {
 public:
  Comparison(Coding a, Coding b, Options options = {}, bool keep_trials = true);
  ~Comparison();
  void add_a(TrialCoding&& trial);
  void add_b(TrialCoding&& trial);
  Result finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Cohen's kappa of a square table of counts; NaN when chance agreement is
// complete (one code for everything) or the table is empty.
double cohens_kappa(const std::vector<std::vector<std::size_t>>& table);

// Pairs two ascending lists of times one to one within the tolerance: the
// most pairs, ties broken by the smallest total distance. Pairs of indices,
// ascending.
std::vector<std::pair<std::size_t, std::size_t>> pair_times(const std::vector<double>& a, const std::vector<double>& b,
                                                            double tolerance);

// Ratios of a tally; NaN where the denominator is 0.
double precision(const Tally& t);
double recall(const Tally& t);
double f1(const Tally& t);

// The summary for a paper as (label, text) lines: the folders, trials,
// sub-trials, boundaries, characters, corrections, result codes, responses.
std::vector<std::pair<std::string, std::string>> summary_lines(const Result& r, const Coding& a, const Coding& b,
                                                               const Options& options);
// The summary for a paper (the lines and the table of result codes), the summary as a one-row CSV, and the table of one
// row per trial. `line_end` ends every CSV line.
std::string summary_text(const Result& r, const Coding& a, const Coding& b, const Options& options);
std::string summary_csv(const Result& r, const Coding& a, const Coding& b, const Options& options,
                        const std::string& line_end);
std::string per_trial_csv(const Result& r, const Coding& b, const std::string& line_end);

}  // namespace glyphora::agreement
