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
#include "encoder/charvalues.hpp"
#include "encoder/dataio.hpp"
#include "encoder/datatypes.hpp"
#include "encoder/measures.hpp"
#include "kinematics/bdalab.hpp"
#include "kinematics/levels.hpp"
