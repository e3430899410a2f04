/*
 * Gives the coded trial model its arithmetic and its one structural edit. A trial owns its samples
 * in a single vector and each stroke is a view into it, so set_points must run before the points,
 * times or boxes of strokes mean anything. Durations come from the first and last samples of those
 * views, and characters read their times through their strokes. Changing sample values in place
 * shows through every view, whereas a merge widens one view and renumbers strokes and characters
 * without touching the samples.
 */
#include "codedsession/coded_trial.hpp"

#include <algorithm>

#include "common/error.hpp"
#include "common/diagnostics.hpp"
#include "common/strfmt.hpp"

namespace glyphora::codedsession {

double Stroke::duration() const {
  if (trajectory.empty()) return 0.0;
  return trajectory.back().t - trajectory.front().t;
}

// Only the first stroke is looked at: if it has no points this throws, even when later strokes
// have some.
double Character::t0() const {
  if (strokes.empty() || strokes.front()->trajectory.empty())
    throw PreconditionFailed(format("Character #{} has no points in its first stroke", char_num));
  return strokes.front()->trajectory.front().t;
}

// Takes the end from the last stroke and the start from t0(), so both outer strokes need points.
// Strokes starting at 1.20 and ending at 1.75 give 0.55, pen lifts in between included.
double Character::duration() const {
  if (strokes.empty() || strokes.back()->trajectory.empty())
    throw PreconditionFailed(format("Character #{} has no points in its last stroke", char_num));
  return strokes.back()->trajectory.back().t - t0();
}

// Selects by the stroke's on_paper flag and then takes all its points, whatever their pressure,
// unlike on_paper_points(), which tests z point by point.
trajectory::Bounds Character::ink_bounds() const {
  trajectory::Bounds b;
  for (const auto& s : strokes)
    if (s->on_paper) b.add_all(s->trajectory);
  return b;
}

CodedTrial::CodedTrial(std::optional<int> block_, long long trial_id_, int sub_trial_num_, Value target_id_,
                       Value stimulus_, Value time_in_session_, Value rc_, std::string response_,
                       Value sound_file_length_, Value traj_file_name_, Value time_in_day_, Value date_,
                       std::vector<CharacterPtr> characters_, std::vector<StrokePtr> strokes_)
    : block(block_),
      trial_id(trial_id_),
      sub_trial_num(sub_trial_num_),
      target_id(std::move(target_id_)),
      stimulus(std::move(stimulus_)),
      time_in_session(std::move(time_in_session_)),
      rc(std::move(rc_)),
      response(std::move(response_)),
      sound_file_length(std::move(sound_file_length_)),
      traj_file_name(std::move(traj_file_name_)),
      time_in_day(std::move(time_in_day_)),
      date(std::move(date_)),
      characters(std::move(characters_)),
      strokes(std::move(strokes_)) {}

// Both size checks come before any assignment, so a throw leaves the old samples and views as they
// were.
void CodedTrial::set_points(std::vector<Sample> samples, const std::vector<std::size_t>& counts) {
  if (counts.size() != strokes.size())
    throw PreconditionFailed(format("GlyphoraEncoder problem: {} point counts for {} strokes", counts.size(),
                                    strokes.size()));
  std::size_t total = 0;
  for (const std::size_t n : counts) total += n;
  if (total != samples.size())
    throw PreconditionFailed(format("GlyphoraEncoder problem: {} points for strokes of {}", samples.size(), total));
  // The views must be cut after this move, because replacing samples_ ends the validity of views
  // into the old buffer. With counts {3, 2} the first stroke views samples 0 to 2 and the second 3
  // to 4.
  samples_ = std::move(samples);
  std::size_t at = 0;
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    strokes[i]->trajectory = std::span<const Sample>(samples_).subspan(at, counts[i]);
    at += counts[i];
  }
}

std::vector<Sample> CodedTrial::traj_points() const {
  std::vector<Sample> out;
  for (const auto& s : strokes) out.insert(out.end(), s->trajectory.begin(), s->trajectory.end());
  return out;
}

std::vector<Sample> CodedTrial::on_paper_points() const {
  std::vector<Sample> out;
  for (const auto& s : strokes)
    for (const auto& p : s->trajectory)
      if (p.z > 0) out.push_back(p);
  return out;
}

// A stroke numbered 0 is space between characters, so its points are left out even where their
// pressure is above 0.
std::vector<Sample> CodedTrial::on_paper_char_points() const {
  std::vector<Sample> out;
  for (const auto& s : strokes)
    if (s->char_num > 0)
      for (const auto& p : s->trajectory)
        if (p.z > 0) out.push_back(p);
  return out;
}

// Walks samples_ rather than the strokes, so each point is negated once and the strokes see the
// result through their views.
void CodedTrial::mirror_in_place(bool x, bool y) {
  for (auto& p : samples_) {
    if (x) p.x = -p.x;
    if (y) p.y = -p.y;
  }
}

std::vector<CodedTrialPtr> CodedDataset::sorted_trials() const {
  std::vector<CodedTrialPtr> out = trials_;
  // The comparison of optionals puts an absent block before any number; trials equal in block and
  // trial_id, such as sub-trials, keep their stored order.
  std::stable_sort(out.begin(), out.end(), [](const CodedTrialPtr& a, const CodedTrialPtr& b) {
    if (a->block != b->block) return a->block < b->block;  // absent < any number
    return a->trial_id < b->trial_id;
  });
  return out;
}

void CodedDataset::sort_trials() {
  std::stable_sort(trials_.begin(), trials_.end(),
                   [](const CodedTrialPtr& a, const CodedTrialPtr& b) { return a->trial_id < b->trial_id; });
}

std::size_t CodedDataset::n_traj_points() const {
  std::size_t n = 0;
  for (const auto& t : trials_)
    for (const auto& s : t->strokes) n += s->trajectory.size();
  return n;
}


// --- coded strokes -----------------------------------------------------------------------

void merge_strokes(CodedTrial& trial, const std::vector<StrokePtr>& strokes) {
  // Fewer than two strokes is only a warning, while the other unmet conditions throw. All those
  // checks run before the first change, so a throw leaves the trial as it was.
  if (strokes.size() < 2) {
    diag::out() << format("GlyphoraEncoder warning: cannot merge less than 2 strokes (trial #{})", trial.trial_id)
                << '\n';
    return;
  }
  // The strokes must be given in ascending order without gaps: 4, 5, 6 passes, while 4, 6 and 5, 4
  // both throw.
  std::vector<int> nums;
  for (const auto& s : strokes) nums.push_back(s->stroke_num);
  for (std::size_t i = 1; i < nums.size(); ++i)
    if (nums[i] != nums[i - 1] + 1)
      throw Error(format("GlyphoraEncoder problem: cannot merge non-consecutive strokes({})", bracketed(nums)));
  std::vector<int> char_nums;
  for (const auto& s : strokes)
    if (std::find(char_nums.begin(), char_nums.end(), s->char_num) == char_nums.end()) char_nums.push_back(s->char_num);
  if (char_nums.size() > 1)
    throw Error(format("GlyphoraEncoder problem: cannot merge strokes from different characters({})",
                       bracketed(char_nums, "{", "}")));
  // Stays null for strokes numbered 0, which belong to no character's stroke list.
  CharacterPtr character;
  if (char_nums.front() != 0) {
    for (const auto& c : trial.characters)
      if (c->char_num == char_nums.front()) {
        character = c;
        break;
      }
    if (!character) throw Error(format("GlyphoraEncoder problem: cannot find character #{}", char_nums.front()));
  }
  // Consecutive strokes hold consecutive samples: the first takes them all.
  Stroke& first = *strokes.front();
  // Running length of the merged range. If the first stroke starts at sample 10 with 4 points, the
  // next must start at 14, and with 3 points there the one after must start at 17.
  std::size_t n = first.trajectory.size();
  for (std::size_t i = 1; i < strokes.size(); ++i) {
    if (trial.offset_of(*strokes[i]) != trial.offset_of(first) + n)
      throw PreconditionFailed("GlyphoraEncoder problem: the strokes to merge do not hold consecutive samples");
    n += strokes[i]->trajectory.size();
  }
  // Widens the first stroke's view over the joined range; it keeps its own on_paper flag, whatever
  // the others had.
  first.trajectory = std::span<const Sample>(trial.samples()).subspan(trial.offset_of(first), n);
  for (std::size_t i = 1; i < strokes.size(); ++i) {
    std::erase(trial.strokes, strokes[i]);
    if (character) std::erase(character->strokes, strokes[i]);
  }
  // Numbers follow list position from 1, closing the gap the erased strokes left. Strokes outside
  // characters keep number 0, as only the characters' own strokes get a new character number
  // below.
  for (std::size_t i = 0; i < trial.strokes.size(); ++i) trial.strokes[i]->stroke_num = static_cast<int>(i) + 1;
  for (std::size_t i = 0; i < trial.characters.size(); ++i) {
    const int num = static_cast<int>(i) + 1;
    trial.characters[i]->char_num = num;
    for (const auto& s : trial.characters[i]->strokes) s->char_num = num;
  }
}

}  // namespace glyphora::codedsession
