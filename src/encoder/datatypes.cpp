/*
 * Derives times and point lists from coded strokes, and orders the trials of a dataset. Trials and
 * characters hold shared handles to strokes, and strokes to points, so the lists returned here
 * share their points with the trial. Times come from the first and last point only, which relies
 * on points being in time order.
 */
#include "encoder/datatypes.hpp"

#include <algorithm>

#include "common/error.hpp"
#include "common/strfmt.hpp"

namespace glyphora::encoder {

double Stroke::duration() const {
  if (trajectory.empty()) return 0.0;
  return trajectory.back()->t - trajectory.front()->t;
}

// Unlike Stroke::duration, which gives 0 for no points, a missing start throws, because there is
// no time to return.
double Character::t0() const {
  if (strokes.empty() || strokes.front()->trajectory.empty())
    throw PreconditionFailed(format("Character #{} has no points in its first stroke", char_num));
  return strokes.front()->trajectory.front()->t;
}

// Spans from the first stroke's start to the last one's end, gaps included: strokes at 10 to 14
// and 20 to 25 give 15, not 9.
double Character::duration() const {
  if (strokes.empty() || strokes.back()->trajectory.empty())
    throw PreconditionFailed(format("Character #{} has no points in its last stroke", char_num));
  return strokes.back()->trajectory.back()->t - t0();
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

std::vector<TrajectoryPointPtr> CodedTrial::traj_points() const {
  std::vector<TrajectoryPointPtr> out;
  for (const auto& s : strokes) out.insert(out.end(), s->trajectory.begin(), s->trajectory.end());
  return out;
}

std::vector<TrajectoryPointPtr> CodedTrial::on_paper_points() const {
  std::vector<TrajectoryPointPtr> out;
  for (const auto& s : strokes)
    for (const auto& p : s->trajectory)
      if (p->z > 0) out.push_back(p);
  return out;
}

// Two filters: the number drops spaces outside characters, and the pressure drops points in the
// air within them.
std::vector<TrajectoryPointPtr> CodedTrial::on_paper_char_points() const {
  std::vector<TrajectoryPointPtr> out;
  for (const auto& s : strokes)
    if (s->char_num > 0)
      for (const auto& p : s->trajectory)
        if (p->z > 0) out.push_back(p);
  return out;
}

// Changes the shared points themselves, so every holder of them sees the mirrored values; a second
// call with the same flags restores them.
void CodedTrial::mirror_in_place(bool x, bool y) {
  if (!x && !y) return;
  for (const auto& s : strokes)
    for (const auto& p : s->trajectory) {
      if (x) p->x = -p->x;
      if (y) p->y = -p->y;
    }
}

// Sorts a copy by block, then trial id. The stable sort keeps sub-trials of one trial in their
// stored order.
std::vector<CodedTrialPtr> CodedDataset::sorted_trials() const {
  std::vector<CodedTrialPtr> out = trials_;
  std::stable_sort(out.begin(), out.end(), [](const CodedTrialPtr& a, const CodedTrialPtr& b) {
    if (a->block != b->block) return a->block < b->block;  // absent < any number
    return a->trial_id < b->trial_id;
  });
  return out;
}

// Reorders the dataset itself and ignores the block, so the result can differ from sorted_trials.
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

}  // namespace glyphora::encoder
