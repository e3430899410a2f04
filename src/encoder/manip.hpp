#pragma once
// The editing model of one trial and every correction the coder can make.
//
// A trial being coded is an ordered list of characters, each an ordered list
// of strokes, each an ordered list of points. Invariants every operation keeps:
// concatenating the characters' strokes' points gives the trial's points in
// time order, each exactly once; every stroke is in exactly one character.
// Space (in-air) strokes between characters belong to the preceding character;
// space before the first ink belongs to the first character.
//
// Ownership: strokes and characters are shared handles, told apart by
// identity (the handle's address), so lists returned by operations share
// records with the lists they came from. A point is a small value wrapping a
// shared raw sample; its identity is the identity of that sample. Drawing
// state (scene items, screen positions, colours) is not kept here: each window
// keeps its own table keyed by these identities.
//
// Operations validate before they change anything, so a failure leaves the
// records as they were.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/commonio.hpp"
#include "encoder/datatypes.hpp"

namespace glyphora::encoder {

// A point counts as on paper for segmentation when its pressure exceeds this.
inline constexpr double segmentation_pressure_threshold = 5;

class UiTrajPoint {
 public:
  explicit UiTrajPoint(TrajectoryPointPtr dot) : dot_(std::move(dot)) {}

  const TrajectoryPointPtr& dot() const { return dot_; }
  double x() const { return dot_->x; }
  double y() const { return dot_->y; }
  double z() const { return dot_->z; }
  double t() const { return dot_->t; }

  // New points mirrored about the pivot (2 * pivot - x, or - y); this point
  // and its sample are left unchanged.
  UiTrajPoint rotate_x(double pivot) const;
  UiTrajPoint rotate_y(double pivot) const;

  // Identity, not value: two points with equal coordinates are different.
  friend bool operator==(const UiTrajPoint& a, const UiTrajPoint& b) { return a.dot_ == b.dot_; }

 private:
  TrajectoryPointPtr dot_;
};

class UiStroke {
 public:
  UiStroke(std::vector<UiTrajPoint> traj_points, int stroke_num, bool on_paper)
      : on_paper(on_paper), trajectory(std::move(traj_points)), stroke_num(stroke_num) {}

  bool on_paper;
  std::optional<int> char_num;
  std::vector<UiTrajPoint> trajectory;
  int stroke_num;

  // (smallest, largest) x or y of the points; the stroke must hold points.
  std::pair<double, double> xlim() const;
  std::pair<double, double> ylim() const;
  auto begin() const { return trajectory.begin(); }
  auto end() const { return trajectory.end(); }
};
using UiStrokePtr = std::shared_ptr<UiStroke>;

class UiCharacter {
 public:
  UiCharacter(int char_num, std::vector<UiStrokePtr> strokes, std::optional<int> extends = std::nullopt)
      : char_num(char_num), strokes(std::move(strokes)), extends(extends) {}

  int char_num;
  std::vector<UiStrokePtr> strokes;
  std::optional<int> extends;

  std::vector<UiStrokePtr> on_paper_strokes() const;
  std::vector<UiTrajPoint> on_paper_dots() const;
  std::vector<UiTrajPoint> trajectory() const;
  // Whether any stroke holds a point (cheaper than trajectory().empty()).
  bool has_points() const;
};
using UiCharacterPtr = std::shared_ptr<UiCharacter>;
using UiCharacters = std::vector<UiCharacterPtr>;

// --- default segmentation ------------------------------------------------------

namespace detail {
std::vector<UiStrokePtr> _split_dots_into_strokes(const std::vector<TrajectoryPointPtr>& dots);
double _x_overlap_ratio(const std::vector<UiTrajPoint>& dots1, const std::vector<UiTrajPoint>& dots2);
}  // namespace detail
UiCharacters create_default_characters(const std::vector<TrajectoryPointPtr>& dots, double max_within_char_overlap);

// --- numbering -----------------------------------------------------------------

namespace detail {
void _renumber_chars_and_strokes(const UiCharacters& characters);
void _renumber_strokes_of_char(UiCharacter& character);
void _renumber_all_strokes(CodedTrial& trial);
void _renumber_chars_and_strokes(const std::vector<CharacterPtr>& characters);
}  // namespace detail

// --- editing operations ----------------------------------------------------------

std::pair<UiCharacters, UiCharacters> split_into_2_trials(const UiCharacters& characters,
                                                          const UiCharacterPtr& trial1_last_char);
UiCharacters split_character(UiCharacters& characters, const UiCharacterPtr& character, const UiStrokePtr& stroke);
void set_extending_characters(const UiCharacters& all_chars, const UiCharacters& connected_chars);
void disconnect_extending_characters(const UiCharacters& connected_chars);
UiCharacters merge_characters(UiCharacters& characters, const UiCharacterPtr& char1);
UiCharacters split_stroke(const UiCharacters& characters, const UiStrokePtr& stroke, const UiTrajPoint& dot);

// What the deletion reads of the single-stroke selector.
struct StrokeSelection {
  UiStrokePtr selected;
};
// Turns the selected ink stroke into space. The message is not empty when the
// deletion was refused (the list then comes back unchanged).
std::pair<UiCharacters, std::string> delete_stroke(UiCharacters& characters, const StrokeSelection& selection_handler);
namespace detail {
void _change_stroke_to_space(UiCharacter& character, std::size_t stroke_index);
UiCharacters _redistribute_strokes_after_deletion(UiCharacters& characters, std::size_t char_index);
void _move_leading_space_to_prev_char(UiCharacters& characters, std::size_t char_index);
}  // namespace detail
// Merges strokes i and i + 1 when both exist and both are space strokes;
// returns whether it did.
namespace detail {
bool _merge_consecutive_space_strokes(UiCharacter& character, std::size_t i);
}  // namespace detail

void rotate_horizontally(const UiCharacters& characters);
void rotate_vertically(const UiCharacters& characters);
std::pair<double, double> trial_xlim(const UiCharacters& characters);
std::pair<double, double> trial_ylim(const UiCharacters& characters);

// Joins consecutive strokes of a coded trial into the first of them.
void merge_strokes(CodedTrial& trial, const std::vector<StrokePtr>& strokes);

}  // namespace glyphora::encoder
