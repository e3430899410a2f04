// The recording window: its start state, the tablet poll, painting, the view,
// closing trials, statistics and quitting.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QMouseEvent>
#include <QScrollArea>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTest>
#include <filesystem>

#include "common/diagnostics.hpp"
#include "rawsession/description.hpp"
#include "rawsession/reader.hpp"
#include "recording_ui/recorder_fixture.hpp"
#include "support/orientation.hpp"

using namespace glyphora::testing;
namespace fs = std::filesystem;

TEST_F(RecorderTest, StartsWithoutSessionAndWithTheFormsWidgets) {
  auto& w = make_window();
  EXPECT_EQ(w.windowTitle(), "Glyphora Recorder");
  EXPECT_EQ(w.poll_timer->interval(), 50);
  EXPECT_EQ(w.session().current_index(), -1);
  EXPECT_EQ(w.session().next_trial_id(), 1);
  EXPECT_TRUE(w.session().errors_remain());
  EXPECT_NE(window->tablet_context(), nullptr);
  for (QWidget* off : std::initializer_list<QWidget*>{w.btn_next, w.btn_prv, w.btn_goto, w.btn_reset, w.btn_play,
                                                      w.btn_radio_ok, w.btn_radio_err, w.btn_end_ssn})
    EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
  EXPECT_TRUE(w.btn_start_ssn->isEnabled());
  EXPECT_TRUE(w.btn_continue_ssn->isEnabled());
  EXPECT_FALSE(w.menu_add_error->isEnabled());
  EXPECT_FALSE(w.sounds_settings->isEnabled());  // the configuration belongs to a session
  // Captions the messages refer to.
  EXPECT_EQ(w.btn_quit->text(), "exit");
  EXPECT_EQ(w.btn_prv->text(), "prev");
  EXPECT_EQ(w.btn_goto->text(), "goto");
  EXPECT_EQ(w.btn_continue_ssn->text(), "continue session");
  EXPECT_EQ(w.target_textedit->styleSheet(), "QTextEdit {color:red}");
}

TEST_F(RecorderTest, PollRecordsEveryChangeAndEveryWaitingPacket) {
  auto& w = make_window();
  start_session(write_targets(three_targets));
  ASSERT_TRUE(w.session().started());
  EXPECT_EQ(target_text(), "cat");

  glyphora::diag::Capture out;
  poll({packet(100, 200, 0),       // hovering: starts the trial, pressure 0
        packet(110, 210, FULL),    // pen down
        packet(110, 210, 1000),    // pressing in place: kept, 1000 of 32767 is 3
        packet(110, 210, 1000),    // nothing changed: dropped
        packet(120, 220, 327),     // 327 → 0: a lift, two rows
        packet(130, 230, 328),     // 328 → 1: down again
        packet(0, 0, FULL),        // a sample at the origin is a sample
        packet(140, 240, FULL)});
  EXPECT_TRUE(w.session().trial_started());
  EXPECT_NE(out.text().find("packet count: 8\n"), std::string::npos);
  EXPECT_NE(out.text().find("self start in poll\n"), std::string::npos);
  EXPECT_NE(out.text().find("Glyphora: Starting new trial\n\nGlyphora: rec_on()\n"), std::string::npos);
  EXPECT_NE(out.text().find("110 210 100\n"), std::string::npos);
  EXPECT_EQ(samples("trajectory_trial_1_target_1.csv"),
            (std::vector<Sample>{{100, 200, 0},
                                 {110, 210, 100},
                                 {110, 210, 3},
                                 {120, 220, 0},
                                 {120, 220, 0},
                                 {130, 230, 1},
                                 {0, 0, 100},
                                 {140, 240, 100}}));
  // Lifting the pen records the lift twice.
  poll({packet(150, 250, 0)});
  EXPECT_EQ(samples("trajectory_trial_1_target_1.csv").size(), 10u);
}

TEST_F(RecorderTest, OnePollTakesEveryWaitingPacket) {
  auto& w = make_window();
  start_session(write_targets(three_targets));
  std::vector<wt::PACKET> packets;
  for (int i = 1; i <= 450; ++i) packets.push_back(packet(i, 1000 - i, FULL));
  queue(packets);
  w.tabletPoll();
  const auto rows = samples("trajectory_trial_1_target_1.csv");
  ASSERT_EQ(rows.size(), 450u);
  EXPECT_EQ(rows.back(), Sample(450, 550, 100));
}

TEST_F(RecorderTest, BeforeASessionThePenOnlyDraws) {
  auto& w = make_window();
  poll({packet(100, 200, FULL), packet(150, 250, FULL)});
  EXPECT_FALSE(w.session().trial_started());
  EXPECT_TRUE(fs::is_empty(results));
  w.repaint();
  // One item shows the stroke, mirrored in x and 2000 across: the stand-in
  // tablet is 15200 lines wide.
  ASSERT_EQ(w.scene()->items().size(), 1);
  const auto* item = dynamic_cast<QGraphicsPathItem*>(w.scene()->items().front());
  ASSERT_NE(item, nullptr);
  EXPECT_DOUBLE_EQ(item->path().elementAt(0).x, (15200 - 100) * 2000.0 / 15200);
  EXPECT_DOUBLE_EQ(item->path().elementAt(1).x, (15200 - 150) * 2000.0 / 15200);
  w.repaint();
  EXPECT_EQ(w.scene()->items().size(), 1);
  // Starting a session clears the display.
  start_session(write_targets(three_targets));
  EXPECT_TRUE(w.drawn_path().isEmpty());
}

TEST_F(RecorderTest, ClosingATrialRotatesItsFileByTheViewsAngleAndCodesIt) {
  auto& w = make_window();
  start_session(write_targets(three_targets));
  poll({packet(100, 200, FULL), packet(300, 50, FULL)});
  EXPECT_FALSE(w.btn_next->isEnabled());
  EXPECT_TRUE(w.btn_reset->isEnabled());
  w.btn_radio_ok->click();
  EXPECT_TRUE(w.btn_next->isEnabled());
  EXPECT_FALSE(w.btn_reset->isEnabled());
  w.btn_next->click();
  // At angle 0 the file is turned by 180 degrees and shifted to 0.
  EXPECT_EQ(samples("trajectory_trial_1_target_1.csv"), (std::vector<Sample>{{200, 0, 100}, {0, 150, 100}}));
  EXPECT_EQ(target_text(), "dog");
  EXPECT_FALSE(w.btn_radio_ok->isChecked());
  EXPECT_FALSE(w.btn_radio_ok->isEnabled());

  w.btn_rotate->click();
  w.btn_rotate->click();
  EXPECT_EQ(w.rotation(), 180);
  poll({packet(100, 200, FULL), packet(300, 50, FULL)});
  w.btn_radio_err->click();
  w.combox_errors->setCurrentText("Motor");
  w.btn_next->click();
  EXPECT_EQ(samples("trajectory_trial_2_target_2.csv"), (std::vector<Sample>{{100, 200, 100}, {300, 50, 100}}));

  const auto rows = index_rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"trial_id", "target_id", "target", "rc", "time_in_session", "date",
                                               "time_in_day", "traj_file_name", "sound_file_length"}));
  EXPECT_EQ(rows[1][0], "1");
  EXPECT_EQ(rows[1][3], "OK");
  EXPECT_EQ(rows[2][3], "Motor");
  EXPECT_EQ(rows[2][7], "trajectory_trial_2_target_2.csv");
  EXPECT_EQ(rows[2][5].size(), 10u);  // 2026-12-15
  EXPECT_EQ(rows[2][6].size(), 8u);   // 10:15:27
  EXPECT_EQ(dir.read("results/remaining_targets.csv"), written("target_id,target,sound_file_name\n2,dog,\n3,sun,\n"));
}

TEST_F(RecorderTest, ViewCommandsChangeOnlyTheDisplay) {
  auto& w = make_window();
  w.btn_plus->click();
  w.btn_minus->click();
  EXPECT_DOUBLE_EQ(w.tablet_paint_area->transform().m11(), 0.9375);
  for (int i = 0; i < 4; ++i) w.btn_rotate->click();
  EXPECT_EQ(w.rotation(), 0);
  w.btn_mirror->click();
  EXPECT_DOUBLE_EQ(w.tablet_paint_area->transform().m11(), -0.9375);
  EXPECT_EQ(w.rotation(), 0);
}

TEST_F(RecorderTest, QuitMidTrialClosesAndSavesIt) {
  auto& w = make_window();
  start_session(write_targets(three_targets));
  poll({packet(100, 200, FULL)});
  {
    ScriptedPrompter p;
    p.question_no("Wait!", false);
    w.btn_quit->click();
  }
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(fs::exists(results + "/trials.csv"));
  {
    ScriptedPrompter p;
    p.question_no("Wait!", true);
    w.btn_quit->click();
  }
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(window->tablet_context(), nullptr);
  EXPECT_FALSE(w.poll_timer->isActive());
  const auto rows = index_rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][3], "noValue");
}

TEST_F(RecorderTest, ClosingTheWindowByItsFrameAsksLikeQuit) {
  auto& w = make_window();
  ScriptedPrompter p;
  p.question_no("Wait!", false);
  EXPECT_FALSE(w.close());
  EXPECT_TRUE(w.isVisible());
}

TEST_F(RecorderTest, AFailedSampleWriteShowsTheBoxAndTheWindowGoesOn) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows removes no folder that holds an open file: a pulled stick cannot be played so";
#endif
  auto& w = make_window();
  start_session(write_targets(three_targets));
  poll({packet(100, 200, FULL)});
  fs::remove_all(results);  // the folder vanishes mid-trial (a pulled USB stick)
  {
    ScriptedPrompter p;
    p.critical("Warning! file access error");
    poll({packet(110, 210, FULL), packet(120, 220, FULL)});
  }
  EXPECT_TRUE(w.session().trial_started());
  fs::create_directories(results);
  poll({packet(130, 230, FULL)});
  // The file is made again, header first.
  EXPECT_EQ(dir.read("results/trajectory_trial_1_target_1.csv").rfind("x,y,pressure,time\n130,230,100,", 0), 0u);
}

TEST_F(RecorderTest, WithoutATabletTheMouseWritesOnlyOverThePenDisplay) {
  auto& w = make_window();
  start_session(write_targets(three_targets));
  QTest::mouseClick(w.btn_rotate, Qt::LeftButton);
  w.tabletPoll();
  EXPECT_FALSE(w.session().trial_started());
  QWidget* area = w.tablet_paint_area->viewport();
  QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
  w.tabletPoll();
  EXPECT_TRUE(w.session().trial_started());
  const auto rows = samples("trajectory_trial_1_target_1.csv");
  ASSERT_EQ(rows.size(), 3u);  // down, then the lift twice
  EXPECT_EQ(std::get<2>(rows[0]), 100);
  EXPECT_EQ(std::get<2>(rows[2]), 0);
}

// Written with the mouse as the pen, an "L" that the pen display shows
// upright is stored upright (read with y growing upward): at the default
// view, and at 180 degrees, where the participant writes it turned so that
// the display shows it upright.
TEST_F(RecorderTest, AnLUprightOnThePenDisplayIsStoredUpright) {
  for (const int presses : {0, 2}) {
    SCOPED_TRACE(presses);
    glyphora::testing::TempDir own;
    results = own.file("results");
    std::filesystem::create_directories(results);
    auto& w = make_window();
    start_session(write_targets(three_targets));
    for (int i = 0; i < presses; ++i) QTest::mouseClick(w.btn_rotate, Qt::LeftButton);
    QWidget* area = w.tablet_paint_area->viewport();
    const int width = area->width(), height = area->height();
    // Down the left side, then along the bottom; turned half round at 180.
    auto at = [&](double fx, double fy) {
      const QPoint p(static_cast<int>(fx * width), static_cast<int>(fy * height));
      return presses == 2 ? QPoint(width - 1 - p.x(), height - 1 - p.y()) : p;
    };
    // (QTest moves the cursor without a button held: the moves are sent.)
    auto drag = [&](QPoint p) {
      QMouseEvent move(QEvent::MouseMove, p, area->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(area, &move);
    };
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, at(0.2, 0.2));
    for (int i = 1; i <= 10; ++i) drag(at(0.2, 0.2 + 0.06 * i));
    for (int i = 1; i <= 10; ++i) drag(at(0.2 + 0.05 * i, 0.8));
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, at(0.7, 0.8));
    w.tabletPoll();
    w.btn_radio_ok->click();
    w.btn_next->click();  // closes the trial: its file takes the display's orientation
    std::vector<std::pair<double, double>> ink;
    for (const auto& [x, y, pressure] : samples("trajectory_trial_1_target_1.csv"))
      if (pressure > 0) ink.emplace_back(static_cast<double>(x), static_cast<double>(y));
    EXPECT_TRUE(glyphora::testing::is_upright_L_in_file(ink)) << ink.size() << " samples on paper";
  }
}

// A new session's folder gets its description: the participant typed in the
// configuration dialog and the tablet as its driver gives it (the stand-in:
// 152 by 95 mm, mapped onto 2000 by 1250 units). The dialog, taller than the
// test screen's 600 pixels, scrolls and keeps OK in sight.
TEST_F(RecorderTest, ANewSessionDescribesItsParticipantAndTablet) {
  make_window();
  start_session(write_targets(three_targets), [](QDialog& d) {
    EXPECT_LE(d.sizeHint().height(), QGuiApplication::primaryScreen()->availableGeometry().height());
    d.findChild<QLineEdit*>("lineedit_participant_id")->setText("P07");
    d.findChild<QComboBox*>("combo_participant_handedness")->setCurrentText("left");
    d.findChild<QPushButton*>("btn_cfg_ok")->click();
    return d.result();
  });
  const auto description = glyphora::rawsession::read_description(results);
  ASSERT_TRUE(description.has_value());
  EXPECT_EQ(description->participant.id, "P07");
  EXPECT_EQ(description->participant.handedness, "left");
  EXPECT_DOUBLE_EQ(*description->tablet_width_mm, 152.0);
  EXPECT_DOUBLE_EQ(*description->tablet_height_mm, 95.0);
  // The tablet's own lines, 100 a millimetre, timed by the device.
  EXPECT_DOUBLE_EQ(*description->units_per_mm_x, 100.0);
  EXPECT_DOUBLE_EQ(*description->units_per_mm_y, 100.0);
  EXPECT_EQ(description->positions, "device lines");
  EXPECT_EQ(description->time_stamps, "device");
  EXPECT_EQ(description->pressure_max, 100.0);
  EXPECT_EQ(description->device_pressure_max, 32767.0);
  EXPECT_TRUE(description->pen_columns.empty());
}

// The 2000-unit extent and the pen columns are choices of the session; a
// continued session shows them, and its participant, as its description
// keeps them, and records as it began.
TEST_F(RecorderTest, RecordingChoicesAndTheParticipantLastTheSession) {
  auto& w = make_window();
  start_session(write_targets(three_targets), [](QDialog& d) {
    d.findChild<QLineEdit*>("lineedit_participant_id")->setText("P11");
    d.findChild<QLineEdit*>("lineedit_participant_age")->setText("9");
    d.findChild<QCheckBox*>("check_units_2000")->setChecked(true);
    d.findChild<QCheckBox*>("check_pen_columns")->setChecked(true);
    d.findChild<QPushButton*>("btn_cfg_ok")->click();
    return d.result();
  });
  auto description = glyphora::rawsession::read_description(results);
  ASSERT_TRUE(description.has_value());
  EXPECT_DOUBLE_EQ(*description->units_per_mm_x, 2000 / 152.0);
  EXPECT_DOUBLE_EQ(*description->units_per_mm_y, 1250 / 95.0);
  EXPECT_EQ(description->positions, "2000 across");
  EXPECT_EQ(description->pen_columns, (std::vector<std::string>{"buttons"}));  // the stand-in has no orientation
  poll({packet(7600, 4750, FULL)});
  w.btn_radio_ok->click();
  w.btn_next->click();
  const std::string head = written("x,y,pressure,time,buttons\n0,0,10");
  EXPECT_EQ(dir.read("results/trajectory_trial_1_target_1.csv").substr(0, head.size()), head);
  ScriptedPrompter end;
  end.question_no("Wait!", true);
  w.btn_end_ssn->click();

  auto& again = make_window();
  QStringList shown;
  bool fixed = true;
  {
    ScriptedPrompter p;
    p.message("Continuing an existing session")
        .directory("Select results directory", QString::fromStdString(results))
        .dialog<QDialog>([&](QDialog& d) {
          shown << d.findChild<QLineEdit*>("lineedit_participant_id")->text()
                << d.findChild<QLineEdit*>("lineedit_participant_age")->text();
          for (auto* box : {d.findChild<QCheckBox*>("check_units_2000"), d.findChild<QCheckBox*>("check_pen_columns")})
            fixed = fixed && box->isChecked() && !box->isEnabled();
          fixed = fixed && !d.findChild<QLineEdit*>("lineedit_participant_id")->isEnabled();
          d.findChild<QPushButton*>("btn_cfg_ok")->click();
          return d.result();
        });
    again.btn_continue_ssn->click();
  }
  EXPECT_EQ(shown, (QStringList{"P11", "9"}));
  EXPECT_TRUE(fixed);
  EXPECT_TRUE(again.session().tablet_format().units_2000);
  EXPECT_EQ(again.session().tablet_format().pen_columns(), (std::vector<std::string>{"buttons"}));
  description = glyphora::rawsession::read_description(results);
  EXPECT_EQ(description->participant.id, "P11");
}

TEST_F(RecorderTest, FailedSavesShowTheirBoxesAndTheMoveGoesOn) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows removes no folder that holds an open file: a pulled stick cannot be played so";
#endif
  auto& w = make_window();
  start_session(write_targets(three_targets));
  poll({packet(100, 200, FULL)});
  w.btn_radio_ok->click();
  fs::remove_all(results);
  {
    ScriptedPrompter p;
    p.critical("Warning! file access error", "Glyphora couldn't load the trajectory file.")
        .critical("Warning! file access error",
                  "Glyphora couldn't save trials file. Last trial information wasn't saved. If the problem repeats, "
                  "restart the session.")
        .critical("Warning! file access error",
                  "Glyphora couldn't save remaining targets file. Last trial informationwasn't saved. If the problem "
                  "repeats, restart the session.");
    w.btn_next->click();
  }
  EXPECT_EQ(target_text(), "dog");
  // The trial is kept in memory and written by the next save that succeeds.
  fs::create_directories(results);
  ScriptedPrompter p;
  p.question_no("Wait!", true);
  w.btn_end_ssn->click();  // ending the session saves
  EXPECT_EQ(index_rows().size(), 2u);
  // The index names no file that is missing: the lost trial loads without
  // samples, and the session stays loadable.
  EXPECT_EQ(dir.read("results/trajectory_trial_1_target_1.csv"), "x,y,pressure,time\n");
  EXPECT_EQ(glyphora::rawsession::load_session(results).empty_trial_ids, (std::vector<long long>{1}));
}

// Whatever a command, the poll or a menu action throws is shown, and the
// window goes on: here the clock fails (a std::runtime_error, not one of ours).
TEST_F(RecorderTest, AFailureOfAnyKindInASlotIsShownAndTheWindowGoesOn) {
  auto broken = std::make_shared<bool>(false);
  auto& w = make_window([broken]() -> std::int64_t {
    if (*broken) throw std::runtime_error("the clock stopped");
    return 1'800'000'000'000'000;
  });
  start_session(write_targets(three_targets));
  poll({packet(100, 200, FULL), packet(300, 50, FULL)});
  w.btn_radio_ok->click();
  *broken = true;
  {
    ScriptedPrompter p;
    p.critical("Error in GlyphoraRecorder", "the clock stopped");
    w.btn_next->click();  // closing the trial reads the clock
  }
  EXPECT_EQ(target_text(), "cat");
  *broken = false;
  w.btn_next->click();
  EXPECT_EQ(target_text(), "dog");
  // Turned once only, although the first close failed.
  EXPECT_EQ(samples("trajectory_trial_1_target_1.csv"), (std::vector<Sample>{{200, 0, 100}, {0, 150, 100}}));
  EXPECT_EQ(index_rows().size(), 2u);

  *broken = true;
  {
    ScriptedPrompter p;
    p.critical("Error in GlyphoraRecorder", "the clock stopped");
    poll({packet(300, 400, FULL)});  // the pen starts a trial, which reads the clock
  }
  EXPECT_FALSE(w.session().trial_started());
  *broken = false;
  poll({packet(310, 410, FULL)});
  EXPECT_TRUE(w.session().trial_started());

  {
    ScriptedPrompter p;
    p.dialog<QDialog>([](QDialog&) -> int { throw std::runtime_error("no dialog today"); })
        .critical("Error in GlyphoraRecorder", "no dialog today");
    w.sounds_settings->trigger();
  }
  EXPECT_TRUE(w.isVisible());
}

// A long stimulus (a sentence, in either direction of writing) is shown
// whole: its font shrinks until the wrapped text fits the box.
TEST_F(RecorderTest, ALongStimulusShrinksToFitItsBox) {
  auto& w = make_window();
  w.window->resize(1200, 800);
  w.window->show();
  const std::string sentence = "The quick brown fox jumps over the lazy dog near the riverbank at dawn";
  const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D \xD7\x92\xD7\x93\xD7\x95\xD7\x9C "
                             "\xD7\x9E\xD7\x90\xD7\x95\xD7\x93 \xD7\x99\xD7\xA4\xD7\x94 \xD7\x95\xD7\x98\xD7\x95\xD7\x91 "
                             "\xD7\x9C\xD7\x9B\xD7\x95\xD7\x9C\xD7\x9D \xD7\x94\xD7\x99\xD7\x95\xD7\x9D";
  start_session(write_targets("target_id,target\n1,cat\n2," + sentence + "\n3," + hebrew + "\n"));
  QTextEdit* field = w.target_textedit;
  const int full = field->font().pointSize();
  for (const std::string& text : {sentence, hebrew}) {
    w.btn_next->click();
    ASSERT_EQ(target_text(), text);
    EXPECT_LT(field->font().pointSize(), full);
    EXPECT_LE(field->document()->size().height(), field->viewport()->height()) << text;
  }
  w.btn_prv->click();
  w.btn_prv->click();
  EXPECT_EQ(field->font().pointSize(), full);  // a short one at the form's size
}

// On a screen smaller than the column of controls, the column scrolls: the
// window never needs more height than the screen, and "exit" stays reachable.
TEST_F(RecorderTest, TheControlsScrollOnASmallScreen) {
  auto& w = make_window();
  auto* scroll = w.window->findChild<QScrollArea*>("controls_scroll");
  ASSERT_NE(scroll, nullptr);
  EXPECT_TRUE(scroll->widget()->isAncestorOf(w.btn_quit));
  EXPECT_TRUE(scroll->widget()->isAncestorOf(w.lbl_remaining));
  EXPECT_LE(w.window->minimumSizeHint().height(), 600);
}
