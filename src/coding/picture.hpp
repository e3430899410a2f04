#pragma once
// What a drawing of a trial shows, without drawing it: each stroke's points,
// its shade and its "character.stroke" label, the in-air movement, and the
// pauses in the air. The coding window colours its dots with the same shades
// and labels; the pictures of the command line and the report paint this.

#include <optional>
#include <string>
#include <vector>

#include "codedsession/coded_trial.hpp"

namespace glyphora::coding {

// Shades of characters (three per character, one per ink stroke, the third
// for any later ones) and the selection colour.
extern const char* const ORANGES[3];
extern const char* const CYANS[3];
extern const char* const REDS[3];
extern const char* const PURPLES[3];
extern const char* const GREEN;

// The shade of a character's `ink_index`-th (1-based) ink stroke: odd and
// even characters alternate, and extending ones have shades of their own.
const char* stroke_shade(int char_num, bool extends, int ink_index);
// "position.ink_index", and "(E<n>)" when the character extends character n.
std::string stroke_label(int position, int ink_index, std::optional<int> extends);

struct PictureStroke {
  std::vector<trajectory::TrajectoryPoint> points;
  bool on_paper = false;
  std::string color;  // "#RRGGBB" of an ink stroke; empty in the air
  std::string label;  // of an ink stroke with points; empty otherwise
};

// A stretch in the air between two ink strokes, drawn where the pen came
// down again.
struct PicturePause {
  double x = 0;
  double y = 0;
  double seconds = 0;
};

struct TrialPicture {
  std::vector<PictureStroke> strokes;  // in time order
  std::vector<PicturePause> pauses;    // only with a threshold
  // Bounds of every point; all 0 without points.
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  std::size_t n_points = 0;
};

// With `pause_seconds`, every pause longer than it is listed; its length runs
// from the last sample of the ink before it to the first of the ink after.
TrialPicture trial_picture(const codedsession::CodedTrial& trial, std::optional<double> pause_seconds = std::nullopt);

}  // namespace glyphora::coding
