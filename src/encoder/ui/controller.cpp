/*
 * Runs the coding of trials through one window, either for a whole walk (code) or for a single
 * trial (encode). Each window result is applied to the current coding, and then the next part with
 * ink is shown. When the trial has no such part left, trial_ended moves the walk or, without a
 * walk, stores the outcome and ends the window. Whether walk_ is set is what tells the two modes
 * apart.
 */
#include "encoder/ui/controller.hpp"

#include <algorithm>

#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/strfmt.hpp"
#include "encoder/dataio.hpp"
#include "encoder/ui/expcoder.hpp"
#include "encoder/ui/settings.hpp"
#include "encoder/ui/split_stroke_dialog.hpp"
#include "ui/prompts.hpp"

namespace glyphora::encoder::ui {

namespace {

std::optional<QString> title_prefix(const std::optional<std::string>& dataset_title) {
  if (!dataset_title) return std::nullopt;
  return QString("[Saving to .../%1]").arg(QString::fromStdString(*dataset_title));
}

// Diagnostic text form of a trial for the console.
std::string describe(const rawsession::RawTrial& t) {
  return format("RawTrial(trial_id={}, target_id='{}', stimulus='{}', rc={}, n_traj_points={}, processed={})",
                t.trial_id, t.target_id, t.stimulus, t.rc ? "'" + *t.rc + "'" : std::string("None"),
                t.n_traj_points(), t.processed);
}

}  // namespace

// The comma expression makes the application exist before the window is constructed, as Qt widgets
// require. The callback holds this, so the controller must stay at its address.
CodingController::CodingController(dataio::CodedFolder& out, std::optional<std::string> dataset_title)
    : out_(out), window_((glyphora::ui::ensure_application(), title_prefix(dataset_title))) {
  window_.on_result = [this](WindowResult result, const WindowPayload& payload) { on_result(result, payload); };
}

// Reads coding_, so it may be called only once a trial's coding has been created.
QString CodingController::place_text() const {
  if (!place) return {};
  return QString("Trial %1 of %2 (sub-trial %3), %4 coded")
      .arg(place->position)
      .arg(place->total)
      .arg(coding_->sub_trial_num())
      .arg(place->coded);
}

// The loop counts on save_if_without_ink moving the coding past the part it saved.
bool CodingController::show_next_part() {
  while (coding_->has_part()) {
    // Nothing on paper: saved at once, not shown.
    if (coding_->save_if_without_ink(out_)) continue;
    window_.show_coding(*coding_, place_text());
    return true;
  }
  return false;
}

TrialOutcome CodingController::encode(rawsession::RawTrial& trial) {
  // Clears the previous trial's outcome, which would otherwise be returned if the window closed
  // without a decision.
  outcome_.reset();
  coding_.emplace(trial, app_config());
  if (!show_next_part()) return TrialOutcome::next;
  glyphora::ui::prompter().run_window(window_);
  // A window closed without a decision (a script run out) ends the session.
  return outcome_.value_or(TrialOutcome::quit);
}

// The window's run ends from trial_ended; walk_done_ is set there only when no trial remains, so
// quitting returns false.
bool CodingController::code(TrialWalk& walk) {
  walk_ = &walk;
  walk_done_ = false;
  if (begin_next_trial())
    glyphora::ui::prompter().run_window(window_);
  else
    walk_done_ = true;
  walk_ = nullptr;
  return walk_done_;
}

bool CodingController::begin_next_trial() {
  const auto& trials = walk_->trials();
  while (const auto i = walk_->step()) {
    rawsession::RawTrial& trial = *trials[*i];
    diag::out() << "trial is: " << describe(trial) << '\n';
    diag::out() << "Processing trial #" << *i + 1 << ", source: " << trial.source.value_or("None") << '\n';
    place = SessionPlace{static_cast<long long>(*i) + 1, static_cast<long long>(trials.size()),
                         static_cast<long long>(walk_->coded_count())};
    coding_.emplace(trial, app_config());
    if (show_next_part()) return true;
    // Every part of this trial was saved without being shown, so the walk moves on as if it had
    // been coded.
    walk_->forwards();
  }
  return false;
}

void CodingController::trial_ended(TrialOutcome outcome) {
  // In encode() there is no walk to move: the outcome is kept for encode() to return once the
  // window has ended.
  if (!walk_) {
    outcome_ = outcome;
    return window_.end();
  }
  switch (outcome) {
    case TrialOutcome::next:
      walk_->forwards();
      break;
    case TrialOutcome::prev:
      walk_->backwards();
      break;
    case TrialOutcome::choose_trial: {
      const auto& trials = walk_->trials();
      // Finds the shared handle of the trial being coded by address, because the coding gives only
      // a reference and the chooser takes a handle.
      const auto current = std::find_if(trials.begin(), trials.end(),
                                        [&](const auto& t) { return t.get() == &coding_->trial(); });
      const RawTrialPtr chosen = open_choose_trial(*current, trials);
      walk_->jump_to(static_cast<std::size_t>(std::find(trials.begin(), trials.end(), chosen) - trials.begin()));
      break;
    }
    // Returns before begin_next_trial, which leaves walk_done_ false.
    case TrialOutcome::quit:
      return window_.end();
  }
  if (!begin_next_trial()) {
    walk_done_ = true;
    window_.end();
  }
}

// Cases that return leave the trial at once. Those that break fall to the last line, which shows
// the current or next part, or ends the trial when none is left.
void CodingController::on_result(WindowResult result, const WindowPayload& payload) {
  switch (result) {
    case WindowResult::quit:
      return trial_ended(TrialOutcome::quit);
    case WindowResult::choose_trial:
      return trial_ended(TrialOutcome::choose_trial);
    case WindowResult::prev_trial:
      return trial_ended(TrialOutcome::prev);
    case WindowResult::settings:
      show_settings_screen(true);
      coding_->restart();
      break;
    case WindowResult::reset_trial:
      coding_->reset(out_);
      break;
    case WindowResult::next_trial:
      // Without a text from the window the trial is accepted with rc OK.
      coding_->accept(coding_->response(), payload.text ? payload.text->toStdString() : "OK", out_);
      break;
    case WindowResult::skip_trial:
      coding_->skip();
      break;
    case WindowResult::split_stroke: {
      // The payload must carry a stroke index for this result; it is read unchecked.
      const std::size_t stroke = *payload.stroke;
      // The response is cleared before the dialog opens, so it is gone even if no split point is
      // chosen.
      coding_->set_response({});
      if (auto point = SplitStrokeDialog::run(coding_->part(), stroke, TrialEncodingWindow::inner_margin,
                                              TrialEncodingWindow::outer_margin))
        coding_->edit(split_stroke_command(stroke, *point));
      break;
    }
    case WindowResult::continue_editing:
    case WindowResult::rerun:
    case WindowResult::replace_trial:
    case WindowResult::undo:
    case WindowResult::redo:
      break;  // made on the coding by the window
  }
  if (!show_next_part()) trial_ended(TrialOutcome::next);
}

}  // namespace glyphora::encoder::ui
