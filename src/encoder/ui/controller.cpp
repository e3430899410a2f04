#include "encoder/ui/controller.hpp"

#include "common/error.hpp"
#include "encoder/dataio.hpp"
#include "encoder/ui/drawing.hpp"
#include "encoder/ui/settings.hpp"
#include "encoder/ui/split_stroke_dialog.hpp"
#include "ui/prompts.hpp"

namespace glyphora::encoder::ui {

std::deque<UiCharacters> CodeSingleTrial::_init_trial_queue(const recorder::RawTrial& trial) const {
  return {create_default_characters(trial.traj_points, app_config().max_within_char_overlap)};
}

CodeSingleTrial::WindowOutcome CodeSingleTrial::_try_encode_trial(recorder::RawTrial& trial,
                                                                   const UiCharacters& characters, int sub_trial_num,
                                                                   const std::optional<QString>& response) {
  glyphora::ui::ensure_application();
  if (!dataio::has_ink(characters)) {
    // Nothing on paper: saved at once, no window.
    dataio::save_trial_without_ink(trial, characters, sub_trial_num, out_dir);
    trial.processed = true;
    return {WindowResult::next_trial, {}, {}};
  }
  std::vector<UiTrajPoint> ink;
  for (const auto& c : characters)
    for (const auto& s : c->strokes)
      if (s->on_paper) ink.insert(ink.end(), s->trajectory.begin(), s->trajectory.end());
  std::optional<QString> prefix;
  if (dataset_title) prefix = QString("[Saving to .../%1]").arg(QString::fromStdString(*dataset_title));
  // The drawing takes what the controls leave of the screen.
  const TrialEncodingWindow probe(trial, characters, sub_trial_num, QSize(0, 0), response.value_or(""), prefix);
  const ScreenFit fit = _get_expand_ratio(ink, glyphora::ui::drawing_room(probe), inner_margin, outer_margin);
  TrialEncodingWindow window(trial, characters, sub_trial_num, fit.area, response.value_or(""), prefix);
  if (place)
    window.set_session_place(QString("Trial %1 of %2 (sub-trial %3), %4 coded")
                                 .arg(place->position)
                                 .arg(place->total)
                                 .arg(sub_trial_num)
                                 .arg(place->coded));
  _plot_dots_for_markup(characters, window.graphics_view(), fit.area, fit.ratio, fit.offset, inner_margin,
                        window.drawing());
  glyphora::ui::prompter().run_window(window);

  if (window.result() == WindowResult::next_trial) {
    const std::string rc = window.extra_info().text ? window.extra_info().text->toStdString() : "OK";
    dataio::save_accepted_trial(trial, window.user_response().toStdString(), rc, window.characters(), sub_trial_num,
                                out_dir);
    trial.processed = true;
  }
  return {window.result(), window.characters(), window.extra_info()};
}

TrialOutcome CodeSingleTrial::encode(recorder::RawTrial& trial) {
  std::deque<UiCharacters> queue = _init_trial_queue(trial);
  int sub_trial_num = 1;
  std::optional<QString> response;
  while (!queue.empty()) {
    UiCharacters characters = queue.front();
    queue.pop_front();
    WindowOutcome out;
    for (;;) {
      out = _try_encode_trial(trial, characters, sub_trial_num, response);
      if (out.result != WindowResult::continue_editing) break;
      characters = out.characters;
    }
    response.reset();
    switch (out.result) {
      case WindowResult::quit:
        return TrialOutcome::quit;
      case WindowResult::choose_trial:
        return TrialOutcome::choose_trial;
      case WindowResult::prev_trial:
        return TrialOutcome::prev;
      case WindowResult::settings:
        show_settings_screen(true);
        queue = _init_trial_queue(trial);
        sub_trial_num = 1;
        break;
      case WindowResult::reset_trial:
        queue = _init_trial_queue(trial);
        sub_trial_num = 1;
        dataio::delete_trial(out_dir, trial.trial_id);
        trial.processed = false;
        break;
      case WindowResult::replace_trial:
        for (auto it = out.payload.lists.rbegin(); it != out.payload.lists.rend(); ++it) queue.push_front(*it);
        break;
      case WindowResult::next_trial:
      case WindowResult::skip_trial:
        ++sub_trial_num;
        break;
      case WindowResult::split_stroke: {
        UiCharacters chars = out.characters;
        if (auto point = SplitStrokeDialog::run(out.payload.stroke, inner_margin, outer_margin))
          chars = split_stroke(chars, out.payload.stroke, *point);
        queue.push_front(chars);
        break;
      }
      case WindowResult::rerun:
        queue.push_front(out.characters);
        response = out.payload.text;
        break;
      case WindowResult::continue_editing:
        break;  // left the inner loop only by another result
    }
  }
  return TrialOutcome::next;
}

}  // namespace glyphora::encoder::ui
