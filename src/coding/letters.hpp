#pragma once
// The letters proposal: a trial's ink cut into the letters of its target.
//
// The default proposal groups whole strokes; in joined-up writing that
// leaves every letter boundary inside a stroke to the coder. This proposal
// knows what was to be written: it finds the places where a letter may end
// (pen lifts, the lowest points of connecting strokes, minima of the pen's
// speed), then chooses as many of them as the target has letters, less
// one, over the whole word at once (a dynamic programme whose costs weigh
// each letter's width against what its letter usually takes and each cut by
// its kind). Strokes written back over the word (i and j dots, t crossings,
// accents, points) join the letter under them as characters that extend it.
// A cut inside a stroke is a stroke split as a coder makes it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coding/segmentation.hpp"

namespace glyphora::coding {

struct LettersModel;

// The letters of a target as written: its letters (a base with its marks
// is one; text::letters_of) but blanks, in the order of writing; whether
// the script runs right to left (Hebrew).
struct TargetLetters {
  std::vector<std::string> letters;
  bool right_to_left = false;
};
TargetLetters target_letters(std::string_view target);

struct LettersProposal {
  Segmentation segmentation;
  // Why the default proposal was made instead (a target without letters, a
  // trial without ink); empty when the letters proposal was made.
  std::string fallback;
  // For each character, how sure the boundary it begins at is (0 to 1; 1
  // for the first and for those no other choice came near): 1 - e^-d, d
  // being how much worse the best word with that boundary elsewhere is.
  // Empty for the default proposal.
  std::vector<double> certainty;
};

// The proposal for the samples of one trial written for `target`; `overlap`
// is the default proposal's, for the fallback.
// Where inside a join (the stroke that connects two letters) a letter
// begins: by the letter (at the foot for letters whose first stroke is the
// upstroke itself, high up it for the others), at its foot for every
// letter, or at its top. A lab's convention, for labs without a model.
enum class JoinConvention { by_letter, foot, top };
std::string_view name(JoinConvention join);
std::optional<JoinConvention> join_convention_named(std::string_view name);

struct LettersOptions {
  // A learned model: its scores are the costs of the places to cut (the
  // join convention is then what it learned).
  const LettersModel* model = nullptr;
  JoinConvention join = JoinConvention::by_letter;
};

LettersProposal propose_letters(std::vector<Sample> samples, std::string_view target,
                                double overlap = default_max_within_char_overlap, const LettersOptions& options = {});

// The samples of an ink stroke after which the letters proposal would cut
// it (the lowest points of connecting strokes, minima of the pen's speed),
// in order: what the split-stroke dialog marks and snaps to.
std::vector<std::size_t> cut_candidates(const Segmentation& trial, std::size_t stroke);

// Which proposal segments a trial: strokes grouped by their horizontal
// overlap ("default"), or the ink cut into the target's letters ("letters").
enum class Proposal { standard, letters };
std::string_view name(Proposal proposal);
std::optional<Proposal> proposal_named(std::string_view name);

// Below this a boundary is among the proposal's least certain: shown so.
inline constexpr double unsure_below = 0.5;

// The chosen proposal's segmentation of one trial's samples.
Segmentation propose(std::vector<Sample> samples, std::string_view target, Proposal proposal,
                     double overlap = default_max_within_char_overlap, const LettersOptions& options = {});

// --- learning ------------------------------------------------------------------------------

// The names of the features a letters model scores a place to cut by, in
// its order.
const std::vector<std::string>& letters_feature_names();
// Fails (InvalidValue) naming `path` when the model scores other features.
void check_letters_model(const LettersModel& model, const std::string& path);

// Rows to learn from: the features of each place the proposal would look
// at for a letter's beginning, row by row, and 1 where the coder began it.
struct CutRows {
  std::vector<float> values;  // rows x letters_feature_names().size()
  std::vector<float> labels;
  std::size_t rows = 0;
};
// Adds the rows of one coded word: `coded` with one character a letter of
// `letters` (extending characters aside). Returns the boundaries it added
// (none when the characters are not the letters).
std::size_t add_training_rows(const Segmentation& coded, const std::vector<std::string>& letters, bool right_to_left,
                              CutRows& rows);

}  // namespace glyphora::coding
