// Saving a coded sub-trial into every file, and assembling coded characters
// from numbered strokes.

#include <algorithm>
#include <filesystem>

#include "common/csv.hpp"
#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "common/utils.hpp"
#include "codedsession/measure_generators.hpp"
#include "codedsession/folder.hpp"
#include "codedsession/trajectories.hpp"
#include "codedsession/writer.hpp"
#include "codedsession/character_measures.hpp"

namespace glyphora::codedsession {

using namespace glyphora::codedsession::detail;

// Gathers one coded sub-trial into the rows and text of every file, and builds characters out of
// numbered strokes. save_coded_trial prepares all pieces in memory before it touches the folder,
// so a target_id refused for its file name leaves the stored pair as it was. create_characters
// runs the other functions in a fixed order: strokes are grouped by character number, the
// numbering is checked, spaces are tied to their neighbours, and letters are handed out. Strokes
// numbered 0 are spaces, and characters point to the caller's own stroke objects, not to copies.
void save_coded_trial(const CodedTrialPtr& coded, const RawTrial& raw_trial, bool has_corrections,
                      CodedFolder& out) {
  const CodedTrial& trial = *coded;
  const std::string traj_path = create_traj_file_name(out.dir(), trial.sub_trial_num, raw_trial, raw_trial.trial_id);
  SubTrialRows rows;
  // Identifiers come partly from raw_trial and partly from the coded trial, so both must carry the
  // same trial_id; otherwise the index row and the strokes rows would name different trials.
  rows.trial_id = raw_trial.trial_id;
  rows.sub_trial_num = trial.sub_trial_num;
  // The index stores the bare file name, without the folder that traj_path begins with.
  rows.traj_file_name = files::utf8_of(files::fs_path(traj_path).filename());
  rows.trajectory = trajectory_text(trial.strokes);
  rows.strokes = strokes_rows_text(trial.strokes, trial.trial_id, trial.sub_trial_num);
  auto characters = glyphora::codedsession::detail::char_level_table({coded}, default_value_generators(), nullptr, nullptr);
  rows.characters_header = std::move(characters.columns);
  rows.characters = std::move(characters.rows);
  // The cells are placed by position, so their order is part of the file's format. A missing
  // session time, time of day or date becomes an empty cell.
  csv::append_row(rows.index_row,
                  {std::to_string(raw_trial.trial_id), raw_trial.target_id, std::to_string(trial.sub_trial_num),
                   raw_trial.stimulus, trial.response, raw_trial.time_in_session.value_or(""),
                   trial.rc.as_text(), has_corrections ? "1" : "0", rows.traj_file_name,
                   raw_trial.time_in_day.value_or(""), raw_trial.date.value_or(""),
                   raw_trial.sound_file_length.to_string()},
                  utils::newline());
  // Whatever the folder held for the pair goes first, so that it is there once.
  out.delete_trial(trial.trial_id, trial.sub_trial_num);
  out.append_sub_trial(rows);
}




// Builds characters in the order in which they are first met, and throws when one is taken up
// again after another has begun.
std::vector<CharacterPtr> detail::create_characters_without_spaces(const std::vector<StrokePtr>& strokes,
                                                            long long trial_id) {
  std::vector<CharacterPtr> closed;
  CharacterPtr open;
  for (const auto& s : strokes) {
    // A space does not close the open character: numbers 1, 0, 1 give a single character with two
    // strokes.
    if (s->char_num == 0) continue;
    if (!open || s->char_num != open->char_num) {
      if (open) closed.push_back(open);
      // The character just ended is already in closed, so every earlier one is compared. With
      // numbers 1, 2, 1 the third stroke finds character 1 closed, and the message lists that
      // character's strokes plus the new one.
      for (const auto& c : closed)
        if (c->char_num == s->char_num) {
          std::vector<int> nums;
          for (const auto& cs : c->strokes) nums.push_back(cs->stroke_num);
          nums.push_back(s->stroke_num);
          throw InvalidValue(format("Invalid format for trial #{}: non-consecutive strokes belong to the same "
                                    "character (char={}, strokes={})",
                                    trial_id, s->char_num, bracketed(nums)));
        }
      open = std::make_shared<Character>(s->char_num);
    }
    open->strokes.push_back(s);
  }
  // No later stroke closes the last character, so it is added here; with no strokes, or only
  // spaces, the result is empty.
  if (open) closed.push_back(open);
  return closed;
}

// Reports and goes on: numbers 1, 2, 4 print an error because the third should be 3, yet the
// characters keep their numbers. An empty list passes.
void detail::validate_consecutive_char_numbers(const std::vector<CharacterPtr>& characters, long long trial_id,
                                        const Value& target_id) {
  std::vector<int> nums;
  bool ok = true;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    nums.push_back(characters[i]->char_num);
    if (characters[i]->char_num != static_cast<int>(i) + 1) ok = false;
  }
  if (!ok)
    diag::out() << format("ERROR: Character numbers for trial #{} target {} are not consecutive or do not start from 1: {}",
                          trial_id, target_id.to_string(), bracketed(nums))
                << '\n';
}

namespace {
// Searches by number and not by position, since numbering with gaps is only reported, not refused.
// Gives null when no character has the number.
CharacterPtr character_numbered(const std::vector<CharacterPtr>& characters, int num) {
  for (const auto& c : characters)
    if (c->char_num == num) return c;
  return nullptr;
}
}  // namespace

// Needs space_index to be at least 1, because the stroke before it is read;
// update_between_char_spaces sees to that.
void detail::update_post_char_space(const std::vector<CharacterPtr>& characters, const std::vector<StrokePtr>& strokes,
                             std::size_t space_index) {
  const int num = strokes[space_index - 1]->char_num;
  if (num == 0) return;  // two spaces in a row: the first already took its place
  if (auto c = character_numbered(characters, num))
    c->post_char_space = strokes[space_index];
  else
    diag::out() << format("ERROR in update_post_char_space: character #{} not found for space stroke {}", num,
                          space_index)
                << '\n';
}

// Needs a stroke after space_index, which the caller checks.
void detail::update_pre_char_space(const std::vector<CharacterPtr>& characters, const std::vector<StrokePtr>& strokes,
                            std::size_t space_index) {
  const int num = strokes[space_index + 1]->char_num;
  // With numbers 1, 0, 0, 2 the first space follows character 1 and the second precedes character
  // 2; the first one stops here because its next stroke is a space as well.
  if (num == 0) return;
  if (auto c = character_numbered(characters, num))
    c->pre_char_space = strokes[space_index];
  else
    diag::out() << format("ERROR in update_pre_char_space: character #{} not found for space stroke #{}", num,
                          space_index)
                << '\n';
}

// A space between two characters is shared by both: in 1, 0, 2 the same stroke becomes the post
// space of 1 and the pre space of 2. A leading space has only a following character and a trailing
// one only a preceding one, hence the two bounds tests.
void detail::update_between_char_spaces(const std::vector<CharacterPtr>& characters, const std::vector<StrokePtr>& strokes) {
  for (std::size_t k = 0; k < strokes.size(); ++k) {
    if (strokes[k]->char_num != 0) continue;
    if (k > 0) update_post_char_space(characters, strokes, k);
    if (k + 1 < strokes.size()) update_pre_char_space(characters, strokes, k);
  }
}

void detail::update_response_characters(const std::vector<CharacterPtr>& characters, const std::string& response,
                                 long long trial_id, const Value& target_id, bool response_must_match_nchars) {
  const auto letters = text::letters_of(response);
  // No response is what a trial coded without one is saved with: nothing to
  // assign and nothing to report.
  if (letters.empty()) return;
  // The letters go to the characters that extend none; a character that
  // extends another (a dot, a bar written later) takes that one's letter.
  std::vector<CharacterPtr> base;
  for (const auto& c : characters)
    if (!c->extends) base.push_back(c);
  // When the counts must agree and do not, no character gets a letter, since it is unclear which
  // letter belongs where.
  if (response_must_match_nchars && letters.size() != base.size()) {
    diag::out() << format("ERROR in trial {} (target {}): {} characters were encoded but the response has {}",
                          trial_id, target_id.to_string(), base.size(), letters.size())
                << '\n';
    return;
  }
  // Without that demand the shorter list sets the limit, and characters beyond it keep what they
  // had.
  for (std::size_t i = 0; i < std::min(letters.size(), base.size()); ++i) base[i]->character = letters[i];
  // Runs after the base characters have their letters, as it copies from them. With characters 1,
  // 2 and 3, where 3 extends 1, the letters a and b go to 1 and 2, and 3 then takes a.
  for (const auto& c : characters)
    if (c->extends)
      if (const auto b = character_numbered(characters, *c->extends)) c->character = b->character;
}

std::vector<CharacterPtr> detail::create_characters(const std::vector<StrokePtr>& strokes, long long trial_id,
                                             const Value& target_id, bool trial_rc_ok,
                                             const std::optional<std::string>& response) {
  // Grouping comes first because the later steps look characters up by number, and it ensures that
  // each number occurs once.
  std::vector<CharacterPtr> characters = create_characters_without_spaces(strokes, trial_id);
  validate_consecutive_char_numbers(characters, trial_id, target_id);
  update_between_char_spaces(characters, strokes);
  // Only a trial whose result is OK must have as many letters as base characters; for others the
  // letters are assigned as far as they go.
  if (response) update_response_characters(characters, *response, trial_id, target_id, trial_rc_ok);
  return characters;
}

}  // namespace glyphora::codedsession
