#include "encoder/ui/controller.hpp"

#include "common/error.hpp"
#include "encoder/dataio.hpp"
#include "encoder/ui/drawing.hpp"
#include "encoder/ui/settings.hpp"
#include "encoder/ui/split_stroke_dialog.hpp"
#include "ui/prompts.hpp"

namespace glyphora::encoder::ui {

CodeSingleTrial::WindowOutcome CodeSingleTrial::try_encode_trial(const TrialCoding& coding) {
  glyphora::ui::ensure_application();
  const rawsession::RawTrial& trial = coding.trial();
  const Segmentation& characters = coding.part();
  const QString response = QString::fromStdString(coding.response());
  const std::vector<Sample> ink = characters.ink_points();
  std::optional<QString> prefix;
  if (dataset_title) prefix = QString("[Saving to .../%1]").arg(QString::fromStdString(*dataset_title));
  const int sub_trial_num = coding.sub_trial_num();
  // The drawing takes what the controls leave of the screen.
  const TrialEncodingWindow probe(trial, characters, sub_trial_num, QSize(0, 0), response, prefix);
  const ScreenFit fit = get_expand_ratio(ink, glyphora::ui::drawing_room(probe), inner_margin, outer_margin);
  TrialEncodingWindow window(trial, characters, sub_trial_num, fit.area, response, prefix);
  window.set_history(coding.can_undo(), coding.can_redo());
  if (place)
    window.set_session_place(QString("Trial %1 of %2 (sub-trial %3), %4 coded")
                                 .arg(place->position)
                                 .arg(place->total)
                                 .arg(sub_trial_num)
                                 .arg(place->coded));
  plot_dots_for_markup(characters, window.graphics_view(), fit.area, fit.ratio, fit.offset, inner_margin,
                        window.drawing());
  glyphora::ui::prompter().run_window(window);
  return {window.result(), window.extra_info(), window.user_response().toStdString()};
}

TrialOutcome CodeSingleTrial::encode(rawsession::RawTrial& trial) {
  TrialCoding coding(trial, app_config());
  while (coding.has_part()) {
    // Nothing on paper: saved at once, no window.
    if (coding.save_if_without_ink(coded_folder)) continue;
    WindowOutcome out = try_encode_trial(coding);
    switch (out.result) {
      case WindowResult::quit:
        return TrialOutcome::quit;
      case WindowResult::choose_trial:
        return TrialOutcome::choose_trial;
      case WindowResult::prev_trial:
        return TrialOutcome::prev;
      case WindowResult::settings:
        show_settings_screen(true);
        coding.restart();
        break;
      case WindowResult::reset_trial:
        coding.reset(coded_folder);
        break;
      case WindowResult::next_trial:
        coding.accept(out.response, out.payload.text ? out.payload.text->toStdString() : "OK", coded_folder);
        break;
      case WindowResult::skip_trial:
        coding.skip();
        break;
      case WindowResult::continue_editing:
      case WindowResult::replace_trial:
        // The window made the edit on its own copy; the session makes it on its state.
        if (out.payload.edit) coding.edit(*out.payload.edit);
        break;
      case WindowResult::rerun:
        if (out.payload.edit) coding.edit(*out.payload.edit);
        coding.set_response(out.payload.text ? out.payload.text->toStdString() : std::string());
        break;
      case WindowResult::split_stroke: {
        const std::size_t stroke = *out.payload.stroke;
        coding.set_response({});
        if (auto point = SplitStrokeDialog::run(coding.part(), stroke, inner_margin, outer_margin))
          coding.edit(split_stroke_command(stroke, *point));
        break;
      }
      case WindowResult::undo:
        coding.undo();
        break;
      case WindowResult::redo:
        coding.redo();
        break;
    }
  }
  return TrialOutcome::next;
}

}  // namespace glyphora::encoder::ui
