#pragma once
// The glyphora set on a coded trial's own strokes and characters: the
// derivatives once per trial over its samples (held in stroke order), and the
// spans of the trial, of each character and of each stroke, which are ranges
// of those samples.

#include "codedsession/measure_generators.hpp"
#include "codedsession/coded_trial.hpp"
#include "kinematics/glyphora_set.hpp"

namespace glyphora::kinematics {

struct TrialKinematics {
  std::span<const trajectory::TrajectoryPoint> samples;  // the trial's own, every stroke's in order
  Derivatives derivatives;
};

TrialKinematics prepare(const codedsession::CodedTrial& trial, const GlyphoraOptions& options);
// The same into `into`, whose storage is reused from trial to trial.
void prepare(const codedsession::CodedTrial& trial, const GlyphoraOptions& options, TrialKinematics& into);

Span trial_span(const codedsession::CodedTrial& trial, const TrialKinematics& k);
// The character's strokes (on paper and in the air within it).
Span character_span(const codedsession::CodedTrial& trial, const codedsession::Character& character, const TrialKinematics& k);
Span stroke_span(const codedsession::CodedTrial& trial, std::size_t stroke_index, const TrialKinematics& k);

// The character-level glyphora set as a value generator, for
// generate_char_level_custom_values and the characters table; a missing
// value is an empty cell.
codedsession::ValueGeneratorPtr kinematics_generator(const GlyphoraOptions& options = {});

}  // namespace glyphora::kinematics
