#pragma once
// The coded data model: what saving builds for the measures and what loading
// a coded folder gives back. Unlike the editing model, the in-air movement
// between characters stays outside the characters: strokes of character
// number 0, referenced by their neighbours as pre- and post-character space.
//
// A sub-trial holds its samples by value, in stroke order; a stroke is a view
// of its range of them, so a trial is never copied (moving keeps the views).
// Characters and strokes are records shared through handles, as callers of
// the analysis interface hold them.

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/trajectory.hpp"
#include "common/value.hpp"

namespace glyphora::codedsession {

using trajectory::TrajectoryPoint;
using Sample = trajectory::TrajectoryPoint;

class Stroke {
 public:
  Stroke(int char_num, int stroke_num, bool on_paper)
      : stroke_num(stroke_num), char_num(char_num), on_paper(on_paper) {}

  int stroke_num;
  int char_num;  // 0: space between characters
  bool on_paper;
  std::span<const Sample> trajectory;  // a range of its trial's samples

  std::size_t n_traj_points() const { return trajectory.size(); }
  // Last point's time minus the first's; 0 without points.
  double duration() const;
  auto begin() const { return trajectory.begin(); }
  auto end() const { return trajectory.end(); }
};
using StrokePtr = std::shared_ptr<Stroke>;

class Character {
 public:
  explicit Character(int char_num, std::vector<StrokePtr> strokes = {}, StrokePtr pre_char_space = nullptr,
                     StrokePtr post_char_space = nullptr, std::optional<std::string> character = std::nullopt,
                     std::optional<int> extends = std::nullopt)
      : char_num(char_num),
        strokes(std::move(strokes)),
        pre_char_space(std::move(pre_char_space)),
        post_char_space(std::move(post_char_space)),
        character(std::move(character)),
        extends(extends) {}

  int char_num;
  std::vector<StrokePtr> strokes;  // strokes carrying this character's number
  StrokePtr pre_char_space;        // may be empty
  StrokePtr post_char_space;       // may be empty
  std::optional<std::string> character;
  std::optional<int> extends;
  // Values that measure generators stored on the character, by column name.
  std::map<std::string, Value> attributes;

  // When the character started; its first stroke must hold points.
  double t0() const;
  // From t0 to its last stroke's last point; the spaces are not included.
  double duration() const;
  double pre_char_delay() const { return pre_char_space ? pre_char_space->duration() : 0.0; }
  // The box of the points of its strokes on paper; empty without ink.
  trajectory::Bounds ink_bounds() const;
  double post_char_delay() const { return post_char_space ? post_char_space->duration() : 0.0; }
};
using CharacterPtr = std::shared_ptr<Character>;

class CodedTrial {
 public:
  CodedTrial(std::optional<int> block, long long trial_id, int sub_trial_num, Value target_id, Value stimulus,
             Value time_in_session, Value rc, std::string response, Value sound_file_length, Value traj_file_name,
             Value time_in_day, Value date, std::vector<CharacterPtr> characters, std::vector<StrokePtr> strokes);
  CodedTrial(const CodedTrial&) = delete;
  CodedTrial& operator=(const CodedTrial&) = delete;
  CodedTrial(CodedTrial&&) = default;

  std::optional<int> block;
  long long trial_id;
  int sub_trial_num;
  // Loosely typed: loaded index cells keep the type the reader gave them.
  Value target_id;
  Value stimulus;
  Value time_in_session;
  Value rc;
  std::string response;
  Value sound_file_length;
  Value traj_file_name;
  Value time_in_day;
  Value date;
  std::vector<CharacterPtr> characters;
  std::vector<StrokePtr> strokes;  // all strokes in time order, spaces included
  // The pen's orientation and buttons for each of samples(), where a raw
  // trial recorded them; coded folders do not keep them.
  std::shared_ptr<const trajectory::PenColumns> pen;

  // The samples in stroke order, `counts[i]` of them for strokes[i]; each
  // stroke's trajectory becomes its range of them.
  void set_points(std::vector<Sample> samples, const std::vector<std::size_t>& counts);
  const std::vector<Sample>& samples() const { return samples_; }
  // Where a stroke's points start in samples().
  std::size_t offset_of(const Stroke& stroke) const {
    return stroke.trajectory.data() ? static_cast<std::size_t>(stroke.trajectory.data() - samples_.data()) : 0;
  }

  std::vector<Sample> traj_points() const;
  // Points with pressure above 0 (not the segmentation threshold).
  std::vector<Sample> on_paper_points() const;
  // Points with pressure above 0 of the strokes inside characters.
  std::vector<Sample> on_paper_char_points() const;

  // Negates x and/or y of every point in place, about 0.
  void mirror_in_place(bool x = false, bool y = false);

 private:
  std::vector<Sample> samples_;
};
using CodedTrialPtr = std::shared_ptr<CodedTrial>;

class CodedDataset {
 public:
  explicit CodedDataset(std::vector<CodedTrialPtr> trials = {}, std::optional<std::string> subj_id = std::nullopt)
      : subj_id(std::move(subj_id)), trials_(std::move(trials)) {}

  std::optional<std::string> subj_id;
  // What loading found inconsistent between a coded folder's files (each
  // naming the file, trial and stroke); also printed as it was found.
  std::vector<std::string> inconsistencies;

  // Copies of the stored list; the trials themselves are shared.
  std::vector<CodedTrialPtr> trials() const { return trials_; }
  // By (block, trial_id), stable; an absent block sorts first.
  std::vector<CodedTrialPtr> sorted_trials() const;
  void append(CodedTrialPtr trial) { trials_.push_back(std::move(trial)); }
  // Sorts the stored list by trial_id alone, stable.
  void sort_trials();
  std::size_t n_traj_points() const;

 private:
  std::vector<CodedTrialPtr> trials_;
};

// Joins consecutive strokes of a coded trial into the first of them and
// numbers the strokes and characters again.
void merge_strokes(CodedTrial& trial, const std::vector<StrokePtr>& strokes);

}  // namespace glyphora::codedsession
