/*
 * Codes a raw session trial by trial. CodingSession asks TrialWalk for the next index, builds a
 * TrialCoding for it, and passes accepts, skips and resets on to it. TrialCoding holds the part on
 * screen and the parts waiting behind it; edits arrive as commands run on a copy of that state, so
 * undo only has to keep old states. When a trial has no part left its state is empty, and the
 * caller goes on with next_trial. The coded flag is set in TrialCoding and copied back to the walk
 * after each step, which decides what later steps pass over.
 */
#include "coding/coding_session.hpp"

#include "coding/saving.hpp"

#include <algorithm>

#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"

namespace glyphora::coding {

// --- response rules -------------------------------------------------------------------------

namespace {
int letters(std::string_view text) { return static_cast<int>(text::count_letters(text)); }
}  // namespace

bool response_ok(std::string_view response, int n_chars, ResponseMandatory mode) {
  if (response.empty()) return mode == ResponseMandatory::Optional;
  // The count is in letters, not bytes, so an accented word is not refused for its encoding. A
  // non-empty response must fit even when responses are optional.
  return letters(response) == n_chars;
}

std::string response_default_text(std::string_view response, std::string_view target, int n_chars) {
  // With the target "cat" and 3 characters the question offers "cat"; with 4 characters, or once
  // something was typed, it offers nothing.
  return response.empty() && letters(target) == n_chars ? std::string(target) : std::string();
}

bool acceptance_asks(bool as_error, std::string_view response, int n_chars, ResponseMandatory mode) {
  // Accepting as an error asks only under MandatoryForAll, accepting as OK under Mandatory too.
  // With Mandatory and an empty response, OK asks and an error code does not. Under Optional
  // neither asks, even when the response has the wrong number of letters.
  const bool rules_apply =
      as_error ? mode == ResponseMandatory::MandatoryForAll : mode != ResponseMandatory::Optional;
  return rules_apply && !response_ok(response, n_chars, mode);
}

bool answer_accepts(bool as_error, std::string_view answer) { return as_error || !answer.empty(); }

// --- resuming -------------------------------------------------------------------------------

ResumeDecision decide_resume(std::vector<long long> raw_ids, std::vector<long long> coded_ids) {
  std::sort(raw_ids.begin(), raw_ids.end());
  std::sort(coded_ids.begin(), coded_ids.end());
  // A trial split into sub-trials can repeat its number in the index. Without dropping the
  // repeats, the comparison with the raw numbers would fail for a fully coded session. unique only
  // removes neighbours, hence the sort before it.
  coded_ids.erase(std::unique(coded_ids.begin(), coded_ids.end()), coded_ids.end());
  ResumeDecision d;
  if (coded_ids.empty()) return d;
  d.last_coded = coded_ids.back();
  const long long last_raw = raw_ids.empty() ? 0 : raw_ids.back();
  // Tested before the last numbers are compared, because a fully coded session also ends on the
  // same number and would otherwise count as skipped_some.
  if (raw_ids == coded_ids)
    d.situation = ResumeSituation::all_coded;
  else if (d.last_coded == last_raw)
    d.situation = ResumeSituation::skipped_some;
  else if (d.last_coded > last_raw)
    d.situation = ResumeSituation::more_than_raw;
  else {
    d.situation = ResumeSituation::partly_coded;
    // The coded numbers must be the first ones of the raw list. Raw 1 2 3 4 5 with coded 1 3
    // compares 1 3 to 1 2, so a trial was skipped; coded 1 2 3 gives no gap. The size test comes
    // first because std::equal reads as many raw numbers as there are coded ones.
    d.some_skipped = !(raw_ids.size() >= coded_ids.size() &&
                       std::equal(coded_ids.begin(), coded_ids.end(), raw_ids.begin()));
  }
  return d;
}

// --- edits ----------------------------------------------------------------------------------

EditCommand split_character_command(std::size_t character, std::size_t stroke) {
  return {"split character", true, [=](PartState& s) {
            split_character(s.part, character, stroke);
            return std::string();
          }};
}

EditCommand merge_characters_command(std::size_t character) {
  return {"merge characters", true, [=](PartState& s) {
            merge_characters(s.part, character);
            return std::string();
          }};
}

EditCommand move_boundaries_command(std::vector<std::pair<std::size_t, std::size_t>> moves) {
  return {"move boundaries", true, [=](PartState& s) {
            // Each as soon as its neighbours leave it room: a boundary moved
            // on past where the next one was waits for that one to move.
            Segmentation part = s.part;
            // A fresh list for each run: the captured moves stay whole, so the command can be run
            // again.
            auto left = moves;
            while (!left.empty()) {
              // Each pass tries every move still left and keeps those that succeed. If boundary 1
              // is to go past the present place of boundary 2, it fails in the first pass,
              // boundary 2 moves on, and the second pass places boundary 1.
              const std::size_t before = left.size();
              for (auto it = left.begin(); it != left.end();) {
                // Tried on a copy, so a move that throws leaves nothing half done in the part
                // built so far.
                Segmentation tried = part;
                try {
                  move_boundary(tried, it->first, it->second);
                } catch (const Error&) {
                  ++it;
                  continue;
                }
                part = std::move(tried);
                it = left.erase(it);
              }
              // A pass that placed nothing will never place anything. Repeating the first failed
              // move outside the try lets its Error reach the caller and ends the loop; s.part is
              // still untouched then.
              if (left.size() == before) move_boundary(part, left.front().first, left.front().second);  // says why
            }
            s.part = std::move(part);
            return std::string();
          }};
}

EditCommand split_stroke_command(std::size_t stroke, std::size_t sample) {
  return split_stroke_command(stroke, std::vector<std::size_t>{sample});
}

EditCommand split_stroke_command(std::size_t stroke, std::vector<std::size_t> samples) {
  std::sort(samples.begin(), samples.end());
  // With samples 3 and 7 the cut after 7 comes first. Cutting after 3 first would put sample 7 in
  // the following stroke, where this index no longer reaches it.
  return {"split stroke", false, [=](PartState& s) {
            // From the last cut back: the stroke keeps its index for the next.
            for (auto it = samples.rbegin(); it != samples.rend(); ++it) split_stroke(s.part, stroke, *it);
            return std::string();
          }};
}

EditCommand delete_stroke_command(std::size_t stroke) {
  return {"delete stroke", false, [=](PartState& s) { return delete_stroke(s.part, stroke); }};
}

EditCommand extending_command(std::vector<std::size_t> characters, bool connect) {
  return {connect ? "extend characters" : "disconnect characters", false, [=](PartState& s) {
            if (connect)
              set_extending_characters(s.part, characters);
            else
              disconnect_extending_characters(s.part, characters);
            return std::string();
          }};
}

EditCommand mirror_command(bool horizontally) {
  return {horizontally ? "mirror horizontally" : "mirror vertically", false, [=](PartState& s) {
            if (horizontally)
              mirror_horizontally(s.part);
            else
              mirror_vertically(s.part);
            return std::string();
          }};
}

EditCommand split_trial_command(std::size_t last) {
  return {"split trial", false, [=](PartState& s) {
            auto [first, second] = split_into_2_trials(s.part, last);
            s.part = std::move(first);
            // At the front, because the second half comes before the parts already waiting:
            // splitting A while C waits shows A1 and leaves A2, C.
            s.waiting.push_front(std::move(second));
            return std::string();
          }};
}

// --- one trial ------------------------------------------------------------------------------

TrialCoding::TrialCoding(rawsession::RawTrial& trial, const CodingSettings& settings)
    : trial_(trial), settings_(settings) {
  // Builds the proposal, so a new coding has a part at once.
  restart();
}

TrialCoding::TrialCoding(rawsession::RawTrial& trial, const CodingSettings& settings, Segmentation part,
                         int sub_trial_num)
    : trial_(trial), settings_(settings), state_(PartState{std::move(part), {}}), sub_trial_num_(sub_trial_num) {}

std::string TrialCoding::edit(const EditCommand& command) {
  // The command works on a copy. If it throws, the state, the response and the history all stay as
  // they were. A part must be on screen, as state_ is read unchecked.
  PartState after = *state_;
  const std::string message = command.run(after);
  // Cleared before the comparison below, so an edit that ends up changing nothing still drops the
  // response unless its command keeps it.
  if (!command.keeps_response) response_.clear();
  if (after == *state_) return message;
  // A new split into sub-trials: the saved parts' responses no longer fit.
  if (after.waiting != state_->waiting) saved_.clear();
  undo_.push_back(std::move(*state_));
  // The undone states followed from the state being left, so a new edit makes them unreachable.
  redo_.clear();
  state_ = std::move(after);
  return message;
}

void TrialCoding::undo() {
  // Happens even when there is nothing to undo.
  response_.clear();
  if (undo_.empty()) return;
  redo_.push_back(std::move(*state_));
  state_ = std::move(undo_.back());
  undo_.pop_back();
}

void TrialCoding::redo() {
  response_.clear();
  if (redo_.empty()) return;
  undo_.push_back(std::move(*state_));
  state_ = std::move(redo_.back());
  redo_.pop_back();
}

bool TrialCoding::save_if_without_ink(codedsession::CodedFolder& out) {
  if (!state_ || coding::has_ink(state_->part)) return false;
  coding::save_trial_without_ink(trial_, state_->part, sub_trial_num_, out);
  coded_ = true;
  next_part();
  return true;
}

void TrialCoding::accept(const std::string& response, const std::string& rc, codedsession::CodedFolder& out) {
  // Saving comes first: if it throws, the part stays on screen with its number, response and
  // history. Needs a part on screen.
  coding::save_accepted_trial(trial_, response, rc, state_->part, sub_trial_num_, out);
  coded_ = true;
  next_part();
}

// coded_ is left alone, so a trial whose first part was saved still counts as coded when the rest
// is passed over.
void TrialCoding::skip() { next_part(); }

void TrialCoding::reset(codedsession::CodedFolder& out) {
  out.delete_trial(trial_.trial_id);
  coded_ = false;
  restart();
}

void TrialCoding::restart() {
  certainty_.clear();
  if (settings_.proposal == Proposal::letters) {
    // The certainty belongs to this proposal alone, so it is stored with a copy of the
    // segmentation it describes. The copy is taken from state_ because p.segmentation has been
    // moved there.
    LettersProposal p = propose_letters(trial_.samples, trial_.stimulus, settings_.max_within_char_overlap,
                                        {settings_.letters_model.get(), settings_.join});
    certainty_ = std::move(p.certainty);
    state_ = PartState{std::move(p.segmentation), {}};
    proposed_ = state_->part;
  } else {
    state_ = PartState{create_default_characters(trial_.samples, settings_.max_within_char_overlap), {}};
  }
  sub_trial_num_ = 1;
  response_.clear();
  saved_.clear();
  saved_rc_.reset();
  forget_history();
}

void TrialCoding::reopen(std::vector<SubTrial> saved) {
  if (saved.empty()) return;
  certainty_.clear();
  state_ = PartState{saved.front().segmentation, {}};
  for (std::size_t i = 1; i < saved.size(); ++i) state_->waiting.push_back(saved[i].segmentation);
  sub_trial_num_ = saved.front().sub_trial_num;
  response_ = saved.front().response;
  saved_rc_ = saved.front().rc;
  saved_.clear();
  // Keyed by position, not by the number each was saved under, because next_part counts up by one.
  // Sub-trials saved as 1 and 3 come back as 1 on screen and 2 waiting. The segmentations were
  // copied to the waiting list before this loop moves the entries away.
  for (std::size_t i = 1; i < saved.size(); ++i) saved_.emplace(sub_trial_num_ + static_cast<int>(i), std::move(saved[i]));
  forget_history();
}

const std::vector<double>& TrialCoding::certainty() const {
  static const std::vector<double> none;
  // Compared by value, so the certainty disappears with an edit and returns when undo brings back
  // the proposal.
  return !certainty_.empty() && state_ && state_->part == proposed_ ? certainty_ : none;
}

void TrialCoding::next_part() {
  ++sub_trial_num_;
  response_.clear();
  saved_rc_.reset();
  // Undo must not reach back across a save or skip, since that part has already been dealt with.
  forget_history();
  if (state_->waiting.empty()) {
    // An empty state is what has_part reports as nothing left to code.
    state_.reset();
    return;
  }
  Segmentation next = std::move(state_->waiting.front());
  state_->waiting.pop_front();
  state_->part = std::move(next);
  if (const auto it = saved_.find(sub_trial_num_); it != saved_.end()) {
    response_ = it->second.response;
    saved_rc_ = it->second.rc;
  }
}

void TrialCoding::forget_history() {
  undo_.clear();
  redo_.clear();
}

// --- the walk -------------------------------------------------------------------------------

std::optional<std::size_t> TrialWalk::step() {
  const auto n = static_cast<long long>(trials_.size());
  for (;;) {
    index_ += delta_;
    if (index_ >= n) return std::nullopt;
    if (index_ < 0) {
      // A backward walk found nothing left to code before the first trial:
      // walk forwards from the start instead, so the walk always ends.
      index_ = -1;
      delta_ = 1;
      continue;
    }
    // When delta_ is 0 this line would repeat on the same coded trial without end; jump_to
    // prevents that by setting recode_ along with it.
    if (coded_[static_cast<std::size_t>(index_)] && !recode_ && !review_) continue;
    return static_cast<std::size_t>(index_);
  }
}

void TrialWalk::forwards() {
  delta_ = 1;
  recode_ = false;
}

void TrialWalk::backwards() {
  if (index_ <= 0) return;
  delta_ = -1;
  recode_ = false;
}

void TrialWalk::jump_to(std::size_t index) {
  if (index >= trials_.size()) throw PreconditionFailed("No such trial in the session");
  index_ = static_cast<long long>(index);
  // The next step adds 0 and so lands on this very index. It would do so again and again until
  // forwards or backwards sets a direction.
  delta_ = 0;
  recode_ = true;
}

std::size_t TrialWalk::coded_count() const {
  return static_cast<std::size_t>(std::count(coded_.begin(), coded_.end(), true));
}

// --- the session ----------------------------------------------------------------------------

namespace {
std::vector<bool> flags_of(const std::vector<rawsession::RawTrialPtr>& trials, const std::set<long long>& coded) {
  std::vector<bool> out;
  for (const auto& t : trials) out.push_back(coded.count(t->trial_id) > 0);
  return out;
}
}  // namespace

// The trials are copied into the walk, not moved, because the flags are worked out from the same
// vector in the same call and the order of the two arguments is not fixed.
CodingSession::CodingSession(std::vector<rawsession::RawTrialPtr> trials, codedsession::CodedFolder& out,
                             CodingSettings settings, const std::set<long long>& coded)
    : walk_(trials, flags_of(trials, coded)), out_(out), settings_(std::move(settings)) {}

bool CodingSession::next_trial() {
  while (const auto i = walk_.step()) {
    index_ = *i;
    if (on_trial) on_trial(index_);
    rawsession::RawTrial& trial = *walk_.trials()[index_];
    // The coding keeps references to the trial and to settings_, so later changes to the session's
    // settings reach it without rebuilding.
    coding_.emplace(trial, settings_);
    coding_->set_coded(walk_.coded(index_));
    // A trial coded before is shown as it was saved (chosen again to review
    // or mend it); one whose coding cannot be read starts from the proposal.
    if (walk_.coded(index_)) {
      std::vector<SubTrial> saved;
      try {
        for_each_sub_trial(out_.dir(), [&](SubTrial&& s) { saved.push_back(std::move(s)); }, trial.trial_id);
      } catch (const Error& e) {
        diag::out() << format("WARNING: the saved coding of trial #{} cannot be shown ({}); it starts from the "
                              "proposal",
                              trial.trial_id, e.what())
                    << '\n';
        // Sub-trials read before the failure are dropped, so half a coding is never shown; reopen
        // does nothing with an empty list and the proposal stays.
        saved.clear();
      }
      coding_->reopen(std::move(saved));
    }
    if (next_part()) return true;
    // The trial had nothing to show. After a jump the walk would otherwise return to this same
    // trial forever, so it is set going forwards.
    walk_.forwards();
  }
  coding_.reset();
  return false;
}

bool CodingSession::next_part() {
  while (coding_->has_part()) {
    if (!coding_->save_if_without_ink(out_)) {
      // The flag is passed on before returning, whether the last action saved a part, removed the
      // coding or only skipped.
      note_coded();
      return true;
    }
    ++saved_without_ink_;
  }
  note_coded();
  return false;
}

bool CodingSession::accept(const std::string& response, const std::string& rc) {
  coding_->accept(response, rc, out_);
  return next_part();
}

bool CodingSession::skip() {
  coding_->skip();
  return next_part();
}

bool CodingSession::reset() {
  // Clears the coded flag, which next_part then hands to the walk; a proposal without ink is saved
  // there at once and sets it again.
  coding_->reset(out_);
  return next_part();
}

bool CodingSession::restart() {
  coding_->restart();
  return next_part();
}

}  // namespace glyphora::coding
