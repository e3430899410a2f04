#pragma once
// Saving what the coder (or autocode) accepted: a sub-trial's segmentation
// built into its coded value and written into the coded folder, and the
// proposal the folder is coded with.

#include <string>

#include "codedsession/coded_trial.hpp"
#include "codedsession/folder.hpp"
#include "coding/letters.hpp"
#include "coding/segmentation.hpp"
#include "coding/sub_trial.hpp"
#include "rawsession/reader.hpp"

namespace glyphora::coding {

using rawsession::RawTrial;

// The proposal a coded folder is coded with, kept in "coding.json" so that
// resuming proposes as before: the default without the file. A file that
// does not name a proposal is refused, naming it.
Proposal folder_proposal(const std::string& coded_dir);
// The path of the letters model the folder is coded with (kept beside
// coding.json), or empty when it names none.
std::string folder_letters_model(const std::string& coded_dir);
// Where the folder's coding begins letters inside a join, without a model.
JoinConvention folder_join(const std::string& coded_dir);
// Records the proposal (the default needs no file: an earlier one goes)
// and its join convention; given a model's file, keeps a copy of it with
// the folder.
void set_folder_proposal(const std::string& coded_dir, Proposal proposal, const std::string& model = {},
                         JoinConvention join = JoinConvention::by_letter);

// The coded value of a sub-trial as the coder left it, built from the editing
// model without writing into it: strokes numbered 1, 2, ... in order with
// their characters' numbers (0 for in-air movement before, between and after
// characters), the coded characters with their spaces, `extends` and the
// response's letters. Every coded file and the characters rows are written
// from it. Fails (InvalidValue) on a target_id that makes no file name.
codedsession::CodedTrialPtr build_coded_trial(const RawTrial& raw_trial, const std::string& response, const std::string& trial_rc,
                                const Segmentation& characters, int sub_trial_num);

// The same of a sub-trial value: the analysis interface's view of it.
codedsession::CodedTrialPtr build_coded_trial(const SubTrial& sub_trial);

// Builds the coded sub-trial and writes it into every file of the folder.
void save_trial(const RawTrial& raw_trial, const std::string& response, const std::string& trial_rc,
                const Segmentation& characters, int sub_trial_num, codedsession::CodedFolder& out);

// Coding one trial, the rule the coding window and autocode share: a trial
// whose segmentation holds no stroke on paper is saved at once as "empty",
// without a response and without removing anything (no coder sees it); a
// sub-trial with ink, once accepted, is saved with its response and code,
// and the first sub-trial of a trial first removes whatever the folder held
// for the trial.
bool has_ink(const Segmentation& characters);
void save_trial_without_ink(const RawTrial& raw_trial, const Segmentation& characters, int sub_trial_num,
                            codedsession::CodedFolder& out);
void save_accepted_trial(const RawTrial& raw_trial, const std::string& response, const std::string& trial_rc,
                         const Segmentation& characters, int sub_trial_num, codedsession::CodedFolder& out);

}  // namespace glyphora::coding
