#include <gtest/gtest.h>

#include <QHideEvent>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>
#include <QTimer>

#include "support/scripted_prompter.hpp"
#include "ui_fixtures.hpp"

using namespace glyphora::testing;

namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_app_config(); }
};

}  // namespace

TEST_F(WindowTest, TitleCaptionsAndInitialStates) {
  auto trial = trial_of(1, 1, 7, "c a");
  auto chars = create_default_characters(trial.samples, 0.33);
  TrialEncodingWindow w(trial, chars, 1, QSize(400, 300), "", QString("[Saving to .../s12/day1/coded]"));
  EXPECT_EQ(w.windowTitle().toStdString(), "[Saving to .../s12/day1/coded]    Trial #7, target=c a (1 characters, 1 strokes)");
  EXPECT_FALSE(w.button(Command::merge_chars)->isEnabled());
  EXPECT_FALSE(w.button(Command::split_trial)->isEnabled());
  EXPECT_FALSE(w.button(Command::accept_error)->isEnabled());
  EXPECT_EQ(w.button(Command::quit)->text().toStdString(), "(Q)uit GlyphoraEncoder");
  EXPECT_EQ(w.error_combo()->itemText(0).toStdString(), "Choose one...");
  EXPECT_EQ(w.error_combo()->count(), 5);
  EXPECT_TRUE(w.show_extending_box()->isChecked());
  EXPECT_EQ(w.instructions()->text(), QString(200, ' '));
  EXPECT_EQ(w.size(), w.sizeHint());  // the drawing and the controls, nothing more
  EXPECT_GE(w.height(), 300 + 150);
  EXPECT_EQ(w.graphics_view().focusPolicy(), Qt::NoFocus);
}

// Keys of both layouts (and shifted English letters) reach the same command.
TEST_F(WindowTest, KeysOfBothLayoutsCloseWithTheirResult) {
  const std::vector<std::pair<QString, std::string>> cases = {
      {"k", "skip_trial"},   {"K", "skip_trial"},   {"\u05DC", "skip_trial"}, {"p", "prev_trial"},
      {"\u05E4", "prev_trial"}, {"g", "choose_trial"}, {"\u05E2", "choose_trial"}, {"e", "settings"},
      {"\u05E7", "settings"}, {"h", "continue"}, {"\u05D9", "continue"}, {"v", "continue"},
      {"\u05D4", "continue"}};
  for (const auto& [text, result] : cases) {
    auto trial = trial_of(2);
    const Segmentation before = create_default_characters(trial.samples, 0.33);
    auto w = drawn_window(trial, before);
    key(*w.window, text);
    EXPECT_EQ(name(w.window->result()), result) << text.toStdString();
    // The mirrors are edits the window makes and shows at once.
    if (result == "continue") {
      EXPECT_NE(w.window->characters(), before) << text.toStdString();
    }
  }
}

TEST_F(WindowTest, ResetAndQuitAskFirst) {
  for (const auto& [text, title, result] :
       std::vector<std::tuple<QString, QString, std::string>>{{"R", "Reset trial", "reset_trial"},
                                                              {"\u05E8", "Reset trial", "reset_trial"},
                                                              {"q", "Quit", "quit"}}) {
    auto trial = trial_of(2);
    auto w = drawn_window(trial, create_default_characters(trial.samples, 0.33));
    {
      ScriptedPrompter p;
      p.question(title, false);
      key(*w.window, text);
      EXPECT_EQ(w.window->result(), WindowResult::continue_editing);
    }
    ScriptedPrompter p;
    p.question(title, true);
    key(*w.window, text);
    EXPECT_EQ(name(w.window->result()), result);
  }
}

TEST_F(WindowTest, ReturnAndEscapeOutsideASelectionDoNothing) {
  auto trial = trial_of(2);
  auto w = drawn_window(trial, create_default_characters(trial.samples, 0.33));
  key(*w.window, "\r", Qt::Key_Return);
  key(*w.window, "", Qt::Key_Escape);
  EXPECT_EQ(w.window->result(), WindowResult::continue_editing);
  EXPECT_TRUE(w.window->current_command().has_value() == false);
}

TEST_F(WindowTest, DisabledCommandsDoNotRunFromTheirKeys) {
  auto trial = trial_of(1);
  auto w = drawn_window(trial, create_default_characters(trial.samples, 0.33));
  key(*w.window, "m");
  key(*w.window, "t");
  key(*w.window, "o");  // "Choose one..." is shown
  EXPECT_TRUE(w.window->current_command().has_value() == false);
  EXPECT_EQ(w.window->result(), WindowResult::continue_editing);
}

TEST_F(WindowTest, ErrorCodeComboEnablesTheErrorAcceptance) {
  app_config().response_mandatory = ResponseMandatory::Optional;
  auto trial = trial_of(2);
  auto w = drawn_window(trial, create_default_characters(trial.samples, 0.33));
  w.window->error_combo()->setCurrentText("NoResponse");
  EXPECT_TRUE(w.window->button(Command::accept_error)->isEnabled());
  w.window->error_combo()->setCurrentIndex(0);
  EXPECT_FALSE(w.window->button(Command::accept_error)->isEnabled());
  w.window->error_combo()->setCurrentText("TooConnected");
  key(*w.window, "\u05DD");
  EXPECT_EQ(w.window->result(), WindowResult::next_trial);
  EXPECT_EQ(w.window->extra_info().text, QString("TooConnected"));
}

TEST_F(WindowTest, DuringASelectionOnlyTheWaitingCommandsAreBlocked) {
  app_config().response_mandatory = ResponseMandatory::Optional;
  auto trial = trial_of(2);
  auto w = drawn_window(trial, create_default_characters(trial.samples, 0.33));
  key(*w.window, "d");
  EXPECT_EQ(w.window->current_command(), Command::delete_stroke);
  EXPECT_EQ(w.window->instructions()->text().toStdString(),
            "Select a stroke to delete (click a stroke: it is chosen, a second click unchooses it). ENTER=confirm, "
            "ESC=abort");
  key(*w.window, "h");
  w.window->button(Command::mirror_vertically)->click();
  key(*w.window, "c");
  EXPECT_EQ(w.window->result(), WindowResult::continue_editing);
  EXPECT_EQ(w.window->current_command(), Command::delete_stroke);
  key(*w.window, "a");  // accepts at once, the selection is dropped
  EXPECT_EQ(w.window->result(), WindowResult::next_trial);
}

TEST_F(WindowTest, UpdateAlwaysAsksAndCarriesTheResponse) {
  auto trial = trial_of(3, 1, 7, "cat");
  auto w = drawn_window(trial, create_default_characters(trial.samples, 0.33));
  ScriptedPrompter p;
  std::vector<QString> defaults;
  auto answer = [&](std::optional<QString> a) {
    return [&defaults, a](const QString& label, const QString& text) {
      EXPECT_EQ(label.toStdString(), "Please enter a response with exactly 3 characters.");
      defaults.push_back(text);
      return a;
    };
  };
  p.text("Enter response", answer(QString("ca"))).text("Enter response", answer(QString("cot")));
  w.window->button(Command::enter_response)->click();
  EXPECT_EQ(w.window->result(), WindowResult::continue_editing);
  EXPECT_EQ(w.window->extra_info().text, QString("cot"));
  EXPECT_EQ(defaults, (std::vector<QString>{"cat", "cat"}));  // the rejected entry is not offered again
}

struct AcceptCase {
  ResponseMandatory mode;
  bool as_error;
  QString response;
  std::vector<std::optional<QString>> dialog_answers;  // one per dialog shown
  std::string result;
  QString used;
};

TEST_F(WindowTest, AcceptanceFollowsTheResponseRules) {
  const std::vector<AcceptCase> cases = {
      {ResponseMandatory::Optional, false, "", {}, "next_trial", ""},
      {ResponseMandatory::Mandatory, false, "", {std::nullopt}, "continue", ""},
      {ResponseMandatory::Mandatory, false, "", {QString("cat")}, "next_trial", "cat"},
      {ResponseMandatory::Mandatory, false, "dog", {}, "next_trial", "dog"},
      {ResponseMandatory::Mandatory, false, "ab", {std::nullopt}, "next_trial", "ab"},  // stale, kept on cancel
      {ResponseMandatory::Mandatory, false, "", {QString("")}, "continue", ""},
      {ResponseMandatory::Mandatory, true, "", {}, "next_trial", ""},
      {ResponseMandatory::MandatoryForAll, true, "", {QString("")}, "next_trial", ""},
      {ResponseMandatory::MandatoryForAll, true, "", {QString("x"), QString("cow")}, "next_trial", "cow"},
  };
  for (const auto& c : cases) {
    app_config().response_mandatory = c.mode;
    auto trial = trial_of(3, 1, 7, "cat");
    auto w = drawn_window(trial, create_default_characters(trial.samples, 0.33), c.response);
    ScriptedPrompter p;
    for (const auto& a : c.dialog_answers) p.text("Enter response", [a](const QString&, const QString&) { return a; });
    if (c.as_error) w.window->error_combo()->setCurrentText("WrongNumber");
    key(*w.window, c.as_error ? "o" : "a");
    EXPECT_EQ(name(w.window->result()), c.result) << static_cast<int>(c.mode) << " " << c.response.toStdString();
    if (c.result == "next_trial") {
      EXPECT_EQ(w.window->user_response(), c.used);
    }
    EXPECT_TRUE(p.done());
  }
}

TEST_F(WindowTest, ShowExtendingToggleReruns) {
  auto trial = trial_of(2);
  auto w = drawn_window(trial, create_default_characters(trial.samples, 0.33));
  w.window->show_extending_box()->click();
  EXPECT_FALSE(app_config().show_extending);
  EXPECT_EQ(w.window->result(), WindowResult::continue_editing);
  EXPECT_TRUE(w.window->extra_info().empty());
}

TEST_F(WindowTest, RotationReplacesTheTrialWithMirroredPoints) {
  auto trial = trial_of(2);
  auto chars = create_default_characters(trial.samples, 0.33);
  const double first_x = chars.samples[ink_sample(chars, 0)].x;
  auto w = drawn_window(trial, chars);
  w.window->button(Command::mirror_horizontally)->click();
  const auto& mirrored = w.window->characters();
  EXPECT_NE(mirrored.samples[ink_sample(mirrored, 0)].x, first_x);
  EXPECT_EQ(trial.samples[1].x, first_x);  // raw samples untouched
}

// Whatever a command throws, from a click or a key, is shown and the window
// stays open on the trial; here the response prompt fails with an exception
// that is not one of ours.
TEST_F(WindowTest, AFailureOfAnyKindInACommandIsShownAndTheWindowGoesOn) {
  app_config().response_mandatory = ResponseMandatory::Mandatory;
  auto trial = trial_of(3, 1, 7, "cat");
  auto w = drawn_window(trial, create_default_characters(trial.samples, 0.33));
  auto fail = [](const QString&, const QString&) -> std::optional<QString> {
    throw std::runtime_error("the keyboard is gone");
  };
  {
    ScriptedPrompter p;
    p.text("Enter response", fail).critical("Error in GlyphoraEncoder", "the keyboard is gone");
    w.window->button(Command::enter_response)->click();
  }
  {
    ScriptedPrompter p;
    p.text("Enter response", fail).critical("Error in GlyphoraEncoder", "the keyboard is gone");
    key(*w.window, "a");
  }
  EXPECT_EQ(w.window->result(), WindowResult::continue_editing);
  key(*w.window, "k");
  EXPECT_EQ(w.window->result(), WindowResult::skip_trial);
}

// Minimising the window, or moving to another desktop, hides it; only closing
// ends it (before, any hide ended the trial as if it had been closed).
TEST_F(WindowTest, HidingOrMinimisingNeverEndsTheWindow) {
  auto trial = trial_of(2);
  TrialEncodingWindow w(trial, create_default_characters(trial.samples, 0.33), 1, QSize(400, 300), "", "");
  std::vector<std::string> log;
  QTimer::singleShot(0, [&] {
    w.showMinimized();
    QHideEvent hidden;
    QApplication::sendEvent(&w, &hidden);
    log.push_back("hidden");
    QTimer::singleShot(20, [&] {
      log.push_back("closing");
      w.button(Command::skip_trial)->click();
    });
  });
  glyphora::ui::QtPrompter().run_window(w);
  log.push_back("ended");
  EXPECT_EQ(log, (std::vector<std::string>{"hidden", "closing", "ended"}));
  EXPECT_EQ(w.result(), WindowResult::skip_trial);
}

namespace {

double luminance(QColor c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

}  // namespace

// The instruction line as drawn: its text against its own background passes
// the 4.5:1 contrast of WCAG AA (it was white on light grey).
TEST_F(WindowTest, TheInstructionLineIsReadable) {
  auto trial = trial_of(2);
  auto w = drawn_window(trial, create_default_characters(trial.samples, 0.33));
  key(*w.window, "d");
  QLabel* line = w.window->instructions();
  ASSERT_FALSE(line->text().trimmed().isEmpty());
  const QImage image = line->grab().toImage();
  const QColor background = image.pixelColor(1, 1);
  double darkest = 1, brightest = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const double l = luminance(image.pixelColor(x, y));
      darkest = std::min(darkest, l);
      brightest = std::max(brightest, l);
    }
  const double back = luminance(background);
  const double text = std::abs(brightest - back) > std::abs(darkest - back) ? brightest : darkest;
  EXPECT_GE((std::max(text, back) + 0.05) / (std::min(text, back) + 0.05), 4.5);
}

// The status line names the command in progress and what it waits for, and
// where the trial stands in the session.
TEST_F(WindowTest, TheStatusLineFollowsTheCommandInProgress) {
  auto trial = trial_of(3);
  auto w = drawn_window(trial, create_default_characters(trial.samples, 0.33));
  QLabel* status = w.window->status_line();
  EXPECT_EQ(status->text(), "No command in progress");
  w.window->set_session_place("Trial 3 of 11 (sub-trial 1), 2 coded");
  const std::pair<const char*, QString> commands[] = {
      {"d", "Delete stroke: waits for an ink stroke"},
      {"m", "Merge chars: waits for two neighbouring characters"},
      {"x", "Extend char: waits for two groups to connect, or one to disconnect"},
  };
  for (const auto& [k, waiting] : commands) {
    key(*w.window, k);
    EXPECT_EQ(status->text(),
              "Trial 3 of 11 (sub-trial 1), 2 coded   |   " + waiting + "; Enter confirms, Esc cancels");
    key(*w.window, "", Qt::Key_Escape);
    EXPECT_EQ(status->text(), "Trial 3 of 11 (sub-trial 1), 2 coded   |   No command in progress");
  }
}

// Undo and redo: Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y in the English and the
// Hebrew layout, and the buttons; nothing while there is nothing to undo or
// redo, or while a selection is in progress.
TEST_F(WindowTest, UndoAndRedoKeysInBothLayouts) {
  const struct {
    int key;
    Qt::KeyboardModifiers mods;
    bool undo;
  } cases[] = {
      {Qt::Key_Z, Qt::ControlModifier, true},
      {0x05D6, Qt::ControlModifier, true},
      {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, false},
      {0x05D6, Qt::ControlModifier | Qt::ShiftModifier, false},
      {Qt::Key_Y, Qt::ControlModifier, false},
      {0x05D8, Qt::ControlModifier, false},
  };
  auto trial = trial_of(2);
  const Segmentation original = create_default_characters(trial.samples, 0.33);
  for (const auto& c : cases) {
    for (const bool available : {false, true}) {
      // Undo needs an edit before it; redo an undo.
      auto w = drawn_window(trial, original);
      if (!c.undo || available) w.window->button(Command::mirror_horizontally)->click();
      const Segmentation edited = w.window->characters();
      if (!c.undo && available) w.window->button(Command::undo)->click();
      QKeyEvent press(QEvent::KeyPress, c.key, c.mods, "");
      QApplication::sendEvent(w.window.get(), &press);
      EXPECT_TRUE(w.window->characters() == (c.undo && available ? original : edited)) << c.key << " " << available;
    }
  }
  auto w = drawn_window(trial, original);
  w.window->button(Command::mirror_horizontally)->click();
  EXPECT_FALSE(w.window->button(Command::redo)->isEnabled());
  key(*w.window, "d");  // a selection in progress: undo waits
  w.window->button(Command::undo)->click();
  EXPECT_NE(w.window->characters(), original);
  key(*w.window, "", Qt::Key_Escape);
  w.window->button(Command::undo)->click();
  EXPECT_EQ(w.window->characters(), original);
}

// The session's window takes its size once: a wide trial, a tall one, an
// edit and a long prompt leave the window and its drawing area as they were,
// and each drawing fits inside it.
TEST_F(WindowTest, TheWindowKeepsItsSizeOverTallAndWideTrials) {
  auto wide = trial_of(6);
  std::vector<glyphora::trajectory::TrajectoryPoint> column{{0, 0, 0, 0}};
  for (int i = 0; i < 50; ++i) column.push_back({i % 2 * 3.0, 40.0 * i, 60, 0.01 * (i + 1)});
  column.push_back({0, 2000, 0, 1});
  rawsession::RawTrial tall(8, "4", "l", std::move(column));
  TrialCoding a(wide, app_config()), b(tall, app_config());
  TrialEncodingWindow w;
  w.show_coding(a);
  w.show();
  const QSize window = w.size(), view = w.graphics_view().size();
  for (TrialCoding* c : {&b, &a, &b}) {
    w.show_coding(*c);
    EXPECT_EQ(w.size(), window);
    EXPECT_EQ(w.graphics_view().size(), view);
    const QRectF drawn = w.graphics_view().scene()->sceneRect();
    EXPECT_LE(drawn.width(), view.width());
    EXPECT_LE(drawn.height(), view.height());
  }
  w.show_coding(a);
  key(w, "m");  // the longest prompts wrap inside the band
  w.on_graph_clicked(at(w, ink_sample(w.characters(), 0)));
  key(w, "\r", Qt::Key_Return);
  key(w, "x");
  EXPECT_EQ(w.size(), window);
  EXPECT_EQ(w.characters().characters.size(), 5u);
  w.end();
}

// Above the drawing: the target, the response as typed, and the code the
// recorder gave the trial.
TEST_F(WindowTest, TheHeaderShowsTheTargetTheResponseAndTheRecordersCode) {
  auto trial = trial_of(2, 1, 7, "ab");
  trial.rc = "noValue";
  auto w = drawn_window(trial, create_default_characters(trial.samples, 0.33), "ab");
  EXPECT_EQ(w.window->target_label()->text(), "ab");
  EXPECT_EQ(w.window->typed_response()->text(), "response: ab");
  EXPECT_EQ(w.window->recorded_rc()->text(), "recorded as noValue");
  auto bare = trial_of(1, 1, 8, "a");
  auto v = drawn_window(bare, create_default_characters(bare.samples, 0.33));
  EXPECT_EQ(v.window->typed_response()->text(), "no response yet");
  EXPECT_EQ(v.window->recorded_rc()->text(), "recorded as (no code)");
}

// The strip under the drawing shows the pen's speed over time with the
// character boundaries; the sample under the mouse, in the drawing or on
// the strip, is marked in both.
TEST_F(WindowTest, TheSpeedStripMarksBoundariesAndTheSampleUnderTheMouse) {
  auto trial = trial_of(3);
  auto w = drawn_window(trial, create_default_characters(trial.samples, 0.33));
  w.window->show();
  SpeedStrip* strip = w.window->speed_strip();
  const auto& chars = w.window->characters();
  EXPECT_EQ(strip->boundaries(), (std::vector<std::size_t>{ink_sample(chars, 1), ink_sample(chars, 2)}));
  const std::size_t s = ink_sample(chars, 1, 1);
  EXPECT_NEAR(strip->speeds()[s], std::hypot(10, 5) / 0.01, 1e-6);  // one stroke of two samples, 0.01 s apart
  EXPECT_EQ(strip->speeds()[0], 0.0);                               // in the air
  w.window->on_graph_hovered(at(*w.window, s) + QPointF(2, 1));
  EXPECT_EQ(w.window->marked_sample(), s);
  w.window->on_graph_hovered(QPointF(-500, -500));  // far from every dot
  EXPECT_FALSE(w.window->marked_sample().has_value());
  const std::size_t other = ink_sample(chars, 2);
  QMouseEvent move(QEvent::MouseMove, QPointF(strip->x_of(other), 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(strip, &move);
  EXPECT_EQ(w.window->marked_sample(), other);
  w.window->end();
}

// + and - zoom (around the pointer, or the middle), 0 fits again, the wheel
// zooms too; clicks still pick the dot under them, an edit keeps the zoom,
// and the next trial starts fitted.
TEST_F(WindowTest, ZoomKeysAndTheWheelZoomAndZeroFitsAgain) {
  auto trial = trial_of(3), other = trial_of(2, 1, 8);
  TrialCoding a(trial, app_config()), b(other, app_config());
  TrialEncodingWindow w;
  w.show_coding(a);
  w.show();
  auto& view = w.graphics_view();
  key(w, "+");
  key(w, "=");
  EXPECT_NEAR(view.zoom_factor(), 1.5625, 1e-9);
  key(w, "-");
  EXPECT_NEAR(view.zoom_factor(), 1.25, 1e-9);
  key(w, "-");
  key(w, "-");
  EXPECT_NEAR(view.zoom_factor(), 1.0, 1e-9);  // never smaller than fitted
  QWheelEvent wheel(QPointF(10, 10), view.mapToGlobal(QPoint(10, 10)), QPoint(), QPoint(0, 240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view.viewport(), &wheel);
  EXPECT_GT(view.zoom_factor(), 1.3);
  // A click at a dot's place on screen still takes that dot: merge the first two.
  key(w, "m");
  const QPoint on_screen = view.mapFromScene(at(w, ink_sample(w.characters(), 0)));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, on_screen);
  key(w, "\r", Qt::Key_Return);
  EXPECT_EQ(w.characters().characters.size(), 2u);
  EXPECT_EQ(w.characters().ink_strokes(0).size(), 2u);  // the first two
  w.show_coding(a);  // the same part after the edit
  EXPECT_GT(view.zoom_factor(), 1.3);
  key(w, "0");
  EXPECT_NEAR(view.zoom_factor(), 1.0, 1e-9);
  key(w, "+");
  w.show_coding(b);
  EXPECT_NEAR(view.zoom_factor(), 1.0, 1e-9);
  w.end();
}
