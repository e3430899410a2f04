#pragma once
// One sub-trial as one copyable value: the trial's index fields, its
// number, its segmentation (the editing model), the coder's response and
// result code. The coding window edits it, the coded folder is written from
// it, and reading the folder gives it back equal.
//
// The coded folder keeps which character extends which in its characters
// table. Rebuilding that table keeps the trials coded "OK" only: after a
// rebuild, a sub-trial coded otherwise reads back without extending
// characters (each stands alone).

#include <functional>
#include <optional>
#include <string>

#include "coding/segmentation.hpp"
#include "rawsession/reader.hpp"

namespace glyphora::codedsession {
class CodedFolder;
class CodedTrial;
}  // namespace glyphora::codedsession

namespace glyphora::coding {

// A trial's identity and index fields, named as the trial index names its
// columns, each as the index writes it.
struct TrialInfo {
  long long trial_id = 0;
  std::string target_id;
  std::string target;
  std::string time_in_session;
  std::string time_in_day;
  std::string date;
  std::string sound_file_length;

  friend bool operator==(const TrialInfo&, const TrialInfo&) = default;
};

// The index fields of a recorded trial.
TrialInfo trial_info_of(const rawsession::RawTrial& raw);

struct SubTrial {
  TrialInfo trial;
  int sub_trial_num = 1;
  Segmentation segmentation;
  std::string response;
  std::string rc;

  friend bool operator==(const SubTrial&, const SubTrial&) = default;
};

// A recorded trial as the start of its coding: sub-trial 1 of the proposal.
SubTrial proposed_sub_trial(const rawsession::RawTrial& raw, Segmentation proposal);

// The editing model of a sub-trial read from a coded folder: its strokes in
// order, each character a run of strokes of one number, in-air movement
// between characters (number 0) given to the character before it and
// movement before the first ink to the first character, as the editing
// model holds them.
Segmentation segmentation_of(const codedsession::CodedTrial& trial);

// What a coded folder keeps of a segmentation, and so what reading it back
// gives: sample times to the millisecond and no pressure below 0; in-air
// strokes that begin a character after the first belong to the character
// before it (a split can leave them there; the folder files them between
// the two); a character without ink is no character of its own (its
// movement joins its neighbour). Extends follow their characters.
Segmentation as_saved(const Segmentation& segmentation);

// Writes the sub-trial into every file of the folder, replacing whatever
// the folder held for its trial and number.
void save(const SubTrial& sub_trial, codedsession::CodedFolder& out);

// The sub-trials of a coded folder in index order, one at a time (of one
// trial only, when `trial_id` is given). A folder with a sub-trial that
// cannot be read is refused, as every reader does.
void for_each_sub_trial(const std::string& dir, const std::function<void(SubTrial&&)>& each,
                        std::optional<long long> trial_id = std::nullopt);

}  // namespace glyphora::coding
