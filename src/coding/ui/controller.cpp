/*
 * Runs a coding session in one window, for a list of trials or a single one. The window reports
 * each decision to on_result(), which applies it to session_ and then either shows the next part
 * of the same trial or hands over to trial_ended(). That moves the walk on, or in one-trial mode
 * keeps the outcome for the caller. Accepted words may start a letters model on another thread; a
 * timer collects it on the window's thread, so session and settings are changed from there only.
 */
#include "coding/ui/controller.hpp"

#include <chrono>

#include "codedsession/format.hpp"
#include "coding/saving.hpp"
#include "common/files.hpp"
#ifdef GLYPHORA_WITH_LEARNING
#include "learning/letters_learning.hpp"
#endif
#include <algorithm>

#include "codedsession/folder.hpp"
#include "coding/saving.hpp"
#include "coding/ui/app.hpp"
#include "coding/ui/settings.hpp"
#include "coding/ui/split_stroke_dialog.hpp"
#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/strfmt.hpp"
#include "ui/guard.hpp"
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

// The comma expression calls ensure_application() before window_ is built, because Qt needs its
// application object before a widget exists.
CodingController::CodingController(codedsession::CodedFolder& out, std::optional<std::string> dataset_title)
    : out_(out), window_((glyphora::ui::ensure_application(), title_prefix(dataset_title))) {
  window_.on_result = [this](WindowResult result, const WindowPayload& payload) { on_result(result, payload); };
  learning_poll_.setInterval(100);
  // With window_ as the context object, Qt drops the connection when the window is destroyed.
  QObject::connect(&learning_poll_, &QTimer::timeout, &window_,
                   glyphora::ui::guard(glyphora::ui::box_reporter(&window_, "Learning a letters model"),
                                       [this] { take_learned_model(); }));
}

CodingController::~CodingController() {
  if (learning_.valid()) learning_.wait();
}

// Counts accepted words and starts a learning when enough have come. In a build without learning
// the body is empty, so the poll timer never starts.
void CodingController::word_accepted() {
#ifdef GLYPHORA_WITH_LEARNING
  const CodingSettings& cfg = app_config();
  if (!cfg.learn || cfg.proposal != Proposal::letters) return;
  // A learn_every below 1 counts as 1. With 5, the first four words return here and the fifth goes
  // on; if a learning is still running then, the count stays at 5 and the sixth word tries again.
  if (++accepted_since_ < static_cast<std::size_t>(std::max(cfg.learn_every, 1))) return;
  if (learning_.valid()) return;  // still learning: again after the next word
  accepted_since_ = 0;
  // From what the folder holds, on a thread of its own: the window never
  // waits, and a folder read mid-save is refused, to be learned from later.
  std::vector<std::string> dirs{out_.dir()};
  // The session's own folder is already first in the list; naming it again in learn_from must not
  // make its words count twice.
  for (const auto& other : cfg.learn_from)
    if (!files::same_file(other, out_.dir())) dirs.push_back(other);
  // The thread owns its list of folders and touches no member, so it needs no lock. A standard
  // exception becomes an empty result here instead of being thrown again by get().
  learning_ = std::async(std::launch::async, [dirs = std::move(dirs)]() -> std::optional<coding::LettersModel> {
    try {
      return learning::learn_letters_model(dirs).model;
    } catch (const std::exception& e) {
      diag::out() << "No letters model learned: " << e.what() << '\n';
      return std::nullopt;
    }
  });
  learning_poll_.start();
#endif
}

void CodingController::take_learned_model() {
  // A wait of zero seconds only asks whether the result is there; if not, the next tick asks
  // again.
  if (!learning_.valid() || learning_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  learning_poll_.stop();
  // get() leaves the future invalid, which is what lets word_accepted() start another learning.
  std::optional<coding::LettersModel> model = learning_.get();
  if (!model) return;
  const std::string path = files::join(out_.dir(), codedsession::letters_model_file_name);
  // The model file is written before the folder's proposal names it, so the folder does not point
  // to a file still to come.
  files::replace_file(path, coding::letters_model_text(*model));
  coding::set_folder_proposal(out_.dir(), Proposal::letters, path, app_config().join);
  // Settings and session share one read-only model.
  auto shared = std::make_shared<const coding::LettersModel>(std::move(*model));
  app_config().letters_model = shared;
  if (session_) session_->set_letters_model(std::move(shared));
}

void CodingController::show_part() {
  QString where;
  if (place)
    where = QString("Trial %1 of %2 (sub-trial %3), %4 coded")
                .arg(place->position)
                .arg(place->total)
                .arg(session_->coding().sub_trial_num())
                .arg(place->coded);
  if (app_config().proposal == Proposal::letters && app_config().letters_model) {
    const auto& model = *app_config().letters_model;
    where += QString("%1letters model learned from %2 words").arg(where.isEmpty() ? "" : ", ").arg(model.words);
    if (model.folders.size() > 1) where += QString(" of %1 folders").arg(model.folders.size());
  }
  // A trial chosen again shows its saved coding, and says so.
  if (const auto& rc = session_->coding().saved_rc())
    where += QString(where.isEmpty() ? "Saved as %1" : ", saved as %1").arg(QString::fromStdString(*rc));
  window_.show_coding(session_->coding(), where);
}

// The pointer is made with an empty owner and so never deletes the trial, which must outlive its
// use by session_. A trial with nothing to code returns next without running the window.
TrialOutcome CodingController::encode(rawsession::RawTrial& trial) {
  // The trial is the caller's: the session's list only points at it.
  session_.emplace(std::vector<rawsession::RawTrialPtr>{rawsession::RawTrialPtr(rawsession::RawTrialPtr(), &trial)},
                   out_, app_config());
  one_trial_ = true;
  // Cleared so that an outcome from an earlier call cannot pass for this one's.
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
  // Set before the first show_next_trial(), so the first trial gets its place too; show_part()
  // reads it for the status line. Index 0 is shown as trial 1.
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
  // The walk may be over already, when no trial is left to code; the window is then not run at
  // all.
  if (!walk_done_) glyphora::ui::prompter().run_window(window_);
  return walk_done_;
}

// Sets walk_done_ only when the walk runs out, which is how code() tells a finished session from a
// quit.
void CodingController::show_next_trial() {
  if (session_->next_trial()) return show_part();
  walk_done_ = true;
  window_.end();
}

void CodingController::trial_ended(TrialOutcome outcome) {
  // With a single trial there is no walk to move, so even choose_trial is only passed back to the
  // caller.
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
      // Cancelling the dialog gives back the current trial, so the jump below leads to the same
      // one.
      const RawTrialPtr chosen = open_choose_trial(trials[session_->trial_index()], trials, session_->coded_flags());
      // The session moves by index, so the chosen pointer is looked up in the list: the third
      // trial gives 2.
      session_->jump_to(static_cast<std::size_t>(std::find(trials.begin(), trials.end(), chosen) - trials.begin()));
      break;
    }
    case TrialOutcome::quit:
      // Returns before show_next_trial(), leaving walk_done_ false.
      return window_.end();
  }
  show_next_trial();
}

void CodingController::on_result(WindowResult result, const WindowPayload& payload) {
  // Whether the trial at hand still has a part to show. Quit, choose and previous leave the trial
  // at once; the other results set this from the session.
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
      // A model goes with the letters proposal only; the folder keeps both.
      if (app_config().proposal != Proposal::letters) app_config().letters_model.reset();
      // Without a model in use, an empty path is stored for it.
      coding::set_folder_proposal(
          out_.dir(), app_config().proposal,
          app_config().letters_model ? files::join(out_.dir(), codedsession::letters_model_file_name) : std::string(),
          app_config().join);
      // The session gets the new settings before restart(), so that the trial starts again under
      // them.
      session_->set_settings(app_config());
      part_left = session_->restart();
      break;
    case WindowResult::reset_trial:
      part_left = session_->reset();
      break;
    case WindowResult::next_trial: {
      // Worked out before accept(), after which the session may hold another part with another
      // response. A payload text is an error code, so only words accepted as OK with a response
      // count towards learning.
      const bool word = !payload.text && !session_->coding().response().empty();
      part_left = session_->accept(session_->coding().response(), payload.text ? payload.text->toStdString() : "OK");
      if (word) word_accepted();
      break;
    }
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
