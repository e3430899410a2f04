#pragma once
// Reading the experimenter's targets file into targets.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "recorder/records.hpp"

namespace glyphora::recorder {

// The three columns read as text, whatever their cells hold.
extern const std::vector<std::string> targets_file_converters;

struct LoadedTargets {
  std::optional<std::vector<Target>> targets;             // absent on a format error
  std::optional<bool> has_sound_column;                   // absent on a format error
  std::optional<std::pair<std::string, std::string>> error;  // title and text
};

// Fails (InvalidValue) naming the file, the target and its row when a
// target_id cannot be part of a file name (it becomes part of its trajectory
// files' names and must not lead outside the folder) or is used twice (a
// second target would silently take the first one's place).
void check_targets(const std::vector<Target>& targets, const std::string& targets_file);

// A file that cannot be read fails; a missing required column is the error pair.
LoadedTargets load_targets(const std::string& targets_file_path);

}  // namespace glyphora::recorder
