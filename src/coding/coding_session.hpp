#pragma once
// Coding a raw session below any window: the settings, the response rules,
// the resume decision, the walk over the trials, and for the trial being
// coded its parts (a trial split leaves two), the edits of the part shown as
// commands on an undo stack, and saving. The coding window turns keys,
// clicks and dialog answers into calls on it; `glyphora autocode` codes
// through it too.

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "codedsession/folder.hpp"
#include "coding/letters.hpp"
#include "coding/letters_model.hpp"
#include "coding/segmentation.hpp"
#include "coding/sub_trial.hpp"
#include "rawsession/reader.hpp"

namespace glyphora::coding {

// --- settings and response rules ---------------------------------------------------------

enum class ResponseMandatory { Optional = 0, Mandatory = 1, MandatoryForAll = 2 };

struct CodingSettings {
  Proposal proposal = Proposal::standard;
  // The letters proposal's learned costs, when a model is chosen.
  std::shared_ptr<const LettersModel> letters_model;
  JoinConvention join = JoinConvention::by_letter;  // without a model
  // Learning a letters model from the session's coding as it goes, after
  // every `learn_every` accepted words (the coding application's).
  bool learn = false;
  int learn_every = 20;
  // Coded folders learned from besides the session's own.
  std::vector<std::string> learn_from;
  double max_within_char_overlap = default_max_within_char_overlap;
  std::vector<std::string> error_codes = {"WrongNumber", "NoResponse", "BadHandwriting", "TooConnected"};
  ResponseMandatory response_mandatory = ResponseMandatory::Mandatory;
  bool show_extending = true;
  bool show_lines = true;  // thin lines join the dots of a stroke, in the order of writing
  int dot_radius = 3;
};

// A response fits n characters when it has exactly n letters (code points),
// or when it is empty and a response is optional.
bool response_ok(std::string_view response, int n_chars, ResponseMandatory mode);

// The text the response question offers: the target when no response was
// typed and the target has exactly n letters, nothing otherwise.
std::string response_default_text(std::string_view response, std::string_view target, int n_chars);

// Whether accepting a part (as OK, or as an error) asks the coder for the
// response first; otherwise it is accepted at once with the current one.
bool acceptance_asks(bool as_error, std::string_view response, int n_chars, ResponseMandatory mode);
// Whether the coder's answer to that question accepts the part: accepting
// as OK refuses an empty answer (the part stays on screen), accepting as an
// error takes any.
bool answer_accepts(bool as_error, std::string_view answer);

// --- resuming ------------------------------------------------------------------------------

// What a coded folder that already holds trials asks of the coder.
enum class ResumeSituation {
  fresh,          // nothing coded: start at once
  all_coded,      // every raw trial has a row
  skipped_some,   // the last trial is coded, some before it are not
  more_than_raw,  // rows for trials beyond the raw session's last: a mismatch, stop
  partly_coded,   // coded up to a trial; go on after it
};
struct ResumeDecision {
  ResumeSituation situation = ResumeSituation::fresh;
  long long last_coded = 0;   // the highest coded trial number
  bool some_skipped = false;  // partly_coded: a trial up to last_coded has no row
};
// From the raw trials' numbers and the coded index's (repeats allowed).
ResumeDecision decide_resume(std::vector<long long> raw_ids, std::vector<long long> coded_ids);

// --- edits ---------------------------------------------------------------------------------

// The part of a trial on screen and the parts of a split still waiting.
struct PartState {
  Segmentation part;
  std::deque<Segmentation> waiting;
  friend bool operator==(const PartState&, const PartState&) = default;
};

// One change of the part on screen, as a command. Running it changes the
// state or fails (Error) leaving it as it was; it returns a message for the
// coder (a refused deletion), empty otherwise. Undo restores the state the
// command found.
struct EditCommand {
  std::string name;
  // Whether the response typed so far stays with the part (splitting and
  // merging characters); any other edit clears it.
  bool keeps_response = false;
  std::function<std::string(PartState&)> run;
};

EditCommand split_character_command(std::size_t character, std::size_t stroke);
EditCommand merge_characters_command(std::size_t character);
EditCommand split_stroke_command(std::size_t stroke, std::size_t sample);
// Boundaries moved, each (the character it begins, the sample it is to
// begin at), in one edit: each a split and a merge. The number of
// characters stays, so the response does.
EditCommand move_boundaries_command(std::vector<std::pair<std::size_t, std::size_t>> moves);
// Cuts after each of the samples, in one edit.
EditCommand split_stroke_command(std::size_t stroke, std::vector<std::size_t> samples);
// A deletion that the model refuses leaves the part and says why.
EditCommand delete_stroke_command(std::size_t stroke);
// One group: its characters stop extending; two: the second extends the first.
EditCommand extending_command(std::vector<std::size_t> characters, bool connect);
EditCommand mirror_command(bool horizontally);
// The part in two after the character `last`: the first shown, the second waiting.
EditCommand split_trial_command(std::size_t last);

// --- one trial ------------------------------------------------------------------------------

// The coding of one raw trial: its parts (the proposal first), the sub-trial
// number under which the part shown is saved, the edits of that part with
// undo and redo, and the response carried with it. A save, a skip, a reset
// or a restart starts a new history.
class TrialCoding {
 public:
  TrialCoding(rawsession::RawTrial& trial, const CodingSettings& settings);
  // A coding that starts from a given part (a window on its own, tools).
  TrialCoding(rawsession::RawTrial& trial, const CodingSettings& settings, Segmentation part, int sub_trial_num = 1);

  const rawsession::RawTrial& trial() const { return trial_; }
  // Whether a part is left to code.
  bool has_part() const { return state_.has_value(); }
  const Segmentation& part() const { return state_->part; }
  // How sure the letters proposal is of each character's beginning, while
  // the part on screen is the proposal as made; empty otherwise.
  const std::vector<double>& certainty() const;
  // The parts a split left waiting, in the order they come.
  const std::deque<Segmentation>& waiting() const { return state_->waiting; }
  int sub_trial_num() const { return sub_trial_num_; }

  const std::string& response() const { return response_; }
  void set_response(std::string response) { response_ = std::move(response); }

  // Runs an edit; one that changes nothing is not kept for undo.
  std::string edit(const EditCommand& command);
  bool can_undo() const { return !undo_.empty(); }
  bool can_redo() const { return !redo_.empty(); }
  // Back to the state before the last edit, or forwards again; the parts a
  // split left waiting come and go with it. Both clear the response.
  void undo();
  void redo();

  // A part without ink is saved at once as "empty", without a response and
  // without removing anything; true when the part shown was such a part.
  bool save_if_without_ink(codedsession::CodedFolder& out);
  // Saves the part with the response and result code ("OK" or an error
  // code); sub-trial 1 first removes whatever the folder held for the trial.
  void accept(const std::string& response, const std::string& rc, codedsession::CodedFolder& out);
  // The part is passed over unsaved; its number is not used again.
  void skip();
  // Removes the trial's coding from the folder and starts over from the proposal.
  void reset(codedsession::CodedFolder& out);
  // Starts over from the proposal (after new settings), removing nothing.
  void restart();
  // Shows the trial's coding as it was saved: its sub-trials in order, the
  // first on screen with its response, the others waiting with theirs. An
  // accept replaces the saved coding as any accept does. Nothing saved:
  // the proposal stays.
  void reopen(std::vector<SubTrial> saved);
  // The result code the part on screen was saved with, when it was reopened.
  const std::optional<std::string>& saved_rc() const { return saved_rc_; }
  // Whether the folder holds a coding of the trial: saving one makes it so,
  // a reset undoes it.
  bool coded() const { return coded_; }
  void set_coded(bool coded) { coded_ = coded; }

 private:
  void next_part();
  void forget_history();
  rawsession::RawTrial& trial_;
  const CodingSettings& settings_;
  std::optional<PartState> state_;
  int sub_trial_num_ = 1;
  std::string response_;
  std::vector<PartState> undo_, redo_;
  std::vector<double> certainty_;
  Segmentation proposed_;
  // The reopened coding's parts still to come, by sub-trial number: their
  // responses and result codes, while its split into sub-trials stands.
  std::map<int, SubTrial> saved_;
  std::optional<std::string> saved_rc_;
  bool coded_ = false;
};

// --- the session ---------------------------------------------------------------------------

// The walk over a session's trials: forwards past the trials already coded,
// backwards to the nearest one not coded, or to any chosen trial, coded or
// not. Which are coded is the walk's to keep, one flag a trial.
class TrialWalk {
 public:
  explicit TrialWalk(std::vector<rawsession::RawTrialPtr> trials, std::vector<bool> coded = {})
      : trials_(std::move(trials)), coded_(std::move(coded)) {
    coded_.resize(trials_.size(), false);
  }

  // The trial to code next, or none when the walk has left the session.
  std::optional<std::size_t> step();

  // What the coding of the trial from step() ended with.
  void forwards();
  // Backwards; from the first trial the walk goes on as it went.
  void backwards();
  void jump_to(std::size_t index);
  // From now on every trial comes in turn, coded ones too (to review
  // them, as saved), in either direction.
  void review_coded() { review_ = true; }

  const std::vector<rawsession::RawTrialPtr>& trials() const { return trials_; }
  bool coded(std::size_t index) const { return coded_.at(index); }
  void set_coded(std::size_t index, bool coded) { coded_.at(index) = coded; }
  const std::vector<bool>& coded_flags() const { return coded_; }
  std::size_t coded_count() const;

 private:
  std::vector<rawsession::RawTrialPtr> trials_;
  std::vector<bool> coded_;
  long long index_ = -1;
  long long delta_ = 1;
  bool recode_ = false;  // the chosen trial is shown even when coded
  bool review_ = false;  // every coded trial is shown
};

// A raw session being coded into a coded folder: the walk over its trials,
// the coding of the trial at hand (its parts and their edits) and saving.
// Parts without ink are saved on the way, as a coder would accept them; a
// caller (the coding window, `glyphora autocode`) sees only parts to code.
class CodingSession {
 public:
  // The trials numbered in `coded` are coded already: the walk passes over
  // them. The settings are the session's own, changed only through
  // set_settings.
  CodingSession(std::vector<rawsession::RawTrialPtr> trials, codedsession::CodedFolder& out, CodingSettings settings,
                const std::set<long long>& coded = {});

  // Moves on to the walk's next trial that has a part to code; false when
  // the walk has left the session. `on_trial` hears of every trial begun.
  bool next_trial();
  std::function<void(std::size_t index)> on_trial;

  // The trial at hand and its coding.
  TrialCoding& coding() { return *coding_; }
  std::size_t trial_index() const { return index_; }
  const std::vector<rawsession::RawTrialPtr>& trials() const { return walk_.trials(); }
  std::size_t coded_count() const { return walk_.coded_count(); }
  bool is_coded(std::size_t index) const { return walk_.coded(index); }
  // One flag a trial of trials(): coded or not.
  const std::vector<bool>& coded_flags() const { return walk_.coded_flags(); }
  // Parts saved on the way because they hold no ink.
  std::size_t saved_without_ink() const { return saved_without_ink_; }
  const CodingSettings& settings() const { return settings_; }
  // New settings (the coder changed them): restart() then proposes by them.
  void set_settings(CodingSettings settings) { settings_ = std::move(settings); }
  // The letters model of the trials proposed from now on.
  void set_letters_model(std::shared_ptr<const LettersModel> model) { settings_.letters_model = std::move(model); }

  // Saves the part on screen with the response and result code; false when
  // the trial has no part left to code.
  bool accept(const std::string& response, const std::string& rc);
  // Passes the part over unsaved; false when no part is left.
  bool skip();
  // Removes the trial's coding from the folder and starts it over; false
  // when the proposal holds no ink (it was saved as such).
  bool reset();
  // Starts the trial over from the proposal (new settings), removing
  // nothing; false as for reset.
  bool restart();

  // Where the walk goes from the trial at hand (next_trial takes it there).
  void forwards() { walk_.forwards(); }
  void backwards() { walk_.backwards(); }
  void jump_to(std::size_t index) { walk_.jump_to(index); }
  void review_coded() { walk_.review_coded(); }

  // Saves the part at hand when it holds no ink (an edit may leave one so),
  // and the parts after it that hold none; false when no part is left.
  bool next_part();

 private:
  // The walk learns what the coding at hand saved or removed.
  void note_coded() { walk_.set_coded(index_, coding_->coded()); }
  TrialWalk walk_;
  codedsession::CodedFolder& out_;
  CodingSettings settings_;  // the trial at hand's coding refers to them
  std::optional<TrialCoding> coding_;
  std::size_t index_ = 0;
  std::size_t saved_without_ink_ = 0;
};

}  // namespace glyphora::coding
