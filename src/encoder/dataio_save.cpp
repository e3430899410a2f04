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
#include "encoder/charvalues.hpp"
#include "encoder/dataio.hpp"
#include "encoder/measures.hpp"

namespace glyphora::encoder::dataio {

using namespace glyphora::encoder::dataio::detail;

namespace {

Value text_value(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }


}  // namespace

// Flattens the segmentation's characters into one numbered stroke list, gives those strokes their
// samples, then rebuilds the characters from the stroke numbers alone. That is the same grouping
// create_characters applies to any stroke list, so it enforces the same rules, including the throw
// on a character number that comes back later.
CodedTrialPtr build_coded_trial(const RawTrial& raw_trial, const std::string& response, const std::string& trial_rc,
                                const Segmentation& characters, int sub_trial_num) {
  // Strokes are numbered 1, 2, ... in order. In-air movement before, between
  // and after characters belongs to no character (number 0); in-air strokes
  // inside a character keep its number.
  std::vector<StrokePtr> strokes;
  // Runs parallel to strokes, one size per stroke; set_points cuts trial.samples by it, so both
  // lists must grow together.
  std::vector<std::size_t> counts;
  const Segmentation& trial = characters;
  for (std::size_t c = 0; c < trial.characters.size(); ++c) {
    const CharacterRange& range = trial.characters[c];
    for (std::size_t i = range.begin; i < range.end; ++i) {
      const StrokeRange& u = trial.strokes[i];
      // Only the first and last stroke of a range are tested. For a range 3 to 6 (end excluded)
      // holding air, ink, air, strokes 3 and 5 get number 0 and the ink keeps its character's
      // number. An air stroke at index 4, between two ink strokes, would keep the number too.
      const bool outer_space = !u.on_paper && (i == range.begin || i + 1 == range.end);
      // The size is read before the push, so the first stroke becomes 1. Numbering runs on across
      // characters and counts the spaces.
      auto s = std::make_shared<Stroke>(outer_space ? 0 : Segmentation::number(c),
                                        static_cast<int>(strokes.size()) + 1, u.on_paper);
      counts.push_back(u.size());
      strokes.push_back(std::move(s));
    }
  }
  const Value target_id(raw_trial.target_id);
  // The directory is left empty because only the file name is kept in the record; save_coded_trial
  // builds the name again for the real folder.
  const std::string traj_path = create_traj_file_name("", sub_trial_num, raw_trial, raw_trial.trial_id);
  auto coded = std::make_shared<CodedTrial>(std::nullopt, raw_trial.trial_id, sub_trial_num, target_id,
                                            Value(raw_trial.stimulus), text_value(raw_trial.time_in_session),
                                            Value(trial_rc), response, raw_trial.sound_file_length,
                                            Value(files::utf8_of(files::fs_path(traj_path).filename())),
                                            text_value(raw_trial.time_in_day), text_value(raw_trial.date),
                                            std::vector<CharacterPtr>{}, std::move(strokes));
  // The strokes cover the samples in order.
  coded->set_points(trial.samples, counts);
  // Reads coded->strokes because the local list was moved into the trial above. A character whose
  // strokes all got number 0 has no entry in chars, so the loop below finds its source by char_num
  // and not by its position in chars.
  std::vector<CharacterPtr> chars = create_characters(coded->strokes, raw_trial.trial_id, target_id);
  // A coded character has the number of the editing character it came from.
  for (const auto& coded : chars)
    if (coded->char_num >= 1 && static_cast<std::size_t>(coded->char_num) <= trial.characters.size())
      coded->extends = trial.characters[static_cast<std::size_t>(coded->char_num) - 1].extends;
  // The response's letters, as a loaded folder gives them (silently here:
  // the coder has just been told about a count that does not match).
  const bool rc_ok = trial_rc == "OK";
  // With rc OK, letters are assigned only if the counts agree: 2 letters for 3 characters leave
  // all three without a letter. With another rc the first two would get theirs, since the final
  // false lets the shorter list decide.
  if (!rc_ok || text::count_letters(response) == chars.size())
    update_response_characters(chars, response, raw_trial.trial_id, target_id, false);
  coded->characters = std::move(chars);
  return coded;
}

void save_trial(const RawTrial& raw_trial, const std::string& response, const std::string& trial_rc,
                const Segmentation& characters, int sub_trial_num, CodedFolder& out) {
  const bool has_corrections = std::any_of(characters.characters.begin(), characters.characters.end(),
                                           [](const CharacterRange& c) { return c.extends.has_value(); });
  save_coded_trial(build_coded_trial(raw_trial, response, trial_rc, characters, sub_trial_num), raw_trial,
                   has_corrections, out);
}

// Turns the coded trial into the text of its rows and replaces what the folder has for this trial
// and sub-trial number. Every text is built before delete_trial is called, so an exception while
// building comes before the old rows are removed.
void save_coded_trial(const CodedTrialPtr& coded, const RawTrial& raw_trial, bool has_corrections,
                      CodedFolder& out) {
  const CodedTrial& trial = *coded;
  const std::string traj_path = create_traj_file_name(out.dir(), trial.sub_trial_num, raw_trial, raw_trial.trial_id);
  SubTrialRows rows;
  rows.trial_id = raw_trial.trial_id;
  rows.sub_trial_num = trial.sub_trial_num;
  rows.traj_file_name = files::utf8_of(files::fs_path(traj_path).filename());
  rows.trajectory = trajectory_text(trial.strokes);
  rows.strokes = strokes_rows_text(trial.strokes, trial.trial_id, trial.sub_trial_num);
  // The table is made for a list of just this trial. Its column names travel with the rows,
  // because the value generators decide which columns exist.
  auto characters = glyphora::encoder::detail::char_level_table({coded}, default_value_generators(), nullptr, nullptr);
  rows.characters_header = std::move(characters.columns);
  rows.characters = std::move(characters.rows);
  // Fields are positional, so adding or moving one changes the layout of the index row. Absent
  // session time, time of day or date becomes an empty field, and corrections are written as 1 or
  // 0.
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

// False also for a segmentation without strokes.
bool has_ink(const Segmentation& characters) {
  return std::any_of(characters.strokes.begin(), characters.strokes.end(),
                     [](const StrokeRange& s) { return s.on_paper; });
}

// Goes straight to save_trial, so only the rows of this sub-trial number are replaced; the removal
// of the whole trial happens in save_accepted_trial.
void save_trial_without_ink(const RawTrial& raw_trial, const Segmentation& characters, int sub_trial_num,
                            CodedFolder& out) {
  save_trial(raw_trial, "", "empty", characters, sub_trial_num, out);
}

void save_accepted_trial(const RawTrial& raw_trial, const std::string& response, const std::string& trial_rc,
                         const Segmentation& characters, int sub_trial_num, CodedFolder& out) {
  // Clears the trial's earlier coding, so a trial once saved in three parts and now in two keeps
  // no old third part. Part 1 must therefore be saved before the others, or it would remove them.
  if (sub_trial_num == 1) out.delete_trial(raw_trial.trial_id);
  save_trial(raw_trial, response, trial_rc, characters, sub_trial_num, out);
}

// Groups strokes in one pass: open collects the current character and moves to closed when the
// number changes. Numbers 1, 1, 0, 2 give two characters, with two strokes and one.
std::vector<CharacterPtr> detail::create_characters_without_spaces(const std::vector<StrokePtr>& strokes,
                                                            long long trial_id) {
  std::vector<CharacterPtr> closed;
  CharacterPtr open;
  for (const auto& s : strokes) {
    // A space does not close the open character, so 1, 0, 1 is still one character with two
    // strokes.
    if (s->char_num == 0) continue;
    if (!open || s->char_num != open->char_num) {
      if (open) closed.push_back(open);
      // A number that was already closed may not return: 1, 2, 1 throws at the third stroke, and
      // the message lists the strokes of both pieces.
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
  // The last character has no successor to close it. With no strokes, or only spaces, open is
  // still null and the result is empty.
  if (open) closed.push_back(open);
  return closed;
}

// Reports but does not stop: numbers 1, 3 print the message, and the caller goes on with the
// characters as they are.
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
// Looks up by number and not by index, because validate_consecutive_char_numbers lets gaps
// through. Returns null when no character has the number.
CharacterPtr character_numbered(const std::vector<CharacterPtr>& characters, int num) {
  for (const auto& c : characters)
    if (c->char_num == num) return c;
  return nullptr;
}
}  // namespace

// Records the space as the one following the character of the stroke before it. space_index must
// be at least 1, which update_between_char_spaces checks.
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

// Mirror of update_post_char_space, looking at the stroke after the space; space_index + 1 must be
// a valid index.
void detail::update_pre_char_space(const std::vector<CharacterPtr>& characters, const std::vector<StrokePtr>& strokes,
                            std::size_t space_index) {
  const int num = strokes[space_index + 1]->char_num;
  // In a run of spaces only the last one touches the next character, and that one is recorded.
  if (num == 0) return;
  if (auto c = character_numbered(characters, num))
    c->pre_char_space = strokes[space_index];
  else
    diag::out() << format("ERROR in update_pre_char_space: character #{} not found for space stroke #{}", num,
                          space_index)
                << '\n';
}

// Numbers 1, 0, 2 make the same stroke the space after character 1 and the space before character
// 2. With 1, 0, 0, 2 the first space goes to character 1 and the second to character 2. A space at
// either end of the trial has a neighbour on one side only, hence the two bounds checks.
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
  if (response_must_match_nchars && letters.size() != characters.size()) {
    diag::out() << format("ERROR in trial {} (target {}): {} characters were encoded but the response has {}",
                          trial_id, target_id.to_string(), characters.size(), letters.size())
                << '\n';
    return;
  }
  // Reached with unequal counts only when a match was not demanded; characters beyond the last
  // letter keep what they had.
  for (std::size_t i = 0; i < std::min(letters.size(), characters.size()); ++i) characters[i]->character = letters[i];
}

// The characters must exist before the spaces are attached, since spaces are linked by character
// number. trial_rc_ok decides whether a letter count that differs is reported and leaves the
// letters unassigned, or is accepted as far as the letters go.
std::vector<CharacterPtr> detail::create_characters(const std::vector<StrokePtr>& strokes, long long trial_id,
                                             const Value& target_id, bool trial_rc_ok,
                                             const std::optional<std::string>& response) {
  std::vector<CharacterPtr> characters = create_characters_without_spaces(strokes, trial_id);
  validate_consecutive_char_numbers(characters, trial_id, target_id);
  update_between_char_spaces(characters, strokes);
  if (response) update_response_characters(characters, *response, trial_id, target_id, trial_rc_ok);
  return characters;
}

}  // namespace glyphora::encoder::dataio
