#pragma once
// The coded session folder's own files, by name, in one place (the raw
// folder's are in rawsession/format.hpp; the index has the same name in
// both).

#include <string_view>

#include "rawsession/format.hpp"

namespace glyphora::codedsession {

inline constexpr std::string_view index_file_name = rawsession::trials_csv_filename;
inline constexpr std::string_view strokes_file_name = "strokes.csv";
inline constexpr std::string_view characters_file_name = "characters.csv";
// What recreate-strokes writes beside the strokes table, for the coder to compare.
inline constexpr std::string_view rebuilt_strokes_file_name = "strokes_new.csv";
// The proposal a folder is coded with ({"proposal": "letters"}); absent for the default.
inline constexpr std::string_view coding_file_name = "coding.json";
// The letters model a folder is coded with, when coding.json names one.
inline constexpr std::string_view letters_model_file_name = "letters_model.json";

}  // namespace glyphora::codedsession
