// Opens the coding window on one trial of a raw session, as the coding
// application would show it, without choosing folders or saving anything.
// For looking at the window (screenshots); see scripts/screenshot-window.sh.
//
//   glyphora-show-trial RAW_DIR TRIAL_ID [split-stroke | delete | merge | letters | move-boundary | zoom | settings |
//                                         replay]
//
// "delete" starts the delete command, so that its instruction line shows;
// "settings" shows the settings dialog; "replay" shows the replay paused at
// 60 % of the trial; "move-boundary" proposes the letters and moves the
// second boundary three dots on, the mouse over a dot of the third letter;
// "zoom" proposes the letters and zooms four times around the second boundary.

#include <QApplication>
#include <QPushButton>
#include <iostream>
#include <string>

#include "coding/segmentation.hpp"
#include "coding/ui/drawing.hpp"
#include "coding/ui/settings.hpp"
#include "coding/ui/split_stroke_dialog.hpp"
#include "coding/ui/trial_window.hpp"
#include "rawsession/reader.hpp"
#include "ui/graphics_view.hpp"

using namespace glyphora::codedsession;
using namespace glyphora::coding;
using namespace glyphora::coding::ui;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) {
    std::cerr << "usage: glyphora-show-trial RAW_DIR TRIAL_ID [split-stroke | delete | merge | letters | move-boundary | "
                 "zoom | settings | replay]\n";
    return 2;
  }
  try {
    const auto ds = glyphora::rawsession::load_session(argv[1]);
    for (const auto& trial : ds.trials()) {
      if (trial->trial_id != std::stoll(argv[2])) continue;
      const auto chars = create_default_characters(trial->samples, app_config().max_within_char_overlap);
      const std::string mode = argc > 3 ? argv[3] : "";
      if (mode == "settings") {
        show_settings_screen(true);
        return 0;
      }
      if (mode == "split-stroke") {
        const std::size_t stroke = chars.ink_strokes(0).at(0);
        const SplitStrokeDialog probe(chars, stroke, QSize(0, 0), 1, QPointF(), 25);
        const auto fit = get_expand_ratio(chars.points_of_stroke(stroke), glyphora::ui::drawing_room(probe), 25, 25);
        SplitStrokeDialog dialog(chars, stroke, fit.area, fit.ratio, fit.offset, 25);
        // Two cuts, as with Shift+click: at the first and the last ringed point.
        if (dialog.candidates().size() >= 2) {
          for (const std::size_t c : {dialog.candidates().front(), dialog.candidates().back()})
            for (const auto& d : dialog.dots())
              if (d.sample == c) dialog.on_graph_clicked(QPointF(d.screen_x, d.screen_y), true);
        } else {
          dialog.on_graph_clicked(QPointF(fit.area.width() / 2.0, fit.area.height() / 2.0));
        }
        dialog.show();
        return app.exec();
      }
      if (mode == "letters" || mode == "move-boundary" || mode == "zoom") app_config().proposal = glyphora::coding::Proposal::letters;
      // The session's window, as the application shows it; "merge" shows it
      // again in place after merging the first two characters.
      glyphora::coding::TrialCoding coding(*trial, app_config());
      TrialEncodingWindow window(QString("[Saving to .../example/coded]"));
      const QString place = "Trial 2 of 11 (sub-trial 1), 1 coded";
      window.on_result = [&](WindowResult, const WindowPayload&) { window.show_coding(coding, place); };
      window.show_coding(coding, place);
      window.show();
      if (mode == "merge") {
        window.handle_command(Command::merge_chars);
        const auto* dot = window.drawing().dot(coding.part().strokes[coding.part().ink_strokes(0).at(0)].begin);
        window.on_graph_clicked(QPointF(dot->screen_x, dot->screen_y));
        window.handle_command(Command::confirm);
      }
      if (mode == "delete") window.button(Command::delete_stroke)->click();
      if (mode == "zoom") {
        const auto found = boundaries(coding.part());
        if (found.size() >= 2)
          if (const auto* dot = window.drawing().dot(found[1].second)) {
            auto& view = window.graphics_view();
            view.zoom(4, view.mapFromScene(QPointF(dot->screen_x, dot->screen_y)));
            window.on_graph_hovered(QPointF(dot->screen_x, dot->screen_y));
          }
      }
      if (mode == "move-boundary") {
        const auto found = boundaries(coding.part());
        if (found.size() >= 2) {
          window.button(Command::move_boundary)->click();
          const auto* dot = window.drawing().dot(found[1].second + 3);
          if (dot) window.on_graph_clicked(QPointF(dot->screen_x, dot->screen_y));
          if (const auto* over = window.drawing().dot(found.back().second + 2))
            window.on_graph_hovered(QPointF(over->screen_x, over->screen_y));
        }
      }
      if (mode == "replay") {
        window.button(Command::replay)->click();
        window.replay()->toggle_pause();
        window.replay()->seek(window.replay()->timeline().length() * 0.6);
      }
      return app.exec();
    }
    std::cerr << "no trial " << argv[2] << '\n';
    return 1;
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
