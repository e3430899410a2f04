#pragma once
// Reading the experimenter's targets file into targets.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "recording/results_folder.hpp"

namespace glyphora::tables {

// The three columns read as text, whatever their cells hold.
extern const std::vector<std::string> targets_file_converters;

struct LoadedTargets {
  std::optional<std::vector<recording::Target>> targets;             // absent on a format error
  std::optional<bool> has_sound_column;                   // absent on a format error
  std::optional<std::pair<std::string, std::string>> error;  // title and text
};

// A file that cannot be read fails; a missing required column is the error pair.
LoadedTargets load_targets(const std::string& targets_file_path);

}  // namespace glyphora::tables
