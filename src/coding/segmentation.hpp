#pragma once
// The trial model: one sub-trial's samples held by value, divided into
// strokes (ranges of samples) and characters (ranges of strokes).
//
//   Segmentation
//   ├── samples     : vector<Sample>          x, y, pressure, time; in time order
//   ├── strokes     : vector<StrokeRange>     [begin, end) of samples, on paper or in the air
//   └── characters  : vector<CharacterRange>  [begin, end) of strokes, and which character it extends
//
// Invariants every operation keeps: the strokes cover the samples in order,
// each sample in exactly one stroke; the characters cover the strokes in
// order. A stroke or a character may be empty (a trial that begins on paper
// starts with an empty in-air stroke). In-air strokes between characters
// belong to the preceding character; in-air movement before the first ink
// belongs to the first character. A character's number is its position plus
// one, and `extends` holds such a number.
//
// A segmentation is a small value: copy it to keep a state for undo. The
// editing operations validate before they change anything, so a failure
// leaves the value as it was.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/trajectory.hpp"

namespace glyphora::coding {

using Sample = trajectory::TrajectoryPoint;

// A point counts as on paper for segmentation when its pressure exceeds this.
inline constexpr double segmentation_pressure_threshold = 5;

// The proposal's largest horizontal overlap of an ink stroke with the ink of
// the character so far, as a fraction of the narrower of the two, for the
// stroke still to join that character.
inline constexpr double default_max_within_char_overlap = 0.33;

struct StrokeRange {
  std::size_t begin = 0;  // into the samples
  std::size_t end = 0;
  bool on_paper = false;

  std::size_t size() const { return end - begin; }
  bool empty() const { return begin == end; }
  friend bool operator==(const StrokeRange&, const StrokeRange&) = default;
};

struct CharacterRange {
  std::size_t begin = 0;  // into the strokes
  std::size_t end = 0;
  std::optional<int> extends;  // the number of the character this one continues

  std::size_t size() const { return end - begin; }
  bool empty() const { return begin == end; }
  friend bool operator==(const CharacterRange&, const CharacterRange&) = default;
};

class Segmentation {
 public:
  std::vector<Sample> samples;
  std::vector<StrokeRange> strokes;
  std::vector<CharacterRange> characters;

  std::span<const Sample> points(const StrokeRange& stroke) const {
    return std::span<const Sample>(samples).subspan(stroke.begin, stroke.size());
  }
  std::span<const Sample> points_of_stroke(std::size_t stroke) const { return points(strokes.at(stroke)); }
  // Every sample of the character's strokes, in the air too.
  std::span<const Sample> points_of_character(std::size_t character) const;
  // The character's stroke indexes that are on paper.
  std::vector<std::size_t> ink_strokes(std::size_t character) const;
  bool has_points(std::size_t character) const { return !points_of_character(character).empty(); }
  bool has_ink_points(std::size_t character) const;
  // Every sample of the strokes on paper, in order.
  std::vector<Sample> ink_points() const;
  // The character holding the stroke; the stroke must exist.
  std::size_t character_of(std::size_t stroke) const;
  static int number(std::size_t character) { return static_cast<int>(character) + 1; }

  friend bool operator==(const Segmentation&, const Segmentation&) = default;
};

// (smallest, largest) x or y of the points; there must be points.
std::pair<double, double> x_extent(std::span<const Sample> points);
std::pair<double, double> y_extent(std::span<const Sample> points);

// --- the default proposal ----------------------------------------------------

// The samples cut into strokes where the pen goes down or up, in order,
// starting with an in-air stroke (empty when the first sample is on paper).
std::vector<StrokeRange> split_into_strokes(std::span<const Sample> samples);
// Horizontal overlap of two point sets as a fraction of the narrower extent;
// a zero-width extent overlaps fully.
double x_overlap_ratio(std::span<const Sample> a, std::span<const Sample> b);
// Strokes grouped into characters by the horizontal overlap of their ink.
Segmentation create_default_characters(std::vector<Sample> samples,
                                       double max_within_char_overlap = default_max_within_char_overlap);

// --- editing operations ------------------------------------------------------

// The sub-trial cut after character `last` of the first part (moved back one
// when it is the last with points, so that the second part gets ink).
std::pair<Segmentation, Segmentation> split_into_2_trials(const Segmentation& trial, std::size_t last);
// The character cut after its stroke `stroke` (a stroke index of the trial),
// or before it when it is the character's last ink stroke.
void split_character(Segmentation& trial, std::size_t character, std::size_t stroke);
// The character joined with the next with points (or with the previous when
// it is the last).
void merge_characters(Segmentation& trial, std::size_t character);
// The stroke cut after sample `sample` (an index into the samples); what
// follows starts a new character. Cutting at its last sample does nothing.
void split_stroke(Segmentation& trial, std::size_t stroke, std::size_t sample);
// Where each character with ink after the first such begins: (its index,
// its first ink sample), in order. These are the boundaries a coder moves.
std::vector<std::pair<std::size_t, std::size_t>> boundaries(const Segmentation& trial);
// The boundary before `character` (one of `boundaries`) moved so that the
// character begins at the ink sample `sample`, strictly after the first
// ink of the character before it and at most at the character's last ink:
// what splitting there and merging the piece left over would give, in one
// operation. Moving it to where it is changes nothing.
void move_boundary(Segmentation& trial, std::size_t character, std::size_t sample);
// Turns an ink stroke into in-air movement. The message is not empty when
// the deletion was refused (the trial is then unchanged).
std::string delete_stroke(Segmentation& trial, std::size_t stroke);
// The characters extend the first of them; others that extended it stop.
void set_extending_characters(Segmentation& trial, const std::vector<std::size_t>& connected);
void disconnect_extending_characters(Segmentation& trial, const std::vector<std::size_t>& connected);

// Mirrors every sample about the middle of the trial's extent.
void mirror_horizontally(Segmentation& trial);
void mirror_vertically(Segmentation& trial);
std::pair<double, double> trial_x_extent(const Segmentation& trial);
std::pair<double, double> trial_y_extent(const Segmentation& trial);

// Characters with points that extend no other: the length a response must have.
int response_length(const Segmentation& trial);

}  // namespace glyphora::coding
