#include "encoder/ui/controller.hpp"

#include "common/error.hpp"
#include "encoder/dataio.hpp"
#include "encoder/ui/drawing.hpp"
#include "encoder/ui/settings.hpp"
#include "encoder/ui/split_stroke_dialog.hpp"
#include "ui/prompts.hpp"

namespace glyphora::encoder::ui {

std::deque<Segmentation> CodeSingleTrial::init_trial_queue(const rawsession::RawTrial& trial) const {
  return {create_default_characters(trial.samples, app_config().max_within_char_overlap)};
}

namespace {

// One step of a sub-trial's history: the coding shown and the parts of a
// trial split still waiting after it (values: later edits cannot reach them).
struct EditState {
  Segmentation characters;
  std::deque<Segmentation> waiting;
};

}  // namespace

CodeSingleTrial::WindowOutcome CodeSingleTrial::try_encode_trial(rawsession::RawTrial& trial,
                                                                   const Segmentation& characters, int sub_trial_num,
                                                                   const std::optional<QString>& response,
                                                                   bool can_undo, bool can_redo) {
  glyphora::ui::ensure_application();
  if (!dataio::has_ink(characters)) {
    // Nothing on paper: saved at once, no window.
    dataio::save_trial_without_ink(trial, characters, sub_trial_num, coded_folder);
    trial.processed = true;
    return {WindowResult::next_trial, {}, {}};
  }
  const std::vector<Sample> ink = characters.ink_points();
  std::optional<QString> prefix;
  if (dataset_title) prefix = QString("[Saving to .../%1]").arg(QString::fromStdString(*dataset_title));
  // The drawing takes what the controls leave of the screen.
  const TrialEncodingWindow probe(trial, characters, sub_trial_num, QSize(0, 0), response.value_or(""), prefix);
  const ScreenFit fit = get_expand_ratio(ink, glyphora::ui::drawing_room(probe), inner_margin, outer_margin);
  TrialEncodingWindow window(trial, characters, sub_trial_num, fit.area, response.value_or(""), prefix);
  window.set_history(can_undo, can_redo);
  if (place)
    window.set_session_place(QString("Trial %1 of %2 (sub-trial %3), %4 coded")
                                 .arg(place->position)
                                 .arg(place->total)
                                 .arg(sub_trial_num)
                                 .arg(place->coded));
  plot_dots_for_markup(characters, window.graphics_view(), fit.area, fit.ratio, fit.offset, inner_margin,
                        window.drawing());
  glyphora::ui::prompter().run_window(window);

  if (window.result() == WindowResult::next_trial) {
    const std::string rc = window.extra_info().text ? window.extra_info().text->toStdString() : "OK";
    dataio::save_accepted_trial(trial, window.user_response().toStdString(), rc, window.characters(), sub_trial_num,
                                coded_folder);
    trial.processed = true;
  }
  return {window.result(), window.characters(), window.extra_info()};
}

TrialOutcome CodeSingleTrial::encode(rawsession::RawTrial& trial) {
  std::deque<Segmentation> queue = init_trial_queue(trial);
  int sub_trial_num = 1;
  std::optional<QString> response;
  // Undo and redo within the sub-trial being coded, back to the proposal;
  // a save (or a skip, a reset, the settings) starts a new history.
  std::vector<EditState> undo, redo;
  auto forget_history = [&] {
    undo.clear();
    redo.clear();
  };
  while (!queue.empty()) {
    Segmentation characters = queue.front();
    queue.pop_front();
    WindowOutcome out;
    EditState before;
    // An edit is recorded when the window changed the coding: `before` was
    // taken just ahead of it (the window edits the records in place).
    auto record_if_edited = [&](const Segmentation& after, std::size_t parts = 1) {
      if (parts == 1 && after == before.characters) return;
      undo.push_back(std::move(before));
      redo.clear();
    };
    for (;;) {
      before = {characters, queue};
      out = try_encode_trial(trial, characters, sub_trial_num, response, !undo.empty(), !redo.empty());
      if (out.result != WindowResult::continue_editing) break;
      record_if_edited(out.characters);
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
        queue = init_trial_queue(trial);
        sub_trial_num = 1;
        forget_history();
        break;
      case WindowResult::reset_trial:
        queue = init_trial_queue(trial);
        sub_trial_num = 1;
        coded_folder.delete_trial(trial.trial_id);
        trial.processed = false;
        forget_history();
        break;
      case WindowResult::replace_trial:
        record_if_edited(out.payload.lists.front(), out.payload.lists.size());
        for (auto it = out.payload.lists.rbegin(); it != out.payload.lists.rend(); ++it) queue.push_front(*it);
        break;
      case WindowResult::next_trial:
      case WindowResult::skip_trial:
        ++sub_trial_num;
        forget_history();
        break;
      case WindowResult::split_stroke: {
        Segmentation chars = out.characters;
        if (auto point = SplitStrokeDialog::run(chars, *out.payload.stroke, inner_margin, outer_margin)) {
          split_stroke(chars, *out.payload.stroke, *point);
          record_if_edited(chars);
        }
        queue.push_front(chars);
        break;
      }
      case WindowResult::rerun:
        record_if_edited(out.characters);
        queue.push_front(out.characters);
        response = out.payload.text;
        break;
      case WindowResult::undo:
      case WindowResult::redo: {
        auto& from = out.result == WindowResult::undo ? undo : redo;
        auto& to = out.result == WindowResult::undo ? redo : undo;
        if (from.empty()) {
          queue.push_front(out.characters);
          break;
        }
        to.push_back({out.characters, queue});
        EditState state = std::move(from.back());
        from.pop_back();
        queue = std::move(state.waiting);
        queue.push_front(std::move(state.characters));
        break;
      }
      case WindowResult::continue_editing:
        break;  // left the inner loop only by another result
    }
  }
  return TrialOutcome::next;
}

}  // namespace glyphora::encoder::ui
