#include "coding/ui/controller.hpp"

#include <algorithm>

#include "codedsession/folder.hpp"
#include "coding/saving.hpp"
#include "coding/ui/app.hpp"
#include "coding/ui/settings.hpp"
#include "coding/ui/split_stroke_dialog.hpp"
#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/strfmt.hpp"
#include "ui/prompts.hpp"

namespace glyphora::coding::ui {

namespace {

std::optional<QString> title_prefix(const std::optional<std::string>& dataset_title) {
  if (!dataset_title) return std::nullopt;
  return QString("[Saving to .../%1]").arg(QString::fromStdString(*dataset_title));
}

// Diagnostic text form of a trial for the console.
std::string describe(const rawsession::RawTrial& t, bool processed) {
  return format("RawTrial(trial_id={}, target_id='{}', stimulus='{}', rc={}, n_traj_points={}, processed={})",
                t.trial_id, t.target_id, t.stimulus, t.rc ? "'" + *t.rc + "'" : std::string("None"), t.n_traj_points(),
                processed);
}

}  // namespace

CodingController::CodingController(codedsession::CodedFolder& out, std::optional<std::string> dataset_title)
    : out_(out), window_((glyphora::ui::ensure_application(), title_prefix(dataset_title))) {
  window_.on_result = [this](WindowResult result, const WindowPayload& payload) { on_result(result, payload); };
}

void CodingController::show_part() {
  QString where;
  if (place)
    where = QString("Trial %1 of %2 (sub-trial %3), %4 coded")
                .arg(place->position)
                .arg(place->total)
                .arg(session_->coding().sub_trial_num())
                .arg(place->coded);
  // A trial chosen again shows its saved coding, and says so.
  if (const auto& rc = session_->coding().saved_rc())
    where += QString(where.isEmpty() ? "Saved as %1" : ", saved as %1").arg(QString::fromStdString(*rc));
  window_.show_coding(session_->coding(), where);
}

TrialOutcome CodingController::encode(rawsession::RawTrial& trial) {
  // The trial is the caller's: the session's list only points at it.
  session_.emplace(std::vector<rawsession::RawTrialPtr>{rawsession::RawTrialPtr(rawsession::RawTrialPtr(), &trial)},
                   out_, app_config());
  one_trial_ = true;
  outcome_.reset();
  session_->jump_to(0);  // coded before or not
  if (!session_->next_trial()) return TrialOutcome::next;
  show_part();
  glyphora::ui::prompter().run_window(window_);
  // A window closed without a decision (a script run out) ends the session.
  return outcome_.value_or(TrialOutcome::quit);
}

bool CodingController::code(const std::vector<rawsession::RawTrialPtr>& trials, const std::set<long long>& coded,
                            bool review) {
  session_.emplace(trials, out_, app_config(), coded);
  if (review) session_->review_coded();
  session_->on_trial = [this](std::size_t i) {
    const auto& all = session_->trials();
    const rawsession::RawTrial& trial = *all[i];
    diag::out() << "trial is: " << describe(trial, session_->is_coded(i)) << '\n';
    diag::out() << "Processing trial #" << i + 1 << ", source: " << trial.source.value_or("None") << '\n';
    place = SessionPlace{static_cast<long long>(i) + 1, static_cast<long long>(all.size()),
                         static_cast<long long>(session_->coded_count())};
  };
  one_trial_ = false;
  walk_done_ = false;
  show_next_trial();
  if (!walk_done_) glyphora::ui::prompter().run_window(window_);
  return walk_done_;
}

void CodingController::show_next_trial() {
  if (session_->next_trial()) return show_part();
  walk_done_ = true;
  window_.end();
}

void CodingController::trial_ended(TrialOutcome outcome) {
  if (one_trial_) {
    outcome_ = outcome;
    return window_.end();
  }
  switch (outcome) {
    case TrialOutcome::next:
      session_->forwards();
      break;
    case TrialOutcome::prev:
      session_->backwards();
      break;
    case TrialOutcome::choose_trial: {
      const auto& trials = session_->trials();
      const RawTrialPtr chosen = open_choose_trial(trials[session_->trial_index()], trials, session_->coded_flags());
      session_->jump_to(static_cast<std::size_t>(std::find(trials.begin(), trials.end(), chosen) - trials.begin()));
      break;
    }
    case TrialOutcome::quit:
      return window_.end();
  }
  show_next_trial();
}

void CodingController::on_result(WindowResult result, const WindowPayload& payload) {
  bool part_left = true;
  switch (result) {
    case WindowResult::quit:
      return trial_ended(TrialOutcome::quit);
    case WindowResult::choose_trial:
      return trial_ended(TrialOutcome::choose_trial);
    case WindowResult::prev_trial:
      return trial_ended(TrialOutcome::prev);
    case WindowResult::settings:
      show_settings_screen(true);
      coding::set_folder_proposal(out_.dir(), app_config().proposal);
      session_->set_settings(app_config());
      part_left = session_->restart();
      break;
    case WindowResult::reset_trial:
      part_left = session_->reset();
      break;
    case WindowResult::next_trial:
      part_left = session_->accept(session_->coding().response(), payload.text ? payload.text->toStdString() : "OK");
      break;
    case WindowResult::skip_trial:
      part_left = session_->skip();
      break;
    case WindowResult::continue_editing:
      // Made on the coding by the window; a part it left without ink is saved.
      part_left = session_->next_part();
      break;
  }
  if (part_left)
    show_part();
  else
    trial_ended(TrialOutcome::next);
}

}  // namespace glyphora::coding::ui
