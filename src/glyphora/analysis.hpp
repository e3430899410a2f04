#pragma once
// The analysis interface for other programs: load coded session folders as
// blocks of an experiment, run the standard or custom character measures over
// them (kinematics::kinematics_generator() gives the kinematic measures of
// each character), and rebuild a folder's tables.
//
//   auto ds = glyphora::encoder::dataio::load_experiment({"s1", "s2"});
//   glyphora::encoder::ValueGenerator gen(my_measure, glyphora::encoder::OutFields("slant"));
//   glyphora::encoder::generate_char_level_custom_values(ds.trials(), {...}, ..., "out.csv");
//
// Link the `glyphora_core` library.

#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/value.hpp"
#include "codedsession/measure_generators.hpp"
#include "codedsession/reader.hpp"
#include "codedsession/writer.hpp"
#include "codedsession/coded_trial.hpp"
#include "codedsession/character_measures.hpp"
#include "kinematics/bdalab.hpp"
#include "kinematics/spans.hpp"

// The interface's names as programs use them: the samples in
// glyphora::commonio, the coded model and the measures in glyphora::encoder,
// reading and rebuilding folders in glyphora::encoder::dataio; they are the
// trajectory helpers' and the coded session module's.
namespace glyphora {
namespace commonio = trajectory;  // the pen samples
}  // namespace glyphora
namespace glyphora::encoder {
using namespace glyphora::codedsession;
namespace dataio {
using namespace glyphora::codedsession;
}  // namespace dataio
}  // namespace glyphora::encoder
