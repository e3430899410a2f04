/*
 * Prepares a coded trial for drawing. A first pass over the characters gives each of their ink
 * strokes a shade and a label; a second over the trial's strokes copies the points, looks up those
 * shades and widens the bounds. If a pause length is given, a last pass over the copied strokes
 * finds the long gaps between ink.
 */
#include "coding/picture.hpp"

#include <algorithm>
#include <unordered_map>

namespace glyphora::coding {

using codedsession::CodedTrial;
using codedsession::Stroke;
using trajectory::TrajectoryPoint;

const char* const ORANGES[3] = {"#FF8B00", "#FF7F00", "#FF6600"};
const char* const CYANS[3] = {"#00FFFF", "#A0FFFF", "#C0FFFF"};
const char* const REDS[3] = {"#FF0000", "#FF8080", "#FFA0A0"};
const char* const PURPLES[3] = {"#BF0FF8", "#CE54F5", "#E191FA"};
const char* const GREEN = "#00FF00";

// Odd and even char_num alternate between two colour families, so neighbouring numbers differ.
// From the third ink stroke on the shade stays the same: the fourth of a plain character 2 gets
// CYANS[2].
const char* stroke_shade(int char_num, bool extends, int ink_index) {
  const char* const* shades = extends ? (char_num % 2 ? REDS : PURPLES) : (char_num % 2 ? ORANGES : CYANS);
  return shades[std::clamp(ink_index, 1, 3) - 1];
}

// Position 3, ink stroke 2, extending character 1 gives "3.2(E1)".
std::string stroke_label(int position, int ink_index, std::optional<int> extends) {
  std::string label = std::to_string(position) + "." + std::to_string(ink_index);
  if (extends) label += "(E" + std::to_string(*extends) + ")";
  return label;
}

TrialPicture trial_picture(const CodedTrial& trial, std::optional<double> pause_seconds) {
  TrialPicture pic;
  // Shade and label of every ink stroke of a character, as the window numbers them.
  std::unordered_map<const Stroke*, std::pair<std::string, std::string>> ink;
  // Labels count places in the character list, while shades go by char_num.
  int position = 0;
  for (const auto& c : trial.characters) {
    ++position;
    int k = 0;
    for (const auto& s : c->strokes) {
      if (!s->on_paper) continue;
      ++k;
      // Keyed by the stroke's address, so the lookup below matches only when the trial's list
      // holds the same stroke objects as its characters.
      ink[s.get()] = {stroke_shade(c->char_num, c->extends.has_value(), k),
                      s->trajectory.empty() ? std::string() : stroke_label(position, k, c->extends)};
    }
  }
  trajectory::Bounds bounds;
  for (const auto& s : trial.strokes) {
    PictureStroke ps;
    ps.points.assign(s->trajectory.begin(), s->trajectory.end());
    ps.on_paper = s->on_paper;
    if (const auto it = ink.find(s.get()); s->on_paper && it != ink.end()) {
      ps.color = it->second.first;
      ps.label = it->second.second;
    } else if (s->on_paper) {
      ps.color = ORANGES[0];  // ink outside every character: drawn, not labelled
    }
    // Movement in the air widens the bounds too.
    bounds.add_all(s->trajectory);
    pic.n_points += s->trajectory.size();
    pic.strokes.push_back(std::move(ps));
  }
  pic.min_x = bounds.min_x;
  pic.max_x = bounds.max_x;
  pic.min_y = bounds.min_y;
  pic.max_y = bounds.max_y;
  if (pause_seconds) {
    // Between the last sample of one ink stroke and the first of the next,
    // when only movement in the air lies between them.
    const TrajectoryPoint* last_ink = nullptr;
    bool air_between = false;
    for (const auto& s : pic.strokes) {
      // A stroke without samples is passed over, so an empty air stroke does not count as air
      // between.
      if (s.points.empty()) continue;
      if (!s.on_paper) {
        air_between = true;
        continue;
      }
      const TrajectoryPoint& down = s.points.front();
      // The gap must exceed the limit: ink ending at 1.2 and resuming at 1.5 is a pause under a
      // limit of 0.25, marked where the pen comes down.
      if (last_ink && air_between && down.t - last_ink->t > *pause_seconds)
        pic.pauses.push_back({down.x, down.y, down.t - last_ink->t});
      last_ink = &s.points.back();
      air_between = false;
    }
  }
  return pic;
}

}  // namespace glyphora::coding
