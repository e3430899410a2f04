#pragma once
// Writing imported trials as a raw session folder in the recorder's format.

#include <string>
#include <vector>

#include "interchange/imported.hpp"

namespace glyphora::interchange {

// Writes the trials, numbered 1, 2, ... in order, into `raw_dir`: the index
// (trials.csv), one trajectory file per trial, and the targets copies
// ("Original_targets_file_copy.csv", "remaining_targets.csv"). Every trial
// needs its target. The folder is made beside `raw_dir` under a hidden name
// and renamed into place when whole, so a failure leaves nothing. Fails
// (Error) when `raw_dir` exists and is not an empty folder, or a target_id
// cannot be part of a file name.
void write_raw_folder(const std::string& raw_dir, const std::vector<ImportedTrial>& trials);

// The text of a sample value as the recorder writes positions and pressure:
// whole numbers without a decimal point, others in their shortest form.
std::string sample_value_text(double v);

}  // namespace glyphora::interchange
