#pragma once
// Writing a coded sub-trial into a coded folder: its index row, trajectory
// file, strokes and characters rows, and the coded characters they are
// written from.

#include <optional>
#include <string>
#include <vector>

#include "codedsession/coded_trial.hpp"
#include "codedsession/folder.hpp"
#include "common/value.hpp"
#include "rawsession/reader.hpp"

namespace glyphora::codedsession {

using rawsession::RawTrial;

// --- saving a coded sub-trial ---------------------------------------------------------------------



// Writes a built sub-trial: its index row (replacing whatever the folder held
// for the pair), its trajectory file, its strokes and its characters rows.
void save_coded_trial(const CodedTrialPtr& trial, const RawTrial& raw_trial, bool has_corrections,
                      CodedFolder& out);



// Coded characters, with their spaces and (when a response is given) letters.
namespace detail {
std::vector<CharacterPtr> create_characters(const std::vector<StrokePtr>& strokes, long long trial_id,
                                             const Value& target_id, bool trial_rc_ok = false,
                                             const std::optional<std::string>& response = std::nullopt);
std::vector<CharacterPtr> create_characters_without_spaces(const std::vector<StrokePtr>& strokes, long long trial_id);
void validate_consecutive_char_numbers(const std::vector<CharacterPtr>& characters, long long trial_id,
                                        const Value& target_id);
void update_between_char_spaces(const std::vector<CharacterPtr>& characters, const std::vector<StrokePtr>& strokes);
void update_post_char_space(const std::vector<CharacterPtr>& characters, const std::vector<StrokePtr>& strokes,
                             std::size_t space_index);
void update_pre_char_space(const std::vector<CharacterPtr>& characters, const std::vector<StrokePtr>& strokes,
                            std::size_t space_index);
void update_response_characters(const std::vector<CharacterPtr>& characters, const std::string& response,
                                 long long trial_id, const Value& target_id, bool response_must_match_nchars);
}  // namespace detail

}  // namespace glyphora::codedsession
