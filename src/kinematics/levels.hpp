#pragma once
// The glyphora set on a coded trial's own strokes and characters: the
// samples in stroke order, their derivatives once per trial, and the spans
// of the trial, of each character and of each stroke.

#include <unordered_map>

#include "encoder/charvalues.hpp"
#include "encoder/datatypes.hpp"
#include "kinematics/glyphora_set.hpp"

namespace glyphora::kinematics {

struct TrialKinematics {
  std::vector<commonio::TrajectoryPoint> samples;                 // every stroke's samples, in order
  std::vector<std::pair<std::size_t, std::size_t>> stroke_ranges;  // one per trial.strokes entry
  std::unordered_map<const encoder::Stroke*, std::size_t> stroke_index;  // position in trial.strokes
  Derivatives derivatives;
};

TrialKinematics prepare(const encoder::CodedTrial& trial, const GlyphoraOptions& options);
// The same into `into`, whose storage is reused from trial to trial.
void prepare(const encoder::CodedTrial& trial, const GlyphoraOptions& options, TrialKinematics& into);

Span trial_span(const encoder::CodedTrial& trial, const TrialKinematics& k);
// The character's strokes (on paper and in the air within it).
Span character_span(const encoder::CodedTrial& trial, const encoder::Character& character, const TrialKinematics& k);
Span stroke_span(const encoder::CodedTrial& trial, std::size_t stroke_index, const TrialKinematics& k);

// The character-level glyphora set as a value generator, for
// generate_char_level_custom_values and the characters table; a missing
// value is an empty cell.
encoder::ValueGeneratorPtr kinematics_generator(const GlyphoraOptions& options = {});

}  // namespace glyphora::kinematics
